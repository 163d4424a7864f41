#include "native_command_line.h"

#include "native_path_posix.h"

NativeCommandLine TranslateNativeArguments(const std::vector<std::string>& args) {
    NativeCommandLine native;
    std::vector<std::string> programArgs;
    for (const std::string& strArg : args) {
        programArgs.push_back(strArg.size() > 2 && strArg.compare(0, 2, "--") == 0 ? "/" + strArg.substr(2) : strArg);
    }
    native.line = ParseArguments(programArgs);
    if (!native.line.strLogPath.empty()) {
        // The argument as given: "--x" was rewritten only for the parser's
        // sake, and a log named so is a file of that name.
        native.strNativeLogPath = args[native.line.nLogArgument];
        std::string strPath;
        if (!FromNativePath(native.strNativeLogPath, strPath) || strPath.find('"') != std::string::npos) {
            native.line.bValid = false;
            strPath.clear();
        }
        native.line.strLogPath = strPath;
        programArgs[native.line.nLogArgument] = strPath;
    }
    if (!native.line.bValid) return native;
    // A valid line holds known switches and the log's path alone, none of
    // them with a quote.
    for (const std::string& strArg : programArgs) {
        native.strArgs += (native.strArgs.empty() ? "\"" : " \"") + strArg + "\"";
    }
    return native;
}
