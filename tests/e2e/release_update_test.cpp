// Releases as Update.exe meets them under Windows: the install's record of
// its release decides before anything is asked, an older update or one for
// another release is refused with nothing written, the same release is
// already installed, and a newer one removes what it dropped and records
// itself.
#include <functional>
#include <ostream>
#include <string>

#include "fixture.h"
#include "release_record.h"
#include "support/test_signer.h"
#include "update_keys.h"

namespace e2e {
namespace {

class Release : public E2ETest {
public:
    std::string RecordFile() const { return m_strInstallDir + "Updaterelease.dat"; }
    // ArrangeWorking's update signed as a release, with the vendor's key installed.
    void ArrangeRelease(const TestRelease& release) {
        ArrangeWorking();
        WriteBytes(m_strInstallDir + "Updatekey.dat", KeyFileBytes({Vendor().PublicKey()}));
        SignRelease(release);
    }
    void SignRelease(const TestRelease& release) {
        WriteBytes(m_strProgramDir + "Updateinf.sig", MakeReleaseCatalog(ReadBytes(m_strProgramDir + "Updateinf.dat"),
                                                                         {PatternBytes(1000, 1)}, Vendor(), release));
    }
    // The label is "<number>.0" unless one is given (UTF-8).
    void RecordRelease(uint64_t nRelease, const char* pszLabel = nullptr) {
        ReleaseRecord record;
        record.nRelease = nRelease;
        record.strLabel = pszLabel != nullptr ? pszLabel : std::to_string(nRelease) + ".0";
        WriteBytes(RecordFile(), ReleaseRecordBytes(record));
    }
};

// Attended, an older update is the only window, with the default caption;
// its second line names both versions by their labels, in code page 932.
TEST_F(Release, AnOlderUpdateIsRefusedBeforeItAsks) {
    ArrangeRelease({0x200000000, "2.0 \xE6\x98\xA5", 0, {"old.txt"}});  // 春
    RecordRelease(0x300000000, "3.0 \xE5\x86\xAC");                       // 冬
    const Tree before = ReadTree(Root());
    ASSERT_TRUE(Start());
    EXPECT_TRUE(ExpectMessageBox(Sjis("インストールされているものより古いアップデートです\n"
                                      "インストールされているバージョン: 3.0 冬、このアップデートのバージョン: 2.0 春"),
                                 DefaultMessageBoxCaption(), "older-release.bmp"));
    EXPECT_TRUE(m_program.WaitForExit());
    EXPECT_TRUE(SameTree(before, ReadTree(Root())));
}

// An update for later installs than this one is refused the same way, in its
// own words; a label that code page 932 cannot show (U+1F600) is shown as its
// number's reading, as is the lowest release the update applies to.
TEST_F(Release, AnUpdateForAnotherReleaseIsRefusedBeforeItAsks) {
    ArrangeRelease({0x400000000, "4.0", 0x300000000});
    RecordRelease(0x200000000, "2.0 \xF0\x9F\x98\x80");
    const Tree before = ReadTree(Root());
    ASSERT_TRUE(Start());
    EXPECT_TRUE(ExpectMessageBox(Sjis("このアップデートは、インストールされている版には適用できません\n"
                                      "インストールされているバージョン: 2.0.0、このアップデートの対象: 3.0.0 以降"),
                                 DefaultMessageBoxCaption(), "not-applicable.bmp"));
    EXPECT_TRUE(m_program.WaitForExit());
    EXPECT_TRUE(SameTree(before, ReadTree(Root())));
}

// The same release again is done already: its own words under "完了".
TEST_F(Release, TheSameReleaseIsAlreadyInstalled) {
    ArrangeRelease({2, "2.0", 1, {"old.txt"}});
    RecordRelease(2);
    const Tree before = ReadTree(Root());
    ASSERT_TRUE(Start());
    EXPECT_TRUE(ExpectMessageBox(Sjis("このアップデートはすでに適用されています"), DoneCaption(), nullptr));
    EXPECT_TRUE(m_program.WaitForExit());
    EXPECT_TRUE(SameTree(before, ReadTree(Root())));
}

// A newer release installs, removes the file it dropped, and records itself
// last; the record is listed for the uninstaller.
TEST_F(Release, ANewerReleaseRemovesWhatItDroppedAndIsRecorded) {
    ArrangeRelease({2, "2.0", 1, {"old.txt"}});
    RecordRelease(1);
    Tree expected = ReadTree(Root());
    ASSERT_TRUE(Start());
    EXPECT_TRUE(ConfirmAndExpect(DoneText(), DoneCaption()));
    EXPECT_TRUE(m_program.WaitForExit());
    expected.erase("app\\old.txt");
    expected["app\\readme.txt"] = PatternBytes(1000, 1);
    expected["app\\Uninstallinf.dat"] =
        UninstallManifestBytes({MakeEntry("readme.txt", 10, 1), MakeEntry("Updaterelease.dat", 0, 0)}, 3, 10);
    const Tree after = ReadTree(Root());
    ASSERT_EQ(1u, after.count("app\\Updaterelease.dat"));
    ReleaseRecord record;
    std::string strWhy;
    ASSERT_TRUE(ParseReleaseRecord(after.at("app\\Updaterelease.dat"), record, strWhy)) << strWhy;
    EXPECT_EQ(2u, record.nRelease);
    EXPECT_EQ("2.0", record.strLabel);
    expected["app\\Updaterelease.dat"] = after.at("app\\Updaterelease.dat");
    EXPECT_TRUE(SameTree(expected, after));
}

struct DecisionCase {
    const char* pszName;
    std::function<void(Release&)> arrange;
    int nExitCode;
};

void PrintTo(const DecisionCase& c, std::ostream* pOut) { *pOut << c.pszName; }

const DecisionCase kDecisions[] = {
    {"Older", [](Release& t) { t.ArrangeRelease({2, "2.0"}); t.RecordRelease(3); }, 6},
    {"BelowAppliesFrom", [](Release& t) { t.ArrangeRelease({4, "4.0", 3}); t.RecordRelease(2); }, 6},
    {"NoRecordWhereAppliesFromIsGiven", [](Release& t) { t.ArrangeRelease({4, "4.0", 3}); }, 6},
    {"AlreadyInstalled", [](Release& t) { t.ArrangeRelease({2, "2.0"}); t.RecordRelease(2); }, 0},
    {"DamagedRecord",
     [](Release& t) {
         t.ArrangeRelease({2, "2.0"});
         WriteBytes(t.RecordFile(), "USR1");
     },
     5},
    {"FirstFormCatalogWithARecordAndAKey",
     [](Release& t) {
         t.ArrangeRelease({2, "2.0"});
         t.RecordRelease(1);
         WriteBytes(t.m_strProgramDir + "Updateinf.sig",
                    MakeCatalog(ReadBytes(t.m_strProgramDir + "Updateinf.dat"), {PatternBytes(1000, 1)}, Vendor()));
     },
     5},
    {"RemovalTheInstallDoesNotList", [](Release& t) { t.ArrangeRelease({2, "2.0", 0, {"other.txt"}}); }, 5},
};

class Decided : public Release, public testing::WithParamInterface<DecisionCase> {};

// Unattended, each decision is its exit code, and nothing is written.
TEST_P(Decided, NothingIsWritten) {
    GetParam().arrange(*this);
    const Tree before = ReadTree(Root());
    const std::string strLog = Root() + "update.log";
    ASSERT_TRUE(Start("/quiet /log \"" + strLog + "\""));
    EXPECT_TRUE(m_program.WaitForExit(kWaitMs, GetParam().nExitCode));
    const std::string strLogText = ReadBytes(strLog);
    EXPECT_NE(std::string::npos, strLogText.find("release: installed ")) << strLogText;
    DeleteFileA(strLog.c_str());
    EXPECT_TRUE(SameTree(before, ReadTree(Root())));
}

INSTANTIATE_TEST_SUITE_P(ReleaseUpdate, Decided, testing::ValuesIn(kDecisions));

}  // namespace
}  // namespace e2e
