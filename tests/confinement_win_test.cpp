// The install folder's confinement and the journal's trust over Win32, as
// far as Wine shows them: a host link on the way is a reparse point that the
// user owns (never followed), a held folder cannot be renamed, and a journal
// is the program's own only with a DACL that lets nobody else write it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <aclapi.h>
#include <sddl.h>

#include "file_services.h"
#include "support/scratch.h"
#include "winapi.h"

namespace {

// The host (Linux) path of a Windows one under Wine; empty elsewhere.
std::string HostPath(const std::string& strPath) {
    typedef char*(__cdecl * UnixFileName)(const wchar_t*);
    const UnixFileName pfnUnix = reinterpret_cast<UnixFileName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    wchar_t wszPath[MAX_PATH];
    if (pfnUnix == nullptr || MultiByteToWideChar(CP_ACP, 0, strPath.c_str(), -1, wszPath, MAX_PATH) == 0) return "";
    char* pszUnix = pfnUnix(wszPath);
    if (pszUnix == nullptr) return "";
    const std::string strUnix = pszUnix;
    HeapFree(GetProcessHeap(), 0, pszUnix);
    return strUnix;
}

// Runs a host program (Z:\usr\bin\NAME) with the host paths of the given
// ones, and waits until it has ended; false where there is no host to ask.
bool RunOnHost(const char* pszProgram, const std::vector<std::string>& args) {
    std::string strCommand = std::string("/usr/bin/") + pszProgram;
    for (const std::string& strArg : args) {
        const std::string strHost = strArg[0] == '-' ? strArg : HostPath(strArg);
        if (strHost.empty()) return false;
        strCommand += " \"" + strHost + "\"";
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    const std::string strProgram = std::string("Z:\\usr\\bin\\") + pszProgram;
    if (!CreateProcessA(strProgram.c_str(), &strCommand[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return false;
    }
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return true;
}

// Makes a host link (Wine's own CreateSymbolicLinkA makes nothing); true
// once Wine shows it, as a reparse point.
bool MakeHostLink(const std::string& strTarget, const std::string& strLink) {
    if (!RunOnHost("ln", {"-s", strTarget, strLink})) return false;
    // The host program may still be running when Wine reports it ended.
    for (int i = 0; i < 100; ++i) {
        const DWORD dwAttributes = GetFileAttributesA(strLink.c_str());
        if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
        Sleep(50);
    }
    return false;
}

class ConfinementWinTest : public testing::Test {
protected:
    void TearDown() override { ConfineChangesTo(nullptr); }
    ScratchDir m_scratch;
};

TEST_F(ConfinementWinTest, ALinkOfTheUsersOnTheWayIsNotGoneThrough) {
    MakeDirectory(m_scratch / "inst");
    MakeDirectory(m_scratch / "inst\\sub");
    MakeDirectory(m_scratch / "outside");
    if (!MakeHostLink(m_scratch / "outside", m_scratch / "inst\\lnk")) {
        GTEST_SKIP() << "no host link can be made here (" << GetLastError() << ", attributes "
                     << GetFileAttributesA((m_scratch / "inst\\lnk").c_str()) << ")";
    }
    ASSERT_TRUE(ConfineChangesTo((m_scratch / "inst\\").c_str()));
    const HANDLE hThrough = HoldWayTo((m_scratch / "inst\\lnk\\x.txt").c_str());
    EXPECT_EQ(INVALID_HANDLE_VALUE, hThrough);
    EXPECT_EQ(static_cast<DWORD>(ERROR_STOPPED_ON_SYMLINK), GetLastError());
    ReleaseWay(hThrough);
    // The link itself is the last name of its path: it is not on the way.
    const HANDLE hAt = HoldWayTo((m_scratch / "inst\\lnk").c_str());
    EXPECT_NE(INVALID_HANDLE_VALUE, hAt);
    ReleaseWay(hAt);
    // Outside the confined folder nothing is held, and nothing refused.
    const HANDLE hOutside = HoldWayTo((m_scratch / "outside\\x.txt").c_str());
    EXPECT_NE(INVALID_HANDLE_VALUE, hOutside);
    ReleaseWay(hOutside);
    // Wine removes no host link: the host does.
    RunOnHost("rm", {m_scratch / "inst\\lnk"});
}

// Wine does not refuse renaming a folder that a handle holds without
// FILE_SHARE_DELETE (Windows does), so there the rename is not asked.
bool UnderWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

TEST_F(ConfinementWinTest, AHeldFolderCannotBeRenamedWhileFilesInItAre) {
    MakeDirectory(m_scratch / "inst");
    MakeDirectory(m_scratch / "inst\\sub");
    ASSERT_TRUE(ConfineChangesTo((m_scratch / "inst").c_str()));
    const HANDLE hWay = HoldWayTo((m_scratch / "inst\\sub\\x.txt").c_str());
    ASSERT_NE(INVALID_HANDLE_VALUE, hWay);
    // A file in it is made and renamed as ever.
    WriteBytes(m_scratch / "inst\\sub\\a.tmp", "a");
    EXPECT_TRUE(MoveFileExA((m_scratch / "inst\\sub\\a.tmp").c_str(), (m_scratch / "inst\\sub\\x.txt").c_str(), 0));
    if (!UnderWine()) {
        EXPECT_FALSE(MoveFileExA((m_scratch / "inst\\sub").c_str(), (m_scratch / "inst\\moved").c_str(), 0));
    }
    ReleaseWay(hWay);
    EXPECT_TRUE(MoveFileExA((m_scratch / "inst\\sub").c_str(), (m_scratch / "inst\\moved").c_str(), 0));
    EXPECT_EQ("a", ReadBytes(m_scratch / "inst\\moved\\x.txt"));
}

// A journal that the process made is its own when opened again; one whose
// DACL lets everyone write it is refused and left as it is.
TEST_F(ConfinementWinTest, AJournalIsTheProgramsOwnOnlyWhenNobodyElseMayWriteIt) {
    const std::string strJournal = m_scratch / "Updatejournal.dat";
    HANDLE hFile = OpenRunJournal(strJournal.c_str(), TRUE);
    ASSERT_NE(INVALID_HANDLE_VALUE, hFile) << GetLastError();
    CloseHandle(hFile);
    hFile = OpenRunJournal(strJournal.c_str(), FALSE);
    EXPECT_NE(INVALID_HANDLE_VALUE, hFile) << GetLastError();
    CloseHandle(hFile);

    PSECURITY_DESCRIPTOR pDescriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;FA;;;WD)", SDDL_REVISION_1, &pDescriptor,
                                                                     nullptr));
    const BOOL bSet = SetFileSecurityA(strJournal.c_str(), DACL_SECURITY_INFORMATION, pDescriptor);
    LocalFree(pDescriptor);
    ASSERT_TRUE(bSet);
    EXPECT_EQ(INVALID_HANDLE_VALUE, OpenRunJournal(strJournal.c_str(), FALSE));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_ACL), GetLastError());
    EXPECT_TRUE(FileExists(strJournal));
}

}  // namespace
