// A library planted beside Update.exe under the name of one that it loads
// (the common controls; bcrypt, for a signed update) never runs inside it:
// the program loads such libraries from the system folder alone.
#include "fixture.h"
#include "support/test_signer.h"
#include "update_keys.h"

namespace e2e {
namespace {

const char kMark[] = "planted-library-ran";

// Runs strProgram from a folder of its own with the planted library beside it
// as strLibrary, expecting dwExitCode; true when the library ran.
bool PlantedRunsIn(E2ETest& test, const std::string& strProgram, const std::string& strLibrary, DWORD dwExitCode) {
    const std::string strControl = test.Root() + "control-" + strLibrary + "\\";
    MakeDir(strControl.substr(0, strControl.size() - 1));
    CopyIn(TestProgramDir() + "planted_library.dll", strControl + strLibrary);
    CopyIn(TestProgramDir() + strProgram, strControl + strProgram);
    Program control;
    EXPECT_TRUE(control.Start(strControl + strProgram, strControl));
    EXPECT_TRUE(control.WaitForExit(kWaitMs, dwExitCode));
    return Attributes(strControl + kMark) != INVALID_FILE_ATTRIBUTES;
}

TEST_F(E2ETest, LibraryPlantedBesideTheProgramNeverRuns) {
    ArrangeWorking();
    // The controls: programs that import the common controls and bcrypt run
    // the planted copy, so the test below can see one run. Windows looks for
    // a library in the program's folder first; Wine does so when told to
    // prefer libraries on disk, as the build's wine-run tells it.
    ASSERT_TRUE(PlantedRunsIn(*this, "imports_common_controls.exe", "comctl32.dll", 0))
        << "the planted library did not run even in a program that imports it"
           " (under Wine: WINEDLLOVERRIDES=comctl32=n,b)";
    // The planted copy finds no algorithm: that program then exits with 1.
    ASSERT_TRUE(PlantedRunsIn(*this, "imports_bcrypt.exe", "bcrypt.dll", 1))
        << "the planted library did not run even in a program that imports it"
           " (under Wine: WINEDLLOVERRIDES=bcrypt=n,b)";

    // bcrypt is loaded only for a signed update: the install holds a key.
    static const TestSigner vendor;
    WriteBytes(m_strProgramDir + "Updateinf.sig",
               MakeCatalog(ReadBytes(m_strProgramDir + "Updateinf.dat"), {PatternBytes(1000, 1)}, vendor));
    WriteBytes(m_strInstallDir + "Updatekey.dat", KeyFileBytes({vendor.PublicKey()}));
    for (const char* pszName : {"comctl32.dll", "COMCTL32.DLL", "bcrypt.dll", "BCRYPT.DLL"}) {
        SCOPED_TRACE(pszName);
        CopyIn(TestProgramDir() + "planted_library.dll", m_strProgramDir + pszName);
        ASSERT_TRUE(Start());
        EXPECT_TRUE(ConfirmAndExpect(DoneText(), DoneCaption()));
        EXPECT_TRUE(m_program.WaitForExit());
        EXPECT_EQ(Attributes(m_strProgramDir + kMark), INVALID_FILE_ATTRIBUTES) << "the planted library ran";
        DeleteFileA((m_strProgramDir + pszName).c_str());
    }
}

}  // namespace
}  // namespace e2e
