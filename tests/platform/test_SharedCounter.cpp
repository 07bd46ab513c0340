/*
 * Exercises TSharedCounter between real processes, since its count lives in named shared memory.
 * Each counting test registers a counter of its own, forks children through Child, reads from one
 * pipe what each child saw, and lets it end with a byte on the other. Reading the answer comes
 * before any check of the count, because it proves that the child has registered; finish() comes
 * before the next check, because it waits until the child is gone. The last test needs no process
 * and checks how a path becomes a memory name.
 */
#include "SharedCounter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

String test_name()
{
    // The process id keeps test programs running side by side apart. Tests in one process share
    // the name, so each must end with nobody counted. A child is handed the name, as its own
    // process id would give another.
    return "/qn_counter_test_" + std::to_string(::getpid());
}

// A second process that registers, reports its count and its view of the count, then waits for a byte
// from the parent before it releases (or, with crash set, dies without releasing).
struct Child
{
    pid_t pid = -1;
    // The parent's ends of the two pipes. Only finish() closes them, so each started child needs
    // one finish().
    int to_child = -1, from_child = -1;

    static Child start(const String& name, HWND window, bool crash)
    {
        int down[2], up[2];
        if (::pipe(down) != 0 || ::pipe(up) != 0)
            return {};
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(down[1]);
            ::close(up[0]);
            int32_t answer[2] = {0, 0};
            {
                // The inner block lets the counter's destructor run before _exit, which runs no
                // destructors. That also keeps the counter inherited from the parent's test from
                // being destroyed in the child.
                TSharedCounter c;
                answer[0] = c.Register(name, window);
                answer[1] = c.Count();
                if (::write(up[1], answer, sizeof answer) != sizeof answer)
                    ::_exit(2);
                char go;
                if (::read(down[0], &go, 1) != 1)
                    ::_exit(3);
                // SIGKILL cannot be caught, so the counter's destructor never runs and the
                // registration is left behind.
                if (crash)
                    ::kill(::getpid(), SIGKILL);
            }
            ::_exit(0);
        }
        ::close(down[0]);
        ::close(up[1]);
        return Child{pid, down[1], up[0]};
    }
    bool answer(int32_t& registered, int32_t& seen)
    {
        int32_t a[2];
        // Blocks until the child has registered and written. If the child dies first, the pipe
        // ends and the short read gives false.
        if (::read(from_child, a, sizeof a) != sizeof a)
            return false;
        registered = a[0];
        seen = a[1];
        return true;
    }
    int finish()
    {
        char go = 1;
        (void)!::write(to_child, &go, 1);
        // The raw wait status is returned, so the caller can tell a normal exit from a death by
        // signal.
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(to_child);
        ::close(from_child);
        return status;
    }
};

} // namespace

TEST(SharedCounter, TwoProcessesSeeEachOther)
{
    const String name = test_name();
    TSharedCounter me;
    ASSERT_EQ(me.Register(name, 11), 1);
    EXPECT_EQ(me.View()->Window, 11u);

    Child other = Child::start(name, 22, false);
    ASSERT_GT(other.pid, 0);
    int32_t registered = 0, seen = 0;
    ASSERT_TRUE(other.answer(registered, seen));
    EXPECT_EQ(registered, 2);
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(me.Count(), 2);
    EXPECT_EQ(me.View()->Window, 22u) << "the window of the copy that registered last";

    int status = other.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(me.Count(), 1);
    me.Release();
    EXPECT_EQ(me.Count(), 0);
    // The last copy removed the memory.
    int fd = ::shm_open(name.c_str(), O_RDONLY, 0);
    EXPECT_LT(fd, 0);
    if (fd >= 0)
        ::close(fd);
}

TEST(SharedCounter, CrashedCopyDoesNotBlockTheNextStart)
{
    const String name = test_name();
    {
        Child crashed = Child::start(name, 5, true);
        int32_t registered = 0, seen = 0;
        ASSERT_TRUE(crashed.answer(registered, seen));
        EXPECT_EQ(registered, 1);
        int status = crashed.finish();
        EXPECT_TRUE(WIFSIGNALED(status));
    }
    // The crashed copy's count is still in the memory, but the next start discounts it.
    TSharedCounter me;
    // The answer would be 2 if the dead copy still counted.
    EXPECT_EQ(me.Register(name, 6), 1);

    Child crashed = Child::start(name, 7, true);
    int32_t registered = 0, seen = 0;
    ASSERT_TRUE(crashed.answer(registered, seen));
    EXPECT_EQ(registered, 2);
    crashed.finish();
    Child next = Child::start(name, 8, false);
    ASSERT_TRUE(next.answer(registered, seen));
    EXPECT_EQ(registered, 2) << "this process and the new one; the crashed one is gone";
    next.finish();
    EXPECT_EQ(me.Count(), 1);
    me.Release();
}

TEST(SharedCounter, CopiesBeyondTheSlotTableDoNotLeaveTheCountStuck)
{
    const String name = test_name();
    TSharedCounter me;
    ASSERT_EQ(me.Register(name, 1), 1);
    std::vector<Child> running;
    // 63 children and this process make 64. Waiting for each answer makes sure the slots are taken
    // before the extra copies start.
    for (int i = 0; i < 63; ++i) { // with this process, every slot of the table is taken
        running.push_back(Child::start(name, 2, false));
        int32_t registered = 0, seen = 0;
        ASSERT_TRUE(running.back().answer(registered, seen));
    }
    for (int i = 0; i < 3; ++i) {
        Child extra = Child::start(name, 3, true);
        int32_t registered = 0, seen = 0;
        ASSERT_TRUE(extra.answer(registered, seen));
        EXPECT_GT(registered, 64) << "a copy without a slot still learns it is not alone";
        extra.finish(); // killed without counting itself out
    }
    for (Child& c : running)
        c.finish();
    Child next = Child::start(name, 4, false);
    int32_t registered = 0, seen = 0;
    ASSERT_TRUE(next.answer(registered, seen));
    // With the three killed extras still counted, this would be 5.
    EXPECT_EQ(registered, 2) << "this process and the new one; the killed copies left nothing behind";
    next.finish();
    EXPECT_EQ(me.Count(), 1);
    me.Release();
}

TEST(SharedCounter, NameDropsSeparatorsAndStaysValid)
{
    EXPECT_EQ(Shm_Counter_Name("/opt/Pelworth/Quillon"), "/optPelworthQuillon");
    EXPECT_NE(Shm_Counter_Name("/a/Quillon"), Shm_Counter_Name("/b/Quillon"));
    // The path has 409 characters, more than the 255 a shared memory name may have, so it has to
    // be shortened.
    String deep = "/" + String(400, 'x') + "/Quillon";
    String n = Shm_Counter_Name(deep);
    EXPECT_LE(n.size(), 255u);
    // The search starts at 1 because the leading slash belongs to the name; no other may follow.
    EXPECT_EQ(n.find('/', 1), String::npos);
}
