// Two releases and the vendor's key for the tests of patches: diff --delta
// makes the bundle (with Debian's xdelta3), and the other commands check,
// show, preview, pack and sign it.
#pragma once

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/program_images.h"
#include "support/tool_fixture.h"

// Sets an environment variable for the test's span (PATH without xdelta3,
// TMPDIR where the tool's scratch files can be seen).
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* pszName, const std::string& strValue) : m_pszName(pszName) {
        const char* pszOld = std::getenv(pszName);
        m_bHad = pszOld != nullptr;
        if (m_bHad) m_strOld = pszOld;
        setenv(pszName, strValue.c_str(), 1);
    }
    ~EnvironmentVariable() {
        if (m_bHad) {
            setenv(m_pszName, m_strOld.c_str(), 1);
        } else {
            unsetenv(m_pszName);
        }
    }
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

private:
    const char* m_pszName;
    bool m_bHad;
    std::string m_strOld;
};

class DeltaFixture : public ToolTest {
protected:
    DeltaFixture() {
        MakeFile("Update", LinuxProgramBytes(false));
        const ToolResult keygen = Run({"keygen", "--key", Path("vendor.pem"), "--public", Path("vendor.dat")});
        EXPECT_EQ(0, keygen.nExit) << keygen.strErr;
    }

    // nSize bytes no encoder can shorten, the same for the same seed.
    static std::string RandomBytes(size_t nSize, uint32_t nSeed) {
        std::mt19937 random(nSeed);
        std::string strBytes(nSize, '\0');
        for (char& c : strBytes) c = static_cast<char>(random() & 0xFF);
        return strBytes;
    }

    // strBytes with strEdit written over it at nAt: a small change a patch carries in a few bytes.
    static std::string Edited(std::string strBytes, size_t nAt, const std::string& strEdit) {
        return strBytes.replace(nAt, strEdit.size(), strEdit);
    }

    // The old and new releases the bundle tests share: bin/app.exe edited
    // (a patch), data.pak rewritten (whole), brand-new.txt new, same.txt the same.
    void MakeReleases() {
        m_strOldApp = RandomBytes(64 * 1024, 1);
        m_strNewApp = Edited(m_strOldApp, 30000, "version 1.1");
        MakeFile("old/bin/app.exe", m_strOldApp);
        MakeFile("new/bin/app.exe", m_strNewApp);
        MakeFile("old/data.pak", RandomBytes(8 * 1024, 2));
        MakeFile("new/data.pak", RandomBytes(8 * 1024, 3));
        MakeFile("new/brand-new.txt", "new in 1.1");
        MakeFile("old/same.txt", "the same");
        MakeFile("new/same.txt", "the same");
    }

    // diff of old/ and new/ into bundle/, signed with the vendor's key for
    // release 2, with --delta and the extra arguments.
    ToolResult DiffDelta(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"diff", "--old", Path("old"), "--new", Path("new"), "--out", Path("bundle"),
                                         "--product", "P", "--key", "Software\\P", "--value", "Dir", "--exe",
                                         Path("Update"), "--sign-key", Path("vendor.pem"), "--release", "2", "--label",
                                         "1.1", "--delta"};
        args.insert(args.end(), extra.begin(), extra.end());
        return Run(args);
    }

    std::string m_strOldApp;
    std::string m_strNewApp;
};
