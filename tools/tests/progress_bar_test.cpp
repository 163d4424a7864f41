// The progress bar's line, and that nothing is written where it is not shown.
#include <gtest/gtest.h>

#include <sstream>

#include "progress_bar.h"

namespace {

TEST(ToolProgressBarTest, TheLineShowsTheShareItemsAndBytesAgainstTheirTotals) {
    struct Case {
        uint64_t nItems, nTotalItems, nBytes, nTotalBytes;
        const char* pszLine;
    };
    const Case cases[] = {
        {0, 4, 0, 3 << 20, "zip      [------------------------]   0%  0/4 files  0/3072 KiB"},
        {2, 4, 3 << 19, 3 << 20, "zip      [############------------]  50%  2/4 files  1536/3072 KiB"},
        {4, 4, 3 << 20, 3 << 20, "zip      [########################] 100%  4/4 files  3072/3072 KiB"},
        {1, 1, 1, 2, "zip      [############------------]  50%  1/1 file  1/2 B"},
        {5101, 5101, 253ull << 20, 253ull << 20,
         "zip      [########################] 100%  5101/5101 files  253.0/253.0 MiB"},
        // Without bytes to count, the items tell the share.
        {1, 4, 0, 0, "zip      [######------------------]  25%  1/4 files  0/0 B"},
        // More read than expected (a file read twice) never runs past the end.
        {4, 4, 9, 6, "zip      [########################] 100%  4/4 files  9/6 B"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.pszLine, ProgressLine("zip", c.nItems, c.nTotalItems, c.nBytes, c.nTotalBytes, "file", "files"));
    }
}

TEST(ToolProgressBarTest, DrawnInPlaceEndedByFinishOrWhenLeftAndNeverWhenNotShown) {
    for (bool bShown : {false, true}) {
        std::ostringstream err;
        {
            ProgressBar bar(err, bShown, "copy", 2, 100);
            bar.Update(1, 50);
            bar.Finish();
        }
        EXPECT_EQ(bShown ? "\rcopy     [############------------]  50%  1/2 files  50/100 B"
                           "\rcopy     [########################] 100%  2/2 files  100/100 B\n"
                         : "",
                  err.str());
    }
    // A bar left unfinished (the command failed) ends its line without claiming the end.
    std::ostringstream err;
    {
        ProgressBar bar(err, true, "copy", 2, 100);
        bar.Update(1, 50);
    }
    EXPECT_EQ("\rcopy     [############------------]  50%  1/2 files  50/100 B\n", err.str());
}

}  // namespace
