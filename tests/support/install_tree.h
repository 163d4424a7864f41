// An install folder's tree as a test compares it: each file's bytes (a
// read-only one marked), each folder, a run's journal by its name only.
#pragma once

#include <map>
#include <string>

#include "support/scratch.h"
#include "winapi.h"

const char kDirectory[] = "<directory>";

using Tree = std::map<std::string, std::string>;

inline void ReadTreeInto(const std::string& strRoot, const std::string& strRelative, Tree& tree) {
    for (const std::string& strName : ListFolder(strRoot + strRelative)) {
        const std::string strPath = strRelative + strName;
        if (DirectoryExists(strRoot + strPath)) {
            tree[strPath + "\\"] = kDirectory;
            ReadTreeInto(strRoot, strPath + "\\", tree);
        } else if (strName == "Updatejournal.dat") {
            // Held by a run, it cannot be read: that it stands is what counts.
            tree[strPath] = "<journal>";
        } else {
            const DWORD dw = GetFileAttributesA((strRoot + strPath).c_str());
            tree[strPath] = ReadBytes(strRoot + strPath) + ((dw & FILE_ATTRIBUTE_READONLY) ? " <read-only>" : "");
        }
    }
}

// The paths where two trees differ, with a short look at each side.
inline std::string Differences(const Tree& a, const Tree& b) {
    const auto shortly = [](const Tree& tree, const std::string& strPath) {
        const auto it = tree.find(strPath);
        if (it == tree.end()) return std::string("(none)");
        return it->second.size() <= 24 ? "'" + it->second + "'" : std::to_string(it->second.size()) + " bytes";
    };
    std::string str;
    Tree all = a;
    all.insert(b.begin(), b.end());
    for (const auto& item : all) {
        const auto ia = a.find(item.first);
        const auto ib = b.find(item.first);
        if (ia != a.end() && ib != b.end() && ia->second == ib->second) continue;
        str += "\n  " + item.first + ": " + shortly(a, item.first) + " / " + shortly(b, item.first);
    }
    return str;
}


// The tree below strRoot (ending with a backslash).
inline Tree ReadTree(const std::string& strRoot) {
    Tree tree;
    ReadTreeInto(strRoot, "", tree);
    return tree;
}
