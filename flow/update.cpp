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
#include "patch_choice.h"
#include "path.h"
#include "registry.h"
#include "release_boxes.h"
#include "release_decision.h"
#include "release_record.h"
#include "release_record_file.h"
#include "removals.h"
#include "replace_attributes.h"
#include "resource.h"
#include "run_leftovers.h"
#include "run_log.h"
#include "run_plan.h"
#include "run_recovery.h"
#include "run_undo.h"
#include "step_names.h"
#include "texts.h"
#include "update_journal.h"
#include "update_keys.h"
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
// Its steps run in the order of Execute; each that stops the run has ended it
// (End) and returns false.
class Run {
public:
    Run(HINSTANCE hInstance, const CommandLine& line) : m_hInstance(hInstance), m_line(line) {}

    int Execute();

private:
    bool Begin();
    bool ReadUpdateInformation();
    bool FindInstall();
    bool FinishInterruptedRun();
    bool ReadUninstallManifest();
    bool VerifyBundle();
    bool DecideRelease();
    bool ChoosePatchSources();
    bool Confirm();
    bool Prepare();
    bool PlanAndWrite();
    void Install();
    void Release();
    void Record();
    void Finish();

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
    bool End(ExitCode code, const char* pszWhat) {
        m_log.Write(std::string("result: ") + pszWhat + ", exit code " + std::to_string(code) + ", " +
                    std::to_string(MonotonicMilliseconds() - m_nStart) + " ms");
        m_nCode = code;
        return false;
    }
    // Ends a run that failed before its first change, its tables freed.
    bool FailBeforeChange() {
        FreeManifestTables();
        Show(TEXT_FAILED, nullptr);
        return End(EXIT_FAILED, "failed before anything was installed");
    }
    bool TakeJournal(bool bCreate);

    HINSTANCE m_hInstance;
    const CommandLine& m_line;
    CRunLog m_log;
    uint64_t m_nStart = 0;
    int m_nCode = EXIT_INSTALLED;
    bool m_bRecovered = false;

    // What the run reads, in its order.
    char m_szProgramDir[MAX_PATH] = {};
    std::string m_strUpdateInf;         // the update manifest's bytes, read once
    char m_szNotInstalled[128] = {};    // the box that says the product is not installed
    char m_szInstallDir[MAX_PATH] = {};  // as the registry holds it; with a final backslash from DecideRelease on
    char m_szStoredDir[MAX_PATH] = {};  // as the registry holds it: the journal's name follows it
    char m_szJournalDir[MAX_PATH] = {};
    char m_szUninstallInfPath[MAX_PATH] = {};
    char m_szDataDir[MAX_PATH] = {};
    char m_szRecordPath[MAX_PATH] = {};
    PatchSources m_patchSources;
    UpdateVerification m_verification;
    ReleaseJudgement m_release;

    // What it changes.
    CUpdateJournal m_journal;
    bool m_bWhole = false;  // a release's update: kept only when all of it is in place
    ReleaseRecord m_record;
    const std::vector<CatalogFile>* m_pCatalog = nullptr;
    RunPlan m_plan;
    char m_szReservation[MAX_PATH] = {};
    CManifestReplacement m_manifest;  // declared after the journal: let go of before it
    bool m_bInstalled = false;
    bool m_bReleased = true;
    bool m_bRecorded = false;
};

// Opens the install's journal and finishes an interrupted run found in it;
// false, with the run ended, when this run cannot go on. Before anything of
// the install is read (bCreate false) it is made where it can be, so that the
// run holds the install from its judgement to its end; where it cannot be
// made (no folder yet, no right to write) it is only looked for, and made
// after the confirmation (bCreate). One found only then was interrupted
// meanwhile: what this run judged before may no longer hold, so it ends there.
bool Run::TakeJournal(bool bCreate) {
    JournalOpening opening = m_journal.Open(m_szStoredDir, m_szJournalDir, true);
    if (!bCreate && opening == JOURNAL_FAILED && !m_journal.NotTheProgramsOwn()) {
        opening = m_journal.Open(m_szStoredDir, m_szJournalDir, false);
    }
    switch (opening) {
        case JOURNAL_HELD:
            FreeManifestTables();
            m_log.Write("journal: another update is running on this install");
            Show(TEXT_ANOTHER_RUN, nullptr);
            return End(EXIT_ANOTHER_RUN, "another update is running, nothing changed");
        case JOURNAL_FAILED:
            m_log.Write("journal " + CRunLog::QuotePath((std::string(m_szStoredDir) + JOURNAL_NAME).c_str()) +
                        (m_journal.NotTheProgramsOwn() ? ": not the program's own, so neither followed nor removed: "
                                                       : ": cannot be opened: ") +
                        CRunLog::Error(m_journal.LastError()));
            return FailBeforeChange();
        case JOURNAL_NONE:
            if (bCreate) m_log.Write("journal: its name does not fit after the install folder's; this run keeps none");
            return true;
        case JOURNAL_ABSENT:
            return true;
        case JOURNAL_OPENED:
            break;
    }
    if (!m_journal.Interrupted()) return true;
    m_bRecovered = true;
    const bool bRecovered = m_journal.Recover(m_szUninstallInfPath, &m_log);
    if (bRecovered && !bCreate) return true;
    FreeManifestTables();
    if (!bRecovered) {
        Show(TEXT_FAILED, nullptr);
        return End(EXIT_UNFINISHED, (std::string("the interrupted update could not be finished; its journal remains: ") +
                                     "Update " + kRecoverSwitch + " finishes it once the cause is gone").c_str());
    }
    Show(TEXT_ANOTHER_RUN, nullptr);
    return End(EXIT_ANOTHER_RUN, "another update was interrupted meanwhile and is finished; nothing of this one was installed");
}

int Run::Execute() {
    if (Begin() && ReadUpdateInformation() && FindInstall() && FinishInterruptedRun() && ReadUninstallManifest() &&
        VerifyBundle() && DecideRelease() && ChoosePatchSources() && Confirm() && Prepare()) {
        Install();
        Release();
        Record();
        Finish();
    }
    return m_nCode;
}

// The log's first line, and a command line that can be followed.
bool Run::Begin() {
    m_nStart = MonotonicMilliseconds();
    const bool bLogOpen = m_line.strLogPath.empty() || m_log.Open(m_line.strLogPath);
    const bool bProgramDir = GetProgramDirectory(m_szProgramDir);
    m_log.Write("Update " + CRunLog::QuotePath(bProgramDir ? m_szProgramDir : "?") + " (" + kBuild + "), mode " +
                ModeName(m_line.ui));
    if (!m_line.bValid) {
        if (m_line.ui != UI_QUIET) MessageBoxA(nullptr, TEXT_USAGE, nullptr, MB_OK);
        return End(EXIT_BAD_COMMAND_LINE, "bad command line");
    }
    // Nobody would read a message about it: an unattended run stops before
    // anything is done. Attended, the update goes on without a log.
    if (!bLogOpen && m_line.ui != UI_FULL) {
        m_nCode = EXIT_BAD_COMMAND_LINE;
        return false;
    }
    if (!bProgramDir) {
        Show(TEXT_NO_UPDATE_INFO, nullptr);
        return End(EXIT_NO_UPDATE_INFO, "the program's folder cannot be named");
    }
    return true;
}

// The update manifest beside the program, read once, whole: the bytes loaded
// are the bytes judged, whatever another process or a file server does to
// the file meanwhile.
bool Run::ReadUpdateInformation() {
    // The folder's limit leaves room for the names beside it (static_asserts above).
    char szUpdateInfPath[MAX_PATH] = {};
    JoinPath(szUpdateInfPath, m_szProgramDir, UPDATE_MANIFEST_NAME);
    CFile file;
    if (!file.Open(szUpdateInfPath, 0)) {
        m_log.Write("update information " + CRunLog::QuotePath(szUpdateInfPath) + ": " + CRunLog::Error(GetLastError()));
        Show(TEXT_NO_UPDATE_INFO, nullptr);
        return End(EXIT_NO_UPDATE_INFO, "no update information");
    }
    const bool bLoaded = LoadUpdateManifest(file, m_strUpdateInf);
    file.Close();
    if (!bLoaded) {
        const std::string strBad = DescribeBadUpdateEntry(m_strUpdateInf);
        m_log.Write("update information " + CRunLog::QuotePath(szUpdateInfPath) + ": not a well-formed update manifest" +
                    (strBad.empty() ? std::string() : ": " + strBad));
        Show(TEXT_NO_UPDATE_INFO, nullptr);
        return End(EXIT_NO_UPDATE_INFO, "no update information");
    }
    m_log.Write("update information " + CRunLog::QuotePath(szUpdateInfPath) + ": product " +
                CRunLog::Quote(g_updateHeader.szProductName) + ", " + std::to_string(g_updateHeader.dwEntryCount) +
                " entries");
    FormatText(m_szNotInstalled, sizeof m_szNotInstalled, TEXT_NOT_INSTALLED_FORMAT, g_updateHeader.szProductName);
    return true;
}

// The install folder, from the registry value that the update manifest names.
bool Run::FindInstall() {
    CRegistry registry;
    const std::string strWhere = UserRegistryLocation();
    const std::string strValue = std::string("HKEY_CURRENT_USER\\") + g_updateHeader.szRegistryKey + " value " +
                                 g_updateHeader.szRegistryValue;
    // Natively the registry is a file of the user's: the log says which one was read.
    const std::string strInFile = strWhere.empty() ? std::string() : " (in " + strWhere + ")";
    if (!registry.Open(HKEY_CURRENT_USER, g_updateHeader.szRegistryKey)) {
        m_log.Write("install folder: the key of " + CRunLog::Quote(strValue.c_str()) + " cannot be opened" + strInFile);
        Show(m_szNotInstalled, nullptr);
        return End(EXIT_NOT_INSTALLED, "not installed");
    }
    uint32_t nValueSize = 0;
    if (!registry.QueryValue(g_updateHeader.szRegistryValue, m_szInstallDir, MAX_PATH, &nValueSize) ||
        !TakeInstallDirectory(m_szInstallDir, nValueSize)) {
        m_log.Write("install folder: " + CRunLog::Quote(strValue.c_str()) +
                    " is missing, or not an absolute folder that fits" + strInFile);
        Show(m_szNotInstalled, nullptr);
        return End(EXIT_NOT_INSTALLED, "not installed");
    }
    m_log.Write("install folder " + CRunLog::QuotePath(m_szInstallDir) + ", from " + CRunLog::Quote(strValue.c_str()) +
                strInFile);
    // Every change stays inside the install folder: reached from it, never
    // through a link on the way that is not trusted.
    if (!ConfineChangesTo(m_szInstallDir)) {
        m_log.Write("install folder " + CRunLog::QuotePath(m_szInstallDir) + ": cannot be reached: " +
                    CRunLog::Error(GetLastError()));
        return FailBeforeChange();
    }
    JoinPath(m_szUninstallInfPath, m_szInstallDir, UNINSTALL_MANIFEST_NAME);
    std::strcpy(m_szStoredDir, m_szInstallDir);
    std::strcpy(m_szJournalDir, m_szInstallDir);
    AddTrailingBackslash(m_szJournalDir);
    return true;
}

// An interrupted run is finished before anything of the install is read or
// judged: its recovery may record in the uninstall manifest what it
// installed. A run that holds the install's journal is running now. With
// the recovery switch, that is all the run does.
bool Run::FinishInterruptedRun() {
    if (!TakeJournal(false)) return false;
    if (!m_line.bRecover) return true;
    FreeManifestTables();
    return End(EXIT_INSTALLED, m_bRecovered ? "recovered" : "nothing to recover");
}

bool Run::ReadUninstallManifest() {
    CFile file;
    if (!file.Open(m_szUninstallInfPath, 0)) {
        m_log.Write("uninstall manifest " + CRunLog::QuotePath(m_szUninstallInfPath) + ": " +
                    CRunLog::Error(GetLastError()));
        Show(m_szNotInstalled, nullptr);
        return End(EXIT_NOT_INSTALLED, "not installed");
    }
    if (!LoadUninstallManifest(file)) {
        m_log.Write("uninstall manifest " + CRunLog::QuotePath(m_szUninstallInfPath) + ": cut short");
        Show(m_szNotInstalled, nullptr);
        return End(EXIT_NOT_INSTALLED, "not installed");
    }
    file.Close();
    m_log.Write("uninstall manifest " + CRunLog::QuotePath(m_szUninstallInfPath) + ": " +
                std::to_string(g_uninstallHeader.dwEntryCount) + " entries");
    return true;
}

// The install's keys decide what it accepts; nobody is asked to confirm an
// update that would be refused.
bool Run::VerifyBundle() {
    JoinPath(m_szDataDir, m_szProgramDir, DATA_FOLDER_NAME);
    AddTrailingBackslash(m_szDataDir);
    m_patchSources.strPatchDir = std::string(m_szProgramDir) + PATCH_FOLDER_NAME + "\\";
    char szCatalogPath[MAX_PATH] = {};
    JoinPath(szCatalogPath, m_szProgramDir, CATALOG_NAME);
    // The keys are looked for in the install folder and beside the uninstall
    // manifest, where the two differ (a registry value without a final
    // backslash): a key in either place makes a signature required.
    const std::vector<std::string> keyPaths = KeyPaths(m_szInstallDir);
    std::string strKeyPaths;
    for (const std::string& strPath : keyPaths) {
        strKeyPaths += (strKeyPaths.empty() ? "" : ", ") + CRunLog::QuotePath(strPath.c_str());
    }
    m_verification = VerifyUpdate(m_strUpdateInf, g_pUpdateEntries, g_updateHeader.dwEntryCount, szCatalogPath,
                                  keyPaths, m_szDataDir, m_patchSources.strPatchDir.c_str());
    m_log.Write("keys " + strKeyPaths + ": " + m_verification.strKeys +
                (m_verification.trust == TRUST_REFUSED ? "; update refused: " : "; update accepted: ") +
                m_verification.strResult);
    if (m_verification.trust == TRUST_REFUSED) {
        FreeManifestTables();
        Show(TEXT_NOT_VERIFIED, nullptr);
        return End(EXIT_NOT_VERIFIED, "not verified, nothing installed");
    }
    return true;
}

// The release the install records decides next: an older update never
// replaces a newer one, and the same one is not installed twice.
bool Run::DecideRelease() {
    AddTrailingBackslash(m_szInstallDir);
    const bool bRecordFits = JoinPath(m_szRecordPath, m_szInstallDir, RELEASE_RECORD_NAME);
    m_release = JudgeRelease(bRecordFits ? m_szRecordPath : nullptr, m_verification, g_pUpdateEntries,
                               g_updateHeader.dwEntryCount, g_pUninstallEntries, g_uninstallHeader.dwEntryCount);
    m_log.Write("release: installed " + m_release.strInstalled + ", update " + m_release.strUpdate + ": " +
                m_release.strWhy);
    if (m_release.verdict != RELEASE_GOES_ON) {
        const ReleaseStop stop = StopFor(m_release.verdict);
        FreeManifestTables();
        Show(ReleaseBoxText(stop.pszText, m_release, m_verification.release).c_str(), stop.pszCaption);
        return End(stop.code, stop.pszWhat);
    }
    return true;
}

// A file that a patch makes needs the installed file it applies to, or the
// full copy: the update goes on only where each has one or the other.
bool Run::ChoosePatchSources() {
    if (m_verification.release.patches.empty()) return true;
    const PatchChoice choice = ChoosePatches(m_szInstallDir, g_pUpdateEntries, g_updateHeader.dwEntryCount,
                                             m_verification.release.patches, m_verification.fullCopies);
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
    m_patchSources.byFile = choice.byFile;
    return true;
}

// Only OK goes on: -1, a dialog that could not be shown, asked nobody.
bool Run::Confirm() {
    if (m_line.ui != UI_FULL) {
        m_log.Write("confirmation: not asked");
        return true;
    }
    if (DialogBoxParamA(m_hInstance, MAKEINTRESOURCEA(IDD_CONFIRM), nullptr, ConfirmDlgProc, 0) != IDOK) {
        m_log.Write("confirmation: not given");
        return End(EXIT_CANCELLED, "cancelled at the confirmation");
    }
    m_log.Write("confirmation: OK");
    return true;
}

// Everything that must hold before the first change: the sources readable,
// the journal taken and written, the room for the new uninstall manifest.
bool Run::Prepare() {
    // A source that cannot be read would stop the copy half-way: every one is
    // looked at before anything changes.
    if (!CheckSources(m_szDataDir, &m_patchSources, &m_log)) {
        m_log.Write("nothing was installed: the update's data are incomplete");
        Show(TEXT_FAILED, nullptr);
        return End(EXIT_FAILED, "failed before anything was installed");
    }
    // The run's journal, made now: nothing is written before the confirmation.
    if (!m_journal.IsOpen() && !TakeJournal(true)) return false;
    m_bWhole = m_verification.bRelease;
    m_record.nRelease = m_verification.release.nRelease;
    m_record.strLabel = m_verification.release.strLabel;
    m_record.catalogHash = m_verification.catalogHash;
    m_pCatalog = m_verification.trust == TRUST_NONE ? nullptr : &m_verification.files;
    if (!PlanAndWrite()) return false;
    // Room for the new uninstall manifest, and the certainty that it can
    // replace the old one, come first: without them nothing is installed,
    // since what was installed could not be recorded. The room is taken in the
    // manifest's own folder, which exists, as the manifest was just read there.
    if (!m_manifest.Reserve(m_szUninstallInfPath, m_szReservation)) {
        m_log.Write("uninstall manifest " + CRunLog::QuotePath(m_szUninstallInfPath) + ": cannot be replaced: " +
                    CRunLog::Error(m_manifest.LastError()));
        m_journal.Finish();
        Show(TEXT_FAILED, nullptr);
        return End(EXIT_FAILED, "failed before anything was installed");
    }
    return true;
}

// What the run will change, on the disk before the first change. Files that
// other programs use stop a replace or a removal half-way: the run waits for
// them before its first change, and plans again after each wait, from what
// stands then.
bool Run::PlanAndWrite() {
    char szCaption[192];
    FormatText(szCaption, sizeof szCaption, TEXT_CONFIRM_CAPTION_FORMAT, g_updateHeader.szProductName);
    CInUseWait inUseWait(m_line, m_log, m_szInstallDir, szCaption);
    for (;;) {
        m_plan = PlanRun(m_szInstallDir, g_pUpdateEntries, g_updateHeader.dwEntryCount, m_pCatalog, m_bWhole,
                         m_verification.release.removals, m_bWhole ? ReleaseRecordBytes(m_record) : std::string());
        const std::vector<std::string> inUse = FilesInUse(m_szInstallDir, m_plan.journal);
        if (inUse.empty()) break;
        if (!inUseWait.Again(inUse)) {
            m_journal.Finish();
            FreeManifestTables();
            return End(inUseWait.Code(), inUseWait.What());
        }
    }
    const DWORD dwManifestAttributes = GetFileAttributesA(m_szUninstallInfPath);
    if (dwManifestAttributes != INVALID_FILE_ATTRIBUTES && (dwManifestAttributes & REPLACE_CLEARED_ATTRIBUTES)) {
        m_plan.journal.dwManifestAttributes = dwManifestAttributes;
    }
    const bool bNamed = g_updateHeader.dwEntryCount + m_verification.release.removals.size() + 1 < MAX_JOURNAL_STEPS &&
                        ReservationPath(m_szUninstallInfPath, m_szReservation);
    if (bNamed && GetFileAttributesA(m_szReservation) != INVALID_FILE_ATTRIBUTES) m_plan.strNameInUse = m_szReservation;
    if (!m_plan.strNameInUse.empty()) {
        m_log.Write("nothing was installed: " + CRunLog::QuotePath(m_plan.strNameInUse.c_str()) +
                    " has a name the update gives files of its own");
        m_journal.Finish();
        return FailBeforeChange();
    }
    if (!bNamed || !m_journal.Write(m_plan.journal)) {
        m_log.Write("journal beside " + CRunLog::QuotePath(m_szUninstallInfPath) + ": cannot be written: " +
                    (bNamed ? CRunLog::Error(GetLastError()) : std::string("too many steps")));
        m_journal.Finish();
        return FailBeforeChange();
    }
    return true;
}

// The copy, with the progress dialog. Unattended, the dialog still exists,
// hidden, so that a request to close the program's windows (taskkill
// without /f) is a Cancel too.
void Run::Install() {
    HWND hwndProgress = CreateDialogParamA(m_hInstance, MAKEINTRESOURCEA(IDD_PROGRESS), nullptr, ProgressDlgProc, 0);
    if (m_line.ui != UI_QUIET) ShowWindow(hwndProgress, SW_SHOW);
    m_bInstalled = InstallEntries(hwndProgress, m_szInstallDir, m_szDataDir, &m_log, m_pCatalog, &m_plan.keepBackup,
                                  &m_patchSources);
    DestroyWindow(hwndProgress);
}

// A release is whole only with its removals done and its record written,
// the record last: it says that everything before it is in place.
void Run::Release() {
    if (!m_bInstalled || !m_bWhole) return;
    const uint32_t nFirstRemoval = g_updateHeader.dwEntryCount + 1;
    m_bReleased = ApplyRemovals(m_szInstallDir, m_verification.release.removals, &m_log, &nFirstRemoval);
    if (!m_bReleased) {
        m_log.Write("release record: not written, a removal failed");
        return;
    }
    DWORD dwError = ERROR_SUCCESS;
    m_bReleased = PutReleaseRecord(m_szInstallDir, m_record, g_updateHeader.dwEntryCount, dwError);
    m_log.Write("release record " + CRunLog::QuotePath(m_szRecordPath) + ": " +
                (m_bReleased ? m_release.strUpdate : "not written: " + CRunLog::Error(dwError)));
}

// The uninstall manifest is rewritten whatever the result, and before the
// result is shown: it must list what was installed, and done means recorded
// too. A whole update that did not go through is not recorded but undone.
void Run::Record() {
    if (m_bWhole && !(m_bInstalled && m_bReleased)) {
        m_manifest.Abandon();
        FreeManifestTables();
        return;
    }
    // What the new manifest stands for is on the disk before it replaces the
    // old one, and the journal holds its content: whether the run committed
    // is then told by the manifest itself, after any reboot.
    DWORD dwError = ERROR_SUCCESS;
    if (!FlushRunFolders(m_szInstallDir, m_plan.journal, &m_log)) {
        dwError = GetLastError();
    } else if (!m_manifest.Prepare()) {
        dwError = m_manifest.LastError();
    } else if (!m_journal.MarkCommit(m_manifest.Content())) {
        dwError = m_journal.LastError();
        m_manifest.Abandon();
    } else {
        m_plan.journal.bMarked = true;
        m_plan.journal.manifestHash = m_manifest.Content();
        m_bRecorded = m_manifest.Replace();
        if (!m_bRecorded) dwError = m_manifest.LastError();
    }
    if (m_bRecorded) {
        m_log.Write("uninstall manifest rewritten: " + std::to_string(g_uninstallHeader.dwEntryCount) + " entries");
    } else {
        m_log.Write("uninstall manifest " + CRunLog::QuotePath(m_szUninstallInfPath) + ": not rewritten: " +
                    CRunLog::Error(dwError));
    }
    FreeManifestTables();
}

// Kept once the manifest is replaced (even where only the folder's flush
// failed after it), else a whole update is undone; what the run left is
// removed. A journal whose run could not be finished stays for the next run,
// as does one whose installed entries could not be recorded now. Then the
// result.
void Run::Finish() {
    const bool bWent = m_bInstalled && m_bReleased;
    bool bUndone = false;
    bool bLeft = false;  // a journal remains for the next run or a recovery
    const CommitState commit = RunCommitState(m_szUninstallInfPath, m_plan.journal);
    const bool bCommitted = commit == COMMIT_MADE;
    // A run that went in whole is shown as done before the backups it kept
    // until the commit are removed (a gigabyte takes its time): nobody waits
    // for them. Until they are, the journal says the run committed, and a
    // next run finishes what a kill meanwhile leaves.
    const bool bDoneShownFirst = bCommitted && bWent && m_bRecorded && m_line.ui == UI_FULL;
    if (commit == COMMIT_UNKNOWN) {
        m_log.Write("uninstall manifest " + CRunLog::QuotePath(m_szUninstallInfPath) +
                    ": cannot be read to tell whether the update was recorded; its journal remains for the next run");
        bLeft = true;
    } else if (m_bWhole && !bCommitted) {
        bUndone = UndoRun(m_szInstallDir, m_szUninstallInfPath, m_plan.journal, &m_log);
        m_log.Write(bUndone ? "the update was undone: the install is as it was"
                            : "the update could not be undone whole; its journal remains for the next run");
        if (bUndone) m_journal.Finish();
        bLeft = !bUndone;
    } else if (!bCommitted) {
        m_log.Write("journal: kept, so that the next run records what was installed");
        bLeft = true;
    } else if (!bDoneShownFirst && CompleteRun(m_szInstallDir, m_szUninstallInfPath, m_plan.journal, bCommitted, &m_log)) {
        m_journal.Finish();
    }
    if (bWent && m_bRecorded) {
        ShowAfterCopy(TEXT_DONE, TEXT_DONE_CAPTION);
        if (bDoneShownFirst && CompleteRun(m_szInstallDir, m_szUninstallInfPath, m_plan.journal, bCommitted, &m_log)) {
            m_journal.Finish();
        }
        End(EXIT_INSTALLED, "installed and recorded");
        return;
    }
    ShowAfterCopy(TEXT_FAILED, nullptr);
    if (g_bCancel == 1 && bUndone) {
        End(EXIT_CANCELLED, "cancelled; undone");
    } else if (g_bCancel == 1 && m_bRecorded) {
        End(EXIT_CANCELLED, "cancelled; what was installed is recorded");
    } else if (bLeft) {
        End(EXIT_UNFINISHED,
            (std::string("failed; its journal remains: Update ") + kRecoverSwitch + " finishes it once the cause is gone")
                .c_str());
    } else {
        End(EXIT_FAILED, bUndone ? "failed; undone" : "failed");
    }
}

}  // namespace

int RunUpdate(HINSTANCE hInstance, const CommandLine& line) {
    const int nCode = Run(hInstance, line).Execute();
    // The confinement is the run's: it ends with it.
    ConfineChangesTo(nullptr);
    return nCode;
}
