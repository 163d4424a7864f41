// updtool register: where a native install is, in the registry file that the
// program reads on Linux (HKEY_CURRENT_USER of the user who runs the update),
// written as the program reads it: code page 932, the folder in Windows form.
#include "commands.h"
#include "cp932_text.h"
#include "folder_walk.h"
#include "options.h"
#include "path.h"
#include "registry_entry.h"
#include "texts.h"
#include "tool.h"
#include "update_judgement.h"
#include "usage.h"

int RunRegister(const RegisterOptions& options, std::ostream& out, std::ostream& err) {
    const CommandReport report("register", kRegisterUsage, err);
    std::string strKey;
    std::string strValue;
    if (!Utf8ToCp932(options.strKey, strKey) || !Utf8ToCp932(options.strValue, strValue)) {
        return report.Fail("the key and the value's name must have code page 932 forms; nothing written");
    }
    for (const std::string* pText : {&strKey, &strValue}) {
        for (size_t i = 0; i < pText->size(); i += Cp932CharLength(*pText, i)) {
            const char c = (*pText)[i];
            if (Cp932CharLength(*pText, i) == 1 && (static_cast<unsigned char>(c) < 0x20 || c == ']' || c == '[')) {
                return report.Fail("the key and the value's name may hold no control characters and no brackets; "
                                   "nothing written");
            }
        }
    }
    if (strKey.empty() || strKey.front() == '\\' || strKey.back() == '\\') {
        return report.Fail("--key is a key under HKEY_CURRENT_USER, e.g. Software\\Vendor\\Product; nothing written");
    }
    std::string strData;
    if (!options.strWindowsDir.empty()) {
        // Written as Windows names it: an install under Wine lies in the
        // prefix's drive, which no host path names.
        if (!Utf8ToCp932(options.strWindowsDir, strData) || !IsAbsolutePath(strData.c_str())) {
            return report.Fail("--windows-dir is a whole Windows folder in code page 932, e.g. "
                               "'C:\\Program Files\\Sample Editor\\'; nothing written");
        }
        if (!EndsWithSeparator(strData)) strData += '\\';
    } else if (KindOfPath(options.strDir) != ITEM_FOLDER) {
        return report.Fail("'" + ShowUtf8(options.strDir) + "' is not a folder; nothing written");
    } else if (!ProgramFormOf(options.strDir, strData)) {
        return report.Fail("the program cannot name '" + ShowUtf8(options.strDir) +
                           "' (no code page 932 form); nothing written");
    }
    std::string strPath;
    std::string strError;
    if (!WriteRegistryEntry(options.strFile, strKey, strValue, strData, strPath, strError)) {
        return report.Fail(strError);
    }
    out << "wrote " << ShowUtf8(strPath) << ": [HKEY_CURRENT_USER\\" << options.strKey << "] \"" << options.strValue
        << "\" = " << ShowCp932(strData) << " (read back as the program reads it)\n";
    return TOOL_OK;
}
