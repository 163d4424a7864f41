#include "support/program_images.h"

#include <cstdint>

namespace {

void Put16(std::string& str, size_t nAt, uint32_t n) {
    str[nAt] = static_cast<char>(n & 0xFF);
    str[nAt + 1] = static_cast<char>((n >> 8) & 0xFF);
}

void Put32(std::string& str, size_t nAt, uint32_t n) {
    Put16(str, nAt, n & 0xFFFF);
    Put16(str, nAt + 2, n >> 16);
}

void Put64(std::string& str, size_t nAt, uint64_t n) {
    Put32(str, nAt, static_cast<uint32_t>(n));
    Put32(str, nAt + 4, static_cast<uint32_t>(n >> 32));
}

}  // namespace

std::string WindowsProgramBytes(bool bDebug) {
    const size_t nPe = 0x40;                   // e_lfanew
    const size_t nOptional = 0xE0;             // a PE32 optional header
    const size_t nSections = nPe + 4 + 20 + nOptional;
    const uint32_t nCount = bDebug ? 2 : 1;
    const size_t nRaw = 0x200;                 // file alignment; each section's bytes
    const size_t nFirst = 0x200;               // the headers fit below it
    const std::string strNames = ".debug_info";
    std::string str(nFirst + nRaw * nCount, '\0');
    str[0] = 'M';
    str[1] = 'Z';
    Put32(str, 0x3C, nPe);
    str.replace(nPe, 4, std::string("PE\0\0", 4));
    Put16(str, nPe + 4, 0x14C);                                    // Machine: i386
    Put16(str, nPe + 6, nCount);                                   // NumberOfSections
    Put32(str, nPe + 12, bDebug ? nFirst + nRaw * nCount : 0);     // PointerToSymbolTable (the string table)
    Put16(str, nPe + 20, nOptional);                               // SizeOfOptionalHeader
    Put16(str, nPe + 22, 0x0102);                                  // EXECUTABLE_IMAGE | 32BIT_MACHINE
    Put16(str, nPe + 24, 0x10B);                                   // PE32
    const struct {
        const char* pszName;
        uint32_t nAddress;
        uint32_t nFlags;
    } sections[] = {{".text", 0x1000, 0x60000020}, {"/4", 0x2000, 0x42000040}};
    for (uint32_t i = 0; i < nCount; ++i) {
        const size_t nAt = nSections + 40 * i;
        str.replace(nAt, std::string(sections[i].pszName).size(), sections[i].pszName);
        Put32(str, nAt + 8, nRaw);                       // VirtualSize
        Put32(str, nAt + 12, sections[i].nAddress);      // VirtualAddress
        Put32(str, nAt + 16, nRaw);                      // SizeOfRawData
        Put32(str, nAt + 20, nFirst + nRaw * i);         // PointerToRawData
        Put32(str, nAt + 36, sections[i].nFlags);        // Characteristics
    }
    for (size_t i = nFirst; i < nFirst + nRaw; ++i) str[i] = '\xC3';  // ret
    if (bDebug) {
        // The string table: its size, then the names the sections point into at offset 4.
        std::string strTable(4, '\0');
        strTable += strNames + '\0';
        Put32(strTable, 0, static_cast<uint32_t>(strTable.size()));
        str += strTable;
    }
    return str;
}

std::string LinuxProgramBytes(bool bDebug) {
    std::string str(64, '\0');
    str.replace(0, 4, "\x7F" "ELF");
    str[4] = 2;                   // 64-bit
    str[5] = 1;                   // little-endian
    str[6] = 1;                   // version
    Put16(str, 16, 2);            // ET_EXEC
    Put16(str, 18, 0x3E);         // x86-64
    Put32(str, 20, 1);
    Put16(str, 52, 64);           // e_ehsize
    Put16(str, 58, 64);           // e_shentsize
    if (!bDebug) return str;
    const std::string strNames = std::string("\0.shstrtab\0.debug_info\0", 23);
    const size_t nNames = str.size();
    str += strNames;
    str += std::string(16, 'd');  // the debug section's bytes
    const size_t nTable = (str.size() + 7) / 8 * 8;
    str.resize(nTable + 3 * 64, '\0');
    Put64(str, 40, nTable);       // e_shoff
    Put16(str, 60, 3);            // e_shnum: the null section, .shstrtab, .debug_info
    Put16(str, 62, 1);            // e_shstrndx
    // .shstrtab
    Put32(str, nTable + 64 + 0, 1);
    Put32(str, nTable + 64 + 4, 3);  // SHT_STRTAB
    Put64(str, nTable + 64 + 24, nNames);
    Put64(str, nTable + 64 + 32, strNames.size());
    // .debug_info
    Put32(str, nTable + 128 + 0, 11);
    Put32(str, nTable + 128 + 4, 1);  // SHT_PROGBITS
    Put64(str, nTable + 128 + 24, nNames + strNames.size());
    Put64(str, nTable + 128 + 32, 16);
    return str;
}
