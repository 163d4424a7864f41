// The journal's commit mark: read back only when whole; anything short of a
// whole mark is no mark (it did not reach the disk, so the manifest was not
// replaced), and more than a mark is no journal.
#include <gtest/gtest.h>

#include <string>

#include "journal_format.h"
#include "sha256.h"

namespace {

Journal SomeJournal() {
    Journal journal;
    journal.bWhole = true;
    JournalStep step;
    step.kind = STEP_REPLACED_FILE;
    step.nNumber = 3;
    step.before = {0x1122334455667788ull, 42};
    step.strPath = "sub\\a.txt";
    journal.steps.push_back(step);
    return journal;
}

Sha256Digest ManifestHash() {
    Sha256Digest digest;
    EXPECT_TRUE(Sha256Of("the new manifest", 16, digest));
    return digest;
}

TEST(JournalFormatTest, AWholeMarkIsReadBackWithTheManifestsContent) {
    std::string strJournal;
    std::string strMark;
    ASSERT_TRUE(JournalBytes(SomeJournal(), strJournal));
    ASSERT_TRUE(CommitMarkBytes(ManifestHash(), strMark));
    ASSERT_EQ(68u, strMark.size());
    EXPECT_EQ("UJC1", strMark.substr(0, 4));
    Journal journal;
    std::string strWhy;
    ASSERT_TRUE(ParseJournal(strJournal + strMark, journal, strWhy)) << strWhy;
    EXPECT_TRUE(journal.bMarked);
    EXPECT_TRUE(journal.manifestHash == ManifestHash());
    ASSERT_EQ(1u, journal.steps.size());
    EXPECT_TRUE(journal.steps[0].before == (FileIdentity{0x1122334455667788ull, 42}));
    // Without a mark: read whole, unmarked.
    ASSERT_TRUE(ParseJournal(strJournal, journal, strWhy)) << strWhy;
    EXPECT_FALSE(journal.bMarked);
}

TEST(JournalFormatTest, AMarkCutShortOrTornIsNoMark) {
    std::string strJournal;
    std::string strMark;
    ASSERT_TRUE(JournalBytes(SomeJournal(), strJournal));
    ASSERT_TRUE(CommitMarkBytes(ManifestHash(), strMark));
    for (size_t n = 1; n < strMark.size(); ++n) {
        Journal journal;
        std::string strWhy;
        ASSERT_TRUE(ParseJournal(strJournal + strMark.substr(0, n), journal, strWhy)) << n << ": " << strWhy;
        EXPECT_FALSE(journal.bMarked) << n;
        EXPECT_EQ(1u, journal.steps.size()) << n;
    }
    for (size_t i = 0; i < strMark.size(); ++i) {
        std::string strTorn = strMark;
        strTorn[i] = static_cast<char>(strTorn[i] ^ 0x20);
        Journal journal;
        std::string strWhy;
        ASSERT_TRUE(ParseJournal(strJournal + strTorn, journal, strWhy)) << i << ": " << strWhy;
        EXPECT_FALSE(journal.bMarked) << "byte " << i << " changed";
    }
    // A torn mark of zeros, as a file system may show a write cut short.
    Journal journal;
    std::string strWhy;
    ASSERT_TRUE(ParseJournal(strJournal + std::string(68, '\0'), journal, strWhy)) << strWhy;
    EXPECT_FALSE(journal.bMarked);
}

TEST(JournalFormatTest, MoreThanAMarkAfterTheJournalIsNoJournal) {
    std::string strJournal;
    std::string strMark;
    ASSERT_TRUE(JournalBytes(SomeJournal(), strJournal));
    ASSERT_TRUE(CommitMarkBytes(ManifestHash(), strMark));
    Journal journal;
    std::string strWhy;
    EXPECT_FALSE(ParseJournal(strJournal + strMark + "x", journal, strWhy));
    EXPECT_FALSE(ParseJournal(strJournal + strMark + strMark, journal, strWhy));
}

}  // namespace
