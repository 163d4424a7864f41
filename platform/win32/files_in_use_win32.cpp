// Files in use over Win32: an open that asks for every right a replace or a
// removal needs, and the Restart Manager for the programs' names.
#include "files_in_use.h"

#include <algorithm>

#include <restartmanager.h>

#include "system_library.h"

namespace {

bool IsUseError(DWORD dwError) {
    return dwError == ERROR_SHARING_VIOLATION || dwError == ERROR_LOCK_VIOLATION || dwError == ERROR_USER_MAPPED_FILE;
}

// Whether pszPath opens with dwAccess and every share mode; dwError says
// why not.
bool OpensWith(LPCSTR pszPath, DWORD dwAccess, DWORD& dwError) {
    const HANDLE hFile = CreateFileA(pszPath, dwAccess, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        dwError = GetLastError();
        return false;
    }
    CloseHandle(hFile);
    return true;
}

std::wstring Wide(const std::string& strText) {
    const int nChars = MultiByteToWideChar(CP_ACP, 0, strText.data(), static_cast<int>(strText.size()), nullptr, 0);
    std::wstring strWide(static_cast<size_t>(nChars), L'\0');
    if (nChars > 0) {
        MultiByteToWideChar(CP_ACP, 0, strText.data(), static_cast<int>(strText.size()), &strWide[0], nChars);
    }
    return strWide;
}

std::string CodePageText(const wchar_t* pwszText) {
    const int nBytes = WideCharToMultiByte(CP_ACP, 0, pwszText, -1, nullptr, 0, nullptr, nullptr);
    if (nBytes <= 1) return std::string();
    std::string strText(static_cast<size_t>(nBytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, pwszText, -1, &strText[0], nBytes, nullptr, nullptr);
    strText.resize(static_cast<size_t>(nBytes - 1));
    return strText;
}

using StartSession = DWORD(WINAPI*)(DWORD*, DWORD, WCHAR*);
using RegisterResources = DWORD(WINAPI*)(DWORD, UINT, LPCWSTR*, UINT, RM_UNIQUE_PROCESS*, UINT, LPCWSTR*);
using GetList = DWORD(WINAPI*)(DWORD, UINT*, UINT*, RM_PROCESS_INFO*, LPDWORD);
using EndSession = DWORD(WINAPI*)(DWORD);

}  // namespace

bool FileInUse(LPCSTR pszPath) {
    // Deletion and writing: a handle that does not share deletion stops a
    // rename over the file; one that does not share writing, or the image
    // of a running program or a loaded library, stops writing it.
    DWORD dwError = ERROR_SUCCESS;
    if (OpensWith(pszPath, DELETE | FILE_WRITE_DATA, dwError)) return false;
    if (IsUseError(dwError)) return true;
    // A read-only file or a right to write refused: deletion alone.
    if (dwError != ERROR_ACCESS_DENIED || OpensWith(pszPath, DELETE, dwError)) return false;
    return IsUseError(dwError);
}

std::vector<std::string> ProgramsUsing(const std::vector<std::string>& paths) {
    std::vector<std::string> names;
    if (paths.empty()) return names;
    static const HMODULE hModule = LoadSystemLibrary("rstrtmgr.dll");
    if (hModule == nullptr) return names;
    const auto start = FindFunction<StartSession>(hModule, "RmStartSession");
    const auto registerFiles = FindFunction<RegisterResources>(hModule, "RmRegisterResources");
    const auto getList = FindFunction<GetList>(hModule, "RmGetList");
    const auto end = FindFunction<EndSession>(hModule, "RmEndSession");
    if (start == nullptr || registerFiles == nullptr || getList == nullptr || end == nullptr) return names;

    DWORD dwSession = 0;
    WCHAR szKey[CCH_RM_SESSION_KEY + 1] = {};
    if (start(&dwSession, 0, szKey) != ERROR_SUCCESS) return names;
    std::vector<std::wstring> widePaths;
    for (const std::string& strPath : paths) widePaths.push_back(Wide(strPath));
    std::vector<LPCWSTR> files;
    for (const std::wstring& strPath : widePaths) files.push_back(strPath.c_str());
    std::vector<RM_PROCESS_INFO> infos;
    UINT nCount = 0;
    if (registerFiles(dwSession, static_cast<UINT>(files.size()), files.data(), 0, nullptr, 0, nullptr) ==
        ERROR_SUCCESS) {
        // The list may grow between the two asks: asked again while it does.
        for (int nTries = 0; nTries < 3; ++nTries) {
            UINT nNeeded = 0;
            nCount = static_cast<UINT>(infos.size());
            DWORD dwReasons = 0;
            const DWORD dwResult =
                getList(dwSession, &nNeeded, &nCount, infos.empty() ? nullptr : infos.data(), &dwReasons);
            if (dwResult == ERROR_SUCCESS) break;
            nCount = 0;
            if (dwResult != ERROR_MORE_DATA) break;
            infos.resize(nNeeded);
        }
    }
    end(dwSession);
    for (UINT i = 0; i < nCount && i < infos.size(); ++i) {
        const std::string strName = CodePageText(infos[i].strAppName);
        if (!strName.empty() && std::find(names.begin(), names.end(), strName) == names.end()) names.push_back(strName);
    }
    return names;
}
