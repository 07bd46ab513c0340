// The whole-buffer read and write under the settings file, the document writer, the trash, the file copy,
// the detached start and the updater: every byte or a failure, never a short transfer taken as done.
#include "FdIo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <thread>
#include <vector>

namespace {

struct Pipe
{
    int fd[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe2(fd, O_CLOEXEC), 0); }
    ~Pipe()
    {
        close_read();
        close_write();
    }
    void close_read()
    {
        if (fd[0] >= 0)
            ::close(fd[0]);
        fd[0] = -1;
    }
    void close_write()
    {
        if (fd[1] >= 0)
            ::close(fd[1]);
        fd[1] = -1;
    }
};

std::vector<char> pattern(size_t n)
{
    std::vector<char> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<char>(i * 7 + i / 251);
    return v;
}

} // namespace

TEST(FdIo, MoreThanAPipeHoldsGoesThroughWhole)
{
    // Four megabytes, far past the pipe's buffer: the reader takes them in uneven bites.
    const auto data = pattern(size_t(4) << 20);
    Pipe p;
    std::vector<char> got;
    std::thread reader([&] {
        char buf[3001];
        ssize_t n;
        while ((n = ::read(p.fd[0], buf, sizeof buf)) > 0)
            got.insert(got.end(), buf, buf + n);
    });
    EXPECT_TRUE(Fd_Write_All(p.fd[1], data.data(), data.size()));
    p.close_write();
    reader.join();
    EXPECT_TRUE(got == data);

    Pipe q;
    const auto small = pattern(5000);
    std::thread writer([&] {
        for (size_t at = 0; at < small.size(); at += 777) {
            EXPECT_TRUE(Fd_Write_All(q.fd[1], small.data() + at, std::min<size_t>(777, small.size() - at)));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::vector<char> back(small.size());
    EXPECT_TRUE(Fd_Read_All(q.fd[0], back.data(), back.size()));
    writer.join();
    EXPECT_TRUE(back == small);
}

TEST(FdIo, FailuresAreReportedAsSuch)
{
    const auto data = pattern(10000);
    // A device that is always full.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    errno = 0;
    EXPECT_FALSE(Fd_Write_All(full, data.data(), data.size()));
    EXPECT_EQ(errno, ENOSPC);
    ::close(full);

    // Nobody reads any more.
    struct sigaction ignore
    {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old);
    {
        Pipe p;
        p.close_read();
        EXPECT_FALSE(Fd_Write_All(p.fd[1], data.data(), data.size()));
    }
    ::sigaction(SIGPIPE, &old, nullptr);

    // Not a descriptor at all.
    EXPECT_FALSE(Fd_Write_All(-1, data.data(), data.size()));
    char one;
    EXPECT_FALSE(Fd_Read_All(-1, &one, 1));

    // The data ends before the buffer is full: fewer bytes than asked for is a failure.
    Pipe p;
    ASSERT_TRUE(Fd_Write_All(p.fd[1], data.data(), 100));
    p.close_write();
    std::vector<char> back(101);
    EXPECT_FALSE(Fd_Read_All(p.fd[0], back.data(), back.size()));

    // Nothing to move is done at once, even on a closed descriptor.
    EXPECT_TRUE(Fd_Write_All(-1, data.data(), 0));
    EXPECT_TRUE(Fd_Read_All(-1, back.data(), 0));
}

namespace {
void on_signal(int) {}
} // namespace

TEST(FdIo, AnInterruptedCallGoesOn)
{
    // A handler installed without SA_RESTART: a signal that lands while the call waits breaks it off with
    // EINTR, and the transfer has to go on by itself.
    struct sigaction act
    {
    }, old{};
    act.sa_handler = on_signal;
    ::sigemptyset(&act.sa_mask);
    act.sa_flags = 0;
    ASSERT_EQ(::sigaction(SIGUSR1, &act, &old), 0);

    Pipe p;
    const auto data = pattern(64);
    std::vector<char> back(data.size());
    bool ok = false;
    std::thread reader([&] { ok = Fd_Read_All(p.fd[0], back.data(), back.size()); });
    const pthread_t waiting_thread = reader.native_handle();
    // The reader waits in read(); interrupt it a few times, then give it the data in two halves.
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::pthread_kill(waiting_thread, SIGUSR1);
    }
    EXPECT_TRUE(Fd_Write_All(p.fd[1], data.data(), 32));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::pthread_kill(waiting_thread, SIGUSR1);
    EXPECT_TRUE(Fd_Write_All(p.fd[1], data.data() + 32, 32));
    reader.join();
    EXPECT_TRUE(ok);
    EXPECT_TRUE(back == data);

    // A write that waits on a full pipe: interrupted after some bytes went, it returns that part only; before
    // any went, it fails with EINTR. Either way the rest has to follow.
    Pipe q;
    const auto big = pattern(size_t(1) << 20);
    bool written = false;
    std::thread writer([&] {
        written = Fd_Write_All(q.fd[1], big.data(), big.size());
        q.close_write(); // a writer that gave up leaves the reads below an end, not a wait
    });
    std::vector<char> came(big.size());
    constexpr size_t Bite = 20000;
    for (int i = 0; i < 3; ++i) {
        // The first signal ends the call that has filled the pipe; the second lands on the next call, which
        // finds no room.
        for (int k = 0; k < 2; ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ::pthread_kill(writer.native_handle(), SIGUSR1);
        }
        EXPECT_TRUE(Fd_Read_All(q.fd[0], came.data() + i * Bite, Bite)); // room for part of the next write
    }
    EXPECT_TRUE(Fd_Read_All(q.fd[0], came.data() + 3 * Bite, big.size() - 3 * Bite));
    writer.join();
    EXPECT_TRUE(came == big);
    ::sigaction(SIGUSR1, &old, nullptr);
    EXPECT_TRUE(written);
}
