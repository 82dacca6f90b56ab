// The fixture of the bot library's unit tests: the library built over the
// fake import table, left as it was found (no open handle, global define
// or library variable), with every zone block it took given back.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "botlib/bl_local.h"
#include "tests/botlib/fake_imports.h"

namespace zaln::test {

class BotLibTest : public ::testing::Test {
protected:
    void SetUp() override {
        exports = BotLib_BuildExports(BOTLIB_API_VERSION, &imports.table);
        ASSERT_NE(exports, nullptr);
    }

    void TearDown() override {
        for (int h = 1; h < PC_MAX_SOURCE_HANDLES; h++) PC_CloseSourceHandle(h);
        PC_DropGlobalDefines();
        LibVar_ClearAll();
        EXPECT_EQ(imports.ZoneBlocks(), 0u) << "library blocks not given back";
        EXPECT_EQ(imports.badFrees, 0) << "blocks freed without the zone tag";
    }

    // Reads a text through the precompiler to its end: the token texts
    // joined by single blanks.
    std::string Precompile(const std::string &text) {
        pcSource_t *source = PC_OpenSourceMemory(text.data(), static_cast<int>(text.size()), "mem");
        std::string out;
        scriptToken_t token;
        while (PC_ReadExpandedToken(source, &token)) {
            if (!out.empty()) out += ' ';
            out += token.string;
        }
        PC_SourceRelease(source);
        return out;
    }

    FakeBotImports imports;
    botLibExports_t *exports = nullptr;
};

}  // namespace zaln::test
