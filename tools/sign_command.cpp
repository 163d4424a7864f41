// updtool sign: the catalog of a bundle, signed with the vendor's key, as
// Updateinf.sig beside its Updateinf.dat.
#include "bundle_check.h"
#include "bundle_patches.h"
#include "bundle_signing.h"
#include "commands.h"
#include "file_names.h"
#include "folder_walk.h"
#include "host_contents.h"
#include "host_files.h"
#include "key_text.h"
#include "options.h"
#include "release_label.h"
#include "texts.h"
#include "tool.h"
#include "usage.h"

int RunSign(const SignOptions& options, std::ostream& out, std::ostream& err) {
    const CommandReport report("sign", kSignUsage, err);
    const std::string strShownBundle = ShowUtf8(options.strBundle);
    // The key first: a key that cannot sign costs no walk of the bundle.
    SigningKey key;
    std::string strError;
    CatalogRelease release;
    if (options.release.bGiven && !CatalogReleaseOf(options.release, release, strError)) {
        return report.Fail(strError + "; nothing written");
    }
    if (!LoadSigningKey(options.strKey, key, strError)) return report.Fail(strError + "; nothing written");
    if (KindOfPath(options.strBundle) != ITEM_FOLDER) return report.Fail("'" + strShownBundle + "' is not a folder");

    // Only a bundle that would install is signed: a signature vouches for it.
    const BundleJudgement judgement = JudgeBundle(options.strBundle, report);
    if (judgement.nErrors > 0) {
        return report.Fail("'" + strShownBundle + "' would not install (" +
                           Counted(judgement.nErrors, "error", "errors") + "); nothing written");
    }
    // Patches are kept, with the records of the files they make, as the
    // catalog there lists them: only diff, which has the old release, can make them.
    std::vector<PatchedFileRecord> kept;
    Sha256Digest manifestHash;
    uint64_t nManifestSize = 0;
    if (!HashHostFile(JoinHostPath(options.strBundle, UPDATE_MANIFEST_NAME), manifestHash, nManifestSize, strError) ||
        !KeptPatches(options.strBundle, manifestHash, kept, strError)) {
        return report.Fail(strError + "; nothing written (patches are made by diff --delta; remove Updateinf.sig and "
                           "patches/ to sign the bundle without them)");
    }
    UpdateCatalog catalog;
    if (!SignBundle(options.strBundle, judgement.image.entries, key, options.release.bGiven ? &release : nullptr, kept,
                    catalog, strError)) {
        return report.Fail("cannot write '" + ShowUtf8(JoinHostPath(options.strBundle, CATALOG_NAME)) + "': " +
                           strError + "; nothing written");
    }
    out << "wrote " << ShowUtf8(JoinHostPath(options.strBundle, CATALOG_NAME)) << ": "
        << Counted(catalog.files.size(), "data file", "data files");
    if (catalog.bRelease) {
        out << ", release " << DescribeRelease(catalog.release.strLabel, catalog.release.nRelease) << ", applies from "
            << DescribeAppliesFrom(catalog.release.nAppliesFrom) << ", "
            << Counted(catalog.release.removals.size(), "removal", "removals");
    }
    if (!kept.empty()) out << ", " << Counted(kept.size(), "patch", "patches") << " kept";
    out << ", signed with key " << KeyId(key.publicKey) << "\n";
    return TOOL_OK;
}
