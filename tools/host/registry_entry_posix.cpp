#include "registry_entry.h"

#include <cstdlib>
#include <cstring>

#include "code_page_bytes.h"
#include "folder_walk.h"
#include "host_files.h"
#include "registry.h"
#include "registry_file_posix.h"

namespace {

// A REGEDIT4 string of code page 932 bytes: backslashes and quotes escaped.
// The second byte of a double-byte character may be 0x5C (ソ, 表); it is
// part of that character, as the program and regedit read the file, and is
// not escaped.
std::string Quoted(const std::string& str) {
    CodePageBytes cp;
    DescribeBuiltInCodePage(932, cp);
    std::string strOut = "\"";
    for (size_t i = 0; i < str.size();) {
        const size_t n = CharLengthAt(cp, str, i);
        if (n == 1 && (str[i] == '\\' || str[i] == '"')) strOut += '\\';
        strOut.append(str, i, n);
        i += n;
    }
    return strOut + "\"";
}

// The program's reader, pointed at strPath for the span of the read.
bool ReadsBack(const std::string& strPath, const std::string& strKey, const std::string& strValue,
               const std::string& strData) {
    const char* pszOld = std::getenv("UPDATE_REGISTRY_FILE");
    const std::string strOld = pszOld != nullptr ? pszOld : "";
    setenv("UPDATE_REGISTRY_FILE", strPath.c_str(), 1);
    char sz[1024] = {};
    uint32_t nRead = 0;
    bool bRead;
    {
        CRegistry registry;
        bRead = registry.Open(HKEY_CURRENT_USER, strKey) && registry.QueryValue(strValue, sz, sizeof sz - 1, &nRead);
    }
    if (pszOld != nullptr) {
        setenv("UPDATE_REGISTRY_FILE", strOld.c_str(), 1);
    } else {
        unsetenv("UPDATE_REGISTRY_FILE");
    }
    return bRead && strnlen(sz, nRead) == strData.size() && std::memcmp(sz, strData.data(), strData.size()) == 0;
}

}  // namespace

bool WriteRegistryEntry(const std::string& strFile, const std::string& strKey, const std::string& strValue,
                        const std::string& strData, std::string& strPath, std::string& strError) {
    strPath = strFile.empty() ? RegistryFilePath() : strFile;
    if (strPath.empty()) {
        strError = "no registry file: neither UPDATE_REGISTRY_FILE, XDG_CONFIG_HOME nor HOME is set (give --file)";
        return false;
    }
    std::string strText;
    uint64_t nSize = 0;
    const ItemKind kind = KindOfPath(strPath);
    if (kind == ITEM_MISSING) {
        strText = "REGEDIT4\r\n";
        // Its folders too, as the program's default (~/.config/update/) may not be there yet.
        for (size_t nSlash = strPath.find('/', 1); nSlash != std::string::npos; nSlash = strPath.find('/', nSlash + 1)) {
            if (KindOfPath(strPath.substr(0, nSlash)) == ITEM_MISSING) MakeHostFolder(strPath.substr(0, nSlash));
        }
    } else if (!ReadHostFile(strPath, 16u << 20, strText, nSize, strError)) {
        strError = "cannot read '" + strPath + "': " + strError;
        return false;
    } else if (strText.compare(0, 8, "REGEDIT4") != 0) {
        strError = "'" + strPath + "' is no REGEDIT4 file (its first line is not REGEDIT4); nothing written";
        return false;
    }
    if (!strText.empty() && strText.back() != '\n') strText += "\r\n";
    strText += "\r\n[HKEY_CURRENT_USER\\" + strKey + "]\r\n" + Quoted(strValue) + "=" + Quoted(strData) + "\r\n";
    std::string strTemp;
    if (!WriteFileBeside(strPath, strText, strTemp, strError)) return false;
    if (!ReadsBack(strTemp, strKey, strValue, strData)) {
        RemoveHostFile(strTemp);
        strError = "the entry does not read back as written; nothing written";
        return false;
    }
    if (!ReplaceHostFile(strTemp, strPath, strError)) {
        RemoveHostFile(strTemp);
        return false;
    }
    return true;
}
