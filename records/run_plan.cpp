#include "run_plan.h"

#include <cstring>
#include <set>

#include "file_names.h"
#include "folder_way.h"
#include "manifest_format.h"
#include "path.h"
#include "removals.h"
#include "run_leftovers.h"
#include "sha256.h"
#include "step_names.h"
#include "update_catalog.h"

namespace {

// A file entry's step: replaced where a file (or a link) stands at its
// path now, with what identifies it; else new.
JournalStep FileStep(const char* szInstallDir, const std::string& strPath, uint32_t nNumber, CFolderWay& ways) {
    JournalStep step;
    step.strPath = strPath;
    step.nNumber = nNumber;
    step.kind = STEP_NEW_FILE;
    char szPath[MAX_PATH];
    if (!JoinPath(szPath, szInstallDir, strPath.c_str())) return step;
    const std::shared_ptr<CHeldWay> way = ways.To(szPath);
    FileIdentity identity;
    DWORD dwAttributes = INVALID_FILE_ATTRIBUTES;
    if (GetFileIdentity(szPath, &identity, &dwAttributes) && !IsPlainFolder(dwAttributes)) {
        step.kind = STEP_REPLACED_FILE;
        step.before = identity;
        step.dwAttributes = dwAttributes;
    }
    return step;
}

// Every folder of a directory entry's chain that does not stand yet, shortest first.
void PlanFolders(const char* szInstallDir, const std::string& strPath, uint32_t nNumber, std::set<std::string>& planned,
                 Journal& journal) {
    char szPath[MAX_PATH];
    for (size_t n = 1; n <= strPath.size(); ++n) {
        const bool bEnd = n == strPath.size();
        if (!bEnd && !(strPath[n] == '\\' && ByteTypeAt(strPath.c_str(), static_cast<unsigned int>(n)) == BYTE_SINGLE)) {
            continue;
        }
        std::string strFolder = strPath.substr(0, n);
        if (bEnd && strFolder.back() == '\\' &&
            ByteTypeAt(strFolder.c_str(), static_cast<unsigned int>(n - 1)) == BYTE_SINGLE) {
            strFolder.pop_back();
        }
        if (strFolder.empty() || !planned.insert("d" + strFolder).second) continue;
        if (!JoinPath(szPath, szInstallDir, strFolder.c_str()) || GetFileAttributesA(szPath) != INVALID_FILE_ATTRIBUTES) continue;
        JournalStep step;
        step.kind = STEP_MADE_FOLDER;
        step.nNumber = nNumber;
        step.strPath = strFolder;
        journal.steps.push_back(step);
    }
}

// A release's removals (numbered after the entries and the record) in the
// order they run, so that an undo brings back a folder before what it held,
// and its record, numbered by the entry count, last.
void PlanRelease(const char* szInstallDir, uint32_t nCount, const std::vector<std::string>& removals,
                 const std::string& strRecord, Journal& journal) {
    for (const size_t nRemoval : RemovalOrder(removals)) {
        const uint32_t i = static_cast<uint32_t>(nRemoval);
        const std::string& strPath = removals[i];
        const bool bFolder = IsFolderRemoval(strPath);
        const std::string strName = bFolder ? strPath.substr(0, strPath.size() - 1) : strPath;
        if (strName.empty()) continue;
        // Only what the removal will take is planned, judged as it judges it.
        char szPath[MAX_PATH] = {};
        const CHeldWay way((szInstallDir + strPath).c_str());
        if (PlanRemoval(strPath, ProbeRemovalSite(szInstallDir, strPath, szPath, way)) != REMOVAL_REMOVED) continue;
        if (bFolder) szPath[std::strlen(szPath) - 1] = '\0';
        JournalStep step;
        step.strPath = strName;
        step.nNumber = nCount + 1 + i;
        step.kind = bFolder ? STEP_REMOVED_FOLDER : STEP_REMOVED_FILE;
        DWORD dwAttributes = 0;
        if (!GetFileIdentity(szPath, &step.before, &dwAttributes)) continue;
        step.dwAttributes = dwAttributes;
        journal.steps.push_back(step);
    }
    CFolderWay ways;
    JournalStep record = FileStep(szInstallDir, RELEASE_RECORD_NAME, nCount, ways);
    record.nSize = strRecord.size();
    record.bContentKnown = Sha256Of(strRecord.data(), strRecord.size(), record.hash);
    journal.steps.push_back(record);
}

}  // namespace

RunPlan PlanRun(const char* szInstallDir, const FileEntry* pEntries, uint32_t nCount,
                const std::vector<CatalogFile>* pCatalog, bool bWhole, const std::vector<std::string>& removals,
                const std::string& strRecord) {
    RunPlan plan;
    plan.journal.bWhole = bWhole;
    plan.keepBackup.assign(nCount, false);
    std::set<std::string> planned;  // folders and files already in the plan
    CFolderWay ways;
    size_t nFile = 0;
    for (uint32_t i = 0; i < nCount; ++i) {
        const FileEntry& entry = pEntries[i];
        const std::string strPath(entry.szPath, strnlen(entry.szPath, sizeof entry.szPath));
        if (!bWhole) plan.journal.entries.push_back({entry.lAmount, entry.dwInfo, strPath});
        if (IsDirectoryEntry(entry)) {
            PlanFolders(szInstallDir, strPath, i, planned, plan.journal);
            continue;
        }
        JournalStep step = FileStep(szInstallDir, strPath, i, ways);
        if (pCatalog != nullptr && nFile < pCatalog->size()) {
            step.nSize = (*pCatalog)[nFile].nSize;
            step.hash = (*pCatalog)[nFile].hash;
            step.bContentKnown = true;
        }
        ++nFile;
        // A later entry of the same path replaces the first one's file: what
        // stood there before the run is kept by the first one's backup.
        if (!planned.insert("f" + strPath).second) {
            step.kind = STEP_NEW_FILE;
        } else if (bWhole && step.kind == STEP_REPLACED_FILE) {
            plan.keepBackup[i] = true;
        }
        plan.journal.steps.push_back(step);
    }
    if (bWhole) PlanRelease(szInstallDir, nCount, removals, strRecord, plan.journal);
    // The names the run will give its own files must be free: a file that
    // has one is not the run's, and an undo would take it for its own.
    const auto stands = [&ways](const char* szAt) {
        const std::shared_ptr<CHeldWay> way = ways.To(szAt);
        return GetFileAttributesA(szAt) != INVALID_FILE_ATTRIBUTES;
    };
    for (const JournalStep& step : plan.journal.steps) {
        char szName[MAX_PATH];
        if (MakesACopy(step) && StepCopyPath(szInstallDir, step.strPath, step.nNumber, szName) && stands(szName)) {
            plan.strNameInUse = szName;
        }
        const bool bKept = step.kind == STEP_REMOVED_FILE || step.kind == STEP_REMOVED_FOLDER ||
                           (step.kind == STEP_REPLACED_FILE && bWhole);
        if (bKept && StepKeptPath(szInstallDir, step, szName) && stands(szName)) plan.strNameInUse = szName;
    }
    return plan;
}

