/*
 * Picks out the journal steps and preview outcomes that replace or remove a file, then walks a
 * plan's such steps in order, joining each path to the install folder. A file is asked about with
 * FileInUse only when its path fits and the way that the one shared CFolderWay gives for it is
 * held.
 */
#include "busy_files.h"

#include <memory>

#include "files_in_use.h"
#include "folder_way.h"
#include "journal_format.h"
#include "path.h"

bool ReplacesOrRemovesAFile(const JournalStep& step) {
    return step.kind == STEP_REPLACED_FILE || step.kind == STEP_REMOVED_FILE;
}

bool ReplacesOrRemovesAFile(EntryOutcome outcome) {
    return outcome == OUTCOME_REPLACED_FILE || outcome == OUTCOME_IDENTICAL_FILE;
}

bool ReplacesOrRemovesAFile(const std::string& strRemoval, RemovalOutcome outcome) {
    return outcome == REMOVAL_REMOVED && !IsFolderRemoval(strRemoval);
}

std::vector<std::string> FilesInUse(const char* szInstallDir, const Journal& plan) {
    std::vector<std::string> inUse;
    CFolderWay ways;
    for (const JournalStep& step : plan.steps) {
        if (!ReplacesOrRemovesAFile(step)) continue;
        const std::string strPath = szInstallDir + step.strPath;
        if (!PathFits(strPath.size())) continue;
        const std::shared_ptr<CHeldWay> way = ways.To(strPath.c_str());
        if (way->Held() && FileInUse(strPath.c_str())) inUse.push_back(step.strPath);
    }
    return inUse;
}
