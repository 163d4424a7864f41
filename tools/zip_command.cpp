// updtool zip: the bundle as one zip file, with libzip. Names are stored in
// code page 932 without the UTF-8 flag, as Japanese Windows' own zip folders
// read them, or in UTF-8 with the flag, as unzip on Linux reads them; by
// default as the bundle's program's platform reads them.
#include <zip.h>

#include "bundle_listing.h"
#include "bundle_program.h"
#include "commands.h"
#include "deflate_sample.h"
#include "file_names.h"
#include "folder_walk.h"
#include "host_files.h"
#include "options.h"
#include "progress_bar.h"
#include "texts.h"
#include "tool.h"
#include "usage.h"
#include "zip_file_source.h"

namespace {

// Unix file types in the high half of a member's external attributes, and
// MS-DOS's folder attribute in the low half.
const zip_uint32_t kUnixFolder = 040000;
const zip_uint32_t kUnixFile = 0100000;
const zip_uint32_t kDosFolder = 0x10;

// zlib's default, as Info-ZIP's zip uses it; libzip's own default is 9, far slower for little gain.
const zip_uint32_t kDeflateLevel = 6;

std::string ZipError(zip_t* pZip) { return zip_strerror(pZip); }

class ZipWriter {
public:
    ZipWriter(bool bUtf8, std::ostream& err, bool bProgress) : m_bUtf8(bUtf8), m_err(err), m_bProgress(bProgress) {}

    // Writes every item to strPath. libzip writes a new file of its own beside
    // it (created exclusively under a random name) and renames it over
    // strPath only when whole; on failure it removes that file, and strPath
    // is as it was. nStored gets the files stored without compression.
    bool Write(const std::string& strPath, const std::vector<BundleItem>& items, size_t& nStored,
               std::string& strError) {
        int nError = 0;
        zip_t* pZip = zip_open(strPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &nError);
        if (pZip == nullptr) {
            zip_error_t error;
            zip_error_init_with_code(&error, nError);
            strError = zip_error_strerror(&error);
            zip_error_fini(&error);
            return false;
        }
        uint64_t nFiles = 0;
        uint64_t nBytes = 0;
        for (const BundleItem& item : items) {
            nFiles += item.bFolder ? 0 : 1;
            nBytes += item.bFolder ? 0 : item.nSize;
        }
        ProgressBar bar(m_err, m_bProgress, "zip", nFiles, nBytes);
        ZipReadCount count;
        count.onRead = [&bar, &count] { bar.Update(count.nFiles, count.nBytes); };
        nStored = 0;
        for (const BundleItem& item : items) {
            if (!Add(pZip, item, count, nStored)) {
                strError = "'" + ShowUtf8(item.strHostPath) + "': " + ZipError(pZip);
                zip_discard(pZip);
                return false;
            }
        }
        if (zip_close(pZip) != 0) {
            strError = count.strProblem.empty() ? ZipError(pZip) : ShowUtf8(count.strProblem);
            zip_discard(pZip);
            return false;
        }
        bar.Finish();
        return true;
    }

private:
    bool Add(zip_t* pZip, const BundleItem& item, ZipReadCount& count, size_t& nStored) {
        // CP437 is libzip's word for "the bytes as they are, without the UTF-8 flag".
        const zip_flags_t nEncoding = m_bUtf8 ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_CP437;
        const std::string& strName = m_bUtf8 ? item.strUtf8Name : item.strCp932Name;
        if (item.bFolder) {
            const zip_int64_t nIndex = zip_dir_add(pZip, strName.c_str(), nEncoding);
            // Folders are for everyone to enter and for the owner to change.
            return nIndex >= 0 && zip_file_set_external_attributes(pZip, static_cast<zip_uint64_t>(nIndex), 0,
                                                                   ZIP_OPSYS_UNIX,
                                                                   ((kUnixFolder | 0755) << 16) | kDosFolder) == 0;
        }
        zip_source_t* pSource = MakeZipFileSource(pZip, item.strHostPath, item.nSize, count);
        if (pSource == nullptr) return false;
        const zip_int64_t nIndex = zip_file_add(pZip, strName.c_str(), pSource, nEncoding);
        if (nIndex < 0) {
            zip_source_free(pSource);
            return false;
        }
        const zip_uint64_t nAt = static_cast<zip_uint64_t>(nIndex);
        const bool bDeflate = WorthDeflating(item.strHostPath, item.nSize);
        nStored += bDeflate ? 0 : 1;
        // A file keeps its own bits; the program runs whatever bits it had.
        const zip_uint32_t nMode = (item.nPermissions & 0777) | (item.bProgram ? 0755 : 0);
        return zip_set_file_compression(pZip, nAt, bDeflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, kDeflateLevel) == 0 &&
               zip_file_set_external_attributes(pZip, nAt, 0, ZIP_OPSYS_UNIX, (kUnixFile | nMode) << 16) == 0;
    }

    bool m_bUtf8;
    std::ostream& m_err;
    bool m_bProgress;
};

}  // namespace

int RunZip(const ZipOptions& options, std::ostream& out, std::ostream& err) {
    const CommandReport report("zip", kZipUsage, err);
    const std::string& strBundle = options.strBundle;
    if (KindOfPath(strBundle) != ITEM_FOLDER) return report.Fail("'" + ShowUtf8(strBundle) + "' is not a folder");
    if (KindOfPath(JoinHostPath(strBundle, UPDATE_MANIFEST_NAME)) != ITEM_FILE) {
        return report.Fail("'" + ShowUtf8(strBundle) + "' holds no Updateinf.dat: it is no bundle");
    }
    const std::string strOut =
        !options.strOut.empty() ? options.strOut : BesideFolder(strBundle, LastComponent(strBundle) + ".zip");
    if (KindOfPath(strOut) == ITEM_FOLDER) {
        return report.Fail("'" + ShowUtf8(strOut) + "' is a folder; give the zip file's name");
    }
    if (WithinFolder(strOut, strBundle)) {
        return report.Fail("'" + ShowUtf8(strOut) + "' is inside the bundle; give a name outside it");
    }

    // The program is signed first: the zip holds the program as it is shipped.
    std::string strError;
    std::string strSigner;
    if (options.program.Given()) {
        const std::string strProblem = ProgramSigningProblem(options.program);
        if (!strProblem.empty()) return report.UsageError(strProblem);
        if (!SignBundleProgram(strBundle, options.program, strSigner, strError)) {
            return report.Fail("cannot sign the program: " + strError + "; nothing written");
        }
        report.Message("signed the program (Authenticode, SHA-256): " + strSigner);
    }

    const BundleListing listing = ListBundle(strBundle, options.bAllowExtra);
    for (const std::string& strWarning : listing.warnings) report.Message("warning: " + strWarning);
    if (!listing.problems.empty()) return report.Refuse(listing.problems);
    const bool bUtf8 = options.names == ZIP_NAMES_UTF8 ||
                       (options.names == ZIP_NAMES_BY_PLATFORM && listing.platform == PROGRAM_NATIVE);

    ZipWriter writer(bUtf8, err, options.bProgress);
    size_t nStored = 0;
    if (!writer.Write(strOut, listing.items, nStored, strError)) {
        return report.Fail("cannot write '" + ShowUtf8(strOut) + "': " + strError + "; nothing written");
    }
    size_t nFiles = 0;
    for (const BundleItem& item : listing.items) nFiles += item.bFolder ? 0 : 1;
    out << "wrote " << ShowUtf8(strOut) << ": " << Counted(nFiles, "file", "files") << ", "
        << Counted(listing.items.size() - nFiles, "folder", "folders") << ", names in "
        << (bUtf8 ? "UTF-8" : "code page 932");
    if (nStored > 0) out << "; " << nStored << " already compressed, stored as they are";
    out << "\n";
    return TOOL_OK;
}
