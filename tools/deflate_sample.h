// Whether a file is worth deflating into a zip: already compressed data
// (images, video, archives) is stored as it is, which takes far less time
// and gives a zip no larger.
#pragma once

#include <cstdint>
#include <string>

// Deflates a sample from the start of the file at its fastest level and
// says whether it shrank by at least a twentieth. Files too small for the
// sample to save time are always deflated; one that cannot be read is
// judged when it is zipped, so it counts as worth it here.
bool WorthDeflating(const std::string& strPath, uint64_t nSize);
