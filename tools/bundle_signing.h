// A bundle's catalog (Updateinf.sig, update_catalog.h): made from the bundle
// as it is, signed with the vendor's private key (signing_key.h) and written
// beside Updateinf.dat. sign and diff share it; check makes the same catalog
// to hold an existing one against.
#pragma once

#include <string>
#include <vector>

#include "bundle_patches.h"
#include "commands.h"
#include "manifest.h"
#include "update_catalog.h"

// The vendor's private key as read from its file, with its public half.
struct SigningKey {
    std::string strPem;
    P256PublicKey publicKey;
};

// Reads the private key file strPath. False with a message naming the file:
// it cannot be read, it holds no unencrypted private key in PEM, the key is
// not EC P-256, or this build cannot use keys.
bool LoadSigningKey(const std::string& strPath, SigningKey& key, std::string& strError);

// The catalog of the bundle strBundle whose Updateinf.dat lists entries:
// the hash of the whole Updateinf.dat, then each file entry's data file, its
// size and hash, in the manifest's order; with patched (in increasing file
// order), the patch records, each patch hashed from patches\, and for a
// patched file whose copy in data\ is left out its record from patched.
// The signature is left zero. False with a message naming the file that
// cannot be read, or a copy in data\ that is not the file its patch makes.
bool MakeBundleCatalog(const std::string& strBundle, const std::vector<FileEntry>& entries,
                       const std::vector<PatchedFileRecord>& patched, UpdateCatalog& catalog, std::string& strError);

// The release a catalog names, from the command line's words: the label and
// each removal (slashes taken as backslashes) in the forms the catalog
// stores. False with a message when the label cannot be stored,
// applies-from is after the release, or a removal is no relative path of at
// most 259 bytes in code page 932 without a drive, stream or "..".
bool CatalogReleaseOf(const ReleaseOptions& options, CatalogRelease& release, std::string& strError);

// Makes the catalog (naming pRelease, or no release when null; patches only
// with a release), signs it, checks the signature with the system's own
// verification against the key's public half, and writes strBundle/Updateinf.sig
// through a new file of its own beside it, renamed over it only when whole
// and read back as written. On failure an existing Updateinf.sig stays as it
// was. catalog gets what was written.
bool SignBundle(const std::string& strBundle, const std::vector<FileEntry>& entries, const SigningKey& key,
                const CatalogRelease* pRelease, const std::vector<PatchedFileRecord>& patched, UpdateCatalog& catalog,
                std::string& strError);
