// Services of the program's own beside the Windows ones (winapi.h), for
// copying a file and replacing another with it. Each has one implementation
// over Win32 (platform/win32) and one over POSIX (platform/posix).
#pragma once

#include <cstdint>

#include "winapi.h"

// One step of a copy: reads up to nCount bytes at hFrom's file pointer and
// writes them at hTo's, with the results of a ReadFile into a buffer followed
// by a WriteFile of what it read. *pdwRead is what the read delivered (0 when
// it failed, and then nothing is written); FALSE when the write failed,
// *pdwWritten then 0. Over Win32 it is those two calls; over POSIX the bytes
// may move inside the kernel instead.
BOOL CopyFileChunk(HANDLE hFrom, HANDLE hTo, DWORD nCount, LPDWORD pdwRead, LPDWORD pdwWritten);

// Starts writing what was written to hFile (open for writing) to the disk,
// without waiting for it, so that a flush of many files later finds most of
// it done: natively sync_file_range's writeback; on Windows nothing (the
// system writes back by itself). Advice: FALSE only for a bad handle.
BOOL StartWriteback(HANDLE hFile);

// Puts on the disk the data of the nCount files open for writing in
// phFiles, together: natively, for many files on one file system, one syncfs
// of it (one journal commit and one flush of the device for them all), else
// an fdatasync of each; on Windows FlushFileBuffers of each. TRUE only
// when every file is on the disk; FALSE, with the last error, when any may
// not be (none then counts as flushed).
BOOL FlushFilesTogether(const HANDLE* phFiles, DWORD nCount);

// Gives the replacement, a file of the program's own (pszReplacement, open
// for writing as hReplacement) that is about to be moved over pszReplaced,
// what pszReplaced is besides its content and attributes. Win32: its owner
// and group where the process may set them, its DACL, and its creation time.
// POSIX: its owner and group as far as the process may set them, and its
// permission bits. FALSE, with the last error set, when the permissions
// could not be read or given: the replace must then not happen. pszReplaced
// is never changed.
BOOL KeepReplacedFileIdentity(LPCSTR pszReplaced, LPCSTR pszReplacement, HANDLE hReplacement);

// Gives hNew, a new file of the program's own open for writing that becomes
// a copy of hSource where nothing stood, the permissions such a copy gets.
// POSIX: hSource's permission bits less the process's umask, as cp does, so
// an executable stays executable. Win32: nothing, since the new file already
// has what its folder passes on. FALSE, with the last error set, on failure.
BOOL TakeSourcePermissions(HANDLE hSource, HANDLE hNew);

// Whether this process may make files in the folder pszFolder (no final
// backslash) and move files into it, as far as the system tells without
// making one: Win32, whether the folder opens for adding a file (its access
// list as the process's token meets it); POSIX, write and search permission
// (for root, anything but an immutable folder or a read-only file system).
// A copy that is then refused still fails at its own step.
BOOL FolderTakesNewFiles(LPCSTR pszFolder);

// What identifies a file, the same after a reboot, since a journal keeps it:
// nothing the system numbers afresh at each start (a device number) is in it.
// nIndex is its inode or file index; nTag tells it from another file with
// that index: on Windows the volume's serial number, natively its birth time
// in nanoseconds where the file system keeps one (else 0), so that an inode
// used again is another file. Compared within the install's file system.
struct FileIdentity {
    uint64_t nTag = 0;
    uint64_t nIndex = 0;
    bool operator==(const FileIdentity& other) const { return nTag == other.nTag && nIndex == other.nIndex; }
};

// The identity of what stands at pszPath itself (a link's own, never what it
// leads to), and with pdwAttributes its attributes as GetFileAttributesA
// gives them, in one look. FALSE, with the last error set, when nothing
// stands there.
BOOL GetFileIdentity(LPCSTR pszPath, FileIdentity* pIdentity, DWORD* pdwAttributes = nullptr);

// Makes pszBackup, a name where nothing stands, a second name of the file at
// pszPath (a hard link; a link at pszPath is linked as itself), so that the
// file survives being replaced at pszPath; where the volume refuses hard
// links, the file is moved to pszBackup instead. Either way pszBackup then
// names the same file, identity and attributes included. FALSE, with the
// last error set, when neither can be done; nothing has changed then.
BOOL MakeBackupName(LPCSTR pszPath, LPCSTR pszBackup);

// Puts on the disk what changed in the folder pszFolder (no final
// backslash): names made, moved or removed in it, as a write-through move
// does, so that a power cut keeps them. FALSE, with the last error, when the
// folder cannot be reached or flushed. On Windows a volume that does not
// flush folders (ERROR_INVALID_FUNCTION) keeps its folders' changes in order
// by itself, and the call succeeds.
BOOL FlushFolder(LPCSTR pszFolder);

// Whether the folder pszFolder (no final backslash) holds nothing: TRUE when
// empty; FALSE when it holds something (last error ERROR_DIR_NOT_EMPTY) or
// cannot be read (its error).
BOOL FolderHoldsNothing(LPCSTR pszFolder);

// What a path fails with when a link on its way is not trusted (as Windows
// names a reparse point that stopped a walk).
#ifndef ERROR_STOPPED_ON_SYMLINK
#define ERROR_STOPPED_ON_SYMLINK 681L
#endif

// Confines this process's changes to pszFolder (an absolute folder, with or
// without its final backslash), the install folder, and what lies below it.
// From this call on, a path below it is reached from that folder, one folder
// at a time, and a link or junction on the way is followed only when it is
// trusted (natively one owned by root or by the process's effective user; on
// Windows a reparse point owned by Administrators, SYSTEM or TrustedInstaller):
// any other fails what is done through it with ERROR_STOPPED_ON_SYMLINK.
// Natively every service then acts relative to the folder it reached; on
// Windows the folders on the way are held (HoldWayTo) while a step acts. A
// folder still to be made is opened when first reached. FALSE, with the last
// error, when the folder cannot be named or reached so. A null pszFolder ends
// the confinement.
BOOL ConfineChangesTo(LPCSTR pszFolder);

// Holds the way to pszPath, below the confined folder: every folder from the
// confined one down to pszPath's own folder is reached by the rule above and,
// on Windows, held open so that it cannot be renamed, removed or swapped for
// a link until ReleaseWay. INVALID_HANDLE_VALUE, with the last error
// (ERROR_STOPPED_ON_SYMLINK for an untrusted link, ERROR_PATH_NOT_FOUND for a
// missing folder), when the way cannot be reached; a path outside the
// confined folder is held by nothing and always succeeds.
HANDLE HoldWayTo(LPCSTR pszPath);
void ReleaseWay(HANDLE hWay);

// The way to one path, held for as long as the object lives.
class CHeldWay {
public:
    explicit CHeldWay(LPCSTR pszPath) : m_hWay(HoldWayTo(pszPath)), m_dwError(GetLastError()) {}
    ~CHeldWay() { ReleaseWay(m_hWay); }
    CHeldWay(const CHeldWay&) = delete;
    CHeldWay& operator=(const CHeldWay&) = delete;
    bool Held() const { return m_hWay != INVALID_HANDLE_VALUE; }
    // Not held because a link on the way is not trusted.
    bool ThroughUntrustedLink() const { return !Held() && m_dwError == ERROR_STOPPED_ON_SYMLINK; }

private:
    HANDLE m_hWay;
    DWORD m_dwError;
};

// Opens the run's journal at pszPath for reading and writing (with bCreate,
// creating it where nothing stands; without, ERROR_FILE_NOT_FOUND or
// ERROR_PATH_NOT_FOUND where it is missing), for this process alone until it closes the handle:
// another process that opens it so fails with ERROR_SHARING_VIOLATION
// (POSIX: an exclusive lock that other runs ask for). Only the program's own
// journal is opened: a link, a folder or a file with other names (hard links)
// at pszPath is refused (ERROR_CANT_ACCESS_FILE), so is a file owned by
// another user than the process's (natively its effective user or root; on
// Windows its user, Administrators or SYSTEM: ERROR_INVALID_OWNER) or one
// that others may write (natively a group or other write bit; on Windows a
// DACL that grants writing to anyone else: ERROR_INVALID_ACL). Natively a
// lock taken on a file whose name was removed meanwhile (by the run that held
// it) is let go and the name opened again. A journal made here is the process's alone: natively mode 0600, on Windows a protected
// DACL that grants it to the user, Administrators and SYSTEM only.
HANDLE OpenRunJournal(LPCSTR pszPath, BOOL bCreate);

// Removes the run's journal at pszPath while hJournal (from OpenRunJournal)
// still holds it, so that no other run can lock it between, then closes the
// handle (closed either way). FALSE, with the last error, when the name could
// not be removed.
BOOL RemoveRunJournal(HANDLE hJournal, LPCSTR pszPath);
