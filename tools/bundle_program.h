// Signing the program of a bundle (program_signing.h), described by the
// product name that its Updateinf.dat gives.
#pragma once

#include <string>

#include "program_signing.h"

// Signs strBundle's Update.exe. A bundle whose program is the native Update,
// or that has none, is refused with a message saying so. strSigner gets the
// certificate's subject.
bool SignBundleProgram(const std::string& strBundle, const ProgramSigningOptions& options, std::string& strSigner,
                       std::string& strError);
