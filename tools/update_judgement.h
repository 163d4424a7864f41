// The program's own judgement of a bundle's update (update_verification.h),
// over the names that the program would use, for the tool's check and
// preview: Updateinf.dat read once, whole, loaded by the program's loader,
// and judged from those bytes.
#pragma once

#include <string>
#include <vector>

#include "update_verification.h"

// The Windows form of a host folder, with its backslash, as the program
// would be handed it; false when the system code page cannot name it.
bool ProgramFormOf(const std::string& strFolder, std::string& strForm);

// Judges the update in the bundle folder strBundle against the key files at
// keyPaths (program forms; none: no key). False, with the reason, when the
// program would not get as far as judging: its folder cannot be named, or
// Updateinf.dat cannot be read or loaded.
bool JudgeUpdate(const std::string& strBundle, const std::vector<std::string>& keyPaths,
                 UpdateVerification& verification, std::string& strReason);
