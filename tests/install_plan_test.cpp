// The copier's rules as the preview asks them: which paths fit, and what an
// entry does to what stands at its destination.
#include <gtest/gtest.h>

#include <string>

#include "install_plan.h"
#include "support/manifest_builder.h"

namespace {

// The limit traced below: with a 100-byte install folder, a 159-byte path makes a 259-byte
// destination and fits, while 160 makes 260 and fails, the same for files and directories.
TEST(InstallPlanTest, PathsFitUpToMaxPath) {
    // Destination = install folder + path; source = data folder + path; the
    // copy is made in the install folder under a short name of its own.
    const std::string strInstall = "C:\\" + std::string(96, 'i') + "\\";  // 100 bytes
    // 3 + 16 + 1 = 20, short enough that the data folder does not decide the first four cases.
    const std::string strData = "C:\\" + std::string(16, 'd') + "\\";     // 20 bytes
    struct Case {
        const char* pszName;
        std::string strPath;
        EntryOutcome expected;
    };
    // Directory entries end in a backslash, counted in their length.
    const Case cases[] = {
        {"file whose destination is 259 bytes", std::string(159, 'f'), OUTCOME_NEW_FILE},
        {"file whose destination would be 260 bytes", std::string(160, 'f'), FAILS_DESTINATION_TOO_LONG},
        {"directory of 159 bytes", std::string(158, 'd') + "\\", OUTCOME_NEW_FILE},
        {"directory of 160 bytes", std::string(159, 'd') + "\\", FAILS_DESTINATION_TOO_LONG},
    };
    // Each case is traced by its name so a failure says which length broke.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // FitEntryPaths reports OUTCOME_NEW_FILE for every entry that fits, directories included.
        EXPECT_EQ(c.expected, FitEntryPaths(MakeEntry(c.strPath), strInstall.c_str(), strData.c_str()));
    }
    // An install folder with no room for the copy's name: no file fits.
    const std::string strDeep = "C:\\" + std::string(244, 'i') + "\\";  // 248 bytes
    EXPECT_EQ(FAILS_DESTINATION_TOO_LONG, FitEntryPaths(MakeEntry("f"), strDeep.c_str(), strData.c_str()));
    EXPECT_EQ(OUTCOME_NEW_FILE, FitEntryPaths(MakeEntry("d\\"), strDeep.c_str(), strData.c_str()));
    // A longer data folder: the source is the first path that does not fit.
    const std::string strLongData = "C:\\" + std::string(146, 'd') + "\\";  // 150 bytes
    EXPECT_EQ(OUTCOME_NEW_FILE, FitEntryPaths(MakeEntry(std::string(109, 'f')), strInstall.c_str(), strLongData.c_str()));
    EXPECT_EQ(FAILS_SOURCE_TOO_LONG,
              FitEntryPaths(MakeEntry(std::string(110, 'f')), strInstall.c_str(), strLongData.c_str()));
}

TEST(InstallPlanTest, OutcomeOfEachSite) {
    // destination, file on the folder path, parent exists, read-only, folder writable, source, same bytes, link
    struct Case {
        const char* pszName;
        const char* pszPath;
        // Filled in the order of the comment above the struct.
        EntrySite site;
        EntryOutcome expected;
    };
    // The order of checks shows in the cases: a link on the way wins over a missing source, a
    // missing source over a missing folder, and a read-only file fails only when its folder allows
    // no writing.
    const Case cases[] = {
        {"new directory", "a\\", {PLACED_NOTHING, false, true, false, true, PLACED_NOTHING, false, false, false}, OUTCOME_NEW_DIRECTORY},
        {"existing directory", "a\\", {PLACED_FOLDER, false, true, false, true, PLACED_NOTHING, false, false, false},
         OUTCOME_EXISTING_DIRECTORY},
        {"a file where the directory goes", "a\\", {PLACED_FILE, false, true, false, true, PLACED_NOTHING, false, false, false},
         FAILS_FILE_IN_THE_WAY},
        {"a file where a folder on its path goes", "a\\b\\",
         {PLACED_NOTHING, true, true, false, true, PLACED_NOTHING, false, false, false}, FAILS_FILE_IN_THE_WAY},
        {"a path ending in 表 is a directory entry", "\x95\x5c", {PLACED_NOTHING, false, true, false, true, PLACED_FILE, false, false, false},
         OUTCOME_NEW_DIRECTORY},
        {"new file", "a.txt", {PLACED_NOTHING, false, true, false, true, PLACED_FILE, false, false, false}, OUTCOME_NEW_FILE},
        {"replaced file", "a.txt", {PLACED_FILE, false, true, false, true, PLACED_FILE, false, false, false}, OUTCOME_REPLACED_FILE},
        {"identical file", "a.txt", {PLACED_FILE, false, true, false, true, PLACED_FILE, true, false, false}, OUTCOME_IDENTICAL_FILE},
        {"a read-only file is replaced like any other", "a.txt",
         {PLACED_FILE, false, true, true, true, PLACED_FILE, false, false, false}, OUTCOME_REPLACED_FILE},
        {"a read-only file in a folder that lets nothing be written", "a.txt",
         {PLACED_FILE, false, true, true, false, PLACED_FILE, false, false, false}, FAILS_READ_ONLY},
        {"a new file in such a folder", "a.txt", {PLACED_NOTHING, false, true, false, false, PLACED_FILE, false, false, false},
         FAILS_FOLDER_NOT_WRITABLE},
        {"missing source", "a.txt", {PLACED_FILE, false, true, false, true, PLACED_NOTHING, false, false, false}, FAILS_MISSING_SOURCE},
        {"a folder as the source", "a.txt", {PLACED_NOTHING, false, true, false, true, PLACED_FOLDER, false, false, false},
         FAILS_MISSING_SOURCE},
        {"missing source is seen before a missing folder", "b\\a.txt",
         {PLACED_NOTHING, false, false, false, true, PLACED_NOTHING, false, false, false}, FAILS_MISSING_SOURCE},
        {"no folder for the file", "b\\a.txt", {PLACED_NOTHING, false, false, false, true, PLACED_FILE, false, false, false},
         FAILS_NO_FOLDER},
        {"a folder where the file goes", "a.txt", {PLACED_FOLDER, false, true, false, true, PLACED_FILE, false, false, false},
         FAILS_FOLDER_IN_THE_WAY},
        {"a link on the way comes before everything", "b\\a.txt",
         {PLACED_NOTHING, false, true, false, true, PLACED_NOTHING, false, false, true}, FAILS_LINK_ON_THE_WAY},
        {"a link on the way to a folder", "b\\c\\", {PLACED_NOTHING, false, true, true, true, PLACED_NOTHING, false, false, true},
         FAILS_LINK_ON_THE_WAY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Only the path of the entry is set here; everything else about the destination comes from
        // the site.
        const EntryOutcome outcome = PlanEntry(MakeEntry(c.pszPath), c.site);
        EXPECT_EQ(c.expected, outcome);
        // Checks IsFailure against the enum's order: the expected value counts as a failure
        // exactly when it is at or after FAILS_DESTINATION_TOO_LONG.
        EXPECT_EQ(c.expected >= FAILS_DESTINATION_TOO_LONG, IsFailure(outcome));
    }
}

}  // namespace
