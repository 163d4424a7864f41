// What the fuzz harnesses share: a scratch folder of this process (on tmpfs
// where there is one, since every input becomes a file), and writing an
// input into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The scratch folder as a POSIX path, made on first use, ending with '/'.
const std::string& FuzzScratchNative();

// strName inside the scratch folder, in Windows form (what the program takes).
std::string FuzzScratchPath(const std::string& strName);

// Replaces the file at a Windows-form path with the bytes given; aborts when
// it cannot, as the harness could not go on.
void WriteFuzzFile(const std::string& strPath, const uint8_t* pData, size_t nSize);

// Removes everything below a POSIX folder, keeping the folder.
void EmptyFolder(const std::string& strNative);
