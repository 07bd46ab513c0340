#include "Host.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

// Pools sized from the machine's core count start more threads than a pinned process can run at once.
TEST(Host, UsableCoresFollowTheAffinityMaskNotTheMachine)
{
    cpu_set_t saved;
    CPU_ZERO(&saved);
    ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
    EXPECT_EQ(Host_Usable_Cores(), unsigned(CPU_COUNT(&saved)));
    if (CPU_COUNT(&saved) < 2)
        GTEST_SKIP() << "this process may use a single core only; no smaller mask to try";
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &saved)) {
            CPU_SET(c, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    const unsigned pinned = Host_Usable_Cores();
    sched_setaffinity(0, sizeof(saved), &saved);
    EXPECT_EQ(pinned, 1u);
}

// A background worker yields to the user-interface thread: the worker's own priority drops, the thread that
// started it keeps its own.
TEST(Host, BackgroundThreadLowersOnlyItself)
{
    const auto nice_of_this_thread = [] { return getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid))); };
    const int before = nice_of_this_thread();
    int worker_before = 0, worker_after = 0;
    bool room = true;
    std::thread([&] {
        // A process started at the lowest priority leaves no step to go down; the worker first takes the
        // normal priority back, which only a privileged user may (CI runs as root).
        if (nice_of_this_thread() >= 19)
            room = setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 0) == 0;
        worker_before = nice_of_this_thread();
        Host_Background_Thread();
        worker_after = nice_of_this_thread();
    }).join();
    EXPECT_EQ(nice_of_this_thread(), before);
    if (!room) {
        // No step left to go down and none to take back: the worker stays at the lowest priority.
        EXPECT_EQ(worker_after, 19);
        return;
    }
    EXPECT_GT(worker_after, worker_before);
}
