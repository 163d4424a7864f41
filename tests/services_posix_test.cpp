// The POSIX implementation of the services: what Windows does that POSIX
// would not do by itself.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fault_plan_posix.h"
#include "file_services.h"
#include "native_path_posix.h"
#include "support/scratch.h"
#include "winapi.h"

namespace {

std::string Native(const std::string& strPath) {
    std::string strNative;
    EXPECT_TRUE(ToNativePath(strPath.c_str(), strNative)) << strPath;
    return strNative;
}

// The table expects language and territory together to choose the code page: "ja_JP" and
// "ja_JP.UTF-8" agree, while zh_CN and zh_TW differ. A codeset or an @ modifier changes nothing.
// The empty, "C", "C.UTF-8" and "POSIX" locales fall to 932. "jab_XX" starts with "ja" yet gets
// 1252, so the whole language code is matched, not a prefix of it.
TEST(ServicesPosixTest, LocaleDecidesTheCodePage) {
    const std::pair<const char*, UINT> cases[] = {
        {"ja_JP.UTF-8", 932}, {"ja_JP", 932},      {"zh_CN.UTF-8", 936}, {"zh_TW.UTF-8", 950},
        {"zh_HK", 950},       {"ko_KR.UTF-8", 949}, {"en_US.UTF-8", 1252}, {"de_DE@euro", 1252},
        {"ru_RU.UTF-8", 1251}, {"", 932},           {"C", 932},           {"C.UTF-8", 932},
        {"POSIX", 932},       {"jab_XX", 1252},
    };
    // The locale string is streamed into each failure message, so a mismatch names its row.
    for (const auto& c : cases) EXPECT_EQ(c.second, CodePageOfLocale(c.first)) << c.first;
}

TEST(ServicesPosixTest, PathsBecomeUtf8WithSlashes) {
    // Every backslash becomes a slash, and a leading backslash names the POSIX root.
    EXPECT_EQ("/tmp/a/b", Native("\\tmp\\a\\b"));
    // A drive letter is dropped in either case and with either separator, so "Z:" and "c:" both
    // land on the one root.
    EXPECT_EQ("/tmp/x", Native("Z:\\tmp\\x"));
    EXPECT_EQ("/tmp/x", Native("c:/tmp/x"));
    // A bare drive converts to the empty string, and the conversion still succeeds, since Native
    // would otherwise record a failure here.
    EXPECT_EQ("", Native("C:"));
    // 表 keeps its second byte; the following backslash separates.
    EXPECT_EQ("/tmp/\xE8\xA1\xA8/\xE5\xAD\x90", Native("\\tmp\\\x95\x5C\\\x8E\x71"));
    // One byte above 0x7F comes out as three UTF-8 bytes, so byte counts differ between the
    // program form and the native form of a name.
    EXPECT_EQ("\xEF\xBD\xB1/x", Native("\xB1\\x"));  // half-width ｱ
}

// The byte pair 0x81 0x20 has no conversion. Both ToNativePath and CreateFileA, which converts the
// same name, must refuse it.
TEST(ServicesPosixTest, UnconvertibleNamesAreRefused) {
    std::string strNative;
    // The code is cleared first, so the check below proves the failing conversion set
    // ERROR_INVALID_NAME itself and did not leave an earlier code standing.
    SetLastError(0);
    EXPECT_FALSE(ToNativePath("bad\x81\x20name", strNative));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_NAME), GetLastError());
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA("bad\x81\x20name", GENERIC_READ, 0, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The file is written under its code page name through the services. stat on the UTF-8 name then
// shows that the converted bytes are what reached the disk. FromNativePath must give back the
// exact original string, backslashes included.
TEST(ServicesPosixTest, NamesRoundTripThroughTheFileSystem) {
    ScratchDir scratch;
    WriteBytes(scratch / "\x95\x5C.txt", "hyo");
    struct stat st;
    // The name is appended straight to Native(scratch.Path()), so that native folder path ends
    // with a slash.
    EXPECT_EQ(0, stat((Native(scratch.Path()) + "\xE8\xA1\xA8.txt").c_str(), &st));
    std::string strBack;
    ASSERT_TRUE(FromNativePath(Native(scratch / "\x95\x5C.txt"), strBack));
    EXPECT_EQ(scratch / "\x95\x5C.txt", strBack);
}

TEST(ServicesPosixTest, ModuleFileNameIsInWindowsForm) {
    char szPath[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, szPath, MAX_PATH);
    ASSERT_GT(n, 0u);
    ASSERT_LT(n, static_cast<DWORD>(MAX_PATH));
    // A drive names the root, as Windows paths of a fixed disk do.
    EXPECT_EQ("C:\\", std::string(szPath, 3));
    // No forward slash survives anywhere in the reported name.
    EXPECT_EQ(std::string::npos, std::string(szPath).find('/'));
    char szExe[PATH_MAX];
    // readlink does not terminate its result, so one byte is kept free and the terminator is
    // written on the next lines.
    const ssize_t nExe = readlink("/proc/self/exe", szExe, sizeof szExe - 1);
    ASSERT_GT(nExe, 0);
    szExe[nExe] = '\0';
    // Converting the reported name back must give the kernel's own path of the running executable.
    EXPECT_EQ(std::string(szExe), Native(szPath));

    // Cut to the buffer with a terminator, as Windows does.
    char szSmall[4];
    // With a 4-byte buffer the call returns 4, the buffer size, and sets
    // ERROR_INSUFFICIENT_BUFFER. It keeps three characters plus a terminator, so szSmall reads
    // "C:\", the same first three characters as the full name.
    EXPECT_EQ(4u, GetModuleFileNameA(nullptr, szSmall, sizeof szSmall));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
    EXPECT_EQ(std::string(szPath, 3), std::string(szSmall));
}

// Root can write past mode bits at the kernel level. These refusals can therefore hold under root
// only if the services check the read-only state themselves.
TEST(ServicesPosixTest, ReadOnlyIsTheOwnerWriteBitAndStopsEvenRoot) {
    ScratchDir scratch;
    const std::string strFile = scratch / "ro.txt";
    WriteBytes(strFile, "keep");
    ASSERT_TRUE(SetFileAttributesA(strFile.c_str(), FILE_ATTRIBUTE_READONLY));
    struct stat st;
    ASSERT_EQ(0, stat(Native(strFile).c_str(), &st));
    // Setting read-only clears the write bits of owner, group and other alike (mask 0222), not
    // just the owner's.
    EXPECT_EQ(0u, st.st_mode & 0222);
    EXPECT_EQ(FILE_ATTRIBUTE_READONLY, GetFileAttributesA(strFile.c_str()));

    // CREATE_ALWAYS would truncate the file, so it must fail with ERROR_ACCESS_DENIED, as on
    // Windows, rather than replace the contents.
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA(strFile.c_str(), GENERIC_WRITE, 0, nullptr,
                                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    // Deleting the file and replacing it by a move are refused too. The unchanged "keep" below
    // shows that none of the three calls touched the data.
    EXPECT_FALSE(DeleteFileA(strFile.c_str()));
    WriteBytes(scratch / "new.txt", "new");
    EXPECT_FALSE(MoveFileExA((scratch / "new.txt").c_str(), strFile.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ("keep", ReadBytes(strFile));

    // Once FILE_ATTRIBUTE_NORMAL is set back, GetFileAttributesA reports it again and the same
    // replacing move now succeeds.
    ASSERT_TRUE(SetFileAttributesA(strFile.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(FILE_ATTRIBUTE_NORMAL, GetFileAttributesA(strFile.c_str()));
    EXPECT_TRUE(MoveFileExA((scratch / "new.txt").c_str(), strFile.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ("new", ReadBytes(strFile));
}

TEST(ServicesPosixTest, ErrorsFollowWindows) {
    ScratchDir scratch;
    // A missing final name gives ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((scratch / "none").c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
    // Here the folder "no" is what is missing, and that must give ERROR_PATH_NOT_FOUND, a split
    // that Windows makes and a single ENOENT does not.
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA((scratch / "no\\such").c_str(), GENERIC_READ, 0,
                                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
    // An existing folder gives ERROR_ALREADY_EXISTS. The empty path on the next line must fail,
    // but its error code is not checked.
    EXPECT_FALSE(CreateDirectoryA(scratch.Path().c_str(), nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
    EXPECT_FALSE(CreateDirectoryA("", nullptr));
    // Opening a folder as a file with CreateFileA fails with ERROR_ACCESS_DENIED.
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA(scratch.Path().c_str(), GENERIC_READ, 0, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());

    WriteBytes(scratch / "held", "x");
    // The holder shares only reading. That alone must block the writer below, even though the
    // writer offers full sharing itself.
    HANDLE h = CreateFileA((scratch / "held").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA((scratch / "held").c_str(), GENERIC_WRITE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
    // Deleting is refused while a handle without FILE_SHARE_DELETE is open.
    EXPECT_FALSE(DeleteFileA((scratch / "held").c_str()));
    EXPECT_TRUE(CloseHandle(h));
    // A handle is dead after its first close, so closing it again fails.
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_TRUE(DeleteFileA((scratch / "held").c_str()));
}

TEST(ServicesPosixTest, FilePointerBeyond32BitsFailsWithoutAHighPart) {
    ScratchDir scratch;
    WriteBytes(scratch / "big", "x");
    HANDLE h = CreateFileA((scratch / "big").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    LONG lHigh = 1;
    // A high part of 1 with a low part of 0 asks for offset 2^32 = 4294967296 in a 1-byte file.
    // The seek succeeds and returns the low part, 0.
    EXPECT_EQ(0u, SetFilePointer(h, 0, &lHigh, FILE_BEGIN));
    // Moving 0 from the current position reports 2^32. That value does not fit in 32 bits and no
    // high-part pointer was given, so the call must fail with INVALID_SET_FILE_POINTER.
    EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(h, 0, nullptr, FILE_CURRENT));
    CloseHandle(h);
}

TEST(ServicesPosixTest, TempPathEndsWithASeparator) {
    char szTemp[MAX_PATH];
    const DWORD n = GetTempPathA(MAX_PATH, szTemp);
    ASSERT_GT(n, 0u);
    // n counts the characters without the terminator, so szTemp[n - 1] is the last character, a
    // backslash.
    EXPECT_EQ('\\', szTemp[n - 1]);
    char szTiny[2];
    // When the buffer is too small, the returned length is larger than the buffer: the size the
    // path would need.
    EXPECT_GT(GetTempPathA(sizeof szTiny, szTiny), 2u);
}

// A code page path converts only when its UTF-8 converts back to the same
// bytes: 932 has some characters under two byte forms (NEC and IBM), and
// both would name one file, so only the form that comes back is taken.
TEST(ServicesPosixTest, CodePageNamesConvertOnlyWhenTheyComeBack) {
    // A null pszUtf8 marks a name that must be refused. Otherwise it is the exact UTF-8 that the
    // name must convert to.
    struct Case {
        const char* pszWhat;
        const char* pszName;  // code page 932
        const char* pszUtf8;  // nullptr: refused
    };
    const Case cases[] = {
        {"\xE8\xA1\xA8, 0x5C second byte", "\x95\x5C", "\xE8\xA1\xA8"},
        {"\xE3\x82\xBD, 0x5C second byte", "\x83\x5C", "\xE3\x82\xBD"},
        {"full-width tilde", "\x81\x60", "\xEF\xBD\x9E"},
        {"IBM form that comes back", "\xFA\x5C", "\xE7\xBA\x8A"},
        {"NEC form that comes back", "\x87\x54", "\xE2\x85\xA0"},
        {"NEC-selected IBM form of 0xFA5C", "\xED\x40", nullptr},
        {"NEC-selected IBM form of 0xFA5D", "\xED\x41", nullptr},
        {"NEC-selected IBM form of 0x81CA", "\xEE\xF9", nullptr},
        {"IBM form of 0x8754", "\xFA\x4A", nullptr},
        {"IBM form of 0x81CA", "\xFA\x54", nullptr},
        {"NEC form of 0x81E0", "\x87\x90", nullptr},
    };
    ScratchDir scratch;
    const std::string strScratch = Native(scratch.Path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // The name sits inside a folder component followed by a backslash, so a 0x5C trail byte
        // must not be taken as a separator.
        const std::string strPath = scratch / ("a" + std::string(c.pszName) + "\\b.txt");
        std::string strNative;
        SetLastError(0);
        const bool bConverted = ToNativePath(strPath.c_str(), strNative);
        // Both error codes are read straight after their calls, before CloseHandle or any later
        // call can change them.
        const DWORD dwConvertError = GetLastError();
        // CREATE_NEW creates the name as a plain file in scratch, so a refused name must not leave
        // any file behind under another byte form.
        HANDLE h = CreateFileA((scratch / ("a" + std::string(c.pszName))).c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD dwCreateError = GetLastError();
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        if (c.pszUtf8 == nullptr) {
            EXPECT_FALSE(bConverted);
            EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_NAME), dwConvertError);
            EXPECT_EQ(INVALID_HANDLE_VALUE, h);
            EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_NAME), dwCreateError);
            // For a refused name the folder stays empty, so nothing was created under a
            // look-alike.
            EXPECT_EQ(std::vector<std::string>{}, ListFolder(scratch.Path()));
        } else {
            EXPECT_TRUE(bConverted);
            // The converted path keeps "a" and the character in one component, followed by
            // "/b.txt", so the trail byte did not split it.
            EXPECT_EQ(strScratch + "a" + c.pszUtf8 + "/b.txt", strNative);
            std::string strBack;
            EXPECT_TRUE(FromNativePath(strNative, strBack));
            EXPECT_EQ(strPath, strBack);
            EXPECT_NE(INVALID_HANDLE_VALUE, h);
            EXPECT_EQ(0, access((strScratch + "a" + c.pszUtf8).c_str(), F_OK));
            // Listing through the services shows the code page form, the same bytes the test
            // created.
            EXPECT_EQ(std::vector<std::string>{"a" + std::string(c.pszName)}, ListFolder(scratch.Path()));
            // Each case expects the folder to hold at most its own file, so that file is removed
            // before the next case.
            EXPECT_TRUE(DeleteFileA((scratch / ("a" + std::string(c.pszName))).c_str()));
        }
    }
}

// A file system name without an exact code page form is no path the program
// can use: iconv would take U+00A5 to the backslash, so that a program folder
// "price" and U+00A5 would read as "price" and a separator, and the others
// to a look-alike that names another file.
TEST(ServicesPosixTest, FileSystemNamesWithoutAnExactCodePageFormAreRefused) {
    struct Case {
        const char* pszWhat;
        const char* pszUtf8;
        const char* pszName;  // code page 932; nullptr: refused
    };
    const Case cases[] = {
        {"yen sign", "\xC2\xA5", nullptr},
        {"wave dash", "\xE3\x80\x9C", nullptr},
        {"minus sign", "\xE2\x88\x92", nullptr},
        {"double vertical line", "\xE2\x80\x96", nullptr},
        {"em dash", "\xE2\x80\x94", nullptr},
        {"full-width tilde", "\xEF\xBD\x9E", "\x81\x60"},
        {"parallel to", "\xE2\x88\xA5", "\x81\x61"},
        {"horizontal bar", "\xE2\x80\x95", "\x81\x5C"},
        {"\xE8\xA1\xA8", "\xE8\xA1\xA8", "\x95\x5C"},
        {"\xE3\x82\xBD", "\xE3\x82\xBD", "\x83\x5C"},
    };
    ScratchDir scratch;
    const std::string strScratch = Native(scratch.Path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        const std::string strFolder = strScratch + "price" + c.pszUtf8;
        ASSERT_EQ(0, mkdir(strFolder.c_str(), 0777));
        // The module name is placed inside the folder under test, so a refusal is seen through
        // GetModuleFileNameA as well as FromNativePath.
        OverrideModuleFileName(strFolder + "/Update.exe");
        std::string strPath;
        SetLastError(0);
        // The trailing slash must come back as a trailing backslash, as the expected path below
        // shows.
        const bool bConverted = FromNativePath(strFolder + "/", strPath);
        const DWORD dwError = GetLastError();
        // The buffer is preset, so a refused call is checked by its return of 0 and its error
        // code, not by the buffer's contents.
        char szModule[MAX_PATH] = "unchanged";
        const DWORD nModule = GetModuleFileNameA(nullptr, szModule, MAX_PATH);
        const DWORD dwModuleError = GetLastError();
        OverrideModuleFileName("");
        if (c.pszName == nullptr) {
            EXPECT_FALSE(bConverted);
            EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_NAME), dwError);
            EXPECT_EQ(0u, nModule);
            EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_NAME), dwModuleError);
        } else {
            EXPECT_TRUE(bConverted);
            EXPECT_EQ(scratch / ("price" + std::string(c.pszName) + "\\"), strPath);
            // nModule bounds the string, so the returned count is checked along with the
            // characters.
            EXPECT_EQ(scratch / ("price" + std::string(c.pszName) + "\\Update.exe"), std::string(szModule, nModule));
        }
        // Each folder is removed again, and rmdir succeeds only if nothing was left inside it.
        ASSERT_EQ(0, rmdir(strFolder.c_str()));
    }
}

// A link to a folder is a folder to the services, as on Windows: no file is
// moved over it, nor is it deleted as a file. A link to a file is a file: a
// move replaces the link, a delete removes it, and the file it led to stays.
TEST(ServicesPosixTest, LinkToAFolderIsAFolder) {
    enum Operation { MOVE_OVER, MOVE_OVER_WRITE_THROUGH, DELETE_LINK };
    struct Case {
        const char* pszWhat;
        bool bToFolder;
        Operation operation;
        bool bDone;
    };
    const Case cases[] = {
        {"move over a link to a folder", true, MOVE_OVER, false},
        {"move through to the disk over a link to a folder", true, MOVE_OVER_WRITE_THROUGH, false},
        {"delete a link to a folder", true, DELETE_LINK, false},
        {"move over a link to a file", false, MOVE_OVER, true},
        {"delete a link to a file", false, DELETE_LINK, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        ScratchDir scratch;
        const std::string strScratch = Native(scratch.Path());
        if (c.bToFolder) {
            MakeDirectory(scratch / "target");
            WriteBytes(scratch / "target\\inside.txt", "inside");
        } else {
            WriteBytes(scratch / "target", "target");
        }
        // The link is relative, named "plugins" and leading to "target" in the same scratch
        // folder.
        ASSERT_EQ(0, symlink("target", (strScratch + "plugins").c_str()));
        WriteBytes(scratch / "new", "new");
        const std::string strLink = scratch / "plugins";
        SetLastError(0);
        BOOL bResult = FALSE;
        switch (c.operation) {
            case MOVE_OVER:
                bResult = MoveFileExA((scratch / "new").c_str(), strLink.c_str(), MOVEFILE_REPLACE_EXISTING);
                break;
            case MOVE_OVER_WRITE_THROUGH:
                bResult = MoveFileExA((scratch / "new").c_str(), strLink.c_str(),
                                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
                break;
            case DELETE_LINK:
                bResult = DeleteFileA(strLink.c_str());
                break;
        }
        const DWORD dwError = GetLastError();
        // BOOL is compared with FALSE rather than used as a bool directly.
        EXPECT_EQ(c.bDone, bResult != FALSE);
        // What the link led to is untouched either way.
        if (c.bToFolder) {
            EXPECT_EQ(std::vector<std::string>{"inside.txt"}, ListFolder(scratch / "target"));
            EXPECT_EQ("inside", ReadBytes(scratch / "target\\inside.txt"));
        } else {
            EXPECT_EQ("target", ReadBytes(scratch / "target"));
        }
        struct stat st;
        const int nLink = lstat((strScratch + "plugins").c_str(), &st);
        // errno is copied at once, before the checks below can change it.
        const int nLinkErrno = errno;
        if (!c.bDone) {
            // A refused operation reports ERROR_ACCESS_DENIED. The link must still be a link to
            // "target" and the source must still be in place.
            EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), dwError);
            ASSERT_EQ(0, nLink);
            EXPECT_TRUE(S_ISLNK(st.st_mode));
            char szTarget[16] = {};
            // readlink returns 6 for "target" and writes no terminator. The zeroed buffer and the
            // size minus one leave the string terminated.
            EXPECT_EQ(6, readlink((strScratch + "plugins").c_str(), szTarget, sizeof szTarget - 1));
            EXPECT_STREQ("target", szTarget);
            EXPECT_EQ("new", ReadBytes(scratch / "new"));
        } else if (c.operation == DELETE_LINK) {
            // The delete removed the link itself: lstat now finds nothing, while the file it led
            // to was checked above as unchanged.
            EXPECT_NE(0, nLink);
            EXPECT_EQ(ENOENT, nLinkErrno);
        } else {
            ASSERT_EQ(0, nLink);
            // The move replaced the link with a regular file holding the new data rather than
            // writing through it into the target, and the source name is gone.
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ("new", ReadBytes(strLink));
            EXPECT_FALSE(FileExists(scratch / "new"));
        }
    }
}

// The attributes that come with an identity are those GetFileAttributesA
// gives, for every kind of entry, links as themselves.
TEST(ServicesPosixTest, IdentityBringsTheAttributesOfTheNameItself) {
    ScratchDir scratch;
    const std::string strScratch = Native(scratch.Path());
    WriteBytes(scratch / "plain", "plain");
    WriteBytes(scratch / "locked", "locked");
    // The write bits are cleared with chmod rather than SetFileAttributesA, so the identity call
    // must derive read-only from the mode bits.
    ASSERT_EQ(0, chmod((strScratch + "locked").c_str(), 0444));
    MakeDirectory(scratch / "folder");
    ASSERT_EQ(0, symlink("folder", (strScratch + "to_folder").c_str()));
    ASSERT_EQ(0, symlink("plain", (strScratch + "to_file").c_str()));
    ASSERT_EQ(0, symlink("nowhere", (strScratch + "dangling").c_str()));
    // Every link reports FILE_ATTRIBUTE_REPARSE_POINT, with DIRECTORY added only when the link
    // leads to a folder. A dangling link is still found, so the lookup looks at the name and not
    // at what it leads to.
    const std::pair<const char*, DWORD> cases[] = {
        {"plain", FILE_ATTRIBUTE_NORMAL},
        {"locked", FILE_ATTRIBUTE_READONLY},
        {"folder", FILE_ATTRIBUTE_DIRECTORY},
        {"to_folder", FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY},
        {"to_file", FILE_ATTRIBUTE_REPARSE_POINT},
        {"dangling", FILE_ATTRIBUTE_REPARSE_POINT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const std::string strPath = scratch / c.first;
        FileIdentity identity;
        DWORD dwAttributes = 0;
        ASSERT_TRUE(GetFileIdentity(strPath.c_str(), &identity, &dwAttributes));
        EXPECT_EQ(c.second, dwAttributes);
        EXPECT_EQ(GetFileAttributesA(strPath.c_str()), dwAttributes);
        struct stat st;
        ASSERT_EQ(0, lstat((strScratch + c.first).c_str(), &st));
        // The index must equal lstat's inode, which is the link's own inode and not its target's.
        EXPECT_EQ(static_cast<uint64_t>(st.st_ino), identity.nIndex);
    }
    FileIdentity identity;
    DWORD dwAttributes = 0;
    EXPECT_FALSE(GetFileIdentity((scratch / "missing").c_str(), &identity, &dwAttributes));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

// Two holds of one folder are each whole: the first one's end leaves the
// second acting in that folder, whatever another hold opens meanwhile.
TEST(ServicesPosixTest, AHoldOutlivesAnEarlierHoldOfItsFolder) {
    ScratchDir scratch;
    MakeDirectory(scratch / "inst");
    MakeDirectory(scratch / "inst\\f");
    MakeDirectory(scratch / "inst\\g");
    WriteBytes(scratch / "inst\\f\\x.txt", "x");
    WriteBytes(scratch / "inst\\g\\y.txt", "y");
    // Confinement is set before any hold is taken.
    ASSERT_TRUE(ConfineChangesTo((scratch / "inst").c_str()));
    // Both holds name the same file, so they work in one folder.
    const HANDLE hFirst = HoldWayTo((scratch / "inst\\f\\x.txt").c_str());
    const HANDLE hSecond = HoldWayTo((scratch / "inst\\f\\x.txt").c_str());
    ASSERT_NE(INVALID_HANDLE_VALUE, hFirst);
    ASSERT_NE(INVALID_HANDLE_VALUE, hSecond);
    ReleaseWay(hFirst);
    // Another folder's hold, which may be given what the first one let go.
    const HANDLE hOther = HoldWayTo((scratch / "inst\\g\\y.txt").c_str());
    ASSERT_NE(INVALID_HANDLE_VALUE, hOther);
    // Through the second hold, the path in f still resolves to x.txt.
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL), GetFileAttributesA((scratch / "inst\\f\\x.txt").c_str()));
    // y.txt exists only in g. Finding it under f would mean the path had reached g, the other
    // hold's folder.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((scratch / "inst\\f\\y.txt").c_str()));
    ReleaseWay(hOther);
    // All holds are released before ConfineChangesTo is called with nullptr.
    ReleaseWay(hSecond);
    ConfineChangesTo(nullptr);
}

// DELETE is an access of its own in the share checks, both ways: it needs
// FILE_SHARE_DELETE from every handle open on the file, and while it is
// open every later handle must give FILE_SHARE_DELETE.
TEST(ServicesPosixTest, DeleteAccessAndDeleteSharing) {
    const DWORD kAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const DWORD kNoDelete = FILE_SHARE_READ | FILE_SHARE_WRITE;
    struct Case {
        const char* pszWhat;
        DWORD dwHeldAccess;
        DWORD dwHeldShare;
        DWORD dwAccess;
        DWORD dwShare;
        bool bOpens;
    };
    // First row: the holder shares only reading, so a request for DELETE fails even though the
    // requester shares everything. Fourth row: a held DELETE handle makes a later reader fail
    // unless the reader offers FILE_SHARE_DELETE.
    const Case cases[] = {
        {"delete against a reader without delete sharing", GENERIC_READ, FILE_SHARE_READ, DELETE, kAll, false},
        {"delete and read against a writer without delete sharing", GENERIC_READ | GENERIC_WRITE, kNoDelete,
         DELETE | GENERIC_READ, kAll, false},
        {"delete against a reader that shares it", GENERIC_READ, kAll, DELETE, kAll, true},
        {"reader without delete sharing against delete", DELETE, kAll, GENERIC_READ, kNoDelete, false},
        {"reader with delete sharing against delete", DELETE, kAll, GENERIC_READ, kAll, true},
        {"delete against delete without delete sharing", DELETE, kNoDelete, DELETE, kAll, false},
        {"delete without delete sharing against delete", DELETE, kAll, DELETE, kNoDelete, false},
        {"delete against delete, both shared", DELETE, kAll, DELETE, kAll, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        ScratchDir scratch;
        const std::string strFile = scratch / "Uninstallinf.dat";
        WriteBytes(strFile, "manifest");
        // The held handle is opened first, and its access and sharing are what the second open is
        // checked against.
        HANDLE hHeld = CreateFileA(strFile.c_str(), c.dwHeldAccess, c.dwHeldShare, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, hHeld);
        SetLastError(0);
        HANDLE h = CreateFileA(strFile.c_str(), c.dwAccess, c.dwShare, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(c.bOpens, h != INVALID_HANDLE_VALUE);
        if (h != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(h));
        } else {
            EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
        }
        EXPECT_TRUE(CloseHandle(hHeld));
        // Once the first handle is closed nothing stands in the way.
        h = CreateFileA(strFile.c_str(), c.dwAccess, c.dwShare, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
        EXPECT_NE(INVALID_HANDLE_VALUE, h);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        // Opening with DELETE never removes or changes the data.
        EXPECT_EQ("manifest", ReadBytes(strFile));
    }

    // DELETE alone opens a read-only file (only deleting it is refused), and
    // gives neither reading nor writing.
    ScratchDir scratch;
    const std::string strFile = scratch / "ro.dat";
    WriteBytes(strFile, "keep");
    ASSERT_TRUE(SetFileAttributesA(strFile.c_str(), FILE_ATTRIBUTE_READONLY));
    // DELETE access alone opens the read-only file.
    HANDLE h = CreateFileA(strFile.c_str(), DELETE, kAll, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    char cByte = 0;
    // dwDone is preset to 1, and only the failure and its error code are checked.
    DWORD dwDone = 1;
    EXPECT_FALSE(ReadFile(h, &cByte, 1, &dwDone, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_FALSE(WriteFile(h, "x", 1, &dwDone, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_TRUE(CloseHandle(h));
    // Closing the DELETE handle deletes nothing, and DeleteFileA is still refused while the file
    // is read-only.
    EXPECT_FALSE(DeleteFileA(strFile.c_str()));
    EXPECT_EQ("keep", ReadBytes(strFile));
    // The file is made writable again, and the return value is not checked.
    SetFileAttributesA(strFile.c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
