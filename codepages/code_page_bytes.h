// Byte classes of a code page: which byte values lead a double-byte
// character, which may follow one, and which stand alone. Tables are built in
// for 932, 936, 949, 950 and 1361; nothing here asks the system.
#pragma once

#include <cstddef>
#include <string>

// Classes of one byte value under a code page; a value may be lead and trail at once.
enum : unsigned char {
    BYTE_CLASS_LEAD = 1,
    BYTE_CLASS_TRAIL = 2,
    BYTE_CLASS_SINGLE = 4,  // printable ASCII and the code page's own single bytes
};

struct CodePageBytes {
    unsigned int nCodePage;
    bool bDoubleByte;          // false: every byte is a character of its own
    unsigned char abClass[256];
};

// Fills bytes for nCodePage from its built-in table and returns true; for any
// other code page describes single bytes (printable ASCII) and returns false.
bool DescribeBuiltInCodePage(unsigned int nCodePage, CodePageBytes& bytes);

// Adds bClass to every byte value from bFirst to bLast.
void MarkByteRange(CodePageBytes& bytes, unsigned char bFirst, unsigned char bLast, unsigned char bClass);

// Lead-byte ranges (pairs, ending with 0, 0) of the code pages that have a
// built-in table, or null for any other code page.
const unsigned char* BuiltInLeadByteRanges(unsigned int nCodePage);

// Bytes of the character at offset i of str, 1 or 2: a lead byte with a
// trail byte after it is one character, so that trail byte (a backslash or a
// letter, say) is never taken for a character of its own.
size_t CharLengthAt(const CodePageBytes& bytes, const std::string& str, size_t i);
