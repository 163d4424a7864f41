// What diff --delta ships for a file that changed from one release to the
// next: a patch made by xdelta3 against the old release's file
// (delta_encoder.h), kept when it is at most half the new file's size and
// the program's own decoder makes the new file from it exactly; else the
// file whole.
#pragma once

#include <cstdint>
#include <string>

#include "bundle_signing.h"

// Whether a patch of nPatch bytes is worth shipping instead of a file of
// nFile bytes: at most 50 % of it.
bool PatchWorthKeeping(uint64_t nPatch, uint64_t nFile);

struct FileDelta {
    bool bPatched = false;     // the patch is kept
    uint64_t nFileSize = 0;    // the new file's
    uint64_t nPatchSize = 0;   // the patch made, kept or not
    std::string strFault;      // why a patch worth keeping was not: it does not make the new file
    PatchedFileRecord record;  // when kept: the file's number, its base and the file it makes
};

// Makes file number nFile's patch from strOld to strNew at strPatch (a name
// where nothing is), and keeps it there when it is worth keeping and makes
// strNew exactly; otherwise removes it. False with a message, nothing left
// at strPatch, when xdelta3 fails or a file cannot be read.
bool MakeFileDelta(const std::string& strOld, const std::string& strNew, uint32_t nFile, const std::string& strPatch,
                   FileDelta& delta, std::string& strError);

// n as a share of nOf with one decimal: "12.3 %".
std::string PercentText(uint64_t n, uint64_t nOf);

// What diff ships for the file: "patch 41 bytes (0.1 % of 40000)", or
// "full" with the reason.
std::string DescribeFileDelta(const FileDelta& delta);
