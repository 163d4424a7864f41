// The header of an update manifest from the vendor's UTF-8 texts.
#pragma once

#include <string>
#include <vector>

#include "manifest.h"

// Fills header's product name, registry key and value name (header zeroed
// before) in code page 932. Each text the program could not use (characters
// without a code page 932 form, a NUL, over its limit) adds one problem and
// leaves its field empty.
std::vector<std::string> FillUpdateHeader(const std::string& strProduct, const std::string& strKey,
                                          const std::string& strValue, UpdateHeader& header);
