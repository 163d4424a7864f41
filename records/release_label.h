// A release's name for people ("1.1.0"), as the catalog and the installed
// release record store it: 64 bytes of UTF-8, NUL-padded.
#pragma once

#include <cstddef>
#include <string>

const size_t RELEASE_LABEL_SIZE = 64;

// Why strLabel cannot be stored (empty, longer than 64 bytes, not UTF-8, or
// holding a control byte), or nullptr when it can.
const char* ReleaseLabelProblem(const std::string& strLabel);

// Reads the 64 stored bytes at p into strLabel: the text before the padding,
// which must be all NUL. False with the reason in strWhy otherwise.
bool ReadReleaseLabel(const char* p, std::string& strLabel, std::string& strWhy);

// Appends the 64 stored bytes of a label that can be stored.
void AppendReleaseLabel(std::string& strOut, const std::string& strLabel);

// "1.1.0 (release 4295032832)", for logs and the tool.
std::string DescribeRelease(const std::string& strLabel, unsigned long long nRelease);

// A release number that has no label, for people: "1.1.0" when it follows
// the suggested layout major << 32 | minor << 16 | patch with each part
// below 65536 (the top 16 bits zero), otherwise the number itself.
std::string ReleaseNumberText(unsigned long long nRelease);

// The same for logs and the tool, with the number: "1.1.0 (release
// 4295032832)", or "release 18446744073709551615" off the layout.
std::string DescribeReleaseNumber(unsigned long long nRelease);

// An update's "applies from" for logs and the tool: "any release" for 0,
// otherwise as DescribeReleaseNumber.
std::string DescribeAppliesFrom(unsigned long long nAppliesFrom);
