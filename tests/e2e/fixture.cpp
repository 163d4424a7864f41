/*
 * Supplies the expected texts of the program's messages in code page 932, reads a file's DACL and
 * this process's user as SDDL, and implements E2ETest's steps. SetUp makes the product key, name
 * and working folder. PlaceProgram sets the program folder that WriteUpdateInf, WriteData and
 * Start append to, so it must run before them. The dialog helpers wait on m_program for each
 * window in turn, read it and press its button, returning the first failure as an AssertionResult.
 */
#include "fixture.h"

#include <sddl.h>

namespace e2e {

std::string NoUpdateInfoText() { return Sjis("アップデート情報ファイルが開けませんでした"); }

std::string NotInstalledText(const std::string& strProduct) {
    return strProduct + Sjis("が正常にインストールされていません\nインストール後、実行してください");
}

const TestSigner& Vendor() {
    static const TestSigner signer;
    return signer;
}

std::string DoneText() { return Sjis("アップデートが完了しました"); }
std::string DoneCaption() { return Sjis("完了"); }
std::string FailedText() { return Sjis("アップデートに失敗しました"); }
std::string CopyingText(const std::string& strPath) { return strPath + Sjis("をコピー中..."); }

// A file's permissions as SDDL text ("" when they cannot be read).
std::string PermissionsOf(const std::string& strPath) {
    DWORD dwNeeded = 0;
    // With no buffer this call fails on purpose and only fills dwNeeded with the size the second
    // call needs.
    GetFileSecurityA(strPath.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &dwNeeded);
    std::string strDescriptor(dwNeeded, '\0');
    // dwNeeded stays 0 when even the size query failed, for example on a missing file, so "" is
    // returned.
    if (dwNeeded == 0 || !GetFileSecurityA(strPath.c_str(), DACL_SECURITY_INFORMATION, &strDescriptor[0], dwNeeded,
                                           &dwNeeded)) {
        return "";
    }
    char* pszText = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(&strDescriptor[0], SDDL_REVISION_1,
                                                              DACL_SECURITY_INFORMATION, &pszText, nullptr)) {
        return "";
    }
    // The text is copied before LocalFree releases the buffer that the conversion allocated.
    const std::string strText = pszText;
    LocalFree(pszText);
    return strText;
}

// This process's user as SDDL text.
std::string CurrentUserSid() {
    HANDLE hToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken)) return "";
    DWORD dwNeeded = 0;
    // Same two-call sizing as PermissionsOf: the first call only reports the buffer size.
    GetTokenInformation(hToken, TokenUser, nullptr, 0, &dwNeeded);
    std::string strUser(dwNeeded, '\0');
    char* pszSid = nullptr;
    if (dwNeeded != 0 && GetTokenInformation(hToken, TokenUser, &strUser[0], dwNeeded, &dwNeeded)) {
        // The TOKEN_USER sits at the start of strUser, and its Sid points into that buffer, so the
        // conversion runs while strUser is alive.
        ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(&strUser[0])->User.Sid, &pszSid);
    }
    // The token is closed on every path after it opens; pszSid stays null when either query fails,
    // which gives "".
    CloseHandle(hToken);
    if (pszSid == nullptr) return "";
    const std::string strSid = pszSid;
    LocalFree(pszSid);
    return strSid;
}

void E2ETest::SetUp() {
    // The program and these tests read every text and path in code page 932.
    ASSERT_EQ(GetACP(), 932u) << "run under a Japanese locale (LC_ALL=ja_JP.UTF-8)";
    ASSERT_FALSE(Root().empty());
    m_key.reset(new ProductKey());
    m_strProduct = Sjis("サンプル");
    m_strWorkingDir = Root() + "cwd\\";
    MakeDir(m_strWorkingDir);
}

void E2ETest::PlaceProgram(const std::string& strRelativeDir) {
    // The program folder keeps its trailing backslash, because WriteUpdateInf, WriteData and Start
    // append names to it directly.
    m_strProgramDir = Root() + strRelativeDir + "\\";
    MakeDir(m_strProgramDir);
    CopyIn(BuiltUpdateExe(), m_strProgramDir + "Update.exe");
}

void E2ETest::WriteUpdateInf(const std::vector<FileEntry>& entries) {
    WriteBytes(m_strProgramDir + "Updateinf.dat",
               UpdateManifestBytes(m_strProduct, m_key->SubKey(), m_strValueName, entries));
}

void E2ETest::WriteData(const std::string& strRelative, const std::string& strBytes) {
    const std::string strPath = m_strProgramDir + "data\\" + strRelative;
    // Folders along the way; a 0x5C that ends a double-byte character is no separator.
    for (size_t i = m_strProgramDir.size(); i < strPath.size(); ++i) {
        if (IsDBCSLeadByteEx(932, static_cast<BYTE>(strPath[i]))) {
            ++i;
        } else if (strPath[i] == '\\') {
            CreateDirectoryA(strPath.substr(0, i).c_str(), nullptr);
        }
    }
    WriteBytes(strPath, strBytes);
}

void E2ETest::StoreInstallDir(const std::string& strValue) { m_key->SetString(m_strValueName, strValue); }

void E2ETest::UseKey(const std::string& strSuffix) { m_key.reset(new ProductKey(strSuffix)); }

void E2ETest::ArrangeWorking() {
    PlaceProgram("prog");
    WriteUpdateInf({MakeEntry("readme.txt", 10, 1)});
    WriteData("readme.txt", PatternBytes(1000, 1));
    m_strInstallDir = Root() + "app\\";
    MakeDir(m_strInstallDir);
    WriteBytes(m_strInstallDir + "old.txt", PatternBytes(300, 2));
    // The installed manifest lists only old.txt, with 1 and 5 as its two trailing figures.
    WriteBytes(m_strInstallDir + "Uninstallinf.dat", UninstallManifestBytes({MakeEntry("old.txt", 5, 2)}, 1, 5));
    StoreInstallDir(m_strInstallDir);
}

std::string E2ETest::WorkingManifestAfter() {
    // The figures go from 1 and 5 to 2 and 15: one entry more, and readme.txt's 10 added to
    // old.txt's 5.
    return UninstallManifestBytes({MakeEntry("old.txt", 5, 2), MakeEntry("readme.txt", 10, 1)}, 2, 15);
}

Tree E2ETest::WorkingTreeAfter(Tree before) {
    // before is taken by value, so the caller's tree is left unchanged.
    before["app\\readme.txt"] = PatternBytes(1000, 1);
    before["app\\Uninstallinf.dat"] = WorkingManifestAfter();
    return before;
}

testing::AssertionResult E2ETest::Start(const std::string& strArgs) {
    // Started from elsewhere: it must find its files from its own path.
    return m_program.Start(m_strProgramDir + "Update.exe", m_strWorkingDir, strArgs);
}

testing::AssertionResult E2ETest::ExpectMessageBox(const std::string& strText, const std::string& strCaption,
                                                   const char* pszScreenshot) {
    HWND hBox = nullptr;
    testing::AssertionResult waited = m_program.WaitFor(Dialog::MessageBox, &hBox);
    if (!waited) return waited;
    std::string strShown;
    testing::AssertionResult read = ControlText(hBox, kIdMessageBoxText, &strShown);
    if (!read) return read;
    const std::string strShownCaption = Caption(hBox);
    // The screenshot is taken while the box is still shown, before the click closes it.
    if (pszScreenshot != nullptr) SaveScreenshot(hBox, pszScreenshot);
    // The box is dismissed before the texts are compared, so a mismatch does not leave the program
    // waiting on it.
    Click(hBox, IDOK);
    if (strShown != strText || strShownCaption != strCaption) {
        return testing::AssertionFailure() << "the message box says \"" << Utf8(strShown) << "\" captioned \""
                                           << Utf8(strShownCaption) << "\"; expected \"" << Utf8(strText)
                                           << "\" captioned \"" << Utf8(strCaption) << "\"";
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult E2ETest::Confirm() {
    HWND hConfirm = nullptr;
    testing::AssertionResult waited = m_program.WaitFor(Dialog::Confirm, &hConfirm);
    if (!waited) return waited;
    return Click(hConfirm, IDOK);
}

testing::AssertionResult E2ETest::ConfirmAndExpect(const std::string& strText, const std::string& strCaption) {
    testing::AssertionResult confirmed = Confirm();
    if (!confirmed) return confirmed;
    return ExpectMessageBox(strText, strCaption);
}

testing::AssertionResult E2ETest::ConfirmAndWaitForTheCopyOf(const std::string& strPath, HWND* phProgress) {
    testing::AssertionResult confirmed = Confirm();
    if (!confirmed) return confirmed;
    testing::AssertionResult shown = m_program.WaitFor(Dialog::Progress, phProgress);
    if (!shown) return shown;
    // A few more reads are allowed should an answer come before the copy.
    std::string strStatus;
    // Reading stops at the expected status or after 200 reads; a failed read means the progress
    // dialog is already gone.
    for (int i = 0; i < 200 && strStatus != CopyingText(strPath); ++i) {
        if (!ControlText(*phProgress, kIdStatus, &strStatus)) return testing::AssertionFailure() << "the copy ended";
    }
    if (strStatus != CopyingText(strPath)) {
        return testing::AssertionFailure() << Utf8(strPath) << "'s copy never showed (" << Utf8(strStatus) << ")";
    }
    return testing::AssertionSuccess();
}

}  // namespace e2e
