#include "update.h"

#include <cstring>
#include <string>
#include <vector>

#include "busy_files.h"
#include "copier.h"
#include "dialogs.h"
#include "exit_codes.h"
#include "file.h"
#include "file_names.h"
#include "file_services.h"
#include "format.h"
#include "in_use_wait.h"
#include "input_queue.h"
#include "install_plan.h"
#include "log_services.h"
#include "manifest.h"
#include "manifest_replacement.h"
#include "merge.h"
#include "patch_choice.h"
#include "path.h"
#include "release_boxes.h"
#include "release_decision.h"
#include "release_record.h"
#include "release_record_file.h"
#include "removals.h"
#include "replace_attributes.h"
#include "registry.h"
#include "resource.h"
#include "run_log.h"
#include "texts.h"
#include "update_journal.h"
#include "update_verification.h"

namespace {

// The preview states these limits; they are the ones for which every path
// built from the folders fits MAX_PATH.
static_assert(MAX_PROGRAM_FOLDER == MAX_PATH - sizeof UPDATE_MANIFEST_NAME, "program folder limit");
static_assert(MAX_INSTALL_FOLDER == MAX_PATH - sizeof UNINSTALL_MANIFEST_NAME, "install folder limit");
static_assert(sizeof CATALOG_NAME == sizeof UPDATE_MANIFEST_NAME && sizeof KEY_FILE_NAME <= sizeof UNINSTALL_MANIFEST_NAME,
              "the catalog and the key file fit where the manifests do");

// The switch that finishes what a run leaves in its journal.
#if defined(_WIN32)
const char kRecoverSwitch[] = "/recover";
#else
const char kRecoverSwitch[] = "--recover";
#endif

#if defined(_WIN32) && defined(_WIN64)
const char kBuild[] = "64-bit Windows, built " __DATE__ " " __TIME__;
#elif defined(_WIN32)
const char kBuild[] = "32-bit Windows, built " __DATE__ " " __TIME__;
#else
const char kBuild[] = "native, built " __DATE__ " " __TIME__;
#endif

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

// Where the install's keys may be: in the install folder, and at the name
// that the uninstall manifest's rule gives (the folder's text with the file
// name appended as it stands), which differ when the folder was stored
// without its final backslash.
std::vector<std::string> KeyPaths(const char* szInstallDir) {
    char szInFolder[MAX_PATH];
    std::strcpy(szInFolder, szInstallDir);
    AddTrailingBackslash(szInFolder);
    Append(szInFolder, KEY_FILE_NAME);
    char szBeside[MAX_PATH];
    std::strcpy(szBeside, szInstallDir);
    Append(szBeside, KEY_FILE_NAME);
    std::vector<std::string> paths = {szInFolder};
    if (std::strcmp(szInFolder, szBeside) != 0) paths.push_back(szBeside);
    return paths;
}

// How a run ends that the release decision stops before the confirmation:
// the message (with its caption, or the default one), the exit code, the log's words.
struct ReleaseStop {
    const char* pszText;
    const char* pszCaption;
    ExitCode code;
    const char* pszWhat;
};

ReleaseStop StopFor(ReleaseVerdict verdict) {
    switch (verdict) {
        case RELEASE_ALREADY_INSTALLED:
            return {TEXT_ALREADY_INSTALLED, TEXT_DONE_CAPTION, EXIT_INSTALLED, "already installed, nothing to do"};
        case RELEASE_OLDER:
            return {TEXT_OLDER_RELEASE, nullptr, EXIT_RELEASE_REFUSED, "older than the installed release, nothing installed"};
        case RELEASE_NOT_APPLICABLE:
            return {TEXT_NOT_APPLICABLE, nullptr, EXIT_RELEASE_REFUSED, "not for the installed release, nothing installed"};
        default:
            return {TEXT_NOT_VERIFIED, nullptr, EXIT_NOT_VERIFIED, "refused, nothing installed"};
    }
}

const char* ModeName(UiLevel ui) {
    return ui == UI_QUIET ? "quiet (no window)" : ui == UI_PASSIVE ? "passive (progress only)" : "interactive";
}

// One run: what the user is shown, what the log is told, and the exit code.
class Run {
public:
    Run(HINSTANCE hInstance, const CommandLine& line) : m_hInstance(hInstance), m_line(line) {}

    int Execute();

private:
    // Shows a message box unless nobody attends the run.
    void Show(const char* pszText, const char* pszCaption) {
        if (m_line.ui == UI_FULL) MessageBoxA(nullptr, pszText, pszCaption, MB_OK);
    }
    // The result after the copy. Keys and clicks queued during it (Enter held
    // down, a second click on Cancel) are dropped first: only input given to
    // the box answers it.
    void ShowAfterCopy(const char* pszText, const char* pszCaption) {
        if (m_line.ui != UI_FULL) return;
        DiscardQueuedInput();
        MessageBoxA(nullptr, pszText, pszCaption, MB_OK);
    }
    // Ends the run: the result in the log, and the exit code.
    int End(ExitCode code, const char* pszWhat) {
        m_log.Write(std::string("result: ") + pszWhat + ", exit code " + std::to_string(code) + ", " +
                    std::to_string(MonotonicMilliseconds() - m_nStart) + " ms");
        return code;
    }
    bool TakeJournal(CUpdateJournal& journal, const char* szStoredDir, const char* szManifestPath,
                     const char* szInstallDir, bool bCreate, int& nCode);

    HINSTANCE m_hInstance;
    const CommandLine& m_line;
    bool m_bRecovered = false;
    CRunLog m_log;
    uint64_t m_nStart = 0;
};

// Opens the install's journal and finishes an interrupted run found in it;
// false, with the run ended and its exit code in nCode, when this run cannot
// go on. Before anything of the install is read (bCreate false) it is made
// where it can be, so that the run holds the install from its judgement to
// its end; where it cannot be made (no folder yet, no right to write) it is
// only looked for, and made after the confirmation (bCreate). One found only
// then was interrupted meanwhile: what this run judged before may no longer
// hold, so it ends there.
bool Run::TakeJournal(CUpdateJournal& journal, const char* szStoredDir, const char* szManifestPath,
                      const char* szInstallDir, bool bCreate, int& nCode) {
    JournalOpening opening = journal.Open(szStoredDir, szInstallDir, true);
    if (!bCreate && opening == JOURNAL_FAILED && !journal.NotTheProgramsOwn()) {
        opening = journal.Open(szStoredDir, szInstallDir, false);
    }
    switch (opening) {
        case JOURNAL_HELD:
            FreeManifestTables();
            m_log.Write("journal: another update is running on this install");
            Show(TEXT_ANOTHER_RUN, nullptr);
            nCode = End(EXIT_ANOTHER_RUN, "another update is running, nothing changed");
            return false;
        case JOURNAL_FAILED:
            FreeManifestTables();
            m_log.Write("journal " + CRunLog::QuotePath((std::string(szStoredDir) + JOURNAL_NAME).c_str()) +
                        (journal.NotTheProgramsOwn() ? ": not the program's own, so neither followed nor removed: "
                                                     : ": cannot be opened: ") +
                        CRunLog::Error(journal.LastError()));
            Show(TEXT_FAILED, nullptr);
            nCode = End(EXIT_FAILED, "failed before anything was installed");
            return false;
        case JOURNAL_NONE:
            if (bCreate) m_log.Write("journal: its name does not fit after the install folder's; this run keeps none");
            return true;
        case JOURNAL_ABSENT:
            return true;
        case JOURNAL_OPENED:
            break;
    }
    if (!journal.Interrupted()) return true;
    m_bRecovered = true;
    const bool bRecovered = journal.Recover(szManifestPath, &m_log);
    if (bRecovered && !bCreate) return true;
    FreeManifestTables();
    if (!bRecovered) {
        Show(TEXT_FAILED, nullptr);
        nCode = End(EXIT_UNFINISHED, (std::string("the interrupted update could not be finished; its journal remains: ") +
                                      "Update " + kRecoverSwitch + " finishes it once the cause is gone").c_str());
    } else {
        Show(TEXT_ANOTHER_RUN, nullptr);
        nCode = End(EXIT_ANOTHER_RUN, "another update was interrupted meanwhile and is finished; nothing of this one was installed");
    }
    return false;
}

int Run::Execute() {
    m_nStart = MonotonicMilliseconds();
    const bool bLogOpen = m_line.strLogPath.empty() || m_log.Open(m_line.strLogPath);
    char szProgramDir[MAX_PATH];
    const bool bProgramDir = GetProgramDirectory(szProgramDir);
    m_log.Write("Update " + CRunLog::QuotePath(bProgramDir ? szProgramDir : "?") + " (" + kBuild + "), mode " +
                ModeName(m_line.ui));
    if (!m_line.bValid) {
        if (m_line.ui != UI_QUIET) MessageBoxA(nullptr, TEXT_USAGE, nullptr, MB_OK);
        return End(EXIT_BAD_COMMAND_LINE, "bad command line");
    }
    // Nobody would read a message about it: an unattended run stops before
    // anything is done. Attended, the update goes on without a log.
    if (!bLogOpen && m_line.ui != UI_FULL) return EXIT_BAD_COMMAND_LINE;

    CFile file;
    if (!bProgramDir) {
        Show(TEXT_NO_UPDATE_INFO, nullptr);
        return End(EXIT_NO_UPDATE_INFO, "the program's folder cannot be named");
    }
    char szUpdateInfPath[MAX_PATH];
    std::strcpy(szUpdateInfPath, szProgramDir);
    Append(szUpdateInfPath, UPDATE_MANIFEST_NAME);
    // Read once, whole: the bytes loaded are the bytes judged, whatever
    // another process or a file server does to the file meanwhile.
    std::string strUpdateInf;
    if (!file.Open(szUpdateInfPath, 0)) {
        m_log.Write("update information " + CRunLog::QuotePath(szUpdateInfPath) + ": " + CRunLog::Error(GetLastError()));
        Show(TEXT_NO_UPDATE_INFO, nullptr);
        return End(EXIT_NO_UPDATE_INFO, "no update information");
    }
    const bool bLoaded = LoadUpdateManifest(file, strUpdateInf);
    file.Close();
    if (!bLoaded) {
        const std::string strBad = DescribeBadUpdateEntry(strUpdateInf);
        m_log.Write("update information " + CRunLog::QuotePath(szUpdateInfPath) + ": not a well-formed update manifest" +
                    (strBad.empty() ? std::string() : ": " + strBad));
        Show(TEXT_NO_UPDATE_INFO, nullptr);
        return End(EXIT_NO_UPDATE_INFO, "no update information");
    }
    m_log.Write("update information " + CRunLog::QuotePath(szUpdateInfPath) + ": product " +
                CRunLog::Quote(g_updateHeader.szProductName) + ", " + std::to_string(g_updateHeader.dwEntryCount) +
                " entries");

    CRegistry registry;
    char szNotInstalledMsg[128];
    FormatText(szNotInstalledMsg, sizeof szNotInstalledMsg, TEXT_NOT_INSTALLED_FORMAT, g_updateHeader.szProductName);
    const std::string strWhere = UserRegistryLocation();
    const std::string strValue = std::string("HKEY_CURRENT_USER\\") + g_updateHeader.szRegistryKey + " value " +
                                 g_updateHeader.szRegistryValue;
    // Natively the registry is a file of the user's: the log says which one was read.
    const std::string strInFile = strWhere.empty() ? std::string() : " (in " + strWhere + ")";
    if (!registry.Open(HKEY_CURRENT_USER, g_updateHeader.szRegistryKey)) {
        m_log.Write("install folder: the key of " + CRunLog::Quote(strValue.c_str()) + " cannot be opened" + strInFile);
        Show(szNotInstalledMsg, nullptr);
        return End(EXIT_NOT_INSTALLED, "not installed");
    }
    char szInstallDir[MAX_PATH] = {};
    uint32_t nValueSize = 0;
    if (!registry.QueryValue(g_updateHeader.szRegistryValue, szInstallDir, MAX_PATH, &nValueSize) ||
        !TakeInstallDirectory(szInstallDir, nValueSize)) {
        m_log.Write("install folder: " + CRunLog::Quote(strValue.c_str()) +
                    " is missing, or not an absolute folder that fits" + strInFile);
        Show(szNotInstalledMsg, nullptr);
        return End(EXIT_NOT_INSTALLED, "not installed");
    }
    m_log.Write("install folder " + CRunLog::QuotePath(szInstallDir) + ", from " + CRunLog::Quote(strValue.c_str()) +
                strInFile);
    // Every change stays inside the install folder: reached from it, never
    // through a link on the way that is not trusted.
    if (!ConfineChangesTo(szInstallDir)) {
        m_log.Write("install folder " + CRunLog::QuotePath(szInstallDir) + ": cannot be reached: " +
                    CRunLog::Error(GetLastError()));
        FreeManifestTables();
        Show(TEXT_FAILED, nullptr);
        return End(EXIT_FAILED, "failed before anything was installed");
    }
    char szUninstallInfPath[MAX_PATH];
    std::strcpy(szUninstallInfPath, szInstallDir);
    Append(szUninstallInfPath, UNINSTALL_MANIFEST_NAME);

    // An interrupted run is finished before anything of the install is read
    // or judged: its recovery may record in the uninstall manifest what it
    // installed. A run that holds the install's journal is running now.
    char szStoredDir[MAX_PATH];  // as the registry holds it: the journal's name follows it
    std::strcpy(szStoredDir, szInstallDir);
    char szJournalDir[MAX_PATH];
    std::strcpy(szJournalDir, szInstallDir);
    AddTrailingBackslash(szJournalDir);
    CUpdateJournal journal;
    int nCode = EXIT_INSTALLED;
    if (!TakeJournal(journal, szStoredDir, szUninstallInfPath, szJournalDir, false, nCode)) return nCode;
    if (m_line.bRecover) {
        FreeManifestTables();
        return End(EXIT_INSTALLED, m_bRecovered ? "recovered" : "nothing to recover");
    }

    if (!file.Open(szUninstallInfPath, 0)) {
        m_log.Write("uninstall manifest " + CRunLog::QuotePath(szUninstallInfPath) + ": " +
                    CRunLog::Error(GetLastError()));
        Show(szNotInstalledMsg, nullptr);
        return End(EXIT_NOT_INSTALLED, "not installed");
    }
    if (!LoadUninstallManifest(file)) {
        m_log.Write("uninstall manifest " + CRunLog::QuotePath(szUninstallInfPath) + ": cut short");
        Show(szNotInstalledMsg, nullptr);
        return End(EXIT_NOT_INSTALLED, "not installed");
    }
    file.Close();
    m_log.Write("uninstall manifest " + CRunLog::QuotePath(szUninstallInfPath) + ": " +
                std::to_string(g_uninstallHeader.dwEntryCount) + " entries");

    char szDataDir[MAX_PATH];
    std::strcpy(szDataDir, szProgramDir);
    Append(szDataDir, DATA_FOLDER_NAME);
    AddTrailingBackslash(szDataDir);
    PatchSources patchSources;
    patchSources.strPatchDir = std::string(szProgramDir) + PATCH_FOLDER_NAME + "\\";
    char szCatalogPath[MAX_PATH];
    std::strcpy(szCatalogPath, szProgramDir);
    Append(szCatalogPath, CATALOG_NAME);
    // The keys are looked for in the install folder and beside the uninstall
    // manifest, where the two differ (a registry value without a final
    // backslash): a key in either place makes a signature required.
    const std::vector<std::string> keyPaths = KeyPaths(szInstallDir);
    std::string strKeyPaths;
    for (const std::string& strPath : keyPaths) {
        strKeyPaths += (strKeyPaths.empty() ? "" : ", ") + CRunLog::QuotePath(strPath.c_str());
    }
    // The install's keys decide what it accepts; nobody is asked to confirm
    // an update that would be refused.
    const UpdateVerification verification = VerifyUpdate(strUpdateInf, g_pUpdateEntries, g_updateHeader.dwEntryCount,
                                                          szCatalogPath, keyPaths, szDataDir,
                                                          patchSources.strPatchDir.c_str());
    m_log.Write("keys " + strKeyPaths + ": " + verification.strKeys +
                (verification.trust == TRUST_REFUSED ? "; update refused: " : "; update accepted: ") +
                verification.strResult);
    if (verification.trust == TRUST_REFUSED) {
        FreeManifestTables();
        Show(TEXT_NOT_VERIFIED, nullptr);
        return End(EXIT_NOT_VERIFIED, "not verified, nothing installed");
    }

    // The release the install records decides next: an older update never
    // replaces a newer one, and the same one is not installed twice.
    AddTrailingBackslash(szInstallDir);
    char szRecordPath[MAX_PATH] = {};
    const bool bRecordFits = std::strlen(szInstallDir) + sizeof RELEASE_RECORD_NAME <= MAX_PATH;
    if (bRecordFits) {
        std::strcpy(szRecordPath, szInstallDir);
        Append(szRecordPath, RELEASE_RECORD_NAME);
    }
    const ReleaseJudgement release = JudgeRelease(bRecordFits ? szRecordPath : nullptr, verification, g_pUpdateEntries,
                                                  g_updateHeader.dwEntryCount, g_pUninstallEntries,
                                                  g_uninstallHeader.dwEntryCount);
    m_log.Write("release: installed " + release.strInstalled + ", update " + release.strUpdate + ": " +
                release.strWhy);
    if (release.verdict != RELEASE_GOES_ON) {
        const ReleaseStop stop = StopFor(release.verdict);
        FreeManifestTables();
        Show(ReleaseBoxText(stop.pszText, release, verification.release).c_str(), stop.pszCaption);
        return End(stop.code, stop.pszWhat);
    }

    // A file that a patch makes needs the installed file it applies to, or
    // the full copy: the update goes on only where each has one or the other.
    if (!verification.release.patches.empty()) {
        const PatchChoice choice = ChoosePatches(szInstallDir, g_pUpdateEntries, g_updateHeader.dwEntryCount,
                                                 verification.release.patches, verification.fullCopies);
        for (const PatchedFile& file : choice.files) {
            const char* pszUse = file.use == PATCH_FROM_INSTALLED ? "its patch, from the installed file"
                                 : file.use == PATCH_FULL_COPY
                                     ? "the full copy: the installed file is not the one its patch applies to"
                                     : "nothing: the installed file is not the one its patch applies to, and "
                                       "the update holds no full copy";
            m_log.Write("file " + CRunLog::QuotePath(file.strPath.c_str()) + ": made by " + pszUse);
        }
        if (choice.NoBase() != nullptr) {
            FreeManifestTables();
            Show(TEXT_NOT_THE_BASE, nullptr);
            return End(EXIT_RELEASE_REFUSED, "an installed file is not the one the update applies to, nothing installed");
        }
        patchSources.byFile = choice.byFile;
    }

    // Only OK goes on: -1, a dialog that could not be shown, asked nobody.
    if (m_line.ui == UI_FULL) {
        if (DialogBoxParamA(m_hInstance, MAKEINTRESOURCEA(IDD_CONFIRM), nullptr, ConfirmDlgProc, 0) != IDOK) {
            m_log.Write("confirmation: not given");
            return End(EXIT_CANCELLED, "cancelled at the confirmation");
        }
        m_log.Write("confirmation: OK");
    } else {
        m_log.Write("confirmation: not asked");
    }

    // A source that cannot be read would stop the copy half-way: every one is
    // looked at before anything changes.
    if (!CheckSources(szDataDir, &patchSources, &m_log)) {
        m_log.Write("nothing was installed: the update's data are incomplete");
        Show(TEXT_FAILED, nullptr);
        return End(EXIT_FAILED, "failed before anything was installed");
    }

    // The run's journal, made now: nothing is written before the confirmation.
    if (!journal.IsOpen() && !TakeJournal(journal, szStoredDir, szUninstallInfPath, szJournalDir, true, nCode)) {
        return nCode;
    }

    // What the run will change, on the disk before the first change. A
    // release's update is whole: kept only when all of it is in place.
    const bool bWhole = verification.bRelease;
    ReleaseRecord record;
    record.nRelease = verification.release.nRelease;
    record.strLabel = verification.release.strLabel;
    record.catalogHash = verification.catalogHash;
    const std::vector<CatalogFile>* pCatalog = verification.trust == TRUST_NONE ? nullptr : &verification.files;
    // Files that other programs use stop a replace or a removal half-way:
    // the run waits for them before its first change, and plans again after
    // each wait, from what stands then.
    char szCaption[192];
    FormatText(szCaption, sizeof szCaption, TEXT_CONFIRM_CAPTION_FORMAT, g_updateHeader.szProductName);
    CInUseWait inUseWait(m_line, m_log, szInstallDir, szCaption);
    RunPlan plan;
    for (;;) {
        plan = PlanRun(szInstallDir, g_pUpdateEntries, g_updateHeader.dwEntryCount, pCatalog, bWhole,
                       verification.release.removals, bWhole ? ReleaseRecordBytes(record) : std::string());
        const std::vector<std::string> inUse = FilesInUse(szInstallDir, plan.journal);
        if (inUse.empty()) break;
        if (!inUseWait.Again(inUse)) {
            journal.Finish();
            FreeManifestTables();
            return End(inUseWait.Code(), inUseWait.What());
        }
    }
    const DWORD dwManifestAttributes = GetFileAttributesA(szUninstallInfPath);
    if (dwManifestAttributes != INVALID_FILE_ATTRIBUTES && (dwManifestAttributes & REPLACE_CLEARED_ATTRIBUTES)) {
        plan.journal.dwManifestAttributes = dwManifestAttributes;
    }
    char szReservation[MAX_PATH];
    const bool bNamed = g_updateHeader.dwEntryCount + verification.release.removals.size() + 1 < MAX_JOURNAL_STEPS &&
                        ReservationPath(szUninstallInfPath, szReservation);
    if (bNamed && GetFileAttributesA(szReservation) != INVALID_FILE_ATTRIBUTES) plan.strNameInUse = szReservation;
    if (!plan.strNameInUse.empty()) {
        m_log.Write("nothing was installed: " + CRunLog::QuotePath(plan.strNameInUse.c_str()) +
                    " has a name the update gives files of its own");
        journal.Finish();
        FreeManifestTables();
        Show(TEXT_FAILED, nullptr);
        return End(EXIT_FAILED, "failed before anything was installed");
    }
    if (!bNamed || !journal.Write(plan.journal)) {
        m_log.Write("journal beside " + CRunLog::QuotePath(szUninstallInfPath) + ": cannot be written: " +
                    (bNamed ? CRunLog::Error(GetLastError()) : std::string("too many steps")));
        journal.Finish();
        FreeManifestTables();
        Show(TEXT_FAILED, nullptr);
        return End(EXIT_FAILED, "failed before anything was installed");
    }

    // Room for the new uninstall manifest, and the certainty that it can
    // replace the old one, come first: without them nothing is installed,
    // since what was installed could not be recorded. The room is taken in the
    // manifest's own folder, which exists, as the manifest was just read there.
    CManifestReplacement manifest;
    if (!manifest.Reserve(szUninstallInfPath, szReservation)) {
        m_log.Write("uninstall manifest " + CRunLog::QuotePath(szUninstallInfPath) + ": cannot be replaced: " +
                    CRunLog::Error(manifest.LastError()));
        journal.Finish();
        Show(TEXT_FAILED, nullptr);
        return End(EXIT_FAILED, "failed before anything was installed");
    }

    // Unattended, the dialog still exists, hidden, so that a request to close
    // the program's windows (taskkill without /f) is a Cancel too.
    HWND hwndProgress =
        CreateDialogParamA(m_hInstance, MAKEINTRESOURCEA(IDD_PROGRESS), nullptr, ProgressDlgProc, 0);
    if (m_line.ui != UI_QUIET) ShowWindow(hwndProgress, SW_SHOW);
    const bool bInstalled =
        InstallEntries(hwndProgress, szInstallDir, szDataDir, &m_log, pCatalog, &plan.keepBackup, &patchSources);
    DestroyWindow(hwndProgress);

    // A release is whole only with its removals done and its record written,
    // the record last: it says that everything before it is in place.
    bool bReleased = true;
    if (bInstalled && bWhole) {
        const uint32_t nFirstRemoval = g_updateHeader.dwEntryCount + 1;
        bReleased = ApplyRemovals(szInstallDir, verification.release.removals, &m_log, &nFirstRemoval);
        DWORD dwError = ERROR_SUCCESS;
        char szRecordCopy[MAX_PATH] = {};
        char szRecordBackup[MAX_PATH] = {};
        const bool bNames = StepCopyPath(szInstallDir, RELEASE_RECORD_NAME, g_updateHeader.dwEntryCount, szRecordCopy) &&
                            StepBackupPath(szInstallDir, RELEASE_RECORD_NAME, g_updateHeader.dwEntryCount, szRecordBackup);
        const bool bRecordStands = GetFileAttributesA(szRecordPath) != INVALID_FILE_ATTRIBUTES;
        if (!bReleased) {
            m_log.Write("release record: not written, a removal failed");
        } else if (!bNames || (bRecordStands && !MakeBackupName(szRecordPath, szRecordBackup)) ||
                   !WriteReleaseRecord(szInstallDir, record, szRecordCopy, dwError)) {
            bReleased = false;
            m_log.Write("release record " + CRunLog::QuotePath(szRecordPath) + ": not written: " + CRunLog::Error(dwError));
        } else {
            FileEntry entry = {};
            std::memcpy(entry.szPath, RELEASE_RECORD_NAME, sizeof RELEASE_RECORD_NAME);
            ListProgramFile(entry);
            m_log.Write("release record " + CRunLog::QuotePath(szRecordPath) + ": " + release.strUpdate);
        }
    }

    // Rewritten whatever the result, and before the result is shown: it must
    // list what was installed, and done means recorded too. A whole update
    // that did not go through is not recorded but undone.
    const bool bWent = bInstalled && bReleased;
    bool bRecorded = false;
    if (!bWhole || bWent) {
        // What the new manifest stands for is on the disk before it replaces
        // the old one, and the journal holds its content: whether the run
        // committed is then told by the manifest itself, after any reboot.
        DWORD dwError = ERROR_SUCCESS;
        if (!FlushRunFolders(szInstallDir, plan.journal, &m_log)) {
            dwError = GetLastError();
        } else if (!manifest.Prepare()) {
            dwError = manifest.LastError();
        } else if (!journal.MarkCommit(manifest.Content())) {
            dwError = journal.LastError();
            manifest.Abandon();
        } else {
            plan.journal.bMarked = true;
            plan.journal.manifestHash = manifest.Content();
            bRecorded = manifest.Replace();
            if (!bRecorded) dwError = manifest.LastError();
        }
        if (bRecorded) {
            m_log.Write("uninstall manifest rewritten: " + std::to_string(g_uninstallHeader.dwEntryCount) + " entries");
        } else {
            m_log.Write("uninstall manifest " + CRunLog::QuotePath(szUninstallInfPath) + ": not rewritten: " +
                        CRunLog::Error(dwError));
        }
    } else {
        manifest.Abandon();
    }
    FreeManifestTables();
    // Kept once the manifest is replaced (even where only the folder's flush
    // failed after it), else a whole update is undone; what the run left is
    // removed. A journal whose run could not be finished stays for the next
    // run, as does one whose installed entries could not be recorded now.
    bool bUndone = false;
    bool bLeft = false;  // a journal remains for the next run or a recovery
    const CommitState commit = RunCommitState(szUninstallInfPath, plan.journal);
    const bool bCommitted = commit == COMMIT_MADE;
    // A run that went in whole is shown as done before the backups it kept
    // until the commit are removed (a gigabyte takes its time): nobody waits
    // for them. Until they are, the journal says the run committed, and a
    // next run finishes what a kill meanwhile leaves.
    const bool bDoneShownFirst = bCommitted && bWent && bRecorded && m_line.ui == UI_FULL;
    if (commit == COMMIT_UNKNOWN) {
        m_log.Write("uninstall manifest " + CRunLog::QuotePath(szUninstallInfPath) +
                    ": cannot be read to tell whether the update was recorded; its journal remains for the next run");
        bLeft = true;
    } else if (bWhole && !bCommitted) {
        bUndone = UndoRun(szInstallDir, szUninstallInfPath, plan.journal, &m_log);
        m_log.Write(bUndone ? "the update was undone: the install is as it was"
                            : "the update could not be undone whole; its journal remains for the next run");
        if (bUndone) journal.Finish();
        bLeft = !bUndone;
    } else if (!bCommitted) {
        m_log.Write("journal: kept, so that the next run records what was installed");
        bLeft = true;
    } else if (!bDoneShownFirst && CompleteRun(szInstallDir, szUninstallInfPath, plan.journal, bCommitted, &m_log)) {
        journal.Finish();
    }
    if (bWent && bRecorded) {
        ShowAfterCopy(TEXT_DONE, TEXT_DONE_CAPTION);
        if (bDoneShownFirst && CompleteRun(szInstallDir, szUninstallInfPath, plan.journal, bCommitted, &m_log)) {
            journal.Finish();
        }
        return End(EXIT_INSTALLED, "installed and recorded");
    }
    ShowAfterCopy(TEXT_FAILED, nullptr);
    if (g_bCancel == 1 && bUndone) return End(EXIT_CANCELLED, "cancelled; undone");
    if (g_bCancel == 1 && bRecorded) return End(EXIT_CANCELLED, "cancelled; what was installed is recorded");
    if (bLeft) {
        return End(EXIT_UNFINISHED, (std::string("failed; its journal remains: Update ") + kRecoverSwitch +
                                     " finishes it once the cause is gone")
                                        .c_str());
    }
    return End(EXIT_FAILED, bUndone ? "failed; undone" : "failed");
}

}  // namespace

int RunUpdate(HINSTANCE hInstance, const CommandLine& line) {
    const int nCode = Run(hInstance, line).Execute();
    // The confinement is the run's: it ends with it.
    ConfineChangesTo(nullptr);
    return nCode;
}
