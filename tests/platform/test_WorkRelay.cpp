#include "WorkRelay.h"

#include "MessageBox.h"
#include "TestSeams.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// What one run saw of its hand-overs on the calling thread.
struct Seen
{
    std::vector<int> order;
    bool wrong_thread = false;
    int during_box = 0; // hand-overs run while the message box stood
};

// The work hands over Count numbered items, one of them a Call whose answer it checks, and from the first
// item on the calling thread opens a message box that closes itself: the later items run inside its loop.
void run_relay(TWorkRelay& relay, Seen& seen, bool open_box)
{
    constexpr int Count = 400;
    const std::thread::id caller = std::this_thread::get_id();
    bool in_box = false;
    int answer = 0;
    relay.Run([&] {
        for (int i = 0; i < Count; ++i) {
            auto item = [&, i] {
                seen.wrong_thread |= std::this_thread::get_id() != caller;
                seen.order.push_back(i);
                seen.during_box += in_box;
                if (i == 0 && open_box) {
                    in_box = true;
                    Dialog_Auto_Close_Ms = 300;
                    MessageBoxW(0, u"relay", u"relay", MB_OK);
                    Dialog_Auto_Close_Ms = -1;
                    in_box = false;
                }
            };
            if (i == Count / 2) {
                relay.Call([&] {
                    item();
                    answer = 42;
                });
                EXPECT_EQ(answer, 42) << "a Call returned before it had run";
            } else {
                relay.Post(item);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(i % 7 == 0 ? 2000 : 0));
        }
    });
    ASSERT_EQ(seen.order.size(), size_t(Count)) << "Run returned before every hand-over had run";
    for (int i = 0; i < Count; ++i)
        ASSERT_EQ(seen.order[size_t(i)], i);
    EXPECT_FALSE(seen.wrong_thread);
}

} // namespace

// Hand-overs run on the calling thread in the order they were made, all of them before Run returns, and go
// on running inside a modal loop that one of them opens (the interface thread's case).
TEST(WorkRelay, HandOversRunInOrderOnTheCallingThreadAlsoUnderAModalLoop)
{
    TWorkRelay relay;
    Seen seen;
    run_relay(relay, seen, true);
    EXPECT_GT(seen.during_box, 10) << "nothing was delivered while the message box stood";
    EXPECT_FALSE(relay.On_Worker());
}

// A caller without an event loop (a worker thread of its own) gets its hand-overs from Run's wait.
TEST(WorkRelay, ACallerWithoutAnEventLoopGetsItsHandOversToo)
{
    Seen seen;
    std::thread caller([&] {
        TWorkRelay relay;
        run_relay(relay, seen, false);
    });
    caller.join();
    EXPECT_EQ(seen.order.size(), 400u);
}
