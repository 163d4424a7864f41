// Patches made by Debian's xdelta3 (VCDIFF, RFC 3284), for diff --delta: the
// best compression it has, no secondary compression and no application
// header, so that the program's decoder (vcdiff_decoder.h) reads them. Run
// as the tool runs its other programs (host_command.h).
#pragma once

#include <string>

// Whether xdelta3 can be run here; false with a message that names Debian's
// package.
bool DeltaEncoderReady(std::string& strError);

// Writes the patch that makes strNew from strOld to strPatch, a name where
// nothing is (xdelta3 replaces no file). False with what xdelta3 said;
// nothing is left at strPatch then.
bool EncodeDelta(const std::string& strOld, const std::string& strNew, const std::string& strPatch,
                 std::string& strError);
