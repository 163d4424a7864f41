/*
 * Encodes and decodes the run journal laid out in journal_format.h. JournalBytes and
 * CommitMarkBytes build the journal and its mark as strings, each ending in a SHA-256 of what
 * precedes it. ReadJournal pulls bytes from a JournalSource through a Reader that bounds every
 * read and hashes each byte, so counts and lengths are checked before the bytes they govern are
 * read. ParseJournal runs the same reader over memory.
 */
#include "journal_format.h"

#include <cstring>

#include "validate.h"

namespace {

const char kMagic[4] = {'U', 'J', 'N', '2'};
const char kMarkMagic[4] = {'U', 'J', 'C', '1'};
// The magic, the manifest's SHA-256, and the SHA-256 of those 36 bytes.
const size_t MARK_BYTES = 4 + 32 + 32;
const uint32_t FLAG_WHOLE = 1;

// Low byte first: 0x12345678 goes out as 78 56 34 12.
void Put32(std::string& str, uint32_t n) {
    for (int i = 0; i < 4; ++i) str.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
}
void Put64(std::string& str, uint64_t n) {
    for (int i = 0; i < 8; ++i) str.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
}
// A two-byte little-endian length comes first, then the bytes themselves.
void PutText(std::string& str, const std::string& strText) {
    str.push_back(static_cast<char>(strText.size() & 0xFF));
    str.push_back(static_cast<char>(strText.size() >> 8));
    str += strText;
}

// The most bytes a step and an entry take (a path is at most MAX_RELATIVE_PATH).
const uint64_t MAX_STEP_BYTES = 4 + 4 + 4 + 16 + 8 + 32 + 1 + 2 + MAX_RELATIVE_PATH;
const uint64_t MAX_ENTRY_BYTES = 4 + 4 + 2 + MAX_RELATIVE_PATH;
const uint64_t HEADER_BYTES = 4 + 4 + 4 + 4;

// Reads forward through the body (the bytes before the digest), hashing
// them as they come; every read fails once one has, and none goes past the body.
class Reader {
public:
    // nBody is nSize less the digest only, so the reader's limit also covers any commit mark after
    // the digest.
    Reader(JournalSource& source, uint64_t nBody) : m_source(source), m_nBody(nBody) {}
    // Failure is sticky: once m_bOk is false every later Take fails. p points into a buffer that
    // the next Take reuses, so callers copy from it first. A zero-byte take reads nothing from the
    // source.
    bool Take(size_t n, const char*& p) {
        if (!m_bOk || m_nBody - m_nPos < n) return m_bOk = false;
        m_buffer.resize(n);
        if (n > 0 && !m_source.Take(&m_buffer[0], n)) return m_bOk = false;
        m_hash.Add(m_buffer.data(), n);
        p = m_buffer.data();
        m_nPos += n;
        return true;
    }
    // Assembles from the last byte down: bytes 34 12 give 0x1234. A failed read gives 0, which
    // means nothing without Ok().
    uint64_t Number(size_t nBytes) {
        const char* p = nullptr;
        if (!Take(nBytes, p)) return 0;
        uint64_t n = 0;
        for (size_t i = nBytes; i-- > 0;) n = (n << 8) | static_cast<unsigned char>(p[i]);
        return n;
    }
    // A path: longer than any the rules allow fails before it is read.
    std::string Text() {
        // If Number failed, n is 0 and the Take below still fails, because the failure is sticky.
        const size_t n = static_cast<size_t>(Number(2));
        const char* p = nullptr;
        if (n > MAX_RELATIVE_PATH) return m_bOk = false, std::string();
        return Take(n, p) ? std::string(p, n) : std::string();
    }
    // Bytes read before the reader took over, counted and hashed as its own.
    void Already(const void* p, size_t n) {
        m_hash.Add(p, n);
        m_nPos += n;
    }
    bool Ok() const { return m_bOk; }
    uint64_t Left() const { return m_nBody - m_nPos; }
    // The body's digest against the one that follows it.
    bool Whole() {
        Sha256Digest digest;
        Sha256Digest stored;
        // The stored digest is read straight from the source, outside the body count, right after
        // the last hashed byte. It is meaningful only once every step and entry has been read.
        return m_bOk && m_hash.Finish(digest) && m_source.Take(stored.data(), stored.size()) && digest == stored;
    }

private:
    JournalSource& m_source;
    uint64_t m_nBody;
    uint64_t m_nPos = 0;
    bool m_bOk = true;
    std::string m_buffer;
    CSha256 m_hash;
};

// Hands out the string's bytes in order. It keeps a reference, so the string must outlive it, and
// a short request copies nothing.
class MemorySource : public JournalSource {
public:
    explicit MemorySource(const std::string& str) : m_str(str) {}
    bool Take(void* p, size_t n) override {
        if (m_str.size() - m_nPos < n) return false;
        std::memcpy(p, m_str.data() + m_nPos, n);
        m_nPos += n;
        return true;
    }

private:
    const std::string& m_str;
    size_t m_nPos = 0;
};

bool PathObeysRules(const std::string& strPath) {
    return !strPath.empty() && strPath.find('\0') == std::string::npos &&
           CheckRelativePath(strPath.data(), strPath.size(), MAX_RELATIVE_PATH) == PATH_OK;
}

}  // namespace

// strBytes changes only on success; a hashing failure leaves it as it was.
bool JournalBytes(const Journal& journal, std::string& strBytes) {
    std::string str(kMagic, sizeof kMagic);
    Put32(str, journal.bWhole ? FLAG_WHOLE : 0);
    Put32(str, journal.dwManifestAttributes);
    Put32(str, static_cast<uint32_t>(journal.steps.size()));
    for (const JournalStep& step : journal.steps) {
        Put32(str, step.kind);
        Put32(str, step.nNumber);
        Put32(str, step.dwAttributes);
        Put64(str, step.before.nTag);
        Put64(str, step.before.nIndex);
        Put64(str, step.nSize);
        str.append(reinterpret_cast<const char*>(step.hash.data()), step.hash.size());
        str.push_back(step.bContentKnown ? 1 : 0);
        PutText(str, step.strPath);
    }
    Put32(str, static_cast<uint32_t>(journal.entries.size()));
    for (const JournalEntry& entry : journal.entries) {
        // A negative amount goes out as its two's-complement bits, and ReadJournal casts it back
        // through int32_t.
        Put32(str, static_cast<uint32_t>(entry.lAmount));
        Put32(str, entry.dwInfo);
        PutText(str, entry.strPath);
    }
    Sha256Digest digest;
    if (!Sha256Of(str.data(), str.size(), digest)) return false;
    str.append(reinterpret_cast<const char*>(digest.data()), digest.size());
    strBytes.swap(str);
    return true;
}

bool CommitMarkBytes(const Sha256Digest& manifestHash, std::string& strBytes) {
    std::string str(kMarkMagic, sizeof kMarkMagic);
    str.append(reinterpret_cast<const char*>(manifestHash.data()), manifestHash.size());
    Sha256Digest digest;
    if (!Sha256Of(str.data(), str.size(), digest)) return false;
    str.append(reinterpret_cast<const char*>(digest.data()), digest.size());
    strBytes.swap(str);
    return true;
}

bool ParseJournal(const std::string& strBytes, Journal& journal, std::string& strWhy) {
    MemorySource source(strBytes);
    return ReadJournal(source, strBytes.size(), journal, strWhy);
}

bool ReadJournal(JournalSource& source, uint64_t nSize, Journal& journal, std::string& strWhy) {
    const size_t nDigest = sizeof(Sha256Digest);
    char magic[sizeof kMagic];
    // The smallest journal is its 16-byte header, an entry count and the digest: 52 bytes, with no
    // steps or entries. The magic is read before the Reader exists.
    if (nSize < HEADER_BYTES + 4 + nDigest || !source.Take(magic, sizeof magic) ||
        std::memcmp(magic, kMagic, sizeof kMagic) != 0) {
        strWhy = "not a journal (cut short, or no journal's magic)";
        return false;
    }
    Reader reader(source, nSize - nDigest);
    // The magic is folded into the hash, so the digest covers the journal from its first byte.
    reader.Already(magic, sizeof magic);
    Journal result;
    const uint32_t dwFlags = static_cast<uint32_t>(reader.Number(4));
    result.bWhole = (dwFlags & FLAG_WHOLE) != 0;
    result.dwManifestAttributes = static_cast<uint32_t>(reader.Number(4));
    const uint32_t nSteps = static_cast<uint32_t>(reader.Number(4));
    // No more bytes than its counts allow: refused before its steps are read.
    if (!reader.Ok() || (dwFlags & ~FLAG_WHOLE) != 0 || nSteps > MAX_JOURNAL_STEPS ||
        reader.Left() > nSteps * MAX_STEP_BYTES + 4 + uint64_t(MAX_JOURNAL_STEPS) * MAX_ENTRY_BYTES + MARK_BYTES) {
        strWhy = "its header is not a journal's, or it is longer than its counts allow";
        return false;
    }
    // If a step's read fails, the loop breaks. The entry count read next then fails as well, and
    // the reason given is that the steps do not end where the entries begin.
    for (uint32_t i = 0; i < nSteps && reader.Ok(); ++i) {
        JournalStep step;
        const uint32_t nKind = static_cast<uint32_t>(reader.Number(4));
        step.nNumber = static_cast<uint32_t>(reader.Number(4));
        step.dwAttributes = static_cast<uint32_t>(reader.Number(4));
        step.before.nTag = reader.Number(8);
        step.before.nIndex = reader.Number(8);
        step.nSize = reader.Number(8);
        const char* pHash = nullptr;
        if (reader.Take(step.hash.size(), pHash)) std::memcpy(step.hash.data(), pHash, step.hash.size());
        const uint64_t nKnown = reader.Number(1);
        step.strPath = reader.Text();
        if (!reader.Ok()) break;
        // Every field is read before any is judged. A bad kind, a known-flag other than 0 or 1, a
        // number out of range or a path that breaks the rules all fail here, with the step's
        // index.
        if (nKind < STEP_MADE_FOLDER || nKind > STEP_REMOVED_FOLDER || nKnown > 1 || step.nNumber >= MAX_JOURNAL_STEPS ||
            !PathObeysRules(step.strPath)) {
            strWhy = "step " + std::to_string(i) + " is not a journal's";
            return false;
        }
        step.kind = static_cast<JournalStepKind>(nKind);
        step.bContentKnown = nKnown == 1;
        result.steps.push_back(step);
    }
    const uint32_t nEntries = static_cast<uint32_t>(reader.Number(4));
    // Once the entry count is known, the bound tightens: what is left may hold at most that many
    // entries plus a mark.
    if (!reader.Ok() || nEntries > MAX_JOURNAL_STEPS || reader.Left() > nEntries * MAX_ENTRY_BYTES + MARK_BYTES) {
        strWhy = "its steps do not end where its entries begin";
        return false;
    }
    for (uint32_t i = 0; i < nEntries && reader.Ok(); ++i) {
        JournalEntry entry;
        entry.lAmount = static_cast<int32_t>(static_cast<uint32_t>(reader.Number(4)));
        entry.dwInfo = static_cast<uint32_t>(reader.Number(4));
        entry.strPath = reader.Text();
        if (!reader.Ok()) break;
        if (!PathObeysRules(entry.strPath)) {
            strWhy = "entry " + std::to_string(i) + " is not a journal's";
            return false;
        }
        result.entries.push_back(entry);
    }
    // After the digest, at most a commit mark.
    const uint64_t nAfter = reader.Left();
    // Left now counts only what follows the digest. More than a mark's 68 bytes means the steps
    // and entries do not fill the journal.
    if (!reader.Ok() || nAfter > MARK_BYTES) {
        strWhy = "its steps and entries do not fill it exactly";
        return false;
    }
    if (!reader.Whole()) {
        strWhy = "it was not written whole";
        return false;
    }
    char mark[MARK_BYTES];
    Sha256Digest manifestHash;
    std::string strMark;
    // A mark is read only when exactly 68 bytes follow. From 1 to 67 bytes, or a failed read, is a
    // mark cut short: bMarked stays false and the journal still loads.
    if (nAfter == MARK_BYTES && source.Take(mark, MARK_BYTES)) {
        std::memcpy(manifestHash.data(), mark + sizeof kMarkMagic, manifestHash.size());
        // Rebuilding the mark from its own manifest hash and comparing all 68 bytes checks its
        // magic and its inner digest at once.
        result.bMarked = CommitMarkBytes(manifestHash, strMark) && std::memcmp(strMark.data(), mark, MARK_BYTES) == 0;
        if (result.bMarked) result.manifestHash = manifestHash;
    }
    // journal is written only here, so every false return leaves the caller's journal as it was.
    journal = result;
    return true;
}
