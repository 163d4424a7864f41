/*
 * Decides whether an update's release may go over what the install folder records. JudgeRelease
 * reads and parses the small release record, then compares its number with the catalog's release.
 * The outcome is older, not applicable, already installed, refused or going on, each with a reason
 * text. The catalog's removals are then checked against path-key indexes of the uninstall and
 * update tables. The first problem found decides the verdict, so the order of the checks sets
 * which reason is reported.
 */
#include "release_decision.h"

#include <cstring>
#include <unordered_map>
#include <vector>

#include "manifest.h"
#include "merge.h"
#include "release_label.h"
#include "run_log.h"
#include "small_file.h"

namespace {

// Takes the judgement by value and returns a copy, so the descriptions filled in earlier stay with
// it.
ReleaseJudgement Verdict(ReleaseJudgement judgement, ReleaseVerdict verdict, const std::string& strWhy) {
    judgement.verdict = verdict;
    judgement.strWhy = strWhy;
    return judgement;
}

std::string EntryPath(const FileEntry& entry) {
    return std::string(entry.szPath, strnlen(entry.szPath, sizeof entry.szPath));
}

// A path without its final backslash, so that a folder and a file of one
// name meet.
std::string Bare(std::string strPath) {
    // Removes only one trailing backslash. Example: "a\" becomes "a", so a folder a and a file a
    // compare equal.
    if (!strPath.empty() && strPath.back() == '\\') strPath.pop_back();
    return strPath;
}

// Records of a table by path key, for the removals' lookups.
std::unordered_multimap<uint32_t, const FileEntry*> IndexOf(const FileEntry* pEntries, uint32_t nEntries,
                                                           bool bBare) {
    std::unordered_multimap<uint32_t, const FileEntry*> index;
    index.reserve(nEntries);
    for (uint32_t i = 0; i < nEntries; ++i) {
        // With bBare, update entries are keyed without a final backslash, matching the bare lookup
        // in RemovalProblem.
        const std::string strPath = bBare ? Bare(EntryPath(pEntries[i])) : EntryPath(pEntries[i]);
        index.emplace(UninstallPathKey(strPath.c_str()), &pEntries[i]);
    }
    return index;
}

// Why a removal cannot be: it names no uninstall entry of its kind, or an
// update entry; empty when it can.
std::string RemovalProblem(const std::string& strRemoval,
                           const std::unordered_multimap<uint32_t, const FileEntry*>& uninstall,
                           const std::unordered_multimap<uint32_t, const FileEntry*>& update) {
    // Precondition: strRemoval is not empty. A trailing backslash makes it a folder removal.
    const bool bFolder = strRemoval.back() == '\\';
    bool bListed = false;
    auto range = uninstall.equal_range(UninstallPathKey(strRemoval.c_str()));
    // An equal key only narrows the candidates; a match also needs the same kind (folder or file)
    // and the same path.
    for (auto it = range.first; it != range.second && !bListed; ++it) {
        bListed = IsDirectoryEntry(*it->second) == bFolder && SameUninstallPath(it->second->szPath, strRemoval.c_str());
    }
    const std::string strShown = CRunLog::Quote(strRemoval.c_str());
    if (!bListed) {
        return "the catalog removes " + strShown + ", which the uninstall manifest lists as no " +
               (bFolder ? "folder" : "file");
    }
    const std::string strBare = Bare(strRemoval);
    range = update.equal_range(UninstallPathKey(strBare.c_str()));
    for (auto it = range.first; it != range.second; ++it) {
        if (SameUninstallPath(Bare(EntryPath(*it->second)).c_str(), strBare.c_str())) {
            return "the catalog removes " + strShown + ", which the update installs";
        }
    }
    return std::string();
}

}  // namespace

ReleaseJudgement JudgeRelease(const char* szRecordPath, const UpdateVerification& verification,
                              const FileEntry* pUpdate, uint32_t nUpdate, const FileEntry* pUninstall,
                              uint32_t nUninstall) {
    ReleaseJudgement judgement;
    judgement.strInstalled = "no release recorded";
    judgement.strUpdate = verification.bRelease
                              ? DescribeRelease(verification.release.strLabel, verification.release.nRelease)
                              : "no release named";
    // Without a record path, the update goes on only when its catalog names no release.
    if (szRecordPath == nullptr) {
        if (!verification.bRelease) return Verdict(judgement, RELEASE_GOES_ON, "no releases");
        return Verdict(judgement, RELEASE_REFUSED, "the install folder's name leaves no room for a release record");
    }
    const std::string strRecord = CRunLog::QuotePath(szRecordPath);
    // A link is refused before it is opened: the record is the install's own file.
    const DWORD dwAttributes = GetFileAttributesA(szRecordPath);
    // A missing file fails this test through INVALID_FILE_ATTRIBUTES and is handled as READ_ABSENT
    // below.
    if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return Verdict(judgement, RELEASE_REFUSED, "the release record " + strRecord + " is a link");
    }
    std::string strBytes;
    uint64_t nLength = 0;
    DWORD dwError = ERROR_SUCCESS;
    std::string strWhy;
    // READ_ABSENT leaves bRecorded false, so the install counts as having no release.
    switch (ReadSmallFile(szRecordPath, RELEASE_RECORD_SIZE, strBytes, nLength, dwError)) {
        case READ_ABSENT:
            break;
        case READ_FAILED:
            return Verdict(judgement, RELEASE_REFUSED,
                           "the release record " + strRecord + " cannot be read as a file: " + CRunLog::Error(dwError));
        case READ_TOO_LARGE:
            return Verdict(judgement, RELEASE_REFUSED,
                           "the release record " + strRecord + " is malformed: " + std::to_string(nLength) +
                               " bytes, where a release record has " + std::to_string(RELEASE_RECORD_SIZE));
        case READ_WHOLE:
            if (!ParseReleaseRecord(strBytes, judgement.installed, strWhy)) {
                return Verdict(judgement, RELEASE_REFUSED,
                               "the release record " + strRecord + " is malformed: " + strWhy);
            }
            judgement.bRecorded = true;
            judgement.strInstalled = DescribeRelease(judgement.installed.strLabel, judgement.installed.nRelease);
            break;
    }

    if (!verification.bRelease) {
        // When the catalog names no release, the record is kept. But if a release is recorded and
        // the verification holds keys, the update is refused.
        if (judgement.bRecorded && !verification.keys.empty()) {
            return Verdict(judgement, RELEASE_REFUSED,
                           "the install records " + judgement.strInstalled +
                               " and holds a key; an update whose catalog names no release cannot show that it "
                               "is not older");
        }
        return Verdict(judgement, RELEASE_GOES_ON,
                       judgement.bRecorded ? "the update names no release; the record is kept" : "no releases");
    }
    const CatalogRelease& release = verification.release;
    // Example: installed 7 and update 5 give RELEASE_OLDER before any other check.
    if (judgement.bRecorded && judgement.installed.nRelease > release.nRelease) {
        return Verdict(judgement, RELEASE_OLDER, "older than the installed release");
    }
    // No record counts as release 0, and any nonzero nAppliesFrom then refuses the update.
    // Example: installed 3 with nAppliesFrom 4 is not applicable, while installed 4 passes.
    const uint64_t nInstalled = judgement.bRecorded ? judgement.installed.nRelease : 0;
    if (release.nAppliesFrom != 0 && (!judgement.bRecorded || nInstalled < release.nAppliesFrom)) {
        return Verdict(judgement, RELEASE_NOT_APPLICABLE,
                       "it applies from " + DescribeAppliesFrom(release.nAppliesFrom) + " on");
    }
    if (judgement.bRecorded && nInstalled == release.nRelease) {
        return Verdict(judgement, RELEASE_ALREADY_INSTALLED, "already installed");
    }
    // The indexes are built only when there are removals. The update table is keyed bare, the
    // uninstall table as stored.
    if (!release.removals.empty()) {
        const auto uninstall = IndexOf(pUninstall, nUninstall, false);
        const auto update = IndexOf(pUpdate, nUpdate, true);
        for (const std::string& strRemoval : release.removals) {
            const std::string strProblem = RemovalProblem(strRemoval, uninstall, update);
            if (!strProblem.empty()) return Verdict(judgement, RELEASE_REFUSED, strProblem);
        }
    }
    // The reason is the removal count, e.g. "1 removal" or "2 removals".
    return Verdict(judgement, RELEASE_GOES_ON,
                   std::to_string(release.removals.size()) + (release.removals.size() == 1 ? " removal" : " removals"));
}
