// A library planted beside Update.exe under the name of one that it loads
// never runs inside it: the program loads such libraries from the system
// folder alone.
#include "fixture.h"

namespace e2e {
namespace {

const char kMark[] = "planted-library-ran";

TEST_F(E2ETest, LibraryPlantedBesideTheProgramNeverRuns) {
    ArrangeWorking();
    const std::string strPlanted = TestProgramDir() + "planted_library.dll";
    // The control: a program that imports the common controls runs the
    // planted copy, so the test below can see one run. Windows looks for a
    // library in the program's folder first; Wine does so when told to prefer
    // libraries on disk, as the build's wine-run tells it.
    const std::string strControl = Root() + "control\\";
    MakeDir(Root() + "control");
    CopyIn(strPlanted, strControl + "comctl32.dll");
    CopyIn(TestProgramDir() + "imports_common_controls.exe", strControl + "imports_common_controls.exe");
    {
        Program control;
        ASSERT_TRUE(control.Start(strControl + "imports_common_controls.exe", strControl));
        ASSERT_TRUE(control.WaitForExit());
    }
    ASSERT_NE(Attributes(strControl + kMark), INVALID_FILE_ATTRIBUTES)
        << "the planted library did not run even in a program that imports it"
           " (under Wine: WINEDLLOVERRIDES=comctl32=n,b)";

    for (const char* pszName : {"comctl32.dll", "COMCTL32.DLL"}) {
        SCOPED_TRACE(pszName);
        CopyIn(strPlanted, m_strProgramDir + pszName);
        ASSERT_TRUE(Start());
        EXPECT_TRUE(ConfirmAndExpect(DoneText(), DoneCaption()));
        EXPECT_TRUE(m_program.WaitForExit());
        EXPECT_EQ(Attributes(m_strProgramDir + kMark), INVALID_FILE_ATTRIBUTES) << "the planted library ran";
        DeleteFileA((m_strProgramDir + pszName).c_str());
    }
}

}  // namespace
}  // namespace e2e
