// Writes the harnesses' seed corpora with the tests' own manifest builder:
//   make_seeds DIR      (DIR/<harness>/<name>, as kept in tests/fuzz/corpus)
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "support/manifest_builder.h"
#include "support/vcdiff_builder.h"
#include "journal_format.h"
#include "release_record.h"
#include "update_catalog.h"

namespace {

// Set from the command line before any Seed call; every seed goes under it.
std::string g_strRoot;

// The harness folder may already exist from an earlier seed, so mkdir's failure is ignored; binary
// mode keeps the bytes as they are, and an existing file is replaced.
void Seed(const std::string& strHarness, const std::string& strName, const std::string& strBytes) {
    const std::string strDir = g_strRoot + "/" + strHarness;
    mkdir(strDir.c_str(), 0755);
    std::ofstream(strDir + "/" + strName, std::ios::binary) << strBytes;
}

}  // namespace

int main(int argc, char** argv) {
    // A wrong argument count writes nothing and exits with 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    g_strRoot = argv[1];
    mkdir(g_strRoot.c_str(), 0755);

    const std::string strUpdate = UpdateManifestBytes(
        "Sample", "Software\\Vendor\\Product", "InstallDir",
        {MakeEntry("bin\\", 0, 1), MakeEntry("bin\\app.exe", 300, 2), MakeEntry("\x95\x5C\\readme.txt", 10, 3)});
    Seed("fuzz_update_manifest", "three-entries", strUpdate);
    Seed("fuzz_update_manifest", "empty", UpdateManifestBytes("P", "K", "V", {}));

    const std::string strUninstall =
        UninstallManifestBytes({MakeEntry("OLD.TXT", 3, 0), MakeEntry("bin\\", 0, 0)}, 1, 3);
    // fuzz_uninstall_manifest takes its first byte modulo 8 as the update's entry count, so this
    // seed gives the merge room for 2 records; the one below gives none.
    Seed("fuzz_uninstall_manifest", "two-records", std::string(1, '\x02') + strUninstall);
    Seed("fuzz_uninstall_manifest", "empty", std::string(1, '\x00') + UninstallManifestBytes({}));

    Seed("fuzz_paths", "cp932-table", std::string("\x00\x01", 2) + "dir\\\x95\x5C\\file.txt");
    Seed("fuzz_paths", "cp936-absolute", std::string("\x01\x00", 2) + "C:\\a\\b\\");
    Seed("fuzz_paths", "unc", std::string("\x05\x00", 2) + "\\\\server\\share\\x");

    Seed("fuzz_registry_file", "product",
         "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Vendor\\Product]\r\n"
         "\"InstallDir\"=\"C:\\\\Program Files\\\\Product\\\\\"\r\n"
         "@=hex:41,42,00\r\n\"v\"=dword:00000104\r\n");

    Seed("fuzz_merge", "matches", std::string("\x04\x04\x03\x01\x00\x61\x05\x01\x01\x61\x07\x00\x02\x02\x04"
                                              "\x00\x03\x02\x01\x00\x00\x01\x04\x01\x00\x61\x05\x02\x03",
                                              29));

    // fuzz_tool_manifest picks its command by the first byte modulo 7: 0 dumps as an update
    // manifest, 1 as an uninstall manifest, 3 checks the bundle; the rest of the input becomes
    // Updateinf.dat.
    Seed("fuzz_tool_manifest", "dump-update", std::string(1, '\x00') + strUpdate);
    Seed("fuzz_tool_manifest", "dump-uninstall", std::string(1, '\x01') + strUninstall);
    Seed("fuzz_tool_manifest", "check", std::string(1, '\x03') + strUpdate);

    // A catalog of two files with a made-up signature, and a key file of two keys.
    UpdateCatalog catalog;
    catalog.manifestHash.fill(0x11);
    catalog.files = {{3, {}}, {0, {}}};
    // Only the first file gets a hash; the second keeps its default.
    catalog.files[0].hash.fill(0x22);
    catalog.signature.fill(0x5A);
    const std::string strCatalog = CatalogBytes(catalog);
    std::string strKeys(130, '\x33');
    // 130 bytes of 0x33 with 0x04 at offsets 0 and 65, so each of the two keys is a 65-byte run
    // starting with 0x04.
    strKeys[0] = strKeys[65] = '\x04';
    Seed("fuzz_tool_manifest", "dump-catalog", std::string(1, '\x04') + strCatalog);
    // Selector 4 dumps as a catalog; 6 falls to the default and dumps as keys in JSON.
    Seed("fuzz_tool_manifest", "dump-keys", std::string(1, '\x06') + strKeys);
    Seed("fuzz_catalog", "catalog", std::string(1, '\x00') + strCatalog);
    Seed("fuzz_catalog", "keys", std::string(1, '\x01') + strKeys);
    Seed("fuzz_catalog", "judged-catalog", std::string(1, '\x02') + strCatalog);
    Seed("fuzz_catalog", "judged-keys", std::string(1, '\x03') + strKeys);
    // The release catalog keeps the hashes and signature set above and adds the release fields.
    catalog.bRelease = true;
    catalog.release.nRelease = 0x100010000ull;
    catalog.release.nAppliesFrom = 1;
    catalog.release.strLabel = "1.1.0";
    catalog.release.removals = {"old.dll", "plug-ins\\"};
    Seed("fuzz_catalog", "release-catalog", std::string(1, '\x00') + CatalogBytes(catalog));
    ReleaseRecord record;
    record.nRelease = 4;
    record.strLabel = "1.0.0";
    Seed("fuzz_catalog", "release-record", std::string(1, '\x04') + ReleaseRecordBytes(record));
    Seed("fuzz_catalog", "judged-record", std::string(1, '\x05') + ReleaseRecordBytes(record));
    // A journal's body (its hash is the harness's to append): a step of each kind.
    Journal journal;
    journal.bWhole = true;
    journal.dwManifestAttributes = 1;
    const JournalStepKind kinds[] = {STEP_MADE_FOLDER, STEP_NEW_FILE, STEP_REPLACED_FILE, STEP_REMOVED_FILE,
                                     STEP_REMOVED_FOLDER};
    const char* const paths[] = {"sub", "sub\\a.txt", "b.txt", "old.dll", "plug-ins"};
    for (size_t i = 0; i < 5; ++i) {
        JournalStep step;
        step.kind = kinds[i];
        step.nNumber = static_cast<uint32_t>(i);
        step.nSize = 4;
        step.bContentKnown = i == 1;
        step.strPath = paths[i];
        journal.steps.push_back(step);
    }
    std::string strJournal;
    // A failed build ends with 1, leaving the seeds already written.
    if (!JournalBytes(journal, strJournal)) return 1;
    // The last 32 bytes, the hash, are cut off; the harness appends its own.
    Seed("fuzz_journal", "steps", strJournal.substr(0, strJournal.size() - 32));
    // An update without a release: its entries, a folder and a file.
    journal.bWhole = false;
    // Keeps the first two steps, the made folder and the new file, to go with the two entries.
    journal.steps.resize(2);
    journal.entries = {{0, 1, "sub\\"}, {4, 2, "sub\\a.txt"}};
    if (!JournalBytes(journal, strJournal)) return 1;
    Seed("fuzz_journal", "entries", strJournal.substr(0, strJournal.size() - 32));

    // Patches of every instruction kind and address mode, and one that
    // copies from the target; fuzz_vcdiff's installed file is 4096 bytes.
    using namespace vcdiff_test;
    WindowSpec instructionKinds;
    instructionKinds.nIndicator = 1;
    // The source segment spans all 4096 bytes of fuzz_vcdiff's installed file, so every address
    // within it can be read there.
    instructionKinds.nSegmentLength = 4096;
    instructionKinds.nTargetLength = 35;
    instructionKinds.strInstructions =
        Bytes({0}) + Int(3) + Bytes({3, 19}) + Int(7) + Bytes({167, 235, 247, 2, 37});
    instructionKinds.strData = "xabcdezq";
    instructionKinds.strAddresses = Int(1) + Int(0) + Bytes({1}) + Int(5) + Int(1);
    Seed("fuzz_vcdiff", "kinds", Patch({instructionKinds}));
    // Starts from the first window so the segment stays the whole installed file; only the code,
    // the addresses and the target length change.
    WindowSpec addressModes = instructionKinds;
    addressModes.nIndicator = 1;
    addressModes.nTargetLength = 44;
    addressModes.strData.clear();
    addressModes.strInstructions = Bytes({20, 36, 52, 68, 84, 100, 116, 20, 132, 20, 148});
    addressModes.strAddresses = Int(2) + Int(4098) + Int(3) + Int(0) + Int(1) + Int(4) + Bytes({5}) +
                                Int(300) + Bytes({44}) + Int(600) + Bytes({88});
    Seed("fuzz_vcdiff", "modes", Patch({addressModes}));
    WindowSpec made;
    made.nTargetLength = 5;
    made.strInstructions = Bytes({6});
    made.strData = "hello";
    WindowSpec fromMade;
    // In the VCDIFF window indicator 1 selects the source file and 2 the target already written;
    // this window's 3-byte segment at offset 1 ends at byte 4, inside the 5 bytes the first window
    // wrote, so Target::ReadBack accepts it.
    fromMade.nIndicator = 2;
    fromMade.nSegmentLength = 3;
    fromMade.nSegmentAt = 1;
    fromMade.nTargetLength = 4;
    fromMade.strInstructions = Bytes({19}) + Int(3) + Bytes({2});
    fromMade.strAddresses = Int(0);
    fromMade.strData = "!";
    // The order matters: the first window must have written its bytes before the second copies
    // from them.
    Seed("fuzz_vcdiff", "target", Patch({made, fromMade}));
    return 0;
}
