// updtool zip in the Windows build: libzip is linked in the native build only.
#include "commands.h"
#include "options.h"
#include "tool.h"
#include "usage.h"

int RunZip(const ZipOptions&, std::ostream&, std::ostream& err) {
    return CommandReport("zip", kZipUsage, err)
        .Fail("this build has no zip; use the native updtool, or Windows' own zip folders");
}
