// The browser's double click and numeric pad under a real X server, with the pointer and the keyboard of
// the X test extension: the events arrive as the platform makes them (a double click's first click, its
// second press and its release; pad keys with the keypad modifier, plain or with Ctrl or Alt). And a Ctrl or
// Shift held into the question of Ctrl+D or Delete and let go at it, where the real keyboard's release goes.
// Runs only inside tests/shell/wm_check.sh, which starts Xvfb and openbox.
#include "VCL_Photo_Browser.h"

#include "Env_Keeper.h"
#include "MessageBox.h"
#include "Pixel_Fixtures.h"
#include "Pump_Until.h"
#include "VCL_JpegTurbo.h"

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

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

// A print-order photo of the size the tests use, its print attributes in its name after the given prefix.
void write_order_photo(const String& dir, const String& prefix, uint8_t blue)
{
    TDSP_Effect e;
    TBitmap bm;
    make(bm, 40, 30, [blue](int x, int y) { return argb(255, x * 6 & 0xFF, y * 8 & 0xFF, blue); });
    ASSERT_TRUE(
        Jpg_Save(&bm,
                 dir + prefix +
                     e.Pfn_Compose(fmtJpg, prsNormal, ps04x06, unInch, pGlossy, bsBorderNo, 0xFFFFFF, 3,
                                   fsPaper, 10, 0.5, 0.5, rtSharpen, dtDateOff, 0, 1, 0, "PHOTO.JPG") +
                     ".jpg",
                 90));
}

// The browser in the order mode at the screen's corner over dir's count photos, with the keyboard.
void show_order_mode(TPhoto_Browser& b, const String& dir, int count)
{
    b.resize(3 * 155 + 20, 500);
    b.move(0, 0);
    b.SetShowStatus(false);
    b.SetFilter_Size(psAll);
    b.SetBrowserMode(bmOrder);
    b.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&b));
    b.SetDirectory(dir);
    pump_until([&] { return b.Busy() == osIdle && b.Get_Count() == count; }, 10000);
    ASSERT_EQ(b.Get_Count(), count);
    b.activateWindow();
    b.setFocus();
    pump_until([&] { return QApplication::focusWidget() == &b; }, 5000);
    ASSERT_EQ(QApplication::focusWidget(), &b);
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
    for (const char* seq : {"0001_", "0002_"})
        ASSERT_NO_FATAL_FAILURE(write_order_photo(dir, seq, 90));
    TPhoto_Browser b;
    ASSERT_NO_FATAL_FAILURE(show_order_mode(b, dir, 2));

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
    TDSP_Effect e;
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

// Ctrl+D and Shift+Delete ask; the modifier is let go while the question has the keyboard and the question
// is answered with the pointer, No and Yes. A plain click then picks one photo, a second click on it keeps
// it, and a press and move from it starts a drag, as if the key had never been held.
TEST(PhotoBrowserX11, AModifierLetGoAtTheQuestionLeavesTheClicksPlain)
{
    if (qgetenv("QN_WM_TEST") != "1" || QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs Xvfb with openbox (tests/shell/wm_check.sh)";
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // Yes moves the photo to a bin of the test's own.
    EnvKeeper data_home{"XDG_DATA_HOME"};
    ::setenv("XDG_DATA_HOME", (tmp.path().toStdString() + "/data").c_str(), 1);
    const String dir = tmp.path().toStdString() + "/order/";
    fs::create_directories(dir);
    for (int i = 1; i <= 5; ++i)
        ASSERT_NO_FATAL_FAILURE(write_order_photo(dir, std::to_string(1000 + i) + "_", uint8_t(40 * i)));
    TPhoto_Browser b;
    ASSERT_NO_FATAL_FAILURE(show_order_mode(b, dir, 5));
    const auto selected = [&] {
        std::vector<int> s;
        for (int i = 1; i <= b.Get_Count(); ++i)
            if (b.ImgDB().Slots[i].Selected)
                s.push_back(i);
        return s;
    };
    std::vector<std::vector<int>> drags; // the selection each drag would carry
    b.OnStartDrag = [&](QObject*) { drags.push_back(selected()); };
    const auto centre = [&](int i) {
        const TImgInfo& s = b.ImgDB().Slots[i];
        return b.mapToGlobal(QPoint(s.CellX + b.ThumbSize() / 2, s.CellY - b.Top() + b.ThumbSize() / 2));
    };
    // Apart by more than a double click's time, so that no two clicks make one.
    const auto real_click = [&](int i) {
        const QPoint at = centre(i);
        xdotool(QString("sleep 0.6; xdotool mousemove %1 %2; sleep 0.2; xdotool click 1")
                    .arg(at.x())
                    .arg(at.y()));
    };

    const struct
    {
        const char* what;
        const char* modifier;
        const char* key;
        QMessageBox::StandardButton answer;
    } rows[] = {
        {"Ctrl+D, No", "ctrl", "d", QMessageBox::No},
        {"Ctrl+D, Yes", "ctrl", "d", QMessageBox::Yes},
        {"Shift+Delete, No", "shift", "Delete", QMessageBox::No},
        {"Shift+Delete, Yes", "shift", "Delete", QMessageBox::Yes},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const int count = b.Get_Count();
        real_click(1);
        ASSERT_EQ(selected(), std::vector<int>{1});

        // The question's own loop runs inside the key's handler: the answer is given from there, by a hand
        // that lets the modifier go over the question and then clicks its button.
        bool asked = false;
        QProcess hand;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || QApplication::activeWindow() != box || !box->button(r.answer))
                return;
            poll.stop();
            asked = true;
            QAbstractButton* button = box->button(r.answer);
            const QPoint at = button->mapToGlobal(button->rect().center());
            hand.start("sh",
                       {"-c", QString("sleep 0.3; xdotool keyup %1; sleep 0.3; xdotool mousemove %2 %3; "
                                      "sleep 0.2; xdotool click 1")
                                  .arg(r.modifier)
                                  .arg(at.x())
                                  .arg(at.y())});
        });
        poll.start(20);
        QTimer safety;
        safety.setSingleShot(true);
        QObject::connect(&safety, &QTimer::timeout, [&] {
            if (QWidget* w = QApplication::activeModalWidget())
                w->close();
        });
        safety.start(15000);
        xdotool(
            QString("xdotool keydown %1; sleep 0.2; xdotool key %2; sleep 0.3").arg(r.modifier).arg(r.key));
        pump_until(
            [&] {
                return asked && hand.state() == QProcess::NotRunning && !QApplication::activeModalWidget();
            },
            15000);
        safety.stop();
        poll.stop();
        ASSERT_TRUE(asked);
        ASSERT_EQ(hand.state(), QProcess::NotRunning);
        ASSERT_EQ(b.Get_Count(), r.answer == QMessageBox::Yes ? count - 1 : count) << "the answer was taken";
        pump_until([&] { return QApplication::focusWidget() == &b; }, 5000);

        real_click(2);
        EXPECT_EQ(selected(), std::vector<int>{2});
        real_click(2);
        EXPECT_EQ(selected(), std::vector<int>{2}) << "a click on the selected photo keeps it";
        drags.clear();
        const QPoint at = centre(2);
        xdotool(
            QString(
                "sleep 0.6; xdotool mousemove %1 %2; sleep 0.2; xdotool mousedown 1; sleep 0.2; "
                "xdotool mousemove %3 %2; sleep 0.2; xdotool mousemove %4 %2; sleep 0.2; xdotool mouseup 1")
                .arg(at.x())
                .arg(at.y())
                .arg(at.x() + 6)
                .arg(at.x() + 14));
        EXPECT_EQ(drags, std::vector<std::vector<int>>{{2}}) << "one drag, of the photo";
        EXPECT_EQ(selected(), std::vector<int>{2});
    }
    b.OnStartDrag = nullptr;
}
