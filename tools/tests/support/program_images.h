// Small program files for the tool's tests: the headers that tell a Windows
// program (PE) from a Linux one (ELF), with or without a debug section.
#pragma once

#include <string>

// A 32-bit Windows executable: DOS header, PE header, a .text section and,
// with bDebug, a .debug_info section named through the COFF string table,
// as MinGW writes it. binutils' strip takes it.
std::string WindowsProgramBytes(bool bDebug);

// A 64-bit Linux executable (x86-64): ELF header and, with bDebug, a section
// table with .shstrtab and .debug_info.
std::string LinuxProgramBytes(bool bDebug);
