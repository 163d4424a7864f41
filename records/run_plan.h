// What a run will change, planned from what stands in the install folder
// before its first change: the journal it writes (journal_format.h).
#pragma once

#include <string>
#include <vector>

#include "journal_format.h"
#include "winapi.h"

struct CatalogFile;
struct FileEntry;

// The folders that directory entries make, each file entry as new or replaced
// (numbered by its index; with the catalog's size and hash), and for a whole
// update the removals (numbered after the entries and the record) and the
// release record (numbered by the entry count, its bytes strRecord). Also
// which file entries keep a backup of what they replace (bKeepBackup[i]):
// in a whole update, the first entry of each path that replaces a file.
// A name the run would give its own files that is taken already is named in
// strNameInUse: the run must then not go on.
struct RunPlan {
    Journal journal;
    std::vector<bool> keepBackup;
    std::string strNameInUse;  // a name the run would give a file of its own, which something has already
};
RunPlan PlanRun(const char* szInstallDir, const FileEntry* pEntries, uint32_t nCount,
                const std::vector<CatalogFile>* pCatalog, bool bWhole, const std::vector<std::string>& removals,
                const std::string& strRecord);
