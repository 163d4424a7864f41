// The names a run gives files of its own in the install (own_names.h): a
// step's copy and backup beside its destination, a removal's backup in the
// install folder, and the room for the new uninstall manifest.
#pragma once

#include <cstdint>
#include <string>

#include "journal_format.h"
#include "winapi.h"

// A step's copy ("~u", six hex digits, ".tmp") and backup (".bak") lie in the
// folder that CopyFolderFor (install_plan.h) chooses for its destination.
// False when they do not fit MAX_PATH.
bool StepCopyPath(const char* szInstallDir, const std::string& strPath, uint32_t nNumber, char (&szCopy)[MAX_PATH]);
bool StepBackupPath(const char* szInstallDir, const std::string& strPath, uint32_t nNumber, char (&szBackup)[MAX_PATH]);
// A removed file's or folder's backup lies in the install folder itself, so
// that the folder that held it can be removed too.
bool RemovalBackupPath(const char* szInstallDir, uint32_t nNumber, char (&szBackup)[MAX_PATH]);
// Where a step's kept file lies: a removal's backup, else its backup.
bool StepKeptPath(const char* szInstallDir, const JournalStep& step, char (&szBackup)[MAX_PATH]);
// The room for the new uninstall manifest (manifest_replacement.h) beside the
// manifest at szManifestPath: "~uFFFFFF.tmp".
bool ReservationPath(const char* szManifestPath, char (&szReservation)[MAX_PATH]);
