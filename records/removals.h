// The removals of a release (update_catalog.h): files and folders of the
// install that the new release no longer has, removed after every entry is
// installed and taken out of the uninstall table. What a removal does is
// decided from the facts of its site, so that the vendor's preview decides
// as the program does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "winapi.h"

class CHeldWay;
class CRunLog;

enum RemovalOutcome {
    REMOVAL_REMOVED,           // deleted (a link as itself), and taken out of the table
    REMOVAL_ALREADY_GONE,      // nothing stands there: only taken out
    REMOVAL_FOLDER_NOT_EMPTY,  // a folder that still holds something: kept and still listed
    REMOVAL_OTHER_KIND,        // a folder where a file was, or no folder where one was: kept and still listed
    REMOVAL_FAILED,            // a folder on its way is a link, the path does not fit, or the system refused;
                               // kept and still listed, and the update has failed
};

enum RemovalKind { REMOVAL_SITE_NOTHING, REMOVAL_SITE_FILE, REMOVAL_SITE_FOLDER, REMOVAL_SITE_LINK };

// What stands where a removal goes, when its turn comes.
struct RemovalSite {
    bool bFits;          // the install folder and the path fit MAX_PATH
    bool bWayIsLink;     // a folder on the way to it is a link: nothing is removed through one
    RemovalKind kind;    // what stands at the name itself (nothing, also when a folder on the way is missing)
    bool bFolderEmpty;   // a folder: it holds nothing then
};

// The facts of the site of strPath under szInstallDir (ending with a
// backslash) as the system shows them now, its full name in szPath; a
// folder's emptiness is left true, known only when it is removed. way is the
// caller's hold of the way to that name (file_services.h), kept until it has acted.
RemovalSite ProbeRemovalSite(const char* szInstallDir, const std::string& strPath, char (&szPath)[MAX_PATH],
                             const CHeldWay& way);

// Whether strPath, a removal's path, names a folder: it ends with a backslash.
// A catalog never removes a file whose last byte is 0x5C as a character's
// second byte (RemovalPathProblem, update_catalog.h), so that byte is a separator.
bool IsFolderRemoval(const std::string& strPath);

// What the removal of strPath (a folder when it ends with a backslash) does.
RemovalOutcome PlanRemoval(const std::string& strPath, const RemovalSite& site);

// The order in which the removals run: files in the catalog's order, then
// folders, deepest first, so that a folder's folders go before it.
std::vector<size_t> RemovalOrder(const std::vector<std::string>& removals);

// "removed", "already gone", "folder not empty, kept", ...
const char* DescribeRemoval(RemovalOutcome outcome);

// Runs the removals under szInstallDir (ending with a backslash), in
// RemovalOrder, and takes each removed or gone one out of the uninstall
// table (merge.h). Each one and its outcome go to pLog. False when any failed;
// the others still run. With pnFirstBackup, a removed file or (empty) folder
// is moved to the backup name of step *pnFirstBackup + its index in removals
// (RemovalBackupPath, step_names.h) rather than deleted, so that the run
// can be undone with the folder's mode, owner and permissions.
bool ApplyRemovals(const char* szInstallDir, const std::vector<std::string>& removals, CRunLog* pLog,
                   const uint32_t* pnFirstBackup = nullptr);
