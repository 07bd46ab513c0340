// The floating spin field: display formats, the 5 ms / 200 ms repeat (tick by tick and through the real
// timer), the overlap of the two arrow rectangles, the report at release, and typing in both change modes.
#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "VCL_SpinNum.h"
#include "Widget_Test_Support.h"

namespace {

struct SpinNumFixture : ::testing::Test
{
    TSpinNum s;
    std::vector<std::pair<int, double>> reports;
    void SetUp() override
    {
        s.SetInx(7);
        s.OnChange = [this](int inx, double v) { reports.emplace_back(inx, v); };
    }
};

TEST_F(SpinNumFixture, DisplayFormatFollowsDelta)
{
    EXPECT_EQ(s.Display_Text(), "1");
    s.SetDelta(0.1);
    EXPECT_EQ(s.Display_Text(), " 1.0");
    s.SetDelta(1);
    s.SetValue(2.5);
    EXPECT_EQ(s.Display_Text(), "2"); // halves to even
    s.SetValue(500);
    EXPECT_EQ(s.Value(), 100);
    s.SetMin(200); // above Max: ignored
    s.SetMax(0);   // below Min: ignored
    EXPECT_EQ(s.Min(), 1);
    EXPECT_EQ(s.Max(), 100);
}

TEST_F(SpinNumFixture, HoldStepsFirstAfter5msThenEvery200msAndReportsOnceAtRelease)
{
    s.SetMax(3);
    press_at(s, {38, 3});
    EXPECT_EQ(s.Pressed_Button(), 1);
    EXPECT_EQ(s.Repeat_Interval(), 5);
    s.Timer_Tick();
    EXPECT_EQ(s.Repeat_Interval(), 200);
    EXPECT_EQ(s.Value(), 2);
    s.Timer_Tick();
    s.Timer_Tick(); // at the bound: stays
    EXPECT_EQ(s.Value(), 3);
    EXPECT_TRUE(reports.empty());
    release_at(s, {38, 3});
    EXPECT_EQ(reports, (std::vector<std::pair<int, double>>{{7, 3}}));
}

TEST_F(SpinNumFixture, RealTimerGivesOneStepSoonAndTheNextAfter200ms)
{
    s.SetValue(50);
    press_at(s, {38, 14});
    QElapsedTimer clock;
    clock.start();
    while (s.Value() == 50 && clock.elapsed() < 1000)
        QTest::qWait(1);
    const qint64 first = clock.elapsed();
    EXPECT_EQ(s.Value(), 49);
    EXPECT_LT(first, 180); // 5 ms, not the 200 of the later steps
    while (s.Value() == 49 && clock.elapsed() < 3000)
        QTest::qWait(1);
    const qint64 second = clock.elapsed();
    EXPECT_EQ(s.Value(), 48);
    EXPECT_GE(second - first, 185); // the repeat waits 200 ms; a busy machine only makes it later
    release_at(s, {38, 14});
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(SpinNumFixture, OverlapRowsGoDownUnlessOnlyUpMayStep)
{
    s.SetValue(50);
    press_at(s, {38, 8}); // rows 8 and 9 lie in both rectangles
    EXPECT_EQ(s.Pressed_Button(), 2);
    release_at(s, {38, 8});
    s.SetValue(100);
    press_at(s, {38, 8}); // at Max the whole press is ignored, down button included
    EXPECT_EQ(s.Pressed_Button(), 0);
    release_at(s, {38, 8});
    EXPECT_EQ(reports.size(), 1u);
    s.SetValue(1);
    press_at(s, {38, 14}); // down at Min does nothing
    EXPECT_EQ(s.Pressed_Button(), 0);
}

TEST_F(SpinNumFixture, TypingReportsByModeAndKey)
{
    s.show();
    s.SetChangeByType(cbByEnter);
    s.Edit()->setFocus();
    s.Edit()->selectAll();
    QTest::keyClick(s.Edit(), Qt::Key_0);
    EXPECT_TRUE(reports.empty()); // not a number key that reports, and no Enter yet
    s.Edit()->selectAll();
    QTest::keyClick(s.Edit(), Qt::Key_5);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.back().second, 5);
    reports.clear();
    QTest::keyClick(s.Edit(), Qt::Key_Return);
    EXPECT_FALSE(reports.empty());
    EXPECT_EQ(s.Edit()->text(), "5");
    reports.clear();
    s.SetChangeByType(cbByPress);
    s.Edit()->selectAll();
    QTest::keyClicks(s.Edit(), "x");
    EXPECT_FALSE(reports.empty()); // text that is no number reports the unchanged value
    EXPECT_EQ(reports.back().second, 5);
}

} // namespace
