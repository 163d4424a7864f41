// Decoding of VCDIFF patches (RFC 3284): the file a patch makes from the
// file it applies to, written as it is decoded. Patches come as the vendor's
// tools make them: no secondary compression, the default code table; the
// Adler-32 checksum of a window that some encoders add is checked. A patch
// is read once, in order, and judged as it is read: it may come from
// anyone, so every count in it is checked before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A patch's bytes, in order, read once.
class PatchInput {
public:
    virtual ~PatchInput() = default;
    // Fills pBuffer with nCount bytes; false when fewer remain or they
    // cannot be read.
    virtual bool Take(void* pBuffer, size_t nCount) = 0;
    // Whether every byte has been taken (a patch ends with its last window);
    // false too when that cannot be told.
    virtual bool AtEnd() = 0;
};

// The file the patch applies to, read at any place.
class PatchSource {
public:
    virtual ~PatchSource() = default;
    virtual uint64_t Size() const = 0;
    // nCount bytes from nOffset (within Size()); false when they cannot be read.
    virtual bool ReadAt(uint64_t nOffset, void* pBuffer, size_t nCount) = 0;
};

// Where the decoded file goes: written in order, one window at a time; a
// window may copy from what was written before (VCD_TARGET), read back.
class PatchTarget {
public:
    virtual ~PatchTarget() = default;
    virtual bool Write(const void* pBytes, size_t nCount) = 0;
    // nCount bytes from nOffset of what was written; false when they cannot be read.
    virtual bool ReadBack(uint64_t nOffset, void* pBuffer, size_t nCount) = 0;
};

// A target window, and a window's sections together, are refused above this.
const uint32_t MAX_VCDIFF_WINDOW = 64u << 20;

enum VcdiffResult {
    VCDIFF_DONE,           // the whole patch decoded and written
    VCDIFF_MALFORMED,      // not a patch this decoder takes, or broken (strWhy says where)
    VCDIFF_TOO_LARGE,      // it would write past the size allowed, or a window is over the limit
    VCDIFF_READ_FAILED,    // the patch or the source could not be read
    VCDIFF_WRITE_FAILED,   // the target refused a write
};

// Decodes the patch against source into target, writing at most nMaxTarget
// bytes in all (the size the file must have): a patch that would write more
// is refused before it does. Each window is built in memory (at most
// MAX_VCDIFF_WINDOW bytes, and its sections at most twice that) and
// written whole once checked. Anything but VCDIFF_DONE leaves what was
// written so far, which the caller throws away; strWhy says why.
VcdiffResult DecodeVcdiff(PatchInput& patch, PatchSource& source, PatchTarget& target, uint64_t nMaxTarget,
                          std::string& strWhy);

// The words for a result, for logs and the vendor's tool.
const char* DescribeVcdiffResult(VcdiffResult result);
