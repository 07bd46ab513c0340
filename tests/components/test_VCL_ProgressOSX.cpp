// The picture progress bar: the filled share of the full bar over the empty one, the clamp to the
// maximum, the caption and outline, and the three progress operations.
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

#include "VCL_ProgressOSX.h"

namespace {

// qRgb sets the alpha byte to 255, as pixel() returns for Format_RGB32, so whole values can be
// compared. The two colours must differ, or filled_width would run past the edge of the fill.
const QRgb Empty_Colour = qRgb(200, 200, 200);
const QRgb Full_Colour = qRgb(40, 90, 220);

void solid(TBitmap& bmp, int w, int h, QRgb c)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    bmp.SetImage(img);
}

// grab() renders the widget even while it is not on the screen, so the fixture never shows its
// parent. The fixed format makes both the pixel values and whole images comparable with ==.
QImage shot(QWidget& w)
{
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Filled columns of the bar's middle row.
int filled_width(const QImage& s)
{
    int n = 0;
    // The width is tested first, so a full bar ends the count at 100 without reading outside the
    // image. Only an unbroken run from the left edge counts.
    while (n < s.width() && s.pixel(n, s.height() / 2) == Full_Colour)
        ++n;
    return n;
}

class Progress : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The bar is as wide as its pictures, 100 pixels, so a filled column stands for one
        // percent.
        bar.resize(100, 10);
        TBitmap b;
        solid(b, 100, 10, Empty_Colour);
        bar.SetProgBack(b);
        solid(b, 100, 10, Full_Colour);
        bar.SetProgBar(b);
    }
    // Declared before the bar so that it is destroyed after it: the bar then leaves its parent
    // first, and the parent never tries to delete a member as its child.
    QWidget parent;
    TProgressOSX bar{&parent};
};

} // namespace

TEST_F(Progress, FillsTheRoundedShareOfTheFullBar)
{
    const struct
    {
        int progress, max, filled;
    } cases[] = {
        {0, 100, 0},  {30, 100, 30}, {100, 100, 100},
        {1, 3, 33},   {2, 3, 67},    {1, 8, 12}, // 12.5 rounds to even
        {3, 8, 38},                              // 37.5 rounds to even
        {-5, 100, 0},
    };
    // One bar serves all cases, so the fill must also shrink: 1 of 3 comes right after 100 of 100
    // and has to leave 33 columns.
    for (const auto& c : cases) {
        bar.SetMaxValue(c.max);
        bar.SetProgress(c.progress);
        QImage s = shot(bar);
        EXPECT_EQ(filled_width(s), c.filled) << c.progress << " of " << c.max;
        EXPECT_EQ(s.pixel(99, 5), c.filled == 100 ? Full_Colour : Empty_Colour);
    }
}

TEST_F(Progress, AboveTheMaximumDrawsFullAndTakesTheMaximumWhileNoMaximumKeepsThePicture)
{
    // Unclamped, 25 of 9 would be 278 columns. The value is read after the grab, when it must have
    // come down to 9.
    bar.SetMaxValue(9);
    bar.SetProgress(25);
    EXPECT_EQ(filled_width(shot(bar)), 100);
    EXPECT_EQ(bar.Progress(), 9);

    // A fill of 40 differs from empty, full and the 90 set below, so a redraw under a maximum of 0
    // or -3 would show.
    bar.SetMaxValue(100);
    bar.SetProgress(40);
    const QImage before = shot(bar);
    ASSERT_EQ(filled_width(before), 40);
    for (int max : {0, -3}) {
        bar.SetMaxValue(max);
        bar.SetProgress(90);
        EXPECT_EQ(shot(bar), before) << "maximum " << max;
        EXPECT_EQ(bar.Progress(), 90) << "left as set";
    }
}

TEST_F(Progress, CaptionIsTrimmedAndDrawnCentredBlackOverWhite)
{
    bar.resize(200, 16);
    TBitmap b;
    solid(b, 200, 16, qRgb(128, 128, 128));
    bar.SetProgBack(b);
    solid(b, 200, 16, qRgb(128, 128, 128));
    bar.SetProgBar(b);
    bar.SetCaption(QStringLiteral("  Loading...  "));
    EXPECT_EQ(bar.Caption(), QStringLiteral("Loading..."));
    const QImage s = shot(bar);
    // The start values lie outside the 200 x 16 image, so the first matching pixel replaces them,
    // and black_r stays -1 if there is none.
    int black_l = 1000, black_r = -1, white_r = -1, white_b = -1, black_b = -1;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) {
            // The background is 128 in both pictures, so one channel is enough, and the blended
            // edges of the letters fall between the two limits.
            const int v = qGreen(s.pixel(x, y));
            if (v < 30) {
                black_l = std::min(black_l, x);
                black_r = std::max(black_r, x);
                black_b = std::max(black_b, y);
            } else if (v > 230) {
                white_r = std::max(white_r, x);
                white_b = std::max(white_b, y);
            }
        }
    ASSERT_GE(black_r, 0) << "no caption drawn";
    EXPECT_NEAR((black_l + black_r) / 2.0, 100 - 1, 3) << "centred, the black text a pixel up and left";
    EXPECT_EQ(white_r, black_r + 1) << "the white copy lies one pixel right";
    EXPECT_EQ(white_b, black_b + 1) << "and one pixel down";
}

TEST_F(Progress, OutlineIsBlackWithCornersInTheColourAndGoesAgainWhenSwitchedOff)
{
    bar.SetColor(0x00FF00); // lime, red in the low byte
    bar.SetDrawOutLine(true);
    QImage s = shot(bar);
    EXPECT_EQ(s.pixel(50, 0), qRgb(0, 0, 0));
    EXPECT_EQ(s.pixel(50, 9), qRgb(0, 0, 0));
    EXPECT_EQ(s.pixel(0, 5), qRgb(0, 0, 0));
    EXPECT_EQ(s.pixel(99, 5), qRgb(0, 0, 0));
    for (QPoint corner : {QPoint(0, 0), QPoint(99, 0), QPoint(0, 9), QPoint(99, 9)})
        EXPECT_EQ(s.pixel(corner), qRgb(0, 255, 0));
    EXPECT_EQ(s.pixel(50, 5), Empty_Colour);
    bar.SetDrawOutLine(false);
    EXPECT_EQ(shot(bar).pixel(50, 0), Empty_Colour);
}

TEST_F(Progress, StartStepAndEnd)
{
    bar.hide();
    TProgressOSX::Progress_Start(&bar, 50, QStringLiteral("Saving"));
    // isHidden() reads the bar's own flag; isVisible() would stay false because the parent is
    // never shown.
    EXPECT_FALSE(bar.isHidden());
    EXPECT_EQ(bar.MaxValue(), 50);
    EXPECT_EQ(bar.Caption(), QStringLiteral("Saving"));

    TProgressOSX::Progress_Step(&bar, 25, QStringLiteral("Page 2"));
    EXPECT_EQ(bar.Progress(), 25);
    EXPECT_EQ(bar.Caption(), QStringLiteral("Page 2"));
    TProgressOSX::Progress_Step(&bar, 30, QString());
    EXPECT_EQ(bar.Progress(), 30);
    EXPECT_EQ(bar.Caption(), QStringLiteral("Page 2")) << "an empty caption keeps the one shown";

    TProgressOSX::Progress_End(&bar);
    EXPECT_TRUE(bar.isHidden());
    EXPECT_EQ(bar.Caption(), QStringLiteral("..."));

    // Callers without a bar pass none.
    TProgressOSX::Progress_Start(nullptr, 10, QStringLiteral("x"));
    // Nothing is expected of these calls except that they return without using the null bar.
    TProgressOSX::Progress_Step(nullptr, 5, QStringLiteral("y"));
    TProgressOSX::Progress_End(nullptr);
}
