// An AI download goes on while a window of the program waits for an answer: the reply keeps being read, the
// status keeps coming and the bar keeps moving under a message box, a modal form or a file dialog opened
// from the download's own status handler or from elsewhere meanwhile.
#include "VCL_WinHttp.h"

#include "ModalCases.h"
#include "NetTestSupport.h"

#include <QProgressBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

using namespace VCL_WinHttp;
using modaltest::now_ms;
using nettest::DemoShop;
using nettest::TempDir;

namespace {

// A package served over a slow reply: the demo shop sends 4 KiB pieces 2 ms apart.
struct SlowPackage
{
    static constexpr size_t Size = size_t(4) << 20;
    TempDir dir;
    std::string root = dir / "root";
    std::string target = dir / "pkg/model.bin";
    std::unique_ptr<DemoShop> shop;
    SlowPackage()
    {
        std::filesystem::create_directories(root);
        nettest::write_random_file(root + "/model.bin", Size);
        shop = std::make_unique<DemoShop>(root);
    }
    String url() const { return shop->url("/model.bin?slow=2"); }
    void prepare(TWinHttp& http) const
    {
        http.FileReplyCap = int64_t(Size) * 2;
        http.Info().Bytes_Total = int64_t(Size);
    }
    bool arrived_whole() const
    {
        return nettest::read_file(target) == nettest::read_file(root + "/model.bin");
    }
};

} // namespace

// For each kind of modal window, opened by the progress handler once a tenth has come and left open for a
// second: the progress handler keeps being called meanwhile, and the bytes it reports grow by at least 40 %
// of what the whole download averaged a second; then the file is complete and identical.
TEST(WinHttpModal, DownloadGoesOnWhileAWindowFromItsHandlerWaits)
{
    SlowPackage pkg;
    ASSERT_GT(pkg.shop->port(), 0);
    for (const modaltest::ModalCase& c : modaltest::Modal_Cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(pkg.target);
        TWinHttp http;
        pkg.prepare(http);
        int64_t bytes = 0, bytes_before = -1, bytes_after = -1, open_ms = 0;
        int events = 0, events_before = 0, events_after = 0;
        bool opened = false;
        http.OnStatus = [&](const TWinHttp_Info& i) {
            ++events;
            if (i.State != 2)
                return;
            bytes = i.Bytes_Done;
            if (opened || bytes < int64_t(SlowPackage::Size) / 10)
                return;
            opened = true;
            bytes_before = bytes;
            events_before = events;
            const int64_t t0 = now_ms();
            c.open();
            open_ms = now_ms() - t0;
            bytes_after = bytes;
            events_after = events;
        };
        const int64_t start = now_ms();
        ASSERT_TRUE(http.Get_File(pkg.url(), pkg.target, "model"));
        const int64_t elapsed = now_ms() - start;
        ASSERT_TRUE(opened);
        ASSERT_GE(open_ms, modaltest::Modal_Ms - 50);
        ASSERT_LT(bytes_after, int64_t(SlowPackage::Size)) << "the download ended before the window closed";
        const int64_t rate = int64_t(SlowPackage::Size) * 1000 / elapsed;
        const int64_t moved = bytes_after - bytes_before;
        std::printf(
            "[ modal    ] %s open %lld ms: %lld bytes read (%.0f %% of the download's %lld a second), "
            "%d events\n",
            c.name, (long long)open_ms, (long long)moved, 100.0 * moved * 1000 / open_ms / rate,
            (long long)rate, events_after - events_before);
        EXPECT_GT(moved, 0) << "nothing came under the window";
        EXPECT_GE(double(moved) * 1000 / double(open_ms), double(rate) * modaltest::Rate_Share);
        EXPECT_TRUE(pkg.arrived_whole());
        EXPECT_EQ(http.Info().Bytes_Done, int64_t(SlowPackage::Size));
    }
}

// The installer's way of showing a download, a memo and a bar, under a message box opened from elsewhere
// (the close question): the bar grows while the box waits.
TEST(WinHttpModal, InstallerBarMovesUnderAMessageBox)
{
    SlowPackage pkg;
    ASSERT_GT(pkg.shop->port(), 0);
    TWinHttp http;
    pkg.prepare(http);
    QProgressBar bar;
    bar.setRange(0, 100);
    http.Output_Set(1, &bar, nullptr);
    int before = -1, after = -1;
    QTimer opener;
    opener.setSingleShot(true);
    QObject::connect(&opener, &QTimer::timeout, [&] {
        before = bar.value();
        modaltest::Modal_Cases[0].open();
        after = bar.value();
    });
    opener.start(300);
    ASSERT_TRUE(http.Get_File(pkg.url(), pkg.target, "model"));
    ASSERT_GE(before, 0);
    EXPECT_LT(after, 100) << "the download ended before the box closed";
    EXPECT_GE(after - before, 15) << "the bar stood still under the message box";
    EXPECT_EQ(bar.value(), 100);
    EXPECT_TRUE(pkg.arrived_whole());
}

// A stop given while a window opened from the progress handler still waits takes effect at once: no more
// bytes are reported though the window stays open, the failure is reported meanwhile, and the target is not
// made.
TEST(WinHttpModal, CancelUnderAWindowStopsTheDownload)
{
    SlowPackage pkg;
    ASSERT_GT(pkg.shop->port(), 0);
    TWinHttp http;
    pkg.prepare(http);
    TWinHttp_Info last;
    int64_t at_cancel = -1, at_close = -1;
    String msg_at_cancel;
    bool opened = false;
    QTimer stopper, watcher;
    stopper.setSingleShot(true);
    // Once stopped, the report is looked for every 10 ms while the window stays open: on a busy machine it
    // may take a while to come, but it must come before the window closes.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (last.Msg != "Error : User Stop")
            return;
        at_cancel = last.Bytes_Done;
        msg_at_cancel = last.Msg;
        watcher.stop();
    });
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        http.Cancel();
        watcher.start(10);
    });
    http.OnStatus = [&](const TWinHttp_Info& i) {
        last = i;
        if (i.State != 2 || opened)
            return;
        opened = true;
        modaltest::AutoClose close(2500);
        stopper.start(300);
        MessageBoxW(0, u"AI 패키지를 받는 중입니다.", u"확인", MB_YESNO | MB_ICONQUESTION);
        at_close = last.Bytes_Done;
    };
    EXPECT_FALSE(http.Get_File(pkg.url(), pkg.target, "model"));
    ASSERT_TRUE(opened);
    ASSERT_GE(at_cancel, 0);
    EXPECT_EQ(msg_at_cancel, "Error : User Stop") << "the stop was not reported while the window was open";
    EXPECT_EQ(at_close, at_cancel) << "the download went on after its stop";
    EXPECT_LT(at_close, int64_t(SlowPackage::Size));
    EXPECT_EQ(http.Last_Error(), "Error : User Stop");
    EXPECT_FALSE(std::filesystem::exists(pkg.target));
}

// A handler that asks the component for another request while one runs is refused, and the running
// download is not disturbed by it.
TEST(WinHttpModal, RequestFromAHandlerOfTheRunningOneIsRefused)
{
    SlowPackage pkg;
    ASSERT_GT(pkg.shop->port(), 0);
    TWinHttp http;
    pkg.prepare(http);
    int asked = 0, refused = 0;
    http.OnStatus = [&](const TWinHttp_Info& i) {
        if (i.State != 2 || asked)
            return;
        ++asked;
        String text = "left over";
        int64_t size = -1;
        refused += !http.Get_String(pkg.shop->url("/model.bin"), text) && text.empty();
        refused += !http.Head_Size(pkg.shop->url("/model.bin"), size) && size == 0;
    };
    ASSERT_TRUE(http.Get_File(pkg.url(), pkg.target, "model"));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(refused, 2);
    EXPECT_TRUE(pkg.arrived_whole());
}
