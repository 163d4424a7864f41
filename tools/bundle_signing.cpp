#include "bundle_signing.h"

#include <cstring>

#include "copier.h"
#include "host_contents.h"
#include "host_files.h"
#include "signing_key.h"
#include "texts.h"
#include "tree.h"

namespace {

// A PEM key is a few hundred bytes; far more is no key file.
const uint64_t kMaxKeyFileBytes = 64 * 1024;

std::string PathOf(const FileEntry& entry) {
    return std::string(entry.szPath, strnlen(entry.szPath, sizeof entry.szPath));
}

}  // namespace

bool LoadSigningKey(const std::string& strPath, SigningKey& key, std::string& strError) {
    const std::string strShown = "'" + ShowUtf8(strPath) + "'";
    uint64_t nSize = 0;
    if (!ReadHostFile(strPath, kMaxKeyFileBytes, key.strPem, nSize, strError)) {
        strError = "cannot read the key " + strShown + ": " + strError;
        return false;
    }
    if (nSize > kMaxKeyFileBytes) {
        strError = "the key " + strShown + " is " + std::to_string(nSize) + " bytes, far more than a key in PEM";
        return false;
    }
    if (!ReadSigningKey(key.strPem, key.publicKey, strError)) {
        strError = "cannot sign with the key " + strShown + ": " + strError;
        return false;
    }
    return true;
}

bool MakeBundleCatalog(const std::string& strBundle, const std::vector<FileEntry>& entries, UpdateCatalog& catalog,
                       std::string& strError) {
    uint64_t nSize = 0;
    if (!HashHostFile(JoinHostPath(strBundle, "Updateinf.dat"), catalog.manifestHash, nSize, strError)) return false;
    const std::string strData = JoinHostPath(strBundle, "data");
    catalog.files.clear();
    for (const FileEntry& entry : entries) {
        if (IsDirectoryEntry(entry)) continue;
        CatalogFile file;
        if (!HashHostFile(HostPathOfEntry(strData, PathOf(entry)), file.hash, file.nSize, strError)) return false;
        catalog.files.push_back(file);
    }
    catalog.signature.fill(0);
    return true;
}

bool SignBundle(const std::string& strBundle, const std::vector<FileEntry>& entries, const SigningKey& key,
                UpdateCatalog& catalog, std::string& strError) {
    if (!MakeBundleCatalog(strBundle, entries, catalog, strError)) return false;
    Sha256Digest digest;
    if (!CatalogDigest(catalog, digest)) {
        strError = "the system cannot hash (SHA-256)";
        return false;
    }
    if (!SignDigest(key.strPem, digest, catalog.signature, strError)) return false;
    // What the program will check, checked now with the program's own code.
    if (CheckP256Signature(key.publicKey, digest, catalog.signature) != SIGNATURE_VALID) {
        strError = "the signature made does not verify with the key's public half";
        return false;
    }
    const std::string strBytes = CatalogBytes(catalog);
    const std::string strOut = JoinHostPath(strBundle, "Updateinf.sig");
    std::string strTemp;
    if (!WriteFileBeside(strOut, strBytes, strTemp, strError)) return false;
    std::string strReadBack;
    uint64_t nSize = 0;
    bool bOk = ReadHostFile(strTemp, strBytes.size() + 1, strReadBack, nSize, strError);
    if (bOk && strReadBack != strBytes) {
        strError = "the written file reads back differently";
        bOk = false;
    }
    if (bOk) bOk = ReplaceHostFile(strTemp, strOut, strError);
    if (!bOk) RemoveHostFile(strTemp);
    return bOk;
}
