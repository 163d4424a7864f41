/*
 * Keeps the global uninstall table in step with what an install writes. Paths match with the ASCII
 * letters folded to lower case. Merging a file adjusts the header's added count and its wrapping
 * total amount, and records can also be taken out again. UninstallMerge keeps one hash key per
 * record, so a merge compares four-byte keys before it compares any path, and Merge rebuilds those
 * keys when their count no longer matches the table. An append writes the slot at index
 * dwEntryCount, which relies on the extra room LoadUninstallManifest gave the table.
 */
#include "merge.h"

#include <cstdint>
#include <cstring>

#include "manifest.h"

namespace {

const size_t kPathSize = sizeof(FileEntry::szPath);
// Only the bytes 'A' to 'Z' fold, so double-byte trail bytes in that range fold as well.
unsigned char FoldByte(unsigned char b) { return (b >= 'A' && b <= 'Z') ? b + 0x20 : b; }

// Computes a + b − c on unsigned values so that overflow wraps modulo 2^32. Example: a =
// 2147483647, b = 1, c = 0 gives −2147483648.
int32_t Wrapping(int32_t a, int32_t b, int32_t c) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b) - static_cast<uint32_t>(c));
}

}  // namespace

// Called only where the keys agree, so a plain walk is enough.
bool SameUninstallPath(const char* pszA, const char* pszB) {
    // The NUL test follows the comparison, so both strings must end at the same byte. A shorter B
    // differs at A's next byte unless that byte is NUL too.
    for (size_t i = 0; i < kPathSize; ++i) {
        const unsigned char a = static_cast<unsigned char>(pszA[i]);
        if (FoldByte(a) != FoldByte(static_cast<unsigned char>(pszB[i]))) return false;
        if (a == 0) return true;
    }
    // Neither ended within the record: equal over all 260 bytes.
    return true;
}

uint32_t UninstallPathKey(const char* pszPath) {
    // FNV-1a over the bytes that the comparison sees, folded as it folds them.
    uint32_t nKey = 2166136261u;
    // Uses the same terminator and 260-byte bound as SameUninstallPath, which keeps the keys of
    // equal paths equal.
    for (size_t i = 0; i < kPathSize && pszPath[i] != '\0'; ++i) {
        nKey = (nKey ^ FoldByte(static_cast<unsigned char>(pszPath[i]))) * 16777619u;
    }
    return nKey;
}

void MergeUninstallEntry(const FileEntry& entry, bool bDirectory) {
    // Each call hashes the whole table afresh; keeping one UninstallMerge across a run of merges
    // avoids that.
    UninstallMerge merge;
    merge.Merge(entry, bDirectory);
}

void ListProgramFile(const FileEntry& entry) {
    // A plain scan without keys. On a match the existing record keeps its amount and info.
    for (uint32_t j = 0; j < g_uninstallHeader.dwEntryCount; ++j) {
        if (SameUninstallPath(g_pUninstallEntries[j].szPath, entry.szPath)) return;
    }
    MergeUninstallEntry(entry, false);
}

uint32_t RemoveUninstallEntries(const char* pszPath) {
    UninstallHeader& header = g_uninstallHeader;
    uint32_t nKept = 0;
    // A stable compaction: kept records slide down to index nKept in order. Example: records A, B,
    // A and path A leave B at index 0, return 2, and take both A amounts off the total unless the
    // A records are directories.
    for (uint32_t j = 0; j < header.dwEntryCount; ++j) {
        const FileEntry& record = g_pUninstallEntries[j];
        if (SameUninstallPath(record.szPath, pszPath)) {
            if (!IsDirectoryEntry(record)) header.lTotalAmount = Wrapping(header.lTotalAmount, 0, record.lAmount);
            continue;
        }
        if (nKept != j) g_pUninstallEntries[nKept] = record;
        ++nKept;
    }
    const uint32_t nRemoved = header.dwEntryCount - nKept;
    header.dwEntryCount = nKept;
    return nRemoved;
}

UninstallMerge::UninstallMerge() { Rebuild(); }

void UninstallMerge::Rebuild() {
    m_keys.clear();
    // The reserve also covers the appends an update's entries can make.
    m_keys.reserve(static_cast<size_t>(g_uninstallHeader.dwEntryCount) + g_updateHeader.dwEntryCount);
    for (uint32_t j = 0; j < g_uninstallHeader.dwEntryCount; ++j) {
        m_keys.push_back(UninstallPathKey(g_pUninstallEntries[j].szPath));
    }
}

uint32_t UninstallMerge::FindRecord(const FileEntry& entry, uint32_t nKey) const {
    const uint32_t* pKeys = m_keys.data();
    const uint32_t nCount = g_uninstallHeader.dwEntryCount;
    uint32_t j = 0;
    while (j < nCount) {
        // Eight keys at a time, without a branch per key: most blocks hold
        // no candidate, and the compiler can compare them side by side.
        if (j + 8 <= nCount) {
            const uint32_t* p = pKeys + j;
            const bool bAny = (p[0] == nKey) | (p[1] == nKey) | (p[2] == nKey) | (p[3] == nKey) |
                              (p[4] == nKey) | (p[5] == nKey) | (p[6] == nKey) | (p[7] == nKey);
            if (!bAny) {
                j += 8;
                continue;
            }
        }
        // This covers a block that holds a candidate, or the final keys when fewer than eight
        // remain (for 10 keys, indices 8 and 9). Each key that agrees is confirmed by path, so a
        // key collision cannot match, and the scan in order keeps the first match.
        const uint32_t nEnd = j + 8 < nCount ? j + 8 : nCount;
        for (; j < nEnd; ++j) {
            if (pKeys[j] == nKey && SameUninstallPath(entry.szPath, g_pUninstallEntries[j].szPath)) return j;
        }
    }
    return nCount;
}

void UninstallMerge::Merge(const FileEntry& entry, bool bDirectory) {
    UninstallHeader& header = g_uninstallHeader;
    // Someone else changed the table's length: the keys no longer describe it.
    if (m_keys.size() != header.dwEntryCount) Rebuild();
    const uint32_t nKey = UninstallPathKey(entry.szPath);
    const uint32_t j = FindRecord(entry, nKey);
    // For a found file, the new amount replaces the old one in the total (total + new − old). A
    // directory that is already listed is left untouched.
    if (j < header.dwEntryCount) {
        FileEntry& record = g_pUninstallEntries[j];
        if (!bDirectory) {
            header.lTotalAmount = Wrapping(header.lTotalAmount, entry.lAmount, record.lAmount);
            record.lAmount = entry.lAmount;
            record.dwInfo = entry.dwInfo;
        }
        return;
    }
    // Appends at index dwEntryCount. Only files raise dwAddedCount and the total.
    FileEntry& record = g_pUninstallEntries[header.dwEntryCount];
    // Copied up to the terminator; the rest is zeroed so no stale bytes reach the file.
    const void* pNul = std::memchr(entry.szPath, '\0', kPathSize);
    const size_t nCopy = pNul != nullptr ? static_cast<size_t>(static_cast<const char*>(pNul) - entry.szPath) + 1 : kPathSize;
    std::memcpy(record.szPath, entry.szPath, nCopy);
    std::memset(record.szPath + nCopy, 0, kPathSize - nCopy);
    record.lAmount = entry.lAmount;
    record.dwInfo = entry.dwInfo;
    if (!bDirectory) {
        ++header.dwAddedCount;
        header.lTotalAmount = Wrapping(header.lTotalAmount, entry.lAmount, 0);
    }
    ++header.dwEntryCount;
    // The new key keeps m_keys the same length as the table, so the next Merge does not rebuild.
    m_keys.push_back(nKey);
}
