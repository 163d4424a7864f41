// updtool diff: a bundle of what changed from one release to the next.
#include <memory>
#include <set>

#include "bundle_patches.h"
#include "bundle_signing.h"
#include "commands.h"
#include "delta_encoder.h"
#include "file_delta.h"
#include "file_names.h"
#include "folder_walk.h"
#include "host_contents.h"
#include "host_files.h"
#include "images.h"
#include "key_text.h"
#include "options.h"
#include "program_image.h"
#include "program_strip.h"
#include "progress_bar.h"
#include "release_diff.h"
#include "program_signing.h"
#include "release_label.h"
#include "texts.h"
#include "tool.h"
#include "update_catalog.h"
#include "update_header.h"
#include "usage.h"
#include "validate.h"

#ifndef UPDATE_BUILT_PROGRAM
#define UPDATE_BUILT_PROGRAM ""
#endif

namespace {

// A listing that fails counts as not empty, so RunDiff refuses a folder at --out that it cannot
// read rather than writing over it.
bool IsEmptyFolder(const std::string& strPath) {
    std::vector<FolderItem> items;
    std::string strError;
    return ListFolder(strPath, items, strError) && items.empty();
}

// Makes the folder of strCp932 under strRoot with every folder on its way.
bool MakeFolderChain(const std::string& strRoot, const std::string& strCp932, std::set<std::string>& made) {
    // Only a backslash of its own separates: in 表 (0x95 0x5C) it is a second byte.
    for (size_t i = 0; i < strCp932.size(); i += Cp932CharLength(strCp932, i)) {
        // Each backslash ends one folder on the way, and strFolder keeps it: for "a\b\c.txt" the
        // chain is "a\" and then "a\b\", outermost first, so every parent is made before its
        // child.
        if (strCp932[i] != '\\') continue;
        const std::string strFolder = strCp932.substr(0, i + 1);
        // The set is shared by all changes of one bundle, so a folder that many entries sit in is
        // made only once; a false second means it was already made.
        if (!made.insert(strFolder).second) continue;
        // A failure here leaves the caller to name the entry; the host error is not kept.
        if (!MakeHostFolder(HostPathOfEntry(strRoot, strFolder))) return false;
    }
    return true;
}

// The program as a bundle carries it: under its platform's name, executable,
// without debug information where this build can strip it.
class ProgramCopy {
public:
    // Keeps the path and the image that RunDiff read with ReadProgramFile, so Write can tell from
    // nDebugBytes whether stripping is needed without reading the file again.
    ProgramCopy(const std::string& strPath, const ProgramImage& image) : m_strPath(strPath), m_image(image) {}

    // The platform decides the file name the program has in the bundle's root folder.
    const char* Name() const { return ProgramFileName(m_image.platform); }

    // Writes it to strTo, a new name; a warning for what this build could not do.
    bool Write(const std::string& strTo, std::vector<std::string>& warnings, std::string& strError) const {
        // A program with no debug bytes is copied byte for byte; only one that has some goes
        // through strip.
        if (m_image.nDebugBytes == 0) {
            if (!CopyHostFile(m_strPath, strTo, strError)) return false;
        } else {
            // StripProgram writes strTo itself; each of its three results either leaves a program
            // at strTo or returns false.
            switch (StripProgram(m_strPath, strTo, strError)) {
                case STRIP_DONE:
                    // What strip wrote is read back before it is trusted into the bundle; a
                    // different platform or remaining debug bytes fail the whole write.
                    if (!CheckStripped(strTo, strError)) return false;
                    break;
                case STRIP_UNAVAILABLE:
                    // When this build cannot strip, the full program is shipped and the caller
                    // gets a warning instead of an error.
                    if (!CopyHostFile(m_strPath, strTo, strError)) return false;
                    warnings.push_back("the program '" + ShowUtf8(m_strPath) + "' carries " +
                                       std::to_string(m_image.nDebugBytes) +
                                       " bytes of debug information, which this build cannot strip; it goes into the "
                                       "bundle as it is (strip it first with strip --strip-debug)");
                    break;
                case STRIP_FAILED:
                    // strError already holds StripProgram's reason; the prefix names which program
                    // it was.
                    strError = "cannot strip the program '" + ShowUtf8(m_strPath) + "': " + strError;
                    return false;
            }
        }
        // Every path that reaches here has put a file at strTo, so the mode is set whether it was
        // copied or stripped.
        return SetHostPermissions(strTo, 0755, strError);
    }

private:
    // What strip wrote is still the same kind of program, with no debug section left.
    bool CheckStripped(const std::string& strStripped, std::string& strError) const {
        // The stripped copy is read again as a program, the same way RunDiff read the original.
        ProgramImage stripped;
        if (!ReadProgramFile(strStripped, stripped, strError)) return false;
        if (stripped.platform == m_image.platform && stripped.nDebugBytes == 0) return true;
        strError = "strip left '" + ShowUtf8(m_strPath) + "' as " + stripped.strKind +
                   (stripped.nDebugBytes > 0 ? " with debug information" : "");
        return false;
    }

    std::string m_strPath;
    ProgramImage m_image;
};

// A changed file as diff --delta ships it.
struct ShippedChange {
    std::string strPath;  // code page 932
    // Filled by MakeFileDelta: whether a patch was made, its record, sizes, and strFault when the
    // patch did not reproduce the file.
    FileDelta delta;
};

// Builds a whole bundle in a new folder beside --out and moves it over --out only at the end;
// every failure in between leaves the temporary folder to the destructor, so --out never holds
// half a bundle. Write is meant to be called once per writer.
class BundleWriter {
public:
    // Trailing separators are dropped so that MakeFolderBeside and MoveFolderOver get the folder's
    // own name rather than a path ending in a separator.
    BundleWriter(const DiffOptions& options, std::ostream& err)
        : m_strOut(WithoutTrailingSeparators(options.strOut)), m_err(err), m_bProgress(options.bProgress),
          m_bDelta(options.bDelta), m_bKeepFull(options.bKeepFull) {}
    // m_bDone is set only after the move, so any early return from Write removes the temporary
    // tree; m_strTemp is empty when MakeFolderBeside failed, so nothing is removed then.
    ~BundleWriter() {
        // Only the folder it made itself, with what it put there.
        if (!m_strTemp.empty() && !m_bDone) RemoveHostTree(m_strTemp);
    }
    // A copy would share m_strTemp, and both destructors would remove the same folder.
    BundleWriter(const BundleWriter&) = delete;
    BundleWriter& operator=(const BundleWriter&) = delete;

    // pKey: the key to sign the bundle with, or null; signing: the program's
    // certificate, when given.
    bool Write(const ReleaseDiff& diff, const UpdateImage& image, const ProgramCopy& program, const SigningKey* pKey,
               const CatalogRelease* pRelease, const ProgramSigningOptions& signing, const std::string& strProduct,
               std::vector<std::string>& warnings, std::string& strError) {
        // A new folder of its own beside the bundle, never inside it.
        if (!MakeFolderBeside(m_strOut, m_strTemp, strError)) {
            // MakeFolderBeside failed, so no folder of the writer's own exists; clearing the name
            // keeps the destructor from removing anything.
            m_strTemp.clear();
            strError = "cannot make a folder beside it: " + strError;
            return false;
        }
        // The data folder holds the new release's files under their entry paths.
        const std::string strData = JoinHostPath(m_strTemp, DATA_FOLDER_NAME);
        if (!MakeHostFolder(strData)) {
            strError = "cannot make the folder '" + ShowUtf8(strData) + "'";
            return false;
        }
        // A first pass over the changes totals the files and their sizes for the progress bar;
        // folders do not count, and a size that cannot be read adds 0.
        uint64_t nFiles = 0;
        uint64_t nBytes = 0;
        for (const Change& change : diff.changes) {
            if (change.entry.bFolder) continue;
            uint64_t nSize = 0;
            KindOfPath(change.strNewPath, &nSize);
            ++nFiles;
            nBytes += nSize;
        }
        const std::string strPatches = JoinHostPath(m_strTemp, PATCH_FOLDER_NAME);
        // The patch folder exists only with --delta, and it is removed again below when no file
        // was patched.
        if (m_bDelta && !MakeHostFolder(strPatches)) {
            strError = "cannot make the folder '" + ShowUtf8(strPatches) + "'";
            return false;
        }
        ProgressBar bar(m_err, m_bProgress, "copy", nFiles, nBytes);
        uint64_t nCopied = 0;
        uint64_t nBytesCopied = 0;
        // Every file entry takes the next number, patched or not, and folders take none; since
        // RunDiff builds the manifest from the same changes in the same order, the number matches
        // the file's place among the manifest's files, which the patch name and record use.
        uint32_t nFile = 0;  // the file's number among the manifest's files
        std::set<std::string> made;
        // The patch records of the files that did get a patch; SignBundle receives them for the
        // catalog.
        std::vector<PatchedFileRecord> patched;
        for (const Change& change : diff.changes) {
            const std::string& strPath = change.entry.strPath;
            // The chain is made for folder entries too, before they are skipped, so empty folders
            // of the new release appear in the data folder.
            if (!MakeFolderChain(strData, strPath, made)) {
                strError = "cannot make a folder for '" + ShowCp932(strPath) + "'";
                return false;
            }
            if (change.entry.bFolder) continue;
            bool bCopy = true;
            // Only changed files have an old copy to patch from; new files are always copied
            // whole.
            if (m_bDelta && change.kind == CHANGE_CHANGED_FILE) {
                ShippedChange shipped = {strPath, FileDelta()};
                // The patch file goes into the patch folder under the file's number; a false
                // return is an error, while a patch that is not used comes back with bPatched
                // false.
                if (!MakeFileDelta(change.strOldPath, change.strNewPath, nFile, PatchHostPath(m_strTemp, nFile),
                                   shipped.delta, strError)) {
                    strError = "cannot make the patch of '" + ShowCp932(strPath) + "': " + strError;
                    return false;
                }
                if (shipped.delta.bPatched) {
                    patched.push_back(shipped.delta.record);
                    // A patched file is copied whole as well only with --keep-full; otherwise the
                    // patch alone ships it.
                    bCopy = m_bKeepFull;
                }
                // Every changed file is kept under --delta, patched or not, so RunDiff can report
                // faults and WriteShipped can total the sizes.
                m_changes.push_back(shipped);
            }
            ++nFile;
            if (bCopy && !CopyHostFile(change.strNewPath, HostPathOfEntry(strData, strPath), strError)) return false;
            // Progress advances for every file, including one that shipped as a patch and was not
            // copied, so the bar reaches the totals counted above.
            uint64_t nSize = 0;
            KindOfPath(change.strNewPath, &nSize);
            bar.Update(++nCopied, nBytesCopied += nSize);
        }
        bar.Finish();
        // A bundle without patches is exactly what diff makes without --delta.
        if (m_bDelta && patched.empty()) RemoveHostTree(strPatches);
        const std::string strProgram = JoinHostPath(m_strTemp, program.Name());
        // The program sits in the bundle's root, beside the data folder and the manifest.
        if (!program.Write(strProgram, warnings, strError)) return false;
        // Signing works on the copy just written, not on the program given, and fills m_strSigner
        // for the summary.
        if (signing.Given() && !SignProgramFile(strProgram, signing, strProduct, m_strSigner, strError)) {
            strError = "cannot sign the program: " + strError;
            return false;
        }
        // The manifest is written after the files and the program and before signing, so the
        // folder that SignBundle is given already holds it.
        if (!WriteManifest(JoinHostPath(m_strTemp, UPDATE_MANIFEST_NAME), image, strError)) return false;
        UpdateCatalog catalog;
        // Without a key no catalog is made; the catalog filled here is not used after SignBundle.
        if (pKey != nullptr && !SignBundle(m_strTemp, image.entries, *pKey, pRelease, patched, catalog, strError)) {
            strError = "cannot sign it: " + strError;
            return false;
        }
        // Only a whole bundle takes the name; an empty folder there gives way to it, one with anything in it never.
        if (!MoveFolderOver(m_strTemp, m_strOut, strError)) return false;
        // Marks the move as done so the destructor no longer removes the temporary folder.
        m_bDone = true;
        return true;
    }

    // The program's signer, when it was signed.
    const std::string& Signer() const { return m_strSigner; }
    // With --delta, each changed file as it was shipped, in order.
    const std::vector<ShippedChange>& Changes() const { return m_changes; }

private:
    std::string m_strOut;
    std::string m_strTemp;  // empty until made
    std::string m_strSigner;
    std::ostream& m_err;
    bool m_bProgress;
    bool m_bDelta;
    bool m_bKeepFull;
    std::vector<ShippedChange> m_changes;
    // Set only once the bundle has been moved over --out.
    bool m_bDone = false;
};

// Each changed file as shipped, then what they come to against shipping every one whole.
void WriteShipped(std::ostream& out, const std::vector<ShippedChange>& changes, bool bKeepFull) {
    uint64_t nShipped = 0;
    uint64_t nWhole = 0;
    for (const ShippedChange& change : changes) {
        out << "changed '" << ShowCp932(change.strPath) << "': " << DescribeFileDelta(change.delta) << "\n";
        const FileDelta& delta = change.delta;
        // A patched file counts its patch, plus its full size with --keep-full; an unpatched one
        // counts its full size: a 50000-byte file with a 1000-byte patch adds 1000, or 51000 with
        // --keep-full, while nWhole gains 50000 either way.
        nShipped += (delta.bPatched ? delta.nPatchSize : 0) + (!delta.bPatched || bKeepFull ? delta.nFileSize : 0);
        nWhole += delta.nFileSize;
    }
    out << "changed files: " << nShipped << " bytes shipped with patches" << (bKeepFull ? " and full copies" : "")
        << ", " << nWhole << " bytes whole";
    // With no changed bytes there is nothing to take a share of, so the percentage is left out.
    if (nWhole > 0) out << " (" << PercentText(nShipped, nWhole) << ")";
    out << "\n";
}

}  // namespace

// Every check that can be made without writing comes first: options, the folders, --out, the
// program, the key, the release and xdelta3. Then the releases are compared, and all problems are
// gathered and refused together. Only then does BundleWriter build the bundle, after which the
// shipped patches and a one-line summary are printed.
int RunDiff(const DiffOptions& options, std::ostream& out, std::ostream& err) {
    const CommandReport report("diff", kDiffUsage, err);
    // Patches are listed by a signed catalog that names a release.
    if (options.bDelta && (options.strSignKey.empty() || !options.release.bGiven)) {
        return report.UsageError("--delta needs --sign-key and --release: patches are listed by a signed catalog "
                                 "that names a release");
    }
    // --keep-full only decides whether patched files are also copied, so it means nothing without
    // --delta.
    if (options.bKeepFull && !options.bDelta) return report.UsageError("--keep-full goes with --delta");
    for (const std::string* pFolder : {&options.strOld, &options.strNew}) {
        if (KindOfPath(*pFolder) != ITEM_FOLDER) return report.Fail("'" + ShowUtf8(*pFolder) + "' is not a folder");
    }
    // A bundle inside a release would be compared into the next bundle, or be the release itself.
    for (const std::string* pFolder : {&options.strOld, &options.strNew}) {
        // Checked for both releases, since a bundle inside either would be read as part of it.
        if (WithinFolder(options.strOut, *pFolder)) {
            return report.Fail("'" + ShowUtf8(options.strOut) + "' is inside the release '" + ShowUtf8(*pFolder) +
                               "'; give a folder outside both releases");
        }
    }
    const ItemKind outKind = KindOfPath(options.strOut);
    // Only a missing path or an empty folder is accepted, the same rule MoveFolderOver keeps when
    // it takes the name at the end.
    if (outKind != ITEM_MISSING && !(outKind == ITEM_FOLDER && IsEmptyFolder(options.strOut))) {
        return report.Fail("'" + ShowUtf8(options.strOut) + "' already exists; give a new or empty folder");
    }
    // --exe, when given, wins over the program this build names.
    const std::string strExe = options.strExe.empty() ? std::string(UPDATE_BUILT_PROGRAM) : options.strExe;
    if (KindOfPath(strExe) != ITEM_FILE) {
        return report.Fail("the program '" + ShowUtf8(strExe) + "' is not a file" +
                           (options.strExe.empty() ? " (build it, or give --exe)" : ""));
    }
    ProgramImage programImage;
    std::string strError;
    if (!ReadProgramFile(strExe, programImage, strError)) {
        return report.Fail("cannot read the program '" + ShowUtf8(strExe) + "': " + strError);
    }
    // The file could be read but is no program of a known platform; strKind says what it is
    // instead.
    if (programImage.platform == PROGRAM_NONE) {
        return report.Fail("the program '" + ShowUtf8(strExe) + "' is no program: " + programImage.strKind);
    }
    const ProgramCopy program(strExe, programImage);
    // Program signing options are checked, and the platform with them, before the releases are
    // compared, so a bad combination costs no compare.
    if (options.program.Given()) {
        const std::string strProblem = ProgramSigningProblem(options.program);
        if (!strProblem.empty()) return report.UsageError(strProblem);
        if (programImage.platform != PROGRAM_WINDOWS) {
            return report.Fail("the program '" + ShowUtf8(strExe) + "' is " + programImage.strKind +
                               ": Authenticode signs Windows programs only; nothing written");
        }
    }
    // A key that cannot sign, or a release that cannot be named, is found
    // before anything is compared.
    SigningKey key;
    // The key is loaded whenever --sign-key is given; Write is handed its address only in that
    // case and null otherwise.
    if (!options.strSignKey.empty() && !LoadSigningKey(options.strSignKey, key, strError)) {
        return report.Fail(strError + "; nothing written");
    }
    CatalogRelease release;
    if (options.release.bGiven && !CatalogReleaseOf(options.release, release, strError)) {
        return report.Fail(strError + "; nothing written");
    }
    // Runs xdelta3 -V once, so a missing encoder is found before any patch is tried.
    if (options.bDelta && !DeltaEncoderReady(strError)) {
        return report.Fail("--delta makes patches with xdelta3, which cannot be run: " + strError +
                           "; nothing written");
    }

    UpdateImage image;
    // Header problems are kept and reported together with the compare's problems rather than
    // ending the run at once.
    std::vector<std::string> problems =
        FillUpdateHeader(options.strProduct, options.strKey, options.strValue, image.header);
    ReleaseDiff diff;
    {
        std::unique_ptr<ProgressBar> pBar;
        // The bar is made on the first report, because only then are the totals known.
        const DiffProgress progress = [&](const DiffCounts& counts) {
            if (!pBar) {
                pBar.reset(new ProgressBar(err, options.bProgress, "compare", counts.nTotalFiles, counts.nTotalBytes));
            }
            pBar->Update(counts.nFiles, counts.nBytes);
        };
        diff = DiffReleases(options.strOld, options.strNew, options.amount, progress);
        // A compare with problems leaves its bar unfinished.
        if (pBar && diff.problems.empty()) pBar->Finish();
    }
    problems.insert(problems.end(), diff.problems.begin(), diff.problems.end());
    // The header's own check runs only when nothing else is wrong.
    if (problems.empty()) {
        const HeaderProblem headerProblem = CheckUpdateHeader(image.header);
        if (headerProblem != HEADER_OK) problems.push_back(DescribeHeaderProblem(headerProblem));
    }
    // What only the old release has is removed by a release's catalog; an
    // update without one leaves it behind.
    std::vector<std::string> warnings = diff.warnings;
    // Checked in this order: without --release it is a warning, a path too long is a warning, a
    // file the updater keeps for itself is a problem that refuses the bundle, a path against the
    // name rule is a warning, and anything else goes into the catalog's removals.
    for (const std::string& strPath : diff.dropped) {
        if (!options.release.bGiven) {
            warnings.push_back("'" + ShowCp932(strPath) + "' is only in --old; the update cannot remove it (give "
                               "--release to remove it)");
        } else if (strPath.size() > MAX_REMOVAL_PATH) {
            warnings.push_back("'" + ShowCp932(strPath) + "' is only in --old; its path is too long to remove");
        } else if (NamesProgramsOwnFile(strPath.data(), strPath.size())) {
            problems.push_back("'" + ShowCp932(strPath) +
                               "' is only in --old and names a file the updater keeps for itself: no release removes it");
        } else if (const char* pszProblem = RemovalPathProblem(strPath.data(), strPath.size())) {
            // The name rule of every manifest: what none can list, no catalog removes.
            warnings.push_back("'" + ShowCp932(strPath) + "' is only in --old; the update cannot remove it: its path " +
                               pszProblem);
        } else {
            // These removals reach the catalog only through release, which Write is given only
            // with --release.
            release.removals.push_back(strPath);
        }
    }
    // Too many removals refuse the bundle, like any other problem.
    if (release.removals.size() > MAX_CATALOG_REMOVALS) {
        problems.push_back("more than " + std::to_string(MAX_CATALOG_REMOVALS) + " files and folders to remove");
    }
    for (const std::string& strWarning : warnings) report.Message("warning: " + strWarning);
    // Warnings are shown before the refusal, so they are seen even when nothing is written.
    if (!problems.empty()) return report.Refuse(problems);

    std::vector<TreeEntry> entries;
    size_t nFolders = 0;
    size_t nNew = 0;
    size_t nChanged = 0;
    // Entries keep the order of diff.changes, the same order BundleWriter numbers files in.
    for (const Change& change : diff.changes) {
        entries.push_back(change.entry);
        nFolders += change.entry.bFolder ? 1 : 0;
        nNew += change.kind == CHANGE_NEW_FILE ? 1 : 0;
        nChanged += change.kind == CHANGE_CHANGED_FILE ? 1 : 0;
    }
    size_t nWarnings = warnings.size();
    // An update with no entries and no removals is still written, with one extra warning that the
    // summary counts.
    if (entries.empty() && release.removals.empty()) {
        report.Message("warning: the two releases hold the same files; the update installs nothing");
        ++nWarnings;
    }
    image.entries = ManifestEntries(entries, options.dwInfo);
    // The header's count is set from the entries that were actually built.
    image.header.dwEntryCount = static_cast<uint32_t>(image.entries.size());
    std::vector<std::string> writeWarnings;
    BundleWriter writer(options, err);
    if (!writer.Write(diff, image, program, options.strSignKey.empty() ? nullptr : &key,
                      options.release.bGiven ? &release : nullptr, options.program, options.strProduct, writeWarnings,
                      strError)) {
        return report.Fail("cannot write '" + ShowUtf8(options.strOut) + "': " + strError + "; nothing written");
    }
    size_t nPatches = 0;
    for (const ShippedChange& change : writer.Changes()) {
        // strFault is set when a patch did not remake its file; such faults are known only after
        // Write, so they are added to the write warnings here.
        if (!change.delta.strFault.empty()) {
            writeWarnings.push_back("the patch of '" + ShowCp932(change.strPath) + "' does not make it (" +
                                    change.delta.strFault + "); it is shipped whole");
        }
        nPatches += change.delta.bPatched ? 1 : 0;
    }
    for (const std::string& strWarning : writeWarnings) report.Message("warning: " + strWarning);
    nWarnings += writeWarnings.size();
    // The per-file patch lines come before the summary line.
    if (options.bDelta) WriteShipped(out, writer.Changes(), options.bKeepFull);
    out << "wrote " << ShowUtf8(options.strOut) << ": " << Counted(entries.size(), "entry", "entries") << " ("
        << Counted(nFolders, "directory", "directories") << ", " << Counted(entries.size() - nFolders, "file", "files")
        << "): " << nNew << " new, " << nChanged << " changed, " << diff.nUnchanged << " unchanged left out; "
        << Counted(nWarnings, "warning", "warnings")
        << (options.strSignKey.empty() ? "" : "; signed with key " + KeyId(key.publicKey));
    // Signer is filled only when the program was signed during Write.
    if (options.program.Given()) out << "; program signed by " << writer.Signer();
    if (options.release.bGiven) {
        out << "; release " << DescribeRelease(release.strLabel, release.nRelease) << ", "
            << Counted(release.removals.size(), "removal", "removals");
    }
    if (options.bDelta) out << "; " << Counted(nPatches, "patch", "patches");
    out << "\n";
    return TOOL_OK;
}
