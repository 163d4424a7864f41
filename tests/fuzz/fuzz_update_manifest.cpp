// Updateinf.dat as it comes: the loader accepts only what the program can
// install, and never reads or allocates beyond what the file holds.
#include <cstdlib>
#include <cstring>

#include "file.h"
#include "fuzz_support.h"
#include "manifest.h"
#include "validate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    static const std::string s_strPath = FuzzScratchPath("Updateinf.dat");
    WriteFuzzFile(s_strPath, pData, nSize);
    CFile file;
    if (!file.Open(s_strPath, 0)) std::abort();
    if (LoadUpdateManifest(file)) {
        // Everything accepted fits the limits the program relies on.
        if (CheckUpdateHeader(g_updateHeader) != HEADER_OK) std::abort();
        if (strnlen(g_updateHeader.szProductName, sizeof g_updateHeader.szProductName) > MAX_PRODUCT_NAME) std::abort();
        if (UPDATE_HEADER_SIZE + static_cast<uint64_t>(g_updateHeader.dwEntryCount) * FILE_ENTRY_SIZE > nSize) std::abort();
        for (uint32_t i = 0; i < g_updateHeader.dwEntryCount; ++i) {
            if (CheckUpdatePath(g_pUpdateEntries[i]) != PATH_OK) std::abort();
        }
    } else if (g_pUpdateEntries != nullptr) {
        std::abort();  // a refused manifest keeps no table
    }
    FreeManifestTables();
    return 0;
}
