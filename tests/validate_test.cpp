#include <gtest/gtest.h>

#include <cstring>

#include "support/manifest_builder.h"
#include "validate.h"

namespace {

TEST(ValidateTest, DoubleByteCharactersAreNotSeparators) {
    // 表 (0x95 0x5C) followed by "..": one component "表..", not a parent.
    EXPECT_EQ(PATH_OK, CheckUpdatePath(MakeEntry("\x95\x5C..\\x")));
    EXPECT_EQ(PATH_OK, CheckUpdatePath(MakeEntry("\x95\x5C")));
    EXPECT_EQ(PATH_PARENT, CheckUpdatePath(MakeEntry("\x95\x5C\\..\\x")));
    EXPECT_EQ(PATH_PARENT, CheckUpdatePath(MakeEntry("a\\. .\\x")));
    EXPECT_EQ(PATH_PARENT, CheckUpdatePath(MakeEntry("a\\...")));
    EXPECT_EQ(PATH_OK, CheckUpdatePath(MakeEntry("a\\.\\b")));
    EXPECT_EQ(PATH_OK, CheckUpdatePath(MakeEntry("dir\\")));
}

// The one name rule of manifests and removals: a file may not end with a
// double-byte character whose second byte is 0x5C; a folder's separator may
// follow one.
TEST(ValidateTest, TheNameRuleRefusesOnlyAFileEndingWithA5CSecondByte) {
    struct Case {
        const char* pszPath;
        bool bTrail;
    };
    const Case cases[] = {
        {"\x95\x5c", true},                      // 表
        {"a\x95\x5c", true},                     // a表
        {"\x88\xea\x97\x97\x95\x5c", true},      // 一覧表
        {"sub\\\x95\x5c", true},                 // sub\表
        {"\x95\x5c\\", false},                   // 表\, a folder
        {"\x88\xea\x97\x97\x95\x5c\\", false},   // 一覧表\, a folder
        {"\x97\x5c\x92\xe8", false},             // 予定: 0x5C inside, not at the end
        {"\x95\x5c" "a", false},
        {"a\\", false},                          // a separator of its own
        {"\x82\xa0\\", false},                   // あ, then a separator
        {"\\", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const size_t n = std::strlen(c.pszPath);
        EXPECT_EQ(c.bTrail, EndsWithTrailBackslash(c.pszPath, n)) << c.pszPath;
        const char* pszProblem = ListedNameProblem(c.pszPath, n);
        EXPECT_EQ(c.bTrail, pszProblem != nullptr) << c.pszPath;
        if (pszProblem != nullptr) {
            EXPECT_NE(nullptr, std::strstr(pszProblem, "second byte is 0x5C"));
        }
    }
}

TEST(ValidateTest, RecordsFitTheFileWithoutWrapping) {
    EXPECT_TRUE(RecordsFit(396, 396, 0));
    EXPECT_FALSE(RecordsFit(395, 396, 0));
    EXPECT_TRUE(RecordsFit(396 + 268, 396, 1));
    EXPECT_FALSE(RecordsFit(396 + 267, 396, 1));
    // 16,025,998 records need more than 2^32 - 1 bytes, whatever the file holds.
    EXPECT_TRUE(RecordsFit(1ull << 40, 396, 16025997u));
    EXPECT_FALSE(RecordsFit(1ull << 40, 396, 16025998u));
}

TEST(ValidateTest, EveryProblemHasAText) {
    for (PathProblem p : {PATH_UNTERMINATED, PATH_EMPTY, PATH_TOO_LONG, PATH_ABSOLUTE, PATH_COLON, PATH_PARENT}) {
        EXPECT_STRNE("unknown problem", DescribePathProblem(p));
    }
    for (HeaderProblem p : {HEADER_UNTERMINATED_TEXT, HEADER_PRODUCT_TOO_LONG}) {
        EXPECT_STRNE("unknown problem", DescribeHeaderProblem(p));
    }
}

}  // namespace
