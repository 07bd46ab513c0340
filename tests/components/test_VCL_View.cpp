// The image view: fitting, the trim frame with mouse and wheel, the leg band and its stretch, saving.
#include "NetTestSupport.h"
#include "VCL_View.h"
#include "XCL_Types.h"
#include "_xGraphics.h"

#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {
void make(TBitmap& b, int w, int h, uint32_t pixel)
{
    b.SetPixelFormat(pf32bit);
    b.SetSize(w, h);
    Bmp_Fill_Rect(&b, Rect(0, 0, w - 1, h - 1), pixel);
}

void wheel(QWidget& w, int delta)
{
    QWheelEvent e(QPointF(10, 10), w.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&w, &e);
}

std::string magic(const std::string& file)
{
    return nettest::read_file(file).substr(0, 4);
}
} // namespace

TEST(View, ShowsFittedImageOnBackground)
{
    TView v;
    v.resize(200, 100);
    EXPECT_EQ(v.Show_Bitmap(nullptr), 0);
    EXPECT_FALSE(v.Has_Image());
    TBitmap b;
    make(b, 40, 40, 0xFF0000FF); // blue
    v.Show_Bitmap(&b);
    EXPECT_TRUE(v.Has_Image());
    v.Render_Now();
    const TRect r = v.Image_Rect();
    EXPECT_NEAR(Geo_Rect_Size(r).Y, 90, 1); // margin 5 each side
    const QImage& img = v.Back_Buffer().Image();
    EXPECT_EQ(img.pixel(2, 2) & 0xFFFFFF, 0xC0C0C0u);       // background clSilver
    const QRgb mid = img.pixel((r.Left + r.Right) / 2, 50); // the image
    EXPECT_GT(qBlue(mid), 250);
    EXPECT_LT(qRed(mid), 5);
    v.SetMargin(-3);
    EXPECT_EQ(v.Margin(), 0);
}

TEST(View, TrimFrameRatioWheelAndDrag)
{
    TView v;
    v.resize(410, 310);
    v.SetMode(vmTrim);
    TBitmap b;
    make(b, 4000, 3000, 0xFF808080);
    v.Show_Bitmap(&b);
    EXPECT_EQ(v.Get_Image_Size().X, 4000);
    v.Set_Trim_Ratio(1, 1);
    v.Render_Now();
    TViewFrac c = v.Crop();
    EXPECT_NEAR(c.Left + c.Right, 1.0, 1e-9);
    EXPECT_NEAR(c.Top + c.Bottom, 1.0, 1e-9);
    const TPoint rs = Geo_Rect_Size(v.Image_Rect());
    EXPECT_NEAR((c.Right - c.Left) * rs.X, (c.Bottom - c.Top) * rs.Y, 2.0); // square on the screen
    EXPECT_LT(c.Bottom - c.Top, 1.0);

    // The wheel grows the frame until a further 5 % would leave the image.
    for (int i = 0; i < 30; ++i)
        wheel(v, 120);
    c = v.Crop();
    EXPECT_LE(c.Bottom, 1.0);
    EXPECT_GT((c.Bottom - c.Top) * 1.05, 1.0);
    wheel(v, -120);
    EXPECT_LT(v.Crop().Bottom - v.Crop().Top, c.Bottom - c.Top);

    // Dragging past the left edge leaves the frame where it was; a small drag moves it.
    c = v.Crop();
    const TRect r = v.Image_Rect();
    const QPoint mid(int(r.Left + rs.X * (c.Left + c.Right) / 2), int(r.Top + rs.Y * (c.Top + c.Bottom) / 2));
    QTest::mousePress(&v, Qt::LeftButton, {}, mid);
    QTest::mouseMove(&v, mid + QPoint(-2000, 0));
    EXPECT_DOUBLE_EQ(v.Crop().Left, c.Left);
    QTest::mouseMove(&v, mid + QPoint(-3, 0));
    EXPECT_LT(v.Crop().Left, c.Left);
    QTest::mouseRelease(&v, Qt::LeftButton, {}, mid + QPoint(-3, 0));

    nettest::TempDir dir;
    EXPECT_TRUE(v.Save_Trim(dir / "t.jpg", Point(64, 64)));
    TBitmap back;
    ASSERT_TRUE(back.Image().load(QString::fromStdString(dir / "t.jpg")));
    EXPECT_EQ(back.Image().width(), 64);
}

TEST(View, LegBandLimitsAndStretch)
{
    TView v;
    v.resize(300, 400);
    v.SetMode(vmLeg);
    TBitmap b;
    make(b, 200, 300, 0xFF336699);
    v.Show_Bitmap(&b);
    v.Render_Now();
    const TRect r = v.Image_Rect();
    const int rh = Geo_Rect_Size(r).Y;
    const int x = (r.Left + r.Right) / 2;
    auto line_y = [&](double f) { return r.Top + int(rh * f); };

    // The upper line cannot pass 0.025 from the top nor come within 0.01 of the lower line.
    QTest::mousePress(&v, Qt::LeftButton, {}, QPoint(x, line_y(0.5)));
    QTest::mouseMove(&v, QPoint(x, r.Top));
    EXPECT_DOUBLE_EQ(v.Band_Upper(), 0.5);
    QTest::mouseMove(&v, QPoint(x, line_y(0.3)));
    EXPECT_NEAR(v.Band_Upper(), 0.3, 0.01);
    QTest::mouseMove(&v, QPoint(x, line_y(0.895)));
    EXPECT_NEAR(v.Band_Upper(), 0.3, 0.01);
    QTest::mouseRelease(&v, Qt::LeftButton, {}, QPoint(x, line_y(0.3)));

    // Dragging the handle down makes the image taller; the shown width stays.
    const double u = v.Band_Upper(), l = v.Band_Lower();
    const int band = int(rh * (l - u));
    const QPoint handle(r.Right, line_y(l));
    QTest::mousePress(&v, Qt::LeftButton, {}, handle);
    QTest::mouseMove(&v, handle + QPoint(0, band / 8));
    QTest::mouseRelease(&v, Qt::LeftButton, {}, handle + QPoint(0, band / 8));
    EXPECT_EQ(v.Image.Width(), 200);
    EXPECT_GT(v.Image.Height(), 300);
    v.Render_Now();
    EXPECT_EQ(Geo_Rect_Size(v.Image_Rect()).X, Geo_Rect_Size(r).X);
    EXPECT_LT(v.Band_Upper(), u);
}

TEST(View, LegStretchKeepsOuterParts)
{
    TBitmap src, out;
    make(src, 10, 100, 0xFFFF0000);
    Bmp_Fill_Rect(&src, Rect(0, 40, 9, 59), 0xFF00FF00);
    Leg_Stretch(&src, 10, 0.4, 0.6, &out, 0.4, 0.8);
    ASSERT_EQ(out.Height(), 120);
    EXPECT_EQ(out.Image().pixel(5, 10) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(out.Image().pixel(5, 70) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(out.Image().pixel(5, 110) & 0xFFFFFF, 0xFF0000u);
}

TEST(View, SaveFileChoosesFormatByExtension)
{
    nettest::TempDir dir;
    TView v;
    TBitmap b;
    make(b, 8, 8, 0xFF102030);
    v.Show_Bitmap(&b);
    EXPECT_TRUE(v.Save_File(dir / "photo.Png"));
    EXPECT_EQ(magic(dir / "photo.Png"), "\x89PNG");
    EXPECT_TRUE(v.Save_File(dir / "photo.jpg"));
    EXPECT_EQ(magic(dir / "photo.jpg").substr(0, 2), "\xFF\xD8");
    EXPECT_TRUE(v.Load_File(dir / "photo.Png"));
    EXPECT_FALSE(v.Load_File(dir / "missing.png"));
}
