// Telling a Windows program from a Linux one by its header, and finding its
// debug sections, without reading past the file whatever its numbers say.
#include <gtest/gtest.h>

#include "program_image.h"
#include "support/program_images.h"

namespace {

// Writes n's low two bytes, low byte first, as the little-endian headers expect.
void Put16(std::string& str, size_t nAt, uint32_t n) {
    str[nAt] = static_cast<char>(n & 0xFF);
    str[nAt + 1] = static_cast<char>(n >> 8);
}

TEST(ToolProgramImageTest, PlatformKindAndDebugBytes) {
    std::string strDll = WindowsProgramBytes(false);
    // These offsets assume the PE header starts at 0x40. Characteristics sits 22 bytes in, and
    // 0x2102 is executable image, 32-bit machine and DLL.
    Put16(strDll, 0x40 + 22, 0x2102);  // IMAGE_FILE_DLL too
    std::string strObject = WindowsProgramBytes(false);
    // 0x0100 keeps the 32-bit machine flag but drops the executable-image flag.
    Put16(strObject, 0x40 + 22, 0x0100);  // not IMAGE_FILE_EXECUTABLE_IMAGE
    std::string strRelocatable = LinuxProgramBytes(false);
    // e_type sits at offset 16 of an ELF header.
    Put16(strRelocatable, 16, 1);  // ET_REL
    std::string strPePlus = WindowsProgramBytes(false);
    // Machine 0x8664 (x86-64), with optional-header magic 0x20B 24 bytes in, marks a PE32+ image.
    Put16(strPePlus, 0x40 + 4, 0x8664);
    Put16(strPePlus, 0x40 + 24, 0x20B);
    struct Case {
        const char* pszName;
        std::string strBytes;
        ProgramPlatform platform;
        const char* pszKind;
        uint64_t nDebugBytes;
    };
    // Only real programs get PROGRAM_WINDOWS or PROGRAM_NATIVE. Libraries, object files, text,
    // empty input and cut headers all give PROGRAM_NONE, each with its own kind text and no debug
    // bytes.
    const Case cases[] = {
        {"Windows", WindowsProgramBytes(false), PROGRAM_WINDOWS, "a Windows program (PE32, x86)", 0},
        {"Windows with debug information", WindowsProgramBytes(true), PROGRAM_WINDOWS, "a Windows program (PE32, x86)",
         0x200},
        {"64-bit Windows", strPePlus, PROGRAM_WINDOWS, "a Windows program (PE32+, x86-64)", 0},
        {"Linux", LinuxProgramBytes(false), PROGRAM_NATIVE, "a Linux program (ELF, x86-64)", 0},
        {"Linux with debug information", LinuxProgramBytes(true), PROGRAM_NATIVE, "a Linux program (ELF, x86-64)", 16},
        {"a DLL", strDll, PROGRAM_NONE, "a Windows library (DLL), not a program", 0},
        {"a Windows object file", strObject, PROGRAM_NONE, "a Windows object file, not an executable", 0},
        {"a Linux object file", strRelocatable, PROGRAM_NONE, "a Linux object or core file, not an executable", 0},
        {"text", "#!/bin/sh\necho hello\n", PROGRAM_NONE, "neither a Windows program (PE) nor a Linux one (ELF)", 0},
        {"nothing", "", PROGRAM_NONE, "neither a Windows program (PE) nor a Linux one (ELF)", 0},
        {"an MS-DOS program", std::string("MZ") + std::string(0x40, '\0'), PROGRAM_NONE,
         "an MS-DOS header without a Windows one", 0},
        {"a Windows header cut short", WindowsProgramBytes(false).substr(0, 0x60), PROGRAM_NONE,
         "a Windows header cut short", 0},
        {"a Linux header cut short", LinuxProgramBytes(false).substr(0, 40), PROGRAM_NONE, "a Linux header cut short",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const ProgramImage image = ReadProgramImage(c.strBytes);
        EXPECT_EQ(c.platform, image.platform);
        EXPECT_EQ(c.pszKind, image.strKind);
        EXPECT_EQ(c.nDebugBytes, image.nDebugBytes);
    }
    EXPECT_STREQ("Update.exe", ProgramFileName(PROGRAM_WINDOWS));
    EXPECT_STREQ("Update", ProgramFileName(PROGRAM_NATIVE));
}

TEST(ToolProgramImageTest, NumbersPointingPastTheFileAreNotFollowed) {
    // Each cut ends the file inside the section table or the string table: nothing is read beyond it.
    const std::string strWindows = WindowsProgramBytes(true);
    // Steps of 7 bytes, against every byte for the ELF image, still put cuts inside both of the
    // image's tables.
    for (size_t nCut = 0; nCut < strWindows.size(); nCut += 7) {
        const ProgramImage image = ReadProgramImage(strWindows.substr(0, nCut));
        EXPECT_EQ(0u, image.nDebugBytes) << nCut;
    }
    const std::string strLinux = LinuxProgramBytes(true);
    for (size_t nCut = 0; nCut < strLinux.size(); ++nCut) {
        const ProgramImage image = ReadProgramImage(strLinux.substr(0, nCut));
        EXPECT_EQ(0u, image.nDebugBytes) << nCut;
    }
    // A section name pointing far into a string table that is not there.
    std::string strFar = strWindows;
    // 24 bytes of signature and file header plus a 0xE0-byte PE32 optional header reach the
    // section table. One 40-byte header further on is the second section's name.
    const size_t nSecondName = 0x40 + 24 + 0xE0 + 40;
    // A name of '/' followed by digits is an offset into the string table, here far past the end
    // of the file.
    strFar.replace(nSecondName, 8, std::string("/9999999", 8));
    EXPECT_EQ(0u, ReadProgramImage(strFar).nDebugBytes);
    // A bad section name costs only the debug count; the platform is still recognised.
    EXPECT_EQ(PROGRAM_WINDOWS, ReadProgramImage(strFar).platform);
}

}  // namespace
