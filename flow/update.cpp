#include "update.h"

#include <cstring>

#include "copier.h"
#include "dialogs.h"
#include "file.h"
#include "format.h"
#include "install_plan.h"
#include "manifest.h"
#include "manifest_replacement.h"
#include "path.h"
#include "registry.h"
#include "resource.h"
#include "texts.h"

namespace {

const char kUpdateInfName[] = "Updateinf.dat";
const char kUninstallInfName[] = "Uninstallinf.dat";
const char kDataName[] = "data";
// The preview states these limits; they are the ones for which every path
// built from the folders fits MAX_PATH.
static_assert(MAX_PROGRAM_FOLDER == MAX_PATH - sizeof kUpdateInfName, "program folder limit");
static_assert(MAX_INSTALL_FOLDER == MAX_PATH - sizeof kUninstallInfName, "install folder limit");

// The program's directory with a trailing backslash; false when the module
// path cannot be read whole or the directory is too long for the paths
// built from it.
bool GetProgramDirectory(char (&szPath)[MAX_PATH]) {
    const DWORD n = GetModuleFileNameA(nullptr, szPath, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;
    AddTrailingBackslash(StripFileName(szPath));
    return std::strlen(szPath) <= MAX_PROGRAM_FOLDER;
}

void Append(char (&szPath)[MAX_PATH], const char* pszTail) {
    std::strncat(szPath, pszTail, MAX_PATH - 1 - std::strlen(szPath));
}

void ShowMessage(const char* pszText, const char* pszCaption) {
    MessageBoxA(nullptr, pszText, pszCaption, MB_OK);
}

// The install directory from the registry value's data alone (nSize bytes
// of szValue): text up to its first NUL, or all of it when a NUL still fits
// after it, as installers that store a path without one expect. False for
// data that leaves no room for a NUL, is too long for the paths built from
// it, or is not an absolute path: a relative one would install into
// whatever the current folder happens to be.
bool TakeInstallDirectory(char (&szValue)[MAX_PATH], uint32_t nSize) {
    const size_t nText = strnlen(szValue, nSize);
    if (nText == MAX_PATH) return false;
    szValue[nText] = '\0';
    return nText <= MAX_INSTALL_FOLDER && IsAbsolutePath(szValue);
}

}  // namespace

int RunUpdate(HINSTANCE hInstance) {
    CFile file;
    char szProgramDir[MAX_PATH];
    if (!GetProgramDirectory(szProgramDir)) {
        ShowMessage(TEXT_NO_UPDATE_INFO, nullptr);
        return 0;
    }
    char szUpdateInfPath[MAX_PATH];
    std::strcpy(szUpdateInfPath, szProgramDir);
    Append(szUpdateInfPath, kUpdateInfName);
    if (!file.Open(szUpdateInfPath, 0) || !LoadUpdateManifest(file)) {
        ShowMessage(TEXT_NO_UPDATE_INFO, nullptr);
        return 0;
    }

    CRegistry registry;
    char szNotInstalledMsg[128];
    FormatText(szNotInstalledMsg, sizeof szNotInstalledMsg, TEXT_NOT_INSTALLED_FORMAT,
               g_updateHeader.szProductName);
    if (!registry.Open(HKEY_CURRENT_USER, g_updateHeader.szRegistryKey)) {
        ShowMessage(szNotInstalledMsg, nullptr);
        return 0;
    }
    char szInstallDir[MAX_PATH] = {};
    uint32_t nValueSize = 0;
    if (!registry.QueryValue(g_updateHeader.szRegistryValue, szInstallDir, MAX_PATH, &nValueSize) ||
        !TakeInstallDirectory(szInstallDir, nValueSize)) {
        ShowMessage(szNotInstalledMsg, nullptr);
        return 0;
    }
    char szUninstallInfPath[MAX_PATH];
    std::strcpy(szUninstallInfPath, szInstallDir);
    Append(szUninstallInfPath, kUninstallInfName);
    if (!file.Open(szUninstallInfPath, 0) || !LoadUninstallManifest(file)) {
        ShowMessage(szNotInstalledMsg, nullptr);
        return 0;
    }
    file.Close();

    // Only OK goes on: -1, a dialog that could not be shown, asked nobody.
    if (DialogBoxParamA(hInstance, MAKEINTRESOURCEA(IDD_CONFIRM), nullptr, ConfirmDlgProc, 0) != IDOK) {
        return 0;
    }

    char szDataDir[MAX_PATH];
    std::strcpy(szDataDir, szProgramDir);
    Append(szDataDir, kDataName);
    AddTrailingBackslash(szDataDir);
    AddTrailingBackslash(szInstallDir);

    // Room for the new uninstall manifest, and the certainty that it can
    // replace the old one, come first: without them nothing is installed,
    // since what was installed could not be recorded. The room is taken in the
    // manifest's own folder, which exists, as the manifest was just read there.
    CManifestReplacement manifest;
    if (!manifest.Reserve(szUninstallInfPath)) {
        ShowMessage(TEXT_FAILED, nullptr);
        return 0;
    }

    HWND hwndProgress =
        CreateDialogParamA(hInstance, MAKEINTRESOURCEA(IDD_PROGRESS), nullptr, ProgressDlgProc, 0);
    ShowWindow(hwndProgress, SW_SHOW);
    const bool bInstalled = InstallEntries(hwndProgress, szInstallDir, szDataDir);
    DestroyWindow(hwndProgress);

    // Rewritten whatever the result, and before the result is shown: it must
    // list what was installed, and done means recorded too.
    const bool bRecorded = manifest.Commit();
    if (bInstalled && bRecorded) {
        ShowMessage(TEXT_DONE, TEXT_DONE_CAPTION);
    } else {
        ShowMessage(TEXT_FAILED, nullptr);
    }
    FreeManifestTables();
    return 0;
}
