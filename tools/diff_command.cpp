// updtool diff: a bundle of what changed from one release to the next.
#include <set>

#include "commands.h"
#include "folder_walk.h"
#include "host_contents.h"
#include "host_files.h"
#include "images.h"
#include "options.h"
#include "release_diff.h"
#include "texts.h"
#include "tool.h"
#include "update_header.h"
#include "usage.h"
#include "validate.h"

#ifndef UPDATE_BUILT_PROGRAM
#define UPDATE_BUILT_PROGRAM ""
#endif

namespace {

// The name the bundle gives the program, whichever file it came from: the
// program finds its manifest and data by its own folder, not by its name.
const char kProgramName[] = "Update.exe";

bool IsEmptyFolder(const std::string& strPath) {
    std::vector<FolderItem> items;
    std::string strError;
    return ListFolder(strPath, items, strError) && items.empty();
}

// Makes the folder of strCp932 under strRoot with every folder on its way.
bool MakeFolderChain(const std::string& strRoot, const std::string& strCp932, std::set<std::string>& made) {
    // Only a backslash of its own separates: in 表 (0x95 0x5C) it is a second byte.
    for (size_t i = 0; i < strCp932.size(); i += Cp932CharLength(strCp932, i)) {
        if (strCp932[i] != '\\') continue;
        const std::string strFolder = strCp932.substr(0, i + 1);
        if (!made.insert(strFolder).second) continue;
        if (!MakeHostFolder(HostPathOfEntry(strRoot, strFolder))) return false;
    }
    return true;
}

class BundleWriter {
public:
    // The temporary folder is a sibling of the bundle, never inside it.
    explicit BundleWriter(const std::string& strOut)
        : m_strOut(WithoutTrailingSeparators(strOut)), m_strTemp(TempPathBeside(m_strOut)) {}
    ~BundleWriter() {
        if (!m_bDone) RemoveHostTree(m_strTemp);
    }
    BundleWriter(const BundleWriter&) = delete;
    BundleWriter& operator=(const BundleWriter&) = delete;

    bool Write(const ReleaseDiff& diff, const UpdateImage& image, const std::string& strExe, std::string& strError) {
        RemoveHostTree(m_strTemp);
        const std::string strData = JoinHostPath(m_strTemp, "data");
        if (!MakeHostFolder(m_strTemp) || !MakeHostFolder(strData)) {
            strError = "cannot make the folder '" + ShowUtf8(m_strTemp) + "'";
            return false;
        }
        std::set<std::string> made;
        for (const Change& change : diff.changes) {
            const std::string& strPath = change.entry.strPath;
            if (!MakeFolderChain(strData, strPath, made)) {
                strError = "cannot make a folder for '" + ShowCp932(strPath) + "'";
                return false;
            }
            if (change.entry.bFolder) continue;
            if (!CopyHostFile(change.strNewPath, HostPathOfEntry(strData, strPath), strError)) return false;
        }
        if (!CopyHostFile(strExe, JoinHostPath(m_strTemp, kProgramName), strError)) return false;
        if (!WriteManifest(JoinHostPath(m_strTemp, "Updateinf.dat"), image, strError)) return false;
        // Only a whole bundle takes the name; an empty folder there gives way to it.
        if (KindOfPath(m_strOut) == ITEM_FOLDER) RemoveHostTree(m_strOut);
        if (!ReplaceHostFile(m_strTemp, m_strOut, strError)) return false;
        m_bDone = true;
        return true;
    }

private:
    std::string m_strOut;
    std::string m_strTemp;
    bool m_bDone = false;
};

}  // namespace

int RunDiff(const DiffOptions& options, std::ostream& out, std::ostream& err) {
    const CommandReport report("diff", kDiffUsage, err);
    for (const std::string* pFolder : {&options.strOld, &options.strNew}) {
        if (KindOfPath(*pFolder) != ITEM_FOLDER) return report.Fail("'" + ShowUtf8(*pFolder) + "' is not a folder");
    }
    // A bundle inside a release would be compared into the next bundle, or be the release itself.
    for (const std::string* pFolder : {&options.strOld, &options.strNew}) {
        if (WithinFolder(options.strOut, *pFolder)) {
            return report.Fail("'" + ShowUtf8(options.strOut) + "' is inside the release '" + ShowUtf8(*pFolder) +
                               "'; give a folder outside both releases");
        }
    }
    const ItemKind outKind = KindOfPath(options.strOut);
    if (outKind != ITEM_MISSING && !(outKind == ITEM_FOLDER && IsEmptyFolder(options.strOut))) {
        return report.Fail("'" + ShowUtf8(options.strOut) + "' already exists; give a new or empty folder");
    }
    const std::string strExe = options.strExe.empty() ? std::string(UPDATE_BUILT_PROGRAM) : options.strExe;
    if (KindOfPath(strExe) != ITEM_FILE) {
        return report.Fail("the program '" + ShowUtf8(strExe) + "' is not a file" +
                           (options.strExe.empty() ? " (build it, or give --exe)" : ""));
    }

    UpdateImage image;
    std::vector<std::string> problems =
        FillUpdateHeader(options.strProduct, options.strKey, options.strValue, image.header);
    bool bProgressShown = false;
    DiffProgress progress;
    if (options.bProgress) {
        progress = [&err, &bProgressShown](uint64_t nFiles, uint64_t nBytes) {
            err << "\rcompared " << Counted(nFiles, "file", "files") << ", " << nBytes / (1024 * 1024) << " MiB"
                << std::flush;
            bProgressShown = true;
        };
    }
    const ReleaseDiff diff = DiffReleases(options.strOld, options.strNew, options.amount, progress);
    if (bProgressShown) err << "\n";
    problems.insert(problems.end(), diff.problems.begin(), diff.problems.end());
    if (problems.empty()) {
        const HeaderProblem headerProblem = CheckUpdateHeader(image.header);
        if (headerProblem != HEADER_OK) problems.push_back(DescribeHeaderProblem(headerProblem));
    }
    for (const std::string& strWarning : diff.warnings) report.Message("warning: " + strWarning);
    if (!problems.empty()) return report.Refuse(problems);

    std::vector<TreeEntry> entries;
    size_t nFolders = 0;
    size_t nNew = 0;
    size_t nChanged = 0;
    for (const Change& change : diff.changes) {
        entries.push_back(change.entry);
        nFolders += change.entry.bFolder ? 1 : 0;
        nNew += change.kind == CHANGE_NEW_FILE ? 1 : 0;
        nChanged += change.kind == CHANGE_CHANGED_FILE ? 1 : 0;
    }
    size_t nWarnings = diff.warnings.size();
    if (entries.empty()) {
        report.Message("warning: the two releases hold the same files; the update installs nothing");
        ++nWarnings;
    }
    image.entries = ManifestEntries(entries, options.dwInfo);
    image.header.dwEntryCount = static_cast<uint32_t>(image.entries.size());
    std::string strError;
    BundleWriter writer(options.strOut);
    if (!writer.Write(diff, image, strExe, strError)) {
        return report.Fail("cannot write '" + ShowUtf8(options.strOut) + "': " + strError + "; nothing written");
    }
    out << "wrote " << ShowUtf8(options.strOut) << ": " << Counted(entries.size(), "entry", "entries") << " ("
        << Counted(nFolders, "directory", "directories") << ", " << Counted(entries.size() - nFolders, "file", "files")
        << "): " << nNew << " new, " << nChanged << " changed, " << diff.nUnchanged << " unchanged left out; "
        << Counted(nWarnings, "warning", "warnings") << "\n";
    return TOOL_OK;
}
