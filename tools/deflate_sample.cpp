/*
 * Decides whether to deflate a file into a zip by compressing at most its first 64 KiB with zlib
 * at Z_BEST_SPEED and comparing sizes.
 */
#include "deflate_sample.h"

#include <vector>

#include <zlib.h>

#include "host_files.h"

namespace {

const uint64_t kSample = 64 * 1024;

}  // namespace

bool WorthDeflating(const std::string& strPath, uint64_t nSize) {
    if (nSize < kSample) return true;
    std::string strBytes;
    uint64_t nFileSize = 0;
    std::string strError;
    if (!ReadHostFile(strPath, kSample, strBytes, nFileSize, strError) || strBytes.empty()) return true;
    uLongf nOut = compressBound(static_cast<uLong>(strBytes.size()));
    std::vector<Bytef> out(nOut);
    if (compress2(out.data(), &nOut, reinterpret_cast<const Bytef*>(strBytes.data()),
                  static_cast<uLong>(strBytes.size()), Z_BEST_SPEED) != Z_OK) {
        return true;
    }
    // The sample must shrink below 19/20 of its size. A 65536-byte sample passes at 62259 bytes
    // out and fails at 62260.
    return nOut * 20 < strBytes.size() * 19;
}
