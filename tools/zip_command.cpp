// updtool zip: the bundle as one zip file, with libzip. Names are stored in
// code page 932 without the UTF-8 flag, as Japanese Windows' own zip
// folders read them, or in UTF-8 with the flag.
#include <zip.h>

#include "commands.h"
#include "cp932_text.h"
#include "folder_walk.h"
#include "host_files.h"
#include "options.h"
#include "texts.h"
#include "tool.h"
#include "usage.h"

namespace {

const char* const kTopNames[] = {"Update.exe", "Updateinf.dat", "data"};

struct ZipItem {
    std::string strHostPath;
    std::string strName;  // in the archive: '/' between folders, a folder's ends with one
    bool bFolder;
};

class ZipLister {
public:
    ZipLister(bool bUtf8) : m_bUtf8(bUtf8) {}

    void Add(const std::string& strHostPath, const std::string& strUtf8Name, const std::string& strPrefix,
             ItemKind kind, bool bLink) {
        std::string strName = strUtf8Name;
        if (!m_bUtf8 && !Utf8ToCp932(strUtf8Name, strName)) {
            problems.push_back("'" + ShowUtf8(strHostPath) + "' has characters with no code page 932 form: " +
                               CharactersOutsideCp932(strUtf8Name) + " (give --names utf8)");
            return;
        }
        if (kind == ITEM_FILE) {
            items.push_back(ZipItem{strHostPath, strPrefix + strName, false});
        } else if (kind == ITEM_FOLDER && !bLink) {
            items.push_back(ZipItem{strHostPath, strPrefix + strName + "/", true});
            Walk(strHostPath, strPrefix + strName + "/");
        } else {
            problems.push_back("'" + ShowUtf8(strHostPath) +
                               "' is neither a file nor a folder (or a link to a folder), which a zip does not hold");
        }
    }

    std::vector<ZipItem> items;
    std::vector<std::string> problems;

private:
    void Walk(const std::string& strHostFolder, const std::string& strPrefix) {
        std::vector<FolderItem> list;
        std::string strError;
        if (!ListFolder(strHostFolder, list, strError)) {
            problems.push_back("cannot read '" + ShowUtf8(strHostFolder) + "': " + strError);
            return;
        }
        for (const FolderItem& item : list) {
            Add(JoinHostPath(strHostFolder, item.strUtf8Name), item.strUtf8Name, strPrefix, item.kind, item.bLink);
        }
    }

    bool m_bUtf8;
};

std::string ZipError(zip_t* pZip) { return zip_strerror(pZip); }

// Writes every item to strPath; false with a message, and no file left, on failure.
bool WriteZip(const std::string& strPath, const std::vector<ZipItem>& items, bool bUtf8, std::string& strError) {
    int nError = 0;
    zip_t* pZip = zip_open(strPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &nError);
    if (pZip == nullptr) {
        zip_error_t error;
        zip_error_init_with_code(&error, nError);
        strError = zip_error_strerror(&error);
        zip_error_fini(&error);
        return false;
    }
    // CP437 is libzip's word for "the bytes as they are, without the UTF-8 flag".
    const zip_flags_t nEncoding = bUtf8 ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_CP437;
    for (const ZipItem& item : items) {
        zip_int64_t nIndex;
        if (item.bFolder) {
            nIndex = zip_dir_add(pZip, item.strName.c_str(), nEncoding);
        } else {
            zip_source_t* pSource = zip_source_file(pZip, item.strHostPath.c_str(), 0, -1);
            nIndex = pSource == nullptr ? -1 : zip_file_add(pZip, item.strName.c_str(), pSource, nEncoding);
            if (nIndex < 0 && pSource != nullptr) zip_source_free(pSource);
        }
        if (nIndex < 0) {
            strError = "'" + ShowUtf8(item.strHostPath) + "': " + ZipError(pZip);
            zip_discard(pZip);
            RemoveHostFile(strPath);
            return false;
        }
    }
    if (zip_close(pZip) != 0) {
        strError = ZipError(pZip);
        zip_discard(pZip);
        RemoveHostFile(strPath);
        return false;
    }
    return true;
}

}  // namespace

int RunZip(const ZipOptions& options, std::ostream& out, std::ostream& err) {
    const CommandReport report("zip", kZipUsage, err);
    const std::string& strBundle = options.strBundle;
    if (KindOfPath(strBundle) != ITEM_FOLDER) return report.Fail("'" + ShowUtf8(strBundle) + "' is not a folder");
    if (KindOfPath(JoinHostPath(strBundle, "Updateinf.dat")) != ITEM_FILE) {
        return report.Fail("'" + ShowUtf8(strBundle) + "' holds no Updateinf.dat: it is no bundle");
    }
    if (KindOfPath(JoinHostPath(strBundle, "Update.exe")) != ITEM_FILE) {
        report.Message("warning: '" + ShowUtf8(strBundle) + "' holds no Update.exe; the zip will have no program to run");
    }
    const std::string strOut =
        !options.strOut.empty() ? options.strOut : BesideFolder(strBundle, LastComponent(strBundle) + ".zip");

    ZipLister lister(options.bUtf8Names);
    std::vector<FolderItem> top;
    std::string strError;
    if (!ListFolder(strBundle, top, strError)) return report.Fail("cannot read '" + ShowUtf8(strBundle) + "': " + strError);
    for (const char* pszName : kTopNames) {
        for (const FolderItem& item : top) {
            if (item.strUtf8Name != pszName) continue;
            lister.Add(JoinHostPath(strBundle, item.strUtf8Name), item.strUtf8Name, std::string(), item.kind,
                       item.bLink);
        }
    }
    for (const FolderItem& item : top) {
        bool bKnown = false;
        for (const char* pszName : kTopNames) bKnown = bKnown || item.strUtf8Name == pszName;
        if (!bKnown) report.Message("warning: '" + ShowUtf8(item.strUtf8Name) + "' is no part of a bundle; left out");
    }
    if (!lister.problems.empty()) return report.Refuse(lister.problems);

    // Written beside the output and moved over it only when whole.
    const std::string strTemp = TempPathBeside(strOut);
    if (!WriteZip(strTemp, lister.items, options.bUtf8Names, strError) ||
        !ReplaceHostFile(strTemp, strOut, strError)) {
        RemoveHostFile(strTemp);
        return report.Fail("cannot write '" + ShowUtf8(strOut) + "': " + strError);
    }
    size_t nFiles = 0;
    for (const ZipItem& item : lister.items) nFiles += item.bFolder ? 0 : 1;
    out << "wrote " << ShowUtf8(strOut) << ": " << Counted(nFiles, "file", "files") << ", "
        << Counted(lister.items.size() - nFiles, "folder", "folders") << ", names in "
        << (options.bUtf8Names ? "UTF-8" : "code page 932") << "\n";
    return TOOL_OK;
}
