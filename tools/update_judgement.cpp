/*
 * Runs the program's own judgement of a bundle folder under the names the program would use. The
 * folder is turned into its Windows form, and Updateinf.dat is loaded through the program's loader
 * into the global tables. Those tables are copied and then freed before VerifyUpdate judges.
 */
#include "update_judgement.h"

#include "file.h"
#include "file_names.h"
#include "host_files.h"
#include "install_plan.h"
#include "manifest.h"
#include "texts.h"

bool ProgramFormOf(const std::string& strFolder, std::string& strForm) {
    std::string strFull;
    // The folder is made absolute before conversion; if either step fails, the folder has no
    // program form.
    if (!FullHostPath(strFolder, strFull) || !SystemFormOfPath(strFull, strForm)) return false;
    // A trailing backslash is ensured so that the file names below can be appended directly.
    if (!EndsWithSeparator(strForm)) strForm += '\\';
    return true;
}

bool JudgeUpdate(const std::string& strBundle, const std::vector<std::string>& keyPaths,
                 UpdateVerification& verification, std::string& strReason) {
    std::string strProgramDir;
    // The length limit includes that trailing backslash.
    if (!ProgramFormOf(strBundle, strProgramDir) || strProgramDir.size() > MAX_PROGRAM_FOLDER) {
        strReason = "the program cannot name the bundle's folder (at most " + std::to_string(MAX_PROGRAM_FOLDER) +
                    " bytes with its backslash, in code page 932)";
        return false;
    }
    CFile file;
    std::string strImage;
    if (!file.Open(strProgramDir + UPDATE_MANIFEST_NAME, 0) || !LoadUpdateManifest(file, strImage)) {
        strReason = "the program cannot load Updateinf.dat";
        // The global tables are freed on this failure path as well as on success.
        FreeManifestTables();
        return false;
    }
    file.Close();
    // The entries are copied before FreeManifestTables releases g_pUpdateEntries; VerifyUpdate
    // works on this copy and on strImage, the bytes that were read.
    const std::vector<FileEntry> entries(g_pUpdateEntries, g_pUpdateEntries + g_updateHeader.dwEntryCount);
    FreeManifestTables();
    verification = VerifyUpdate(strImage, entries.data(), static_cast<uint32_t>(entries.size()),
                                (strProgramDir + CATALOG_NAME).c_str(), keyPaths, (strProgramDir + DATA_FOLDER_NAME + "\\").c_str(),
                                (strProgramDir + PATCH_FOLDER_NAME + "\\").c_str());
    return true;
}
