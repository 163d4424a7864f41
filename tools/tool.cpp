// The command line of updtool, parsed by CLI11: subcommands, their options,
// help and usage errors (exit 2).
#include "tool.h"

#include <exception>
#include <functional>
#include <new>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "options.h"
#include "texts.h"
#include "usage.h"

// These one-line usages are passed with the subcommand's name to CommandReport when that
// subcommand's arguments fail to parse. They sit outside the unnamed namespace, unlike the help
// texts below.
const char kBuildUsage[] =
    "updtool build --data DIR --product NAME --key KEY --value VALUE [--amount bytes|kib|zero] [--info N] "
    "[--out FILE]";
const char kCheckUsage[] = "updtool check BUNDLE_DIR [--public FILE] [--ca FILE] [--old DIR]";
const char kDumpUsage[] = "updtool dump FILE [--json] [--kind update|uninstall|catalog|keys|release|program]";
const char kUninstallManifestUsage[] = "updtool uninstall-manifest --tree DIR [--out FILE] [--amount bytes|kib|zero]";
const char kDiffUsage[] =
    "updtool diff --old DIR --new DIR --out BUNDLE --product NAME --key KEY --value VALUE [--exe FILE] "
    "[--sign-key FILE [--release N --label TEXT [--applies-from N] [--delta [--keep-full]]]] "
    "[--program-cert FILE --program-key FILE | "
    "--program-pkcs12 FILE --program-pass-file FILE] [--program-chain FILE] [--program-timestamp URL] "
    "[--amount bytes|kib|zero] [--info N]";
const char kPreviewUsage[] = "updtool preview BUNDLE_DIR --install DIR [--uninstall FILE] [--json]";
const char kZipUsage[] =
    "updtool zip BUNDLE_DIR [--out FILE] [--names cp932|utf8] [--allow-extra] [--program-cert FILE --program-key FILE "
    "| --program-pkcs12 FILE --program-pass-file FILE] [--program-chain FILE] [--program-timestamp URL]";
const char kKeygenUsage[] = "updtool keygen --key FILE --public FILE";
const char kSignUsage[] =
    "updtool sign BUNDLE_DIR --key FILE [--release N --label TEXT [--applies-from N] [--remove PATH]...]";
const char kRecordReleaseUsage[] = "updtool record-release --release N --label TEXT --out FILE";
// The parentheses mark a choice of exactly one of the two: the "folder" option group in RunTool
// requires one, and --windows-dir excludes --dir.
const char kRegisterUsage[] =
    "updtool register --key KEY --value VALUE (--dir DIR | --windows-dir 'C:\\FOLDER\\') [--file FILE]";
const char kSignProgramUsage[] =
    "updtool sign-program BUNDLE_DIR (--cert FILE --key FILE | --pkcs12 FILE --pass-file FILE) [--chain FILE] "
    "[--timestamp URL] [--replace]";

namespace {

// From two releases to a zip to ship; each command's help shows its own step.
const char kWorkflow[] =
    "example: from two releases to a zip to ship\n"
    "  updtool diff --old release-1.0 --new release-1.1 --out bundle --product \"Sample Editor\" \\\n"
    "      --key \"Software\\Sample\\Editor\" --value InstallDir --exe build/windows/flow/Update.exe\n"
    "  updtool check bundle\n"
    "  updtool preview bundle --install \"/opt/Sample Editor\"\n"
    "  updtool zip bundle\n"
    "\n"
    "Exit status: 0 done, 1 refused or failed, 2 wrong command line.\n";

// One example for each command's help.
const char kBuildExample[] =
    "example:\n"
    "  updtool build --data bundle/data --product \"Sample Editor\" --key \"Software\\Sample\\Editor\" "
    "--value InstallDir\n";
// Each example is set as the footer of its subcommand, so it closes that subcommand's own help, as
// kWorkflow closes the help of the whole tool.
const char kCheckExample[] = "example:\n  updtool check bundle\n";
const char kDumpExample[] = "example:\n  updtool dump bundle/Updateinf.dat --json\n";
const char kUninstallExample[] = "example:\n  updtool uninstall-manifest --tree install\n";
const char kDiffExample[] =
    "example:\n"
    "  updtool diff --old release-1.0 --new release-1.1 --out bundle --product \"Sample Editor\" \\\n"
    "      --key \"Software\\Sample\\Editor\" --value InstallDir --exe build/windows/flow/Update.exe \\\n"
    "      --sign-key vendor-key.pem --release 0x100010000 --label 1.1.0 --delta\n";
const char kPreviewExample[] = "example:\n  updtool preview bundle --install \"/opt/Sample Editor\"\n";
const char kZipExample[] = "example:\n  updtool zip bundle --out sample-editor-1.1.zip\n";
const char kKeygenExample[] = "example:\n  updtool keygen --key vendor-key.pem --public Updatekey.dat\n";
const char kSignExample[] =
    "example:\n  updtool sign bundle --key vendor-key.pem --release 0x100010000 --label 1.1.0 --remove old.dll\n";
const char kSignProgramExample[] =
    "example:\n  updtool sign-program bundle --pkcs12 vendor-codesign.p12 --pass-file p12-password.txt \\\n"
    "      --timestamp http://timestamp.example.com\n";
const char kRegisterExample[] =
    "example:\n  updtool register --key 'Software\\Sample\\Editor' --value InstallDir --dir '/opt/Sample Editor'\n";
const char kRecordReleaseExample[] =
    "example:\n  updtool record-release --release 0x100000000 --label 1.0.0 --out install/Updaterelease.dat\n";

// Each entry ties a subcommand's name to its usage line, to its CLI11 sub-app (used for its help),
// and to a closure that runs it on options parsed into RunTool's locals. The closures capture by
// reference, so the table is only usable inside RunTool.
struct Command {
    const char* pszName;
    const char* pszUsage;
    CLI::App* pApp;
    std::function<int()> run;
};

// --amount's words, as a transform: the option's text becomes the mode's.
CLI::Validator AmountWords() {
    // CLI11 takes an empty returned string as success and any other string as the error text. Only
    // the success of ParseAmountMode counts here: strValue stays as typed, and RunTool parses the
    // same text again after parsing.
    return CLI::Validator(
        [](std::string& strValue) {
            AmountMode mode;
            return ParseAmountMode(strValue, mode) ? std::string() : std::string("takes bytes, kib or zero");
        },
        "");
}

// The same check as AmountWords, for a 32-bit number; the text is kept as typed and converted in
// RunTool.
CLI::Validator Unsigned32() {
    return CLI::Validator(
        [](std::string& strValue) {
            uint32_t n;
            return ParseUnsigned32(strValue, n) ? std::string()
                                                : std::string("takes a number from 0 to 4294967295 (decimal or 0x hex)");
        },
        "");
}

// One string serves every subcommand that takes --amount; left empty, it means bytes.
void AddAmount(CLI::App& app, std::string& strAmount) {
    app.add_option("--amount", strAmount,
                   "a file entry's amount: its size in bytes (default), in KiB rounded up, or zero")
        ->type_name("bytes|kib|zero")
        ->check(AmountWords());
}

void AddInfo(CLI::App& app, std::string& strInfo) {
    // If --info is not given, strInfo stays empty and RunTool leaves dwInfo as it is.
    app.add_option("--info", strInfo, "every entry's info value, decimal or 0x hex (default 0)")->type_name("N")->check(Unsigned32());
}

// The product name, registry key and value are required for every subcommand that writes a
// manifest (build and diff).
void AddRelease(CLI::App& app, std::string& strProduct, std::string& strKey, std::string& strValue) {
    app.add_option("--product", strProduct, "the product name the program shows (at most 60 bytes in code page 932)")
        ->type_name("NAME")
        ->required();
    app.add_option("--key", strKey, "the registry key under HKEY_CURRENT_USER that holds the install folder")
        ->type_name("KEY")
        ->required();
    app.add_option("--value", strValue, "the name of the registry value whose data is the install folder")
        ->type_name("VALUE")
        ->required();
}

// The same check as Unsigned32, up to 2^64 - 1, for release numbers.
CLI::Validator Unsigned64() {
    return CLI::Validator(
        [](std::string& strValue) {
            uint64_t n;
            return ParseUnsigned64(strValue, n) ? std::string()
                                                : std::string("takes a number from 0 to 2^64 - 1 (decimal or 0x hex)");
        },
        "");
}

// The release a catalog names; applies-from and removals only with it.
void AddReleaseNumber(CLI::App& app, std::string& strRelease, std::string& strLabel, std::string& strAppliesFrom,
                      std::vector<std::string>* pRemovals) {
    // The number is kept as text and converted in RunTool; an empty string there means --release
    // was not given.
    CLI::Option* pRelease =
        app.add_option("--release", strRelease,
                       "name a release in the catalog (USG2): its number, higher than every earlier release's "
                       "(e.g. major<<32 | minor<<16 | patch); an install refuses an older one")
            ->type_name("N")
            ->check(Unsigned64());
    app.add_option("--label", strLabel, "the release's name for people, e.g. 1.1.0 (UTF-8, 1 to 64 bytes)")
        ->type_name("TEXT")
        ->needs(pRelease);
    // This makes the requirement run both ways: --label needs --release and --release needs
    // --label, so the two are given together or not at all.
    pRelease->needs("--label");
    app.add_option("--applies-from", strAppliesFrom,
                   "the lowest installed release the update may be applied to (default 0: any, also an install "
                   "that records none)")
        ->type_name("N")
        ->check(Unsigned64())
        ->needs(pRelease);
    // Only sign passes a removal list; diff passes nullptr, so it has no --remove.
    if (pRemovals != nullptr) {
        app.add_option("--remove", *pRemovals,
                       "a file (or a folder, ending with / or \\) of the installed release that this one drops; "
                       "the program removes it after installing (repeatable)")
            ->type_name("PATH")
            ->needs(pRelease);
    }
}

// The vendor's code-signing certificate for the program (Authenticode); for
// diff and zip each option's name has "program-" after its dashes.
void AddProgramSigning(CLI::App& app, ProgramSigningOptions& signing, const std::string& strPrefix) {
    // The prefix is put after the dashes: "program-" gives --program-cert for diff and zip, and
    // sign-program passes "" and gets --cert. This applies to each of the seven options, --replace
    // included.
    app.add_option("--" + strPrefix + "cert", signing.strCert,
                   "sign the program (Authenticode, SHA-256) with this code-signing certificate (PEM)")
        ->type_name("FILE");
    app.add_option("--" + strPrefix + "key", signing.strKey, "the certificate's private key (PEM)")->type_name("FILE");
    app.add_option("--" + strPrefix + "chain", signing.strChain,
                   "further certificates up to the CA, to go into the signature (PEM)")
        ->type_name("FILE");
    app.add_option("--" + strPrefix + "pkcs12", signing.strPkcs12,
                   "the certificate and key as one PKCS#12 file (.p12, .pfx), as a CA delivers them")
        ->type_name("FILE");
    app.add_option("--" + strPrefix + "pass-file", signing.strPassFile, "the file that holds the PKCS#12 password")
        ->type_name("FILE");
    app.add_option("--" + strPrefix + "timestamp", signing.strTimestamp,
                   "a timestamping server (RFC 3161), so that the signature outlives the certificate")
        ->type_name("URL");
    app.add_flag("--" + strPrefix + "replace", signing.bReplace, "sign a program that is signed already anew");
}

// A lone "-" is not an option, so as a first argument it is reported as an unknown command.
bool IsOption(const std::string& strArg) { return strArg.size() > 1 && strArg[0] == '-'; }

}  // namespace

// A new parser is built on each call. Every option is stored in a local, and only the one
// subcommand that was named runs. The result is one of the TOOL_ exit codes, or whatever the
// command or CommandReport returns.
int RunTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool bTerminal) {
    CLI::App app("updtool: prepares and inspects the files the updater reads.\n"
                 "Texts and names are taken in UTF-8 and written in code page 932.",
                 "updtool");
    // Exactly one subcommand must be given; missing or extra subcommands come back from parse as a
    // ParseError.
    app.require_subcommand(1);
    app.footer(kWorkflow);

    // These two strings are shared by build, uninstall-manifest and diff. One subcommand is parsed
    // per run, so one copy is enough.
    std::string strAmount;
    std::string strInfo;
    BuildOptions build;
    CLI::App* pBuild = app.add_subcommand("build", "write Updateinf.dat listing a folder (by default beside it)");
    pBuild->footer(kBuildExample);
    pBuild->add_option("--data", build.strData, "the folder whose files the update installs")->type_name("DIR")->required();
    AddRelease(*pBuild, build.strProduct, build.strKey, build.strValue);
    AddAmount(*pBuild, strAmount);
    AddInfo(*pBuild, strInfo);
    pBuild->add_option("--out", build.strOut, "the manifest to write (default: Updateinf.dat beside --data)")
        ->type_name("FILE");

    CheckOptions check;
    CLI::App* pCheck = app.add_subcommand("check", "say whether a bundle (Updateinf.dat, data/, patches/) would install");
    pCheck->footer(kCheckExample);
    // An empty type name keeps a placeholder type out of the positional argument's line in help.
    pCheck->add_option("BUNDLE_DIR", check.strBundle, "the bundle folder")->type_name("")->required();
    pCheck->add_option("--public", check.strPublic,
                       "also check Updateinf.sig's signature with these public keys (a key file like Updatekey.dat)")
        ->type_name("FILE");
    pCheck->add_option("--ca", check.strCa,
                       "also verify Update.exe's Authenticode signature with these CA certificates (PEM)")
        ->type_name("FILE");
    pCheck->add_option("--old", check.strOld,
                       "also decode each patch (patches/) against this release's file at the entry's path, and "
                       "check that it makes the file Updateinf.sig lists")
        ->type_name("DIR");

    DumpOptions dump;
    CLI::App* pDump = app.add_subcommand(
        "dump", "show Updateinf.dat, Uninstallinf.dat, Updateinf.sig (with its patch records), Updatekey.dat, "
                "Updaterelease.dat or the program as text or JSON");
    pDump->footer(kDumpExample);
    pDump->add_option("FILE", dump.strFile, "the manifest, catalog, key file or release record")->type_name("")->required();
    pDump->add_flag("--json", dump.bJson, "JSON instead of text");
    pDump->add_option("--kind", dump.strKind, "the file's kind when its name does not tell it")
        ->type_name("update|uninstall|catalog|keys|release|program")
        ->check(CLI::IsMember({"update", "uninstall", "catalog", "keys", "release", "program"}));

    UninstallManifestOptions uninstall;
    CLI::App* pUninstall =
        app.add_subcommand("uninstall-manifest", "write Uninstallinf.dat listing a folder (by default inside it)");
    pUninstall->footer(kUninstallExample);
    pUninstall->add_option("--tree", uninstall.strTree, "the installed folder to list")->type_name("DIR")->required();
    pUninstall->add_option("--out", uninstall.strOut, "the manifest to write (default: Uninstallinf.dat in --tree)")
        ->type_name("FILE");
    AddAmount(*pUninstall, strAmount);

    DiffOptions diff;
    CLI::App* pDiff =
        app.add_subcommand("diff", "make a bundle of what changed from one release to the next");
    pDiff->footer(kDiffExample);
    pDiff->add_option("--old", diff.strOld, "the release customers have installed")->type_name("DIR")->required();
    pDiff->add_option("--new", diff.strNew, "the new release")->type_name("DIR")->required();
    pDiff->add_option("--out", diff.strOut, "the bundle folder to make (must not exist, or be empty)")->type_name("DIR")->required();
    AddRelease(*pDiff, diff.strProduct, diff.strKey, diff.strValue);
    pDiff->add_option("--exe", diff.strExe,
                      "the updater for the bundle: a Windows one goes in as Update.exe, a native one as Update, "
                      "without debug information (default: the one this build made)")
        ->type_name("FILE");
    pDiff->add_option("--sign-key", diff.strSignKey,
                      "sign the bundle with this private key (PEM), as updtool sign does: Updateinf.sig")
        ->type_name("FILE");
    // Diff keeps its own release texts, separate from sign's, since takeRelease converts each pair
    // into its own options.
    std::string strDiffRelease, strDiffAppliesFrom;
    AddReleaseNumber(*pDiff, strDiffRelease, diff.release.strLabel, strDiffAppliesFrom, nullptr);
    // Apart from needing --label, diff's --release is also tied to --sign-key, since the release
    // goes into the signed catalog.
    pDiff->get_option("--release")->needs("--sign-key");
    pDiff->add_flag("--delta", diff.bDelta,
                    "ship each changed file as a patch against --old's (xdelta3, VCDIFF) in patches/ where the "
                    "patch is at most half the file, else whole; needs --sign-key and --release");
    pDiff->add_flag("--keep-full", diff.bKeepFull,
                    "with --delta, also put each patched file whole into data/, for installs that do not hold the "
                    "file the patch applies to");
    AddProgramSigning(*pDiff, diff.program, "program-");
    AddAmount(*pDiff, strAmount);
    AddInfo(*pDiff, strInfo);

    PreviewOptions preview;
    CLI::App* pPreview = app.add_subcommand(
        "preview", "what running a bundle would do to an install, and what makes each file a patch could make");
    pPreview->footer(kPreviewExample);
    pPreview->add_option("BUNDLE_DIR", preview.strBundle, "the bundle folder")->type_name("")->required();
    pPreview->add_option("--install", preview.strInstall, "the product's install folder")->type_name("DIR")->required();
    pPreview->add_option("--uninstall", preview.strUninstall,
                         "the uninstall manifest (default: Uninstallinf.dat in --install)")
        ->type_name("FILE");
    pPreview->add_flag("--json", preview.bJson, "JSON instead of text");

    ZipOptions zip;
    // --names is parsed into a local string and mapped to a ZIP_NAMES_ value after parsing, so
    // "not given" stays distinct from either word.
    std::string strNames;
    CLI::App* pZip = app.add_subcommand("zip", "the bundle as a zip file (native build only)");
    pZip->footer(kZipExample);
    pZip->add_option("BUNDLE_DIR", zip.strBundle, "the bundle folder")->type_name("")->required();
    pZip->add_option("--out", zip.strOut, "the zip file to write (default: BUNDLE_DIR.zip beside it)")->type_name("FILE");
    pZip->add_option("--names", strNames,
                     "names in code page 932 (what Japanese Windows reads) or in UTF-8 with the flag that says so "
                     "(what unzip on Linux reads); default: cp932 for Update.exe, utf8 for the native Update")
        ->type_name("cp932|utf8")
        ->check(CLI::IsMember({"cp932", "utf8"}));
    pZip->add_flag("--allow-extra", zip.bAllowExtra,
                   "also store data files that no entry of Updateinf.dat lists (each with a warning)");
    AddProgramSigning(*pZip, zip.program, "program-");

    KeygenOptions keygen;
    CLI::App* pKeygen = app.add_subcommand("keygen", "make a signing key pair (native build only)");
    pKeygen->footer(kKeygenExample);
    pKeygen->add_option("--key", keygen.strKey, "the private key to write (PEM, readable by its owner alone)")
        ->type_name("FILE")
        ->required();
    pKeygen->add_option("--public", keygen.strPublic,
                        "the public key to write, ready to install as Updatekey.dat")
        ->type_name("FILE")
        ->required();

    SignOptions sign;
    CLI::App* pSign = app.add_subcommand("sign", "write a bundle's signed catalog, Updateinf.sig (native build only)");
    pSign->footer(kSignExample);
    pSign->add_option("BUNDLE_DIR", sign.strBundle, "the bundle folder")->type_name("")->required();
    pSign->add_option("--key", sign.strKey, "the private key (PEM) from updtool keygen or openssl genpkey")
        ->type_name("FILE")
        ->required();
    std::string strSignRelease, strSignAppliesFrom;
    // Sign is the only caller that passes a removal list, so only sign accepts --remove.
    AddReleaseNumber(*pSign, strSignRelease, sign.release.strLabel, strSignAppliesFrom, &sign.release.removals);

    SignProgramOptions signProgram;
    CLI::App* pSignProgram = app.add_subcommand(
        "sign-program", "sign the bundle's Update.exe with a code-signing certificate (Authenticode; native build only)");
    pSignProgram->footer(kSignProgramExample);
    pSignProgram->add_option("BUNDLE_DIR", signProgram.strBundle, "the bundle folder")->type_name("")->required();
    // An empty prefix gives sign-program the bare names --cert, --key, --pkcs12 and so on.
    AddProgramSigning(*pSignProgram, signProgram.signing, "");

    RegisterOptions registerOptions;
    CLI::App* pRegister = app.add_subcommand(
        "register", "record a native install's folder in the registry file the program reads (Linux)");
    pRegister->footer(kRegisterExample);
    pRegister->add_option("--key", registerOptions.strKey, "the key under HKEY_CURRENT_USER that Updateinf.dat names")
        ->type_name("KEY")
        ->required();
    pRegister->add_option("--value", registerOptions.strValue, "the value's name that Updateinf.dat names")
        ->type_name("VALUE")
        ->required();
    CLI::Option* pDir = pRegister->add_option("--dir", registerOptions.strDir, "the install folder")->type_name("DIR");
    CLI::Option* pWindowsDir =
        pRegister
            ->add_option("--windows-dir", registerOptions.strWindowsDir,
                         "the install folder as Windows names it, written as given (an install under Wine: "
                         "the file then goes to the prefix with regedit)")
            ->type_name("'C:\\FOLDER\\'")
            ->excludes(pDir);
    CLI::Option_group* pFolder = pRegister->add_option_group("folder");
    pFolder->add_options(pDir, pWindowsDir);
    // The group requires exactly one of its options, matching the choice shown in kRegisterUsage.
    pFolder->require_option(1);
    pRegister->add_option("--file", registerOptions.strFile,
                          "the registry file (default: the one the program reads here, $UPDATE_REGISTRY_FILE or "
                          "~/.config/update/registry.reg of the user who runs the update)")
        ->type_name("FILE");

    RecordReleaseOptions record;
    std::string strRecordRelease;
    CLI::App* pRecord = app.add_subcommand(
        "record-release", "write Updaterelease.dat, the installed release, for a product's installer");
    pRecord->footer(kRecordReleaseExample);
    pRecord->add_option("--release", strRecordRelease, "the installed release's number")
        ->type_name("N")
        ->check(Unsigned64())
        ->required();
    pRecord->add_option("--label", record.strLabel, "its name for people, e.g. 1.0.0")->type_name("TEXT")->required();
    pRecord->add_option("--out", record.strOut, "the file to write (Updaterelease.dat in the install folder)")
        ->type_name("FILE")
        ->required();

    // The table is searched by the first argument only; parsing and help still go through CLI11's
    // own sub-apps.
    const Command commands[] = {
        {"build", kBuildUsage, pBuild, [&] { return RunBuild(build, out, err); }},
        {"check", kCheckUsage, pCheck, [&] { return RunCheck(check, out, err); }},
        {"dump", kDumpUsage, pDump, [&] { return RunDump(dump, out, err); }},
        {"uninstall-manifest", kUninstallManifestUsage, pUninstall,
         [&] { return RunUninstallManifest(uninstall, out, err); }},
        {"diff", kDiffUsage, pDiff, [&] { return RunDiff(diff, out, err); }},
        {"preview", kPreviewUsage, pPreview, [&] { return RunPreview(preview, out, err); }},
        {"zip", kZipUsage, pZip, [&] { return RunZip(zip, out, err); }},
        {"keygen", kKeygenUsage, pKeygen, [&] { return RunKeygen(keygen, out, err); }},
        {"sign", kSignUsage, pSign, [&] { return RunSign(sign, out, err); }},
        {"record-release", kRecordReleaseUsage, pRecord, [&] { return RunRecordRelease(record, out, err); }},
        {"sign-program", kSignProgramUsage, pSignProgram, [&] { return RunSignProgram(signProgram, out, err); }},
        {"register", kRegisterUsage, pRegister, [&] { return RunRegister(registerOptions, out, err); }},
    };

    // With no arguments the usage goes to err and the exit is a usage error, not a help request.
    if (args.empty()) {
        err << "usage: updtool COMMAND [OPTIONS]\n\n" << app.help();
        return TOOL_USAGE;
    }
    const Command* pCommand = nullptr;
    for (const Command& command : commands) {
        // Names are distinct, so at most one entry matches; the match must be exact.
        if (args[0] == command.pszName) pCommand = &command;
    }
    // A first argument that is an option, such as --help, goes on to CLI11 with pCommand null; any
    // other unknown word is refused here.
    if (pCommand == nullptr && !IsOption(args[0])) {
        err << "updtool: unknown command '" << ShowUtf8(args[0]) << "'\n\n" << app.help();
        return TOOL_USAGE;
    }

    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        // CLI11 reports help requests and parse errors as exceptions, handled below; on success
        // each option has been written into its local.
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        // When a subcommand was named, only its help is printed (its description, options and
        // example); otherwise the help of the whole tool is printed.
        out << (pCommand != nullptr ? pCommand->pApp->help("updtool") : app.help());
        return TOOL_OK;
    } catch (const CLI::CallForAllHelp&) {
        out << app.help("", CLI::AppFormatMode::All);
        return TOOL_OK;
    } catch (const CLI::ParseError& e) {
        if (pCommand == nullptr) {
            err << "updtool: " << e.what() << "\n\n" << app.help();
            return TOOL_USAGE;
        }
        // A parse error under a named subcommand is reported with that subcommand's one-line
        // usage, and the result of UsageError is returned.
        return CommandReport(pCommand->pszName, pCommand->pszUsage, err).UsageError(e.what());
    }

    // Both were checked by their validators.
    ParseAmountMode(strAmount.empty() ? "bytes" : strAmount, build.amount);
    // Only the chosen subcommand reads its copy, so giving every options struct the same mode is
    // harmless for the others.
    uninstall.amount = diff.amount = build.amount;
    // Without --info, dwInfo keeps the value set by BuildOptions' own initializer, and diff then
    // copies it.
    if (!strInfo.empty()) ParseUnsigned32(strInfo, build.dwInfo);
    diff.dwInfo = build.dwInfo;
    // A progress display is asked for only when the caller says the output is a terminal.
    diff.bProgress = bTerminal;
    // If --names was not given, the choice is left to the zip command by platform: cp932 for
    // Update.exe, utf8 for the native Update, as the option's help says.
    zip.names = strNames == "utf8" ? ZIP_NAMES_UTF8 : strNames == "cp932" ? ZIP_NAMES_CP932 : ZIP_NAMES_BY_PLATFORM;
    zip.bProgress = bTerminal;
    // bGiven records whether --release was given at all. The applies-from number is changed only
    // when its text is not empty.
    const auto takeRelease = [](ReleaseOptions& release, const std::string& strNumber, const std::string& strFrom) {
        release.bGiven = !strNumber.empty();
        if (release.bGiven) ParseUnsigned64(strNumber, release.nRelease);
        if (!strFrom.empty()) ParseUnsigned64(strFrom, release.nAppliesFrom);
    };
    takeRelease(diff.release, strDiffRelease, strDiffAppliesFrom);
    takeRelease(sign.release, strSignRelease, strSignAppliesFrom);
    // This runs for every subcommand; unless record-release was chosen, the text is empty and only
    // record-release's run reads record.
    ParseUnsigned64(strRecordRelease, record.nRelease);

    // Nothing the input holds may end the program without its message.
    try {
        // Exceptions the command throws become a message and TOOL_FAILED rather than ending the
        // process.
        return pCommand->run();
    } catch (const std::bad_alloc&) {
        // bad_alloc is caught before std::exception, which it derives from, so running out of
        // memory gets a message of its own instead of the library's what() text.
        err << "updtool: " << pCommand->pszName << ": out of memory\n";
    } catch (const std::exception& e) {
        err << "updtool: " << pCommand->pszName << ": " << e.what() << "\n";
    }
    return TOOL_FAILED;
}
