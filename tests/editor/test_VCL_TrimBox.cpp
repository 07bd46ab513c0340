// The crop box and the background-image dialog: fitting, sliding, saving the crop, bad photos.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "Unit_Dlg_TrimBox.h"
#include "VCL_JpegTurbo.h"
#include "VCL_Photo_Browser_Trim.h"
#include "_xSystem_Win.h"

namespace {

// A photo whose first half (top, or left for a landscape one) is red and second half blue.
String two_tone_jpeg(const QTemporaryDir& dir, const char* name, int w, int h)
{
    TBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(w, h);
    QImage& img = bmp.Image();
    // The comparison is strict, so a square picture is split left and right like a landscape one.
    const bool portrait = h > w;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool first = portrait ? y < h / 2 : x < w / 2;
            img.setPixel(x, y, first ? qRgb(220, 30, 30) : qRgb(30, 30, 220));
        }
    const String path = dir.filePath(name).toStdString();
    // The check is EXPECT and not ASSERT because a fatal assertion can only be used in a function
    // returning void. A failed save is therefore reported while the path is still returned, and
    // the caller fails later at its load.
    EXPECT_TRUE(Jpg_Save(&bmp, path, 95));
    return path;
}

// The whole distance arrives as one move event, sent synchronously, so the widget has handled it
// by the time this returns. The target may lie far beyond the photo, which the tests use to push
// the crop against its ends.
void drag(QWidget* w, QPoint from, QPoint to)
{
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
    // A move names no button as the one that changed and carries the left one as held. A handler
    // that looks at the held buttons would otherwise take this for plain hovering.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), w->mapToGlobal(QPointF(to)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, to);
}

// Gives a press point inside the crop, with fractions cut off: edges 121 and 353 give x = 237.
QPoint centre(const TTrimRectF& r)
{
    return QPoint(int((r.Left + r.Right) / 2), int((r.Top + r.Bottom) / 2));
}

} // namespace

TEST(TrimBoxFit, LargestCentredRectangleOfTheAspect)
{
    // Each row holds an aspect w:h, an area W x H and the rectangle expected. 2:1 in 400 x 400
    // takes the full width and a height of 200, and the 200 left over is split into 100 above and
    // below. 1:1 in 400 x 200 is limited by the height instead. A zero side in the aspect must
    // give an all-zero rectangle.
    const struct
    {
        float w, h, W, H;
        TTrimRectF expected;
    } cases[] = {
        {2, 1, 400, 400, {0, 100, 400, 300}}, {1, 2, 400, 400, {100, 0, 300, 400}},
        {1, 1, 400, 200, {100, 0, 300, 200}}, {4, 3, 400, 300, {0, 0, 400, 300}},
        {0, 1, 400, 300, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const TTrimRectF r = TrimBox_Fit(c.w, c.h, c.W, c.H);
        EXPECT_FLOAT_EQ(r.Left, c.expected.Left) << c.w << ":" << c.h;
        EXPECT_FLOAT_EQ(r.Top, c.expected.Top);
        EXPECT_FLOAT_EQ(r.Right, c.expected.Right);
        EXPECT_FLOAT_EQ(r.Bottom, c.expected.Bottom);
    }
}

TEST(TrimBox, SquareCropSlidesAlongALandscapePhotoAndStopsAtTheEnds)
{
    QTemporaryDir dir;
    const String jpg = two_tone_jpeg(dir, "wide.jpg", 800, 400);
    TTrimBox box;
    box.resize(474, 442);
    ASSERT_TRUE(box.Image_Load(jpg));
    EXPECT_EQ(box.FileName(), jpg);
    EXPECT_EQ(box.Full_Size(), QSize(800, 400));
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));

    // 464 x 432 inside the margins: the photo is 464 x 232, the crop a square of its height.
    EXPECT_FLOAT_EQ(box.Photo_Rect().Width(), 464);
    // 800 pixels shown on 464 is a scale of 0.58, and 400 * 0.58 = 232.
    EXPECT_FLOAT_EQ(box.Photo_Rect().Height(), 232);
    EXPECT_FLOAT_EQ(box.Photo_Rect().Left, 5);
    EXPECT_FLOAT_EQ(box.Trim_Rect().Width(), 232);
    EXPECT_FLOAT_EQ(box.Trim_Rect().Height(), 232);
    EXPECT_EQ(box.Free_Direction(), 0);
    EXPECT_FLOAT_EQ(box.Slack(), 232);
    // A new photo starts at position 0.5, so half of the 232 slack lies left of the crop.
    EXPECT_FLOAT_EQ(box.Trim_Rect().Left, 5 + 116);

    // A quarter of the slack moves the position by a quarter; a vertical movement does nothing.
    const QPoint c = centre(box.Trim_Rect());
    drag(&box, c, c + QPoint(58, 40));
    // Lets queued events such as a pending repaint run before the rectangle is read. The position
    // alone is also checked directly after a drag further down.
    QApplication::processEvents();
    EXPECT_FLOAT_EQ(box.Position(), 0.75f);
    EXPECT_FLOAT_EQ(box.Trim_Rect().Left, 5 + 174);

    // From 0.75 only 58 pixels of slack remain, so 400 overshoots and the position must stop at 1.
    // The centre is read anew for each drag because the crop has moved since the last one.
    drag(&box, centre(box.Trim_Rect()), centre(box.Trim_Rect()) + QPoint(400, 0));
    EXPECT_FLOAT_EQ(box.Position(), 1.0f);
    drag(&box, centre(box.Trim_Rect()), centre(box.Trim_Rect()) - QPoint(900, 0));
    EXPECT_FLOAT_EQ(box.Position(), 0.0f);

    // The drawn picture shows the outline in its colour on the crop's left edge.
    TColor drawn = 0;
    box.SetUILineColor(0x00FF00);
    // At position 0 the crop's left edge is the photo's, x = 5. The mask drops the alpha byte of
    // the pixel. Pure green reads the same in B, G, R and R, G, B order, so it can be compared
    // with the line colour unconverted.
    box.OnTrimDraw = [&](TBitmap* bmp) {
        drawn = bmp->Image().pixel(5, int(box.Photo_Rect().Top) + 100) & 0xFFFFFF;
    };
    // repaint() paints before it returns, so the callback has run when the colour is checked.
    box.repaint();
    EXPECT_EQ(drawn, 0x00FF00u);

    // Saved at the left end: the left half of the full photo, red, at the crop's square aspect.
    const String out = dir.filePath("crop.jpg").toStdString();
    ASSERT_TRUE(box.Trim_Save(out));
    TBitmap saved;
    ASSERT_TRUE(Jpg_Load(saved, out, jtoNormal, 0));
    EXPECT_EQ(saved.Width(), 400);
    EXPECT_EQ(saved.Height(), 400);
    const QRgb px = saved.Image().pixel(200, 200);
    // JPEG is lossy, so the colours are tested against limits and not for equality.
    EXPECT_GT(qRed(px), 180);
    EXPECT_LT(qBlue(px), 80);
}

TEST(TrimBox, PortraitCropKeepsTheFullWidthAtTheCropAspect)
{
    QTemporaryDir dir;
    const String jpg = two_tone_jpeg(dir, "tall.jpg", 600, 1000);
    TTrimBox box;
    box.resize(474, 442);
    // The ratio is width over height: the full width of 600 at 1.5 gives the 400 rows expected in
    // the saved file.
    box.SetTrimRatio(1.5f);
    ASSERT_TRUE(box.Image_Load(jpg));
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_EQ(box.Free_Direction(), 1);
    drag(&box, centre(box.Trim_Rect()), centre(box.Trim_Rect()) + QPoint(0, 2000));
    EXPECT_FLOAT_EQ(box.Position(), 1.0f);

    const String out = dir.filePath("crop.jpg").toStdString();
    ASSERT_TRUE(box.Trim_Save(out));
    TBitmap saved;
    ASSERT_TRUE(Jpg_Load(saved, out, jtoNormal, 0));
    EXPECT_EQ(saved.Width(), 600);
    EXPECT_EQ(saved.Height(), 400);
    // The crop covers photo rows 600 to 999, so its row 200 is row 800 of the photo, well past the
    // colour change at 500.
    EXPECT_GT(qBlue(saved.Image().pixel(300, 200)), 180); // the bottom end is the blue half
}

TEST(TrimBox, APhotoOfTheCropsAspectHasNoSlack)
{
    QTemporaryDir dir;
    const String jpg = two_tone_jpeg(dir, "square.jpg", 500, 500);
    TTrimBox box;
    box.resize(300, 300);
    ASSERT_TRUE(box.Image_Load(jpg));
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    // With no slack there is no length to measure a movement against, so the drag below must leave
    // the position at its starting 0.5 instead of producing an undefined value.
    EXPECT_FLOAT_EQ(box.Slack(), 0);
    const TTrimRectF before = box.Trim_Rect();
    drag(&box, QPoint(150, 150), QPoint(260, 260));
    QApplication::processEvents();
    EXPECT_FLOAT_EQ(box.Position(), 0.5f);
    EXPECT_FLOAT_EQ(box.Trim_Rect().Left, before.Left);
    EXPECT_FLOAT_EQ(box.Trim_Rect().Top, before.Top);
}

TEST(TrimBox, MarginChangeMovesThePhotoFromTheEdges)
{
    QTemporaryDir dir;
    const String jpg = two_tone_jpeg(dir, "wide.jpg", 800, 400);
    TTrimBox box;
    box.resize(410, 300);
    ASSERT_TRUE(box.Image_Load(jpg));
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_FLOAT_EQ(box.Photo_Rect().Left, 5);
    box.SetUIMargin(25);
    box.repaint();
    EXPECT_FLOAT_EQ(box.Photo_Rect().Left, 25);
    // The width limits the photo here: 410 less 25 on both sides is 360, and the 180 rows that
    // needs fit easily in the height.
    EXPECT_FLOAT_EQ(box.Photo_Rect().Width(), 360);
}

TEST(TrimBox, NoPictureLeavesTheBoxEmptyAndSavesNothing)
{
    QTemporaryDir dir;
    const QString bad = dir.filePath("notes.jpg");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is no photo at all");
    f.close();

    TTrimBox box;
    box.resize(200, 200);
    const String out = dir.filePath("out.jpg").toStdString();
    EXPECT_FALSE(box.Trim_Save(out));
    // One file exists but holds plain text under a photo's extension, the other does not exist.
    // Both must fail alike and leave no file name behind.
    for (const QString& name : {bad, dir.filePath("missing.jpg")}) {
        EXPECT_FALSE(box.Image_Load(name.toStdString())) << name.toStdString();
        EXPECT_TRUE(box.FileName().empty());
        EXPECT_FALSE(box.Has_Photo());
    }
    EXPECT_FALSE(box.Trim_Save(out));
    // Both failed saves used this path, so one check covers the save before any load and the one
    // after the bad loads.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(out)));
}

TEST(TrimBoxDialog, SetupPickAndTheTwoAnswers)
{
    QTemporaryDir dir;
    const String jpg = two_tone_jpeg(dir, "wide.jpg", 800, 400);
    TForm_Dlg_TrimBox dlg;
    EXPECT_EQ(dlg.size(), QSize(700, 568));
    EXPECT_EQ(dlg.TrimBox->size(), QSize(474, 442));
    EXPECT_EQ(dlg.TrimBox->UILineWidth(), 4);
    EXPECT_EQ(dlg.ShellTree->root(), "rsDesktop");
    EXPECT_EQ(dlg.ShellTree->height(), 177);
    dlg.Setup(dir.path().toStdString(), 2.0f);
    EXPECT_FLOAT_EQ(dlg.TrimBox->TrimRatio(), 2.0f);
    EXPECT_EQ(dlg.Result(), 1);
    EXPECT_EQ(dlg.BrowserAll->Directory(), dir.path().toStdString() + "/");
    // A folder that does not exist yields an empty result.
    EXPECT_TRUE(dlg.ShellTreeHistory(dir.filePath("nowhere").toStdString()).empty());
    // The English and the Korean name must lead to the same folder.
    EXPECT_EQ(TrimBox_Tree_Folder("desktop"), Sys_Special_Folder(4));
    EXPECT_EQ(TrimBox_Tree_Folder("바탕 화면"), Sys_Special_Folder(4));

    ASSERT_TRUE(dlg.BrowserAll->OnFileSelected);
    // Calls the browser's handler directly, in place of a user picking the photo in the list.
    dlg.BrowserAll->OnFileSelected(dlg.BrowserAll, 0, jpg, psNone, nullptr);
    EXPECT_EQ(dlg.TrimBox->FileName(), jpg);
    EXPECT_FLOAT_EQ(dlg.TrimBox->Position(), 0.5f);

    // ShowModal blocks until the dialog closes, so the click has to be scheduled beforehand and
    // fires inside the modal loop.
    QTimer::singleShot(50, [&] { QTest::mouseClick(dlg.Btn_Ok, Qt::LeftButton); });
    EXPECT_EQ(dlg.Skin_ShellTree->UIStyle(), sbuRect);
    dlg.ShowModal();
    EXPECT_EQ(dlg.Result(), 0);
    EXPECT_EQ(dlg.Skin_ShellTree->UIStyle(), sbuBmpLT);
    // The result is still 0 from the Ok answer, so the 1 checked after closing shows that the
    // earlier answer does not carry over.
    dlg.Setup(dir.path().toStdString(), 1.0f);
    QTimer::singleShot(50, [&] { dlg.Close(); });
    dlg.ShowModal();
    EXPECT_EQ(dlg.Result(), 1);
    // The caller saves the crop at the page's aspect.
    const String out = dir.filePath("userback.jpg").toStdString();
    // The photo was picked at ratio 2 and is still loaded, while the second Setup changed the
    // ratio to 1. A crop of 400 x 400 instead of 800 x 400 shows that the new ratio applies to a
    // photo already in the box.
    ASSERT_TRUE(dlg.TrimBox->Trim_Save(out));
    TBitmap saved;
    ASSERT_TRUE(Jpg_Load(saved, out, jtoNormal, 0));
    EXPECT_EQ(saved.Width(), 400);
    EXPECT_EQ(saved.Height(), 400);
}

TEST(TrimBoxDialog, TheTransparentColourCutsTheCornersAndDragImagesAreOn)
{
    // As designed, and on an 800 x 600 screen whose task bar leaves 560 lines: the rounded frame and the
    // photo list end at the window's own bottom.
    for (const int high : {568, 560}) {
        SCOPED_TRACE(high);
        TForm_Dlg_TrimBox dlg;
        // The 700 wide form fits both areas; only its height is cut, from 568 to 560 in the second
        // round.
        Form_Fit_Area(&dlg, QRect(0, 0, 800, high), QMargins());
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        ASSERT_EQ(dlg.size(), QSize(700, high));
        // The last pixel row, 567 or 559. QRect::bottom() likewise counts the last row inside, so
        // the two compare directly.
        const int b = high - 1;
        const QRegion shape = dlg.mask();
        ASSERT_FALSE(shape.isEmpty());
        for (QPoint corner : {QPoint(0, 0), QPoint(1, 1), QPoint(699, 0), QPoint(0, b), QPoint(698, b - 1)})
            EXPECT_FALSE(shape.contains(corner)) << corner.x() << "," << corner.y();
        // Only the corners are cut: (0, 284) lies on the left edge itself, halfway down, and must
        // still belong to the window.
        for (QPoint inside :
             {QPoint(350, 10), QPoint(4, 4), QPoint(350, 284), QPoint(695, b - 4), QPoint(0, 284)})
            EXPECT_TRUE(shape.contains(inside)) << inside.x() << "," << inside.y();
        EXPECT_EQ(dlg.OP_Left->geometry().bottom(), b - 10);
        EXPECT_EQ(dlg.BrowserAll->geometry().bottom(), dlg.OP_Left->height() - 1);
        ASSERT_NE(dlg.DragDrop, nullptr);
        // A property that was never set reads as false, so this fails unless the dialog has
        // switched it on for both widgets.
        for (QWidget* w : {static_cast<QWidget*>(dlg.TrimBox), static_cast<QWidget*>(dlg.BrowserAll)})
            EXPECT_TRUE(w->property("qnDisplayDragImage").toBool());
    }
}

TEST(TrimBoxDialog, TheSavedCropHasThePagesRatio)
{
    QTemporaryDir dir;
    // The cases cover both limits and exact fits: 800 x 400 at 0.75 keeps the height and gives 300
    // x 400, 400 x 800 at 2 keeps the width and gives 400 x 200, and 900 x 600 at 1.5 is saved
    // whole.
    const struct
    {
        int w, h;
        float ratio;
    } cases[] = {{800, 400, 1.0f}, {800, 400, 0.75f}, {400, 800, 2.0f}, {400, 800, 0.5f}, {900, 600, 1.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.ratio));
        const String jpg = two_tone_jpeg(dir, "photo.jpg", c.w, c.h);
        TForm_Dlg_TrimBox dlg;
        dlg.Setup(dir.path().toStdString(), c.ratio);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        dlg.BrowserAll->OnFileSelected(dlg.BrowserAll, 0, jpg, psNone, nullptr);
        const String out = dir.filePath("userback.jpg").toStdString();
        ASSERT_TRUE(dlg.TrimBox->Trim_Save(out));
        TBitmap saved;
        ASSERT_TRUE(Jpg_Load(saved, out, jtoNormal, 0));
        // One side is the photo's whole side; the other follows the ratio to the pixel.
        EXPECT_TRUE(saved.Width() == c.w || saved.Height() == c.h) << saved.Width() << "x" << saved.Height();
        // A side computed from the ratio must be rounded to whole pixels, hence the tolerance of
        // one.
        EXPECT_NEAR(saved.Width(), saved.Height() * c.ratio, 1.0);
    }
}

// Stands outside the unnamed namespace, so other test sources can declare and call it. The caller
// owns the form, which is handed over neither set up nor shown.
std::unique_ptr<TForm> layout_test_trim_dialog(bool Background)
{
    if (Background)
        return std::make_unique<TForm_Dlg_TrimBox>();
    return std::make_unique<TForm_Trim>();
}
