// The native program's arguments in the program's own form, so that the one
// parser (command_line.h) decides what they mean, as it does on Windows.
#pragma once

#include <string>
#include <vector>

#include "command_line.h"

struct NativeCommandLine {
    // As the program's parser reads the arguments, the log's path in code
    // page form; not valid either when that path has no Windows form.
    CommandLine line;
    // The valid line as WinMain receives it, in the program's own form.
    std::string strArgs;
    // The log's path as it was given, for messages; empty without a log.
    std::string strNativeLogPath;
};

// args are the arguments after the program's name. "--x" stands for "/x"
// (any case, as the parser takes switches), so every switch means the same in
// either form; "-x" and "/x" are taken as they are. The log's path, a Linux
// path, becomes code page bytes with backslashes; one that has no exact code
// page form, or holds a double quote, which no Windows name does, makes the
// line invalid.
NativeCommandLine TranslateNativeArguments(const std::vector<std::string>& args);
