// Update.exe signed with Authenticode, as the vendor ships it: it runs and
// installs as the unsigned program does.
#include <string>

#include "fixture.h"

namespace e2e {
namespace {

// The size of the image's certificate table (its fifth data directory).
DWORD CertificateTableSize(const std::string& strImage) {
    if (strImage.size() < 0x40) return 0;
    const DWORD nPe = *reinterpret_cast<const DWORD*>(strImage.data() + 0x3C);
    if (nPe + 24 + 2 > strImage.size()) return 0;
    const WORD wMagic = *reinterpret_cast<const WORD*>(strImage.data() + nPe + 24);
    const size_t nEntry = nPe + 24 + (wMagic == 0x20B ? 112 : 96) + 4 * 8;
    if (nEntry + 8 > strImage.size()) return 0;
    return *reinterpret_cast<const DWORD*>(strImage.data() + nEntry + 4);
}

TEST_F(E2ETest, ASignedProgramInstallsAsBefore) {
    ArrangeWorking();
    const std::string strSigned = TestProgramDir() + "..\\signed\\Update.exe";
    const std::string strImage = ReadBytes(strSigned);
    ASSERT_NE(0u, CertificateTableSize(strImage)) << strSigned << " is not signed";
    ASSERT_EQ(0u, CertificateTableSize(ReadBytes(BuiltUpdateExe())));
    WriteBytes(m_strProgramDir + "Update.exe", strImage);
    Tree expected = ReadTree(Root());
    ASSERT_TRUE(Start());
    EXPECT_TRUE(ConfirmAndExpect(DoneText(), DoneCaption()));
    EXPECT_TRUE(m_program.WaitForExit());
    expected = WorkingTreeAfter(expected);
    EXPECT_TRUE(SameTree(expected, ReadTree(Root())));
}

}  // namespace
}  // namespace e2e
