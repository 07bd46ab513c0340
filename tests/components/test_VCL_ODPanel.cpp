// The owner-draw panel: the tiled strip, an empty strip, the height that follows the strip, and painting
// handed to the owner.
#include <gtest/gtest.h>

#include "VCL_ODPanel.h"
#include "Widget_Test_Support.h"

namespace {

TEST(ODPanel, StripIsTiledAcrossTheWidth)
{
    TODPanel p;
    p.resize(145, 50);
    TBitmap strip;
    strip.SetPixelFormat(pf32bit);
    strip.SetSize(20, 12);
    strip.Canvas()->FillRect(Rect(0, 0, 20, 12), 0x00FF00);
    strip.Canvas()->FillRect(Rect(0, 0, 1, 12), 0x0000FF); // a red first column marks each copy
    p.SetBackBmpClip(strip);
    p.SetBackBmpUse(true);
    EXPECT_EQ(p.Tiles(), 8); // x = 0 to 140
    p.show();
    p.resize(145, 60);
    EXPECT_EQ(p.height(), 12);
    const QImage img = shot(p);
    int marks = 0;
    for (int x = 0; x < 145; ++x)
        marks += img.pixel(x, 5) == qRgb(255, 0, 0);
    EXPECT_EQ(marks, 8);
}

TEST(ODPanel, EmptyStripKeepsTheHeightAndAnEmptyBackground)
{
    TODPanel p;
    p.resize(100, 40);
    p.SetBackBmpUse(true);
    p.show();
    p.resize(100, 45);
    EXPECT_EQ(p.height(), 45);
    EXPECT_TRUE(p.Background().Empty());
    EXPECT_EQ(shot(p).pixel(50, 20), qRgb(255, 255, 255));
}

TEST(ODPanel, OwnerDrawsOnTheCanvasItIsGiven)
{
    TODPanel p;
    p.resize(60, 30);
    p.SetOwnerDraw(true);
    int w = 0, h = 0;
    p.OnOwnDraw = [&](TCanvas* c, int width, int height) {
        w = width;
        h = height;
        c->FillRect(Rect(0, 0, width, height), 0xFF0000);
    };
    EXPECT_EQ(shot(p).pixel(30, 15), qRgb(0, 0, 255));
    EXPECT_EQ(w, 60);
    EXPECT_EQ(h, 30);
}

} // namespace
