// An upload goes on while a window of the program waits for an answer: a message box, a modal form or a file
// dialog opened during the transfer runs its own event loop, and the bytes keep going out and the progress
// keeps coming meanwhile.
#include "VCL_WebXfer.h"

#include "FileDialog.h"
#include "MessageBox.h"
#include "ModalCases.h"
#include "NetTestSupport.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace VCL_WebXfer;
using modaltest::now_ms;
using nettest::TempDir;

namespace {

const char* const Accepting_Reply = "HTTP/1.1 200 OK\r\nContent-Length:12\r\n\r\nResultCode:1";
constexpr int64_t Line_Rate = 2 << 20; // bytes a second

// The upload script behind a slow line: a small receive window read at no more than rate bytes a second, so
// that the client's socket can hold back only a little of what it is asked to send. It keeps the request
// and answers once the announced body is in.
class PacedReader
{
public:
    explicit PacedReader(int64_t rate) : m_rate(rate)
    {
        m_fd = nettest::listen_loopback(2, m_port, 16384);
        m_thread = std::thread([this] { run(); });
    }
    ~PacedReader()
    {
        m_stop = true;
        shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
        m_thread.join();
    }
    int port() const { return m_port; }
    int64_t received() const { return m_received; }
    std::string request()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_got;
    }

private:
    void run()
    {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1)
            return;
        const int c = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            return;
        const int64_t start = now_ms();
        char buf[4096];
        while (!m_stop) {
            pollfd q{c, POLLIN, 0};
            if (poll(&q, 1, 5000) != 1)
                break;
            const ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            bool complete = false;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_got.append(buf, size_t(n));
                const size_t blank = m_got.find("\r\n\r\n");
                const size_t at = m_got.find("Content-Length: ");
                complete = blank != std::string::npos && at != std::string::npos &&
                           m_got.size() >= blank + 4 + std::strtoull(m_got.c_str() + at + 16, nullptr, 10);
            }
            m_received += n;
            if (complete) {
                send(c, Accepting_Reply, std::strlen(Accepting_Reply), MSG_NOSIGNAL);
                break;
            }
            const int64_t due = start + m_received * 1000 / m_rate;
            const int64_t wait = due - now_ms();
            if (wait > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        }
        close(c);
    }

    int64_t m_rate;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int64_t> m_received{0};
    std::mutex m_mutex;
    std::string m_got;
    std::thread m_thread;
};

} // namespace

// For each kind of modal window: opened by a timer while an order goes out over a 2 MiB/s line, it stays
// open for a second, in which the server reads at least 40 % of what the line carries in a second (far more
// than the client's socket can hold back) and progress events keep arriving; then the order finishes whole.
TEST(WebXferModal, UploadGoesOnWhileAModalWindowWaits)
{
    ASSERT_TRUE(File_Dialog_Answer == nullptr);
    TempDir dir;
    const std::string file = dir / "order.bin";
    const size_t size = size_t(6) << 20;
    nettest::write_random_file(file, size);
    const std::string content = nettest::read_file(file);
    for (const modaltest::ModalCase& c : modaltest::Modal_Cases) {
        SCOPED_TRACE(c.name);
        PacedReader peer(Line_Rate);
        TWebXfer x;
        x.Retry_Max = 1;
        x.Retry_TimeOut = 10000;
        x.Host = "127.0.0.1:" + std::to_string(peer.port()) + "/up";
        x.XferFiles.Add(file);
        int events = 0, last_percent = -1;
        x.OnStatus = [&](const TXferStatus& s) {
            ++events;
            if (s.State == 2)
                last_percent = s.Percent;
        };
        int64_t bytes_before = 0, bytes_after = 0, open_ms = 0;
        int events_before = 0, events_after = 0, percent_before = 0, percent_after = 0;
        bool shown = false;
        QTimer opener;
        opener.setSingleShot(true);
        QObject::connect(&opener, &QTimer::timeout, [&] {
            shown = true;
            bytes_before = peer.received();
            events_before = events;
            percent_before = last_percent;
            const int64_t t0 = now_ms();
            c.open();
            open_ms = now_ms() - t0;
            bytes_after = peer.received();
            events_after = events;
            percent_after = last_percent;
        });
        opener.start(300);
        ASSERT_TRUE(x.Xfer_Start());
        ASSERT_TRUE(shown);
        ASSERT_GE(open_ms, modaltest::Modal_Ms - 50);
        const int64_t moved = bytes_after - bytes_before;
        std::printf("[ modal    ] %s open %lld ms: %lld bytes reached the server (%.0f %% of the line), "
                    "%d events, %d %% -> %d %%\n",
                    c.name, (long long)open_ms, (long long)moved, 100.0 * moved * 1000 / open_ms / Line_Rate,
                    events_after - events_before, percent_before, percent_after);
        EXPECT_GT(moved, 0) << "nothing went out under the window";
        EXPECT_GE(double(moved) * 1000 / double(open_ms), Line_Rate * modaltest::Rate_Share);
        EXPECT_GT(percent_after, percent_before) << "the progress stood still under the modal window";
        const std::string got = peer.request();
        const size_t body = got.find("Content-Type: text/plain\r\n\r\n");
        ASSERT_NE(body, std::string::npos);
        EXPECT_TRUE(got.compare(body + 28, size, content) == 0) << "the order did not arrive whole";
    }
}

// A stop given while the modal window still waits takes effect at once: nothing more reaches the server
// though the window stays open, and the upload then reports its failure.
TEST(WebXferModal, StopUnderAModalWindowEndsTheUploadAtOnce)
{
    TempDir dir;
    const std::string file = dir / "order.bin";
    nettest::write_random_file(file, size_t(6) << 20);
    PacedReader peer(Line_Rate);
    TWebXfer x;
    x.Retry_TimeOut = 10000;
    x.Host = "127.0.0.1:" + std::to_string(peer.port()) + "/up";
    x.XferFiles.Add(file);
    bool stopped_seen = false;
    x.OnStatus = [&](const TXferStatus& s) {
        stopped_seen |= s.State == 5 && s.Msg.find("Stop") != String::npos;
    };
    int64_t at_stop = 0, at_close = 0;
    QTimer opener, stopper;
    opener.setSingleShot(true);
    stopper.setSingleShot(true);
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        x.Cancel();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        at_stop = peer.received();
    });
    QObject::connect(&opener, &QTimer::timeout, [&] {
        modaltest::AutoClose close(1500);
        stopper.start(300);
        MessageBoxW(0, u"주문을 전송하는 중입니다.", u"확인", MB_YESNO | MB_ICONQUESTION);
        at_close = peer.received();
    });
    opener.start(300);
    EXPECT_FALSE(x.Xfer_Start());
    ASSERT_GT(at_stop, 0);
    EXPECT_LE(at_close - at_stop, 65536) << "bytes still went out after the stop";
    EXPECT_TRUE(stopped_seen);
}

// The handlers run while the transfer's thread works: one that starts the same component again gets false
// at once, and the running upload still arrives whole.
TEST(WebXferModal, StartFromAHandlerOfTheRunningTransferIsRefused)
{
    TempDir dir;
    const std::string file = dir / "order.bin";
    const size_t size = size_t(1) << 20;
    nettest::write_random_file(file, size);
    PacedReader peer(int64_t(8) << 20);
    TWebXfer x;
    x.Retry_Max = 1;
    x.Retry_TimeOut = 10000;
    x.Host = "127.0.0.1:" + std::to_string(peer.port()) + "/up";
    x.XferFiles.Add(file);
    int nested = 0, refused = 0;
    x.OnStatus = [&](const TXferStatus& s) {
        if (s.State == 2 && nested < 3) {
            ++nested;
            refused += !x.Xfer_Start();
        }
    };
    ASSERT_TRUE(x.Xfer_Start());
    EXPECT_EQ(nested, 3);
    EXPECT_EQ(refused, 3);
    const std::string got = peer.request();
    const size_t body = got.find("Content-Type: text/plain\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_TRUE(got.compare(body + 28, size, nettest::read_file(file)) == 0);
}
