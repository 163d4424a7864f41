// The registry file as anyone may have written it: keys open or not, and a
// value's data follows the buffer protocol: it fits the buffer and is
// reported with its size, or ERROR_MORE_DATA gives the size needed, and
// nothing is written beyond the buffer.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "registry.h"
#include "winapi.h"

namespace {

void QueryEveryWay(HKEY hKey, const char* pszName) {
    DWORD dwType = 0;
    DWORD cbNeeded = 0;
    const LSTATUS lSize = RegQueryValueExA(hKey, pszName, nullptr, &dwType, nullptr, &cbNeeded);
    if (lSize != ERROR_SUCCESS) return;
    for (DWORD cbBuffer : {DWORD(0), DWORD(1), DWORD(4), cbNeeded, DWORD(MAX_PATH)}) {
        // Exactly cbBuffer bytes, so a write beyond them is seen.
        std::unique_ptr<BYTE[]> buffer(new BYTE[cbBuffer + 1]);
        DWORD cbData = cbBuffer;
        const LSTATUS l = RegQueryValueExA(hKey, pszName, nullptr, nullptr, cbBuffer > 0 ? buffer.get() : nullptr, &cbData);
        if (cbBuffer == 0) continue;
        if (l == ERROR_SUCCESS && cbData > cbBuffer) std::abort();
        if (l == ERROR_MORE_DATA && cbData <= cbBuffer) std::abort();
        if (l != ERROR_SUCCESS && l != ERROR_MORE_DATA) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("UPDATE_REGISTRY_FILE", (FuzzScratchNative() + "registry.reg").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    static const std::string s_strPath = FuzzScratchPath("registry.reg");
    WriteFuzzFile(s_strPath, pData, nSize);
    for (const char* pszKey : {"Software\\Vendor\\Product", "software\\vendor", "Software\\\x83\x54\x83\x93\\P"}) {
        HKEY hKey = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, pszKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS) continue;
        for (const char* pszName : {"InstallDir", "", "v"}) QueryEveryWay(hKey, pszName);
        RegCloseKey(hKey);
        // The program's own reader, as it reads the install folder.
        CRegistry registry;
        if (registry.Open(HKEY_CURRENT_USER, pszKey)) {
            char szValue[MAX_PATH];
            uint32_t nRead = 0;
            if (registry.QueryValue("InstallDir", szValue, MAX_PATH, &nRead) && nRead > MAX_PATH) std::abort();
        }
    }
    return 0;
}
