// The print preview over a generated photo, driven with real mouse events.
#include "VCL_Viewer_Box.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

namespace {

// Red rises from left to right and green from top to bottom over a constant blue: with w = 900, x
// = 450 gives red 127. A failed save is reported by EXPECT only, so the path comes back either
// way.
String photo(const QTemporaryDir& t, int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, 90));
    String p = t.path().toStdString() + "/IMG_1.jpg";
    EXPECT_TRUE(img.save(QString::fromStdString(p), "JPG", 90));
    return p;
}

// The crop rectangle is relative to the preview, so the preview's offset is added to get the
// widget coordinates that mouse events use. An offset of 20 and a crop from 10 to 110 give 20 + 60
// = 80.
QPoint centre(const TViewer_Box& vb)
{
    TPoint o = vb.Preview_Offset();
    const TRect& c = vb.CropArea();
    return {o.X + (c.Left + c.Right) / 2, o.Y + (c.Top + c.Bottom) / 2};
}

} // namespace

TEST(ViewerBox, PaperSizeResetsTheResolutionAndTheCentreKeeps)
{
    QTemporaryDir t;
    TViewer_Box vb;
    vb.resize(300, 300);
    // Resolution 200 and centre 0.3 differ from the values expected after the resets below, so
    // each check shows whether its value was kept or replaced.
    vb.Load_With_Options(photo(t, 900, 600), ps04x06, 0, 0, dtDateOff, rtNone, {0.3, 0.5}, 200, fsPaper, 3,
                         0xFFFFFF, bsBorderNo);
    EXPECT_EQ(vb.DPI(), 200);
    vb.SetPaperSize(ps05x07);
    EXPECT_EQ(vb.DPI(), 10);
    EXPECT_DOUBLE_EQ(vb.Center().X, 0.3);
    // The paper change kept the centre at 0.3; this call is what brings it back to the middle.
    vb.Reset_View();
    EXPECT_DOUBLE_EQ(vb.Center().X, 0.5);
    EXPECT_EQ(vb.DPICur(), 1);
}

TEST(ViewerBox, DraggingTheCropMovesTheCentreWithinItsRange)
{
    QTemporaryDir t;
    TViewer_Box vb;
    vb.resize(300, 300);
    // Starts at -1, so the check for a value above 0 passes only if the callback has run.
    int reported = -1;
    vb.OnChangeDPI = [&](int d) { reported = d; };
    TRatio moved;
    vb.OnMoved = [&](TRatio r) { moved = r; };
    // A square photo on a 4 x 6 paper leaves spare room across its long side.
    vb.Load_With_Options(photo(t, 800, 800), ps04x06, 0, 0, dtDateOff, rtNone, {0.0, 0.0}, 10, fsPaper, 3,
                         0xFFFFFF, bsBorderNo);
    vb.Render_Now();
    EXPECT_GT(reported, 0) << "the first render reports its effective resolution";
    int sw = vb.Spare().Right - vb.Spare().Left, sh = vb.Spare().Bottom - vb.Spare().Top;
    ASSERT_TRUE(sw > 0 || sh > 0);
    QPoint from = centre(vb);
    // One step is the whole spare room and the drag makes two, so it overshoots the range and the
    // centre has to stop at 1.0. An axis without spare room gets no movement and stays at 0.0: sw
    // = 0 and sh = 50 drag by (0, 100) and expect (0, 1).
    QPoint by(sw, sh);
    QTest::mousePress(&vb, Qt::LeftButton, {}, from);
    QTest::mouseMove(&vb, from + by);
    QTest::mouseMove(&vb, from + by * 2);
    QTest::mouseRelease(&vb, Qt::LeftButton, {}, from + by * 2);
    EXPECT_DOUBLE_EQ(moved.X, sw ? 1.0 : 0.0);
    EXPECT_DOUBLE_EQ(moved.Y, sh ? 1.0 : 0.0);

    // Image fit leaves no spare room: a drag on the crop sets the centre to 0.
    vb.SetFullStyle(fsImage);
    vb.Reset_View();
    vb.Render_Now();
    // The fit has changed the crop, so the point to grab is worked out again after the render.
    from = centre(vb);
    QTest::mousePress(&vb, Qt::LeftButton, {}, from);
    QTest::mouseMove(&vb, from + QPoint(5, 5));
    QTest::mouseRelease(&vb, Qt::LeftButton, {}, from + QPoint(5, 5));
    // The first drag left 1.0 on at least one axis, so two zeros here prove that this drag
    // reported a centre of its own.
    EXPECT_DOUBLE_EQ(moved.X, 0.0);
    EXPECT_DOUBLE_EQ(moved.Y, 0.0);
}

TEST(ViewerBox, AMissingFileLeavesThePreviewAndGarbageStillRenders)
{
    QTemporaryDir t;
    TViewer_Box vb;
    vb.resize(200, 200);
    vb.Load_With_Options(t.path().toStdString() + "/none.jpg", ps04x06, 0, 0, dtDateOff, rtNone, {}, 10,
                         fsPaper, 3, 0, bsBorderNo);
    // A path that does not exist is not taken over as the current file, whereas the unreadable
    // file below exists and keeps its name.
    EXPECT_TRUE(vb.FileName().empty());
    String junk = t.path().toStdString() + "/junk.jpg";
    FILE* f = fopen(junk.c_str(), "wb");
    fputs("not a picture", f);
    fclose(f);
    vb.Load_With_Options(junk, ps04x06, 0, 0, dtDateOff, rtNone, {}, 10, fsPaper, 3, 0, bsBorderNo);
    vb.Render_Now();
    EXPECT_EQ(vb.FileName(), junk);
}

// The working copy is the whole photo scaled, not its square middle: a wide photo in red, green and blue
// thirds previews with all three, side by side; also under a name that is not UTF-8.
TEST(ViewerBox, WidePhotoPreviewsWhole)
{
    QTemporaryDir t;
    QImage img(1200, 400, QImage::Format_RGB32);
    for (int x = 0; x < 1200; ++x)
        for (int y = 0; y < 400; ++y)
            img.setPixel(x, y, x < 400 ? qRgb(230, 20, 20) : x < 800 ? qRgb(20, 230, 20) : qRgb(20, 20, 230));
    const String dir = t.path().toStdString() + "/";
    ASSERT_TRUE(img.save(QString::fromStdString(dir + "0001_thirds.jpg"), "JPG", 95));
    // Copied by its bytes through std::filesystem, because QString::fromStdString decodes UTF-8
    // and would not preserve the lone 0xFF byte.
    std::filesystem::copy_file(dir + "0001_thirds.jpg", dir + "0002_thirds\xFF.jpg");
    for (const String name : {"0001_thirds.jpg", "0002_thirds\xFF.jpg"}) {
        SCOPED_TRACE(name);
        TViewer_Box vb;
        vb.resize(400, 400);
        vb.Load_With_Options(dir + name, ps04x06, 0, 0, dtDateOff, rtNone, {0.5, 0.5}, 10, fsImage, 3,
                             0xFFFFFF, bsBorderNo);
        ASSERT_EQ(vb.FileName(), dir + name);
        vb.Render_Now();
        const QImage shot = vb.grab().toImage();
        const TPoint o = vb.Preview_Offset();
        const TRect& c = vb.CropArea();
        const int w = c.Right - c.Left, y = o.Y + (c.Top + c.Bottom) / 2;
        // More than 60 pixels puts each sample at least 10 pixels from the edge of its third, away
        // from colours blended by scaling.
        ASSERT_GT(w, 60);
        const QRgb want[3] = {qRgb(230, 20, 20), qRgb(20, 230, 20), qRgb(20, 20, 230)};
        for (int third = 0; third < 3; ++third) {
            // Samples the middle of each third, at 1/6, 3/6 and 5/6 of the width: w = 300 gives
            // 50, 150 and 250.
            const QRgb got = shot.pixel(o.X + c.Left + w * (2 * third + 1) / 6, y);
            SCOPED_TRACE(third);
            // Channels are either 20 or 230, so a tolerance of 40 absorbs JPEG and scaling losses
            // without confusing two colours.
            EXPECT_NEAR(qRed(got), qRed(want[third]), 40);
            EXPECT_NEAR(qGreen(got), qGreen(want[third]), 40);
            EXPECT_NEAR(qBlue(got), qBlue(want[third]), 40);
        }
    }
    // The temporary folder's own clean-up goes through decoded text and cannot remove such names.
    std::filesystem::remove(dir + "0002_thirds\xFF.jpg");
}
