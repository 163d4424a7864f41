#include "command_line.h"

// "コマンドラインが正しくありません\n使い方: Update.exe [/passive | /quiet] [/log ファイル] [/wait 秒] [/recover]\n
// /passive  確認せず、進行状況だけを表示します\n
// /quiet  何も表示しません\n
// /log ファイル  実行の記録をファイルに追加します\n
// /wait 秒  /passive か /quiet のとき、使用中のファイルを待つ秒数 (0〜3600、既定は 60)\n
// /recover  中断されたアップデートを完了または取り消して終了します"
const char* const TEXT_USAGE =
    "\x83R\x83}\x83\x93\x83h\x83\x89\x83" "C\x83\x93\x82\xAA\x90\xB3\x82\xB5\x82\xAD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\n\x8Eg\x82\xA2\x95\xFB: Update.exe [/passive | /quiet] [/log \x83t\x83@\x83" "C\x83\x8B] [/wait \x95" "b] [/recover]\n/passive  \x8Am\x94" "F\x82\xB9\x82\xB8\x81" "A\x90i\x8Ds\x8F\xF3\x8B\xB5\x82\xBE\x82\xAF\x82\xF0\x95\\\x8E\xA6\x82\xB5\x82\xDC\x82\xB7\n/quiet  \x89\xBD\x82\xE0\x95\\\x8E\xA6\x82\xB5\x82\xDC\x82\xB9\x82\xF1\n/log \x83t\x83@\x83" "C\x83\x8B  \x8E\xC0\x8Ds\x82\xCC\x8BL\x98^\x82\xF0\x83t\x83@\x83" "C\x83\x8B\x82\xC9\x92\xC7\x89\xC1\x82\xB5\x82\xDC\x82\xB7\n/wait \x95" "b  /passive \x82\xA9 /quiet \x82\xCC\x82\xC6\x82\xAB\x81" "A\x8Eg\x97p\x92\x86\x82\xCC\x83t\x83@\x83" "C\x83\x8B\x82\xF0\x91\xD2\x82\xC2\x95" "b\x90\x94 (0\x81`3600\x81" "A\x8A\xF9\x92\xE8\x82\xCD 60)\n/recover  \x92\x86\x92" "f\x82\xB3\x82\xEA\x82\xBD\x83" "A\x83" "b\x83v\x83" "f\x81[\x83g\x82\xF0\x8A\xAE\x97\xB9\x82\xDC\x82\xBD\x82\xCD\x8E\xE6\x82\xE8\x8F\xC1\x82\xB5\x82\xC4\x8FI\x97\xB9\x82\xB5\x82\xDC\x82\xB7";

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Blank-separated arguments; a double quote starts or ends a stretch where
// blanks belong to the argument, and is itself dropped. No code page 932
// character has a blank or a quote as its second byte.
std::vector<std::string> SplitArguments(const char* pszArgs) {
    std::vector<std::string> args;
    const char* p = pszArgs;
    for (;;) {
        while (*p != '\0' && IsBlank(*p)) ++p;
        if (*p == '\0') return args;
        std::string strArg;
        bool bQuoted = false;
        for (; *p != '\0' && (bQuoted || !IsBlank(*p)); ++p) {
            if (*p == '"') {
                bQuoted = !bQuoted;
            } else {
                strArg += *p;
            }
        }
        args.push_back(strArg);
    }
}

// The switch's name in lower case without its / or -, or "" for an argument
// that is no switch.
std::string SwitchName(const std::string& strArg) {
    if (strArg.size() < 2 || (strArg[0] != '/' && strArg[0] != '-')) return "";
    std::string strName = strArg.substr(1);
    for (char& c : strName) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return strName;
}

// Decimal digits alone, 0 to MAX_WAIT_SECONDS.
bool TakeSeconds(const std::string& strArg, unsigned& nSeconds) {
    if (strArg.empty() || strArg.size() > 4) return false;
    unsigned nValue = 0;
    for (char c : strArg) {
        if (c < '0' || c > '9') return false;
        nValue = nValue * 10 + static_cast<unsigned>(c - '0');
    }
    if (nValue > MAX_WAIT_SECONDS) return false;
    nSeconds = nValue;
    return true;
}

}  // namespace

CommandLine ParseCommandLine(const char* pszArgs) {
    return ParseArguments(SplitArguments(pszArgs != nullptr ? pszArgs : ""));
}

CommandLine ParseArguments(const std::vector<std::string>& args) {
    CommandLine line;
    bool bPassive = false;
    bool bQuiet = false;
    bool bLog = false;
    bool bWait = false;
    // The flag of a known switch; null for anything else.
    const auto Seen = [&](const std::string& strName) -> bool* {
        return strName == "passive"   ? &bPassive
               : strName == "quiet"   ? &bQuiet
               : strName == "log"     ? &bLog
               : strName == "wait"    ? &bWait
               : strName == "recover" ? &line.bRecover
                                      : nullptr;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        line.bSwitches = true;
        const std::string strName = SwitchName(args[i]);
        bool* pbSeen = Seen(strName);
        if (pbSeen == nullptr || *pbSeen) {
            line.bValid = false;
            continue;
        }
        *pbSeen = true;
        if (strName != "log" && strName != "wait") continue;
        // "/log /quiet" lacks its FILE rather than naming a file "/quiet".
        if (i + 1 == args.size() || args[i + 1].empty() || Seen(SwitchName(args[i + 1])) != nullptr) {
            line.bValid = false;
            continue;
        }
        ++i;
        if (strName == "wait") {
            if (!TakeSeconds(args[i], line.nWaitSeconds)) line.bValid = false;
            continue;
        }
        line.nLogArgument = i;
        line.strLogPath = args[i];
    }
    if (bPassive && bQuiet) line.bValid = false;
    line.ui = bQuiet ? UI_QUIET : bPassive ? UI_PASSIVE : UI_FULL;
    return line;
}
