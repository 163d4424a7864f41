/*
 * Recognises a program file from its leading bytes and header fields alone. ReadProgramImage picks
 * PE or ELF by the first bytes. ReadPe and ReadElf read fields through Bytes, testing ranges with
 * Has before reading. They fill a ProgramImage with the platform, a description, the summed size
 * of debug sections and, for PE, the certificate table's size. Every refusal goes through None,
 * which leaves the platform PROGRAM_NONE and puts the reason in strKind.
 */
#include "program_image.h"

#include <cstdlib>

#include "file_names.h"
#include "host_files.h"

namespace {

// Little-endian fields by offset; a field past the end reads as absent.
class Bytes {
public:
    explicit Bytes(const std::string& str) : m_str(str) {}

    // Testing nAt first keeps size - nAt from wrapping; with 100 bytes, Has(96, 4) is true and
    // Has(97, 4) false.
    bool Has(uint64_t nAt, uint64_t nSize) const { return nAt <= m_str.size() && nSize <= m_str.size() - nAt; }

    // Assembles nSize bytes most significant first: for bytes 01 02, little-endian gives 0x0201
    // (513) and big-endian 0x0102 (258). It checks no range itself, so callers test Has first.
    uint64_t Get(uint64_t nAt, int nSize, bool bBigEndian = false) const {
        uint64_t n = 0;
        for (int i = 0; i < nSize; ++i) {
            const int nByte = bBigEndian ? i : nSize - 1 - i;
            n = (n << 8) | static_cast<unsigned char>(m_str[static_cast<size_t>(nAt) + nByte]);
        }
        return n;
    }

    // The NUL-terminated text at nAt, or empty when it runs past the end.
    std::string Text(uint64_t nAt) const {
        if (nAt >= m_str.size()) return std::string();
        const size_t nEnd = m_str.find('\0', static_cast<size_t>(nAt));
        return nEnd == std::string::npos ? std::string() : m_str.substr(static_cast<size_t>(nAt), nEnd - nAt);
    }

    size_t Size() const { return m_str.size(); }

private:
    const std::string& m_str;
};

bool IsDebugSection(const std::string& strName) {
    return strName.compare(0, 6, ".debug") == 0 || strName.compare(0, 7, ".zdebug") == 0;
}

ProgramImage None(const std::string& strWhy) {
    ProgramImage image;
    image.strKind = strWhy;
    return image;
}

const char* PeMachine(uint64_t nMachine) {
    switch (nMachine) {
        case 0x14C: return "x86";
        case 0x8664: return "x86-64";
        case 0xAA64: return "ARM64";
        default: return "another processor";
    }
}

const char* ElfMachine(uint64_t nMachine) {
    switch (nMachine) {
        case 3: return "x86";
        case 62: return "x86-64";
        case 183: return "AArch64";
        default: return "another processor";
    }
}

ProgramImage ReadPe(const Bytes& bytes) {
    const char* pszCut = "a Windows header cut short";
    // The 4 bytes at 0x3C say where the Windows header starts, and its first 24 bytes must be in
    // the file.
    if (!bytes.Has(0x3C, 4)) return None(pszCut);
    const uint64_t nPe = bytes.Get(0x3C, 4);
    // The signature, then the file header: machine, sections, time stamp, symbol table and its count,
    // optional header size, flags.
    if (!bytes.Has(nPe, 24) || bytes.Get(nPe, 4) != 0x4550) return None("an MS-DOS header without a Windows one");
    const uint64_t nMachine = bytes.Get(nPe + 4, 2);
    const uint64_t nSections = bytes.Get(nPe + 6, 2);
    const uint64_t nSymbols = bytes.Get(nPe + 12, 4);
    const uint64_t nSymbolCount = bytes.Get(nPe + 16, 4);
    const uint64_t nOptional = bytes.Get(nPe + 20, 2);
    const uint64_t nFlags = bytes.Get(nPe + 22, 2);
    // Both flag tests come before the optional header is read, so an object file or DLL is refused
    // for what it is, not as a short header.
    if ((nFlags & 0x0002) == 0) return None("a Windows object file, not an executable");
    if ((nFlags & 0x2000) != 0) return None("a Windows library (DLL), not a program");
    if (nOptional < 2 || !bytes.Has(nPe + 24, 2)) return None(pszCut);
    const uint64_t nMagic = bytes.Get(nPe + 24, 2);
    if (nMagic != 0x10B && nMagic != 0x20B) return None("a Windows header of an unknown kind");
    // The section table starts right after the optional header, whose size the file header gives;
    // each entry is 40 bytes.
    const uint64_t nTable = nPe + 24 + nOptional;
    if (!bytes.Has(nTable, nSections * 40)) return None(pszCut);
    ProgramImage image;
    image.platform = PROGRAM_WINDOWS;
    image.strKind = std::string("a Windows program (") + (nMagic == 0x10B ? "PE32" : "PE32+") + ", " +
                    PeMachine(nMachine) + ")";
    // The data directories follow the optional header's fixed part; the fifth
    // is the certificate table (a file offset and a size).
    const uint64_t nDirectories = nPe + 24 + (nMagic == 0x10B ? 96 : 112);
    // The directory count is the 4 bytes just before the directories; when they cannot be read it
    // is 0 and no signature size is taken.
    const uint64_t nDirectoryCount = bytes.Has(nDirectories - 4, 4) ? bytes.Get(nDirectories - 4, 4) : 0;
    // The fifth entry must be counted, lie inside the optional header, before the section table,
    // and be in the file; its size at +4 becomes nSignatureBytes, so 0 means no certificate table.
    if (nDirectoryCount > 4 && nDirectories + 5 * 8 <= nTable && bytes.Has(nDirectories + 4 * 8, 8)) {
        image.nSignatureBytes = bytes.Get(nDirectories + 4 * 8 + 4, 4);
    }
    // Names longer than 8 bytes are "/offset" into the string table after the symbols.
    const uint64_t nStrings = nSymbols + nSymbolCount * 18;
    for (uint64_t i = 0; i < nSections; ++i) {
        const uint64_t nAt = nTable + i * 40;
        std::string strName;
        // Names stop at the first NUL or after 8 bytes; the reads stay in range because Has
        // covered the whole table.
        for (uint64_t j = 0; j < 8 && bytes.Get(nAt + j, 1) != 0; ++j) strName += static_cast<char>(bytes.Get(nAt + j, 1));
        if (strName.size() > 1 && strName[0] == '/' && nSymbols != 0) {
            const uint64_t nOffset = std::strtoull(strName.c_str() + 1, nullptr, 10);
            strName = bytes.Text(nStrings + nOffset);
        }
        if (IsDebugSection(strName)) image.nDebugBytes += bytes.Get(nAt + 16, 4);
    }
    return image;
}

ProgramImage ReadElf(const Bytes& bytes) {
    const char* pszCut = "a Linux header cut short";
    if (!bytes.Has(0, 52)) return None(pszCut);
    const uint64_t nClass = bytes.Get(4, 1);
    const uint64_t nData = bytes.Get(5, 1);
    if ((nClass != 1 && nClass != 2) || (nData != 1 && nData != 2)) return None("a Linux header of an unknown kind");
    const bool b64 = nClass == 2;
    const bool bBig = nData == 2;
    if (!bytes.Has(0, b64 ? 64 : 52)) return None(pszCut);
    const uint64_t nType = bytes.Get(16, 2, bBig);
    if (nType != 2 && nType != 3) return None("a Linux object or core file, not an executable");
    const uint64_t nMachine = bytes.Get(18, 2, bBig);
    const uint64_t nTable = b64 ? bytes.Get(40, 8, bBig) : bytes.Get(32, 4, bBig);
    const uint64_t nEntrySize = bytes.Get(b64 ? 58 : 46, 2, bBig);
    const uint64_t nCount = bytes.Get(b64 ? 60 : 48, 2, bBig);
    const uint64_t nNamesIndex = bytes.Get(b64 ? 62 : 50, 2, bBig);
    ProgramImage image;
    image.platform = PROGRAM_NATIVE;
    image.strKind = std::string("a Linux program (ELF, ") + ElfMachine(nMachine) + ")";
    // An entry smaller than this could not hold the name, offset and size fields read below, so
    // such a table is left unread.
    const uint64_t nMinimum = b64 ? 64 : 40;
    if (nCount == 0 || nEntrySize < nMinimum || nNamesIndex >= nCount || !bytes.Has(nTable, nCount * nEntrySize)) {
        return image;  // no section table to read: nothing known to strip
    }
    // Per section: its name's offset at 0; its file offset and size at 24 and 32 (64-bit) or 16 and 20.
    const int nWord = b64 ? 8 : 4;
    const uint64_t nOffsetAt = b64 ? 24 : 16;
    // nNames is the file offset of the section holding the names, taken from the entry that
    // nNamesIndex picks.
    const uint64_t nNames = bytes.Get(nTable + nNamesIndex * nEntrySize + nOffsetAt, nWord, bBig);
    for (uint64_t i = 0; i < nCount; ++i) {
        const uint64_t nAt = nTable + i * nEntrySize;
        // Each name sits at the entry's 4-byte offset into that section; a name past the end reads
        // as empty and so never counts as debug.
        const std::string strName = bytes.Text(nNames + bytes.Get(nAt, 4, bBig));
        if (IsDebugSection(strName)) image.nDebugBytes += bytes.Get(nAt + nOffsetAt + nWord, nWord, bBig);
    }
    return image;
}

}  // namespace

ProgramImage ReadProgramImage(const std::string& strBytes) {
    const Bytes bytes(strBytes);
    // compare on a shorter string reports inequality, so files under 2 or 4 bytes fall through to
    // the refusal.
    if (strBytes.compare(0, 2, "MZ") == 0) return ReadPe(bytes);
    if (strBytes.compare(0, 4, "\x7F" "ELF") == 0) return ReadElf(bytes);
    return None("neither a Windows program (PE) nor a Linux one (ELF)");
}

// False means only that the file could not be read; a file that is no program still gives true,
// with PROGRAM_NONE and the reason in image.strKind.
bool ReadProgramFile(const std::string& strPath, ProgramImage& image, std::string& strError) {
    std::string strBytes;
    uint64_t nSize = 0;
    if (!ReadHostFile(strPath, MAX_PROGRAM_BYTES, strBytes, nSize, strError)) return false;
    image = ReadProgramImage(strBytes);
    return true;
}

const char* ProgramFileName(ProgramPlatform platform) {
    return platform == PROGRAM_NATIVE ? PROGRAM_NAME_NATIVE : PROGRAM_NAME_WINDOWS;
}
