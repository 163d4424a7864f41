// updtool dump: a manifest, a catalog (with its patch records, and the paths
// of the files they make when Updateinf.dat lies beside it), a key file, a
// release record or a program, as text or JSON.
#include <cstring>
#include <sstream>

#include <nlohmann/json.hpp>

#include "bundle_patches.h"
#include "manifest_format.h"
#include "file_names.h"
#include "host_contents.h"
#include "host_files.h"
#include "images.h"
#include "key_text.h"
#include "options.h"
#include "texts.h"
#include "commands.h"
#include "tool.h"
#include "program_image.h"
#include "program_signing.h"
#include "release_label.h"
#include "release_record.h"
#include "update_catalog.h"
#include "update_keys.h"
#include "usage.h"

namespace {

enum FileKind { KIND_UNKNOWN, KIND_UPDATE, KIND_UNINSTALL, KIND_CATALOG, KIND_KEYS, KIND_RELEASE, KIND_PROGRAM };

// Only A to Z are folded, so "UPDATEINF.DAT" matches "Updateinf.dat", while bytes at 0x80 and
// above must match exactly.
bool SameIgnoringAsciiCase(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        char d = b[i];
        if (d >= 'A' && d <= 'Z') d = static_cast<char>(d - 'A' + 'a');
        if (c != d) return false;
    }
    return true;
}

// Only the last component of the path is looked at; the folders it lies in do not matter.
FileKind KindFromName(const std::string& strPath) {
    const std::string strName = LastComponent(strPath);
    if (SameIgnoringAsciiCase(strName, UPDATE_MANIFEST_NAME)) return KIND_UPDATE;
    if (SameIgnoringAsciiCase(strName, UNINSTALL_MANIFEST_NAME)) return KIND_UNINSTALL;
    if (SameIgnoringAsciiCase(strName, CATALOG_NAME)) return KIND_CATALOG;
    if (SameIgnoringAsciiCase(strName, KEY_FILE_NAME)) return KIND_KEYS;
    if (SameIgnoringAsciiCase(strName, RELEASE_RECORD_NAME)) return KIND_RELEASE;
    // The Windows program's name is matched without regard to case, the native one exactly.
    if (SameIgnoringAsciiCase(strName, PROGRAM_NAME_WINDOWS) || strName == PROGRAM_NAME_NATIVE) return KIND_PROGRAM;
    return KIND_UNKNOWN;
}

// N comes from the array type, so each digest or key is shown at its full length.
template <size_t N>
std::string Hex(const std::array<uint8_t, N>& bytes) {
    return HexBytes(bytes.data(), N);
}

// The paths of the file entries of the Updateinf.dat beside the catalog at
// strPath, by file number, when it is the one the catalog lists; else none.
std::vector<std::string> FilePathsBeside(const std::string& strPath, const UpdateCatalog& catalog) {
    // The manifest is looked for under its fixed name in the catalog's folder.
    const std::string strManifest = BesideFolder(strPath, UPDATE_MANIFEST_NAME);
    Sha256Digest hash;
    uint64_t nSize = 0;
    std::string strBytes;
    std::string strError;
    UpdateImage image;
    // The manifest must hash to the catalog's manifestHash, so a manifest from another bundle
    // yields no paths rather than wrong ones; a read or parse failure also yields none.
    if (!HashHostFile(strManifest, hash, nSize, strError) || hash != catalog.manifestHash ||
        !ReadManifestFile(strManifest, UPDATE_HEADER_SIZE, offsetof(UpdateHeader, dwEntryCount), strBytes, nSize,
                          strError) ||
        !ParseUpdateImage(strBytes, nSize, image).empty()) {
        return {};
    }
    std::vector<std::string> paths;
    // Only file entries are listed, so the vector is indexed by file number, the number patch
    // records use, and folders take no place in it.
    for (const size_t i : FileEntryIndexes(image.entries)) {
        const FileEntry& entry = image.entries[i];
        // szPath is a fixed field: the path ends at its first NUL, or at the field's end when
        // there is none.
        paths.emplace_back(entry.szPath, strnlen(entry.szPath, sizeof entry.szPath));
    }
    return paths;
}

// The catalog's fields in its own order; JSON or lines. paths: the files'
// paths by number, where they are known.
void WriteCatalog(std::ostream& out, const UpdateCatalog& catalog, const std::vector<std::string>& paths, bool bJson) {
    const std::vector<CatalogPatch>& patches = catalog.release.patches;
    if (bJson) {
        // ordered_json keeps members in insertion order, so the JSON lists fields in the catalog's
        // order.
        nlohmann::ordered_json json;
        json["kind"] = "catalog";
        // USG2 is the form that carries a release, USG1 the one without.
        json["form"] = catalog.bRelease ? "USG2" : "USG1";
        json["file_count"] = catalog.files.size();
        json["manifest_sha256"] = Hex(catalog.manifestHash);
        if (catalog.bRelease) {
            json["release"] = catalog.release.nRelease;
            json["label"] = catalog.release.strLabel;
            json["applies_from"] = catalog.release.nAppliesFrom;
            json["applies_from_text"] = DescribeAppliesFrom(catalog.release.nAppliesFrom);
        }
        nlohmann::ordered_json files = nlohmann::ordered_json::array();
        for (const CatalogFile& file : catalog.files) files.push_back({{"size", file.nSize}, {"sha256", Hex(file.hash)}});
        json["files"] = files;
        if (catalog.bRelease) {
            nlohmann::ordered_json removals = nlohmann::ordered_json::array();
            for (const std::string& strPath : catalog.release.removals) removals.push_back(ShowCp932(strPath));
            json["removals"] = removals;
        }
        // The patches list is added only when the catalog has patch records.
        if (catalog.release.bPatchRecords) {
            nlohmann::ordered_json list = nlohmann::ordered_json::array();
            for (const CatalogPatch& patch : patches) {
                nlohmann::ordered_json item;
                item["file"] = patch.nFile;
                // A file number past the known paths, or no manifest beside the catalog, leaves
                // the path out.
                if (patch.nFile < paths.size()) item["path"] = ShowCp932(paths[patch.nFile]);
                item["base_size"] = patch.nBaseSize;
                item["base_sha256"] = Hex(patch.baseHash);
                // The patch's shown name comes from its file number alone.
                item["patch"] = PatchShownName(patch.nFile);
                item["patch_size"] = patch.nPatchSize;
                item["patch_sha256"] = Hex(patch.patchHash);
                list.push_back(item);
            }
            json["patches"] = list;
        }
        json["signature"] = Hex(catalog.signature);
        out << json.dump(2) << "\n";
        return;
    }
    out << "kind: catalog (" << (catalog.bRelease ? "USG2" : "USG1") << ")\n"
        << "file count: " << catalog.files.size() << "\n"
        << "manifest sha256: " << Hex(catalog.manifestHash) << "\n";
    if (catalog.bRelease) {
        out << "release: " << DescribeRelease(catalog.release.strLabel, catalog.release.nRelease) << "\n"
            << "applies from: " << DescribeAppliesFrom(catalog.release.nAppliesFrom) << "\n";
    }
    for (size_t i = 0; i < catalog.files.size(); ++i) {
        out << "file " << i << ": size " << catalog.files[i].nSize << ", sha256 " << Hex(catalog.files[i].hash) << "\n";
    }
    if (catalog.bRelease) {
        for (size_t i = 0; i < catalog.release.removals.size(); ++i) {
            out << "removal " << i << ": '" << ShowCp932(catalog.release.removals[i]) << "'\n";
        }
    }
    // The count line appears only with patch records; the loop below prints each patch that was
    // read.
    if (catalog.release.bPatchRecords) out << "patch count: " << patches.size() << "\n";
    for (size_t i = 0; i < patches.size(); ++i) {
        const CatalogPatch& patch = patches[i];
        out << "patch " << i << ": file " << patch.nFile
            << (patch.nFile < paths.size() ? " '" + ShowCp932(paths[patch.nFile]) + "'" : std::string())
            << ", base size " << patch.nBaseSize << ", base sha256 " << Hex(patch.baseHash) << ", patch '"
            << PatchShownName(patch.nFile) << "' size " << patch.nPatchSize << ", sha256 " << Hex(patch.patchHash)
            << "\n";
    }
    out << "signature: " << Hex(catalog.signature) << "\n";
}

// Each key with the id the other commands show it by.
void WriteKeys(std::ostream& out, const std::vector<P256PublicKey>& keys, bool bJson) {
    if (bJson) {
        nlohmann::ordered_json json;
        json["kind"] = "keys";
        json["key_count"] = keys.size();
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        // Each key is shown with the id the other commands use for it, then its bytes in hex.
        for (const P256PublicKey& key : keys) list.push_back({{"id", KeyId(key)}, {"key", Hex(key)}});
        json["keys"] = list;
        out << json.dump(2) << "\n";
        return;
    }
    out << "kind: keys\n"
        << "key count: " << keys.size() << "\n";
    for (size_t i = 0; i < keys.size(); ++i) {
        // Keys are numbered from 1 in the text form.
        out << "key " << i + 1 << ": id " << KeyId(keys[i]) << ", " << Hex(keys[i]) << "\n";
    }
}

// The installed release's record.
void WriteRelease(std::ostream& out, const ReleaseRecord& record, bool bJson) {
    // An all-zero catalog hash marks a record that came from no catalog; the text form calls it
    // written by an installer.
    const bool bFromCatalog = !AllZero(record.catalogHash.data(), record.catalogHash.size());
    if (bJson) {
        nlohmann::ordered_json json;
        json["kind"] = "release";
        json["release"] = record.nRelease;
        json["label"] = record.strLabel;
        // JSON shows such a record's hash as null instead of zeros.
        json["catalog_sha256"] = bFromCatalog ? nlohmann::ordered_json(Hex(record.catalogHash)) : nullptr;
        out << json.dump(2) << "\n";
        return;
    }
    out << "kind: release\n"
        << "release: " << DescribeRelease(record.strLabel, record.nRelease) << "\n"
        << "catalog sha256: " << (bFromCatalog ? Hex(record.catalogHash) : std::string("none (written by an installer)"))
        << "\n";
}

// A bundle's program: what kind it is and who signed it.
int DumpProgram(const CommandReport& report, const std::string& strPath, bool bJson, std::ostream& out) {
    ProgramImage image;
    std::string strError;
    if (!ReadProgramFile(strPath, image, strError)) {
        return report.Fail("cannot read '" + ShowUtf8(strPath) + "': " + strError);
    }
    if (image.platform == PROGRAM_NONE) return report.Fail("'" + ShowUtf8(strPath) + "' is " + image.strKind);
    ProgramSignature signature;
    // The default text says there is no signature, noting when the program is a Linux one.
    std::string strSignature = image.platform == PROGRAM_WINDOWS ? "none" : "none (a Linux program)";
    // The signature is read only when the image reports signature bytes; a failed read fails the
    // dump.
    if (image.nSignatureBytes != 0) {
        if (!ReadProgramSignature(strPath, "", signature, strError)) return report.Fail(strError);
        strSignature = "Authenticode, by " + signature.strSubject +
                       (signature.bDigestMatches ? ", its digest matches" : ", changed after signing");
    }
    if (bJson) {
        nlohmann::ordered_json json;
        json["kind"] = "program";
        json["program"] = image.strKind;
        json["debug_bytes"] = image.nDebugBytes;
        json["signed"] = signature.bSigned;
        if (signature.bSigned) {
            json["signer"] = signature.strSubject;
            json["digest_matches"] = signature.bDigestMatches;
        }
        out << json.dump(2) << "\n";
        return TOOL_OK;
    }
    out << "kind: program\n"
        << "program: " << image.strKind << "\n"
        << "debug bytes: " << image.nDebugBytes << "\n"
        << "signature: " << strSignature << "\n";
    return TOOL_OK;
}

// A catalog, a key file or a release record, shown whole or refused whole.
int DumpSigning(const CommandReport& report, const std::string& strPath, FileKind kind, bool bJson, std::ostream& out) {
    const std::string strShownPath = ShowUtf8(strPath);
    // The limit depends on the kind: the largest catalog the tool takes, the fixed size of a
    // release record, or room for the most keys a key file can hold.
    const uint64_t nLimit = kind == KIND_CATALOG   ? kMaxCatalogBytes
                            : kind == KIND_RELEASE ? RELEASE_RECORD_SIZE
                                                   : UPDATE_KEY_SIZE * MAX_UPDATE_KEYS;
    std::string strBytes;
    uint64_t nSize = 0;
    std::string strError;
    // Asking for one byte more than the limit lets a larger file show itself, since its size then
    // exceeds nLimit.
    if (!ReadHostFile(strPath, nLimit + 1, strBytes, nSize, strError)) {
        return report.Fail("cannot read '" + strShownPath + "': " + strError);
    }
    const char* pszWhat = kind == KIND_CATALOG ? "catalog" : kind == KIND_RELEASE ? "release record" : "key file";
    if (nSize > nLimit) {
        return report.Fail("'" + strShownPath + "' is " + std::to_string(nSize) + " bytes, more than any " + pszWhat +
                           " the tool takes (" + std::to_string(nLimit) + ")");
    }
    // The dump is built in a buffer and written to out in one go.
    std::ostringstream text;
    if (kind == KIND_CATALOG) {
        UpdateCatalog catalog;
        if (!ParseCatalog(strBytes, catalog, strError)) {
            return report.Fail("'" + strShownPath + "' is no well-formed catalog: " + strError);
        }
        // A catalog is shown with the paths of its files when a matching manifest lies beside it.
        WriteCatalog(text, catalog, FilePathsBeside(strPath, catalog), bJson);
    } else if (kind == KIND_RELEASE) {
        ReleaseRecord record;
        if (!ParseReleaseRecord(strBytes, record, strError)) {
            return report.Fail("'" + strShownPath + "' is no well-formed release record: " + strError);
        }
        WriteRelease(text, record, bJson);
    } else {
        std::vector<P256PublicKey> keys;
        if (!ParseKeyFile(strBytes, keys, strError)) {
            return report.Fail("'" + strShownPath + "' is no well-formed key file: " + strError);
        }
        WriteKeys(text, keys, bJson);
    }
    out << text.str();
    return TOOL_OK;
}

// Reads a fixed field up to its first NUL, or the whole field when it has none.
std::string TextOf(const char* pField, size_t nSize) { return std::string(pField, strnlen(pField, nSize)); }

// Shows the record texts and blocks either as plain lines or as JSON members.
class Writer {
public:
    Writer(std::ostream& out, bool bJson) : m_out(out), m_bJson(bJson) {}

    // ShowCp932 clears bExact when the text cannot be shown exactly; JSON then adds the raw bytes
    // under the key with "_hex" appended.
    void Text(const char* pszLabel, const char* pszKey, const std::string& strCp932) {
        bool bExact = true;
        const std::string strShown = ShowCp932(strCp932, &bExact);
        if (!m_bJson) {
            m_out << pszLabel << ": " << strShown << "\n";
            return;
        }
        m_json[pszKey] = strShown;
        if (!bExact) m_json[std::string(pszKey) + "_hex"] = HexBytes(strCp932.data(), strCp932.size());
    }

    // JSON stores the number itself; the text form prints it after its label.
    void Number(const char* pszLabel, const char* pszKey, long long n) {
        if (m_bJson) {
            m_json[pszKey] = n;
        } else {
            m_out << pszLabel << ": " << n << "\n";
        }
    }

    // A block the program never interprets: shown only when it holds something.
    void Block(const char* pszLabel, const char* pszKey, const void* pData, size_t n) {
        // An all-zero block is left out in both forms.
        if (AllZero(pData, n)) return;
        if (m_bJson) {
            m_json[pszKey] = HexBytes(pData, n);
        } else {
            m_out << pszLabel << ": " << HexBytes(pData, n) << "\n";
        }
    }

    // The entries end the dump.
    void Entries(const std::vector<FileEntry>& entries) {
        // The JSON object is printed here, so any member added after Entries would never be shown.
        if (m_bJson) {
            nlohmann::ordered_json list = nlohmann::ordered_json::array();
            for (const FileEntry& entry : entries) list.push_back(JsonEntry(entry));
            m_json["entries"] = list;
            m_out << m_json.dump(2) << "\n";
            return;
        }
        for (size_t i = 0; i < entries.size(); ++i) {
            const FileEntry& entry = entries[i];
            // The text form numbers entries from 0 and shows amount and info as stored.
            m_out << "entry " << i << ": " << (IsDirectoryEntry(entry) ? "directory" : "file") << ", amount "
                  << entry.lAmount << ", info " << entry.dwInfo << ", path "
                  << ShowCp932(TextOf(entry.szPath, sizeof entry.szPath)) << "\n";
        }
    }

private:
    // A JSON entry has the same fields as a text line, plus the raw path in hex when it cannot be
    // shown exactly.
    static nlohmann::ordered_json JsonEntry(const FileEntry& entry) {
        const std::string strPath = TextOf(entry.szPath, sizeof entry.szPath);
        bool bExact = true;
        const std::string strShown = ShowCp932(strPath, &bExact);
        nlohmann::ordered_json json;
        json["kind"] = IsDirectoryEntry(entry) ? "directory" : "file";
        json["path"] = strShown;
        if (!bExact) json["path_hex"] = HexBytes(strPath.data(), strPath.size());
        json["amount"] = entry.lAmount;
        json["info"] = entry.dwInfo;
        return json;
    }

    std::ostream& m_out;
    bool m_bJson;
    nlohmann::ordered_json m_json;
};

}  // namespace

int RunDump(const DumpOptions& options, std::ostream& out, std::ostream& err) {
    const CommandReport report("dump", kDumpUsage, err);
    const std::string& strPath = options.strFile;
    // The name gives the first guess; a --kind below overrides it.
    FileKind kind = KindFromName(strPath);
    if (options.strKind == "update") kind = KIND_UPDATE;
    if (options.strKind == "uninstall") kind = KIND_UNINSTALL;
    if (options.strKind == "catalog") kind = KIND_CATALOG;
    if (options.strKind == "keys") kind = KIND_KEYS;
    if (options.strKind == "release") kind = KIND_RELEASE;
    if (options.strKind == "program") kind = KIND_PROGRAM;
    std::string strError;
    // Neither the name nor --kind told the kind, so this is a usage error.
    if (kind == KIND_UNKNOWN) {
        return report.UsageError("cannot tell the kind of '" + ShowUtf8(strPath) +
                                 "' from its name (Updateinf.dat, Uninstallinf.dat, Updateinf.sig, Updatekey.dat, Updaterelease.dat, Update.exe or Update): "
                                 "give --kind update, uninstall, catalog, keys, release or program");
    }
    // Programs and signing files have their own readers; only the two manifest kinds go on below.
    if (kind == KIND_PROGRAM) return DumpProgram(report, strPath, options.bJson, out);
    if (kind == KIND_CATALOG || kind == KIND_KEYS || kind == KIND_RELEASE) return DumpSigning(report, strPath, kind, options.bJson, out);

    const bool bUpdate = kind == KIND_UPDATE;
    const std::string strShownPath = ShowUtf8(strPath);
    std::string strBytes;
    uint64_t nFileSize = 0;
    // The two kinds differ in header size and in where the entry count sits, and ReadManifestFile
    // needs both.
    if (!ReadManifestFile(strPath, bUpdate ? UPDATE_HEADER_SIZE : UNINSTALL_HEADER_SIZE,
                          bUpdate ? offsetof(UpdateHeader, dwEntryCount) : offsetof(UninstallHeader, dwEntryCount),
                          strBytes, nFileSize, strError)) {
        return report.Fail("cannot read '" + strShownPath + "': " + strError);
    }
    UpdateImage update;
    UninstallImage uninstall;
    // Parsing returns every problem found rather than stopping at the first.
    const std::vector<std::string> problems =
        bUpdate ? ParseUpdateImage(strBytes, nFileSize, update) : ParseUninstallImage(strBytes, nFileSize, uninstall);
    if (!problems.empty()) {
        // Each problem is shown on its own before one failure for the file.
        for (const std::string& strProblem : problems) report.Message("'" + strShownPath + "': " + strProblem);
        return report.Fail("'" + strShownPath + "' is no well-formed " + (bUpdate ? "update" : "uninstall") +
                           " manifest");
    }

    // Built whole before it is shown, so a refusal never leaves half a dump.
    std::ostringstream text;
    Writer writer(text, options.bJson);
    if (bUpdate) {
        const UpdateHeader& header = update.header;
        // The kind goes through Text like the header's texts, so it appears first in both forms.
        writer.Text("kind", "kind", "update");
        writer.Text("product name", "product_name", TextOf(header.szProductName, sizeof header.szProductName));
        writer.Text("registry key", "registry_key", TextOf(header.szRegistryKey, sizeof header.szRegistryKey));
        writer.Text("registry value", "registry_value", TextOf(header.szRegistryValue, sizeof header.szRegistryValue));
        writer.Number("entry count", "entry_count", header.dwEntryCount);
        // The reserved bytes appear only when some are not zero.
        writer.Block("reserved", "reserved", header.abReserved, sizeof header.abReserved);
        writer.Entries(update.entries);
    } else {
        const UninstallHeader& header = uninstall.header;
        writer.Text("kind", "kind", "uninstall");
        writer.Number("entry count", "entry_count", header.dwEntryCount);
        writer.Number("added count", "added_count", header.dwAddedCount);
        writer.Number("total amount", "total_amount", header.lTotalAmount);
        writer.Block("head", "head", header.abHead, sizeof header.abHead);
        writer.Block("tail", "tail", header.abTail, sizeof header.abTail);
        writer.Entries(uninstall.entries);
    }
    // Written only after Entries finished building the whole dump.
    out << text.str();
    return TOOL_OK;
}
