// The knob: the remainder kept by the angle setters, dragging in the four directions with a step, a zero
// step that never divides, and the marker frames of the press, release and disabled states.
#include <gtest/gtest.h>

#include <vector>

#include "VCL_Knob.h"
#include "Widget_Test_Support.h"

namespace {

TEST(Knob, AngleKeepsTheRemainderWithItsSign)
{
    TKnob k;
    EXPECT_EQ(k.size(), QSize(55, 55));
    k.SetAngle(370);
    EXPECT_EQ(k.Angle(), 10);
    k.SetAngle(-30);
    EXPECT_EQ(k.Angle(), -30);
    k.SetAngleSnap(360);
    EXPECT_EQ(k.AngleSnap(), 0);
}

TEST(Knob, DragDirectionsSnapToTheStep)
{
    TKnob k;
    k.SetAngleSnap(15);
    std::vector<int> seen;
    k.OnChange = [&](QObject*, int a) { seen.push_back(a); };
    press_at(k, {28, 28});
    EXPECT_EQ(k.Marker_Frame(), 0);
    struct Case
    {
        QPoint at;
        int want;
    } cases[] = {{{28, 50}, 90}, {{28, 2}, 270}, {{54, 28}, 0},
                 {{2, 28}, 180}, {{50, 35}, 15}, {{54, 27}, 0}};
    for (const Case& c : cases) {
        drag_to(k, c.at);
        EXPECT_EQ(k.Angle(), c.want) << c.at.x() << "," << c.at.y();
    }
    release_at(k, {54, 27});
    EXPECT_EQ(k.Marker_Frame(), 1);
    EXPECT_EQ(seen, (std::vector<int>{90, 270, 0, 180, 15, 0}));
    EXPECT_EQ(k.Angle_At(28, 28), 45); // the centre counts as the direction (1, 1)
}

TEST(Knob, ZeroStepTakesTheUnsnappedDirection)
{
    TKnob k;
    k.SetAngleSnap(0);
    EXPECT_EQ(k.Angle_At(28 + 20, 28 + 7), 19);
    k.SetAngleSnap(360);
    EXPECT_EQ(k.Angle_At(28, 50), 90);
}

TEST(Knob, DisabledKnobIgnoresTheMouse)
{
    TKnob k;
    k.SetEnabled(false);
    EXPECT_EQ(k.Marker_Frame(), 2);
    press_at(k, {28, 28});
    drag_to(k, {28, 50});
    EXPECT_EQ(k.Angle(), 0);
    EXPECT_EQ(k.Marker_Frame(), 2);
}

TEST(Knob, MarkerSitsJustAboveThreeOClockAtZero)
{
    TKnob k;
    const QPoint m = k.Marker_Centre();
    EXPECT_EQ(m, QPoint(28 + 19, 28 - 1)); // 19 * cos 88 = 0.66 rounds to 1
    k.SetAngle(90);
    EXPECT_EQ(k.Marker_Centre(), QPoint(28 + 1, 28 + 19)); // 19 * sin 178 = 0.66
}

} // namespace
