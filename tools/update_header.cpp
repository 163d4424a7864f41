/*
 * Converts three vendor texts to code page 932 and copies each into its fixed header field,
 * checking every text instead of stopping at the first bad one. Each HeaderText row pairs a text
 * with its label, its byte limit and the field it fills, so a single loop handles all three.
 */
#include "update_header.h"

#include <cstring>

#include "cp932_text.h"
#include "texts.h"

namespace {

// Holds references into the caller's strings and header, so a row is only valid during the call
// that built it.
struct HeaderText {
    const std::string& strUtf8;
    const char* pszWhat;
    size_t nLimit;  // bytes in code page 932, without the NUL
    char* pField;
};

}  // namespace

std::vector<std::string> FillUpdateHeader(const std::string& strProduct, const std::string& strKey,
                                          const std::string& strValue, UpdateHeader& header) {
    // Zeroing first leaves a refused text's field empty; for the registry fields, a limit of
    // sizeof - 1 also leaves a terminating NUL after accepted text.
    std::memset(&header, 0, sizeof header);
    const HeaderText texts[] = {
        {strProduct, "product name", MAX_PRODUCT_NAME, header.szProductName},
        {strKey, "registry key", sizeof header.szRegistryKey - 1, header.szRegistryKey},
        {strValue, "registry value name", sizeof header.szRegistryValue - 1, header.szRegistryValue},
    };
    std::vector<std::string> problems;
    for (const HeaderText& text : texts) {
        const std::string strShown = "the " + std::string(text.pszWhat) + " '" + ShowUtf8(text.strUtf8) + "'";
        std::string strCp932;
        if (!Utf8ToCp932(text.strUtf8, strCp932)) {
            problems.push_back(strShown + " has characters with no code page 932 form: " +
                               CharactersOutsideCp932(text.strUtf8));
        } else if (strCp932.find('\0') != std::string::npos) {
            problems.push_back(strShown + " holds a NUL character");
        } else if (strCp932.size() > text.nLimit) {
            problems.push_back(strShown + " is " + std::to_string(strCp932.size()) +
                               " bytes in code page 932; it may have at most " + std::to_string(text.nLimit) +
                               " bytes");
        } else {
            std::memcpy(text.pField, strCp932.data(), strCp932.size());
        }
    }
    return problems;
}
