#include "install_preview.h"

#include <cstring>
#include <map>
#include <set>

#include "bundle_patches.h"
#include "file.h"
#include "file_names.h"
#include "file_services.h"
#include "cp932_text.h"
#include "entry_site.h"
#include "folder_walk.h"
#include "host_contents.h"
#include "host_files.h"
#include "images.h"
#include "merge.h"
#include "patch_texts.h"
#include "path.h"
#include "texts.h"
#include "tree.h"
#include "update_judgement.h"
#include "update_keys.h"

namespace {


// The uninstall table in the program's globals for the merges of one
// preview, released and cleared afterwards, as the loader leaves it.
class MergeTables {
public:
    MergeTables(const UninstallImage& uninstall, uint32_t nUpdateEntries) {
        g_uninstallHeader = uninstall.header;
        std::memset(&g_updateHeader, 0, sizeof g_updateHeader);
        g_updateHeader.dwEntryCount = nUpdateEntries;
        // Room for every update entry and the release record besides its own, as LoadUninstallManifest gives.
        g_pUninstallEntries = new FileEntry[uninstall.entries.size() + nUpdateEntries + EXTRA_UNINSTALL_RECORDS];
        if (!uninstall.entries.empty()) {
            std::memcpy(g_pUninstallEntries, uninstall.entries.data(), uninstall.entries.size() * sizeof(FileEntry));
        }
    }
    ~MergeTables() { FreeManifestTables(); }
    MergeTables(const MergeTables&) = delete;
    MergeTables& operator=(const MergeTables&) = delete;
};

UninstallCounts CountsOf(const UninstallHeader& header) {
    return UninstallCounts{header.dwEntryCount, header.dwAddedCount, header.lTotalAmount};
}

// The folder that holds a host path: up to its last separator.
std::string HostFolderOf(const std::string& strPath) {
    const size_t n = strPath.find_last_of("/\\");
    if (n == std::string::npos) return ".";
    return n == 0 ? strPath.substr(0, 1) : strPath.substr(0, n);
}

std::string PathOf(const FileEntry& entry) { return std::string(entry.szPath, strnlen(entry.szPath, sizeof entry.szPath)); }

// The entry's host path under strRoot; false when its bytes name nothing there.
bool HostPath(const std::string& strRoot, const std::string& strCp932, std::string& strHost) {
    std::string strUtf8;
    if (!Cp932ToUtf8(strCp932, strUtf8)) return false;
    strHost = HostPathOfEntry(strRoot, strCp932);
    return true;
}

// A file that its patch makes from the installed one: the patch is its
// source, and what it makes the catalog's record of the file.
struct PatchedSource {
    std::string strPatch;  // the patch, as the program names it
    uint64_t nSize;        // what it makes
    bool bSameBytes;       // what it makes is what is installed, its base
};

// The install folder as the entries before one have left it: each site is
// probed as the copier probes it, and what earlier entries made, which the
// disk does not show yet, is laid over it.
class InstallSite {
public:
    InstallSite(const std::string& strInstall, const std::string& strData, const std::string& strInstallDir,
                const std::string& strDataDir)
        : m_strInstall(strInstall), m_strData(strData), m_strInstallDir(strInstallDir), m_strDataDir(strDataDir) {}

    // The entry's paths fit (FitEntryPaths). pPatched: what its patch makes, when one does.
    EntrySite Look(const FileEntry& entry, const PatchedSource* pPatched, uint64_t& nOldSize, uint64_t& nNewSize) {
        const std::string strPath = PathOf(entry);
        const std::string strDest = m_strInstallDir + strPath;
        const std::string strSource = pPatched != nullptr ? pPatched->strPatch : m_strDataDir + strPath;
        const CHeldWay way(strDest.c_str());
        EntrySite site = ProbeEntrySite(entry, m_strInstallDir.c_str(), strDest.c_str(), strSource.c_str(), way);
        const PlacedKind made = Made(strPath);
        if (made != PLACED_NOTHING) {
            site.destination = made;
            site.bDestinationIsLink = false;
            site.bDestinationReadOnly = false;
        }
        nOldSize = nNewSize = 0;
        if (IsDirectoryEntry(entry)) {
            // Each folder on the way, at the separators that are characters of their own.
            for (size_t i = 0; i + 1 < strPath.size(); i += Cp932CharLength(strPath, i)) {
                if (strPath[i] == '\\' && Made(strPath.substr(0, i)) == PLACED_FILE) site.bFileOnFolderPath = true;
            }
            return site;
        }
        // A folder an earlier entry makes takes the user's files.
        const std::string strParent = strPath.substr(0, AfterLastSeparator(strPath, strPath.size()));
        if (!site.bParentFolderExists && !strParent.empty() && Made(strParent) == PLACED_FOLDER) {
            site.bParentFolderExists = true;
            site.bFolderWritable = true;
        }
        std::string strHostSource;
        if (HostPath(m_strData, strPath, strHostSource)) KindOfPath(strHostSource, &nNewSize);
        const std::string strNow = Placed(strPath);
        if (!strNow.empty()) KindOfPath(strNow, &nOldSize);
        if (pPatched != nullptr) {
            nNewSize = pPatched->nSize;
            site.bSameBytes = pPatched->bSameBytes;
        } else if (site.destination == PLACED_FILE && site.source == PLACED_FILE) {
            bool bSame = false;
            std::string strError;
            site.bSameBytes = nOldSize == nNewSize && SameHostContents(strNow, strHostSource, bSame, strError) && bSame;
        }
        return site;
    }

    // Records what an installed entry made.
    void Installed(const FileEntry& entry) {
        const std::string strPath = PathOf(entry);
        if (IsDirectoryEntry(entry)) {
            for (size_t i = 0; i < strPath.size(); i += Cp932CharLength(strPath, i)) {
                if (strPath[i] == '\\') m_made.insert(FoldCp932Case(strPath.substr(0, i + 1)));
            }
            m_made.insert(FoldCp932Case(AsFolder(strPath)));
            return;
        }
        std::string strSource;
        HostPath(m_strData, strPath, strSource);
        m_placed[FoldCp932Case(strPath)] = strSource;
    }

private:
    std::string Destination(const std::string& strPath) const {
        std::string strHost;
        return HostPath(m_strInstall, strPath, strHost) ? strHost : std::string();
    }

    // The file whose bytes the destination holds now.
    std::string Placed(const std::string& strPath) const {
        const auto found = m_placed.find(FoldCp932Case(strPath));
        return found != m_placed.end() ? found->second : Destination(strPath);
    }

    // A path as the folder it names: with a separator of its own at its end
    // (a directory entry ending in 表 has only the character's second byte).
    static std::string AsFolder(const std::string& strPath) {
        return EndsWithSeparator(strPath) ? strPath : strPath + "\\";
    }

    // What an earlier entry made at a path, whether it is asked for as a
    // file or a folder; nothing where none did.
    PlacedKind Made(const std::string& strPath) const {
        const std::string strFolder = FoldCp932Case(AsFolder(strPath));
        if (m_made.count(strFolder) != 0) return PLACED_FOLDER;
        return m_placed.count(strFolder.substr(0, strFolder.size() - 1)) != 0 ? PLACED_FILE : PLACED_NOTHING;
    }

    std::string m_strInstall;
    std::string m_strData;
    std::string m_strInstallDir;  // the program's forms, ending with a backslash
    std::string m_strDataDir;
    std::set<std::string> m_made;                  // folders made by directory entries, case folded, with a separator
    std::map<std::string, std::string> m_placed;   // files copied, case folded, to their sources
};

// The removals as the program runs them after the entries, each decided by
// the program's rule from its site now; a folder is empty when everything in
// it goes before it and no entry installs into it.
std::vector<PreviewRemoval> PreviewRemovals(const std::string& strInstall, const std::string& strInstallDir,
                                            const std::vector<std::string>& removals,
                                            const std::vector<FileEntry>& entries) {
    std::vector<PreviewRemoval> result;
    std::set<std::string> gone;  // case folded; folders with their backslash
    for (const size_t i : RemovalOrder(removals)) {
        const std::string& strPath = removals[i];
        char szPath[MAX_PATH];
        const CHeldWay way((strInstallDir + strPath).c_str());
        RemovalSite site = ProbeRemovalSite(strInstallDir.c_str(), strPath, szPath, way);
        if (site.kind == REMOVAL_SITE_FOLDER && EndsWithSeparator(strPath)) {
            const std::string strFolded = FoldCp932Case(strPath);
            for (const FileEntry& entry : entries) {
                if (FoldCp932Case(PathOf(entry)).compare(0, strFolded.size(), strFolded) == 0) site.bFolderEmpty = false;
            }
            std::vector<FolderItem> items;
            std::string strHost;
            std::string strError;
            if (!HostPath(strInstall, strPath, strHost) || !ListFolder(strHost, items, strError)) site.bFolderEmpty = false;
            for (const FolderItem& item : items) {
                const bool bFolder = item.kind == ITEM_FOLDER && !item.bLink;
                if (!item.bInCodePage || gone.count(strFolded + FoldCp932Case(item.strName) + (bFolder ? "\\" : "")) == 0) {
                    site.bFolderEmpty = false;
                }
            }
        }
        const RemovalOutcome outcome = PlanRemoval(strPath, site);
        if (outcome == REMOVAL_REMOVED || outcome == REMOVAL_ALREADY_GONE) gone.insert(FoldCp932Case(strPath));
        result.push_back(PreviewRemoval{strPath, outcome});
    }
    return result;
}

}  // namespace

bool PreviewInstall(const std::string& strBundle, const std::string& strInstall, const std::string& strUninstall,
                    InstallPreview& preview, std::string& strReason) {
    const std::string strManifest = JoinHostPath(strBundle, UPDATE_MANIFEST_NAME);
    std::string strBytes;
    uint64_t nFileSize = 0;
    UpdateImage update;
    std::string strError;
    if (!ReadManifestFile(strManifest, UPDATE_HEADER_SIZE, offsetof(UpdateHeader, dwEntryCount), strBytes, nFileSize,
                          strError)) {
        strReason = "no update information: cannot read Updateinf.dat: " + strError;
        return false;
    }
    std::vector<std::string> problems = ParseUpdateImage(strBytes, nFileSize, update);
    if (!problems.empty()) {
        strReason = "no update information: Updateinf.dat: " + problems[0];
        return false;
    }
    std::string strProgramDir;
    if (!ProgramFormOf(strBundle, strProgramDir) || strProgramDir.size() > MAX_PROGRAM_FOLDER) {
        strReason = "no update information: the bundle's folder path is too long for the program (at most " +
                    std::to_string(MAX_PROGRAM_FOLDER) + " bytes with its backslash)";
        return false;
    }
    std::string strInstallDir;
    const ItemKind installKind = KindOfPath(strInstall);
    if (installKind == ITEM_MISSING) {
        strReason = "not installed: the install folder '" + ShowUtf8(strInstall) + "' does not exist";
        return false;
    }
    if (installKind != ITEM_FOLDER) {
        strReason = "not installed: '" + ShowUtf8(strInstall) + "' is " +
                    (installKind == ITEM_FILE ? "a file" : "neither a file nor a folder") + ", not a folder";
        return false;
    }
    if (!ProgramFormOf(strInstall, strInstallDir)) {
        strReason = "not installed: the program cannot name the install folder '" + ShowUtf8(strInstall) +
                    "' (its full path has characters without a code page 932 form)";
        return false;
    }
    if (strInstallDir.size() > MAX_INSTALL_FOLDER) {
        strReason = "not installed: the install folder's path is " + std::to_string(strInstallDir.size()) +
                    " bytes; the program takes at most " + std::to_string(MAX_INSTALL_FOLDER);
        return false;
    }
    // The install folder is reached as the program reaches it: through no
    // link on the way that it would not follow.
    struct Confinement {
        explicit Confinement(const char* pszFolder) { ConfineChangesTo(pszFolder); }
        ~Confinement() { ConfineChangesTo(nullptr); }
    } confinement(strInstallDir.c_str());
    const std::string strUninstallPath = strUninstall.empty() ? JoinHostPath(strInstall, UNINSTALL_MANIFEST_NAME) : strUninstall;
    UninstallImage uninstall;
    if (!ReadManifestFile(strUninstallPath, UNINSTALL_HEADER_SIZE, offsetof(UninstallHeader, dwEntryCount), strBytes,
                          nFileSize, strError)) {
        strReason = "not installed: cannot read '" + ShowUtf8(strUninstallPath) + "': " + strError;
        return false;
    }
    problems = ParseUninstallImage(strBytes, nFileSize, uninstall);
    // The program reads the records as they are (one without its NUL
    // included): only a manifest cut short is no manifest to it.
    if (!problems.empty() && uninstall.entries.size() != uninstall.header.dwEntryCount) {
        strReason = "not installed: '" + ShowUtf8(strUninstallPath) + "': " + problems[0];
        return false;
    }

    // The install's keys and the update's catalog, judged by the program's
    // own code over the names it would use, before it asks anyone. The folder
    // here always ends with its backslash, so the program's rule gives one place.
    if (!JudgeUpdate(strBundle, KeyPaths(strInstallDir.c_str()), preview.verification, strError)) {
        strReason = "no update information: " + strError;
        return false;
    }
    preview.bVerified = true;
    if (preview.verification.trust == TRUST_REFUSED) {
        strReason = "would refuse: " + preview.verification.strResult;
        return false;
    }

    // The installed release and the update's, as the program judges them next.
    const std::string strRecordPath = strInstallDir + RELEASE_RECORD_NAME;
    preview.release = JudgeRelease(strRecordPath.size() < MAX_PATH ? strRecordPath.c_str() : nullptr,
                                   preview.verification, update.entries.data(),
                                   static_cast<uint32_t>(update.entries.size()), uninstall.entries.data(),
                                   static_cast<uint32_t>(uninstall.entries.size()));
    preview.bReleaseJudged = true;
    switch (preview.release.verdict) {
        case RELEASE_GOES_ON:
            break;
        case RELEASE_ALREADY_INSTALLED:
            strReason = "already installed: nothing to do";
            return false;
        case RELEASE_OLDER:
        case RELEASE_NOT_APPLICABLE:
        case RELEASE_REFUSED:
            strReason = "would refuse: " + preview.release.strWhy;
            return false;
    }

    // What makes each file that has a patch: the program's own choice, from
    // the installed files as they stand before anything is asked.
    const std::vector<CatalogPatch>& patches = preview.verification.release.patches;
    std::vector<const CatalogPatch*> byFile;  // per file, the patch that makes it from the installed file
    const std::vector<size_t> fileEntries = FileEntryIndexes(update.entries);
    if (!patches.empty()) {
        const PatchChoice choice = ChoosePatches(strInstallDir.c_str(), update.entries.data(),
                                                 static_cast<uint32_t>(update.entries.size()), patches,
                                                 preview.verification.fullCopies);
        for (const PatchedFile& file : choice.files) {
            preview.patches.push_back(PreviewPatch{fileEntries[file.nFile], file.nFile, file.strPath, file.use});
        }
        if (const PatchedFile* pNoBase = choice.NoBase()) {
            strReason = "would refuse with 「" + ShowCp932(TEXT_NOT_THE_BASE) + "」: '" + ShowCp932(pNoBase->strPath) +
                        "' is not the file its patch applies to, and the bundle holds no full copy of it";
            return false;
        }
        byFile = choice.byFile;
    }
    const auto patchOf = [&byFile](size_t nFile) { return nFile < byFile.size() ? byFile[nFile] : nullptr; };

    // What the program asks before its first change: every source (a
    // patch, for a file its patch makes) can be opened, and the new manifest
    // has room beside the old one.
    for (uint32_t i = 0, nFile = 0; i < update.entries.size(); ++i) {
        const FileEntry& entry = update.entries[i];
        std::string strSource;
        if (IsDirectoryEntry(entry)) continue;
        if (patchOf(nFile++) != nullptr) {
            strSource = PatchHostPath(strBundle, nFile - 1);
        } else if (!HostPath(JoinHostPath(strBundle, DATA_FOLDER_NAME), PathOf(entry), strSource)) {
            strSource.clear();
        }
        if (strSource.empty() || !HostFileReadable(strSource)) {
            strReason = "a source cannot be opened, which the program finds before its first change: entry " +
                        std::to_string(i) + " '" + ShowCp932(PathOf(entry)) + "'";
            return false;
        }
    }
    const std::string strManifestFolder = HostFolderOf(strUninstallPath);
    if (!HostFolderWritable(strManifestFolder)) {
        strReason = "no room can be made for the new uninstall manifest in '" + ShowUtf8(strManifestFolder) +
                    "' (the folder is not writable)";
        return false;
    }

    const std::string strDataDir = strProgramDir + DATA_FOLDER_NAME + "\\";
    const uint32_t nCount = static_cast<uint32_t>(update.entries.size());
    MergeTables tables(uninstall, nCount);
    UninstallMerge merge;
    InstallSite site(strInstall, JoinHostPath(strBundle, DATA_FOLDER_NAME), strInstallDir, strDataDir);
    preview.before = CountsOf(uninstall.header);
    preview.bInstalled = true;
    const std::string strPatchDir = strProgramDir + PATCH_FOLDER_NAME + "\\";
    for (uint32_t i = 0, nFile = 0; i < nCount; ++i) {
        const FileEntry& entry = update.entries[i];
        const CatalogPatch* pPatch = IsDirectoryEntry(entry) ? nullptr : patchOf(nFile++);
        PreviewEntry shown = {i, PathOf(entry), OUTCOME_NEW_FILE, 0, 0, pPatch != nullptr};
        PatchedSource patched;
        if (pPatch != nullptr) {
            const CatalogFile& made = preview.verification.files[pPatch->nFile];
            patched = PatchedSource{strPatchDir + PatchFileName(pPatch->nFile), made.nSize,
                                    made.nSize == pPatch->nBaseSize && made.hash == pPatch->baseHash};
        }
        EntryOutcome outcome = FitEntryPaths(entry, strInstallDir.c_str(), strDataDir.c_str());
        if (!IsFailure(outcome)) {
            outcome = PlanEntry(entry, site.Look(entry, pPatch != nullptr ? &patched : nullptr, shown.nOldSize,
                                                 shown.nNewSize));
        }
        shown.outcome = outcome;
        preview.entries.push_back(shown);
        if (IsFailure(outcome)) {
            preview.bInstalled = false;
            break;
        }
        merge.Merge(entry, IsDirectoryEntry(entry));
        site.Installed(entry);
    }
    preview.gained.assign(g_pUninstallEntries + preview.before.dwEntryCount,
                          g_pUninstallEntries + g_uninstallHeader.dwEntryCount);
    // A release's removals and record come after every entry.
    if (preview.bInstalled && preview.verification.bRelease) {
        preview.removals = PreviewRemovals(strInstall, strInstallDir, preview.verification.release.removals,
                                           update.entries);
        for (const PreviewRemoval& removal : preview.removals) {
            if (removal.outcome == REMOVAL_REMOVED || removal.outcome == REMOVAL_ALREADY_GONE) {
                RemoveUninstallEntries(removal.strPath.c_str());
            }
            if (removal.outcome == REMOVAL_FAILED) preview.bInstalled = false;
        }
        if (preview.bInstalled) {
            FileEntry record = {};
            std::memcpy(record.szPath, RELEASE_RECORD_NAME, sizeof RELEASE_RECORD_NAME);
            const uint32_t nBefore = g_uninstallHeader.dwEntryCount;
            ListProgramFile(record);
            if (g_uninstallHeader.dwEntryCount > nBefore) preview.gained.push_back(record);
        }
    }
    preview.after = CountsOf(g_uninstallHeader);
    return true;
}
