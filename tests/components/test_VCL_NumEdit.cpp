// The number edit and the spin edit built on it: what text reads as a number, which typed characters pass,
// the spin edit's bounds, its quiet setter and the digit 1 that replaces a cleared text.
#include <QTest>
#include <gtest/gtest.h>

#include "VCL_NumEdit.h"
#include "VCL_SpinNumEdit.h"
#include "Widget_Test_Support.h"

namespace {

TEST(NumEdit, TextReadsAsA32BitNumberOrZero)
{
    // The whole text has to be a number: one optional sign, ASCII digits, no blanks, within 32
    // bits. Anything else gives 0, so a caller cannot tell bad text from a real zero. The expected
    // values are 64-bit, so a result of 2147483648 would show up as such and not wrap.
    struct Case
    {
        const char* text;
        int64_t want;
    } cases[] = {{"42", 42},        {"-17", -17},
                 {"+5", 5},         {"", 0},
                 {"12a", 0},        {"1-2", 0},
                 {"--1", 0},        {"+-1", 0},
                 {" 3", 0},         {"2147483647", 2147483647},
                 {"2147483648", 0}, {"-2147483648", -2147483648LL},
                 {"١٢", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(NumEdit_Parse(QString::fromUtf8(c.text)), c.want) << c.text;
    TNumEdit e;
    EXPECT_EQ(e.text(), "0");
    e.SetValue(-99);
    EXPECT_EQ(e.Value(), -99);
}

TEST(NumEdit, OnlyDigitsSignsAndEditingKeysPass)
{
    TNumEdit e;
    // The starting "0" is cleared so that the text checked below consists of the typed characters
    // alone.
    e.setText("");
    int presses = 0;
    e.OnKeyPress = [&](QObject*, char16_t&) { ++presses; };
    QTest::keyClicks(&e, "1a+b-9.");
    EXPECT_EQ(e.text(), "1+-9");
    // Seven characters were typed, but the handler ran for the four that passed: 1, +, - and 9.
    EXPECT_EQ(presses, 4);
    QTest::keyClick(&e, Qt::Key_Backspace);
    EXPECT_EQ(e.text(), "1+-");
    // The filter looks at single characters, not at the whole text, so "1+-" can be typed and then
    // reads as 0.
    EXPECT_EQ(e.Value(), 0);
}

// Each test gets a new edit and a zero counter; the handler is attached before the test body, so
// every change made there is counted.
struct SpinEditFixture : ::testing::Test
{
    TSpinNumEdit s;
    int changes = 0;
    void SetUp() override
    {
        s.OnChange = [this](QObject*) { ++changes; };
    }
};

TEST_F(SpinEditFixture, StartsShowingValueMinWithAZeroCache)
{
    EXPECT_EQ(s.Edit()->text(), "1");
    // The number shown and the stored value differ until something sets or edits the value, so
    // GetValue may not be taken for the displayed text here.
    EXPECT_EQ(s.GetValue(), 0);
    EXPECT_EQ(s.size(), QSize(43, 16));
}

TEST_F(SpinEditFixture, SetValueHonoursTheBoundsAndQuietSetterRaisesNothing)
{
    // Values outside 1 to 99 are refused, not clamped: clamping 100 would have left 99 in the
    // edit.
    s.SetValue(100);
    s.SetValue(0);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(s.Edit()->text(), "1");
    s.SetValue(50);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(s.GetValue(), 50);
    s.Set_Value_Quiet(500); // no range check either
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(s.GetValue(), 500);
    s.Set_Value_Quiet(500);
    EXPECT_EQ(changes, 1);
}

TEST_F(SpinEditFixture, ClearingTheTextTurnsItIntoOneAndReports)
{
    s.SetValue(7);
    changes = 0;
    s.Edit()->setText("");
    EXPECT_EQ(s.Edit()->text(), "1");
    EXPECT_EQ(s.GetValue(), 1);
    // Clearing the text and putting in the 1 are two text changes, so more than one report is
    // allowed.
    EXPECT_GE(changes, 1);
}

TEST_F(SpinEditFixture, SpinButtonStopsAtTheBoundsButTypingDoesNot)
{
    s.SetValue(98);
    s.show();
    // The upper part of the spin button counts up, and the lower part, clicked at y = 12 further
    // down, counts down.
    click_at(*s.Spin(), {7, 2});
    EXPECT_EQ(s.GetValue(), 99);
    changes = 0;
    click_at(*s.Spin(), {7, 2});
    EXPECT_EQ(s.GetValue(), 99);
    EXPECT_EQ(changes, 0);
    s.Edit()->setFocus();
    // Selecting everything makes the typed digits replace 99. The result 250 lies above the upper
    // bound, which holds for the button and SetValue but not for typing.
    s.Edit()->selectAll();
    QTest::keyClicks(s.Edit(), "250");
    EXPECT_EQ(s.GetValue(), 250);
    s.SetValueMin(1);
    s.SetValue(1);
    click_at(*s.Spin(), {7, 12});
    EXPECT_EQ(s.GetValue(), 1);
}

TEST_F(SpinEditFixture, UnitTextNarrowsTheEditAndInputProtectDisablesBoth)
{
    const int plain = s.Edit()->width();
    // The spin button takes 15 of the 43 pixels.
    EXPECT_EQ(plain, 43 - 15);
    s.SetUnitStr("mm");
    s.SetShowUnit(true);
    // The width of the unit text depends on the font, so the test asks for a narrower edit and not
    // for an exact width.
    EXPECT_LT(s.Edit()->width(), plain);
    s.SetInputProtect(true);
    EXPECT_FALSE(s.Edit()->isEnabled());
    EXPECT_FALSE(s.Spin()->isEnabled());
    s.SetInputProtect(false);
    EXPECT_TRUE(s.Edit()->isEnabled());
}

} // namespace
