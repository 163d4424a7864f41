// Uninstallinf.dat as it comes, for an update of some entries: the loader
// gives room for every update entry, and what it loads is saved back byte for
// byte (header and records, whatever follows them dropped).
#include <cstdlib>
#include <cstring>
#include <string>

#include "file.h"
#include "fuzz_support.h"
#include "manifest.h"
#include "manifest_replacement.h"
#include "native_path_posix.h"

namespace {

std::string ReadAll(const std::string& strPath) {
    CFile file;
    if (!file.Open(strPath, 0)) std::abort();
    std::string strBytes(static_cast<size_t>(file.m_nLength), '\0');
    if (file.Read(&strBytes[0], static_cast<uint32_t>(strBytes.size())) != strBytes.size()) std::abort();
    return strBytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    static const std::string s_strPath = FuzzScratchPath("Uninstallinf.dat");
    if (nSize < 1) return 0;
    // The first byte: how many entries the update has.
    std::memset(&g_updateHeader, 0, sizeof g_updateHeader);
    g_updateHeader.dwEntryCount = pData[0] % 8;
    WriteFuzzFile(s_strPath, pData + 1, nSize - 1);
    CFile file;
    if (!file.Open(s_strPath, 0)) std::abort();
    if (!LoadUninstallManifest(file)) {
        if (g_pUninstallEntries != nullptr) std::abort();
        return 0;
    }
    file.Close();
    const uint32_t nCount = g_uninstallHeader.dwEntryCount;
    // The room the merge may fill; the sanitizer sees a write beyond it.
    for (uint32_t i = 0; i < g_updateHeader.dwEntryCount; ++i) {
        std::memset(&g_pUninstallEntries[nCount + i], 0x5A, sizeof(FileEntry));
    }
    const std::string strExpected(reinterpret_cast<const char*>(pData + 1), UNINSTALL_HEADER_SIZE + size_t(nCount) * FILE_ENTRY_SIZE);
    CManifestReplacement manifest;
    if (!manifest.Reserve(s_strPath.c_str()) || !manifest.Commit()) std::abort();
    if (ReadAll(s_strPath) != strExpected) std::abort();
    FreeManifestTables();
    return 0;
}
