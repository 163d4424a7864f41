// Patches decoded on the vendor's side by the program's own decoder
// (vcdiff_decoder.h), over files of this host: whether a patch makes exactly
// a file at hand (diff, before it keeps a patch), or what it makes, by size
// and SHA-256 (check --old). Nothing is written beside the files.
#pragma once

#include <cstdint>
#include <string>

#include "sha256.h"

// Whether strPatch decoded against strBase makes exactly strExpected's
// bytes. False with why: a file cannot be read, the patch cannot be
// decoded, or it makes other bytes, fewer or more.
bool PatchMakes(const std::string& strPatch, const std::string& strBase, const std::string& strExpected,
                std::string& strWhy);

// What strPatch decoded against strBase makes, at most nMaxSize bytes: its
// size and SHA-256. What it makes goes to a file of its own in a new folder
// in the system's temporary folder (a patch may copy from what it made
// before), removed with that folder before it returns. False with why.
bool DecodedDigest(const std::string& strPatch, const std::string& strBase, uint64_t nMaxSize, Sha256Digest& digest,
                   uint64_t& nSize, std::string& strWhy);
