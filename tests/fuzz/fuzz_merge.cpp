// The merge on random tables, against a plain statement of its rule: a file
// updates the first record with the same path (ASCII letters folded, up to
// 260 bytes) or is appended and counted; a directory is appended unless
// listed. Paths come from a few bytes, so that matches are frequent.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "manifest.h"
#include "merge.h"

namespace {

// Letters in both cases, a separator, a lead byte whose trail is a
// backslash or a letter, and a terminator.
const char kAlphabet[] = {'a', 'A', 'b', 'B', '\\', '\x95', '\x5C', 'z', '\0'};

class Input {
public:
    Input(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
    uint8_t Byte() { return m_i < m_n ? m_p[m_i++] : 0; }
    FileEntry Entry() {
        FileEntry entry;
        std::memset(&entry, 0, sizeof entry);
        const size_t nLength = Byte() % 10;
        for (size_t i = 0; i < nLength; ++i) entry.szPath[i] = kAlphabet[Byte() % sizeof kAlphabet];
        entry.lAmount = static_cast<int32_t>(Byte() * 0x01010101u);
        entry.dwInfo = Byte();
        return entry;
    }

private:
    const uint8_t* m_p;
    size_t m_n;
    size_t m_i = 0;
};

unsigned char Fold(unsigned char b) { return (b >= 'A' && b <= 'Z') ? b + 0x20 : b; }

bool SamePath(const FileEntry& a, const FileEntry& b) {
    for (size_t i = 0; i < sizeof a.szPath; ++i) {
        if (Fold(a.szPath[i]) != Fold(b.szPath[i])) return false;
        if (a.szPath[i] == '\0') return true;
    }
    return true;
}

void ReferenceMerge(std::vector<FileEntry>& records, UninstallHeader& header, const FileEntry& entry) {
    const bool bDirectory = IsDirectoryEntry(entry);
    for (FileEntry& record : records) {
        if (!SamePath(record, entry)) continue;
        if (!bDirectory) {
            header.lTotalAmount = static_cast<int32_t>(static_cast<uint32_t>(header.lTotalAmount) +
                                                       static_cast<uint32_t>(entry.lAmount) -
                                                       static_cast<uint32_t>(record.lAmount));
            record.lAmount = entry.lAmount;
            record.dwInfo = entry.dwInfo;
        }
        return;
    }
    // The record keeps the path up to its terminator, zeros after it.
    FileEntry record = entry;
    const size_t nPath = strnlen(entry.szPath, sizeof entry.szPath);
    if (nPath < sizeof record.szPath) std::memset(record.szPath + nPath, 0, sizeof record.szPath - nPath);
    records.push_back(record);
    if (!bDirectory) {
        ++header.dwAddedCount;
        header.lTotalAmount = static_cast<int32_t>(static_cast<uint32_t>(header.lTotalAmount) +
                                                   static_cast<uint32_t>(entry.lAmount));
    }
    ++header.dwEntryCount;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    Input input(pData, nSize);
    const size_t nOld = input.Byte() % 40;
    const size_t nUpdate = input.Byte() % 40;
    std::vector<FileEntry> records;
    for (size_t i = 0; i < nOld; ++i) records.push_back(input.Entry());
    std::vector<FileEntry> update;
    for (size_t i = 0; i < nUpdate; ++i) update.push_back(input.Entry());

    std::memset(&g_uninstallHeader, 0, sizeof g_uninstallHeader);
    std::memset(&g_updateHeader, 0, sizeof g_updateHeader);
    g_uninstallHeader.dwEntryCount = static_cast<uint32_t>(nOld);
    g_uninstallHeader.lTotalAmount = static_cast<int32_t>(input.Byte());
    g_updateHeader.dwEntryCount = static_cast<uint32_t>(nUpdate);
    // Exactly the loader's capacity.
    g_pUninstallEntries = new FileEntry[nOld + nUpdate];
    if (nOld > 0) std::memcpy(g_pUninstallEntries, records.data(), nOld * sizeof(FileEntry));
    UninstallHeader expected = g_uninstallHeader;

    UninstallMerge merge;
    for (const FileEntry& entry : update) {
        merge.Merge(entry, IsDirectoryEntry(entry));
        ReferenceMerge(records, expected, entry);
    }
    if (std::memcmp(&expected, &g_uninstallHeader, sizeof expected) != 0) std::abort();
    if (records.size() != g_uninstallHeader.dwEntryCount) std::abort();
    if (!records.empty() && std::memcmp(records.data(), g_pUninstallEntries, records.size() * sizeof(FileEntry)) != 0) std::abort();
    delete[] g_pUninstallEntries;
    g_pUninstallEntries = nullptr;
    return 0;
}
