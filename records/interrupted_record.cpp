/*
 * Folds the entries that a stopped update installed into the uninstall manifest. The manifest is
 * loaded into the shared uninstall table with room for nCount more records, and each entry is
 * merged in as a record. A reserve-then-commit replacement then writes the result. Every failure
 * writes its reason to the log, when there is one, and returns false.
 */
#include "interrupted_record.h"

#include <cstring>
#include <string>

#include "file.h"
#include "manifest.h"
#include "manifest_replacement.h"
#include "merge.h"
#include "run_log.h"

bool RecordInterruptedEntries(const char* szManifestPath, const char* szReservation,
                              const std::vector<JournalEntry>& entries, size_t nCount, CRunLog* pLog) {
    const std::string strManifest = "journal: uninstall manifest " + CRunLog::QuotePath(szManifestPath);
    CFile file;
    if (!file.Open(szManifestPath, 0)) {
        if (pLog != nullptr) pLog->Write(strManifest + ": " + CRunLog::Error(GetLastError()));
        return false;
    }
    const bool bLoaded = LoadUninstallManifest(file, nCount);
    // The file is closed before the replacement is reserved, so this run holds no handle on the
    // file it replaces.
    file.Close();
    if (!bLoaded) {
        if (pLog != nullptr) pLog->Write(strManifest + ": cut short");
        return false;
    }
    UninstallMerge merge;
    // entries must hold at least nCount items; the index is not checked against its size.
    for (size_t i = 0; i < nCount; ++i) {
        // Paths obey the update manifest's rules (journal_format.h): they fit a record.
        FileEntry record = {};
        // The record was zeroed, so its bytes past the copied path supply the terminating null.
        std::memcpy(record.szPath, entries[i].strPath.data(), entries[i].strPath.size());
        record.lAmount = entries[i].lAmount;
        record.dwInfo = entries[i].dwInfo;
        merge.Merge(record, IsDirectoryEntry(record));
    }
    CManifestReplacement manifest;
    if (!manifest.Reserve(szManifestPath, szReservation) || !manifest.Commit()) {
        if (pLog != nullptr) pLog->Write(strManifest + ": not rewritten: " + CRunLog::Error(manifest.LastError()));
        return false;
    }
    if (pLog != nullptr) {
        // The count logged is the one the shared header holds after the merge.
        pLog->Write(strManifest + " rewritten: " + std::to_string(g_uninstallHeader.dwEntryCount) + " entries");
    }
    return true;
}
