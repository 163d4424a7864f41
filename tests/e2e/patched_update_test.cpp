// A release that carries a file as its patch against the installed one, under
// Windows: the file comes out byte for byte; an installed file that is not the
// patch's base takes the full copy where the bundle has one, and without one
// refuses the update before anything is asked; a patch changed after signing
// fails and the release is undone; Cancel and a kill while the patch is
// decoded leave the install as it was (the kill once /recover has run).
#include <string>
#include <vector>

#include "fixture.h"
#include "support/test_signer.h"
#include "support/vcdiff_builder.h"
#include "update_catalog.h"
#include "update_keys.h"

namespace e2e {
namespace {

std::string NotTheBaseText() { return Sjis("インストールされているファイルが、このアップデートの対象と異なります"); }

// big.bin as release 1 installed it and as its patch makes it: a byte
// changed every 4 MiB, so that each window of the patch has work to do.
std::string BigBase() { return PatternBytes(kLargeSize, 51); }
std::string BigRelease() {
    std::string strBytes = BigBase();
    for (size_t nAt = 1000; nAt < strBytes.size(); nAt += 4u << 20) strBytes[nAt] = static_cast<char>(~strBytes[nAt]);
    return strBytes;
}

class PatchedUpdate : public E2ETest {
public:
    // A signed release that replaces old.txt from data\ and makes big.bin
    // (file 1) from its patch alone.
    // With bFullCopy, data\ holds big.bin whole too.
    void ArrangePatched(bool bFullCopy = false) {
        ArrangeWorking();
        WriteBytes(m_strInstallDir + "big.bin", BigBase());
        WriteUpdateInf({MakeEntry("old.txt", 5, 2), MakeEntry("big.bin", 9, 9)});
        WriteData("old.txt", "new content");
        if (bFullCopy) WriteData("big.bin", BigRelease());
        const std::string strPatch = vcdiff_test::PositionalPatch(BigBase(), BigRelease(), 4u << 20);
        MakeDir(m_strProgramDir + "patches");
        WriteBytes(PatchPath(), strPatch);
        WriteBytes(m_strInstallDir + "Updatekey.dat", KeyFileBytes({Vendor().PublicKey()}));
        WriteBytes(m_strProgramDir + "Updateinf.sig",
                   MakeReleaseCatalog(ReadBytes(m_strProgramDir + "Updateinf.dat"), {"new content", BigRelease()},
                                      Vendor(), {2, "2.0", 0, {}, {MakePatchRecord(1, BigBase(), strPatch)}}));
    }
    std::string PatchPath() const { return m_strProgramDir + "patches\\" + PatchFileName(1); }
};

TEST_F(PatchedUpdate, ThePatchedFileIsMadeByteForByte) {
    ArrangePatched();
    ASSERT_TRUE(Start());
    EXPECT_TRUE(ConfirmAndExpect(DoneText(), DoneCaption()));
    EXPECT_TRUE(m_program.WaitForExit());
    EXPECT_EQ("new content", ReadBytes(m_strInstallDir + "old.txt"));
    EXPECT_TRUE(ReadBytes(m_strInstallDir + "big.bin") == BigRelease());
}

// Not the base and no full copy: the box says so before any confirmation,
// exit 6, and nothing changed.
TEST_F(PatchedUpdate, AnInstalledFileThatIsNotTheBaseRefusesTheUpdate) {
    ArrangePatched();
    WriteBytes(m_strInstallDir + "big.bin", "a file the product's user changed");
    const Tree before = ReadTree(m_strInstallDir);
    const std::string strLog = Root() + "update.log";
    ASSERT_TRUE(Start("/log \"" + strLog + "\""));
    EXPECT_TRUE(ExpectMessageBox(NotTheBaseText(), DefaultMessageBoxCaption(), "not-the-base.bmp"));
    EXPECT_TRUE(m_program.WaitForExit(kWaitMs, 6));
    EXPECT_TRUE(SameTree(before, ReadTree(m_strInstallDir)));
    const std::string strText = ReadBytes(strLog);
    EXPECT_NE(std::string::npos, strText.find("'big.bin': made by nothing")) << strText;
}

TEST_F(PatchedUpdate, AnInstalledFileThatIsNotTheBaseTakesTheFullCopy) {
    ArrangePatched(true);
    WriteBytes(m_strInstallDir + "big.bin", "a file the product's user changed");
    ASSERT_TRUE(Start());
    EXPECT_TRUE(ConfirmAndExpect(DoneText(), DoneCaption()));
    EXPECT_TRUE(m_program.WaitForExit());
    EXPECT_TRUE(ReadBytes(m_strInstallDir + "big.bin") == BigRelease());
}

// A byte of the patch changed after signing (its size the same): the file
// fails, and the release is undone, old.txt included.
TEST_F(PatchedUpdate, APatchChangedAfterSigningUndoesTheRelease) {
    ArrangePatched();
    std::string strPatch = ReadBytes(PatchPath());
    strPatch[strPatch.size() / 2] = static_cast<char>(strPatch[strPatch.size() / 2] ^ 1);
    WriteBytes(PatchPath(), strPatch);
    const Tree before = ReadTree(m_strInstallDir);
    ASSERT_TRUE(Start("/quiet /log \"" + Root() + "update.log\""));
    EXPECT_TRUE(m_program.WaitForExit(kWaitMs, 1));
    EXPECT_TRUE(SameTree(before, ReadTree(m_strInstallDir)));
    const std::string strText = ReadBytes(Root() + "update.log");
    EXPECT_NE(std::string::npos, strText.find("the update was undone")) << strText;
}

TEST_F(PatchedUpdate, CancelWhileThePatchIsDecodedLeavesTheInstallAsItWas) {
    ArrangePatched();
    const Tree before = ReadTree(m_strInstallDir);
    ASSERT_TRUE(Start("/log \"" + Root() + "update.log\""));
    HWND hProgress = nullptr;
    ASSERT_TRUE(ConfirmAndWaitForTheCopyOf("big.bin", &hProgress));
    ASSERT_TRUE(Click(hProgress, IDCANCEL));
    EXPECT_TRUE(ExpectMessageBox(FailedText(), DefaultMessageBoxCaption()));
    EXPECT_TRUE(m_program.WaitForExit(kWaitMs, 2));
    EXPECT_TRUE(SameTree(before, ReadTree(m_strInstallDir)));
}

TEST_F(PatchedUpdate, AKillWhileThePatchIsDecodedIsUndoneByRecover) {
    ArrangePatched();
    const Tree before = ReadTree(Root());
    ASSERT_TRUE(Start());
    HWND hProgress = nullptr;
    ASSERT_TRUE(ConfirmAndWaitForTheCopyOf("big.bin", &hProgress));
    m_program.Kill();
    ASSERT_TRUE(Start("/recover /quiet"));
    EXPECT_TRUE(m_program.WaitForExit());
    EXPECT_TRUE(SameTree(before, ReadTree(Root())));
}

}  // namespace
}  // namespace e2e
