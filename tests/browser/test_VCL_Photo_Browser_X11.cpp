// The browser's double click and numeric pad under a real X server, with the pointer and the keyboard of
// the X test extension: the events arrive as the platform makes them (a double click's first click, its
// second press and its release; pad keys with the keypad modifier, plain or with Ctrl or Alt). Runs only
// inside tests/shell/wm_check.sh, which starts Xvfb and openbox.
#include "VCL_Photo_Browser.h"

#include "Pixel_Fixtures.h"
#include "VCL_JpegTurbo.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

void pump_until(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Runs xdotool with the event loop going, as a user's hand works while the program runs.
void xdotool(const QString& Commands)
{
    QProcess sh;
    sh.start("sh", {"-c", Commands});
    pump_until([&] { return sh.state() == QProcess::NotRunning; }, 20000);
    pump_until([] { return false; }, 300);
}

int part(TCMYD_Orvo v, int i)
{
    return int(int8_t(uint8_t(v >> (8 * i))));
}

} // namespace

TEST(PhotoBrowserX11, RealDoubleClickOpensThePhotoAndPadKeysStepIt)
{
    if (qgetenv("QN_WM_TEST") != "1" || QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs Xvfb with openbox (tests/shell/wm_check.sh)";
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const String dir = tmp.path().toStdString() + "/order/";
    fs::create_directories(dir);
    TDSP_Effect e;
    for (const char* seq : {"0001_", "0002_"}) {
        TBitmap bm;
        make(bm, 40, 30, [](int x, int y) { return argb(255, x * 6 & 0xFF, y * 8 & 0xFF, 90); });
        ASSERT_TRUE(
            Jpg_Save(&bm,
                     dir + seq +
                         e.Pfn_Compose(fmtJpg, prsNormal, ps04x06, unInch, pGlossy, bsBorderNo, 0xFFFFFF, 3,
                                       fsPaper, 10, 0.5, 0.5, rtSharpen, dtDateOff, 0, 1, 0, "PHOTO.JPG") +
                         ".jpg",
                     90));
    }
    TPhoto_Browser b;
    b.resize(3 * 155 + 20, 500);
    b.move(0, 0);
    b.SetShowStatus(false);
    b.SetFilter_Size(psAll);
    b.SetBrowserMode(bmOrder);
    b.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&b));
    b.SetDirectory(dir);
    pump_until([&] { return b.Busy() == osIdle && b.Get_Count() == 2; }, 10000);
    ASSERT_EQ(b.Get_Count(), 2);
    b.activateWindow();
    b.setFocus();
    pump_until([&] { return QApplication::focusWidget() == &b; }, 5000);
    ASSERT_EQ(QApplication::focusWidget(), &b);

    std::vector<int> opened;
    int reports = 0;
    b.OnTrimWindow = [&](QObject*, int i, TImgDB&) { opened.push_back(i); };
    b.OnFileSelected = [&](QObject*, TShiftState, const String&, TPaper_Size, TBitmap*) { ++reports; };
    const TImgInfo& s2 = b.ImgDB().Slots[2];
    const QPoint at = b.mapToGlobal(QPoint(s2.CellX + b.ThumbSize() / 2, s2.CellY + b.ThumbSize() / 2));
    xdotool(QString("xdotool mousemove %1 %2; sleep 0.3; xdotool click --repeat 2 --delay 80 1; sleep 0.3")
                .arg(at.x())
                .arg(at.y()));
    EXPECT_EQ(opened, std::vector<int>{2}) << "one double click, one view event";
    EXPECT_EQ(reports, 1) << "the first click reports the photo, the second opens it";
    ASSERT_TRUE(b.ImgDB().Slots[2].Selected);
    ASSERT_FALSE(b.ImgDB().Slots[1].Selected);

    // The pad's keys with Num Lock on: 4 adds 1 to C, with Ctrl 3, with Alt 2; plus adds a copy. The keys
    // go to the focused window, so the pointer stays on the browser.
    xdotool("xdotool key Num_Lock; sleep 0.2; xdotool key KP_4; sleep 0.2; xdotool key ctrl+KP_4; sleep 0.2; "
            "xdotool key alt+KP_4; sleep 0.2; xdotool key KP_Add; sleep 0.2; xdotool key Num_Lock");
    TEditOptions o;
    ASSERT_TRUE(e.Pfn_Read_Options(b.ImgDB().Slots[2].FileName.Get(), o));
    EXPECT_EQ(part(o.CMYD, 0), 6);
    EXPECT_EQ(o.Count, 2);
    ASSERT_TRUE(e.Pfn_Read_Options(b.ImgDB().Slots[1].FileName.Get(), o));
    EXPECT_EQ(part(o.CMYD, 0), 0) << "the photo not selected is left alone";

    // Enter on the pad opens the selected photo as well.
    opened.clear();
    xdotool("xdotool key KP_Enter");
    EXPECT_EQ(opened, std::vector<int>{2});
}
