// updtool preview: what running a bundle would do to an install.
#include <nlohmann/json.hpp>

#include "commands.h"
#include "copier.h"
#include "install_preview.h"
#include "options.h"
#include "texts.h"
#include "tool.h"
#include "usage.h"

namespace {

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
    }
    return "unknown";
}

std::string PathText(const FileEntry& entry) {
    return ShowCp932(std::string(entry.szPath, strnlen(entry.szPath, sizeof entry.szPath)));
}

bool IsFile(EntryOutcome outcome) {
    return outcome == OUTCOME_NEW_FILE || outcome == OUTCOME_REPLACED_FILE || outcome == OUTCOME_IDENTICAL_FILE;
}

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
    json["accepted"] = verification.trust != TRUST_REFUSED;
    json["trust"] = TrustKey(verification.trust);
    json["reason"] = verification.strResult;
    return json;
}

void WriteVerification(std::ostream& out, const UpdateVerification& verification) {
    out << "keys: " << verification.strKeys << " (Updatekey.dat in the install folder)\n"
        << "update: " << (verification.trust == TRUST_REFUSED ? "would refuse: " : "would accept: ")
        << verification.strResult << "\n";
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
    if (preview.bVerified) json["verification"] = VerificationJson(preview.verification);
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
        if (entry.outcome == OUTCOME_REPLACED_FILE || entry.outcome == OUTCOME_IDENTICAL_FILE) {
            item["old_size"] = entry.nOldSize;
        }
        if (IsFile(entry.outcome)) item["new_size"] = entry.nNewSize;
        entries.push_back(item);
    }
    json["entries"] = entries;
    Json gained = Json::array();
    for (const FileEntry& record : preview.gained) {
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
    if (!preview.bInstalled) {
        const PreviewEntry& failed = preview.entries.back();
        result["failed_entry"] = failed.nIndex;
        result["path"] = ShowCp932(failed.strPath);
        result["reason"] = OutcomeKey(failed.outcome);
    }
    json["result"] = result;
    out << json.dump(2) << "\n";
}

void WriteText(std::ostream& out, const InstallPreview& preview) {
    WriteVerification(out, preview.verification);
    for (const PreviewEntry& entry : preview.entries) {
        out << "entry " << entry.nIndex << " '" << ShowCp932(entry.strPath) << "': " << DescribeOutcome(entry.outcome)
            << Sizes(entry) << "\n";
    }
    out << "the uninstall manifest gains " << Counted(preview.gained.size(), "entry", "entries") << "\n";
    for (const FileEntry& record : preview.gained) {
        out << "  " << (IsDirectoryEntry(record) ? "directory" : "file") << " '" << PathText(record) << "', amount "
            << record.lAmount << ", info " << record.dwInfo << "\n";
    }
    out << "uninstall manifest: entries " << preview.before.dwEntryCount << " -> " << preview.after.dwEntryCount
        << ", added " << preview.before.dwAddedCount << " -> " << preview.after.dwAddedCount << ", total amount "
        << preview.before.lTotalAmount << " -> " << preview.after.lTotalAmount << "\n";
    if (preview.bInstalled) {
        out << "result: installed (" << Counted(preview.entries.size(), "entry", "entries") << ")\n";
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
    if (options.bJson) {
        WriteJson(out, preview, strStop);
    } else if (bStarts) {
        WriteText(out, preview);
    } else if (preview.bVerified) {
        WriteVerification(out, preview.verification);
    }
    if (!bStarts) return report.Fail("the program would install nothing: " + strStop);
    return preview.bInstalled ? TOOL_OK : TOOL_FAILED;
}
