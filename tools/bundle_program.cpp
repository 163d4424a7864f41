/*
 * Signs a bundle's Update.exe with Authenticode, taking the signature's description from the
 * product name in the bundle's Updateinf.dat. It first checks that the Windows program is there,
 * then reads and parses the manifest, converts the name to UTF-8, and passes it to
 * SignProgramFile.
 */
#include "bundle_program.h"

#include <cstddef>
#include <cstring>

#include "cp932_text.h"
#include "file_names.h"
#include "folder_walk.h"
#include "host_files.h"
#include "images.h"
#include "program_image.h"
#include "texts.h"

bool SignBundleProgram(const std::string& strBundle, const ProgramSigningOptions& options, std::string& strSigner,
                       std::string& strError) {
    const std::string strProgram = JoinHostPath(strBundle, ProgramFileName(PROGRAM_WINDOWS));
    // When Update.exe is absent, the message tells a bundle that holds the native program apart
    // from one that holds none.
    if (KindOfPath(strProgram) != ITEM_FILE) {
        strError = KindOfPath(JoinHostPath(strBundle, ProgramFileName(PROGRAM_NATIVE))) == ITEM_FILE
                       ? "the bundle's program is the native Update, a Linux program: Authenticode signs Windows "
                         "programs only"
                       : "the bundle holds no Update.exe to sign";
        return false;
    }
    // The product's name describes the signature, as Windows shows it at the elevation prompt.
    std::string strBytes;
    uint64_t nSize = 0;
    UpdateImage update;
    // When only parsing fails, strError stays empty, because the parser's problems are not copied,
    // and the message gets no suffix.
    if (!ReadManifestFile(JoinHostPath(strBundle, UPDATE_MANIFEST_NAME), UPDATE_HEADER_SIZE,
                          offsetof(UpdateHeader, dwEntryCount), strBytes, nSize, strError) ||
        !ParseUpdateImage(strBytes, nSize, update).empty()) {
        strError = "the bundle's Updateinf.dat cannot be read for the product's name" +
                   (strError.empty() ? std::string() : ": " + strError);
        return false;
    }
    // szProductName is a fixed array, so strnlen bounds the name by its size.
    const std::string strProduct(update.header.szProductName,
                                 strnlen(update.header.szProductName, sizeof update.header.szProductName));
    std::string strDescription;
    // If the name does not convert, the form ShowCp932 gives is used instead.
    if (!Cp932ToUtf8(strProduct, strDescription)) strDescription = ShowCp932(strProduct);
    return SignProgramFile(strProgram, options, strDescription, strSigner, strError);
}
