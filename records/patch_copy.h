// A file made by a patch (vcdiff_decoder.h): the patch read once from its
// file, the installed file read where the patch copies from it, and what is
// made written to the run's copy in steps, each hashed and reported.
#pragma once

#include <cstdint>
#include <string>

#include "sha256.h"
#include "vcdiff_decoder.h"

class CFile;

// Told after each step written (at most nStep bytes) with the bytes written
// so far; false stops the decoding (a Cancel).
class PatchProgress {
public:
    virtual ~PatchProgress() = default;
    virtual bool Written(uint64_t nWritten) = 0;
};

// What DecodeIntoCopy leaves: the result, why, and the hashes of every byte
// of the patch taken and of the copy written.
struct PatchDecoding {
    VcdiffResult result = VCDIFF_MALFORMED;
    bool bStopped = false;  // progress asked to stop
    std::string strWhy;
    uint64_t nPatchBytes = 0;
};

// Decodes patch (from its start) against base into copy (new, readable
// back), at most nMaxSize bytes, in steps of at most nStep bytes; patchHash
// and copyHash take every byte read from the patch and written to the copy.
PatchDecoding DecodeIntoCopy(CFile& patch, CFile& base, CFile& copy, uint64_t nMaxSize, uint32_t nStep,
                             CSha256& patchHash, CSha256& copyHash, PatchProgress& progress);
