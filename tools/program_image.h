// What kind of program a file is, read from its header: a Windows program
// (PE) or a Linux one (ELF), for which platform a bundle is, what the
// program must be named there, and whether it carries debug information.
#pragma once

#include <cstdint>
#include <string>

enum ProgramPlatform {
    PROGRAM_NONE,     // no executable this updater can be
    PROGRAM_WINDOWS,  // PE: Update.exe
    PROGRAM_NATIVE,   // ELF: Update
};

struct ProgramImage {
    ProgramPlatform platform = PROGRAM_NONE;
    std::string strKind;       // "a Windows program (PE32, x86)"; for none, why it is none
    uint64_t nDebugBytes = 0;  // bytes in sections named .debug* or .zdebug*
    uint64_t nSignatureBytes = 0;  // a Windows program's certificate table: its Authenticode signatures
};

// Programs are a few MiB; a file is read no further than this.
const uint64_t MAX_PROGRAM_BYTES = 1u << 30;

// Reads the headers and section names in strBytes, the whole file. Nothing
// past its end is read, whatever the header's numbers say.
ProgramImage ReadProgramImage(const std::string& strBytes);

// Reads the file at strPath (at most MAX_PROGRAM_BYTES of it) and its image.
// False with the reason when the file cannot be read.
bool ReadProgramFile(const std::string& strPath, ProgramImage& image, std::string& strError);

// The name a bundle gives its program (file_names.h).
const char* ProgramFileName(ProgramPlatform platform);
