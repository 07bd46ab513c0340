#include "WorkRelay.h"

#include "MessageBox.h"
#include "TestSeams.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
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

// An exception of a run reaches the caller once the work has ended and every hand-over has run: what the
// work raised, or else what a posted hand-over raised, comes out of Run; a Call's comes out of the Call, in
// the work, which may handle it.
TEST(WorkRelay, ExceptionsReachTheCaller)
{
    const struct
    {
        const char* name;
        int throw_at;     // the item whose hand-over raises; -1 for none
        bool work_throws; // the work raises once it has handed everything over
        bool as_call;     // the raising item is a Call
        const char* out_of_run;
    } cases[] = {
        {"from the work", -1, true, false, "work"},
        {"from a posted hand-over", 3, false, false, "item 3"},
        {"both raise: the work's counts", 3, true, false, "work"},
        {"from a Call", 5, false, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TWorkRelay relay;
        int ran = 0;
        std::string seen_by_work, seen_by_caller;
        try {
            relay.Run([&] {
                for (int i = 0; i < 10; ++i) {
                    auto item = [&, i] {
                        ++ran;
                        if (i == c.throw_at)
                            throw std::runtime_error("item " + std::to_string(i));
                    };
                    if (c.as_call && i == c.throw_at) {
                        try {
                            relay.Call(item);
                        } catch (const std::runtime_error& e) {
                            seen_by_work = e.what();
                        }
                    } else {
                        relay.Post(item);
                    }
                }
                if (c.work_throws)
                    throw std::runtime_error("work");
            });
        } catch (const std::runtime_error& e) {
            seen_by_caller = e.what();
        }
        EXPECT_EQ(ran, 10) << "hand-overs were lost with the exception";
        EXPECT_EQ(seen_by_caller, c.out_of_run ? c.out_of_run : "");
        EXPECT_EQ(seen_by_work, c.as_call ? "item 5" : "");
    }
}

namespace {

// The object whose work runs: its destructor stops the work and abandons the relay, as the transfer
// components do, and notes whether the work had ended by the time it went on.
struct RelayOwner
{
    TWorkRelay* relay = nullptr;
    std::atomic<bool> stop{false};
    std::atomic<bool> work_ended{false};
    bool* ended_before_gone = nullptr;
    ~RelayOwner()
    {
        stop = true;
        relay->Abandon();
        *ended_before_gone = work_ended;
    }
};

} // namespace

// The owner deleted while its work runs: from a posted hand-over with more queued behind it, from one under
// a message box (by a timer in the box's loop) and from a Call's hand-over that the work waits for. The
// destructor goes on only once the work has ended, nothing handed over runs after it, the waiting Call
// lets the work go, and Run returns quietly.
TEST(WorkRelay, AbandonedRunDropsItsHandOversAndWaitsForTheWork)
{
    enum Way
    {
        Posted,
        UnderABox,
        FromACall
    };
    const struct
    {
        const char* name;
        Way way;
    } ways[] = {{"from a posted hand-over", Posted},
                {"from a hand-over under a message box", UnderABox},
                {"from a Call", FromACall}};
    for (const auto& w : ways) {
        SCOPED_TRACE(w.name);
        TWorkRelay relay;
        bool ended_before_gone = false, gone = false;
        auto* owner = new RelayOwner;
        owner->relay = &relay;
        owner->ended_before_gone = &ended_before_gone;
        int after = 0;
        auto destroy = [&] {
            if (!gone)
                delete owner;
            gone = true;
        };
        QTimer killer;
        killer.setSingleShot(true);
        QObject::connect(&killer, &QTimer::timeout, destroy);
        EXPECT_NO_THROW(relay.Run([&] {
            // The owner is read here only while it lives: its destructor waits for this to end.
            RelayOwner* o = owner;
            for (int i = 0; !o->stop; ++i) {
                if (i == 20 && w.way == FromACall) {
                    relay.Call(destroy);
                } else if (i == 20 && w.way == Posted) {
                    // The ones behind it are queued before it runs.
                    relay.Post(destroy);
                    for (int k = 0; k < 50; ++k)
                        relay.Post([&] { after += gone; });
                } else if (i == 20) {
                    relay.Post([&] {
                        killer.start(100);
                        Dialog_Auto_Close_Ms = 1000;
                        MessageBoxW(0, u"relay", u"relay", MB_OK);
                        Dialog_Auto_Close_Ms = -1;
                    });
                } else {
                    relay.Post([&] { after += gone; });
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            o->work_ended = true;
            throw std::runtime_error("raised after the stop: nobody is left to take it");
        }));
        EXPECT_TRUE(gone);
        EXPECT_TRUE(ended_before_gone) << "the owner went while its work still ran";
        EXPECT_TRUE(relay.Abandoned());
        EXPECT_EQ(after, 0) << "hand-overs ran after the owner was deleted";
    }
}
