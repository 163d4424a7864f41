// updtool keygen: a new signing key pair, the private key for the vendor
// alone and the public key as an Updatekey.dat for the product's installs.
#include "commands.h"
#include "folder_walk.h"
#include "host_files.h"
#include "key_text.h"
#include "options.h"
#include "signing_key.h"
#include "texts.h"
#include "tool.h"
#include "update_keys.h"
#include "usage.h"

namespace {

// Writes strBytes under strPath, which must still be free when the file is
// whole; false leaves nothing behind.
bool WriteNewFile(const std::string& strPath, const std::string& strBytes, bool bPrivate, std::string& strError) {
    std::string strTemp;
    if (!WriteFileBeside(strPath, strBytes, strTemp, strError, bPrivate)) return false;
    if (MoveToNewName(strTemp, strPath, strError)) return true;
    RemoveHostFile(strTemp);
    return false;
}

}  // namespace

int RunKeygen(const KeygenOptions& options, std::ostream& out, std::ostream& err) {
    const CommandReport report("keygen", kKeygenUsage, err);
    if (options.strKey == options.strPublic) {
        return report.UsageError("--key and --public name the same file; give two");
    }
    // A key is never replaced: an update signed with the old one could no longer be made.
    for (const std::string* pPath : {&options.strKey, &options.strPublic}) {
        if (KindOfPath(*pPath) != ITEM_MISSING) {
            return report.Fail("'" + ShowUtf8(*pPath) + "' already exists; keygen never replaces a file (give a new "
                               "name); nothing written");
        }
    }
    std::string strPem;
    P256PublicKey publicKey;
    std::string strError;
    if (!MakeSigningKey(strPem, publicKey, strError)) return report.Fail(strError + "; nothing written");
    // The file about to be written must give back the same key.
    P256PublicKey readBack;
    if (!ReadSigningKey(strPem, readBack, strError) || readBack != publicKey) {
        return report.Fail("the key made does not read back as itself; nothing written");
    }

    if (!WriteNewFile(options.strKey, strPem, true, strError)) {
        return report.Fail("cannot write '" + ShowUtf8(options.strKey) + "': " + strError + "; nothing written");
    }
    if (!WriteNewFile(options.strPublic, KeyFileBytes({publicKey}), false, strError)) {
        // The private key just made is useless without its public half.
        RemoveHostFile(options.strKey);
        return report.Fail("cannot write '" + ShowUtf8(options.strPublic) + "': " + strError + "; nothing written");
    }
    out << "wrote " << ShowUtf8(options.strKey) << " (the private key: keep it secret) and "
        << ShowUtf8(options.strPublic) << " (the public key, for Updatekey.dat): key " << KeyId(publicKey) << "\n";
    return TOOL_OK;
}
