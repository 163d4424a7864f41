// updtool zip in the Windows build, which has no libzip: a clear refusal.
#include <gtest/gtest.h>

#include "support/tool_fixture.h"

namespace {

TEST_F(ToolTest, ZipIsRefusedInTheWindowsBuild) {
    MakeFile("bundle/Updateinf.dat", "manifest");
    const ToolResult result = Run({"zip", Path("bundle")});
    EXPECT_EQ(1, result.nExit);
    EXPECT_NE(std::string::npos, result.strErr.find("updtool: zip: this build has no zip; use the native updtool"))
        << result.strErr;
    EXPECT_EQ((std::vector<std::string>{"bundle"}), Names(""));
}

}  // namespace
