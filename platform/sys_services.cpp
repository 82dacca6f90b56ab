// Small operating-system services that the core calls by name.
#include <SDL.h>

#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "common/common.h"
#include "platform/platform.h"

namespace {
// Backs the pointer that Sys_Cwd returns, so the next successful call may invalidate it.
std::string workingDirectory;

void HandleInputRestart() {
    IN_Shutdown();
    IN_Init();
}
}  // namespace

void Sys_Init() {
    Cmd_AddCommand("in_restart", HandleInputRestart);
    Cmd_AddCommand("net_restart", NET_Restart_f);
    Cmd_AddCommand("clearviewlog", ConWin_ClearLog_f);
    Cvar_ForceSet("arch", SDL_GetPlatform());
    Cvar_ForceSetNumber("sys_cpuid", 0);
    cvarEntry_t *cpu = Cvar_Get("sys_cpustring", "detect", 0);
    // Only "detect", in any letter case, is replaced; another value stays.
    if (!Ko_strcmpnocase(cpu->string, "detect")) Cvar_ForceSet("sys_cpustring", "generic");
    Cvar_ForceSet("username", "player");
    IN_Init();
}

const char *Sys_Cwd() {
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (!ec) {
        // The UTF-8 string's character type can differ from char, hence the element-wise copy
        // below.
        const std::u8string text = cwd.generic_u8string();
        workingDirectory.assign(text.begin(), text.end());
    }
    // If the lookup failed, this is still the last folder found, or empty if there was none.
    return workingDirectory.c_str();
}

const char *Sys_DefaultInstallPath() { return Sys_Cwd(); }

const char *Sys_DefaultCDPath() { return ""; }

void Sys_Mkdir(const char *path) {
    // An existing folder is no error; other refusals show up when the caller
    // then fails to open its file there.
    std::error_code ec;
    // Makes only the last path component, so parents must already exist.
    std::filesystem::create_directory(std::filesystem::u8path(path), ec);
}

char *Sys_GetClipboardData() {
    // Null means no text; otherwise the caller hands the string to Sys_FreeClipboardData, since
    // SDL allocated it.
    if (!SDL_HasClipboardText()) return nullptr;
    return SDL_GetClipboardText();
}

void Sys_FreeClipboardData(char *text) { SDL_free(text); }

void Sys_SnapVector(float *v) {
    // Rounds toward zero: 2.7 becomes 2 and -2.7 becomes -2.
    v[0] = std::trunc(v[0]);
    v[1] = std::trunc(v[1]);
    v[2] = std::trunc(v[2]);
}

bool Sys_RandomBytes(void *buffer, int length) {
    try {
        std::random_device source;
        auto *out = static_cast<byte *>(buffer);
        while (length > 0) {
            const unsigned int word = source();
            // The last word may be used in part: 6 bytes take 4, then 2.
            const int n = length < static_cast<int>(sizeof(word)) ? length : static_cast<int>(sizeof(word));
            std::memcpy(out, &word, n);
            out += n;
            length -= n;
        }
        return true;
    } catch (const std::exception &) {
        // The source can throw when opened or read, so the buffer may be partly filled here.
        return false;
    }
}
