// Installing the update: every entry of the update table, in table order,
// into the install directory, with progress shown in the progress dialog.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "winapi.h"

class CRunLog;
struct CatalogFile;
struct CatalogPatch;
struct FileEntry;

// The files that patches make instead of copies from data\ (patch_choice.h):
// per file of the catalog, in order, its patch or null; strPatchDir ends
// with a backslash.
struct PatchSources {
    std::string strPatchDir;
    std::vector<const CatalogPatch*> byFile;
    const CatalogPatch* For(size_t nFile) const { return nFile < byFile.size() ? byFile[nFile] : nullptr; }
};

// Largest number of bytes moved per step of a copy; a shorter step ends the file.
const uint32_t COPY_CHUNK_SIZE = 100000;
// Largest source for which the percentage is position * 100 / size.
const uint32_t PROGRESS_EXACT_LIMIT = 10000000;

// Set to 1 by the progress dialog's Cancel and never reset; the copier stops
// when it reads 1 after a full chunk or before a file.
extern int32_t g_bCancel;

// The percentage shown before a chunk, for a source of nSize bytes (its low 32
// bits) of which nPosition have been read.
uint32_t ProgressPercent(uint32_t nPosition, uint32_t nSize);

// The percentage shown for nDone of nSize bytes (a copy's position, a made
// file's bytes written): ProgressPercent while nSize fits 32 bits, past 4 GiB
// whole hundredths of nSize.
uint32_t PercentOfSize(uint64_t nDone, uint64_t nSize);

// Whether the source of every file entry under szDataDir (ending with a
// backslash), or its patch with pPatches, can be opened for reading now, so that an update whose data are
// incomplete (a bad extraction, say) is found out before anything changes.
// False at the first that cannot, with its path and the system's error in
// pLog when there is one; a source path that does not fit counts as one that
// cannot be opened.
bool CheckSources(const char* szDataDir, const PatchSources* pPatches = nullptr, CRunLog* pLog = nullptr);

// Installs every update entry under szInstallDir (ending with a backslash)
// from szDataDir (ending with a backslash), merging each into the uninstall
// table. Each entry's site is probed first (entry_site.h) and the entry does
// what PlanEntry decides of it; a failing outcome stops the install there.
// Each file is copied into a file of the program's own beside its
// destination (CopyFolderFor, install_plan.h) and replaces its destination
// only once it is on the disk, so a stop, a kill or a power cut never leaves
// a partial or emptied file. Copies reach the disk in batches (at most 64
// files or 64 MiB, flushed together: FlushFilesTogether) and then replace
// their destinations in table order; a directory entry, a path a pending
// copy touches, or a file of 16 MiB or more puts the batch in place first,
// and so does a failure or Cancel before it stops. A replaced file keeps its owner and permissions
// (file_services.h); a new one gets its source's permissions where the
// system has them. One waiting message is served after every full chunk and
// before every file after the first entry, and Cancel is read after it. False, at the first problem,
// when a source or the copy cannot be opened, a copy ends short, a path does
// not fit, a folder stands where the file goes, or the user cancels; entries
// installed before stay installed and merged. With pLog, each folder and
// file is written to it as it is installed, and the first problem with its
// path and the system's error.
// With pCatalog (one record per file entry, in order), each file's SHA-256 is
// computed over the chunks as they are copied, and the copy replaces its
// destination only when its size and hash are the catalog's; otherwise it is
// removed and the install stops there, as at any failed copy.
// Each copy is made under the name the run's journal gives it (StepCopyPath,
// update_journal.h). With pKeepBackup, a file entry i for which it holds
// true keeps what it replaces under its backup name (StepBackupPath), so
// that the run can be undone.
// With pPatches (and pCatalog), a file that a patch makes is decoded into its
// copy from its patch and the file installed at its destination, which must
// be a file there, not a link; the copy is checked as above, and the patch's
// size and hash against its record.
bool InstallEntries(HWND hwndProgress, const char* szInstallDir, const char* szDataDir, CRunLog* pLog = nullptr,
                    const std::vector<CatalogFile>* pCatalog = nullptr, const std::vector<bool>* pKeepBackup = nullptr,
                    const PatchSources* pPatches = nullptr);
