// Signed updates as Update.exe meets them under Windows: an install that
// holds its vendor's key takes what the vendor signed and refuses anything
// else before it asks, with nothing written; the content of each file is
// matched as it is copied; an install without a key takes any update.
#include <functional>
#include <ostream>
#include <string>

#include "fixture.h"
#include "support/test_signer.h"
#include "update_keys.h"

namespace e2e {
namespace {

std::string NotVerifiedText() { return Sjis("アップデートファイルの署名を確認できませんでした"); }

// Another signer than the vendor (fixture.h), for the whole program: making
// a key pair under Wine is not free, and any two distinct keys do.
const TestSigner& Other() {
    static const TestSigner signer;
    return signer;
}

class Signed : public E2ETest {
public:
    std::string Sig() const { return m_strProgramDir + "Updateinf.sig"; }
    std::string KeyFile() const { return m_strInstallDir + "Updatekey.dat"; }
    // Signs the update in prog\ as it stands, given its data files in entry order.
    void Sign(const std::vector<std::string>& data, const TestSigner& signer) {
        WriteBytes(Sig(), MakeCatalog(ReadBytes(m_strProgramDir + "Updateinf.dat"), data, signer));
    }
    void InstallKey() { WriteBytes(KeyFile(), KeyFileBytes({Vendor().PublicKey()})); }
    // ArrangeWorking's update, signed, with the vendor's key installed.
    void ArrangeSigned() {
        ArrangeWorking();
        Sign({PatternBytes(1000, 1)}, Vendor());
        InstallKey();
    }
};

TEST_F(Signed, SignedUpdateInstalls) {
    ArrangeSigned();
    Tree expected = ReadTree(Root());
    ASSERT_TRUE(Start());
    EXPECT_TRUE(ConfirmAndExpect(DoneText(), DoneCaption()));
    EXPECT_TRUE(m_program.WaitForExit());
    expected = WorkingTreeAfter(expected);
    EXPECT_TRUE(SameTree(expected, ReadTree(Root())));
}

// Attended, the refusal is the only window: no confirmation first.
TEST_F(Signed, RefusalIsTheOnlyWindow) {
    ArrangeSigned();
    Sign({PatternBytes(1000, 1)}, Other());
    const Tree before = ReadTree(Root());
    ASSERT_TRUE(Start());
    EXPECT_TRUE(ExpectMessageBox(NotVerifiedText(), DefaultMessageBoxCaption(), "not-verified.bmp"));
    EXPECT_TRUE(m_program.WaitForExit());
    EXPECT_TRUE(SameTree(before, ReadTree(Root())));
}

struct RefusalCase {
    const char* pszName;
    std::function<void(Signed&)> change;  // after ArrangeSigned
};

void PrintTo(const RefusalCase& c, std::ostream* pOut) { *pOut << c.pszName; }

const RefusalCase kRefusals[] = {
    {"NoCatalog", [](Signed& t) { DeleteFileA(t.Sig().c_str()); }},
    {"MalformedCatalog", [](Signed& t) { WriteBytes(t.Sig(), ReadBytes(t.Sig()).substr(1)); }},
    {"AnotherKeysSignature", [](Signed& t) { t.Sign({PatternBytes(1000, 1)}, Other()); }},
    {"ManifestChangedAfterSigning", [](Signed& t) { t.WriteUpdateInf({MakeEntry("readme.txt", 11, 1)}); }},
    {"DataFileShorter", [](Signed& t) { t.WriteData("readme.txt", PatternBytes(999, 1)); }},
    {"DataFileLonger", [](Signed& t) { t.WriteData("readme.txt", PatternBytes(1001, 1)); }},
    {"DamagedKeyFile", [](Signed& t) { WriteBytes(t.KeyFile(), ReadBytes(t.KeyFile()).substr(0, 64)); }},
};

class Refused : public Signed, public testing::WithParamInterface<RefusalCase> {};

// Unattended, a refusal is exit code 5 and the reason in the log; nothing
// else changes anywhere.
TEST_P(Refused, NothingIsWritten) {
    ArrangeSigned();
    GetParam().change(*this);
    const Tree before = ReadTree(Root());
    const std::string strLog = Root() + "update.log";
    ASSERT_TRUE(Start("/quiet /log \"" + strLog + "\""));
    EXPECT_TRUE(m_program.WaitForExit(kWaitMs, 5));
    const std::string strLogText = ReadBytes(strLog);
    EXPECT_NE(std::string::npos, strLogText.find("update refused: ")) << strLogText;
    DeleteFileA(strLog.c_str());
    EXPECT_TRUE(SameTree(before, ReadTree(Root())));
}

INSTANTIATE_TEST_SUITE_P(SignedUpdate, Refused, testing::ValuesIn(kRefusals));

// A file changed after the check with its size kept is caught at its copy:
// the file before it is installed and recorded, it keeps its old content.
TEST_F(Signed, FileChangedWithItsSizeIsRefusedAtItsCopy) {
    ArrangeWorking();
    WriteUpdateInf({MakeEntry("a.txt", 3, 7), MakeEntry("old.txt", 20, 1)});
    WriteData("a.txt", "aaa");
    WriteData("old.txt", PatternBytes(300, 3));
    Sign({"aaa", PatternBytes(300, 3)}, Vendor());
    InstallKey();
    WriteData("old.txt", PatternBytes(300, 4));
    Tree expected = ReadTree(Root());
    ASSERT_TRUE(Start());
    EXPECT_TRUE(ConfirmAndExpect(FailedText(), DefaultMessageBoxCaption()));
    EXPECT_TRUE(m_program.WaitForExit());
    expected["app\\a.txt"] = "aaa";
    expected["app\\Uninstallinf.dat"] =
        UninstallManifestBytes({MakeEntry("old.txt", 5, 2), MakeEntry("a.txt", 3, 7)}, 2, 8);
    EXPECT_TRUE(SameTree(expected, ReadTree(Root())));
}

// Without a key, a signed update installs as an unsigned one does.
TEST_F(Signed, WithoutAKeyASignedUpdateInstalls) {
    ArrangeWorking();
    Sign({PatternBytes(1000, 1)}, Other());
    Tree expected = ReadTree(Root());
    ASSERT_TRUE(Start("/quiet"));
    EXPECT_TRUE(m_program.WaitForExit(kWaitMs, 0));
    expected = WorkingTreeAfter(expected);
    EXPECT_TRUE(SameTree(expected, ReadTree(Root())));
}

// The Linux path of a Windows one, as Wine maps it; empty outside Wine.
std::string UnixPath(const std::string& strPath) {
    typedef char*(__cdecl * UnixFileName)(const wchar_t*);
    const UnixFileName pfnUnix = reinterpret_cast<UnixFileName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (pfnUnix == nullptr) return "";
    wchar_t wszPath[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, strPath.c_str(), -1, wszPath, MAX_PATH) == 0) return "";
    char* pszUnix = pfnUnix(wszPath);
    if (pszUnix == nullptr) return "";
    const std::string strUnix = pszUnix;
    HeapFree(GetProcessHeap(), 0, pszUnix);
    return strUnix;
}

// A Linux process that writes the signed Updateinf.dat back over the changed
// one the moment the uninstall manifest is opened, as an attacker's process
// does: no share mode binds it. It ends by itself, after writing or after a
// minute.
testing::AssertionResult StartRacer(const std::string& strRoot, const std::string& strWatched,
                                    const std::string& strName, const std::string& strTarget,
                                    const std::string& strBytes) {
    char szModule[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, szModule, MAX_PATH);
    const std::string strModule(szModule, n);
    const std::string strScript = strModule.substr(0, strModule.find_last_of('\\') + 1) + "open_racer.py";
    const std::string strReady = strRoot + "racer-ready";
    std::string strCommand = "/usr/bin/python3";
    for (const std::string* pArg : {&strScript, &strWatched, &strName, &strTarget, &strBytes, &strReady}) {
        if (pArg == &strName) {
            strCommand += " " + strName;
            continue;
        }
        const std::string strUnix = UnixPath(*pArg);
        if (strUnix.empty() || strUnix.find_first_of(" \"") != std::string::npos) {
            return testing::AssertionFailure() << "no Linux path without blanks for " << *pArg;
        }
        strCommand += " " + strUnix;
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA("Z:\\usr\\bin\\python3", &strCommand[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return testing::AssertionFailure() << "cannot start " << strCommand << ": error " << GetLastError();
    }
    if (process.hThread != nullptr) CloseHandle(process.hThread);
    if (process.hProcess != nullptr) CloseHandle(process.hProcess);
    for (DWORD dwWaited = 0; GetFileAttributesA(strReady.c_str()) == INVALID_FILE_ATTRIBUTES; dwWaited += 50) {
        if (dwWaited > kWaitMs) return testing::AssertionFailure() << "the racer never watched: " << strCommand;
        Sleep(50);
    }
    DeleteFileA(strReady.c_str());
    return testing::AssertionSuccess();
}

// A changed Updateinf.dat that another process puts back to the signed one
// between the load and the judgement is still refused: the bytes judged are
// the bytes loaded, not what the file holds afterwards. The change names the
// install's own key file, which a run that judged the file again would
// overwrite, locking the install out of every later update.
TEST_F(Signed, ManifestPutBackByAnotherProcessIsStillRefused) {
    ArrangeSigned();
    const std::string strSigned = ReadBytes(m_strProgramDir + "Updateinf.dat");
    WriteBytes(Root() + "signed.bin", strSigned);
    WriteUpdateInf({MakeEntry("Updatekey.dat", 11, 1)});
    WriteData("Updatekey.dat", PatternBytes(1000, 1));
    Tree expected = ReadTree(Root());
    expected["prog\\Updateinf.dat"] = strSigned;
    const std::string strInstall = m_strInstallDir.substr(0, m_strInstallDir.size() - 1);
    ASSERT_TRUE(StartRacer(Root(), strInstall, "Uninstallinf.dat", m_strProgramDir + "Updateinf.dat",
                           Root() + "signed.bin"));
    const std::string strLog = Root() + "update.log";
    ASSERT_TRUE(Start("/quiet /log \"" + strLog + "\""));
    EXPECT_TRUE(m_program.WaitForExit(kWaitMs, 5));
    const std::string strLogText = ReadBytes(strLog);
    EXPECT_NE(std::string::npos, strLogText.find("Updateinf.dat is not the one the catalog lists")) << strLogText;
    DeleteFileA(strLog.c_str());
    // The racer wrote: the file on disk is the signed one now.
    EXPECT_TRUE(SameTree(expected, ReadTree(Root())));
}

}  // namespace
}  // namespace e2e
