// UTF-8 named files through the wide Windows API.
#include "host_files.h"

#include <algorithm>
#include <random>

#include "wide_text_win.h"

namespace {

// Implements the host_files.h services on the wide Windows API. Most paths go through
// WideFileName, where an empty result means a path that could not be converted and stops the call,
// reported as ERROR_INVALID_NAME where a message is wanted. Fail turns GetLastError into text and
// must run before CloseHandle or DeleteFileW can change that value. TempNameBeside and kNameTries
// give WriteFileBeside and MakeFolderBeside their exclusive names, another drawn only when the
// name exists. Whole-file reads and writes go in pieces of at most 16 MiB (1 << 24), within the
// 32-bit count of ReadFile and WriteFile.
bool Fail(std::string& strError) {
    strError = ErrorText(GetLastError());
    return false;
}

bool IsFolder(const std::wstring& strWide) {
    // A missing path gives false as well as a file does.
    const DWORD dw = GetFileAttributesW(strWide.c_str());
    return dw != INVALID_FILE_ATTRIBUTES && (dw & FILE_ATTRIBUTE_DIRECTORY);
}

// Names taken by someone else are tried again this often before giving up.
const int kNameTries = 100;

// strPath with ten random letters and ".tmp" after it: no one can know it before.
std::string TempNameBeside(const std::string& strPath) {
    // The letter is random() modulo 62, the letter count without the closing null.
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    std::string str = strPath;
    while (str.size() > 1 && (str.back() == '/' || str.back() == '\\')) str.pop_back();
    // Both separators are trimmed, so "out\\" gives "out.<ten letters>.tmp" beside the folder, not
    // inside it.
    str += '.';
    for (int i = 0; i < 10; ++i) str += kLetters[random() % (sizeof kLetters - 1)];
    return str + ".tmp";
}

void RemoveWideTree(const std::wstring& strWide) {
    // A missing item ends the call; attributes are reset to normal first, because a read-only item
    // refuses deletion.
    const DWORD dw = GetFileAttributesW(strWide.c_str());
    if (dw == INVALID_FILE_ATTRIBUTES) return;
    SetFileAttributesW(strWide.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!(dw & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(strWide.c_str());
        return;
    }
    // A junction is removed as the folder it is, its target left alone.
    if (!(dw & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW data;
        // The "\\*" pattern lists every entry, "." and ".." among them, which are skipped so the
        // walk never turns back on the folder itself or its parent.
        HANDLE hFind = FindFirstFileW((strWide + L"\\*").c_str(), &data);
        if (hFind != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring strName = data.cFileName;
                if (strName != L"." && strName != L"..") RemoveWideTree(strWide + L"\\" + strName);
            } while (FindNextFileW(hFind, &data));
            FindClose(hFind);
        }
    }
    // Runs once the contents are gone; for a junction the contents were never entered.
    RemoveDirectoryW(strWide.c_str());
}

}  // namespace

bool ReadHostFile(const std::string& strPath, uint64_t nMaxBytes, std::string& strBytes,
                  uint64_t& nFileSize, std::string& strError) {
    strBytes.clear();
    const std::wstring strWide = WideFileName(strPath);
    if (strWide.empty()) {
        strError = ErrorText(ERROR_INVALID_NAME);
        return false;
    }
    // A folder is named as such before CreateFileW, which opens one only with backup semantics.
    if (IsFolder(strWide)) {
        strError = "it is a folder";
        return false;
    }
    // Sharing writes lets a file another process is writing still be read.
    HANDLE h = CreateFileW(strWide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Fail(strError);
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size)) {
        Fail(strError);
        CloseHandle(h);
        return false;
    }
    nFileSize = static_cast<uint64_t>(size.QuadPart);
    // nMaxBytes 0 reads nothing but still reports the file's size.
    const uint64_t nWanted = nFileSize < nMaxBytes ? nFileSize : nMaxBytes;
    strBytes.resize(static_cast<size_t>(nWanted));
    size_t nDone = 0;
    while (nDone < strBytes.size()) {
        // A read of zero means the file shrank while being read; strBytes is then cut to what
        // came.
        const DWORD nAsk = static_cast<DWORD>(std::min<size_t>(strBytes.size() - nDone, 1u << 24));
        DWORD nRead = 0;
        if (!ReadFile(h, &strBytes[nDone], nAsk, &nRead, nullptr)) {
            Fail(strError);
            CloseHandle(h);
            return false;
        }
        if (nRead == 0) break;
        nDone += nRead;
    }
    strBytes.resize(nDone);
    CloseHandle(h);
    return true;
}

bool WriteHostFile(const std::string& strPath, const std::string& strBytes, std::string& strError) {
    const std::wstring strWide = WideFileName(strPath);
    if (strWide.empty()) {
        strError = ErrorText(ERROR_INVALID_NAME);
        return false;
    }
    // CREATE_ALWAYS creates the file or empties an existing one; no sharing keeps other handles
    // out while it is written.
    HANDLE h = CreateFileW(strWide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return Fail(strError);
    size_t nDone = 0;
    while (nDone < strBytes.size()) {
        const DWORD nAsk = static_cast<DWORD>(std::min<size_t>(strBytes.size() - nDone, 1u << 24));
        DWORD nWritten = 0;
        // A successful write of zero bytes would never advance, so it counts as failure.
        if (!WriteFile(h, strBytes.data() + nDone, nAsk, &nWritten, nullptr) || nWritten == 0) {
            Fail(strError);
            CloseHandle(h);
            return false;
        }
        nDone += nWritten;
    }
    // FlushFileBuffers pushes the bytes to the disk before the handle is closed.
    if (!FlushFileBuffers(h)) {
        Fail(strError);
        CloseHandle(h);
        return false;
    }
    // CloseHandle's result decides success too.
    return CloseHandle(h) || Fail(strError);
}

// bPrivate asks nothing more here: a new file takes its folder's inherited
// permissions, which keep it to its owner in the user's own folders.
bool WriteFileBeside(const std::string& strPath, const std::string& strBytes, std::string& strTemp,
                     std::string& strError, bool) {
    for (int nTry = 1;; ++nTry) {
        strTemp = TempNameBeside(strPath);
        const std::wstring strWide = WideFileName(strTemp);
        if (strWide.empty()) {
            strError = ErrorText(ERROR_INVALID_NAME);
            return false;
        }
        // CREATE_NEW: a name that exists, a link above all, is never opened.
        HANDLE h = CreateFileW(strWide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD dwError = GetLastError();
            // Only a name that already exists draws another; after kNameTries attempts the error
            // is returned.
            if ((dwError != ERROR_FILE_EXISTS && dwError != ERROR_ALREADY_EXISTS) || nTry == kNameTries) {
                return Fail(strError);
            }
            continue;
        }
        bool bOk = true;
        size_t nDone = 0;
        // bOk ends the loop at the first failed or empty write.
        while (bOk && nDone < strBytes.size()) {
            const DWORD nAsk = static_cast<DWORD>(std::min<size_t>(strBytes.size() - nDone, 1u << 24));
            DWORD nWritten = 0;
            bOk = WriteFile(h, strBytes.data() + nDone, nAsk, &nWritten, nullptr) && nWritten != 0;
            nDone += nWritten;
        }
        if (bOk) bOk = FlushFileBuffers(h) != FALSE;
        if (!bOk) Fail(strError);
        // A close error counts only when everything before succeeded, so the first message is
        // kept; on any failure the file is deleted, leaving nothing.
        if (!CloseHandle(h) && bOk) bOk = Fail(strError);
        if (!bOk) DeleteFileW(strWide.c_str());
        return bOk;
    }
}

bool MakeFolderBeside(const std::string& strPath, std::string& strTemp, std::string& strError) {
    for (int nTry = 1;; ++nTry) {
        strTemp = TempNameBeside(strPath);
        const std::wstring strWide = WideFileName(strTemp);
        if (strWide.empty()) {
            strError = ErrorText(ERROR_INVALID_NAME);
            return false;
        }
        if (CreateDirectoryW(strWide.c_str(), nullptr)) return true;
        // Only ERROR_ALREADY_EXISTS draws another name.
        if (GetLastError() != ERROR_ALREADY_EXISTS || nTry == kNameTries) return Fail(strError);
    }
}

bool MoveFolderOver(const std::string& strFrom, const std::string& strTo, std::string& strError) {
    const std::wstring strWideFrom = WideFileName(strFrom);
    const std::wstring strWideTo = WideFileName(strTo);
    if (strWideFrom.empty() || strWideTo.empty()) {
        strError = ErrorText(ERROR_INVALID_NAME);
        return false;
    }
    // RemoveDirectoryW removes an empty folder only (a link to one it would remove whatever
    // it leads to: never); a folder is never moved over another.
    const DWORD dwTo = GetFileAttributesW(strWideTo.c_str());
    if (dwTo != INVALID_FILE_ATTRIBUTES && (dwTo & FILE_ATTRIBUTE_REPARSE_POINT)) {
        strError = ErrorText(ERROR_ALREADY_EXISTS);
        return false;
    }
    // An empty folder at strTo is removed first; one with contents makes RemoveDirectoryW fail,
    // and the move is never tried.
    if (IsFolder(strWideTo) && !RemoveDirectoryW(strWideTo.c_str())) return Fail(strError);
    // MOVEFILE_WRITE_THROUGH returns only once the move has reached the disk.
    return MoveFileExW(strWideFrom.c_str(), strWideTo.c_str(), MOVEFILE_WRITE_THROUGH) || Fail(strError);
}

bool SetHostPermissions(const std::string&, uint32_t, std::string&) { return true; }

bool SetHostFileSize(const std::string& strPath, uint64_t nSize) {
    const std::wstring strWide = WideFileName(strPath);
    if (strWide.empty()) return false;
    // OPEN_ALWAYS creates a missing file; the pointer moved to nSize and SetEndOfFile cut or
    // extend it there, so nSize 0 empties it.
    HANDLE h = CreateFileW(strWide.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(nSize);
    const bool bOk = SetFilePointerEx(h, position, nullptr, FILE_BEGIN) && SetEndOfFile(h);
    // Success needs both the resize and CloseHandle.
    return CloseHandle(h) && bOk;
}

bool ReplaceHostFile(const std::string& strFrom, const std::string& strTo, std::string& strError) {
    const std::wstring strWideFrom = WideFileName(strFrom);
    const std::wstring strWideTo = WideFileName(strTo);
    if (strWideFrom.empty() || strWideTo.empty()) {
        strError = ErrorText(ERROR_INVALID_NAME);
        return false;
    }
    // MOVEFILE_REPLACE_EXISTING lets the move take the place of an existing strTo.
    return MoveFileExW(strWideFrom.c_str(), strWideTo.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ||
           Fail(strError);
}

bool MoveToNewName(const std::string& strFrom, const std::string& strTo, std::string& strError) {
    const std::wstring strWideFrom = WideFileName(strFrom);
    const std::wstring strWideTo = WideFileName(strTo);
    if (strWideFrom.empty() || strWideTo.empty()) {
        strError = ErrorText(ERROR_INVALID_NAME);
        return false;
    }
    // Without MOVEFILE_REPLACE_EXISTING an existing name makes it fail.
    return MoveFileExW(strWideFrom.c_str(), strWideTo.c_str(), MOVEFILE_WRITE_THROUGH) || Fail(strError);
}

bool RemoveHostFile(const std::string& strPath) {
    const std::wstring strWide = WideFileName(strPath);
    // An unconvertible path gives false like a failed delete.
    return !strWide.empty() && DeleteFileW(strWide.c_str());
}

namespace {

bool ItemIdentity(const std::string& strPath, BY_HANDLE_FILE_INFORMATION& info) {
    const std::wstring strWide = WideFileName(strPath);
    if (strWide.empty()) return false;
    // No access asked: only the identity is read. Folders open with backup semantics.
    const HANDLE h = CreateFileW(strWide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    // Only the handle's identity fields are read; the handle is closed whatever the result.
    const bool bDone = GetFileInformationByHandle(h, &info) != FALSE;
    CloseHandle(h);
    return bDone;
}

}  // namespace

bool SameHostItem(const std::string& strA, const std::string& strB) {
    BY_HANDLE_FILE_INFORMATION a;
    BY_HANDLE_FILE_INFORMATION b;
    // The volume serial number and the 64-bit file index together identify one item; either open
    // failing, for a missing path say, gives false.
    return ItemIdentity(strA, a) && ItemIdentity(strB, b) && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

bool MakeHostFolder(const std::string& strPath) {
    const std::wstring strWide = WideFileName(strPath);
    // An existing folder counts as success; an existing file does not.
    return !strWide.empty() && (CreateDirectoryW(strWide.c_str(), nullptr) || IsFolder(strWide));
}

bool MakeHostFolderLink(const std::string& strTarget, const std::string& strLink) {
    std::wstring strWideTarget;
    const std::wstring strWideLink = WideFileName(strLink);
    if (strWideLink.empty() || !Utf8ToWide(strTarget, strWideTarget)) return false;
    // Forward slashes in the target become backslashes, the separator of a Windows link target.
    for (wchar_t& c : strWideTarget) {
        if (c == L'/') c = L'\\';
    }
    // 0x2: SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE, for developer mode; older headers lack it.
    if (!CreateSymbolicLinkW(strWideLink.c_str(), strWideTarget.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2)) {
        return false;
    }
    // Some implementations report success and make nothing.
    const DWORD dw = GetFileAttributesW(strWideLink.c_str());
    return dw != INVALID_FILE_ATTRIBUTES && (dw & FILE_ATTRIBUTE_REPARSE_POINT);
}

void RemoveHostTree(const std::string& strPath) {
    const std::wstring strWide = WideFileName(strPath);
    // An unconvertible path removes nothing.
    if (!strWide.empty()) RemoveWideTree(strWide);
}

bool MakeHostTempFolder(const std::string& strPrefix, std::string& strPath) {
    wchar_t szTemp[MAX_PATH + 1];
    // GetTempPathW returns the length without the null, or the size needed when the buffer is too
    // short, so n above MAX_PATH means the path did not fit.
    const DWORD n = GetTempPathW(MAX_PATH + 1, szTemp);
    std::string strTemp;
    if (n == 0 || n > MAX_PATH || !WideToUtf8(std::wstring(szTemp, n), strTemp)) return false;
    // Names are the prefix, the process id, "-" and a counter kept across calls: prefix "x" in
    // process 42 tries "x42-1", then "x42-2"; up to 100 taken names are skipped.
    static unsigned s_nCounter = 0;
    for (int nTry = 0; nTry < 100; ++nTry) {
        const std::string strCandidate = JoinHostPath(
            strTemp, strPrefix + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++s_nCounter));
        const std::wstring strWide = WideFileName(strCandidate);
        if (strWide.empty()) return false;
        if (CreateDirectoryW(strWide.c_str(), nullptr)) {
            strPath = strCandidate;
            return true;
        }
        // Any error other than an existing name stops the search.
        if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
}

bool SystemFormOfPath(const std::string& strPath, std::string& strSystem) {
    std::wstring strWide;
    if (!Utf8ToWide(strPath, strWide) || strWide.empty()) return false;
    // GetACP gives the code page that CP_ACP converts with.
    const UINT nCodePage = GetACP();
    // Code page 65001 takes no best-fit flag and has a form for everything.
    const DWORD dwFlags = nCodePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL bUsedDefault = FALSE;
    BOOL* pbUsedDefault = nCodePage == CP_UTF8 ? nullptr : &bUsedDefault;
    const int nIn = static_cast<int>(strWide.size());
    // The first call only measures the output; bUsedDefault reports a character with no form in
    // the code page.
    const int n = WideCharToMultiByte(CP_ACP, dwFlags, strWide.data(), nIn, nullptr, 0, nullptr, pbUsedDefault);
    // Names of MAX_PATH bytes or more are refused.
    if (n <= 0 || bUsedDefault || n >= MAX_PATH) return false;
    std::string strBytes(static_cast<size_t>(n), '\0');
    if (WideCharToMultiByte(CP_ACP, dwFlags, strWide.data(), nIn, &strBytes[0], n, nullptr, pbUsedDefault) != n ||
        bUsedDefault) {
        return false;
    }
    // The way back catches a one-way mapping the flag lets through.
    std::wstring strBack(static_cast<size_t>(n) + 1, L'\0');
    const int nBack = MultiByteToWideChar(CP_ACP, 0, strBytes.data(), n, &strBack[0], static_cast<int>(strBack.size()));
    if (nBack <= 0 || strBack.compare(0, static_cast<size_t>(nBack), strWide) != 0) return false;
    // strSystem changes only on success.
    strSystem.swap(strBytes);
    return true;
}

bool IsHostSeparator(char c) { return c == '/' || c == '\\'; }

std::string JoinHostPath(const std::string& strFolder, const std::string& strName) {
    if (strFolder.empty()) return strName;
    // A folder ending in either separator gets no second one: "C:\\" and "x" give "C:\\x".
    return IsHostSeparator(strFolder.back()) ? strFolder + strName : strFolder + "\\" + strName;
}

bool FullHostPath(const std::string& strPath, std::string& strFull) {
    std::wstring strWide;
    if (!Utf8ToWide(strPath, strWide)) return false;
    // The first call returns the size needed with the null; the second returns the length without
    // it, so nDone must stay below n.
    const DWORD n = GetFullPathNameW(strWide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return false;
    std::wstring strOut(n, L'\0');
    const DWORD nDone = GetFullPathNameW(strWide.c_str(), n, &strOut[0], nullptr);
    if (nDone == 0 || nDone >= n) return false;
    strOut.resize(nDone);
    return WideToUtf8(strOut, strFull);
}
