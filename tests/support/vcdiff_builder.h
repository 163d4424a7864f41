// VCDIFF patches laid out by hand for the decoder's tests and seeds, and
// the decoder's ends over memory.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "vcdiff_decoder.h"

namespace vcdiff_test {

// An integer as RFC 3284 writes one: seven bits a byte, the highest first.
inline std::string Int(uint64_t nValue) {
    std::string strBytes(1, static_cast<char>(nValue & 0x7F));
    while (nValue >>= 7) strBytes.insert(strBytes.begin(), static_cast<char>(0x80 | (nValue & 0x7F)));
    return strBytes;
}

inline std::string Bytes(std::initializer_list<int> values) {
    std::string strBytes;
    for (int n : values) strBytes += static_cast<char>(n);
    return strBytes;
}

// Opcodes of the default code table (RFC 3284 section 5.6).
inline int AddOp(int nSize) { return 1 + nSize; }
inline int CopyOp(int nSize, int nMode) { return 19 + 16 * nMode + (nSize == 0 ? 0 : nSize - 3); }
inline int AddCopyOp(int nAdd, int nCopy, int nMode) {
    return nMode <= 5 ? 163 + 12 * nMode + 3 * (nAdd - 1) + (nCopy - 4) : 235 + 4 * (nMode - 6) + (nAdd - 1);
}
inline int CopyAddOp(int nMode) { return 247 + nMode; }

struct WindowSpec {
    uint8_t nIndicator = 0;  // 1 VCD_SOURCE, 2 VCD_TARGET, 4 with an Adler-32
    uint64_t nSegmentLength = 0;
    uint64_t nSegmentAt = 0;
    uint64_t nTargetLength = 0;
    std::string strData;
    std::string strInstructions;
    std::string strAddresses;
    uint32_t nAdler32 = 0;
    uint8_t nDelta = 0;       // Delta_Indicator
    int nLengthSlack = 0;     // added to the delta encoding's length, to break it
};

inline std::string WindowBytes(const WindowSpec& w) {
    std::string strBody = Int(w.nTargetLength) + static_cast<char>(w.nDelta) + Int(w.strData.size()) +
                          Int(w.strInstructions.size()) + Int(w.strAddresses.size());
    if (w.nIndicator & 4) {
        for (int nShift = 24; nShift >= 0; nShift -= 8) strBody += static_cast<char>((w.nAdler32 >> nShift) & 0xFF);
    }
    strBody += w.strData + w.strInstructions + w.strAddresses;
    std::string strWindow(1, static_cast<char>(w.nIndicator));
    if (w.nIndicator & 3) strWindow += Int(w.nSegmentLength) + Int(w.nSegmentAt);
    return strWindow + Int(static_cast<uint64_t>(static_cast<int64_t>(strBody.size()) + w.nLengthSlack)) + strBody;
}

inline std::string Header(uint8_t nIndicator = 0, const std::string& strAppHeader = "") {
    std::string strHeader = Bytes({0xD6, 0xC3, 0xC4, 0x00}) + static_cast<char>(nIndicator);
    if (nIndicator & 4) strHeader += Int(strAppHeader.size()) + strAppHeader;
    return strHeader;
}

inline std::string Patch(const std::vector<WindowSpec>& windows) {
    std::string strPatch = Header();
    for (const WindowSpec& w : windows) strPatch += WindowBytes(w);
    return strPatch;
}

inline uint32_t Adler32Of(const std::string& strBytes) {
    uint32_t a = 1;
    uint32_t b = 0;
    for (unsigned char c : strBytes) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

class MemoryInput : public PatchInput {
public:
    explicit MemoryInput(const std::string& strBytes) : m_strBytes(strBytes) {}
    bool Take(void* pBuffer, size_t nCount) override {
        if (m_strBytes.size() - m_nAt < nCount) return false;
        if (nCount > 0) std::memcpy(pBuffer, m_strBytes.data() + m_nAt, nCount);
        m_nAt += nCount;
        return true;
    }
    bool AtEnd() override { return m_nAt == m_strBytes.size(); }

private:
    const std::string& m_strBytes;
    size_t m_nAt = 0;
};

class MemorySource : public PatchSource {
public:
    explicit MemorySource(const std::string& strBytes) : m_strBytes(strBytes) {}
    uint64_t Size() const override { return m_strBytes.size(); }
    bool ReadAt(uint64_t nOffset, void* pBuffer, size_t nCount) override {
        if (nOffset > m_strBytes.size() || nCount > m_strBytes.size() - nOffset) return false;
        if (nCount > 0) std::memcpy(pBuffer, m_strBytes.data() + nOffset, nCount);
        return true;
    }

private:
    const std::string& m_strBytes;
};

class MemoryTarget : public PatchTarget {
public:
    bool Write(const void* pBytes, size_t nCount) override {
        m_strBytes.append(static_cast<const char*>(pBytes), nCount);
        return true;
    }
    bool ReadBack(uint64_t nOffset, void* pBuffer, size_t nCount) override {
        if (nOffset > m_strBytes.size() || nCount > m_strBytes.size() - nOffset) return false;
        if (nCount > 0) std::memcpy(pBuffer, m_strBytes.data() + nOffset, nCount);
        return true;
    }
    const std::string& Bytes() const { return m_strBytes; }

private:
    std::string m_strBytes;
};

// A patch that makes strTarget from strSource in windows of nWindow bytes,
// each copying from the whole source (VCD_SOURCE, explicit sizes, mode 0)
// what stands at the same place in both and adding the rest: enough for the
// tests of a run, where a few bytes of a file change in place.
inline std::string PositionalPatch(const std::string& strSource, const std::string& strTarget, size_t nWindow) {
    std::vector<WindowSpec> windows;
    for (size_t nAt = 0; nAt < strTarget.size() || (nAt == 0 && windows.empty()); nAt += nWindow) {
        WindowSpec w;
        w.nIndicator = strSource.empty() ? 0 : 1;
        w.nSegmentLength = strSource.size();
        const size_t nEnd = std::min(strTarget.size(), nAt + nWindow);
        w.nTargetLength = nEnd - nAt;
        size_t i = nAt;
        while (i < nEnd) {
            size_t j = i;
            const bool bSame = i < strSource.size() && strSource[i] == strTarget[i];
            while (j < nEnd && (j < strSource.size() && strSource[j] == strTarget[j]) == bSame) ++j;
            if (bSame) {
                w.strInstructions += static_cast<char>(CopyOp(0, 0)) + Int(j - i);
                w.strAddresses += Int(i);
            } else {
                w.strInstructions += static_cast<char>(AddOp(0)) + Int(j - i);
                w.strData += strTarget.substr(i, j - i);
            }
            i = j;
        }
        windows.push_back(w);
        if (strTarget.empty()) break;
    }
    return Patch(windows);
}

// "hello", then a window that copies "ll" from it (VCD_TARGET) and adds "!":
// "helloll!" from any source.
inline std::string FromWhatItMadePatch() {
    WindowSpec first;
    first.nTargetLength = 5;
    first.strInstructions = Bytes({AddOp(5)});
    first.strData = "hello";
    WindowSpec second;
    second.nIndicator = 2;
    second.nSegmentLength = 3;
    second.nSegmentAt = 1;
    second.nTargetLength = 3;
    second.strInstructions = Bytes({CopyOp(0, 0)}) + Int(2) + Bytes({AddOp(1)});
    second.strAddresses = Int(1);
    second.strData = "!";
    return Patch({first, second});
}

// Decodes strPatch against strSource; strOut gets what was written.
inline VcdiffResult Decode(const std::string& strPatch, const std::string& strSource, std::string& strOut,
                           std::string& strWhy, uint64_t nMaxTarget = UINT64_MAX) {
    MemoryInput input(strPatch);
    MemorySource source(strSource);
    MemoryTarget target;
    const VcdiffResult result = DecodeVcdiff(input, source, target, nMaxTarget, strWhy);
    strOut = target.Bytes();
    return result;
}

}  // namespace vcdiff_test
