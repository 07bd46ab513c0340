// The image view: fitting, the trim frame with mouse and wheel, the leg band and its stretch, saving.
#include "NetTestSupport.h"
#include "VCL_View.h"
#include "XCL_Types.h"
#include "_xGraphics.h"
#include "_xGraphics_Image.h"

#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {
// Pixel values are read as 0xAARRGGBB, so 0xFF0000FF is opaque blue.
void make(TBitmap& b, int w, int h, uint32_t pixel)
{
    b.SetPixelFormat(pf32bit);
    b.SetSize(w, h);
    // The rectangle names the last pixel it covers, hence w - 1 and h - 1.
    Bmp_Fill_Rect(&b, Rect(0, 0, w - 1, h - 1), pixel);
}

// sendEvent delivers the event before it returns, so a test can read the new crop straight after.
// A delta of 120 is one notch of an ordinary wheel.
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
    // The height is the tighter side: 100 - 2 * 5 = 90, while 190 would be free across. The 40
    // pixel image is therefore enlarged.
    EXPECT_NEAR(Geo_Rect_Size(r).Y, 90, 1); // margin 5 each side
    const QImage& img = v.Back_Buffer().Image();
    // The mask drops alpha. Row 2 lies inside the 5 pixel top margin, so the image cannot cover
    // it.
    EXPECT_EQ(img.pixel(2, 2) & 0xFFFFFF, 0xC0C0C0u);       // background clSilver
    const QRgb mid = img.pixel((r.Left + r.Right) / 2, 50); // the image
    EXPECT_GT(qBlue(mid), 250);
    EXPECT_LT(qRed(mid), 5);
    // A negative margin is taken as 0, not refused with the old 5 kept.
    v.SetMargin(-3);
    EXPECT_EQ(v.Margin(), 0);
}

TEST(View, TrimFrameRatioWheelAndDrag)
{
    TView v;
    // Less the margins this leaves 400 x 300, the 4:3 shape of the bitmap, so the image fills the
    // space both ways.
    v.resize(410, 310);
    v.SetMode(vmTrim);
    TBitmap b;
    make(b, 4000, 3000, 0xFF808080);
    v.Show_Bitmap(&b);
    EXPECT_EQ(v.Get_Image_Size().X, 4000);
    v.Set_Trim_Ratio(1, 1);
    v.Render_Now();
    TViewFrac c = v.Crop();
    // The crop is held as fractions of the image, so edges that add up to 1 mean a centred frame.
    EXPECT_NEAR(c.Left + c.Right, 1.0, 1e-9);
    EXPECT_NEAR(c.Top + c.Bottom, 1.0, 1e-9);
    const TPoint rs = Geo_Rect_Size(v.Image_Rect());
    // Fractions of width and height have different scales and must be turned into pixels first: on
    // 400 x 300 a square of 240 pixels is 0.6 wide but 0.8 high.
    EXPECT_NEAR((c.Right - c.Left) * rs.X, (c.Bottom - c.Top) * rs.Y, 2.0); // square on the screen
    EXPECT_LT(c.Bottom - c.Top, 1.0);

    // The wheel grows the frame until a further 5 % would leave the image.
    for (int i = 0; i < 30; ++i)
        wheel(v, 120);
    // Thirty steps of 5 % multiply the size by about 4.3, enough to reach the limit from any
    // starting height above roughly 0.24. Height is the limit here because a square on a landscape
    // image meets top and bottom first.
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
    // The image is only about 400 pixels wide, so this move cannot fit. The frame must stay
    // exactly where it was, not slide to the edge.
    QTest::mouseMove(&v, mid + QPoint(-2000, 0));
    EXPECT_DOUBLE_EQ(v.Crop().Left, c.Left);
    // The pointer travels right by 1997 pixels here, yet the frame has to move left: a refused
    // move must not become the new starting point of the drag.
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
    // Turns a fraction of the image height into a widget row. Cutting to whole pixels loses up to
    // one row, which the 0.01 tolerances below absorb.
    auto line_y = [&](double f) { return r.Top + int(rh * f); };

    // The upper line cannot pass 0.025 from the top nor come within 0.01 of the lower line.
    QTest::mousePress(&v, Qt::LeftButton, {}, QPoint(x, line_y(0.5)));
    // The image's top edge is fraction 0, beyond the limit. The line keeps 0.5 instead of stopping
    // at 0.025.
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
    // An eighth of the band's shown height, so the stretch stays small.
    QTest::mouseMove(&v, handle + QPoint(0, band / 8));
    QTest::mouseRelease(&v, Qt::LeftButton, {}, handle + QPoint(0, band / 8));
    EXPECT_EQ(v.Image.Width(), 200);
    EXPECT_GT(v.Image.Height(), 300);
    v.Render_Now();
    EXPECT_EQ(Geo_Rect_Size(v.Image_Rect()).X, Geo_Rect_Size(r).X);
    // The rows above the band stay as they were while the total grows, so the fraction falls: row
    // 90 of 300 is 0.3, but of 320 about 0.28.
    EXPECT_LT(v.Band_Upper(), u);
}

TEST(View, LegStretchKeepsOuterParts)
{
    TBitmap src, out;
    make(src, 10, 100, 0xFFFF0000);
    Bmp_Fill_Rect(&src, Rect(0, 40, 9, 59), 0xFF00FF00);
    // The band's 20 rows (0.4 to 0.6 of 100) become 40 (0.4 to 0.8). With the 40 rows above and 40
    // below, the result has 120.
    Leg_Stretch(&src, 10, 0.4, 0.6, &out, 0.4, 0.8);
    ASSERT_EQ(out.Height(), 120);
    EXPECT_EQ(out.Image().pixel(5, 10) & 0xFFFFFF, 0xFF0000u);
    // Row 70 was red in the source. It is green now because the band covers rows 40 to 79.
    EXPECT_EQ(out.Image().pixel(5, 70) & 0xFFFFFF, 0x00FF00u);
    // The lower part is moved down, not scaled: row 110 comes from source row 90.
    EXPECT_EQ(out.Image().pixel(5, 110) & 0xFFFFFF, 0xFF0000u);
}

TEST(View, SaveFileChoosesFormatByExtension)
{
    nettest::TempDir dir;
    TView v;
    TBitmap b;
    make(b, 8, 8, 0xFF102030);
    v.Show_Bitmap(&b);
    // The mixed case shows that the extension is matched without regard to case.
    EXPECT_TRUE(v.Save_File(dir / "photo.Png"));
    EXPECT_EQ(magic(dir / "photo.Png"), "\x89PNG");
    EXPECT_TRUE(v.Save_File(dir / "photo.jpg"));
    EXPECT_EQ(magic(dir / "photo.jpg").substr(0, 2), "\xFF\xD8");
    EXPECT_TRUE(v.Load_File(dir / "photo.Png"));
    EXPECT_FALSE(v.Load_File(dir / "missing.png"));
}

// Every saver writes beside its target; a save that cannot (no room in the name for the temporary, a file
// where the folder should be) says so, leaves no file behind and does not touch what stood at the target.
TEST(View, SaversReportOnlyWhatTheyWrote)
{
    nettest::TempDir dir;
    TView v;
    v.resize(410, 310);
    v.SetMode(vmTrim);
    TBitmap b;
    make(b, 120, 90, 0xFF4080C0);
    v.Show_Bitmap(&b);
    v.Set_Trim_Ratio(1, 1);
    v.Render_Now();
    // The picture and mask files the text-to-image tool merges.
    const std::string pic = dir / "pic.png", mask = dir / "mask.png";
    ASSERT_TRUE(Img_Save_Png(&b, pic));
    TBitmap m;
    make(m, 120, 90, 0xFF808080);
    ASSERT_TRUE(Img_Save_Png(&m, mask));
    std::filesystem::create_directories(dir.path / "plain");
    // Its size is checked after each save, to show that a failed save left it alone.
    nettest::write_random_file(dir / "blocker", 100); // a file where a folder is expected
    const std::string original = "an original that must stay as it is";

    struct Saver
    {
        const char* name;
        const char* ext;
        std::function<bool(const std::string&)> save;
    };
    const Saver savers[] = {
        {"Save_File jpg", ".jpg", [&](const std::string& p) { return v.Save_File(p); }},
        {"Save_File png", ".png", [&](const std::string& p) { return v.Save_File(p); }},
        {"Save_Trim", ".jpg", [&](const std::string& p) { return v.Save_Trim(p, Point(32, 32)); }},
        {"Img_Png_Merge_Alpha", ".png",
         [&](const std::string& p) { return Img_Png_Merge_Alpha(pic, mask, p); }},
    };
    // The path is built from the saver's extension, so each saver meets each target under a name
    // of its own format.
    struct Target
    {
        const char* name;
        std::function<std::string(const char* ext)> path;
        bool ok;
        bool original_there; // an older file stands at the target before the save
    };
    // 246 letters and a four-character extension make 250, within the usual 255 limit for a file
    // name. The target itself can exist, but a longer temporary name beside it cannot.
    const Target targets[] = {
        {"plain name", [&](const char* ext) { return dir / ("plain/photo" + std::string(ext)); }, true, true},
        {"no room for the temporary", [&](const char* ext) { return dir / (std::string(246, 'n') + ext); },
         false, true},
        {"a file where the folder should be",
         [&](const char* ext) { return dir / ("blocker/photo" + std::string(ext)); }, false, false},
    };
    for (const Saver& s : savers)
        for (const Target& t : targets) {
            SCOPED_TRACE(std::string(s.name) + ", " + t.name);
            const std::string target = t.path(s.ext);
            // The stream is a temporary that closes at the end of the statement, so the old
            // content is on file before the saver runs.
            if (t.original_there)
                std::ofstream(target, std::ios::binary) << original;
            const bool ok = s.save(target);
            EXPECT_EQ(ok, t.ok);
            if (ok) {
                // Decoding the file proves that a reported success left a whole picture, not the
                // older text.
                QImage back(QString::fromStdString(target));
                EXPECT_FALSE(back.isNull());
            } else if (t.original_there) {
                EXPECT_EQ(nettest::read_file(target), original);
            } else {
                EXPECT_FALSE(std::filesystem::exists(target));
            }
            EXPECT_EQ(nettest::read_file(dir / "blocker").size(), 100u);
            // Nothing half-made next to the target.
            const std::filesystem::path folder = std::filesystem::path(target).parent_path();
            std::error_code ec;
            // For the blocker target the parent is a plain file, and iterating over it would
            // throw.
            if (std::filesystem::is_directory(folder, ec))
                for (const auto& e : std::filesystem::directory_iterator(folder)) {
                    if (!e.is_regular_file())
                        continue;
                    EXPECT_EQ(e.path().filename().string().find(".part-"), std::string::npos) << e.path();
                    EXPECT_GT(e.file_size(), 0u) << e.path();
                }
            // The next saver may use the same path, so the target is removed; the error code keeps
            // a path that cannot exist from throwing.
            std::filesystem::remove(target, ec);
        }
}
