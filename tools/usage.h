// One-line usage of each command, shown with its usage errors.
#pragma once

extern const char kBuildUsage[];
extern const char kCheckUsage[];
extern const char kDumpUsage[];
extern const char kUninstallManifestUsage[];
extern const char kDiffUsage[];
extern const char kPreviewUsage[];
extern const char kZipUsage[];
extern const char kKeygenUsage[];
extern const char kSignUsage[];
extern const char kRecordReleaseUsage[];
extern const char kSignProgramUsage[];
extern const char kRegisterUsage[];
