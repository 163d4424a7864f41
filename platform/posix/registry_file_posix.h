// Where HKEY_CURRENT_USER is kept natively: a REGEDIT4 text file (see
// winapi_registry_posix.cpp), for the tool that writes entries into it.
#pragma once

#include <string>

// $UPDATE_REGISTRY_FILE; when that is unset or empty,
// $XDG_CONFIG_HOME/update/registry.reg, with XDG_CONFIG_HOME defaulting to
// $HOME/.config (a relative one is ignored). Empty when there is no HOME either.
std::string RegistryFilePath();
