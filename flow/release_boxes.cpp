#include "release_boxes.h"

#include "format.h"
#include "log_services.h"
#include "release_label.h"
#include "texts.h"

namespace {

// A label as the box shows it: in the code page, or where it has no form
// there, its number's reading.
std::string ShownLabel(const std::string& strLabel, uint64_t nRelease) {
    std::string strText;
    return Utf8ToCodePageText(strLabel, strText) ? strText : ReleaseNumberText(nRelease);
}

// A label is at most 64 bytes of UTF-8 and no shorter in the code page
// than its characters, so the text always fits.
std::string Formatted(const char* pszFormat, const std::string& strArg) {
    char szText[256];
    FormatText(szText, sizeof szText, pszFormat, strArg.c_str());
    return szText;
}

}  // namespace

std::string ReleaseBoxText(const char* pszFirstLine, const ReleaseJudgement& judgement, const CatalogRelease& release) {
    std::string strText = pszFirstLine;
    if (judgement.verdict != RELEASE_OLDER && judgement.verdict != RELEASE_NOT_APPLICABLE) return strText;
    const std::string strInstalled = judgement.bRecorded
                                         ? ShownLabel(judgement.installed.strLabel, judgement.installed.nRelease)
                                         : std::string(TEXT_NO_VERSION_RECORDED);
    strText += "\n" + Formatted(TEXT_INSTALLED_VERSION_FORMAT, strInstalled);
    strText += judgement.verdict == RELEASE_OLDER
                   ? Formatted(TEXT_UPDATE_VERSION_FORMAT, ShownLabel(release.strLabel, release.nRelease))
                   : Formatted(TEXT_APPLIES_FROM_FORMAT, ReleaseNumberText(release.nAppliesFrom));
    return strText;
}
