// The property slider: step buttons with their accelerating repeat (driven tick by tick and once through the
// real timer), the knob drag with its release event, hover parts and the hint bubble with owner text.
#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "VCL_TraceBarEx.h"
#include "Widget_Test_Support.h"

namespace {

struct Recorder
{
    std::vector<std::pair<int, bool>> changes;
    void attach(TTraceBarEx& t)
    {
        t.OnChange = [this](QObject*, int v, bool down) { changes.emplace_back(v, down); };
    }
};

const QPoint Left_Btn{10, 12};
const QPoint Right_Btn{186, 12};

TEST(TraceBarEx, StepButtonsStepOnPressAndReportTheReleaseWithoutTheButtonFlag)
{
    TTraceBarEx t;
    Recorder r;
    r.attach(t);
    t.SetValueSnap(5);
    press_at(t, Left_Btn);
    EXPECT_EQ(t.ActiveBtn(), tbbLeft);
    release_at(t, Left_Btn);
    press_at(t, Right_Btn);
    press_at(t, Right_Btn);
    release_at(t, Right_Btn);
    EXPECT_EQ(r.changes, (std::vector<std::pair<int, bool>>{
                             {45, true}, {45, false}, {50, true}, {55, true}, {55, false}}));
    EXPECT_FALSE(t.Repeating());
}

TEST(TraceBarEx, RepeatSpeedsUpAndMovesTwoStepsAfterTheFirstTick)
{
    TTraceBarEx t;
    Recorder r;
    r.attach(t);
    press_at(t, Right_Btn);
    EXPECT_EQ(t.Repeat_Interval(), 100);
    std::vector<int> intervals, values;
    for (int i = 0; i < 7; ++i) {
        t.Repeat_Tick();
        intervals.push_back(t.Repeat_Interval());
        values.push_back(t.Value());
    }
    EXPECT_EQ(intervals, (std::vector<int>{92, 76, 52, 20, 10, 10, 10}));
    EXPECT_EQ(values, (std::vector<int>{52, 54, 56, 58, 60, 62, 64}));
    release_at(t, Right_Btn);
}

TEST(TraceBarEx, HeldButtonRepeatsThroughTheTimerAndStopsAtTheBound)
{
    TTraceBarEx t;
    t.SetMin(0);
    t.SetValue(100);
    press_at(t, Left_Btn);
    QElapsedTimer clock;
    clock.start();
    while (t.Value() > 0 && clock.elapsed() < 5000)
        QTest::qWait(20);
    EXPECT_EQ(t.Value(), 0); // 100 steps take under a second once the repeat has sped up
    EXPECT_LT(clock.elapsed(), 5000);
    QTest::qWait(50);
    EXPECT_EQ(t.Value(), 0);
    release_at(t, Left_Btn);
    EXPECT_FALSE(t.Repeating());
}

TEST(TraceBarEx, KnobDragSnapsAndReleaseReportsTheExactValue)
{
    TTraceBarEx t;
    t.SetValueSnap(10);
    Recorder r;
    r.attach(t);
    const int cx = TraceBar_Ctl_X(50, 0, 100, 30, 165);
    press_at(t, {cx, 10});
    EXPECT_EQ(t.ActiveBtn(), tbbCtl);
    drag_to(t, {130, 10});
    release_at(t, {130, 10});
    ASSERT_EQ(r.changes.size(), 2u);
    EXPECT_EQ(r.changes[0], std::make_pair(70, true));
    EXPECT_EQ(r.changes[1], std::make_pair(TraceBar_Value_At(130, 0, 100, 30, 165), false));
}

TEST(TraceBarEx, HoverFollowsThePartUnderTheMouse)
{
    TTraceBarEx t;
    hover_at(t, Right_Btn);
    EXPECT_EQ(t.ActiveBtn(), tbbRight);
    hover_at(t, {2, 2});
    EXPECT_EQ(t.ActiveBtn(), tbbNone);
}

TEST(TraceBarEx, HintBubbleShowsWhilePressedWithTheOwnersText)
{
    TTraceBarEx t;
    int asked = 0;
    t.OnHintText = [&](QObject*, int v, String& s) {
        ++asked;
        EXPECT_EQ(s, std::to_string(v));
        s = "";
    };
    const int cx = TraceBar_Ctl_X(50, 0, 100, 30, 165);
    const QImage idle = shot(t);
    EXPECT_EQ(asked, 0);
    press_at(t, {cx, 10});
    const QImage bubble = shot(t);
    EXPECT_GT(asked, 0);
    // The bubble darkens its area a quarter of the way towards black; its corner pixel lies left of the knob.
    const QPoint probe{cx - 15, 27};
    EXPECT_LT(qRed(bubble.pixel(probe)), qRed(idle.pixel(probe)));
    release_at(t, {cx, 10});
}

} // namespace
