// keygen and sign in the Windows build, whose CNG reads no PEM: a clear
// refusal, and nothing written.
#include <gtest/gtest.h>

#include "support/manifest_builder.h"
#include "support/program_images.h"
#include "support/tool_fixture.h"

namespace {

TEST_F(ToolTest, KeysAreNeitherMadeNorUsedInTheWindowsBuild) {
    MakeFile("bundle/Updateinf.dat", UpdateManifestBytes("P", "Software\\P", "Dir", {MakeEntry("a.txt")}));
    MakeFile("bundle/data/a.txt", "a");
    MakeFile("vendor.pem", "-----BEGIN PRIVATE KEY-----\n-----END PRIVATE KEY-----\n");
    MakeFile("new/a.txt", "b");
    MakeFile("plain.exe", WindowsProgramBytes(false));
    const struct {
        std::vector<std::string> args;
        const char* pszCommand;
    } cases[] = {
        {{"keygen", "--key", Path("k.pem"), "--public", Path("k.dat")}, "keygen"},
        {{"sign", Path("bundle"), "--key", Path("vendor.pem")}, "sign"},
        {{"diff", "--old", Path("bundle/data"), "--new", Path("new"), "--out", Path("out"), "--product", "P", "--key",
          "Software\\P", "--value", "Dir", "--exe", Path("plain.exe"), "--sign-key", Path("vendor.pem")},
         "diff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCommand);
        const ToolResult result = Run(c.args);
        EXPECT_EQ(1, result.nExit);
        EXPECT_EQ(0u, result.strErr.find(std::string("updtool: ") + c.pszCommand + ": ")) << result.strErr;
        EXPECT_NE(std::string::npos, result.strErr.find("this build cannot make or use signing keys")) << result.strErr;
        EXPECT_NE(std::string::npos, result.strErr.find("; nothing written")) << result.strErr;
        EXPECT_EQ((std::vector<std::string>{"bundle", "new", "plain.exe", "vendor.pem"}), Names(""));
        EXPECT_EQ((std::vector<std::string>{"Updateinf.dat", "data"}), Names("bundle"));
    }
}

}  // namespace
