#include "codepage.h"

namespace {

CodePageBytes g_activeCodePage = {0, false, {}};

}  // namespace

void DescribeCodePage(UINT nCodePage, CodePageBytes& bytes) {
    if (DescribeBuiltInCodePage(nCodePage, bytes)) return;
    // UTF-7 and UTF-8 are not walked as double-byte code pages.
    if (nCodePage == 65000 || nCodePage == 65001) return;
    CPINFO info;
    if (!GetCPInfo(nCodePage, &info) || info.MaxCharSize < 2) return;
    bool bAnyLead = false;
    for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
        MarkByteRange(bytes, info.LeadByte[i], info.LeadByte[i + 1], BYTE_CLASS_LEAD);
        bAnyLead = true;
    }
    // Without reported ranges the code page is treated as single-byte.
    if (!bAnyLead) return;
    bytes.bDoubleByte = true;
    MarkByteRange(bytes, 0x01, 0xFE, BYTE_CLASS_TRAIL);
}

void LoadActiveCodePage() { UseCodePage(GetACP()); }

void UseCodePage(UINT nCodePage) { DescribeCodePage(nCodePage, g_activeCodePage); }

const CodePageBytes& ActiveCodePage() { return g_activeCodePage; }
