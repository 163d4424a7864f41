/*
 * Runs the decoder over host files through adapters for its three interfaces. FileInput streams
 * the patch once in 64 KiB pieces, FileSource reads the base file at any offset, and the target
 * either compares each made piece with an expected file (ComparingTarget) or hashes it and spools
 * it to a scratch file (HashingTarget). PatchMakes and DecodedDigest each open the files, wire one
 * set of adapters into DecodeVcdiff, and turn what the target recorded and the decoder's result
 * into a reason. Both targets serve ReadBack from bytes already made; when comparing, the expected
 * file stands in for those bytes.
 */
#include "patch_decoding.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host_file_access.h"
#include "host_files.h"
#include "vcdiff_decoder.h"

namespace {

// The patch is read in pieces of this size, and what is made compared in them.
const size_t kPiece = 1 << 16;

// The patch, read once in order.
class FileInput : public PatchInput {
public:
    explicit FileInput(HostFileAccess& file) : m_file(file) {}

    // Copies across piece boundaries, refilling when the buffer is used up; false once the file
    // has no bytes left or a read fails, with the bytes taken so far already copied to pBuffer.
    bool Take(void* pBuffer, size_t nCount) override {
        char* p = static_cast<char*>(pBuffer);
        while (nCount > 0) {
            if (m_nBufferAt == m_buffer.size() && !Fill()) return false;
            const size_t n = std::min(nCount, m_buffer.size() - m_nBufferAt);
            std::memcpy(p, m_buffer.data() + m_nBufferAt, n);
            m_nBufferAt += n;
            p += n;
            nCount -= n;
        }
        return true;
    }
    // At the end only when the last piece is used up and every byte of the file has been read, so
    // a patch with bytes left after the decoder stops is not at its end.
    bool AtEnd() override { return m_nBufferAt == m_buffer.size() && m_nRead == m_file.Size(); }

private:
    bool Fill() {
        // m_nRead is the offset of the next piece, so a patch of 150000 bytes is read as pieces of
        // 65536, 65536 and 18928.
        const uint64_t nLeft = m_file.Size() - m_nRead;
        if (nLeft == 0) return false;
        m_buffer.resize(static_cast<size_t>(std::min<uint64_t>(nLeft, kPiece)));
        if (!m_file.ReadAt(m_nRead, m_buffer.data(), m_buffer.size())) {
            m_buffer.clear();
            return false;
        }
        m_nRead += m_buffer.size();
        m_nBufferAt = 0;
        return true;
    }

    HostFileAccess& m_file;
    std::vector<char> m_buffer;
    size_t m_nBufferAt = 0;
    uint64_t m_nRead = 0;
};

class FileSource : public PatchSource {
public:
    // Random reads of the base pass straight to the file.
    explicit FileSource(HostFileAccess& file) : m_file(file) {}
    uint64_t Size() const override { return m_file.Size(); }
    bool ReadAt(uint64_t nOffset, void* pBuffer, size_t nCount) override {
        return m_file.ReadAt(nOffset, pBuffer, nCount);
    }

private:
    HostFileAccess& m_file;
};

// Holds what is made against the expected file as it comes; what was made
// is the expected file's bytes up to there, so it is read back from that.
class ComparingTarget : public PatchTarget {
public:
    explicit ComparingTarget(HostFileAccess& expected) : m_expected(expected), m_buffer(kPiece) {}

    // Compares in pieces of at most kPiece against the expected bytes at the same offset, stopping
    // at the first piece that cannot be read or that differs; the false return ends the decoding.
    bool Write(const void* pBytes, size_t nCount) override {
        const char* p = static_cast<const char*>(pBytes);
        while (nCount > 0) {
            const size_t n = std::min(nCount, kPiece);
            if (!m_expected.ReadAt(m_nMade, m_buffer.data(), n)) {
                m_bUnread = true;
                return false;
            }
            const auto mismatch = std::mismatch(p, p + n, m_buffer.data());
            if (mismatch.first != p + n) {
                // The offset is absolute: a difference 10 bytes into the piece that starts at
                // 65536 gives 65546.
                m_nDiffersAt = m_nMade + static_cast<uint64_t>(mismatch.first - p);
                return false;
            }
            // Advanced only over a piece that matched, so Made counts bytes known to equal the
            // expected file.
            m_nMade += n;
            p += n;
            nCount -= n;
        }
        return true;
    }
    bool ReadBack(uint64_t nOffset, void* pBuffer, size_t nCount) override {
        // Only bytes already made may be read back, checked as nCount <= made - offset so that
        // offset + count cannot overflow; with 100 made, offset 90 with 10 bytes passes and with
        // 11 does not.
        return nOffset <= m_nMade && nCount <= m_nMade - nOffset && m_expected.ReadAt(nOffset, pBuffer, nCount);
    }

    uint64_t Made() const { return m_nMade; }
    bool Unread() const { return m_bUnread; }
    // The first byte made that the expected file does not have, or UINT64_MAX.
    uint64_t DiffersAt() const { return m_nDiffersAt; }

private:
    HostFileAccess& m_expected;
    std::vector<char> m_buffer;
    uint64_t m_nMade = 0;
    bool m_bUnread = false;
    uint64_t m_nDiffersAt = UINT64_MAX;
};

// Hashes what is made and keeps it in a scratch file to read back.
class HashingTarget : public PatchTarget {
public:
    HashingTarget(HostFileAccess& scratch, CSha256& hash) : m_scratch(scratch), m_hash(hash) {}
    // Every written byte goes to both the hash and the scratch file, so the digest covers exactly
    // what ReadBack reads; the append's result decides the write.
    bool Write(const void* pBytes, size_t nCount) override {
        m_hash.Add(pBytes, nCount);
        return m_scratch.Append(pBytes, nCount);
    }
    bool ReadBack(uint64_t nOffset, void* pBuffer, size_t nCount) override {
        return m_scratch.ReadAt(nOffset, pBuffer, nCount);
    }

private:
    HostFileAccess& m_scratch;
    CSha256& m_hash;
};

// Why a decoding that did not end with VCDIFF_DONE failed, in words.
std::string Why(VcdiffResult result, const std::string& strWhy) {
    // Read and write failures get fixed words; any other result uses the decoder's description,
    // followed by its detail when it gave one.
    if (result == VCDIFF_READ_FAILED) return "the patch or the file it applies to cannot be read";
    if (result == VCDIFF_WRITE_FAILED) return "what it makes cannot be written";
    return std::string("it is ") + DescribeVcdiffResult(result) + (strWhy.empty() ? "" : ": " + strWhy);
}

// Opens the patch and its base; false with why.
bool OpenBoth(const std::string& strPatch, const std::string& strBase, HostFileAccess& patch, HostFileAccess& base,
              std::string& strWhy) {
    std::string strError;
    // The patch is opened first, so when both fail the reason carries the patch's error.
    if (!patch.OpenToRead(strPatch, strError) || !base.OpenToRead(strBase, strError)) {
        strWhy = "cannot read " + strError;
        return false;
    }
    return true;
}

}  // namespace

// The checks run in this order because a difference or an unreadable expected file ends the
// decoding through a failed Write, which the decoder then reports as its own failure; what the
// target recorded is more exact, so it is taken first.
bool PatchMakes(const std::string& strPatch, const std::string& strBase, const std::string& strExpected,
                std::string& strWhy) {
    HostFileAccess patch;
    HostFileAccess base;
    HostFileAccess expected;
    if (!OpenBoth(strPatch, strBase, patch, base, strWhy)) return false;
    std::string strError;
    if (!expected.OpenToRead(strExpected, strError)) {
        strWhy = "cannot read " + strError;
        return false;
    }
    FileInput input(patch);
    FileSource source(base);
    ComparingTarget target(expected);
    std::string strDecoder;
    // The expected file's size is the limit, so making more than it has ends the decoding as
    // VCDIFF_TOO_LARGE.
    const VcdiffResult result = DecodeVcdiff(input, source, target, expected.Size(), strDecoder);
    if (target.DiffersAt() != UINT64_MAX) {
        strWhy = "it makes other bytes than the file, from byte " + std::to_string(target.DiffersAt()) + " on";
        return false;
    }
    if (target.Unread()) {
        strWhy = "the file it must make cannot be read";
        return false;
    }
    if (result == VCDIFF_TOO_LARGE) {
        strWhy = "it makes more than the file's " + std::to_string(expected.Size()) + " bytes";
        return false;
    }
    if (result != VCDIFF_DONE) {
        strWhy = Why(result, strDecoder);
        return false;
    }
    // A decoding that finishes may still have made fewer bytes than the file has.
    if (target.Made() != expected.Size()) {
        strWhy = "it makes " + std::to_string(target.Made()) + " bytes, the file has " + std::to_string(expected.Size());
        return false;
    }
    return true;
}

// digest is set only when hashing finishes and nSize only on true; the scratch file lives in a
// fresh folder, so nothing is written beside the patch or the base.
bool DecodedDigest(const std::string& strPatch, const std::string& strBase, uint64_t nMaxSize, Sha256Digest& digest,
                   uint64_t& nSize, std::string& strWhy) {
    HostFileAccess patch;
    HostFileAccess base;
    if (!OpenBoth(strPatch, strBase, patch, base, strWhy)) return false;
    std::string strFolder;
    if (!MakeHostTempFolder("updtool-patch-", strFolder)) {
        strWhy = "no folder can be made in the system's temporary folder for what it makes";
        return false;
    }
    bool bDone = false;
    {
        // The inner block ends scratch's lifetime before the folder is removed, whichever way the
        // decoding went.
        HostFileAccess scratch;
        std::string strError;
        if (!scratch.CreateNew(JoinHostPath(strFolder, "made"), strError)) {
            strWhy = "cannot make a file for what it makes: " + strError;
        } else {
            FileInput input(patch);
            FileSource source(base);
            CSha256 hash;
            HashingTarget target(scratch, hash);
            std::string strDecoder;
            // nMaxSize bounds what is made, so an oversized result stops the decoding as
            // VCDIFF_TOO_LARGE.
            const VcdiffResult result = DecodeVcdiff(input, source, target, nMaxSize, strDecoder);
            if (result == VCDIFF_TOO_LARGE) {
                strWhy = "it makes more than " + std::to_string(nMaxSize) + " bytes";
            } else if (result != VCDIFF_DONE) {
                strWhy = Why(result, strDecoder);
            } else if (!hash.Finish(digest)) {
                strWhy = "the system cannot hash what it makes (SHA-256)";
            } else {
                // The size comes from the scratch file, which holds every byte that was hashed.
                nSize = scratch.Size();
                bDone = true;
            }
        }
    }
    // Reached on every path once the folder was made, on success or failure.
    RemoveHostTree(strFolder);
    return bDone;
}
