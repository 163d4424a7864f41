// The names of the files that an update and an install hold, for the program
// and the vendor's tool alike.
#pragma once

// The program itself, as a bundle carries it: built for Windows, and natively.
const char PROGRAM_NAME_WINDOWS[] = "Update.exe";
const char PROGRAM_NAME_NATIVE[] = "Update";

// Beside the program: the update's manifest, its catalog, its data folder,
// and the folder of its patches (update_catalog.h names each).
const char UPDATE_MANIFEST_NAME[] = "Updateinf.dat";
const char CATALOG_NAME[] = "Updateinf.sig";
const char DATA_FOLDER_NAME[] = "data";
const char PATCH_FOLDER_NAME[] = "patches";
// In the install folder: the uninstall manifest, the keys that updates must
// be signed with, and the installed release.
const char UNINSTALL_MANIFEST_NAME[] = "Uninstallinf.dat";
const char KEY_FILE_NAME[] = "Updatekey.dat";
const char RELEASE_RECORD_NAME[] = "Updaterelease.dat";
// What a run is about to change, kept until it is done (journal_format.h).
const char JOURNAL_NAME[] = "Updatejournal.dat";
