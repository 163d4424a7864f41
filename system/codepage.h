// Byte classes of the active code page, which decide how path bytes are walked.
// The code page is read once at start (LoadActiveCodePage) and never changes
// during a run; tests may pick one explicitly with UseCodePage.
#pragma once

#include "code_page_bytes.h"
#include "winapi.h"

// Fills bytes for nCodePage: the built-in table for 932, 936, 949, 950 and
// 1361, the system's lead-byte ranges (GetCPInfo) for other double-byte code
// pages, single-byte for everything else, including code pages the system
// does not know.
void DescribeCodePage(UINT nCodePage, CodePageBytes& bytes);

void LoadActiveCodePage();
void UseCodePage(UINT nCodePage);
const CodePageBytes& ActiveCodePage();
