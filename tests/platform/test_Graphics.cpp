/*
 * Checks the bitmap's storage and the canvas that paints on it by writing known pixel values
 * through the scan lines and reading them back after a resize, a format change, an assignment or a
 * copy. Colours are compared as whole 32-bit values, alpha in the top byte, so a change in alpha
 * alone fails as well.
 */
#include "Graphics.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <cstring>

namespace {
// Fits 32-bit bitmaps only, as the index counts four-byte pixels. The row has to exist, because
// ScanLine gives null outside the height.
uint32_t* Row32(TBitmap& b, int y)
{
    return reinterpret_cast<uint32_t*>(b.ScanLine(y));
}
} // namespace

TEST(Bitmap, WidthSurvivesAZeroHeightAndPixelsAppearWithBothSides)
{
    TBitmap b;
    EXPECT_TRUE(b.Empty());
    b.SetWidth(7); // as the platform bitmap: the width is kept while there is no height yet
    EXPECT_EQ(b.Width(), 7);
    EXPECT_TRUE(b.Empty());
    b.SetHeight(5);
    EXPECT_EQ(b.Width(), 7);
    EXPECT_EQ(b.Height(), 5);
    ASSERT_FALSE(b.Empty());
    EXPECT_EQ(b.BytesPerLine(), 28); // 32-bit rows are contiguous
    EXPECT_EQ(b.ScanLine(1) - b.ScanLine(0), 28);
    EXPECT_EQ(b.ScanLine(5), nullptr);
    EXPECT_EQ(b.ScanLine(-1), nullptr);
    b.SetSize(-3, 4);
    EXPECT_EQ(b.Width(), 0);
    EXPECT_TRUE(b.Empty());
}

TEST(Bitmap, ResizeKeepsOverlapAndZeroesTheRest)
{
    TBitmap b;
    b.SetSize(3, 2);
    // Row 0 holds 0x11000000 plus x and row 1 holds 0x22000000 plus x, so a pixel that lands in
    // the wrong place shows which one it was.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            Row32(b, y)[x] = 0x11000000u * uint32_t(y + 1) + uint32_t(x);
    b.SetSize(5, 3);
    EXPECT_EQ(Row32(b, 1)[2], 0x22000002u);
    EXPECT_EQ(Row32(b, 1)[3], 0u);
    EXPECT_EQ(Row32(b, 2)[0], 0u);
    // Shrinking after growing: pixel 1 of row 0 has to come through both resizes.
    b.SetSize(2, 1);
    EXPECT_EQ(Row32(b, 0)[1], 0x11000001u);
}

TEST(Bitmap, PixelFormatsAndConversions)
{
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(3, 1);
    EXPECT_EQ(b.BytesPerPixel(), 3);
    // Three pixels take 9 bytes, so the row is padded to a multiple of four.
    EXPECT_EQ(b.BytesPerLine() % 4, 0); // rows padded to four bytes
    uint8_t* p = b.ScanLine(0);
    p[0] = 10, p[1] = 20, p[2] = 30; // B, G, R
    b.SetPixelFormat(pf32bit);
    EXPECT_EQ(Row32(b, 0)[0], 0xFF1E140Au); // widened pixels are opaque
    b.SetPixelFormat(pf8bit);
    EXPECT_EQ(b.BytesPerPixel(), 1);
    EXPECT_EQ(b.Image().colorTable().size(), 256);
    TBitmap g;
    g.SetPixelFormat(pf8bit);
    g.SetSize(4, 2);
    EXPECT_EQ(g.Image().colorTable()[9], qRgb(9, 9, 9));
    g.ScanLine(1)[3] = 200;
    g.SetPixelFormat(pf32bit);
    EXPECT_EQ(Row32(g, 1)[3], 0xFFC8C8C8u);
}

TEST(Bitmap, AssignCopiesAndIsIndependent)
{
    TBitmap a, b;
    a.SetSize(2, 2);
    Row32(a, 1)[1] = 0x01020304;
    b.Assign(a);
    // Changing the source after the assignment tells a real copy from shared pixels.
    Row32(a, 1)[1] = 0;
    EXPECT_EQ(Row32(b, 1)[1], 0x01020304u);
    EXPECT_EQ(b.PixelFormat(), pf32bit);
}

TEST(Canvas, UnscaledCopyMovesBytesExactlyAlphaIncluded)
{
    TBitmap src, dst;
    src.SetSize(6, 4);
    // Alpha runs from 1 to 6 while red is 200, so blending onto the empty target would change
    // these values.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            Row32(src, y)[x] =
                uint32_t(x + 1) << 24 | 0xC8u << 16 | uint32_t(y * 40) << 8 | 0x7Fu; // nearly transparent
    dst.SetSize(5, 5);
    // Both rectangles are 4 by 3, so nothing is scaled; target column x takes source column x + 1
    // in the same row.
    dst.Canvas()->CopyRect(Rect(1, 1, 5, 4), src, Rect(2, 1, 6, 4));
    for (int y = 1; y < 4; ++y)
        for (int x = 1; x < 5; ++x)
            ASSERT_EQ(Row32(dst, y)[x], Row32(src, y)[x + 1]) << x << "," << y;
    EXPECT_EQ(Row32(dst, 0)[0], 0u);
    // A source rectangle partly outside copies the part that exists; the target clips.
    TBitmap d2;
    d2.SetSize(3, 3);
    // Target column is source column minus 5: column 4 falls at -1 and is clipped, column 5 lands
    // at 0, and column 6 does not exist, so target column 1 stays zero.
    d2.Canvas()->CopyRect(Rect(-1, 0, 3, 3), src, Rect(4, 2, 8, 5));
    EXPECT_EQ(Row32(d2, 0)[0], Row32(src, 2)[5]);
    EXPECT_EQ(Row32(d2, 1)[0], Row32(src, 3)[5]);
    EXPECT_EQ(Row32(d2, 0)[1], 0u);
    // Draw is the same plain copy.
    TBitmap d3;
    d3.SetSize(8, 6);
    d3.Canvas()->Draw(2, 1, src);
    EXPECT_EQ(Row32(d3, 4)[7], Row32(src, 3)[5]);
    EXPECT_EQ(d3.Canvas()->ClipRect(), Rect(0, 0, 8, 6));
    // A copy within one picture whose rectangles overlap reads the pixels as they were before it.
    TBitmap self;
    self.Assign(src);
    // Each target pixel comes from one up and one left, so a plain forward copy would read pixels
    // it had already overwritten.
    self.Canvas()->CopyRect(Rect(1, 1, 6, 4), self, Rect(0, 0, 5, 3));
    for (int y = 1; y < 4; ++y)
        for (int x = 1; x < 6; ++x)
            ASSERT_EQ(Row32(self, y)[x], Row32(src, y - 1)[x - 1]) << x << "," << y;
}

TEST(Canvas, CopyFromNarrowerFormatAndFill)
{
    TBitmap gray, dst;
    gray.SetPixelFormat(pf8bit);
    gray.SetSize(2, 2);
    gray.ScanLine(0)[1] = 77;
    dst.SetSize(2, 2);
    dst.Canvas()->CopyRect(Rect(0, 0, 2, 2), gray, Rect(0, 0, 2, 2));
    EXPECT_EQ(Row32(dst, 0)[1], 0xFF4D4D4Du);
    dst.Canvas()->FillRect(Rect(0, 0, 1, 2), clRed);
    EXPECT_EQ(Row32(dst, 1)[0], 0xFFFF0000u);
    EXPECT_EQ(Row32(dst, 0)[1], 0xFF4D4D4Du);
    // Direct pixel access after painting sees the painted pixels.
    QPainter* p = dst.Canvas()->Painter();
    ASSERT_NE(p, nullptr);
    p->fillRect(1, 1, 1, 1, QColor(0, 0, 255));
    EXPECT_EQ(Row32(dst, 1)[1], 0xFF0000FFu);
}
