// updtool diff of two one-file releases into bundle/, for the tests of the
// program that diff puts into a bundle.
#pragma once

#include <string>
#include <vector>

#include "support/tool_fixture.h"

class ToolDiffFixture : public ToolTest {
protected:
    ToolDiffFixture() {
        MakeFile("old/a.txt", "1");
        MakeFile("new/a.txt", "2");
    }

    // diff with the product's names, and extra arguments after them.
    ToolResult Diff(const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"diff", "--old", Path("old"), "--new", Path("new"), "--out", Path("bundle"),
                                         "--product", "P", "--key", "Software\\P", "--value", "Dir"};
        args.insert(args.end(), extra.begin(), extra.end());
        return Run(args);
    }
};
