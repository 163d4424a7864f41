// updtool uninstall-manifest: Uninstallinf.dat for an installed folder.
#include <cstring>

#include "file_names.h"
#include "folder_walk.h"
#include "host_files.h"
#include "images.h"
#include "options.h"
#include "texts.h"
#include "commands.h"
#include "tool.h"
#include "tree.h"
#include "usage.h"

// Writes the uninstall manifest for options.strTree, or refuses with every problem CollectTree
// found; nothing is written unless the whole tree is accepted.
int RunUninstallManifest(const UninstallManifestOptions& options, std::ostream& out, std::ostream& err) {
    const CommandReport report("uninstall-manifest", kUninstallManifestUsage, err);
    const std::string& strTree = options.strTree;
    if (KindOfPath(strTree) != ITEM_FOLDER) return report.Fail("'" + ShowUtf8(strTree) + "' is not a folder");
    // An empty options.strOut selects UNINSTALL_MANIFEST_NAME inside the tree itself.
    const std::string strOut = !options.strOut.empty() ? options.strOut : JoinHostPath(strTree, UNINSTALL_MANIFEST_NAME);
    std::string strError;

    std::vector<TreeEntry> entries;
    std::vector<std::string> problems;
    // The manifest being written is no part of what it lists.
    const std::string strSkip = DirectlyInFolder(strOut, strTree) ? LastComponent(strOut) : std::string();
    // The final true lets the program's own files be listed, because an uninstall manifest names
    // them.
    CollectTree(strTree, options.amount, strSkip, entries, problems, true);
    if (!problems.empty()) return report.Refuse(problems);

    UninstallImage image;
    // Only the entry count and the total are set, so every other header field stays zero, and each
    // record's dwInfo is 0.
    std::memset(&image.header, 0, sizeof image.header);
    image.entries = ManifestEntries(entries, 0);
    // CollectTree adds a problem when the count would overflow the table's 32-bit size, so the
    // cast cannot lose entries here.
    image.header.dwEntryCount = static_cast<uint32_t>(image.entries.size());
    image.header.lTotalAmount = TotalAmount(entries);
    if (!WriteManifest(strOut, image, strError)) {
        return report.Fail("cannot write '" + ShowUtf8(strOut) + "': " + strError);
    }
    out << "wrote " << ShowUtf8(strOut) << ": " << Counted(image.entries.size(), "entry", "entries") << ", total amount "
        << image.header.lTotalAmount << "\n";
    return TOOL_OK;
}
