// The frame strip: which frame it shows, its sizing from the picture, the animation's loop with and
// without AniBase, and its mouse events.
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VCL_MImages.h"

namespace {

// Frame k (1-based) is filled with grey level k, so a pixel tells the frame.
void make_frames(TBitmap& bmp, int w, int fh, int frames)
{
    // The frames lie one under another, so with a frame height of 25 frame 3 covers rows 50 to 74.
    // Frame numbers must stay below 256 to remain distinct as grey levels.
    QImage img(w, fh * frames, QImage::Format_RGB32);
    for (int k = 1; k <= frames; ++k)
        for (int y = 0; y < fh; ++y)
            for (int x = 0; x < w; ++x)
                img.setPixel(x, (k - 1) * fh + y, qRgb(k, k, k));
    bmp.SetImage(img);
}

// grab() paints the widget on the spot, so no window has to be shown first. Red alone is enough,
// since a grey pixel has three equal channels.
int shown_frame(QWidget& w)
{
    return qRed(w.grab().toImage().pixel(w.width() / 2, w.height() / 2));
}

} // namespace

TEST(MImages, ShowsTheChosenFrameAndSizesToOneFrame)
{
    TMImages m;
    TBitmap frames;
    make_frames(frames, 48, 25, 34);
    m.SetBitmap(frames);
    EXPECT_EQ(m.height(), 25 * 34) << "the whole picture until the frames are counted";
    // Setting the count divides the picture's 850 rows by 34, which brings the height down to 25.
    m.SetFrameCount(34);
    EXPECT_EQ(m.size(), QSize(48, 25));
    // The first and last frames are included because an offset wrong by one row of frames would
    // show there.
    for (int k : {1, 2, 17, 34}) {
        m.SetFrameNo(k);
        EXPECT_EQ(shown_frame(m), k);
    }
    m.SetFrameCount(0);
    EXPECT_EQ(m.FrameCount(), 34) << "a count below 1 is refused";
    m.SetFrameCount(-2);
    EXPECT_EQ(m.FrameCount(), 34);

    // With no picture there is no frame to measure, and the height becomes 30 instead of 0.
    TBitmap empty;
    m.SetBitmap(empty);
    EXPECT_EQ(m.height(), 30);
}

TEST(MImages, AnimationLoopsShowingTheLastFrameForTwoTicks)
{
    TBitmap frames;
    make_frames(frames, 48, 25, 34);
    for (bool ani_base : {false, true}) {
        TMImages m;
        m.SetBitmap(frames);
        m.SetFrameCount(34);
        // Frame 5 differs from frame 1, where the animation starts, so the last check can tell
        // that the chosen number survived the run.
        m.SetFrameNo(5);
        m.SetAniBase(ani_base);
        m.SetAnimation(true);
        EXPECT_TRUE(m.Timer_Running());
        // The first sample is taken before any tick, so index i holds the state after i ticks, and
        // 36 ticks give indexes 0 to 36.
        std::vector<int> counters{m.Frame_Counter()}, shown{shown_frame(m)};
        for (int tick = 0; tick < 36; ++tick) {
            // Ticks are made by hand, which keeps the sequence independent of the clock.
            m.Timer_Tick();
            counters.push_back(m.Frame_Counter());
            shown.push_back(shown_frame(m));
        }
        // Ticks 0..32 climb to 34; tick 33 wraps without a repaint; the next shows frame 1 or 2.
        for (int i = 0; i < 34; ++i)
            EXPECT_EQ(shown[i], i + 1) << "tick " << i;
        // This sample follows the tick that wraps the counter. AniBase restarts it at 1, so the
        // next tick shows frame 2 and frame 1 is skipped on later rounds; without it the counter
        // restarts at 0 and frame 1 comes next.
        EXPECT_EQ(counters[34], ani_base ? 1 : 0);
        // shown_frame forces a paint, so the strip must go on drawing frame 34 although the
        // counter already stands at 0 or 1.
        EXPECT_EQ(shown[34], 34) << "the last frame stays a second tick";
        EXPECT_EQ(shown[35], ani_base ? 2 : 1);
        EXPECT_EQ(shown[36], ani_base ? 3 : 2);

        m.SetAnimation(false);
        EXPECT_FALSE(m.Timer_Running());
        EXPECT_EQ(shown_frame(m), 5) << "stopped, it shows its frame number again";
    }
}

TEST(MImages, TheTimerDrivesTheAnimation)
{
    TMImages m;
    TBitmap frames;
    make_frames(frames, 10, 10, 34);
    m.SetBitmap(frames);
    m.SetFrameCount(34);
    m.SetAnimation(true);
    QElapsedTimer clock;
    clock.start();
    // qWait lets the event loop run, which the timer needs. The five-second limit turns a dead
    // timer into a failed test instead of an endless loop, and several ticks may fall into one
    // wait, hence "at least 3" below.
    while (m.Frame_Counter() < 3 && clock.elapsed() < 5000)
        QTest::qWait(20);
    EXPECT_GE(m.Frame_Counter(), 3);
    m.SetAnimation(false);
    // Stopping also puts the counter back to 1.
    EXPECT_EQ(m.Frame_Counter(), 1);
}

TEST(MImages, MouseMoveReportsTheMoveThenTheFocusAndClicksArePassedOn)
{
    TMImages m;
    std::vector<std::string> events;
    m.OnMouseMove = [&events](QObject*, TShiftState, int x, int y) {
        events.push_back("move " + std::to_string(x) + "," + std::to_string(y));
    };
    m.OnFocused = [&events](QObject*) { events.push_back("focused"); };
    m.OnClick = [&events](QObject*) { events.push_back("click"); };
    m.OnDblClick = [&events](QObject*) { events.push_back("dblclick"); };
    // The event is built and sent directly, so the position does not depend on the real pointer.
    // This single move must raise both OnMouseMove and OnFocused, in that order.
    QMouseEvent move(QEvent::MouseMove, QPointF(4, 7), m.mapToGlobal(QPointF(4, 7)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&m, &move);
    QTest::mouseClick(&m, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseDClick(&m, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[0], "move 4,7");
    EXPECT_EQ(events[1], "focused");
    EXPECT_EQ(events[2], "click");
    // The double click is searched for rather than indexed, so extra clicks reported around it do
    // not matter.
    EXPECT_NE(std::find(events.begin(), events.end(), "dblclick"), events.end());
}
