// The update's catalog, the install's key file and its release record as
// anyone may have written them. The first byte chooses:
//   0  the rest as a catalog image (either form): refused, or read back to
//      the same bytes;
//   1  the rest as a key file image: likewise;
//   2  the rest as Updateinf.sig of a small update, judged by an install that
//      holds a key: never accepted, as nobody here holds its private half;
//   3  the rest as Updatekey.dat, judging that update's unsigned catalog:
//      never accepted either;
//   4  the rest as a release record: refused, or read back to the same bytes;
//   5  the rest as Updaterelease.dat, judged against a release catalog: a
//      record that does not read is always refused, and one that does is
//      decided by its number alone.
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "file.h"
#include "fuzz_support.h"
#include "manifest.h"
#include "release_decision.h"
#include "release_record.h"
#include "update_catalog.h"
#include "update_keys.h"
#include "update_verification.h"

namespace {

// A point of the curve whose private half is not in this program.
const uint8_t kKey[65] = {
    0x04, 0x60, 0xfe, 0xd4, 0xba, 0x25, 0x5a, 0x9d, 0x31, 0xc9, 0x61, 0xeb, 0x74, 0xc6, 0x35, 0x6d, 0x68,
    0xc0, 0x49, 0xb8, 0x92, 0x3b, 0x61, 0xfa, 0x6c, 0xe6, 0x69, 0x62, 0x2e, 0x60, 0xf2, 0x9f, 0xb6, 0x79,
    0x03, 0xfe, 0x10, 0x08, 0xb8, 0xbc, 0x99, 0xa4, 0x1a, 0xe9, 0xe9, 0x56, 0x28, 0xbc, 0x64, 0xf2, 0xf1,
    0xb2, 0x0c, 0x2d, 0x7e, 0x9f, 0x51, 0x77, 0xa3, 0xc2, 0x94, 0xd4, 0x46, 0x22, 0x99};

FileEntry Entry(const char* pszPath) {
    FileEntry entry;
    std::memset(&entry, 0, sizeof entry);
    std::strncpy(entry.szPath, pszPath, sizeof entry.szPath - 1);
    return entry;
}

const FileEntry kEntries[] = {Entry("sub\\"), Entry("sub\\a.txt"), Entry("b.txt")};
const char kManifest[] = "a manifest";

void Write(const std::string& strName, const std::string& strBytes) {
    WriteFuzzFile(FuzzScratchPath(strName), reinterpret_cast<const uint8_t*>(strBytes.data()), strBytes.size());
}

// The small update's files, made once.
bool MakeUpdate() {
    mkdir((FuzzScratchNative() + "data").c_str(), 0700);
    mkdir((FuzzScratchNative() + "data/sub").c_str(), 0700);
    Write("Updateinf.dat", kManifest);
    Write("data\\sub\\a.txt", "abc");
    Write("data\\b.txt", "");
    return true;
}

UpdateTrust Judge() {
    return VerifyUpdate(kManifest, kEntries, 3, FuzzScratchPath("Updateinf.sig").c_str(),
                        {FuzzScratchPath("Updatekey.dat")}, FuzzScratchPath("data\\").c_str(),
                        FuzzScratchPath("patches\\").c_str())
        .trust;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    static const bool s_bMade = MakeUpdate();
    (void)s_bMade;
    if (nSize < 1) return 0;
    const std::string strBytes(reinterpret_cast<const char*>(pData + 1), nSize - 1);
    std::string strWhy;
    switch (pData[0] % 6) {
        case 0: {
            UpdateCatalog catalog;
            if (ParseCatalog(strBytes, catalog, strWhy)) {
                if (CatalogBytes(catalog) != strBytes) std::abort();
            } else if (strWhy.empty()) {
                std::abort();
            }
            break;
        }
        case 1: {
            std::vector<P256PublicKey> keys;
            if (ParseKeyFile(strBytes, keys, strWhy)) {
                if (KeyFileBytes(keys) != strBytes || keys.empty() || keys.size() > MAX_UPDATE_KEYS) std::abort();
            } else if (strWhy.empty() || !keys.empty()) {
                std::abort();
            }
            break;
        }
        case 2:
            Write("Updatekey.dat", std::string(reinterpret_cast<const char*>(kKey), sizeof kKey));
            Write("Updateinf.sig", strBytes);
            if (Judge() == TRUST_SIGNED) std::abort();
            break;
        case 3: {
            UpdateCatalog catalog;
            if (!Sha256Of(kManifest, sizeof kManifest - 1, catalog.manifestHash)) std::abort();
            catalog.files.resize(2);
            catalog.files[0].nSize = 3;
            catalog.files[1].nSize = 0;
            catalog.signature.fill(0x5A);
            Write("Updateinf.sig", CatalogBytes(catalog));
            Write("Updatekey.dat", strBytes);
            if (Judge() == TRUST_SIGNED) std::abort();
            break;
        }
        case 4: {
            ReleaseRecord record;
            if (ParseReleaseRecord(strBytes, record, strWhy)) {
                if (ReleaseRecordBytes(record) != strBytes) std::abort();
            } else if (strWhy.empty()) {
                std::abort();
            }
            break;
        }
        default: {
            const std::string strPath = FuzzScratchPath("Updaterelease.dat");
            Write("Updaterelease.dat", strBytes);
            UpdateVerification verification;
            verification.trust = TRUST_SIGNED;
            verification.bRelease = true;
            verification.release.nRelease = 5;
            verification.release.nAppliesFrom = 3;
            verification.release.strLabel = "5";
            verification.release.removals = {"b.txt"};
            const FileEntry installed[] = {Entry("b.txt"), Entry("c\\")};
            const ReleaseJudgement judgement = JudgeRelease(strPath.c_str(), verification, kEntries, 1, installed, 2);
            ReleaseRecord record;
            if (!ParseReleaseRecord(strBytes, record, strWhy)) {
                if (judgement.verdict != RELEASE_REFUSED || judgement.bRecorded) std::abort();
                break;
            }
            const ReleaseVerdict expected = record.nRelease > 5   ? RELEASE_OLDER
                                            : record.nRelease < 3 ? RELEASE_NOT_APPLICABLE
                                            : record.nRelease == 5 ? RELEASE_ALREADY_INSTALLED
                                                                   : RELEASE_GOES_ON;
            if (judgement.verdict != expected || judgement.installed.nRelease != record.nRelease) std::abort();
            break;
        }
    }
    return 0;
}
