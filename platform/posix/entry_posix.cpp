// The POSIX process entry: start the program the way Windows starts it, with
// the terminal as its screen and keyboard, or, for --passive and --quiet,
// with no terminal at all.
#include <cstdio>
#include <string>

#include "command_line.h"
#include "exit_codes.h"
#include "headless_posix.h"
#include "native_path_posix.h"
#include "terminal_front_end.h"
#include "winapi.h"

namespace {

const char kUsage[] =
    "使い方: Update [--passive | --quiet] [--log ファイル]\n"
    "  --passive       確認せず、進行状況だけを表示します（端末なしで動きます）\n"
    "  --quiet         何も表示しません（端末なしで動きます）\n"
    "  --log ファイル  実行の記録をファイルに追加します\n"
    "  --help          この説明\n"
    "終了コード (スイッチがあるとき): 0 完了, 1 失敗, 2 キャンセル, 3 アップデート情報なし,\n"
    "  4 製品が見つからない, 5 署名を確認できない, 64 コマンドラインの誤り\n";

// The command line as WinMain receives it on Windows.
std::string g_strCommandLine;

int StartProgram() { return WinMain(nullptr, nullptr, &g_strCommandLine[0], SW_SHOW); }

// The native switches in the program's own form. False when an argument
// cannot be put into it (a log name without a code page form, a quote); the
// others are translated all the same.
bool TranslateArguments(int argc, char** argv, std::string& strArgs) {
    bool bTranslated = true;
    for (int i = 1; i < argc; ++i) {
        std::string strArg = argv[i];
        if (strArg == "--passive" || strArg == "--quiet") {
            strArg = "/" + strArg.substr(2);
        } else if (strArg == "--log" && i + 1 < argc) {
            std::string strPath;
            if (!FromNativePath(argv[++i], strPath) || strPath.find('"') != std::string::npos) {
                bTranslated = false;
                continue;
            }
            strArg = "/log \"" + strPath + "\"";
        } else if (strArg.find('"') != std::string::npos) {
            bTranslated = false;
            continue;
        } else {
            strArg = "\"" + strArg + "\"";
        }
        strArgs += (strArgs.empty() ? "" : " ") + strArg;
    }
    return bTranslated;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    const bool bTranslated = TranslateArguments(argc, argv, g_strCommandLine);
    const CommandLine line = ParseCommandLine(g_strCommandLine.c_str());
    if (!bTranslated || !line.bValid) {
        if (line.ui != UI_QUIET) std::fputs(kUsage, stderr);
        return EXIT_BAD_COMMAND_LINE;
    }
    if (line.ui != UI_FULL) return RunWithoutTerminal(StartProgram);
    // Exit codes are on with any switch: a run that found no terminal
    // installed nothing, which 0 would deny.
    return RunOnTerminal(StartProgram, argc > 1 ? EXIT_FAILED : 0);
}
