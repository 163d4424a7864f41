/*
 * Carries out a release's removals in the install folder. For each path in RemovalOrder it holds
 * the way to the name, probes what stands there and plans an outcome from those facts alone. Only
 * a REMOVAL_REMOVED plan touches the disk: it deletes the item, or moves it to a step backup name.
 * A system refusal can still turn it into FOLDER_NOT_EMPTY or FAILED. Removed and already-gone
 * paths are taken out of the uninstall table, and each outcome is logged.
 */
#include "removals.h"

#include <algorithm>
#include <cstring>

#include "merge.h"
#include "path.h"
#include "run_log.h"
#include "file_services.h"
#include "step_names.h"
#include "winapi.h"

bool IsFolderRemoval(const std::string& strPath) { return !strPath.empty() && strPath.back() == '\\'; }

namespace {

// Moves a removed file or folder to its backup name. A folder goes only
// empty: one that holds something after the move (put there meanwhile) is
// moved back, failing with ERROR_DIR_NOT_EMPTY, as a removal would.
BOOL KeepAsBackup(const char* szPath, const char* szBackup, bool bFolder) {
    if (!MoveFileExA(szPath, szBackup, 0)) return FALSE;
    if (!bFolder || FolderHoldsNothing(szBackup)) return TRUE;
    // This keeps the error left by the emptiness check across the move back, so the caller sees
    // the folder as not empty. If the move back itself fails, its own error is returned instead.
    const DWORD dwError = GetLastError();
    if (!MoveFileExA(szBackup, szPath, 0)) return FALSE;
    SetLastError(dwError);
    return FALSE;
}

}  // namespace

RemovalSite ProbeRemovalSite(const char* szInstallDir, const std::string& strPath, char (&szPath)[MAX_PATH],
                             const CHeldWay& way) {
    // Starts as no fit, no link, nothing there and empty. Each early return reports only the facts
    // found so far.
    RemovalSite site = {false, false, REMOVAL_SITE_NOTHING, true};
    const size_t nDir = std::strlen(szInstallDir);
    // Uses >= so that the terminating NUL also fits.
    if (nDir + strPath.size() >= MAX_PATH) return site;
    site.bFits = true;
    std::memcpy(szPath, szInstallDir, nDir);
    std::memcpy(szPath + nDir, strPath.c_str(), strPath.size() + 1);
    // The way from the install folder: nothing is removed through a link
    // that is not trusted, and a missing folder on it means nothing is there.
    const size_t nEnd = nDir + strPath.size() - (IsFolderRemoval(strPath) ? 1 : 0);
    if (!way.Held()) {
        site.bWayIsLink = way.ThroughUntrustedLink();
        return site;
    }
    // The attributes are read without the trailing backslash, which is then put back, so szPath
    // still names a folder in the catalog's form.
    if (IsFolderRemoval(strPath)) szPath[nEnd] = '\0';
    const DWORD dwAttributes = GetFileAttributesA(szPath);
    if (IsFolderRemoval(strPath)) szPath[nEnd] = '\\';
    if (dwAttributes == INVALID_FILE_ATTRIBUTES) return site;
    // A reparse point counts as a link even when it is a directory. A folder removal that meets a
    // link is therefore OTHER_KIND, while a file removal deletes the link itself.
    site.kind = (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? REMOVAL_SITE_LINK
                : (dwAttributes & FILE_ATTRIBUTE_DIRECTORY)   ? REMOVAL_SITE_FOLDER
                                                               : REMOVAL_SITE_FILE;
    return site;
}

RemovalOutcome PlanRemoval(const std::string& strPath, const RemovalSite& site) {
    if (!site.bFits || site.bWayIsLink) return REMOVAL_FAILED;
    if (site.kind == REMOVAL_SITE_NOTHING) return REMOVAL_ALREADY_GONE;
    if (IsFolderRemoval(strPath)) {
        if (site.kind != REMOVAL_SITE_FOLDER) return REMOVAL_OTHER_KIND;
        return site.bFolderEmpty ? REMOVAL_REMOVED : REMOVAL_FOLDER_NOT_EMPTY;
    }
    return site.kind == REMOVAL_SITE_FOLDER ? REMOVAL_OTHER_KIND : REMOVAL_REMOVED;
}

std::vector<size_t> RemovalOrder(const std::vector<std::string>& removals) {
    std::vector<size_t> order;
    std::vector<size_t> folders;
    // For example, for {"a\\", "a\\b\\", "f.txt"}, the file's index 2 is kept in catalog order and
    // the folders are held back.
    for (size_t i = 0; i < removals.size(); ++i) (IsFolderRemoval(removals[i]) ? folders : order).push_back(i);
    // A folder inside another always has the longer path, so sorting longer first puts children
    // first; the order above becomes 2, 1, 0. The stable sort keeps catalog order among paths of
    // equal length.
    std::stable_sort(folders.begin(), folders.end(),
                     [&](size_t a, size_t b) { return removals[a].size() > removals[b].size(); });
    order.insert(order.end(), folders.begin(), folders.end());
    return order;
}

const char* DescribeRemoval(RemovalOutcome outcome) {
    switch (outcome) {
        case REMOVAL_REMOVED: return "removed";
        case REMOVAL_ALREADY_GONE: return "already gone";
        case REMOVAL_FOLDER_NOT_EMPTY: return "folder not empty, kept";
        case REMOVAL_OTHER_KIND: return "not what the manifest lists, kept";
        case REMOVAL_FAILED: return "fails";
    }
    return "unknown";
}

bool ApplyRemovals(const char* szInstallDir, const std::vector<std::string>& removals, CRunLog* pLog,
                   const uint32_t* pnFirstBackup) {
    bool bAll = true;
    for (const size_t i : RemovalOrder(removals)) {
        const std::string& strPath = removals[i];
        char szPath[MAX_PATH] = {};
        // The held way lives for the whole iteration, so it is still held while the delete or move
        // acts on the path.
        const CHeldWay way((szInstallDir + strPath).c_str());
        const RemovalSite site = ProbeRemovalSite(szInstallDir, strPath, szPath, way);
        RemovalOutcome outcome = PlanRemoval(strPath, site);
        std::string strWhy;
        if (outcome == REMOVAL_REMOVED) {
            const bool bFolder = IsFolderRemoval(strPath);
            // One kept as a backup goes to its backup name instead, a folder
            // with its mode and owner, so that an undo gives it back as it was.
            char szBackup[MAX_PATH];
            const bool bKeep = pnFirstBackup != nullptr;
            // The trailing backslash is dropped for RemoveDirectoryA and the move.
            if (bFolder) szPath[std::strlen(szPath) - 1] = '\0';
            // The backup number uses the index in removals, not the position in the run order. For
            // example, a first backup of 7 and removal 2 give step 9, whatever order the removals
            // ran in.
            if (bKeep && !RemovalBackupPath(szInstallDir, *pnFirstBackup + static_cast<uint32_t>(i), szBackup)) {
                SetLastError(ERROR_INVALID_NAME);
                outcome = REMOVAL_FAILED;
                strWhy = ": no backup can be named beside it";
            } else if (!(bKeep ? KeepAsBackup(szPath, szBackup, bFolder)
                               : bFolder ? RemoveDirectoryA(szPath) : DeleteFileA(szPath))) {
                const DWORD dwError = GetLastError();
                // A folder that filled up after the probe is kept and logged as not empty; it does
                // not fail the update.
                if (bFolder && dwError == ERROR_DIR_NOT_EMPTY) {
                    outcome = REMOVAL_FOLDER_NOT_EMPTY;
                } else {
                    outcome = REMOVAL_FAILED;
                    strWhy = ": " + CRunLog::Error(dwError);
                }
            }
        } else if (outcome == REMOVAL_FAILED) {
            // A failed plan has only two causes, so bFits tells them apart.
            strWhy = site.bFits ? ": a folder on its way is a link" : ": its path is too long";
        }
        if (outcome == REMOVAL_REMOVED || outcome == REMOVAL_ALREADY_GONE) RemoveUninstallEntries(strPath.c_str());
        if (outcome == REMOVAL_FAILED) bAll = false;
        if (pLog != nullptr) {
            pLog->Write("removal " + CRunLog::Quote(strPath.c_str()) + ": " + DescribeRemoval(outcome) + strWhy);
        }
    }
    return bAll;
}
