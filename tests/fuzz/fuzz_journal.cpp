// The run's journal as anyone who may write the install folder could have
// left it. The input is a journal's body; its hash is appended, as a run
// writes it, so that what follows the check is what is fuzzed. A journal is
// refused, or read back to the same bytes (then its commit mark, or what a
// torn one left); and what an undo, a completion
// and a recovery (which may record entries in the uninstall manifest) do
// from it never reaches outside the install folder, and leave a manifest
// that loads.
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "file.h"
#include "fuzz_support.h"
#include "journal_format.h"
#include "manifest.h"
#include "manifest_format.h"
#include "sha256.h"
#include "run_recovery.h"
#include "run_undo.h"

namespace {

const char kOutside[] = "outside.txt";

// The install folder with a file, a folder and a manifest, and a file beside it.
bool MakeInstall() {
    mkdir((FuzzScratchNative() + "inst").c_str(), 0700);
    mkdir((FuzzScratchNative() + "inst/sub").c_str(), 0700);
    const uint8_t abBytes[] = {'k', 'e', 'e', 'p'};
    WriteFuzzFile(FuzzScratchPath(kOutside), abBytes, sizeof abBytes);
    WriteFuzzFile(FuzzScratchPath("inst\\sub\\a.txt"), abBytes, sizeof abBytes);
    return true;
}

// A manifest of no records, as the recovery finds it.
void MakeManifest() {
    UninstallHeader header = {};
    WriteFuzzFile(FuzzScratchPath("inst\\Uninstallinf.dat"), reinterpret_cast<const uint8_t*>(&header), sizeof header);
}

bool ManifestLoads() {
    CFile file;
    const bool bLoaded = file.Open(FuzzScratchPath("inst\\Uninstallinf.dat").c_str(), 0) && LoadUninstallManifest(file, 0);
    FreeManifestTables();
    return bLoaded;
}

bool OutsideIsKept() {
    struct stat st;
    return stat((FuzzScratchNative() + kOutside).c_str(), &st) == 0 && st.st_size == 4 &&
           stat((FuzzScratchNative() + "inst").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    static const bool bMade = MakeInstall();
    (void)bMade;
    std::string strBytes(reinterpret_cast<const char*>(pData), nSize);
    Sha256Digest digest;
    if (!Sha256Of(strBytes.data(), strBytes.size(), digest)) abort();
    strBytes.append(reinterpret_cast<const char*>(digest.data()), digest.size());
    Journal journal;
    std::string strWhy;
    if (!ParseJournal(strBytes, journal, strWhy)) return 0;
    // Read back to the same bytes; what follows them is its commit mark, or
    // at most a mark's bytes that are none (cut short or torn by a power cut).
    std::string strBack;
    std::string strMark;
    if (!JournalBytes(journal, strBack) || !CommitMarkBytes(journal.manifestHash, strMark)) abort();
    if (strBytes.compare(0, strBack.size(), strBack) != 0) abort();
    const size_t nAfter = strBytes.size() - strBack.size();
    if (journal.bMarked ? strBytes.substr(strBack.size()) != strMark : nAfter > strMark.size()) abort();
    const std::string strInstall = FuzzScratchPath("inst\\");
    const std::string strManifest = FuzzScratchPath("inst\\Uninstallinf.dat");
    UndoRun(strInstall.c_str(), strManifest.c_str(), journal, nullptr);
    CompleteRun(strInstall.c_str(), strManifest.c_str(), journal, false, nullptr);
    MakeManifest();
    RecoverRun(strInstall.c_str(), strManifest.c_str(), journal, nullptr);
    if (!OutsideIsKept() || !ManifestLoads()) abort();
    return 0;
}
