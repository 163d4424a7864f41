// updtool build: Updateinf.dat for a folder of files to install.
#include "file_names.h"
#include "folder_walk.h"
#include "images.h"
#include "options.h"
#include "texts.h"
#include "commands.h"
#include "tool.h"
#include "tree.h"
#include "update_header.h"
#include "usage.h"
#include "validate.h"

// Fills the header from the product, key and value options, walks the data folder into tree
// entries, and gathers every problem from both steps before deciding. Any problem refuses the
// build without writing anything. Otherwise it writes the manifest and reports counts, returning
// TOOL_OK.
int RunBuild(const BuildOptions& options, std::ostream& out, std::ostream& err) {
    const CommandReport report("build", kBuildUsage, err);
    const std::string& strData = options.strData;
    if (KindOfPath(strData) != ITEM_FOLDER) return report.Fail("'" + ShowUtf8(strData) + "' is not a folder");
    // With no output option, the manifest goes beside the data folder under the standard manifest
    // name.
    const std::string strOut = !options.strOut.empty() ? options.strOut : BesideFolder(strData, UPDATE_MANIFEST_NAME);
    std::string strError;

    UpdateImage image;
    std::vector<std::string> problems = FillUpdateHeader(options.strProduct, options.strKey, options.strValue,
                                                         image.header);

    std::vector<TreeEntry> entries;
    // When the output file would sit directly inside the data folder, its last component is passed
    // to the walk as a name to skip.
    const std::string strSkip = DirectlyInFolder(strOut, strData) ? LastComponent(strOut) : std::string();
    CollectTree(strData, options.amount, strSkip, entries, problems);
    // The header is checked only when the earlier steps found nothing, so a refusal lists the
    // problems from filling and walking first.
    if (problems.empty()) {
        const HeaderProblem headerProblem = CheckUpdateHeader(image.header);
        if (headerProblem != HEADER_OK) problems.push_back(DescribeHeaderProblem(headerProblem));
    }
    if (!problems.empty()) return report.Refuse(problems);

    image.entries = ManifestEntries(entries, options.dwInfo);
    size_t nFolders = 0;
    // Files are counted as entries minus folders, so 5 entries with 2 folders print as "5 entries
    // (2 directories, 3 files)".
    for (const TreeEntry& tree : entries) nFolders += tree.bFolder ? 1 : 0;
    // The entry count is set only after the entries are built, so the written header matches the
    // entries written with it.
    image.header.dwEntryCount = static_cast<uint32_t>(image.entries.size());
    if (!WriteManifest(strOut, image, strError)) {
        return report.Fail("cannot write '" + ShowUtf8(strOut) + "': " + strError);
    }
    out << "wrote " << ShowUtf8(strOut) << ": " << Counted(image.entries.size(), "entry", "entries") << " ("
        << Counted(nFolders, "directory", "directories") << ", "
        << Counted(image.entries.size() - nFolders, "file", "files") << ")\n";
    return TOOL_OK;
}
