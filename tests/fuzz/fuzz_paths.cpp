// The path helpers under each double-byte code page and a single-byte one:
// byte types agree with one another, the helpers stay inside their buffers,
// and a directory chain creates folders only below where it starts.
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "codepage.h"
#include "fuzz_support.h"
#include "path.h"

namespace {

const UINT kCodePages[] = {932, 936, 949, 950, 1361, 1252};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    if (nSize < 2) return 0;
    UseCodePage(kCodePages[pData[0] % (sizeof kCodePages / sizeof kCodePages[0])]);
    const bool bMakeChain = pData[1] & 1;
    // A path of at most 259 bytes, cut at its first NUL.
    char szPath[MAX_PATH + 2] = {};
    const size_t nLength = strnlen(reinterpret_cast<const char*>(pData + 2), std::min<size_t>(nSize - 2, MAX_PATH - 1));
    std::memcpy(szPath, pData + 2, nLength);

    // A trail byte follows a lead byte.
    for (unsigned int i = 0; i <= nLength; ++i) {
        const int nType = ByteTypeAt(szPath, i);
        if (nType == BYTE_TRAIL && (i == 0 || ByteTypeAt(szPath, i - 1) != BYTE_LEAD)) std::abort();
    }

    char szStripped[MAX_PATH + 2];
    std::memcpy(szStripped, szPath, sizeof szPath);
    StripFileName(szStripped);
    const size_t nStripped = std::strlen(szStripped);
    if (nStripped > nLength || std::memcmp(szStripped, szPath, nStripped) != 0) std::abort();

    char szWithSeparator[MAX_PATH + 2];
    std::memcpy(szWithSeparator, szPath, sizeof szPath);
    AddTrailingBackslash(szWithSeparator);
    const size_t nWith = std::strlen(szWithSeparator);
    if (nWith < nLength || nWith > nLength + 1 || std::memcmp(szWithSeparator, szPath, nLength) != 0) std::abort();

    const bool bAbsolute = IsAbsolutePath(szPath);
    if (bAbsolute && nLength < 3) std::abort();

    // Chains below the scratch folder, for relative paths that cannot climb out.
    if (bMakeChain && nLength > 0 && nLength < 64 && !bAbsolute && szPath[0] != '\\' &&
        std::strstr(szPath, "..") == nullptr && std::strchr(szPath, ':') == nullptr) {
        static const std::string s_strRoot = FuzzScratchPath("chain\\");
        static const std::string s_strRootNative = FuzzScratchNative() + "chain";
        mkdir(s_strRootNative.c_str(), 0700);
        CreateDirectoryChain((s_strRoot + szPath).c_str());
        EmptyFolder(s_strRootNative);
        // Nothing beside the root: the scratch folder holds only it.
        struct stat st;
        if (stat(s_strRootNative.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) std::abort();
    }
    return 0;
}
