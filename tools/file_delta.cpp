/*
 * Decides, for one changed file, whether to ship a binary patch or the whole file. MakeFileDelta
 * has the encoder write a patch, reads its size, and hashes the new file. It keeps the patch only
 * when PatchWorthKeeping accepts its size and PatchMakes confirms that the program's decoder
 * rebuilds the new file; the base file's hash and size then go into the record. A patch that is
 * not kept is removed from disk. DescribeFileDelta turns the result into one line.
 */
#include "file_delta.h"

#include <cstdio>

#include "delta_encoder.h"
#include "folder_walk.h"
#include "host_contents.h"
#include "host_files.h"
#include "patch_decoding.h"

// Integer division rounds down. For a 41-byte file half is 20, so a 20-byte patch is kept and a
// 21-byte one is not.
bool PatchWorthKeeping(uint64_t nPatch, uint64_t nFile) { return nPatch <= nFile / 2; }

bool MakeFileDelta(const std::string& strOld, const std::string& strNew, uint32_t nFile, const std::string& strPatch,
                   FileDelta& delta, std::string& strError) {
    // Starting from a fresh value means a failure leaves no flags or sizes from an earlier call.
    delta = FileDelta();
    if (!EncodeDelta(strOld, strNew, strPatch, strError)) return false;
    CatalogFile& made = delta.record.made;
    if (KindOfPath(strPatch, &delta.nPatchSize) != ITEM_FILE || !HashHostFile(strNew, made.hash, made.nSize, strError)) {
        // Keeps the message HashHostFile gave; only a missing patch needs one written here.
        if (strError.empty()) strError = "xdelta3 left no patch at '" + strPatch + "'";
        RemoveHostFile(strPatch);
        return false;
    }
    delta.nFileSize = made.nSize;
    if (PatchWorthKeeping(delta.nPatchSize, delta.nFileSize)) {
        // Insurance against a fault of either side: the program's decoder must make the very file from it.
        std::string strWhy;
        // A patch that does not rebuild strNew is no error. The file ships whole, strFault says
        // why, and the call still returns true.
        if (!PatchMakes(strPatch, strOld, strNew, strWhy)) {
            delta.strFault = strWhy;
        } else {
            CatalogPatch& patch = delta.record.patch;
            patch.nFile = nFile;
            if (!HashHostFile(strOld, patch.baseHash, patch.nBaseSize, strError)) {
                RemoveHostFile(strPatch);
                return false;
            }
            delta.bPatched = true;
        }
    }
    if (!delta.bPatched) RemoveHostFile(strPatch);
    return true;
}

std::string PercentText(uint64_t n, uint64_t nOf) {
    char sz[32];
    // An nOf of zero prints "0.0 %" instead of dividing by zero. For example, 41 of 40000 is
    // 0.1025, printed as "0.1 %".
    std::snprintf(sz, sizeof sz, "%.1f %%", nOf == 0 ? 0.0 : 100.0 * static_cast<double>(n) / static_cast<double>(nOf));
    return sz;
}

std::string DescribeFileDelta(const FileDelta& delta) {
    if (delta.bPatched) {
        return "patch " + std::to_string(delta.nPatchSize) + " bytes (" + PercentText(delta.nPatchSize, delta.nFileSize) +
               " of " + std::to_string(delta.nFileSize) + ")";
    }
    if (!delta.strFault.empty()) return "full (its patch does not make it: " + delta.strFault + ")";
    // Checked before the percentage because an empty new file would otherwise read "0.0 %".
    if (delta.nFileSize == 0) return "full (its patch would be " + std::to_string(delta.nPatchSize) + " bytes, the file none)";
    return "full (its patch would be " + PercentText(delta.nPatchSize, delta.nFileSize) + " of " +
           std::to_string(delta.nFileSize) + " bytes)";
}
