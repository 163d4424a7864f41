// Whether an update's release may go onto the install, judged before anything
// is asked or changed, after the update's catalog (update_verification.h):
// from the release the install records (release_record.h) and the release
// the catalog names, and whether the catalog's removals are entries the
// install lists and the update does not.
#pragma once

#include <cstdint>
#include <string>

#include "release_record.h"
#include "update_verification.h"

struct FileEntry;

enum ReleaseVerdict {
    RELEASE_GOES_ON,            // install it
    RELEASE_ALREADY_INSTALLED,  // the install records this very release: nothing to do
    RELEASE_OLDER,              // the install records a later release
    RELEASE_NOT_APPLICABLE,     // the install's release is below the update's "applies from"
    RELEASE_REFUSED,            // the record or the catalog's removals forbid any update
};

struct ReleaseJudgement {
    ReleaseVerdict verdict = RELEASE_GOES_ON;
    bool bRecorded = false;  // the install records a release
    ReleaseRecord installed;
    // "1.0.0 (release 1)" or "no release recorded"; the same of the update.
    std::string strInstalled;
    std::string strUpdate;
    // Why it does not go on, or what goes on; for the log and the tool.
    std::string strWhy;
};

// The install's record at szRecordPath is read once (nullptr: the install
// folder leaves no room for its name, so none can be there, and a release
// cannot be installed): nothing there means no
// release recorded; a link, or anything else that is not a well-formed
// record, refuses the update. An update without a release catalog goes on
// unless the install holds a key and records a release (it cannot show that
// it is not older). With one: a later installed release is RELEASE_OLDER,
// one below "applies from" (or none while it is not 0) RELEASE_NOT_APPLICABLE,
// the same RELEASE_ALREADY_INSTALLED; otherwise each removal must name an
// uninstall entry of its kind (a folder ends with a backslash) and no update
// entry.
ReleaseJudgement JudgeRelease(const char* szRecordPath, const UpdateVerification& verification,
                              const FileEntry* pUpdate, uint32_t nUpdate, const FileEntry* pUninstall,
                              uint32_t nUninstall);
