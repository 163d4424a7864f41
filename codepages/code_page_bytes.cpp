/*
 * Builds a 256-entry class table for a code page from short built-in lists of byte ranges, and
 * splits strings into characters with that table. DescribeBuiltInCodePage zeroes the table, marks
 * printable ASCII as single bytes for any code page, and only when FindTable knows the code page
 * also sets bDoubleByte and ORs in the lead, trail and extra single ranges through MarkRanges.
 * CharLengthAt reads only that filled table, so a CodePageBytes must be described before it is
 * used.
 */
#include "code_page_bytes.h"

#include <cstring>

namespace {

struct DoubleByteTable {
    unsigned int nCodePage;
    unsigned char abLead[8];   // pairs of first and last, ending with 0, 0
    unsigned char abTrail[6];  // the same
    unsigned char abSingle[2]; // beyond printable ASCII; 0, 0 for none
};

// The value 0 is never a lead, trail or extra single byte, so 0, 0 ends a list.
const DoubleByteTable kTables[] = {
    {932, {0x81, 0x9F, 0xE0, 0xFC}, {0x40, 0x7E, 0x80, 0xFC}, {0xA1, 0xDF}},
    {936, {0x81, 0xFE}, {0x40, 0xFE}, {}},
    {949, {0x81, 0xFE}, {0x41, 0xFE}, {}},
    {950, {0x81, 0xFE}, {0x40, 0x7E, 0xA1, 0xFE}, {}},
    {1361, {0x81, 0xD3, 0xD8, 0xDE, 0xE0, 0xF9}, {0x31, 0x7E, 0x81, 0xFE}, {}},
};

const DoubleByteTable* FindTable(unsigned int nCodePage) {
    for (const DoubleByteTable& table : kTables) {
        if (table.nCodePage == nCodePage) return &table;
    }
    return nullptr;
}

void MarkRanges(CodePageBytes& bytes, const unsigned char* pRanges, size_t nBytes, unsigned char bClass) {
    // Stops at the first pair that starts with 0 or at the array's end, whichever comes first, so
    // a list that fills every slot needs no closing 0, 0.
    for (size_t i = 0; i + 1 < nBytes && pRanges[i] != 0; i += 2) MarkByteRange(bytes, pRanges[i], pRanges[i + 1], bClass);
}

}  // namespace

void MarkByteRange(CodePageBytes& bytes, unsigned char bFirst, unsigned char bLast, unsigned char bClass) {
    // The counter is unsigned rather than unsigned char, so a bLast of 0xFF ends the loop at 256
    // instead of wrapping to 0 and never ending.
    for (unsigned n = bFirst; n <= bLast; ++n) bytes.abClass[n] |= bClass;
}

bool DescribeBuiltInCodePage(unsigned int nCodePage, CodePageBytes& bytes) {
    std::memset(&bytes, 0, sizeof bytes);
    bytes.nCodePage = nCodePage;
    MarkByteRange(bytes, 0x20, 0x7E, BYTE_CLASS_SINGLE);
    const DoubleByteTable* pTable = FindTable(nCodePage);
    // An unknown code page keeps the ASCII marks and a false bDoubleByte, so the caller still gets
    // a usable single-byte table.
    if (pTable == nullptr) return false;
    bytes.bDoubleByte = true;
    MarkRanges(bytes, pTable->abLead, sizeof pTable->abLead, BYTE_CLASS_LEAD);
    MarkRanges(bytes, pTable->abTrail, sizeof pTable->abTrail, BYTE_CLASS_TRAIL);
    MarkRanges(bytes, pTable->abSingle, sizeof pTable->abSingle, BYTE_CLASS_SINGLE);
    return true;
}

const unsigned char* BuiltInLeadByteRanges(unsigned int nCodePage) {
    const DoubleByteTable* pTable = FindTable(nCodePage);
    return pTable != nullptr ? pTable->abLead : nullptr;
}

size_t CharLengthAt(const CodePageBytes& bytes, const std::string& str, size_t i) {
    // A lead byte at the last offset, or one followed by a byte that is not a trail, counts as one
    // byte.
    if (bytes.bDoubleByte && i + 1 < str.size() &&
        (bytes.abClass[static_cast<unsigned char>(str[i])] & BYTE_CLASS_LEAD) &&
        (bytes.abClass[static_cast<unsigned char>(str[i + 1])] & BYTE_CLASS_TRAIL)) {
        return 2;
    }
    return 1;
}
