// updtool sign-program: the bundle's Update.exe signed with the vendor's
// code-signing certificate (Authenticode), so that Windows names the vendor
// when it asks to run it with the highest rights.
#include "bundle_program.h"
#include "commands.h"
#include "file_names.h"
#include "folder_walk.h"
#include "host_files.h"
#include "options.h"
#include "texts.h"
#include "tool.h"
#include "usage.h"

int RunSignProgram(const SignProgramOptions& options, std::ostream& out, std::ostream& err) {
    const CommandReport report("sign-program", kSignProgramUsage, err);
    const std::string strProblem = ProgramSigningProblem(options.signing);
    if (!strProblem.empty()) return report.UsageError(strProblem);
    if (KindOfPath(options.strBundle) != ITEM_FOLDER) {
        return report.Fail("'" + ShowUtf8(options.strBundle) + "' is not a folder");
    }
    std::string strSigner;
    std::string strError;
    if (!SignBundleProgram(options.strBundle, options.signing, strSigner, strError)) {
        return report.Fail(strError + "; nothing changed");
    }
    out << "signed " << ShowUtf8(JoinHostPath(options.strBundle, PROGRAM_NAME_WINDOWS)) << " (Authenticode, SHA-256): "
        << strSigner << (options.signing.strTimestamp.empty() ? ", without a timestamp" : ", timestamped") << "\n";
    return TOOL_OK;
}
