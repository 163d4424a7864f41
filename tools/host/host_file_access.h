// One file named by a UTF-8 path, read at any offset, or made new, written
// in order and read back: the ends of the patch decoder (vcdiff_decoder.h)
// on the vendor's side. Errors come back as texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class HostFileAccess {
public:
    HostFileAccess() = default;
    ~HostFileAccess();
    HostFileAccess(const HostFileAccess&) = delete;
    HostFileAccess& operator=(const HostFileAccess&) = delete;

    // Opens an existing regular file for reading. False with a message
    // naming it; nothing is open then.
    bool OpenToRead(const std::string& strPath, std::string& strError);
    // Creates strPath for writing and reading back; never an existing file
    // or a link. False with a message naming it; nothing is left then.
    bool CreateNew(const std::string& strPath, std::string& strError);

    // The file's size when opened; the bytes written since it was created.
    uint64_t Size() const { return m_nSize; }
    // nCount bytes from nOffset, all within Size(); false otherwise or when
    // they cannot be read.
    bool ReadAt(uint64_t nOffset, void* pBuffer, size_t nCount);
    // Writes at the end; false when not all of it could be written.
    bool Append(const void* pBytes, size_t nCount);

private:
    void Close();

    intptr_t m_nHandle = -1;  // a descriptor, or a HANDLE; -1 for none either way
    uint64_t m_nSize = 0;
};
