/*
 * Loads the update and uninstall manifests into the shared headers and heap tables declared here.
 * An update manifest is read whole into an image, then loaded from that image with its header and
 * every path checked. DescribeBadUpdateEntry names the first bad entry from the same image. The
 * uninstall table has room beyond its stored records, and its one-argument load takes that room
 * from the update header, so the update manifest must be loaded first. Each load frees the table
 * it replaces.
 */
#include "manifest.h"

#include <cstring>

#include "file.h"
#include "validate.h"
#include "winapi.h"

UpdateHeader g_updateHeader;
UninstallHeader g_uninstallHeader;
FileEntry* g_pUpdateEntries = nullptr;
FileEntry* g_pUninstallEntries = nullptr;

namespace {

void ReleaseTable(FileEntry*& pTable) {
    delete[] pTable;
    pTable = nullptr;
}

bool UpdateEntriesValid() {
    for (uint32_t i = 0; i < g_updateHeader.dwEntryCount; ++i) {
        if (CheckUpdatePath(g_pUpdateEntries[i]) != PATH_OK) return false;
    }
    return true;
}

}  // namespace

bool ReadUpdateManifest(CFile& file, std::string& strImage) {
    // On every false return, strImage is left empty.
    strImage.clear();
    UpdateHeader header;
    if (file.Read(&header, UPDATE_HEADER_SIZE) != UPDATE_HEADER_SIZE) return false;
    // The length check comes first so that no count asks for more than the file holds.
    if (!RecordsFit(file.m_nLength, UPDATE_HEADER_SIZE, header.dwEntryCount)) return false;
    const uint64_t nRecords = UPDATE_HEADER_SIZE + static_cast<uint64_t>(header.dwEntryCount) * FILE_ENTRY_SIZE;
    // Bytes after the records, up to MAX_UPDATE_MANIFEST_TAIL, are kept in the image.
    if (file.m_nLength - nRecords > MAX_UPDATE_MANIFEST_TAIL) return false;
    const uint32_t nRest = static_cast<uint32_t>(file.m_nLength - UPDATE_HEADER_SIZE);
    strImage.resize(UPDATE_HEADER_SIZE + static_cast<size_t>(nRest));
    std::memcpy(&strImage[0], &header, UPDATE_HEADER_SIZE);
    if (nRest > 0 && file.Read(&strImage[UPDATE_HEADER_SIZE], nRest) != nRest) {
        strImage.clear();
        return false;
    }
    return true;
}

// Works from the image alone, not the shared tables. Returns empty when the image is too short,
// when its records do not fit, or when every path passes.
std::string DescribeBadUpdateEntry(const std::string& strImage) {
    if (strImage.size() < UPDATE_HEADER_SIZE) return std::string();
    UpdateHeader header;
    std::memcpy(&header, strImage.data(), UPDATE_HEADER_SIZE);
    if (!RecordsFit(strImage.size(), UPDATE_HEADER_SIZE, header.dwEntryCount)) return std::string();
    for (uint32_t i = 0; i < header.dwEntryCount; ++i) {
        FileEntry entry;
        std::memcpy(&entry, strImage.data() + UPDATE_HEADER_SIZE + size_t(i) * FILE_ENTRY_SIZE, FILE_ENTRY_SIZE);
        const PathProblem problem = CheckUpdatePath(entry);
        if (problem != PATH_OK) {
            // szPath need not end with a null, so its length is capped at the size of the field.
            return "entry " + std::to_string(i) + " '" + std::string(entry.szPath, strnlen(entry.szPath, sizeof entry.szPath)) +
                   "': " + DescribePathProblem(problem);
        }
    }
    return std::string();
}

bool LoadUpdateManifestImage(const std::string& strImage) {
    ReleaseTable(g_pUpdateEntries);
    if (strImage.size() < UPDATE_HEADER_SIZE) return false;
    // The shared header is overwritten before the checks, so after a false return it holds the
    // rejected header while the table is null.
    std::memcpy(&g_updateHeader, strImage.data(), UPDATE_HEADER_SIZE);
    const uint32_t nCount = g_updateHeader.dwEntryCount;
    if (!RecordsFit(strImage.size(), UPDATE_HEADER_SIZE, nCount)) return false;
    if (CheckUpdateHeader(g_updateHeader) != HEADER_OK) return false;
    g_pUpdateEntries = new FileEntry[nCount];
    if (nCount > 0) std::memcpy(g_pUpdateEntries, strImage.data() + UPDATE_HEADER_SIZE, nCount * FILE_ENTRY_SIZE);
    if (!UpdateEntriesValid()) {
        ReleaseTable(g_pUpdateEntries);
        return false;
    }
    return true;
}

bool LoadUpdateManifest(CFile& file, std::string& strImage) {
    // The table is released up front, so a read failure also leaves no earlier table behind.
    ReleaseTable(g_pUpdateEntries);
    return ReadUpdateManifest(file, strImage) && LoadUpdateManifestImage(strImage);
}

bool LoadUpdateManifest(CFile& file) {
    std::string strImage;
    return LoadUpdateManifest(file, strImage);
}

bool LoadUninstallManifest(CFile& file) {
    return LoadUninstallManifest(file, static_cast<uint64_t>(g_updateHeader.dwEntryCount) + EXTRA_UNINSTALL_RECORDS);
}

bool LoadUninstallManifest(CFile& file, uint64_t nRoom) {
    ReleaseTable(g_pUninstallEntries);
    if (file.Read(&g_uninstallHeader, UNINSTALL_HEADER_SIZE) != UNINSTALL_HEADER_SIZE) return false;
    const uint32_t nCount = g_uninstallHeader.dwEntryCount;
    if (!RecordsFit(file.m_nLength, UNINSTALL_HEADER_SIZE, nCount)) return false;
    const uint64_t nCapacity = nCount + nRoom;
    // Capping capacity times FILE_ENTRY_SIZE at UINT32_MAX keeps nBytes, a uint32_t, exact below,
    // since nCount is never more than the capacity.
    if (nCapacity * FILE_ENTRY_SIZE > UINT32_MAX) return false;
    // Only the first nCount records are read; the rest of the table is room for records added
    // later.
    g_pUninstallEntries = new FileEntry[static_cast<size_t>(nCapacity)];
    const uint32_t nBytes = nCount * FILE_ENTRY_SIZE;
    if (file.Read(g_pUninstallEntries, nBytes) != nBytes) {
        ReleaseTable(g_pUninstallEntries);
        return false;
    }
    return true;
}

void FreeManifestTables() {
    ReleaseTable(g_pUpdateEntries);
    ReleaseTable(g_pUninstallEntries);
}
