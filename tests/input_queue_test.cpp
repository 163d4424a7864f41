// Discarding the thread's queued input: keys and clicks go, every other
// message stays where it was.
#include <gtest/gtest.h>

#include <vector>

#include "input_queue.h"
#include "winapi.h"

namespace {

// What waits in the thread's queue, taken out in order.
std::vector<UINT> TakeQueued() {
    std::vector<UINT> messages;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) messages.push_back(msg.message);
    return messages;
}

TEST(InputQueueTest, KeysAndClicksGoOtherMessagesStay) {
    TakeQueued();
    const UINT kStays = WM_USER + 7;
    // Enter held down and a click, between two messages of the program's own.
    ASSERT_TRUE(PostMessageA(nullptr, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0));
    for (UINT uMsg : {WM_KEYDOWN, WM_CHAR, WM_KEYDOWN, WM_CHAR, WM_KEYUP}) {
        ASSERT_TRUE(PostMessageA(nullptr, uMsg, VK_RETURN, 0));
    }
    for (UINT uMsg : {WM_LBUTTONDOWN, WM_LBUTTONUP}) ASSERT_TRUE(PostMessageA(nullptr, uMsg, 0, 0));
    ASSERT_TRUE(PostMessageA(nullptr, kStays, 0, 0));

    DiscardQueuedInput();
    EXPECT_EQ((std::vector<UINT>{WM_COMMAND, kStays}), TakeQueued());
}

}  // namespace
