// The box that names files in use: at most ten paths, the rest counted,
// then the programs that use them where the system names any.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "in_use_wait.h"

namespace {

// "次のファイルは他のプログラムで使用されています。プログラムを終了してから［再試行］を押してください。"
const std::string kRequest =
    "\x8E\x9F\x82\xCC\x83t\x83@\x83" "C\x83\x8B\x82\xCD\x91\xBC\x82\xCC\x83v\x83\x8D\x83O\x83\x89\x83\x80\x82\xC5"
    "\x8Eg\x97p\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81" "B\x83v\x83\x8D\x83O\x83\x89\x83\x80\x82\xF0"
    "\x8FI\x97\xB9\x82\xB5\x82\xC4\x82\xA9\x82\xE7\x81m\x8D\xC4\x8E\x8E\x8Ds\x81n\x82\xF0\x89\x9F\x82\xB5\x82\xC4"
    "\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81" "B";
// "ほか 2 個のファイル"
const std::string kTwoMore = "\x82\xD9\x82\xA9 2 \x8C\xC2\x82\xCC\x83t\x83@\x83" "C\x83\x8B";
// "使用しているプログラム:"
const std::string kPrograms = "\x8Eg\x97p\x82\xB5\x82\xC4\x82\xA2\x82\xE9\x83v\x83\x8D\x83O\x83\x89\x83\x80:";
// "サンプル製品"
const std::string kProduct = "\x83T\x83\x93\x83v\x83\x8B\x90\xBB\x95i";

// Paths and Lines build the same names, bin\lib1.dll upward, so the expected text follows the
// input.
std::vector<std::string> Paths(int nCount) {
    std::vector<std::string> paths;
    for (int i = 1; i <= nCount; ++i) paths.push_back("bin\\lib" + std::to_string(i) + ".dll");
    return paths;
}

// Each path is preceded by a newline, so Lines(1, 1) is one newline then bin\lib1.dll; after
// kRequest + "\n" that leaves an empty line before the first path.
std::string Lines(int nFrom, int nTo) {
    std::string strLines;
    for (int i = nFrom; i <= nTo; ++i) strLines += "\nbin\\lib" + std::to_string(i) + ".dll";
    return strLines;
}

// With 12 paths only the first ten are listed and kTwoMore counts the other 2; programs follow
// after an empty line and the kPrograms heading, which is left out when there are none.
TEST(InUseBoxTest, TenPathsAtMostThenTheProgramsThatUseThem) {
    const struct {
        int nPaths;
        std::vector<std::string> programs;
        std::string strText;
    } cases[] = {
        {1, {}, kRequest + "\n" + Lines(1, 1)},
        {10, {}, kRequest + "\n" + Lines(1, 10)},
        {12, {}, kRequest + "\n" + Lines(1, 10) + "\n" + kTwoMore},
        {12, {kProduct, "helper.exe"}, kRequest + "\n" + Lines(1, 10) + "\n" + kTwoMore + "\n\n" + kPrograms + "\n" +
                                           kProduct + "\nhelper.exe"},
        {1, {kProduct}, kRequest + "\n" + Lines(1, 1) + "\n\n" + kPrograms + "\n" + kProduct},
    };
    for (const auto& c : cases) {
        // Names the case that fails, as in "12 paths, 2 programs".
        SCOPED_TRACE(std::to_string(c.nPaths) + " paths, " + std::to_string(c.programs.size()) + " programs");
        // FilesInUseText must give the whole text exactly, separators included.
        EXPECT_EQ(c.strText, FilesInUseText(Paths(c.nPaths), c.programs));
    }
}

}  // namespace
