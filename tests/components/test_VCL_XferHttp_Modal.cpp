// A download goes on while a window of the program waits for an answer: the reply keeps being read and the
// progress keeps coming under a message box, a modal form or a file dialog opened during the transfer.
#include "VCL_XferHttp.h"

#include "ModalCases.h"
#include "NetTestSupport.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

using namespace VCL_XferHttp;
using modaltest::now_ms;
using nettest::DemoShop;
using nettest::TempDir;

// For each kind of modal window: opened by a timer while a design comes in over a slow reply (the demo shop
// sends 4 KiB pieces 2 ms apart), it stays open for a second, in which the reported bytes grow by at least
// 40 % of what the whole download averaged a second; then the file is complete and identical.
TEST(XferHttpModal, DownloadGoesOnWhileAModalWindowWaits)
{
    TempDir dir;
    const std::string root = dir / "root";
    std::filesystem::create_directories(root);
    const size_t size = size_t(4) << 20;
    nettest::write_random_file(root + "/design.bin", size);
    DemoShop shop(root);
    ASSERT_GT(shop.port(), 0);
    for (const modaltest::ModalCase& c : modaltest::Modal_Cases) {
        SCOPED_TRACE(c.name);
        const std::string target = dir / "design.qvr";
        THTTP h;
        h.HTTP().SetConnectTimeout(10000);
        h.HTTP().FileReplyCap = int64_t(size) * 2;
        h.URL_Request = shop.url("/design.bin?slow=2");
        h.XferType = xtFile;
        h.SetResult_File(target);
        int64_t bytes = 0;
        int events = 0;
        h.XferStatus = [&](THTTPProgressInfo i) {
            ++events;
            bytes = i.Bytes;
        };
        int64_t bytes_before = 0, bytes_after = 0, open_ms = 0;
        int events_before = 0, events_after = 0;
        bool shown = false;
        QTimer opener;
        opener.setSingleShot(true);
        QObject::connect(&opener, &QTimer::timeout, [&] {
            shown = true;
            bytes_before = bytes;
            events_before = events;
            const int64_t t0 = now_ms();
            c.open();
            open_ms = now_ms() - t0;
            bytes_after = bytes;
            events_after = events;
        });
        const int64_t start = now_ms();
        opener.start(300);
        h.SetActive(true);
        const int64_t elapsed = now_ms() - start;
        ASSERT_TRUE(h.Succeeded());
        ASSERT_TRUE(shown);
        ASSERT_GE(open_ms, modaltest::Modal_Ms - 50);
        ASSERT_LT(bytes_after, int64_t(size)) << "the download ended before the window closed";
        const int64_t rate = int64_t(size) * 1000 / elapsed;
        const int64_t moved = bytes_after - bytes_before;
        std::printf(
            "[ modal    ] %s open %lld ms: %lld bytes read (%.0f %% of the download's %lld a second), "
            "%d events\n",
            c.name, (long long)open_ms, (long long)moved, 100.0 * moved * 1000 / open_ms / rate,
            (long long)rate, events_after - events_before);
        EXPECT_GT(moved, 0) << "nothing came under the window";
        EXPECT_GE(double(moved) * 1000 / double(open_ms), double(rate) * modaltest::Rate_Share);
        EXPECT_EQ(nettest::read_file(target), nettest::read_file(root + "/design.bin"));
        h.SetActive(false);
    }
}

// The progress dialog's stop pressed while another window waits: the download ends at once, not when the
// window closes, and reports the stop.
TEST(XferHttpModal, CancelUnderAModalWindowStopsTheDownload)
{
    TempDir dir;
    const std::string root = dir / "root";
    std::filesystem::create_directories(root);
    nettest::write_random_file(root + "/design.bin", size_t(4) << 20);
    DemoShop shop(root);
    ASSERT_GT(shop.port(), 0);
    THTTP h;
    h.HTTP().SetConnectTimeout(10000);
    h.HTTP().FileReplyCap = int64_t(8) << 20;
    h.URL_Request = shop.url("/design.bin?slow=2");
    h.XferType = xtFile;
    h.SetResult_File(dir / "design.qvr");
    THTTPProgressInfo last;
    h.XferStatus = [&](THTTPProgressInfo i) { last = i; };
    int64_t at_cancel = -1, at_close = -1;
    int state_at_cancel = -1;
    QTimer opener, stopper, watcher;
    opener.setSingleShot(true);
    stopper.setSingleShot(true);
    // Once stopped, the report is looked for every 10 ms while the window stays open: on a busy machine it
    // may take a while to come, but it must come before the window closes.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (last.State != 3)
            return;
        at_cancel = last.Bytes;
        state_at_cancel = last.State;
        watcher.stop();
    });
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        h.Cancel();
        watcher.start(10);
    });
    QObject::connect(&opener, &QTimer::timeout, [&] {
        modaltest::AutoClose close(2500);
        stopper.start(300);
        MessageBoxW(0, u"디자인을 받는 중입니다.", u"확인", MB_YESNO | MB_ICONQUESTION);
        at_close = last.Bytes;
    });
    opener.start(300);
    h.SetActive(true);
    EXPECT_FALSE(h.Succeeded());
    EXPECT_EQ(last.State, 3);
    ASSERT_GE(at_cancel, 0);
    EXPECT_EQ(state_at_cancel, 3) << "the stop was not reported while the window was open";
    EXPECT_EQ(at_close, at_cancel) << "the download went on after its stop";
    EXPECT_FALSE(std::filesystem::exists(dir / "design.qvr"));
}
