/*
 * Decodes a VCDIFF patch (RFC 3284) that uses the default code table and no secondary compression.
 * The patch is read through PatchInput, bytes are copied from the installed file through
 * PatchSource, and each finished window is written to PatchTarget. DecodeVcdiff builds a Decoder
 * whose Run reads the file header once, then reads windows until the input ends. Each window's
 * sections are read whole into buffers kept across windows, run by Execute into a window buffer,
 * matched against an optional Adler-32 and then written. m_nWritten bounds target segments and the
 * total against nMaxTarget. Failures set strWhy and return a VcdiffResult.
 */
#include "vcdiff_decoder.h"

#include <array>
#include <cstring>
#include <vector>

namespace {

// The file's header and window indicators (RFC 3284 sections 4.1, 4.2, 4.3).
const uint8_t kMagic[4] = {0xD6, 0xC3, 0xC4, 0x00};
// Bits of the header's indicator; the window's indicator bits below share some of these values,
// and only VCD_APPHEADER is accepted in a header.
const uint8_t VCD_DECOMPRESS = 0x01;
const uint8_t VCD_CODETABLE = 0x02;
const uint8_t VCD_APPHEADER = 0x04;  // an application's header follows (as encoders in use write it)
const uint8_t VCD_SOURCE = 0x01;
const uint8_t VCD_TARGET = 0x02;
const uint8_t VCD_ADLER32 = 0x04;    // the window's Adler-32 follows the section lengths

// An application header is skipped; one larger than this is no patch's.
const uint32_t kMaxAppHeader = 1u << 16;

enum InstructionType : uint8_t { NOOP = 0, ADD = 1, RUN = 2, COPY = 3 };

struct Instruction {
    // NOOP marks the unused half of a code entry; Execute skips it.
    InstructionType type;
    uint8_t nSize;  // 0: the size follows in the instructions section
    // A COPY's address mode, 0 to 8 in the default table; ignored for other types.
    uint8_t nMode;
};

struct CodeEntry {
    Instruction first;
    Instruction second;
};

// The default code table (section 5.6), built as the RFC lays it out.
std::array<CodeEntry, 256> MakeDefaultCodeTable() {
    // Entries are filled in table order, and the counts add to exactly 256: 1 RUN, 18 ADDs, 9
    // modes times 16 COPYs (144), 72 ADD-COPY pairs, 12 more ADD-COPY pairs for modes 6 to 8, and
    // 9 COPY-ADD pairs.
    std::array<CodeEntry, 256> table = {};
    size_t i = 0;
    table[i++] = {{RUN, 0, 0}, {NOOP, 0, 0}};
    for (uint8_t nSize = 0; nSize <= 17; ++nSize) table[i++] = {{ADD, nSize, 0}, {NOOP, 0, 0}};
    for (uint8_t nMode = 0; nMode <= 8; ++nMode) {
        table[i++] = {{COPY, 0, nMode}, {NOOP, 0, 0}};
        for (uint8_t nSize = 4; nSize <= 18; ++nSize) table[i++] = {{COPY, nSize, nMode}, {NOOP, 0, 0}};
    }
    for (uint8_t nMode = 0; nMode <= 5; ++nMode) {
        for (uint8_t nAdd = 1; nAdd <= 4; ++nAdd) {
            for (uint8_t nCopy = 4; nCopy <= 6; ++nCopy) table[i++] = {{ADD, nAdd, 0}, {COPY, nCopy, nMode}};
        }
    }
    for (uint8_t nMode = 6; nMode <= 8; ++nMode) {
        for (uint8_t nAdd = 1; nAdd <= 4; ++nAdd) table[i++] = {{ADD, nAdd, 0}, {COPY, 4, nMode}};
    }
    for (uint8_t nMode = 0; nMode <= 8; ++nMode) table[i++] = {{COPY, 4, nMode}, {ADD, 1, 0}};
    return table;
}

const std::array<CodeEntry, 256>& DefaultCodeTable() {
    // Built once, on first use, and shared by every window.
    static const std::array<CodeEntry, 256> table = MakeDefaultCodeTable();
    return table;
}

// An integer of section 2 from bytes (anything with Byte(uint8_t&)): seven
// bits a byte, the highest first, each byte but the last with its top bit
// set; false past nMax or where the bytes end.
template <typename Bytes>
bool ReadInteger(Bytes& bytes, uint64_t nMax, uint64_t& nValue) {
    // The check before the shift keeps nValue from overflowing, because a value above nMax >> 7
    // would exceed nMax after one more byte. For example, the bytes 0x81 0x00 give 1 << 7 = 128.
    // At most 10 bytes are read, enough for 64 bits.
    nValue = 0;
    for (int i = 0; i < 10; ++i) {
        uint8_t b = 0;
        if (!bytes.Byte(b) || nValue > (nMax >> 7)) return false;
        nValue = (nValue << 7) | (b & 0x7F);
        if (!(b & 0x80)) return nValue <= nMax;
    }
    return false;
}

// Bytes of one section of a window, taken from its start.
class Section {
public:
    // Holds a reference to the buffer, which must outlive the Section; m_nAt only moves forward.
    explicit Section(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
    bool Byte(uint8_t& b) {
        if (m_nAt >= m_bytes.size()) return false;
        b = m_bytes[m_nAt++];
        return true;
    }
    bool Integer(uint64_t nMax, uint64_t& nValue) { return ReadInteger(*this, nMax, nValue); }
    const uint8_t* Take(size_t nCount) {
        // m_nAt never passes the size, so the subtraction cannot wrap; a nullptr result leaves the
        // position unchanged.
        if (m_bytes.size() - m_nAt < nCount) return nullptr;
        const uint8_t* p = m_bytes.data() + m_nAt;
        m_nAt += nCount;
        return p;
    }
    bool Done() const { return m_nAt == m_bytes.size(); }

private:
    const std::vector<uint8_t>& m_bytes;
    size_t m_nAt = 0;
};

// The patch itself, read in order; integers as in a section.
class Reader {
public:
    explicit Reader(PatchInput& input) : m_input(input) {}
    bool Byte(uint8_t& b) { return m_input.Take(&b, 1); }
    bool Integer(uint64_t nMax, uint64_t& nValue) { return ReadInteger(*this, nMax, nValue); }
    // nCount bytes, taken a piece at a time: memory follows the bytes that
    // come, not the count a patch claims.
    bool Bytes(std::vector<uint8_t>& bytes, size_t nCount) {
        // A claimed length of 4 GB on a 10-byte input fails at its first 1 MiB piece instead of
        // allocating all of it.
        const size_t kPiece = 1u << 20;
        bytes.clear();
        while (bytes.size() < nCount) {
            const size_t nAt = bytes.size();
            const size_t nTake = nCount - nAt < kPiece ? nCount - nAt : kPiece;
            bytes.resize(nAt + nTake);
            if (!m_input.Take(bytes.data() + nAt, nTake)) return false;
        }
        return true;
    }
    bool AtEnd() { return m_input.AtEnd(); }

private:
    PatchInput& m_input;
};

// The address caches of section 5.1, with the default sizes.
class AddressCache {
public:
    // Mode 0 is an absolute address and mode 1 counts back from here. Modes 2 to 5 add to one of
    // the four last addresses, and modes 6 to 8 hit the same cache exactly, nine modes in all.
    static const int kNear = 4;
    static const int kSame = 3;
    static const int kModes = 2 + kNear + kSame;

    // The address of a COPY in mode nMode at nHere, read from addresses.
    bool Decode(uint64_t nHere, uint8_t nMode, Section& addresses, uint64_t& nAddress) {
        // For example, at nHere 1000, mode 1 reading 10 gives 990. Every decoded address updates
        // both caches: the near one round-robin, the same one at nAddress % 768. An address not
        // below nHere is refused, since it would copy bytes not yet made.
        uint64_t nRead = 0;
        if (nMode == 0) {
            if (!addresses.Integer(UINT32_MAX, nRead)) return false;
            nAddress = nRead;
        } else if (nMode == 1) {
            if (!addresses.Integer(UINT32_MAX, nRead) || nRead > nHere) return false;
            nAddress = nHere - nRead;
        } else if (nMode < 2 + kNear) {
            if (!addresses.Integer(UINT32_MAX, nRead)) return false;
            nAddress = m_near[nMode - 2] + nRead;
        } else {
            // In modes 6 to 8 one byte b picks slot (nMode - 6) * 256 + b, always within the 768
            // slots.
            uint8_t b = 0;
            if (!addresses.Byte(b)) return false;
            nAddress = m_same[(nMode - 2 - kNear) * 256 + b];
        }
        m_near[m_nNextSlot] = nAddress;
        m_nNextSlot = (m_nNextSlot + 1) % kNear;
        m_same[nAddress % (kSame * 256)] = nAddress;
        return nAddress < nHere;
    }

private:
    uint64_t m_near[kNear] = {};
    int m_nNextSlot = 0;
    uint64_t m_same[kSame * 256] = {};
};

// Adler-32 of a window's bytes, as encoders that add it compute it.
uint32_t Adler32(const uint8_t* p, size_t n) {
    // 65521 is the Adler-32 modulus; reducing after at most 5552 bytes keeps b within 32 bits.
    uint32_t a = 1;
    uint32_t b = 0;
    while (n > 0) {
        const size_t nBlock = n < 5552 ? n : 5552;
        for (size_t i = 0; i < nBlock; ++i) {
            a += p[i];
            b += a;
        }
        a %= 65521;
        b %= 65521;
        p += nBlock;
        n -= nBlock;
    }
    return (b << 16) | a;
}

class Decoder {
public:
    Decoder(PatchInput& patch, PatchSource& source, PatchTarget& target, uint64_t nMaxTarget, std::string& strWhy)
        : m_reader(patch), m_source(source), m_target(target), m_nMaxTarget(nMaxTarget), m_strWhy(strWhy) {}

    VcdiffResult Run() {
        // A patch with a header and no windows is done with nothing written.
        VcdiffResult result = Header();
        while (result == VCDIFF_DONE && !m_reader.AtEnd()) result = Window();
        return result;
    }

private:
    VcdiffResult Malformed(const char* pszWhy) {
        m_strWhy = pszWhy;
        return VCDIFF_MALFORMED;
    }
    VcdiffResult Header() {
        uint8_t abMagic[4];
        for (uint8_t& b : abMagic) {
            if (!m_reader.Byte(b)) return Malformed("cut short in its header");
        }
        if (std::memcmp(abMagic, kMagic, sizeof kMagic) != 0) return Malformed("no VCDIFF header");
        uint8_t nIndicator = 0;
        if (!m_reader.Byte(nIndicator)) return Malformed("cut short in its header");
        if (nIndicator & VCD_DECOMPRESS) return Malformed("secondary compression, which is not taken");
        if (nIndicator & VCD_CODETABLE) return Malformed("a code table of its own, which is not taken");
        if (nIndicator & ~(VCD_APPHEADER)) return Malformed("unknown bits in its header's indicator");
        if (nIndicator & VCD_APPHEADER) {
            uint64_t nLength = 0;
            std::vector<uint8_t> skipped;
            // The application header is read into a scratch buffer and dropped; its length is
            // capped at kMaxAppHeader before any byte is taken.
            if (!m_reader.Integer(kMaxAppHeader, nLength) || !m_reader.Bytes(skipped, static_cast<size_t>(nLength))) {
                return Malformed("its application header is cut short or too large");
            }
        }
        return VCDIFF_DONE;
    }

    VcdiffResult Window() {
        uint8_t nIndicator = 0;
        if (!m_reader.Byte(nIndicator)) return Malformed("cut short at a window");
        if ((nIndicator & ~(VCD_SOURCE | VCD_TARGET | VCD_ADLER32)) != 0) {
            return Malformed("unknown bits in a window's indicator");
        }
        if ((nIndicator & VCD_SOURCE) && (nIndicator & VCD_TARGET)) {
            return Malformed("a window copies from both the source and the target");
        }
        uint64_t nSegmentLength = 0;
        uint64_t nSegmentAt = 0;
        if (nIndicator & (VCD_SOURCE | VCD_TARGET)) {
            if (!m_reader.Integer(UINT32_MAX, nSegmentLength) || !m_reader.Integer(UINT64_MAX, nSegmentAt)) {
                return Malformed("a window's segment is cut short or too large");
            }
            // The segment lies in the installed file for VCD_SOURCE, or in what this run already
            // wrote for VCD_TARGET, and must lie wholly inside it; comparing against nWithin -
            // nSegmentAt cannot overflow as nSegmentAt + nSegmentLength could.
            const uint64_t nWithin = (nIndicator & VCD_SOURCE) ? m_source.Size() : m_nWritten;
            if (nSegmentAt > nWithin || nSegmentLength > nWithin - nSegmentAt) {
                return Malformed((nIndicator & VCD_SOURCE) ? "a window's segment lies past the installed file's end"
                                                           : "a window's segment lies past what was written");
            }
        }
        uint64_t nEncoding = 0;
        uint64_t nTargetLength = 0;
        uint8_t nDelta = 0;
        uint64_t nData = 0;
        uint64_t nInstructions = 0;
        uint64_t nAddresses = 0;
        const uint64_t kMaxSections = 2ull * MAX_VCDIFF_WINDOW;
        // The encoding length may exceed the sections' cap by 64 bytes, room for the integers, the
        // delta byte and the checksum it also counts.
        if (!m_reader.Integer(kMaxSections + 64, nEncoding) || !m_reader.Integer(UINT32_MAX, nTargetLength) ||
            !m_reader.Byte(nDelta) || !m_reader.Integer(kMaxSections, nData) ||
            !m_reader.Integer(kMaxSections, nInstructions) || !m_reader.Integer(kMaxSections, nAddresses)) {
            return Malformed("a window's lengths are cut short or too large");
        }
        if (nTargetLength > MAX_VCDIFF_WINDOW) {
            m_strWhy = "a window larger than " + std::to_string(MAX_VCDIFF_WINDOW) + " bytes";
            return VCDIFF_TOO_LARGE;
        }
        // m_nWritten never exceeds m_nMaxTarget, since each window is checked here before it is
        // written, so the subtraction cannot wrap.
        if (nTargetLength > m_nMaxTarget - m_nWritten) {
            m_strWhy = "it makes more bytes than the file has";
            return VCDIFF_TOO_LARGE;
        }
        if (nDelta != 0) return Malformed("compressed sections, which are not taken");
        // Each byte of data makes at least one byte of the window.
        if (nData > nTargetLength) return Malformed("a window's data is larger than the window");
        if (nData + nInstructions + nAddresses > kMaxSections) return Malformed("a window's sections are too large");
        uint8_t abAdler[4] = {};
        if (nIndicator & VCD_ADLER32) {
            for (uint8_t& b : abAdler) {
                if (!m_reader.Byte(b)) return Malformed("cut short at a window's checksum");
            }
        }
        // The encoding's length counts from the target window's size to the
        // end of the addresses, each integer in the bytes it took.
        const uint64_t nCounted = IntegerLength(nTargetLength) + 1 + IntegerLength(nData) +
                                  IntegerLength(nInstructions) + IntegerLength(nAddresses) +
                                  ((nIndicator & VCD_ADLER32) ? 4 : 0) + nData + nInstructions + nAddresses;
        // For example, target 100, data 10, instructions 5, addresses 2 and no checksum give 1 + 1
        // + 1 + 1 + 1 + 17 = 22, which must be the encoding's length.
        if (nCounted != nEncoding) return Malformed("a window's length does not match its sections");
        std::vector<uint8_t>& data = m_buffers.data;
        std::vector<uint8_t>& instructions = m_buffers.instructions;
        std::vector<uint8_t>& addresses = m_buffers.addresses;
        if (!m_reader.Bytes(data, static_cast<size_t>(nData)) ||
            !m_reader.Bytes(instructions, static_cast<size_t>(nInstructions)) ||
            !m_reader.Bytes(addresses, static_cast<size_t>(nAddresses))) {
            return Malformed("cut short in a window's sections");
        }
        // A segment of the target is read back whole: at most a window's size.
        std::vector<uint8_t>& segment = m_buffers.segment;
        // Cleared so that a window without VCD_TARGET carries none of the previous window's
        // segment.
        segment.clear();
        if (nIndicator & VCD_TARGET) {
            if (nSegmentLength > MAX_VCDIFF_WINDOW) {
                m_strWhy = "a window's segment larger than " + std::to_string(MAX_VCDIFF_WINDOW) + " bytes";
                return VCDIFF_TOO_LARGE;
            }
            segment.resize(static_cast<size_t>(nSegmentLength));
            // A VCD_SOURCE segment is not buffered here; Copy reads it from the installed file as
            // needed.
            if (!segment.empty() && !m_target.ReadBack(nSegmentAt, segment.data(), segment.size())) {
                m_strWhy = "what was written cannot be read back";
                return VCDIFF_READ_FAILED;
            }
        }
        // Every byte of it is made below before any is read (a window that
        // makes fewer is refused): what an earlier window left is never seen.
        std::vector<uint8_t>& window = m_buffers.window;
        window.resize(static_cast<size_t>(nTargetLength));
        const VcdiffResult result = Execute(data, instructions, addresses, nIndicator, nSegmentLength, nSegmentAt,
                                            segment, window);
        if (result != VCDIFF_DONE) return result;
        // The checksum covers the bytes the window made, taken big-endian, and is matched before
        // anything is written.
        if (nIndicator & VCD_ADLER32) {
            const uint32_t nExpected = (uint32_t{abAdler[0]} << 24) | (uint32_t{abAdler[1]} << 16) |
                                       (uint32_t{abAdler[2]} << 8) | abAdler[3];
            if (Adler32(window.data(), window.size()) != nExpected) {
                return Malformed("a window's checksum does not match what it makes");
            }
        }
        // Written only after the whole window is made and checked, so a refused window writes
        // nothing; an empty window skips the call.
        if (!window.empty() && !m_target.Write(window.data(), window.size())) {
            m_strWhy = "the file being made cannot be written";
            return VCDIFF_WRITE_FAILED;
        }
        m_nWritten += window.size();
        return VCDIFF_DONE;
    }

    static uint64_t IntegerLength(uint64_t nValue) {
        // Bytes a value takes in the integer form: 0 and 127 take 1, 128 takes 2.
        uint64_t n = 1;
        while (nValue >>= 7) ++n;
        return n;
    }

    // Runs a window's instructions into window.
    VcdiffResult Execute(const std::vector<uint8_t>& dataBytes, const std::vector<uint8_t>& instructionBytes,
                         const std::vector<uint8_t>& addressBytes, uint8_t nIndicator, uint64_t nSegmentLength,
                         uint64_t nSegmentAt, const std::vector<uint8_t>& segment, std::vector<uint8_t>& window) {
        // Each section is read from its start. Instructions drive the loop; ADD and RUN take from
        // data and COPY from addresses, through one fresh AddressCache per window.
        Section data(dataBytes);
        Section instructions(instructionBytes);
        Section addresses(addressBytes);
        AddressCache cache;
        const std::array<CodeEntry, 256>& table = DefaultCodeTable();
        size_t nAt = 0;  // bytes of the window made so far
        while (!instructions.Done()) {
            uint8_t nCode = 0;
            // The loop's condition guarantees a byte here, so the return is not checked.
            instructions.Byte(nCode);
            // One code may carry two instructions, run in order; the second starts where the
            // first's bytes end.
            for (const Instruction& instruction : {table[nCode].first, table[nCode].second}) {
                if (instruction.type == NOOP) continue;
                uint64_t nSize = instruction.nSize;
                // A table size of 0 means the size is read from the instructions section. A size
                // of 0 read there is refused, as is any size that would run past the window.
                if (nSize == 0 && !instructions.Integer(UINT32_MAX, nSize)) {
                    return Malformed("an instruction's size is cut short or too large");
                }
                if (nSize == 0) return Malformed("an instruction of no bytes");
                if (nSize > window.size() - nAt) return Malformed("an instruction makes more than its window holds");
                const size_t nCount = static_cast<size_t>(nSize);
                if (instruction.type == ADD) {
                    const uint8_t* p = data.Take(nCount);
                    if (p == nullptr) return Malformed("an ADD runs past the data");
                    std::memcpy(window.data() + nAt, p, nCount);
                } else if (instruction.type == RUN) {
                    const uint8_t* p = data.Take(1);
                    if (p == nullptr) return Malformed("a RUN runs past the data");
                    std::memset(window.data() + nAt, *p, nCount);
                } else {
                    uint64_t nAddress = 0;
                    if (instruction.nMode >= AddressCache::kModes ||
                        !cache.Decode(nSegmentLength + nAt, instruction.nMode, addresses, nAddress)) {
                        return Malformed("a COPY's address is cut short or lies ahead of it");
                    }
                    const VcdiffResult result =
                        Copy(nAddress, nCount, nIndicator, nSegmentLength, nSegmentAt, segment, window, nAt);
                    if (result != VCDIFF_DONE) return result;
                }
                nAt += nCount;
            }
        }
        // With every instruction taken, the window must be full and the data and address sections
        // used up exactly.
        if (nAt != window.size()) return Malformed("a window makes fewer bytes than it says");
        if (!data.Done() || !addresses.Done()) return Malformed("a window leaves data or addresses unused");
        return VCDIFF_DONE;
    }

    // A COPY of nCount bytes from nAddress in the window's address space:
    // its segment first, then the window itself as it is being made (a copy
    // from there may overlap what it makes, and repeats it).
    VcdiffResult Copy(uint64_t nAddress, size_t nCount, uint8_t nIndicator, uint64_t nSegmentLength,
                      uint64_t nSegmentAt, const std::vector<uint8_t>& segment, std::vector<uint8_t>& window,
                      size_t nAt) {
        // Example with no segment: nAt 5, nAddress 4 and nCount 3 copy window[4] into 5, 6 and 7
        // one byte at a time, so that byte repeats three times, which a block copy would not give.
        size_t nDone = 0;
        // The part inside the segment comes from the buffered target segment or, for VCD_SOURCE,
        // straight from the installed file at nSegmentAt + nAddress.
        if (nAddress < nSegmentLength) {
            const uint64_t nInSegment = nSegmentLength - nAddress;
            const size_t nPart = nInSegment < nCount ? static_cast<size_t>(nInSegment) : nCount;
            if (nIndicator & VCD_TARGET) {
                std::memcpy(window.data() + nAt, segment.data() + nAddress, nPart);
            } else if (!m_source.ReadAt(nSegmentAt + nAddress, window.data() + nAt, nPart)) {
                m_strWhy = "the installed file cannot be read";
                return VCDIFF_READ_FAILED;
            }
            nDone = nPart;
        }
        for (; nDone < nCount; ++nDone) {
            // Past the segment, nFrom indexes the window; Decode made nAddress < nSegmentLength +
            // nAt, so nFrom stays below nAt + nDone.
            const uint64_t nFrom = nAddress + nDone - nSegmentLength;
            window[nAt + nDone] = window[static_cast<size_t>(nFrom)];
        }
        return VCDIFF_DONE;
    }

    Reader m_reader;
    PatchSource& m_source;
    PatchTarget& m_target;
    uint64_t m_nMaxTarget;
    // Bytes written to the target so far: the base of VCD_TARGET segments and of the nMaxTarget
    // check.
    uint64_t m_nWritten = 0;
    // A window's sections and what it makes, kept from one window to the
    // next: a new buffer for each would be zeroed and faulted in again.
    struct {
        std::vector<uint8_t> data;
        std::vector<uint8_t> instructions;
        std::vector<uint8_t> addresses;
        std::vector<uint8_t> segment;
        std::vector<uint8_t> window;
    } m_buffers;
    std::string& m_strWhy;
};

}  // namespace

VcdiffResult DecodeVcdiff(PatchInput& patch, PatchSource& source, PatchTarget& target, uint64_t nMaxTarget,
                          std::string& strWhy) {
    // Cleared first, so strWhy stays empty on success.
    strWhy.clear();
    return Decoder(patch, source, target, nMaxTarget, strWhy).Run();
}

const char* DescribeVcdiffResult(VcdiffResult result) {
    // Short text for each result; a value outside the enum gives "unknown".
    switch (result) {
        case VCDIFF_DONE: return "decoded";
        case VCDIFF_MALFORMED: return "not a patch that can be applied";
        case VCDIFF_TOO_LARGE: return "too large";
        case VCDIFF_READ_FAILED: return "cannot be read";
        case VCDIFF_WRITE_FAILED: return "cannot be written";
    }
    return "unknown";
}
