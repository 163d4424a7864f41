// The Windows build leaves the registry to Windows' own tools.
#include "registry_entry.h"

bool WriteRegistryEntry(const std::string&, const std::string&, const std::string&, const std::string&,
                        std::string&, std::string& strError) {
    strError = "on Windows the registry is Windows' own: use reg add (the native build writes a Linux install's file)";
    return false;
}
