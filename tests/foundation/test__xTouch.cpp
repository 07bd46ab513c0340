// Gesture decoding from gesture records, and the canvas's two-finger recogniser driven by real touch
// sequences sent to a widget.
#include <QApplication>
#include <QGestureEvent>
#include <QPointingDevice>
#include <QTest>
#include <QTouchEvent>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Touch.h"
#include "_xTouch.h"

namespace {

// Wraps the gesture in a newly opened info handle, carried in LParam. Decoding closes that handle,
// so a message can be decoded once and a repeat needs a new call here.
TMessage gesture(uint32_t id, uint32_t flags, TPoint at, uint64_t arg = 0)
{
    TGestureInfo info;
    info.dwID = id;
    info.dwFlags = flags;
    info.ptsLocation = at;
    info.ullArguments = arg;
    TMessage m;
    m.Msg = WM_GESTURE;
    m.LParam = Gesture_Info_Open(info);
    return m;
}

// Hands the decoder a new record for each message. What links one message to the next, such as the
// begin point, the zoom base or the progress of a rotation, therefore has to live in the decoder's
// own state.
TGesture_Data decode(const TMessage& m)
{
    TGesture_Data g;
    Touch_Decode_Gesture(m, g);
    return g;
}

class Gestures : public ::testing::Test
{
protected:
    // The decoder's state outlasts a test, so without this reset a begin point or zoom base left
    // by one test would reach the next; the zoom without a begin relies on there being none.
    void SetUp() override { Touch_Reset(); }
};

// Turns the widget's touch events into touch messages for the recogniser, as the canvas does.
class TouchCanvas : public QWidget
{
public:
    TouchCanvas()
    {
        setAttribute(Qt::WA_AcceptTouchEvents);
        resize(400, 400);
    }
    // Passed to every decode call, so it carries the recogniser's state from message to message.
    // The log takes a copy after each one, which makes log[i] the state after touch event i.
    TTouch_State st{};
    std::vector<TTouch_State> log;

protected:
    bool event(QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd: {
            const TMessage m = Touch_Message_From_Event(static_cast<QTouchEvent*>(e));
            Touch_Decode_Viewer(this, m, st);
            log.push_back(st);
            // Qt goes on sending updates and the end of a touch only to a widget that accepted its
            // begin.
            e->accept();
            return true;
        }
        default:
            return QWidget::event(e);
        }
    }
};

QPointingDevice* touch_device()
{
    // Created on first use and shared by the tests, since the events of one touch sequence must
    // all name the same device.
    static QPointingDevice* dev = QTest::createTouchDevice();
    return dev;
}

QPoint polar(QPoint centre, double radius, double degrees)
{
    // Y points down, so growing angles turn clockwise on screen. Rounding to whole pixels makes
    // angles approximate: radius 80 at 25 degrees gives (73, 34). The opposite finger gets (-73,
    // -34), so the midpoint stays exactly on the centre.
    const double r = degrees * M_PI / 180.0;
    return centre + QPoint(static_cast<int>(std::lround(radius * std::cos(r))),
                           static_cast<int>(std::lround(radius * std::sin(r))));
}

// Two fingers put down at a distance of 2 x radius about c, then moved through the given (radius, angle)
// steps; finger 0 at the angle, finger 1 opposite.
void two_fingers(TouchCanvas& w, QPoint c, const std::vector<std::pair<double, double>>& steps)
{
    // The temporary sequence sends its event when it is destroyed at the end of the statement, so
    // both presses arrive in one message.
    QTest::touchEvent(&w, touch_device())
        .press(0, polar(c, steps[0].first, steps[0].second))
        .press(1, polar(c, steps[0].first, steps[0].second + 180));
    // One message per further step, so seven steps give seven messages, counting the press.
    for (size_t i = 1; i < steps.size(); ++i)
        QTest::touchEvent(&w, touch_device())
            .move(0, polar(c, steps[i].first, steps[i].second))
            .move(1, polar(c, steps[i].first, steps[i].second + 180));
}

} // namespace

TEST_F(Gestures, RotationReportsPhaseZeroUntilItsThirdUpdate)
{
    // Supplies the begin point (100, 100) that the rotation reports later; the rotation's own
    // messages carry just (110, 100).
    decode(gesture(GID_BEGIN, GF_BEGIN, Point(100, 100)));
    const TGesture_Data b =
        decode(gesture(GID_ROTATE, GF_BEGIN, Point(110, 100), Gesture_Rotate_Argument(0)));
    EXPECT_EQ(b.Kind, 5);
    EXPECT_EQ(b.Phase, 0);
    const float angles[] = {2, 4, 6, 8};
    // The begin and the first two updates stay at phase 0, the third update opens the rotation
    // with 1, and the fourth continues it with 2. The angle is reported all along, even while the
    // phase is 0.
    const uint8_t phases[] = {0, 0, 1, 2};
    for (int i = 0; i < 4; ++i) {
        const TGesture_Data g =
            decode(gesture(GID_ROTATE, 0, Point(110, 100), Gesture_Rotate_Argument(angles[i])));
        EXPECT_EQ(g.Phase, phases[i]) << i;
        EXPECT_NEAR(g.Value, angles[i], 0.01) << i;
        EXPECT_NEAR(Touch_Gesture_Work.Angle, angles[i], 0.01);
        if (phases[i] != 0) {
            EXPECT_EQ(g.Begin, Point(100, 100));
            // Per axis this is 2 x location - begin: 2 x 110 - 100 = 120, and 2 x 100 - 100 = 100.
            EXPECT_EQ(g.Pivot, Point(120, 100)); // the mirror of the begin through the location
        }
    }
    const TGesture_Data e = decode(gesture(GID_ROTATE, GF_END, Point(110, 100), Gesture_Rotate_Argument(9)));
    EXPECT_EQ(e.Phase, 3);
}

TEST_F(Gestures, ZoomValueIsTheDistanceRatioToItsBegin)
{
    decode(gesture(GID_BEGIN, GF_BEGIN, Point(50, 60)));
    // The argument is the distance between the fingers. 120 becomes the base, so this message
    // reads 120 / 120 = 1 and the update at 240 reads 2.
    const TGesture_Data b = decode(gesture(GID_ZOOM, GF_BEGIN, Point(70, 80), 120));
    EXPECT_EQ(b.Kind, 3);
    EXPECT_EQ(b.Phase, 1);
    EXPECT_FLOAT_EQ(b.Value, 1.0f);
    EXPECT_EQ(b.Begin, Point(50, 60));
    // The begin mirrored through the location: 2 x 70 - 50 = 90 and 2 x 80 - 60 = 100.
    EXPECT_EQ(b.Pivot, Point(90, 100));
    const TGesture_Data g = decode(gesture(GID_ZOOM, 0, Point(75, 80), 240));
    EXPECT_EQ(g.Phase, 2);
    EXPECT_FLOAT_EQ(g.Value, 2.0f);
    // The location follows the fingers while the pivot does not; mirrored anew from (75, 80), the
    // pivot would have moved to (100, 100).
    EXPECT_EQ(g.Location, Point(75, 80));
    EXPECT_EQ(g.Pivot, Point(90, 100)); // fixed at the zoom's start
}

TEST_F(Gestures, ZoomUpdateWithoutBeginStartsTheZoomAtRatioOne)
{
    // With no base to divide by, the update's own distance of 300 becomes the base, and the
    // message is reported as a start.
    const TGesture_Data g = decode(gesture(GID_ZOOM, 0, Point(10, 10), 300));
    EXPECT_EQ(g.Phase, 1);
    EXPECT_FLOAT_EQ(g.Value, 1.0f);
    EXPECT_TRUE(std::isfinite(decode(gesture(GID_ZOOM, 0, Point(10, 10), 600)).Value));
    // The end is still measured against the base, 450 / 300 = 1.5, before that base is dropped.
    EXPECT_FLOAT_EQ(decode(gesture(GID_ZOOM, GF_END, Point(10, 10), 450)).Value, 1.5f);
    // The end forgets the base, so a later stray update does not measure against the old zoom.
    EXPECT_FLOAT_EQ(decode(gesture(GID_ZOOM, 0, Point(10, 10), 900)).Value, 1.0f);
}

TEST_F(Gestures, KindsPhasesAndUnreadableHandles)
{
    // The end flag wins over the begin flag, and a message with neither, inertia included, is an
    // update. The closing gesture keeps phase 0 despite its end flag, and an unknown id gives kind
    // 0 and phase 0 whatever its flags.
    struct Case
    {
        uint32_t id, flags;
        uint8_t kind, phase;
    } cases[] = {
        {GID_PAN, GF_BEGIN, 4, 1},
        {GID_PAN, 0, 4, 2},
        {GID_PAN, GF_END | GF_BEGIN, 4, 3},
        {GID_PAN, GF_INERTIA, 4, 2},
        {GID_TWOFINGERTAP, GF_END, 6, 3},
        {GID_PRESSANDTAP, GF_BEGIN, 7, 1},
        {GID_END, GF_END, 2, 0},
        {9, GF_BEGIN, 0, 0},
    };
    for (const Case& c : cases) {
        const TMessage m = gesture(c.id, c.flags, Point(3, 4));
        const TGesture_Data g = decode(m);
        EXPECT_EQ(g.Kind, c.kind) << c.id;
        EXPECT_EQ(g.Phase, c.phase) << c.id << "/" << c.flags;
        TGestureInfo info;
        EXPECT_FALSE(GetGestureInfo(m.LParam, info)); // decoding closed the handle
    }
    // A handle that cannot be read gives Kind 0 and leaves the decoder's begin alone.
    decode(gesture(GID_BEGIN, GF_BEGIN, Point(10, 10)));
    // A begin at a far-off point is used on purpose: if the closed handle were read after all,
    // (500, 500) would replace the begin at (10, 10) and the last check would show it.
    TMessage dead = gesture(GID_BEGIN, GF_BEGIN, Point(500, 500));
    CloseGestureInfoHandle(dead.LParam);
    const TGesture_Data g = decode(dead);
    EXPECT_EQ(g.Kind, 0);
    EXPECT_EQ(g.Location, Point(0, 0));
    EXPECT_EQ(decode(gesture(GID_ZOOM, GF_BEGIN, Point(20, 20), 10)).Begin, Point(10, 10));
}

TEST(TouchRecogniser, SpreadingFingersAreAZoomTurningFingersARotation)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<double, double>> steps; // (radius, angle) per message
        // Uses the numbers of the decoded gestures: 3 for a zoom, 5 for a rotation.
        uint8_t mode;
    } cases[] = {
        {"spread 20%", {{50, 10}, {52, 10}, {54, 10}, {56, 10}, {57, 10}, {59, 10}, {60, 10}}, 3},
        {"turn 5 degrees", {{80, 20}, {80, 21}, {80, 22}, {80, 23}, {80, 24}, {80, 24.5}, {80, 25}}, 5},
        {"turn while spreading", {{50, 20}, {52, 21}, {54, 22}, {56, 23}, {58, 24}, {59, 24}, {60, 25}}, 3},
    };
    for (const Case& c : cases) {
        TouchCanvas w;
        w.show();
        two_fingers(w, QPoint(200, 200), c.steps);
        ASSERT_EQ(w.log.size(), 7u) << c.name;
        // The first six messages decide nothing, however far the fingers have moved; the seventh
        // chooses the mode.
        for (size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(w.log[i].Mode, 0) << c.name << i;
            EXPECT_EQ(w.log[i].State, 0) << c.name << i;
        }
        // In the third case the radius grows from 50 to 60 while the fingers turn 5 degrees,
        // enough for either mode by the first two cases, and the zoom wins.
        EXPECT_EQ(w.st.Mode, c.mode) << c.name;
        EXPECT_EQ(w.st.State, 1) << c.name;
        EXPECT_EQ(w.st.Stage, 1);
        // The base is taken at the deciding message, so the 20 % already spread by then does not
        // count and nothing jumps when the zoom starts.
        EXPECT_FLOAT_EQ(w.st.Ratio, 1.0f);
        EXPECT_TRUE(Touch_Busy());
        EXPECT_EQ(w.st.Centre, Point(200, 200));
    }
}

TEST(TouchRecogniser, SmallMovesChangeNothingAndLiftingEndsThenResets)
{
    TouchCanvas w;
    w.show();
    const QPoint c(200, 200);
    // Seven messages without movement are enough to reach State 1, so the later steps start from a
    // known distance of 200 and an angle of 0.
    two_fingers(w, c, {{100, 0}, {100, 0}, {100, 0}, {100, 0}, {100, 0}, {100, 0}, {100, 0}});
    ASSERT_EQ(w.st.State, 1);
    const float start = w.st.StartAngle;
    EXPECT_FLOAT_EQ(start, 0.0f);
    // Less than 1 % in ratio and 0.4 degrees in angle: not worth a redraw.
    QTest::touchEvent(&w, touch_device()).move(0, QPoint(300, 200)).move(1, QPoint(101, 200));
    // The distance drops from 200 to 199, a ratio of 0.995. The state still advances to 2; just
    // the Changed flag stays off.
    EXPECT_EQ(w.st.State, 2);
    EXPECT_FALSE(w.st.Changed);
    // A real spread.
    QTest::touchEvent(&w, touch_device()).move(0, QPoint(320, 200)).move(1, QPoint(80, 200));
    EXPECT_TRUE(w.st.Changed);
    // The fingers are now 240 apart, and 240 / 200 = 1.2.
    EXPECT_NEAR(w.st.Ratio, 1.2f, 1e-4);
    // Fingers lying across 0 degrees turn a little: a small turn, not a full one.
    QTest::touchEvent(&w, touch_device()).move(0, QPoint(320, 196)).move(1, QPoint(80, 204));
    // The line between the fingers now runs (240, -8), about -1.9 degrees or 358.1 on a full
    // circle. Against a start of 0 the difference has to be wrapped to the short way round.
    EXPECT_LT(std::fabs(w.st.AngleDelta), 2.0f);
    EXPECT_EQ(Touch_Last_Point(0), Point(320, 196));
    // Lifting the second finger: its last word still counts two points; the next message has one.
    QTest::touchEvent(&w, touch_device()).stationary(0).release(1, QPoint(80, 204));
    EXPECT_EQ(w.st.Stage, 1);
    // This is the first message with a single point, and it ends the gesture with State 3. Lifting
    // the last finger then returns State, Stage and Count to 0.
    QTest::touchEvent(&w, touch_device()).move(0, QPoint(321, 196));
    EXPECT_EQ(w.st.State, 3);
    EXPECT_EQ(w.st.Stage, 2);
    EXPECT_FALSE(Touch_Busy());
    QTest::touchEvent(&w, touch_device()).release(0, QPoint(321, 196));
    EXPECT_EQ(w.st.State, 0);
    EXPECT_EQ(w.st.Stage, 0);
    EXPECT_EQ(w.st.Count, 0);
}

TEST(TouchRecogniser, UnreadableTouchMessageChangesNothing)
{
    TTouch_State st{};
    // Values other than 0, so that a reset or an overwrite by the failed read would show.
    st.Stage = 1;
    st.Count = 4;
    TMessage m;
    m.Msg = WM_TOUCH;
    // The message announces two touch points, but its handle is already closed, so there is
    // nothing to read them from.
    m.WParam = 2;
    m.LParam = Touch_Input_Open({});
    CloseTouchInputHandle(m.LParam);
    Touch_Decode_Viewer(nullptr, m, st);
    EXPECT_EQ(st.Stage, 1);
    EXPECT_EQ(st.Count, 4);
}

namespace {

// Collects the gesture messages Qt's pinch recognition produces on this widget, decoded.
class PinchCanvas : public QWidget
{
public:
    PinchCanvas()
    {
        setAttribute(Qt::WA_AcceptTouchEvents);
        // Without this grab Qt sends the widget no pinch events; the touch attribute above lets
        // the touches through that the pinch is recognised from.
        grabGesture(Qt::PinchGesture);
        resize(400, 400);
    }
    std::vector<TGesture_Data> decoded;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::Gesture) {
            // One Qt gesture event can yield several messages, decoded in order because the
            // decoder builds on the ones before.
            for (const TMessage& m : Gesture_Messages_From_Event(static_cast<QGestureEvent*>(e))) {
                TGesture_Data g;
                Touch_Decode_Gesture(m, g);
                decoded.push_back(g);
            }
            return true;
        }
        if (e->type() == QEvent::TouchBegin || e->type() == QEvent::TouchUpdate ||
            e->type() == QEvent::TouchEnd) {
            e->accept();
            return true;
        }
        return QWidget::event(e);
    }
};

} // namespace

TEST(GestureEvents, PinchBecomesABeginZoomUpdatesAndAnEnd)
{
    // This test does not use the fixture that resets the decoder, so it does so itself.
    Touch_Reset();
    PinchCanvas w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QPoint c(200, 200);
    QTest::touchEvent(&w, touch_device()).press(0, c - QPoint(50, 0)).press(1, c + QPoint(50, 0));
    // Ten moves take the fingers from 110 to 200 pixels apart, evenly about the centre, so the
    // midpoint stays put.
    for (int d = 55; d <= 100; d += 5)
        QTest::touchEvent(&w, touch_device()).move(0, c - QPoint(d, 0)).move(1, c + QPoint(d, 0));
    QTest::touchEvent(&w, touch_device()).release(0, c - QPoint(100, 0)).release(1, c + QPoint(100, 0));
    QApplication::processEvents();
    // Qt measures the spread itself; the decoded stream must open, zoom outwards in order and close.
    ASSERT_GE(w.decoded.size(), 4u);
    EXPECT_EQ(w.decoded.front().Kind, 1);
    EXPECT_EQ(w.decoded.back().Kind, 2);
    std::vector<TGesture_Data> zooms;
    for (const TGesture_Data& g : w.decoded)
        if (g.Kind == 3)
            zooms.push_back(g);
    // A first, a last and at least one in between, or the loop below would check nothing.
    ASSERT_GE(zooms.size(), 3u);
    EXPECT_EQ(zooms.front().Phase, 1);
    EXPECT_FLOAT_EQ(zooms.front().Value, 1.0f);
    EXPECT_EQ(zooms.back().Phase, 3);
    // Leaves out the last zoom, which has phase 3 and need not be larger than the one before it.
    for (size_t i = 1; i + 1 < zooms.size(); ++i) {
        EXPECT_EQ(zooms[i].Phase, 2);
        EXPECT_GT(zooms[i].Value, zooms[i - 1].Value);
    }
    // The fingers end at twice their first distance, but the base is the distance Qt reports when
    // the pinch starts, so the test asks for less than 2.
    EXPECT_GT(zooms.back().Value, 1.5f);
    EXPECT_EQ(zooms.back().Pivot, zooms.front().Pivot);
    // Gesture locations are in screen coordinates, hence the mapping; one pixel of slack covers
    // rounding.
    const QPoint centre = w.mapToGlobal(c);
    EXPECT_NEAR(zooms.back().Location.X, centre.x(), 1);
    EXPECT_NEAR(zooms.back().Location.Y, centre.y(), 1);
}
