// updtool zip (native build): the bundle's three parts at the top of the
// archive, names in code page 932 without the UTF-8 flag or in UTF-8 with it.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>
#include <map>
#include <set>

#include "support/tool_fixture.h"

namespace {

struct Member {
    std::string strBytes;
    bool bUtf8Flag;
};

// Names (their raw bytes) and contents of the archive, with the UTF-8 flag
// (bit 11 of the general purpose flags) read from the central directory.
std::map<std::string, Member> ReadZip(const std::string& strPath, const std::string& strFileBytes) {
    std::map<std::string, Member> members;
    int nError = 0;
    zip_t* pZip = zip_open(strPath.c_str(), ZIP_RDONLY, &nError);
    if (pZip == nullptr) {
        ADD_FAILURE() << "libzip cannot open " << strPath << ": " << nError;
        return members;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(pZip, 0); ++i) {
        const char* pszName = zip_get_name(pZip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        zip_stat_t stat;
        zip_stat_index(pZip, static_cast<zip_uint64_t>(i), 0, &stat);
        std::string strBytes(static_cast<size_t>(stat.size), '\0');
        zip_file_t* pFile = zip_fopen_index(pZip, static_cast<zip_uint64_t>(i), 0);
        if (pFile != nullptr) {
            EXPECT_EQ(static_cast<zip_int64_t>(strBytes.size()), zip_fread(pFile, &strBytes[0], strBytes.size()));
            zip_fclose(pFile);
        }
        members[pszName] = Member{strBytes, false};
    }
    zip_discard(pZip);
    // Central directory records: "PK\1\2", flags at 8, name length at 28, name at 46.
    for (size_t n = strFileBytes.find("PK\x01\x02"); n != std::string::npos; n = strFileBytes.find("PK\x01\x02", n + 4)) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(strFileBytes.data() + n);
        const size_t nName = p[28] | (p[29] << 8);
        const std::string strName(strFileBytes, n + 46, nName);
        if (members.count(strName)) members[strName].bUtf8Flag = (p[8] | (p[9] << 8)) & 0x0800;
    }
    return members;
}

class ToolZipTest : public ToolTest {
protected:
    ToolZipTest() {
        MakeFile("bundle/Update.exe", "program");
        MakeFile("bundle/Updateinf.dat", "manifest");
        MakeFile("bundle/data/日本語/表.txt", "hyou");
        MakeFolder("bundle/data/empty");
    }
};

TEST_F(ToolZipTest, NamesInCodePage932OrUtf8) {
    MakeFile("bundle/notes.txt", "not part of it");
    struct Case {
        std::vector<std::string> extra;
        std::string strJapanese;  // the name of data/日本語/表.txt in the archive
        bool bFlag;
    };
    const Case cases[] = {
        {{}, "data/\x93\xfa\x96\x7b\x8c\xea/\x95\x5c.txt", false},
        {{"--names", "cp932"}, "data/\x93\xfa\x96\x7b\x8c\xea/\x95\x5c.txt", false},
        {{"--names", "utf8"}, "data/日本語/表.txt", true},
    };
    for (const Case& c : cases) {
        Remove("bundle.zip");
        std::vector<std::string> args = {"zip", Path("bundle")};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolResult result = Run(args);
        ASSERT_EQ(0, result.nExit) << result.strErr;
        EXPECT_NE(std::string::npos, result.strErr.find("warning: 'notes.txt' is no part of a bundle")) << result.strErr;
        const std::map<std::string, Member> members = ReadZip(Path("bundle.zip"), Read("bundle.zip"));
        std::set<std::string> names;
        for (const auto& member : members) names.insert(member.first);
        const std::string strFolder = c.strJapanese.substr(0, c.strJapanese.rfind('/') + 1);
        EXPECT_EQ((std::set<std::string>{"Update.exe", "Updateinf.dat", "data/", "data/empty/", strFolder,
                                         c.strJapanese}),
                  names);
        for (const std::string& strName : {std::string("Update.exe"), std::string("Updateinf.dat"), c.strJapanese,
                                           strFolder}) {
            ASSERT_EQ(1u, members.count(strName)) << strName;
        }
        EXPECT_EQ("program", members.at("Update.exe").strBytes);
        EXPECT_EQ("manifest", members.at("Updateinf.dat").strBytes);
        EXPECT_EQ("hyou", members.at(c.strJapanese).strBytes);
        EXPECT_EQ(c.bFlag, members.at(c.strJapanese).bUtf8Flag);
        EXPECT_FALSE(members.at("Update.exe").bUtf8Flag);
    }
}

TEST_F(ToolZipTest, RefusesWithoutTouchingTheOutput) {
    MakeFile("old.zip", "an older zip");
    MakeFile("bundle/data/😀.txt", "no code page 932 form");
    ToolResult result = Run({"zip", Path("bundle"), "--out", Path("old.zip")});
    EXPECT_EQ(1, result.nExit);
    EXPECT_NE(std::string::npos, result.strErr.find("😀.txt' has characters with no code page 932 form: 😀 (U+1F600) "
                                                     "(give --names utf8)"))
        << result.strErr;
    EXPECT_EQ("an older zip", Read("old.zip"));

    Remove("bundle/Updateinf.dat");
    result = Run({"zip", Path("bundle"), "--names", "utf8", "--out", Path("old.zip")});
    EXPECT_EQ(1, result.nExit);
    EXPECT_NE(std::string::npos, result.strErr.find("holds no Updateinf.dat: it is no bundle")) << result.strErr;
    EXPECT_EQ("an older zip", Read("old.zip"));

    EXPECT_EQ(2, Run({"zip", Path("bundle"), "--names", "latin1"}).nExit);
    EXPECT_EQ((std::vector<std::string>{"bundle", "old.zip"}), Names(""));
}

TEST_F(ToolZipTest, WarnsOfABundleWithoutTheProgram) {
    Remove("bundle/Update.exe");
    const ToolResult result = Run({"zip", Path("bundle")});
    EXPECT_EQ(0, result.nExit) << result.strErr;
    EXPECT_NE(std::string::npos, result.strErr.find("holds no Update.exe; the zip will have no program to run"))
        << result.strErr;
    EXPECT_EQ(0u, ReadZip(Path("bundle.zip"), Read("bundle.zip")).count("Update.exe"));
    EXPECT_EQ(1u, ReadZip(Path("bundle.zip"), Read("bundle.zip")).count("Updateinf.dat"));
}

}  // namespace
