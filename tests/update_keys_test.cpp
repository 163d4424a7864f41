#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codepage.h"
#include "update_keys.h"

namespace {

// Under code page 932, where 表 (0x95 0x5C) ends with a backslash byte that is no separator.
class KeyPathsTest : public testing::Test {
protected:
    void SetUp() override { UseCodePage(932); }
    void TearDown() override { LoadActiveCodePage(); }
};

struct KeyPathsCase {
    const char* pszInstallDir;
    std::vector<std::string> expected;
};

TEST_F(KeyPathsTest, InTheFolderAndBesideTheManifestWhereTheyDiffer) {
    const KeyPathsCase cases[] = {
        {"C:\\App\\", {"C:\\App\\Updatekey.dat"}},
        {"C:\\App", {"C:\\App\\Updatekey.dat", "C:\\AppUpdatekey.dat"}},
        // 表's second byte is no separator: the folder still needs its own.
        {"C:\\\x88\xEA\x97\x97\x95\x5C",
         {"C:\\\x88\xEA\x97\x97\x95\x5C\\Updatekey.dat", "C:\\\x88\xEA\x97\x97\x95\x5CUpdatekey.dat"}},
        {"C:\\\x95\x5C\\", {"C:\\\x95\x5C\\Updatekey.dat"}},
    };
    for (const KeyPathsCase& c : cases) {
        EXPECT_EQ(c.expected, KeyPaths(c.pszInstallDir)) << c.pszInstallDir;
    }
}

}  // namespace
