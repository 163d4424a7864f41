// The log's failure as the run reported it (ReportLogFailure, log_services.h),
// for the native entry to say on standard error once the run is over and the
// terminal is its own again.
#pragma once

#include <string>

// The first reason reported since the last call, UTF-8 ("cannot be opened:
// error 3 (...)"); empty when the log did not fail.
std::string TakeLogFailure();
