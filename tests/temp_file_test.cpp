#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file.h"
#include "path.h"
#include "support/scratch.h"
#include "temp_file.h"

namespace {

// A folder of nLength bytes with its backslash, under the scratch folder.
std::string FolderOfLength(const ScratchDir& scratch, size_t nLength) {
    const std::string strFolder = scratch / (std::string(nLength - scratch.Path().size() - 1, 'f') + "\\");
    MakeDirectory(strFolder);
    return strFolder;
}

// The length rules at their edges: a path needs its NUL within MAX_PATH,
// and a folder leaves room for the longest temporary name.
TEST(TemporaryFilesTest, LengthRulesAtTheirEdges) {
    struct Case {
        size_t nLength;
        bool bPathFits;
        bool bTempNameFits;
    };
    const Case cases[] = {
        {0, true, true},
        {MAX_PATH - TEMP_NAME_LENGTH - 1, true, true},
        {MAX_PATH - TEMP_NAME_LENGTH, true, false},
        {MAX_PATH - 1, true, false},
        {MAX_PATH, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.bPathFits, PathFits(c.nLength)) << c.nLength;
        EXPECT_EQ(c.bTempNameFits, TempNameFits(c.nLength)) << c.nLength;
    }
}

// The name needs 12 bytes within MAX_PATH: a folder that leaves fewer gets
// no temporary file and a clean failure, never a cut name.
TEST(TemporaryFilesTest, NameMustFitAfterTheFolder) {
    struct LengthCase {
        size_t nFolder;
        bool bCreated;
    };
    const LengthCase cases[] = {{MAX_PATH - 1 - TEMP_NAME_LENGTH, true}, {MAX_PATH - TEMP_NAME_LENGTH, false}};
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.nFolder);
        ScratchDir scratch;
        const std::string strFolder = FolderOfLength(scratch, c.nFolder);
        ASSERT_EQ(c.nFolder, strFolder.size());
        TemporaryFiles temporaries;
        CFile file;
        char szPath[MAX_PATH];
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(c.bCreated, temporaries.Create(file, strFolder.c_str(), szPath));
        // The name that does not fit is the reason given.
        if (!c.bCreated) {
            EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_NAME), GetLastError());
        }
        EXPECT_EQ(c.bCreated ? 1 : 0, file.m_nMode);
        file.Close();
        const std::vector<std::string> expected =
            c.bCreated ? std::vector<std::string>{"~upd0000.tmp"} : std::vector<std::string>{};
        EXPECT_EQ(expected, ListFolder(strFolder));
        if (c.bCreated) {
            EXPECT_EQ(strFolder + "~upd0000.tmp", std::string(szPath));
        }
    }
}

// Names that anything already has are skipped; one object goes on from the
// name it took last.
TEST(TemporaryFilesTest, TakenNamesAreSkippedAndTheSearchGoesOn) {
    ScratchDir scratch;
    WriteBytes(scratch / "~upd0000.tmp", "the product's");
    MakeDirectory(scratch / "~upd0001.tmp");
    TemporaryFiles temporaries;
    CFile file;
    char szPath[MAX_PATH];
    ASSERT_TRUE(temporaries.Create(file, scratch.Path().c_str(), szPath));
    EXPECT_EQ(scratch / "~upd0002.tmp", std::string(szPath));
    ASSERT_TRUE(temporaries.Create(file, scratch.Path().c_str(), szPath));
    EXPECT_EQ(scratch / "~upd0003.tmp", std::string(szPath));
    file.Close();
    EXPECT_EQ("the product's", ReadBytes(scratch / "~upd0000.tmp"));
}

}  // namespace
