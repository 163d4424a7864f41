/*
 * Adapts three open files to the VCDIFF decoder's input, source and target interfaces and runs one
 * decode. The patch is read in order and hashed as it is taken. The base is read at offsets. The
 * copy is written in caller-sized steps, each one hashed and then reported to a progress object
 * that can stop the run. DecodeIntoCopy gathers the decoder's result and reason, whether progress
 * stopped it, and how many patch bytes were consumed; the hashes stay with the caller.
 */
#include "patch_copy.h"

#include <algorithm>

#include "file.h"

namespace {

// The most read from a file at once.
const uint32_t kReadStep = 1u << 20;

// Splits a read into pieces of at most 1 MiB, so each piece fits the 32-bit count given to ReadAt.
// Any failed piece fails the whole read.
bool ReadAtInSteps(CFile& file, uint64_t nOffset, void* pBuffer, size_t nCount) {
    unsigned char* p = static_cast<unsigned char*>(pBuffer);
    while (nCount > 0) {
        const uint32_t nAsk = static_cast<uint32_t>(std::min<size_t>(nCount, kReadStep));
        if (!file.ReadAt(nOffset, p, nAsk)) return false;
        nOffset += nAsk;
        p += nAsk;
        nCount -= nAsk;
    }
    return true;
}

// The patch, read once in order, hashed as it is taken.
class FilePatchInput : public PatchInput {
public:
    FilePatchInput(CFile& file, CSha256& hash) : m_file(file), m_hash(hash) {}
    bool Take(void* pBuffer, size_t nCount) override {
        unsigned char* p = static_cast<unsigned char*>(pBuffer);
        while (nCount > 0) {
            const uint32_t nAsk = static_cast<uint32_t>(std::min<size_t>(nCount, kReadStep));
            // A short read is accepted and the loop asks again for the rest. Only a read of zero
            // bytes fails Take.
            const uint32_t nRead = m_file.Read(p, nAsk);
            if (nRead == 0) return false;
            m_hash.Add(p, nRead);
            m_nTaken += nRead;
            p += nRead;
            nCount -= nRead;
        }
        return true;
    }
    bool AtEnd() override { return m_nTaken == m_file.m_nLength; }
    uint64_t Taken() const { return m_nTaken; }

private:
    CFile& m_file;
    CSha256& m_hash;
    uint64_t m_nTaken = 0;
};

// The installed file, read where the patch copies from.
class FilePatchSource : public PatchSource {
public:
    explicit FilePatchSource(CFile& file) : m_file(file) {}
    uint64_t Size() const override { return m_file.m_nLength; }
    bool ReadAt(uint64_t nOffset, void* pBuffer, size_t nCount) override {
        return ReadAtInSteps(m_file, nOffset, pBuffer, nCount);
    }

private:
    CFile& m_file;
};

// The run's copy, written in steps, each hashed and reported.
class FilePatchTarget : public PatchTarget {
public:
    FilePatchTarget(CFile& file, uint32_t nStep, CSha256& hash, PatchProgress& progress)
        : m_file(file), m_nStep(nStep), m_hash(hash), m_progress(progress) {}
    bool Write(const void* pBytes, size_t nCount) override {
        const unsigned char* p = static_cast<const unsigned char*>(pBytes);
        while (nCount > 0) {
            // Example: 5000 bytes with nStep 2048 are written as 2048, 2048 and 904 bytes, and
            // progress gets the file's length after each.
            const uint32_t nPart = static_cast<uint32_t>(std::min<size_t>(nCount, m_nStep));
            // A short write fails before hashing, so the hash holds only steps that were fully
            // written.
            if (m_file.Write(p, nPart) != nPart) return false;
            m_hash.Add(p, nPart);
            p += nPart;
            nCount -= nPart;
            // m_bStopped tells a cancel apart from a write failure, since both return false.
            if (!m_progress.Written(m_file.m_nLength)) {
                m_bStopped = true;
                return false;
            }
        }
        return true;
    }
    // Reads back the copy's own earlier bytes with the same stepped reads used for the base.
    bool ReadBack(uint64_t nOffset, void* pBuffer, size_t nCount) override {
        return ReadAtInSteps(m_file, nOffset, pBuffer, nCount);
    }
    bool Stopped() const { return m_bStopped; }

private:
    CFile& m_file;
    uint32_t m_nStep;
    CSha256& m_hash;
    PatchProgress& m_progress;
    bool m_bStopped = false;
};

}  // namespace

PatchDecoding DecodeIntoCopy(CFile& patch, CFile& base, CFile& copy, uint64_t nMaxSize, uint32_t nStep,
                             CSha256& patchHash, CSha256& copyHash, PatchProgress& progress) {
    FilePatchInput input(patch, patchHash);
    FilePatchSource source(base);
    FilePatchTarget target(copy, nStep, copyHash, progress);
    PatchDecoding decoding;
    decoding.result = DecodeVcdiff(input, source, target, nMaxSize, decoding.strWhy);
    // bStopped is true only when progress refused, whatever result the decoder returned.
    decoding.bStopped = target.Stopped();
    decoding.nPatchBytes = input.Taken();
    return decoding;
}
