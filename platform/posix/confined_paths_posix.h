// How the POSIX services reach a path: one below the confined folder (the
// install folder, ConfineChangesTo) is reached from that folder opened once,
// one folder at a time, never through a link that is not trusted and never
// out through "..", so that a check and the act that follows it meet the same
// folder whatever is renamed or swapped meanwhile. Any other path is reached
// by its name, as the system resolves it.
#pragma once

#include <string>

#include "winapi.h"

// A name's folder, opened, and the name's last component in it. Every call
// made with (nFolder, strLeaf) acts in that folder: *at calls.
class CNativeSite {
public:
    CNativeSite() = default;
    ~CNativeSite();
    CNativeSite(const CNativeSite&) = delete;
    CNativeSite& operator=(const CNativeSite&) = delete;

    // Reaches the folder of strNative (a native path); false, with the last
    // error set, when a folder on the way is missing (ERROR_PATH_NOT_FOUND),
    // is no folder, or is a link that is not trusted (ERROR_STOPPED_ON_SYMLINK).
    // A folder that a held way (HoldWayTo) reached is the one it holds: the
    // step that holds it checks and acts in that very folder.
    bool Reach(const std::string& strNative);
    // Makes the folder's handle the site's own: a held folder's is copied,
    // so that a hold outlives the hold whose folder it reached. False, with
    // the last error set, when it cannot be copied.
    bool OwnFolder();
    int Folder() const { return m_nFolder; }
    const char* Leaf() const { return m_strLeaf.c_str(); }
    // Whether the name lies below the confined folder (its rules apply).
    bool Confined() const { return m_bConfined; }
    // The native path as given, for messages and the fault plan.
    const std::string& Native() const { return m_strNative; }

private:
    int m_nFolder = -1;
    bool m_bOwned = false;
    std::string m_strFolder;  // the folder's native path, below the confined folder
    bool m_bConfined = false;
    std::string m_strLeaf;
    std::string m_strNative;
};

// Whether a link owned by uid may be followed: root's, or the effective
// user's own (who cannot be steered by a link of theirs).
bool IsTrustedLinkOwner(unsigned int uid);
