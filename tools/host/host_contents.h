// File contents and attributes by UTF-8 paths: comparing two files, copying
// one, hashing one, and what stands in the way of replacing one. Errors come
// back as texts.
#pragma once

#include <cstdint>
#include <string>

#include "sha256.h"

// Whether the two files hold the same bytes, reading each at most once and
// stopping at the first difference; *pnRead gets the bytes read from both.
// False with a message when either cannot be read.
bool SameHostContents(const std::string& strA, const std::string& strB, bool& bSame, std::string& strError,
                      uint64_t* pnRead = nullptr);

// Copies strFrom to strTo, which must not exist yet (never a link either),
// with strFrom's permission bits (rwx for owner, group, others, exactly, on
// systems that keep them); on failure nothing is left at strTo.
bool CopyHostFile(const std::string& strFrom, const std::string& strTo, std::string& strError);

// The SHA-256 of the file's bytes (the project's CSha256, the system's
// cryptography) and how many there were, reading it once. False with a
// message when it cannot be read or hashed.
bool HashHostFile(const std::string& strPath, Sha256Digest& digest, uint64_t& nSize, std::string& strError);

// Whether this user may create, rename and remove names in the folder.
bool HostFolderWritable(const std::string& strFolder);

// Whether the file can be opened for reading now, as the program opens each
// source before it changes anything.
bool HostFileReadable(const std::string& strPath);
