// The vendor's workflow under Wine: updtool diff of two releases, check,
// preview against an install made from the old release, then the real
// Update.exe; the install and its uninstall manifest must be what diff took
// and preview announced.
#include <cstring>
#include <sstream>

#include <nlohmann/json.hpp>

#include "codepage.h"
#include "fixture.h"
#include "manifest.h"
#include "tool.h"

namespace e2e {
namespace {

typedef nlohmann::ordered_json Json;

class E2EWorkflowTest : public E2ETest {
protected:
    int Tool(const std::vector<std::string>& args, std::string* pstrOut = nullptr) {
        std::ostringstream out;
        std::ostringstream err;
        const int nExit = RunTool(args, out, err);
        if (nExit != 0) ADD_FAILURE() << args[0] << ": " << err.str() << out.str();
        if (pstrOut != nullptr) *pstrOut = out.str();
        return nExit;
    }
    // A release tree below Root(): paths in code page 932, folders made on the way.
    void Release(const std::string& strFolder, const std::map<std::string, std::string>& files) {
        for (const auto& file : files) {
            const std::string strPath = Root() + strFolder + "\\" + file.first;
            for (size_t i = Root().size(); i < strPath.size(); i += IsDBCSLeadByte(strPath[i]) ? 2 : 1) {
                if (strPath[i] == '\\') CreateDirectoryA(strPath.substr(0, i).c_str(), nullptr);
            }
            WriteBytes(strPath, file.second);
        }
    }
};

TEST_F(E2EWorkflowTest, DiffCheckPreviewThenUpdateExeDoesWhatWasAnnounced) {
    // The tool judges manifests as code page 932, as its own entry sets.
    UseCodePage(932);
    const std::string strBig = PatternBytes(250000, 3);
    Release("old", {{"bin\\app.exe", "v1"}, {"bin\\big.dat", strBig}, {"readme.txt", "r"},
                    {"docs\\manual.txt", "m1"}, {"gone.txt", "g"}});
    Release("new", {{"bin\\app.exe", "v2 bigger"}, {"bin\\big.dat", strBig + "c"}, {"readme.txt", "r"},
                    {"docs\\manual.txt", "m2"}, {Sjis("日本語\\表.txt"), "hyou"}});
    MakeDir(Root() + "new\\empty");
    Release("app", {{"bin\\app.exe", "v1"}, {"bin\\big.dat", strBig}, {"readme.txt", "r"},
                    {"docs\\manual.txt", "m1"}, {"gone.txt", "g"}});
    ASSERT_FALSE(HasFailure());

    const std::string strRoot = Utf8(Root());
    ASSERT_EQ(0, Tool({"diff", "--old", strRoot + "old", "--new", strRoot + "new", "--out", strRoot + "bundle",
                       "--product", Utf8(m_strProduct), "--key", Utf8(m_key->SubKey()), "--value", m_strValueName,
                       "--exe", Utf8(BuiltUpdateExe())}));
    ASSERT_EQ(0, Tool({"check", strRoot + "bundle"}));
    ASSERT_EQ(0, Tool({"uninstall-manifest", "--tree", strRoot + "app"}));
    const std::string strBefore = ReadBytes(Root() + "app\\Uninstallinf.dat");
    std::string strPreview;
    ASSERT_EQ(0, Tool({"preview", strRoot + "bundle", "--install", strRoot + "app", "--json"}, &strPreview));
    const Json preview = Json::parse(strPreview);
    ASSERT_EQ(true, preview["result"]["installed"]);

    m_strProgramDir = Root() + "bundle\\";
    StoreInstallDir(Root() + "app\\");
    const Tree release = ReadTree(Root() + "new\\");
    ASSERT_TRUE(Start());
    EXPECT_TRUE(ConfirmAndExpect(DoneText(), DoneCaption()));
    EXPECT_TRUE(m_program.WaitForExit());

    // Every file diff took, and all the rest of the new release, are in place.
    const Tree taken = ReadTree(Root() + "bundle\\data\\");
    // bin\ with both files, docs\ with its file, 日本語\ with its file, empty\; not readme.txt
    EXPECT_EQ(8u, taken.size());
    for (const auto& item : taken) {
        ASSERT_EQ(1u, release.count(item.first)) << Utf8(item.first);
        EXPECT_TRUE(item.second == release.at(item.first)) << Utf8(item.first);
    }
    Tree expected = release;
    expected["gone.txt"] = "g";  // the update cannot remove it
    Tree installed = ReadTree(Root() + "app\\");
    installed.erase("Uninstallinf.dat");
    EXPECT_TRUE(SameTree(expected, installed));

    // The uninstall manifest gained exactly what preview announced.
    const std::string strAfter = ReadBytes(Root() + "app\\Uninstallinf.dat");
    ASSERT_GE(strAfter.size(), strBefore.size());
    UninstallHeader header;
    std::memcpy(&header, strAfter.data(), sizeof header);
    Json gained = Json::array();
    for (size_t n = strBefore.size(); n + sizeof(FileEntry) <= strAfter.size(); n += sizeof(FileEntry)) {
        FileEntry record;
        std::memcpy(&record, strAfter.data() + n, sizeof record);
        const std::string strPath(record.szPath);
        gained.push_back({{"kind", strPath.back() == '\\' ? "directory" : "file"},
                          {"path", Utf8(strPath)},
                          {"amount", record.lAmount},
                          {"info", record.dwInfo}});
    }
    EXPECT_EQ(preview["uninstall"]["gained"], gained);
    EXPECT_FALSE(gained.empty());
    EXPECT_EQ(preview["uninstall"]["after"], Json({{"entry_count", header.dwEntryCount},
                                                   {"added_count", header.dwAddedCount},
                                                   {"total_amount", header.lTotalAmount}}));
}

}  // namespace
}  // namespace e2e
