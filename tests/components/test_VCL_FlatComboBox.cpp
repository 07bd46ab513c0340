// The flat combo box: frame, button area, divider and arrow; the frame in the control's colour without a
// divider for clNone; and an OnPaint that keeps answering False without painting forever.
#include <QApplication>
#include <QStyle>
#include <gtest/gtest.h>

#include "VCL_FlatComboBox.h"
#include "Widget_Test_Support.h"

namespace {

TEST(FlatComboBox, FrameButtonAreaDividerAndArrow)
{
    TFlatComboBox c;
    c.resize(150, 22);
    c.SetBorderColor(0x0000FF);
    c.SetButtonColor(0x00FF00);
    c.SetArrowColor(0xFF0000);
    const QImage img = shot(c);
    const int thumb = c.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &c);
    const int left = 150 - (thumb + 3);
    EXPECT_EQ(img.pixel(0, 10), qRgb(255, 0, 0));            // frame
    EXPECT_EQ(img.pixel(left + 4, 5), qRgb(255, 0, 0));      // divider
    EXPECT_EQ(img.pixel(left + 2, 5), qRgb(255, 255, 255));  // the strip in the control's colour
    EXPECT_EQ(img.pixel(left + 6, 3), qRgb(0, 255, 0));      // button area
    EXPECT_EQ(img.pixel(150 - 12 + 3, 13), qRgb(0, 0, 255)); // arrow tip
    EXPECT_EQ(img.pixel(150 - 12 + 7, 10), qRgb(0, 255, 0)); // end point excluded
}

TEST(FlatComboBox, NoBorderColourFramesInTheControlsColourWithoutDivider)
{
    TFlatComboBox c;
    c.resize(150, 22);
    c.SetColor(0x00FFFF);
    c.SetBorderColor(clNone);
    c.SetButtonColor(0x00FF00);
    const QImage img = shot(c);
    const int thumb = c.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &c);
    EXPECT_EQ(img.pixel(0, 10), qRgb(255, 255, 0));
    EXPECT_EQ(img.pixel(150 - (thumb + 3) + 4, 5), qRgb(255, 255, 0));
}

TEST(FlatComboBox, OnPaintAnsweringFalseIsBounded)
{
    TFlatComboBox c;
    c.resize(150, 22);
    int asked = 0;
    c.OnPaint = [&](QObject*, bool& go_on) {
        ++asked;
        go_on = false;
    };
    shot(c);
    EXPECT_GE(asked, 1);
    EXPECT_LE(asked, 4);
    EXPECT_EQ(c.Frames_Painted(), asked);
}

} // namespace
