/*
 * Runs the TCP client against real loopback sockets, all on one thread. That works because the
 * kernel finishes a handshake for a listening socket before accept is called, so a test connects
 * first and accepts later. Limits are measured on the steady clock: the lower bound shows that a
 * call waited, the loose upper bound that it gave up.
 */
#include "_Drv_TCP.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// A listening socket on a free loopback port; accepts (and keeps) one connection on request.
struct Listener
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int port = 0;
    // Zero is a valid descriptor, so -1 marks that no connection is held. A test that closes the
    // peer itself must put -1 back, or the destructor closes the same number again.
    int peer = -1;
    Listener()
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still zero here, which lets the kernel choose a free one; getsockname can
        // report it only after the bind.
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd, 4);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    void accept_one() { peer = accept(fd, nullptr, nullptr); }
    ~Listener()
    {
        if (peer >= 0)
            close(peer);
        close(fd);
    }
};

} // namespace

TEST(DrvTcp, AddressFromText)
{
    const struct
    {
        const char* text;
        uint8_t b[4];
    } cases[] = {
        {"127.0.0.1", {127, 0, 0, 1}},
        {"192.168.10.200", {192, 168, 10, 200}},
        {"257.1.1.1", {1, 1, 1, 1}}, // the low byte of each number
    };
    for (const auto& c : cases) {
        // Copying the four bytes gives the value in network order on any host, so the test needs
        // no byte swapping.
        uint32_t want;
        std::memcpy(&want, c.b, 4);
        EXPECT_EQ(Addr_From_Text(c.text), want) << c.text;
    }
    for (const char* bad : {"", "1.2.3", "a.b.c.d", "1.2.3.4.5", "1..2.3", "host.example"})
        EXPECT_EQ(Addr_From_Text(bad), 0u) << bad;
}

TEST(DrvTcp, ConnectSendReceiveClose)
{
    Listener l;
    TTCPClient c;
    c.Host = "127.0.0.1";
    c.Port = l.port;
    ASSERT_TRUE(c.Connect(1000));
    EXPECT_NE(c.Sock, 0);
    const int sock = c.Sock;
    EXPECT_FALSE(c.Connect(1000)); // refused while connected, connection kept
    EXPECT_EQ(c.Sock, sock);
    l.accept_one();

    EXPECT_TRUE(c.Send("", 0, 100));
    EXPECT_TRUE(c.Send("hello", 5, 1000));
    char got[16] = {};
    ASSERT_EQ(recv(l.peer, got, sizeof got, 0), 5);
    EXPECT_STREQ(got, "hello");

    const auto t0 = std::chrono::steady_clock::now();
    char buf[64];
    // Recv gives 0 for a timeout as well as for a closed peer; only the elapsed time shows that
    // this was a wait.
    EXPECT_EQ(c.Recv(buf, sizeof buf, 100), 0); // nothing pending
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, std::chrono::milliseconds(90));
    EXPECT_LT(waited, std::chrono::milliseconds(1000));

    send(l.peer, "world", 5, 0);
    EXPECT_EQ(c.Recv(buf, sizeof buf, 1000), 5);
    close(l.peer);
    l.peer = -1;
    EXPECT_EQ(c.Recv(buf, sizeof buf, 1000), 0); // the server closed

    // A peer that takes nothing more: a send larger than the socket buffers ends at its limit, as a failure.
    {
        Listener quiet;
        TTCPClient q;
        q.Host = "127.0.0.1";
        q.Port = quiet.port;
        ASSERT_TRUE(q.Connect(1000));
        quiet.accept_one();
        // 64 << 20 is 67,108,864 bytes, and the peer never reads, so the send stalls once the
        // buffers fill.
        const std::vector<char> big(64u << 20, 'b');
        const auto s0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(q.Send(big.data(), int32_t(big.size()), 300));
        EXPECT_LT(std::chrono::steady_clock::now() - s0, std::chrono::seconds(3));
    }

    EXPECT_TRUE(c.Close());
    EXPECT_EQ(c.Sock, 0);
    EXPECT_FALSE(c.Close());
    EXPECT_FALSE(c.Send("x", 1, 10));
    EXPECT_EQ(c.Recv(buf, sizeof buf, 10), 0);
}

TEST(DrvTcp, ConnectFailures)
{
    int port;
    {
        // The inner scope closes the listener but keeps its port number, so the connect below is
        // refused.
        Listener l;
        port = l.port;
    } // nothing listens there any more
    TTCPClient c;
    c.Host = "127.0.0.1";
    c.Port = port;
    EXPECT_FALSE(c.Connect(200));
    EXPECT_EQ(c.Sock, 0);
    EXPECT_FALSE(c.Connected);

    c.Host = "not an address";
    EXPECT_FALSE(c.Connect(200));

    // A server whose accept queue is full never answers: the connect runs into the limit.
    Listener full;
    // A second listen on the same socket cuts its backlog from 4 to 0. The fillers then occupy the
    // queue; their results are not checked, since some are expected to time out themselves.
    listen(full.fd, 0);
    TTCPClient filler[3];
    for (auto& f : filler) {
        f.Host = "127.0.0.1";
        f.Port = full.port;
        f.Connect(100);
    }
    c.Host = "127.0.0.1";
    c.Port = full.port;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(c.Connect(300));
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_LT(waited, std::chrono::seconds(2));
    EXPECT_EQ(c.Sock, 0);
}
