// A libzip source over one file of a bundle (native build): opened only when
// libzip reads it, never through a link, and refused when it is no longer the
// regular file of the size it had when the bundle was listed. It counts what
// it reads, for a progress bar.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <zip.h>

// What the sources of one archive have read.
struct ZipReadCount {
    uint64_t nBytes = 0;
    uint64_t nFiles = 0;             // files read to their end
    std::string strProblem;          // the first file that could not be read, and why
    std::function<void()> onRead;    // after each read, when set
};

// A source for zip_file_add; nullptr with libzip's error set in pZip on
// failure. count must outlive the archive.
zip_source_t* MakeZipFileSource(zip_t* pZip, const std::string& strPath, uint64_t nSize, ZipReadCount& count);
