/*
 * Reads and writes a key file as a bare run of 65-byte keys, and lists the paths where an
 * install's key files may lie.
 */
#include "update_keys.h"

#include <cstring>

#include "file_names.h"
#include "path.h"

bool ParseKeyFile(const std::string& strBytes, std::vector<P256PublicKey>& keys, std::string& strWhy) {
    const size_t nSize = strBytes.size();
    // The size must be a whole number of 1 to 8 keys: 130 bytes gives two keys, while 66 bytes or
    // 0 bytes are refused.
    if (nSize == 0 || nSize % UPDATE_KEY_SIZE != 0 || nSize / UPDATE_KEY_SIZE > MAX_UPDATE_KEYS) {
        strWhy = std::to_string(nSize) + " bytes, where a key file holds 1 to " + std::to_string(MAX_UPDATE_KEYS) +
                 " keys of " + std::to_string(UPDATE_KEY_SIZE) + " bytes";
        return false;
    }
    keys.resize(nSize / UPDATE_KEY_SIZE);
    for (size_t i = 0; i < keys.size(); ++i) {
        std::memcpy(keys[i].data(), strBytes.data() + i * UPDATE_KEY_SIZE, UPDATE_KEY_SIZE);
        if (keys[i][0] != 0x04) {
            strWhy = "key " + std::to_string(i + 1) + " is no uncompressed point (it does not start with 0x04)";
            // Emptied so that a refused file yields no keys at all.
            keys.clear();
            return false;
        }
    }
    return true;
}

std::string KeyFileBytes(const std::vector<P256PublicKey>& keys) {
    std::string strOut;
    for (const P256PublicKey& key : keys) strOut.append(reinterpret_cast<const char*>(key.data()), key.size());
    return strOut;
}

std::vector<std::string> KeyPaths(const char* szInstallDir) {
    const std::string strBeside = std::string(szInstallDir) + KEY_FILE_NAME;
    // Room for the backslash AddTrailingBackslash may add, and the NUL.
    std::vector<char> folder(std::strlen(szInstallDir) + 2);
    std::strcpy(folder.data(), szInstallDir);
    const std::string strInFolder = std::string(AddTrailingBackslash(folder.data())) + KEY_FILE_NAME;
    std::vector<std::string> paths = {strInFolder};
    // For "C:\App" both paths are listed, the one inside the folder first. A folder that already
    // ends with a backslash gives one path.
    if (strInFolder != strBeside) paths.push_back(strBeside);
    return paths;
}
