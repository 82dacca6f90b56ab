// The calling convention between the engine and its game modules.
//
// A game module is a shared library in the engine's own address space. It
// exports two functions:
//   "dllEntry"  called once after loading with the engine's system-call
//               function;
//   "vmMain"    the entry point: a command number and VM_ENTRY_ARGS argument
//               words, answering one word.
// A system call reaches the engine as a call number and VM_SYSCALL_ARGS
// further words, answering one word.
//
// Every word is 64 bits wide. Integers travel in the low 32 bits, floats as
// their 32-bit pattern in the low 32 bits, pointers whole. The entry point's
// result is a whole word as well, so that a module may hand back an address
// (the server game's refusal text of a connecting client); callers that
// expect an int narrow it themselves.
//
// This header is shared by the engine and the modules and holds no engine
// symbol: a module links nothing of the engine, it only has the function it
// was given by dllEntry.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

typedef intptr_t vmWord_t;
static_assert(sizeof(vmWord_t) == 8, "the module boundary passes 64-bit words");

// Argument words of the entry point after the command number.
inline constexpr int VM_ENTRY_ARGS = 16;
// Argument words of a system call after the call number.
inline constexpr int VM_SYSCALL_ARGS = 15;
// Words a system-call handler receives: the call number and its arguments.
inline constexpr int VM_SYSCALL_WORDS = 1 + VM_SYSCALL_ARGS;

// The module's "vmMain".
typedef vmWord_t (*vmEntryPoint_t)(int command, vmWord_t a0, vmWord_t a1, vmWord_t a2, vmWord_t a3,
                                   vmWord_t a4, vmWord_t a5, vmWord_t a6, vmWord_t a7, vmWord_t a8,
                                   vmWord_t a9, vmWord_t a10, vmWord_t a11, vmWord_t a12,
                                   vmWord_t a13, vmWord_t a14, vmWord_t a15);

// The engine's system-call function as the module sees it. Every argument
// word is always passed; unused ones are 0.
typedef vmWord_t (*vmSystemCall_t)(vmWord_t number, vmWord_t a1, vmWord_t a2, vmWord_t a3,
                                   vmWord_t a4, vmWord_t a5, vmWord_t a6, vmWord_t a7,
                                   vmWord_t a8, vmWord_t a9, vmWord_t a10, vmWord_t a11,
                                   vmWord_t a12, vmWord_t a13, vmWord_t a14, vmWord_t a15);

// The module's "dllEntry".
typedef void (*vmDllEntry_t)(vmSystemCall_t systemCalls);

inline constexpr const char VM_EXPORT_DLLENTRY[] = "dllEntry";
inline constexpr const char VM_EXPORT_VMMAIN[] = "vmMain";

// One argument as a word: integers and enumerations widened with their sign,
// pointers whole, floats as their 32-bit pattern in the low bits.
template <typename T>
inline vmWord_t VM_ToWord(T value) {
    if constexpr (std::is_same_v<T, std::nullptr_t>) {
        return 0;
    } else if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<vmWord_t>(value);
    } else if constexpr (std::is_same_v<T, float>) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        return static_cast<vmWord_t>(bits);
    } else {
        static_assert(std::is_integral_v<T> || std::is_enum_v<T>,
                      "module words carry integers, floats and pointers only");
        return static_cast<vmWord_t>(value);
    }
}

// The float carried in the low 32 bits of a word.
inline float VM_WordToFloat(vmWord_t word) {
    uint32_t bits = static_cast<uint32_t>(word);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}
