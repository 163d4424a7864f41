// The text of a box that stops a run at the release decision: its first line
// as ever and, for an older update or one for another release, a second line
// naming the installed version and the update's, in the system code page.
#pragma once

#include <string>

#include "release_decision.h"

// pszFirstLine is the box's text in the code page; release is the update's.
std::string ReleaseBoxText(const char* pszFirstLine, const ReleaseJudgement& judgement, const CatalogRelease& release);
