/*
 * Wraps one registry key handle that Open replaces and the destructor closes; QueryValue reads
 * through whichever key is held.
 */
#include "registry.h"

CRegistry::CRegistry() : m_hKey(nullptr) {}

CRegistry::~CRegistry() {
    if (m_hKey != nullptr) {
        RegCloseKey(m_hKey);
        m_hKey = nullptr;
    }
}

bool CRegistry::Open(HKEY hRoot, const std::string& strSubKey) {
    // Any key held is closed first, so a failed Open leaves none.
    if (m_hKey != nullptr) {
        RegCloseKey(m_hKey);
        m_hKey = nullptr;
    }
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(hRoot, strSubKey.c_str(), 0, KEY_ALL_ACCESS, &hKey) != ERROR_SUCCESS) {
        return false;
    }
    m_hKey = hKey;
    return true;
}

bool CRegistry::QueryValue(const std::string& strName, void* pBuffer, uint32_t nSize, uint32_t* pnRead) {
    DWORD dwType = 0;
    // dwSize goes in as the buffer's size and comes back as the data's size, which *pnRead
    // receives.
    DWORD dwSize = nSize;
    if (RegQueryValueExA(m_hKey, strName.c_str(), nullptr, &dwType, static_cast<LPBYTE>(pBuffer), &dwSize) !=
        ERROR_SUCCESS) {
        return false;
    }
    if (pnRead != nullptr) *pnRead = dwSize;
    return true;
}
