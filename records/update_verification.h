// Whether an update may be installed, judged before anything is asked or
// changed: the keys that the install holds (update_keys.h) and the update's
// catalog (update_catalog.h).
//
// With a key file, the catalog must be there, match Updateinf.dat and the
// size of every data file, and be signed with one of the keys. Without one,
// a catalog that is there is still matched (a damaged download shows), but
// its signature is not asked for. Without either, nothing is checked. The
// content of each data file is matched as it is copied (copier.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "update_catalog.h"

struct FileEntry;

enum UpdateTrust {
    TRUST_NONE,     // no key file and no catalog: installed as it comes
    TRUST_CATALOG,  // no key file; the catalog matches
    TRUST_SIGNED,   // the catalog matches and is signed with an installed key
    TRUST_REFUSED,  // not to be installed
};

struct UpdateVerification {
    UpdateTrust trust = TRUST_NONE;
    // What the install holds ("no key file", "2 keys"), and what was found
    // of the update: how it was accepted, or why it is refused.
    std::string strKeys;
    std::string strResult;
    // The catalog's files, in the order of the manifest's file entries,
    // when there is a catalog and the update is not refused.
    std::vector<CatalogFile> files;
    // Per file as above, whether data\ holds it: only a file that a patch
    // can make may be left out.
    std::vector<bool> fullCopies;
    // The catalog's release, when it is of the second form and the update is
    // not refused; and SHA-256 of the whole catalog as read.
    bool bRelease = false;
    CatalogRelease release;
    Sha256Digest catalogHash = {};
    // The keys found, in the order of keyPaths and of each file; the one that
    // signed the catalog is nSigner (from 1), 0 when none did or none was asked.
    std::vector<P256PublicKey> keys;
    size_t nSigner = 0;
};

// Judges the update whose Updateinf.dat is strManifest, the bytes read once
// (manifest.h), and pEntries its nEntries entries parsed from those very
// bytes; with its catalog at szCatalogPath, its data under szDataDir and its
// patches under szPatchDir (each ending with a backslash), and the install's keys at each of keyPaths, the distinct names
// where an install may keep them: a key file at any of them makes a signature
// required, and their keys are pooled. The catalog and each key file are read
// once, whole, and judged from memory. Anything at a key's or the catalog's
// name that is not a readable regular file of its form refuses the update;
// so does a data file or a patch that is not a regular file, or of another
// size than the catalog lists, and a missing data file that no patch makes.
UpdateVerification VerifyUpdate(const std::string& strManifest, const FileEntry* pEntries, uint32_t nEntries,
                                const char* szCatalogPath, const std::vector<std::string>& keyPaths,
                                const char* szDataDir, const char* szPatchDir);
