// Updatejournal.dat: what a run is about to change in the install folder,
// written whole and flushed before its first change, so that a later run can
// finish or undo it after a kill or a power cut.
//
//   0  "UJN2"
//   4  uint32 flags: 1 = whole (a release's update, undone unless it commits)
//   8  uint32 the uninstall manifest's attributes that the run clears (0: none)
//  12  uint32 N, then N steps:
//        uint32 kind, uint32 number (names the step's copy and backup),
//        uint32 attributes before the run, uint64 tag, uint64 index (the
//        identity of what stood there before the run), uint64 size,
//        32 bytes SHA-256, uint8 1 when size and hash are known (the content
//        the step puts there), uint16 L, L bytes: the path relative to the
//        install folder
//      uint32 M, then M entries (an update without a release: what it would
//      record, so that a recovery records what it installed):
//        int32 amount, uint32 info, uint16 L, L bytes: the entry's path
//      32 bytes: SHA-256 of everything before it (a torn write is no journal)
// and, appended and flushed just before the run replaces the manifest, its
// commit mark:
//      "UJC1", 32 bytes: SHA-256 of the manifest the run writes, 32 bytes:
//      SHA-256 of those 36 (a mark cut short or torn is no mark)
// The run committed when the manifest at its name has the mark's content:
// a decision that no reboot, renumbered disk or restored backup changes.
// Integers are little-endian. Paths are code page 932 and obey the update
// manifest's path rules, so that a journal names nothing outside the install.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "file_services.h"
#include "own_names.h"
#include "sha256.h"

enum JournalStepKind : uint32_t {
    STEP_MADE_FOLDER = 1,   // a folder the run makes (nothing stood there)
    STEP_NEW_FILE,          // a file where nothing stood
    STEP_REPLACED_FILE,     // a file over one that stood there (its backup keeps it)
    STEP_REMOVED_FILE,      // a removal: the file goes to its backup
    STEP_REMOVED_FOLDER,    // a removal: an empty folder is removed
};

struct JournalStep {
    JournalStepKind kind = STEP_NEW_FILE;
    uint32_t nNumber = 0;
    uint32_t dwAttributes = 0;
    FileIdentity before;
    uint64_t nSize = 0;
    Sha256Digest hash = {};
    bool bContentKnown = false;
    std::string strPath;
};

// An update entry as the uninstall manifest records it; a path that ends
// with a backslash names a folder.
struct JournalEntry {
    int32_t lAmount = 0;
    uint32_t dwInfo = 0;
    std::string strPath;
};

struct Journal {
    bool bWhole = false;
    uint32_t dwManifestAttributes = 0;
    bool bMarked = false;         // the commit mark is there: the run was replacing the manifest
    Sha256Digest manifestHash = {};  // the content of the manifest it writes
    std::vector<JournalStep> steps;
    std::vector<JournalEntry> entries;  // in the update's order; none for a whole update
};

// Step numbers name the steps' files (own_names.h): they are below this one,
// which names the manifest's reservation.
const uint32_t MAX_JOURNAL_STEPS = MAX_STEP_NAME_NUMBER;

// The journal's bytes, without its commit mark; false only when hashing fails.
bool JournalBytes(const Journal& journal, std::string& strBytes);
// The commit mark for a manifest of that content.
bool CommitMarkBytes(const Sha256Digest& manifestHash, std::string& strBytes);

// Where a journal's bytes come from, in order: Take gives the next n bytes,
// false when they cannot be had.
class JournalSource {
public:
    virtual ~JournalSource() = default;
    virtual bool Take(void* pBytes, size_t nCount) = 0;
};

// Reads a journal of nSize bytes from source, piece by piece, each checked
// as it comes: false, with why, at the first that is not one whole journal's
// (cut short, a torn write, unknown kinds, a path that breaks the rules,
// more bytes than its counts allow, which is refused before they are read).
// What follows the journal is its commit mark (bMarked) where it is one
// whole; a mark cut short or torn leaves bMarked false, as it was not yet on
// the disk, so the manifest was not replaced; more bytes than a mark's are
// no journal.
bool ReadJournal(JournalSource& source, uint64_t nSize, Journal& journal, std::string& strWhy);
// The same over bytes in memory.
bool ParseJournal(const std::string& strBytes, Journal& journal, std::string& strWhy);
