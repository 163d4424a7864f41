// VCDIFF patches as anyone who made a bundle could have written them,
// decoded against a fixed installed file: a patch is refused, with its
// reason, or decoded, never writing past the size allowed nor reading
// outside the installed file or what it wrote. Seeds: make_seeds' patches
// laid out by hand, and xdelta3's (-e -9 -S none -A) of an edit of the
// installed file.
#include <cstdlib>
#include <cstring>
#include <string>

#include "vcdiff_decoder.h"

namespace {

const uint64_t kMaxTarget = 1u << 20;

std::string Installed() {
    std::string strBytes;
    for (size_t i = 0; i < 4096; ++i) strBytes += static_cast<char>((i * 31 + 7) & 0xFF);
    return strBytes;
}

class Input : public PatchInput {
public:
    Input(const uint8_t* pData, size_t nSize) : m_pData(pData), m_nSize(nSize) {}
    bool Take(void* pBuffer, size_t nCount) override {
        if (m_nSize - m_nAt < nCount) return false;
        if (nCount > 0) std::memcpy(pBuffer, m_pData + m_nAt, nCount);
        m_nAt += nCount;
        return true;
    }
    bool AtEnd() override { return m_nAt == m_nSize; }

private:
    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nAt = 0;
};

class Source : public PatchSource {
public:
    explicit Source(const std::string& strBytes) : m_strBytes(strBytes) {}
    uint64_t Size() const override { return m_strBytes.size(); }
    bool ReadAt(uint64_t nOffset, void* pBuffer, size_t nCount) override {
        if (nOffset > m_strBytes.size() || nCount > m_strBytes.size() - nOffset) abort();
        std::memcpy(pBuffer, m_strBytes.data() + nOffset, nCount);
        return true;
    }

private:
    const std::string& m_strBytes;
};

class Target : public PatchTarget {
public:
    bool Write(const void* pBytes, size_t nCount) override {
        m_strBytes.append(static_cast<const char*>(pBytes), nCount);
        if (m_strBytes.size() > kMaxTarget) abort();
        return true;
    }
    bool ReadBack(uint64_t nOffset, void* pBuffer, size_t nCount) override {
        if (nOffset > m_strBytes.size() || nCount > m_strBytes.size() - nOffset) abort();
        std::memcpy(pBuffer, m_strBytes.data() + nOffset, nCount);
        return true;
    }

private:
    std::string m_strBytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    static const std::string strInstalled = Installed();
    Input input(pData, nSize);
    Source source(strInstalled);
    Target target;
    std::string strWhy;
    const VcdiffResult result = DecodeVcdiff(input, source, target, kMaxTarget, strWhy);
    if (result != VCDIFF_DONE && strWhy.empty()) abort();
    return 0;
}
