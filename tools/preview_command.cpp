// updtool preview: what running a bundle would do to an install.
#include <nlohmann/json.hpp>

#include <set>

#include "busy_files.h"
#include "commands.h"
#include "install_preview.h"
#include "options.h"
#include "texts.h"
#include "tool.h"
#include "usage.h"

namespace {

// ordered_json keeps keys in the order they are set, so the --json output lists its fields in the
// order they are written below.
typedef nlohmann::ordered_json Json;

// Machine names of the outcomes, for --json.
const char* OutcomeKey(EntryOutcome outcome) {
    switch (outcome) {
        case OUTCOME_NEW_DIRECTORY: return "new_directory";
        case OUTCOME_EXISTING_DIRECTORY: return "existing_directory";
        case OUTCOME_NEW_FILE: return "new_file";
        case OUTCOME_REPLACED_FILE: return "replaced_file";
        case OUTCOME_IDENTICAL_FILE: return "identical_file";
        case FAILS_DESTINATION_TOO_LONG: return "destination_too_long";
        case FAILS_SOURCE_TOO_LONG: return "source_too_long";
        case FAILS_MISSING_SOURCE: return "missing_source";
        case FAILS_NO_FOLDER: return "no_folder";
        case FAILS_FOLDER_IN_THE_WAY: return "folder_in_the_way";
        case FAILS_FILE_IN_THE_WAY: return "file_in_the_way";
        case FAILS_FOLDER_NOT_WRITABLE: return "folder_not_writable";
        case FAILS_READ_ONLY: return "read_only";
        case FAILS_LINK_ON_THE_WAY: return "link_on_the_way";
    }
    // A value outside these cases falls through to "unknown".
    return "unknown";
}

// szPath is a fixed array that need not end in a zero when full, so strnlen bounds the length by
// its size.
std::string PathText(const FileEntry& entry) {
    return ShowCp932(std::string(entry.szPath, strnlen(entry.szPath, sizeof entry.szPath)));
}

// These are the outcomes that leave a file, and so have a size to print.
bool IsFile(EntryOutcome outcome) {
    return outcome == OUTCOME_NEW_FILE || outcome == OUTCOME_REPLACED_FILE || outcome == OUTCOME_IDENTICAL_FILE;
}

// A replaced file shows both sizes, such as " (1200 -> 1350 bytes)"; new and identical files show
// their size after; folders and failures show nothing.
std::string Sizes(const PreviewEntry& entry) {
    switch (entry.outcome) {
        case OUTCOME_NEW_FILE: return " (" + std::to_string(entry.nNewSize) + " bytes)";
        case OUTCOME_IDENTICAL_FILE: return " (" + std::to_string(entry.nNewSize) + " bytes)";
        case OUTCOME_REPLACED_FILE:
            return " (" + std::to_string(entry.nOldSize) + " -> " + std::to_string(entry.nNewSize) + " bytes)";
        default: return "";
    }
}

const char* TrustKey(UpdateTrust trust) {
    switch (trust) {
        case TRUST_NONE: return "none";
        case TRUST_CATALOG: return "catalog";
        case TRUST_SIGNED: return "signed";
        case TRUST_REFUSED: return "refused";
    }
    return "unknown";
}

// The install's keys and whether the program would take the update.
Json VerificationJson(const UpdateVerification& verification) {
    Json json;
    json["keys"] = verification.strKeys;
    // accepted is true for every trust but TRUST_REFUSED, so TRUST_NONE counts as accepted.
    json["accepted"] = verification.trust != TRUST_REFUSED;
    json["trust"] = TrustKey(verification.trust);
    json["reason"] = verification.strResult;
    return json;
}

void WriteVerification(std::ostream& out, const UpdateVerification& verification) {
    // The text form: the keys line, then "would accept" or "would refuse" with the program's
    // reason.
    out << "keys: " << verification.strKeys << " (Updatekey.dat in the install folder)\n"
        << "update: " << (verification.trust == TRUST_REFUSED ? "would refuse: " : "would accept: ")
        << verification.strResult << "\n";
}

const char* PatchUseKey(PatchUse use) {
    switch (use) {
        case PATCH_FROM_INSTALLED: return "patch_from_installed";
        case PATCH_FULL_COPY: return "full_copy";
        case PATCH_NO_BASE: return "no_base";
    }
    return "unknown";
}

const char* PatchUseWords(PatchUse use) {
    switch (use) {
        case PATCH_FROM_INSTALLED: return "patch from the installed file";
        case PATCH_FULL_COPY: return "full copy: the installed file is not the one the patch applies to";
        case PATCH_NO_BASE:
            return "neither: the installed file is not the one the patch applies to, and the bundle holds no full copy";
    }
    return "unknown";
}

// What makes each file that has a patch.
Json PatchesJson(const std::vector<PreviewPatch>& patches) {
    // Always an array, possibly empty; WriteJson adds it only when there are patches.
    Json json = Json::array();
    for (const PreviewPatch& patch : patches) {
        json.push_back({{"entry", patch.nIndex},
                        {"file", patch.nFile},
                        {"path", ShowCp932(patch.strPath)},
                        {"use", PatchUseKey(patch.use)}});
    }
    return json;
}

void WritePatches(std::ostream& out, const std::vector<PreviewPatch>& patches) {
    for (const PreviewPatch& patch : patches) {
        out << "patch for entry " << patch.nIndex << " '" << ShowCp932(patch.strPath)
            << "': " << PatchUseWords(patch.use) << "\n";
    }
}

const char* VerdictKey(ReleaseVerdict verdict) {
    switch (verdict) {
        case RELEASE_GOES_ON: return "goes_on";
        case RELEASE_ALREADY_INSTALLED: return "already_installed";
        case RELEASE_OLDER: return "older";
        case RELEASE_NOT_APPLICABLE: return "not_applicable";
        case RELEASE_REFUSED: return "refused";
    }
    return "unknown";
}

// The installed release and the update's, and what the program decides of them.
Json ReleaseJson(const ReleaseJudgement& release, const UpdateVerification& verification) {
    Json json;
    // installed is null when no release is recorded for the install, and update is null when the
    // update carries none; the update's release is taken from the verification rather than from
    // the judgement.
    json["installed"] = release.bRecorded ? Json{{"release", release.installed.nRelease},
                                                 {"label", release.installed.strLabel}}
                                          : Json(nullptr);
    json["update"] = verification.bRelease ? Json{{"release", verification.release.nRelease},
                                                  {"label", verification.release.strLabel},
                                                  {"applies_from", verification.release.nAppliesFrom}}
                                           : Json(nullptr);
    json["decision"] = VerdictKey(release.verdict);
    json["reason"] = release.strWhy;
    return json;
}

void WriteRelease(std::ostream& out, const ReleaseJudgement& release) {
    // Both sides are the judgement's own texts, followed by its reason.
    out << "release: " << release.strInstalled << " -> " << release.strUpdate << ": " << release.strWhy << "\n";
}

const char* RemovalKey(RemovalOutcome outcome) {
    switch (outcome) {
        case REMOVAL_REMOVED: return "removed";
        case REMOVAL_ALREADY_GONE: return "already_gone";
        case REMOVAL_FOLDER_NOT_EMPTY: return "folder_not_empty";
        case REMOVAL_OTHER_KIND: return "other_kind";
        case REMOVAL_FAILED: return "fails";
    }
    return "unknown";
}

// "would remove" for what the program removes; its own words otherwise.
std::string RemovalWords(RemovalOutcome outcome) {
    return outcome == REMOVAL_REMOVED ? "would remove" : DescribeRemoval(outcome);
}

// What a file is to the system by its name's end, so that a vendor sees
// which of the files a run looks at are programs or libraries: "program",
// "library", or "file".
const char* ImageKind(const std::string& strPath) {
    // Only the text after the last dot counts, with ASCII letters lowercased, so Bin<sep>Game.EXE
    // gives "exe", a program; a path with no dot, or whose last dot sits in a folder name, ends up
    // as "file".
    const size_t nDot = strPath.rfind('.');
    std::string strEnd = nDot == std::string::npos ? "" : strPath.substr(nDot + 1);
    for (char& c : strEnd) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (strEnd == "exe" || strEnd == "scr" || strEnd == "com") return "program";
    if (strEnd == "dll" || strEnd == "ocx" || strEnd == "cpl" || strEnd == "sys" || strEnd == "drv") return "library";
    return "file";
}

// The files that a run looks at for being in use before its first change,
// in its order, each once: what the entries replace, then what the removals
// remove.
std::vector<std::string> CheckedForUse(const InstallPreview& preview) {
    std::vector<std::string> paths;
    std::set<std::string> seen;
    // An entry's path is listed once even when several entries replace it; ReplacesOrRemovesAFile
    // decides from the outcome alone for entries and from the path and outcome for removals.
    for (const PreviewEntry& entry : preview.entries) {
        if (ReplacesOrRemovesAFile(entry.outcome) && seen.insert(entry.strPath).second) paths.push_back(entry.strPath);
    }
    for (const PreviewRemoval& removal : preview.removals) {
        if (ReplacesOrRemovesAFile(removal.strPath, removal.outcome)) paths.push_back(removal.strPath);
    }
    return paths;
}

// Whether an entry stops the install (otherwise a removal does).
bool EntryFails(const InstallPreview& preview) {
    // Entries stop at the first failure, so a failing last entry means an entry stopped the
    // install; an empty list gives false.
    return !preview.entries.empty() && IsFailure(preview.entries.back().outcome);
}

Json CountsJson(const UninstallCounts& counts) {
    Json json;
    json["entry_count"] = counts.dwEntryCount;
    json["added_count"] = counts.dwAddedCount;
    json["total_amount"] = counts.lTotalAmount;
    return json;
}

void WriteJson(std::ostream& out, const InstallPreview& preview, const std::string& strStop) {
    Json json;
    // Each of these sections appears only once the preview got that far.
    if (preview.bVerified) json["verification"] = VerificationJson(preview.verification);
    if (preview.bReleaseJudged) json["release"] = ReleaseJson(preview.release, preview.verification);
    if (!preview.patches.empty()) json["patches"] = PatchesJson(preview.patches);
    // A stop before any install gives only the sections reached and a result naming the reason,
    // with no entries, removals or uninstall counts.
    if (!strStop.empty()) {
        json["result"] = {{"installed", false}, {"stops_before_install", strStop}};
        out << json.dump(2) << "\n";
        return;
    }
    Json entries = Json::array();
    for (const PreviewEntry& entry : preview.entries) {
        Json item;
        item["index"] = entry.nIndex;
        item["path"] = ShowCp932(entry.strPath);
        item["outcome"] = OutcomeKey(entry.outcome);
        // old_size appears only where a file was there before, new_size for every outcome that
        // leaves a file, and from_patch only when true.
        if (entry.outcome == OUTCOME_REPLACED_FILE || entry.outcome == OUTCOME_IDENTICAL_FILE) {
            item["old_size"] = entry.nOldSize;
        }
        if (IsFile(entry.outcome)) item["new_size"] = entry.nNewSize;
        if (entry.bFromPatch) item["from_patch"] = true;
        entries.push_back(item);
    }
    json["entries"] = entries;
    Json removals = Json::array();
    for (const PreviewRemoval& removal : preview.removals) {
        removals.push_back({{"path", ShowCp932(removal.strPath)}, {"outcome", RemovalKey(removal.outcome)}});
    }
    json["removals"] = removals;
    Json checked = Json::array();
    for (const std::string& strPath : CheckedForUse(preview)) {
        checked.push_back({{"path", ShowCp932(strPath)}, {"kind", ImageKind(strPath)}});
    }
    json["checked_for_use"] = checked;
    Json gained = Json::array();
    for (const FileEntry& record : preview.gained) {
        // Each gained record as the uninstall manifest would hold it: its kind, path, amount and
        // info.
        gained.push_back({{"kind", IsDirectoryEntry(record) ? "directory" : "file"},
                          {"path", PathText(record)},
                          {"amount", record.lAmount},
                          {"info", record.dwInfo}});
    }
    json["uninstall"] = {{"before", CountsJson(preview.before)},
                         {"after", CountsJson(preview.after)},
                         {"gained", gained}};
    Json result;
    result["installed"] = preview.bInstalled;
    // When not installed, a failing last entry gives the entry and its outcome; any other failure
    // belongs to a removal, since bInstalled also needs every removal to succeed.
    if (!preview.bInstalled && EntryFails(preview)) {
        const PreviewEntry& failed = preview.entries.back();
        result["failed_entry"] = failed.nIndex;
        result["path"] = ShowCp932(failed.strPath);
        result["reason"] = OutcomeKey(failed.outcome);
    } else if (!preview.bInstalled) {
        result["reason"] = "removal_fails";
    }
    json["result"] = result;
    out << json.dump(2) << "\n";
}

void WriteText(std::ostream& out, const InstallPreview& preview) {
    // RunPreview calls this only when PreviewInstall returned true, and it prints the verification
    // and the release without checking their flags.
    WriteVerification(out, preview.verification);
    WriteRelease(out, preview.release);
    WritePatches(out, preview.patches);
    for (const PreviewEntry& entry : preview.entries) {
        out << "entry " << entry.nIndex << " '" << ShowCp932(entry.strPath) << "': " << DescribeOutcome(entry.outcome)
            << Sizes(entry) << (entry.bFromPatch ? ", from its patch" : "") << "\n";
    }
    for (const PreviewRemoval& removal : preview.removals) {
        out << "removal '" << ShowCp932(removal.strPath) << "': " << RemovalWords(removal.outcome) << "\n";
    }
    const std::vector<std::string> checked = CheckedForUse(preview);
    // The count, or "none", followed by each path with its kind unless it is a plain file.
    out << "files a run waits for while other programs use them (Windows): "
        << (checked.empty() ? std::string("none") : std::to_string(checked.size())) << "\n";
    for (const std::string& strPath : checked) {
        const std::string strKind = ImageKind(strPath);
        out << "  '" << ShowCp932(strPath) << "'" << (strKind == "file" ? "" : " (" + strKind + ")") << "\n";
    }
    out << "the uninstall manifest gains " << Counted(preview.gained.size(), "entry", "entries") << "\n";
    for (const FileEntry& record : preview.gained) {
        out << "  " << (IsDirectoryEntry(record) ? "directory" : "file") << " '" << PathText(record) << "', amount "
            << record.lAmount << ", info " << record.dwInfo << "\n";
    }
    // Before and after counts side by side, such as "entries 40 -> 43".
    out << "uninstall manifest: entries " << preview.before.dwEntryCount << " -> " << preview.after.dwEntryCount
        << ", added " << preview.before.dwAddedCount << " -> " << preview.after.dwAddedCount << ", total amount "
        << preview.before.lTotalAmount << " -> " << preview.after.lTotalAmount << "\n";
    if (preview.bInstalled) {
        out << "result: installed (" << Counted(preview.entries.size(), "entry", "entries");
        // The removals and the recorded release are named only when the update carries a release.
        if (preview.verification.bRelease) {
            out << ", " << Counted(preview.removals.size(), "removal", "removals") << ", release "
                << preview.release.strUpdate << " recorded";
        }
        out << ")\n";
    } else if (!EntryFails(preview)) {
        out << "result: fails at a removal; the entries stay installed and the release is not recorded\n";
    } else {
        const PreviewEntry& failed = preview.entries.back();
        out << "result: fails at entry " << failed.nIndex << " '" << ShowCp932(failed.strPath)
            << "': " << DescribeOutcome(failed.outcome) << "; the entries before it stay installed\n";
    }
}

}  // namespace

int RunPreview(const PreviewOptions& options, std::ostream& out, std::ostream& err) {
    const CommandReport report("preview", kPreviewUsage, err);
    InstallPreview preview;
    std::string strStop;
    const bool bStarts = PreviewInstall(options.strBundle, options.strInstall, options.strUninstall, preview, strStop);
    // JSON is written whatever happens, stops included; text is written in full only when the
    // install would start, and otherwise covers only the verification, release and patches reached
    // before the stop.
    if (options.bJson) {
        WriteJson(out, preview, strStop);
    } else if (bStarts) {
        WriteText(out, preview);
    } else if (preview.bVerified) {
        WriteVerification(out, preview.verification);
        if (preview.bReleaseJudged) WriteRelease(out, preview.release);
        WritePatches(out, preview.patches);
    }
    // PreviewInstall returns false for a release that is already installed, so that case is taken
    // first and exits with TOOL_OK; its line is printed only in text mode.
    if (!bStarts && preview.bReleaseJudged && preview.release.verdict == RELEASE_ALREADY_INSTALLED) {
        if (!options.bJson) out << "result: already installed, nothing to do\n";
        return TOOL_OK;
    }
    if (!bStarts) return report.Fail("the program would install nothing: " + strStop);
    // A started install exits with TOOL_OK only when every entry and removal would succeed and the
    // record would be written.
    return preview.bInstalled ? TOOL_OK : TOOL_FAILED;
}
