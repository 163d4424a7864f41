// updtool record-release: the installed release's record, Updaterelease.dat,
// for a product's installer to put into the install folder beside
// Uninstallinf.dat, so that the first update finds the release installed.
#include "commands.h"
#include "host_files.h"
#include "options.h"
#include "release_label.h"
#include "release_record.h"
#include "texts.h"
#include "tool.h"
#include "usage.h"

int RunRecordRelease(const RecordReleaseOptions& options, std::ostream& out, std::ostream& err) {
    const CommandReport report("record-release", kRecordReleaseUsage, err);
    if (const char* pszProblem = ReleaseLabelProblem(options.strLabel)) {
        return report.Fail(std::string("--label: ") + pszProblem + "; nothing written");
    }
    // An installer's record: no catalog installed it, so its hash is zero.
    ReleaseRecord record;
    record.nRelease = options.nRelease;
    record.strLabel = options.strLabel;
    const std::string strBytes = ReleaseRecordBytes(record);
    std::string strTemp;
    std::string strError;
    bool bWritten = WriteFileBeside(options.strOut, strBytes, strTemp, strError);
    if (bWritten && !ReplaceHostFile(strTemp, options.strOut, strError)) {
        RemoveHostFile(strTemp);
        bWritten = false;
    }
    if (!bWritten) {
        return report.Fail("cannot write '" + ShowUtf8(options.strOut) + "': " + strError + "; nothing written");
    }
    out << "wrote " << ShowUtf8(options.strOut) << ": release " << DescribeRelease(record.strLabel, record.nRelease)
        << "\n";
    return TOOL_OK;
}
