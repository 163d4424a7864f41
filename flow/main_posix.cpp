// The native process entry: start the program the way Windows starts it, with
// the terminal as its screen and keyboard, or, for --passive and --quiet,
// with no terminal at all; its switches are put into the program's own form
// for the program's parser to judge, and a log that failed is said on
// standard error once the run is over.
#include <cstdio>
#include <string>
#include <strings.h>
#include <vector>

#include "command_line.h"
#include "exit_codes.h"
#include "headless_posix.h"
#include "log_report_posix.h"
#include "native_command_line.h"
#include "terminal_front_end.h"
#include "winapi.h"

namespace {

const char kUsage[] =
    "使い方: Update [--passive | --quiet] [--log ファイル] [--recover]\n"
    "  --passive       確認せず、進行状況だけを表示します（端末なしで動きます）\n"
    "  --quiet         何も表示しません（端末なしで動きます）\n"
    "  --log ファイル  実行の記録をファイルに追加します\n"
    "  --recover       中断されたアップデートを完了または取り消して終了します\n"
    "  --help          この説明\n"
    "終了コード (スイッチがあるとき): 0 完了, 1 失敗, 2 キャンセル, 3 アップデート情報なし,\n"
    "  4 製品が見つからない, 5 署名を確認できない, 6 インストールされている版に合わない,\n"
    "  7 別のアップデートを実行中, 8 失敗して元に戻せなかった（--recover で完了）,\n"
    "  64 コマンドラインの誤り\n";

// The command line as WinMain receives it on Windows.
std::string g_strCommandLine;

int StartProgram() { return WinMain(nullptr, nullptr, &g_strCommandLine[0], SW_SHOW); }

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& strArg : args) {
        if (strcasecmp(strArg.c_str(), "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    const NativeCommandLine native = TranslateNativeArguments(args);
    if (!native.line.bValid) {
        if (native.line.ui != UI_QUIET) std::fputs(kUsage, stderr);
        return EXIT_BAD_COMMAND_LINE;
    }
    g_strCommandLine = native.strArgs;
    // Exit codes are on with any switch: a run that found no terminal
    // installed nothing, which 0 would deny.
    const int nCode = native.line.ui != UI_FULL
                          ? RunWithoutTerminal(StartProgram)
                          : RunOnTerminal(StartProgram, native.line.bSwitches ? EXIT_FAILED : 0);
    // Said once the terminal is the shell's again.
    const std::string strLogFailure = TakeLogFailure();
    if (!strLogFailure.empty()) {
        std::fprintf(stderr, "Update: the log '%s' %s\n", native.strNativeLogPath.c_str(), strLogFailure.c_str());
    }
    return nCode;
}
