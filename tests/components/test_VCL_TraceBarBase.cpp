// The zoom slider driven by mouse events: the value mapping at and beyond the knob's ends, snapped drags
// with an unsnapped release, the title and fit buttons, and which setters raise OnChange.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "VCL_TraceBarBase.h"
#include "Widget_Test_Support.h"

namespace {

struct Recorder
{
    std::vector<int> values;
    std::vector<std::string> debug;
    void attach(TTraceBarBase& t)
    {
        t.OnChange = [this](QObject*, int v) { values.push_back(v); };
        t.OnDebug = [this](QObject*, const String& m) { debug.push_back(m); };
    }
};

TEST(TraceBarMapping, ValueAtClampsBeyondTheKnobEnds)
{
    struct Case
    {
        int x, want;
    } cases[] = {{82, 50}, {191, 400}, {300, 400}, {0, 50}, {-40, 50}, {136, 223}};
    for (const Case& c : cases)
        EXPECT_EQ(TraceBar_Value_At(c.x, 50, 400, 82, 191), c.want) << "x " << c.x;
    EXPECT_EQ(TraceBar_Value_At(10, 50, 400, 82, 82), 50); // equal ends never divide by zero
    EXPECT_EQ(TraceBar_Ctl_X(100, 100, 100, 82, 191), 0);
    EXPECT_EQ(TraceBar_Fill_Width(400, 50, 400, 115), 115);
    EXPECT_EQ(TraceBar_Fill_Width(999, 50, 400, 115), 115);
    EXPECT_EQ(TraceBar_Snap(103, 4, 50, 400), 100);
    EXPECT_EQ(TraceBar_Snap(51, 4, 50, 400), 50); // the snapped value stays inside the range
    EXPECT_EQ(TraceBar_Snap(7, 0, 0, 100), 7);
}

TEST(TraceBarBase, DragShowsSnappedStepsAndReleaseSetsTheUnsnappedValue)
{
    TTraceBarBase t;
    Recorder r;
    r.attach(t);
    const int knob_x = TraceBar_Ctl_X(t.Value(), t.Min(), t.Max(), t.CtlXmin(), t.CtlXmax());
    press_at(t, {knob_x, t.CtlY()});
    for (int x : {120, 123, 150, 171})
        drag_to(t, {x, 10});
    release_at(t, {171, 10});
    ASSERT_EQ(r.values.size(), 5u);
    for (size_t i = 0; i + 1 < r.values.size(); ++i)
        EXPECT_EQ(r.values[i] % 4, 0) << r.values[i];
    EXPECT_EQ(r.values.back(), TraceBar_Value_At(171, 50, 400, 82, 191));
    EXPECT_NE(r.values.back() % 4, 0);
    EXPECT_EQ(t.Value(), r.values.back());
    EXPECT_EQ(r.debug, (std::vector<std::string>{"Ctl", "Ctl"}));
}

TEST(TraceBarBase, PressOnTheBarJumpsThenDragsTheKnob)
{
    TTraceBarBase t;
    Recorder r;
    r.attach(t);
    press_at(t, {180, 12});
    EXPECT_EQ(r.debug.front(), "Bar");
    EXPECT_EQ(t.Value(), TraceBar_Snap(TraceBar_Value_At(180, 50, 400, 82, 191), 4, 50, 400));
    drag_to(t, {400, 12}); // past the end gives Max
    EXPECT_EQ(t.Value(), 400);
    release_at(t, {-30, 12});
    EXPECT_EQ(t.Value(), 50);
}

TEST(TraceBarBase, TitleAndFitButtonsReportZeroOnRelease)
{
    TTraceBarBase t;
    t.SetOptions(tboShowBack | tboShowValue | tboShowFit);
    Recorder r;
    r.attach(t);
    click_at(t, {10, 10});
    click_at(t, {250, 5});
    EXPECT_EQ(r.values, (std::vector<int>{0, 0}));
    EXPECT_EQ(r.debug, (std::vector<std::string>{"Title", "Fit"}));
    EXPECT_EQ(t.Value(), 100);
}

TEST(TraceBarBase, OnlyRangeChangesThatMoveTheValueRaiseOnChange)
{
    TTraceBarBase t;
    Recorder r;
    r.attach(t);
    t.SetValue(1000);
    EXPECT_EQ(t.Value(), 400);
    t.SetMin(60);  // value 400 stays
    t.SetMax(500); // value stays
    t.SetMax(10);  // below Min: ignored
    EXPECT_TRUE(r.values.empty());
    EXPECT_EQ(t.Max(), 500);
    t.SetMax(300);
    t.SetMin(310); // above Max: ignored
    EXPECT_EQ(r.values, (std::vector<int>{300}));
    t.SetValue(60);
    t.SetMin(80);
    EXPECT_EQ(r.values, (std::vector<int>{300, 80}));
}

TEST(TraceBarBase, TheBarFillsUpToTheValue)
{
    TTraceBarBase t;
    TBitmap back;
    back.SetPixelFormat(pf32bit);
    back.SetSize(315, 23);
    back.Canvas()->FillRect(Rect(0, 0, 315, 23), 0x00FF00); // green, so every drawn part stands out
    t.SetBmpBack(back);
    t.SetOptions(0);
    t.SetValue(400);
    const QImage full = shot(t);
    t.SetValue(50);
    const QImage empty = shot(t);
    // The bar's first row sits at y 11; near its right end the full bar is filled, the empty one is not.
    EXPECT_NE(full.pixel(79 + 110, 12), empty.pixel(79 + 110, 12));
    EXPECT_EQ(full.pixel(5, 20), qRgb(0, 255, 0));
}

} // namespace
