// The thumbnail dialog's filter page driven through its buttons and sliders on a small generated photo:
// each filter's effect, the one-down group, auto-fix as the base picture, quarter turns and mirrors of all
// three pictures, and the notebook's pages.
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

#include "Unit_Dlg_Trim.h"
#include "VCL_JpegTurbo.h"

namespace {

// 16 x 12, low in contrast (so auto-fix has work to do) with a step in blue at x = 8 (for sharpening).
String filter_photo(const QTemporaryDir& dir)
{
    // The values keep clear of 0 and 255 (red 90 to 150, green 100 to 133, blue 105 or 150), so a
    // shift of 30 either way shows in full.
    TBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(16, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            bmp.Image().setPixel(x, y, qRgb(90 + 4 * x, 100 + 3 * y, x < 8 ? 105 : 150));
    // The file's stem returns in the retouch test, which expects "cup.Retouch.jpg" in the same
    // folder.
    const String path = dir.filePath("cup.jpg").toStdString();
    EXPECT_TRUE(Jpg_Save(&bmp, path, 98));
    return path;
}

// Builds the dialog, shows it and hands it the photo through the browser's own selection handler,
// with no click on a thumbnail. dir is declared before dlg, so the dialog is destroyed first and
// its folder is removed afterwards.
struct Shown
{
    QTemporaryDir dir;
    TForm_Dlg_Trim dlg;

    explicit Shown(bool retouch = false)
    {
        // The mode is set before the window is shown, so the first-show step already runs in it.
        if (retouch)
            dlg.Mode_Retouch();
        dlg.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        QTest::qWait(20); // the first-show step runs from the event loop
        dlg.BrowserAll->OnFileSelected(dlg.BrowserAll, 0, filter_photo(dir), psNone, nullptr);
        // EXPECT and not ASSERT, because a fatal assertion of GoogleTest returns from its function
        // with a void expression, which a constructor does not allow.
        EXPECT_TRUE(dlg.View->Has_Image());
    }
};

void click(TBtn* b)
{
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(b->width() / 2, b->height() / 2));
}

// These tests read button index 3 as "pressed in"; the one-down checks and the notebook's filter
// buttons rely on it.
bool down(const TBtn* b)
{
    return b->AB_BtnInx() == 3;
}

// One common format lets == compare two copies by colour, since QImage ignores the unused alpha
// byte of RGB32.
QImage copy_of(const TBitmap& b)
{
    return b.Image().convertToFormat(QImage::Format_RGB32);
}

// Every pixel of Result within Tol per channel of Expected(x, y).
testing::AssertionResult pixels_near(const QImage& result, const std::function<QRgb(int, int)>& expected,
                                     int tol)
{
    // Walks row by row and stops at the first pixel outside the tolerance, which is inclusive:
    // with tol 2, 102 against 100 passes and 103 fails. The size walked is that of result, so a
    // caller that expects a certain size checks it separately.
    for (int y = 0; y < result.height(); ++y)
        for (int x = 0; x < result.width(); ++x) {
            const QRgb a = result.pixel(x, y), e = expected(x, y);
            if (std::abs(qRed(a) - qRed(e)) > tol || std::abs(qGreen(a) - qGreen(e)) > tol ||
                std::abs(qBlue(a) - qBlue(e)) > tol)
                return testing::AssertionFailure()
                       << "pixel " << x << "," << y << " is " << std::hex << a << ", expected " << e;
        }
    return testing::AssertionSuccess();
}

int grey_of(QRgb p)
{
    // The weights add up to 256, so the shift by 8 divides by their sum and white stays 255. For
    // (90, 100, 105) the sum is 6930 + 15000 + 3045 = 24975, which gives 97.
    return (77 * qRed(p) + 150 * qGreen(p) + 29 * qBlue(p)) >> 8;
}

} // namespace

TEST(TrimFilters, EachFilterActsOnThePlainOrTheAutoFixedCopy)
{
    // One row of the table: act works the dialog's controls, then check judges the working picture
    // against copies taken before act ran.
    struct Case
    {
        const char* name;
        std::function<void(TForm_Dlg_Trim&)> act;
        // Result against the plain and the auto-corrected copy.
        std::function<testing::AssertionResult(const QImage&, const QImage&, const QImage&)> check;
    };
    const Case cases[] = {
        {"sepia", [](TForm_Dlg_Trim& d) { click(d.Btn_Prop_Img_ftr_Sepia); },
         [](const QImage& r, const QImage& o, const QImage&) {
             return pixels_near(
                 r,
                 [&](int x, int y) {
                     const QRgb p = o.pixel(x, y);
                     // Sepia is the plain average with 30 added to red and 15 to green: (90, 100,
                     // 105) has the average 98 and becomes (128, 113, 98).
                     const int m = (qRed(p) + qGreen(p) + qBlue(p)) / 3;
                     return qRgb(std::min(m + 30, 255), std::min(m + 15, 255), m);
                 },
                 2);
         }},
        {"grey, after sepia in the same group",
         [](TForm_Dlg_Trim& d) {
             click(d.Btn_Prop_Img_ftr_Sepia);
             click(d.Btn_Prop_Img_ftr_Gray);
             EXPECT_FALSE(down(d.Btn_Prop_Img_ftr_Sepia));
             EXPECT_FALSE(down(d.Btn_Prop_Img_ftr_NoEffect));
         },
         [](const QImage& r, const QImage& o, const QImage&) {
             return pixels_near(
                 r,
                 [&](int x, int y) {
                     // The grey is computed from the plain copy, so the case fails if grey is laid
                     // over the sepia: (90, 100, 105) gives 97 directly but 115 by way of its
                     // sepia, far beyond the tolerance of 2.
                     const int g = grey_of(o.pixel(x, y));
                     return qRgb(g, g, g);
                 },
                 2);
         }},
        {"auto-fix", [](TForm_Dlg_Trim& d) { click(d.Btn_Prop_Img_ftr_AutoFix); },
         [](const QImage& r, const QImage& o, const QImage& a) {
             // If the corrected copy were within 8 of the plain one everywhere, the comparison
             // below could pass with the button doing nothing, so that is reported as a failure
             // first.
             if (pixels_near(
                     a, [&](int x, int y) { return o.pixel(x, y); }, 8))
                 return testing::AssertionFailure() << "auto-fix changed nothing on a dull photo";
             return pixels_near(
                 r, [&](int x, int y) { return a.pixel(x, y); }, 2);
         }},
        {"brightness up", [](TForm_Dlg_Trim& d) { d.TB_Prop_Img_Gray->setValue(177); },
         [](const QImage& r, const QImage& o, const QImage&) {
             // The slider rests at 128, so 177 is 49 steps up; red and green must each gain more
             // than 30. The pixel starts near (110, 115, 105), which leaves room below 255.
             const QRgb before = o.pixel(5, 5), after = r.pixel(5, 5);
             return qGreen(after) > qGreen(before) + 30 && qRed(after) > qRed(before) + 30
                        ? testing::AssertionSuccess()
                        : testing::AssertionFailure() << std::hex << before << " -> " << after;
         }},
        {"brightness down", [](TForm_Dlg_Trim& d) { d.TB_Prop_Img_Gray->setValue(77); },
         [](const QImage& r, const QImage& o, const QImage&) {
             // The mirror of the case above: 77 is 51 steps below the resting 128, and both
             // channels must lose more than 30.
             const QRgb before = o.pixel(5, 5), after = r.pixel(5, 5);
             return qGreen(after) < qGreen(before) - 30 && qRed(after) < qRed(before) - 30
                        ? testing::AssertionSuccess()
                        : testing::AssertionFailure() << std::hex << before << " -> " << after;
         }},
        {"sharpen", [](TForm_Dlg_Trim& d) { d.TB_Prop_Img_Sharpen->setValue(2); },
         [](const QImage& r, const QImage& o, const QImage&) {
             // Columns 7 and 8 lie on either side of the blue step, drawn as 105 to 150. The step
             // is measured in the loaded copy because JPEG may have altered it, and sharpening
             // must widen it by more than 10.
             const int step_before = qBlue(o.pixel(8, 6)) - qBlue(o.pixel(7, 6));
             const int step_after = qBlue(r.pixel(8, 6)) - qBlue(r.pixel(7, 6));
             return step_after > step_before + 10
                        ? testing::AssertionSuccess()
                        : testing::AssertionFailure() << step_before << " -> " << step_after;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh dialog for every case, since pressed buttons and moved sliders would carry over
        // into the next one.
        Shown s(true);
        const QImage plain = copy_of(s.dlg.View->Image_Orig), fixed = copy_of(s.dlg.View->Image_Auto);
        c.act(s.dlg);
        EXPECT_TRUE(c.check(copy_of(s.dlg.View->Image), plain, fixed));
        // The copies the filters start from stay untouched.
        EXPECT_EQ(copy_of(s.dlg.View->Image_Orig), plain);
        EXPECT_EQ(copy_of(s.dlg.View->Image_Auto), fixed);
    }
}

// Auto-fix chooses the picture that the colour effects start from, while sepia is an effect laid
// on it, so both buttons can be down together. "No effect" releases both and returns to the plain
// copy.
TEST(TrimFilters, SepiaOnTheAutoFixedCopyAndNoEffectBackToThePlainOne)
{
    Shown s(true);
    const QImage plain = copy_of(s.dlg.View->Image_Orig), fixed = copy_of(s.dlg.View->Image_Auto);
    click(s.dlg.Btn_Prop_Img_ftr_AutoFix);
    click(s.dlg.Btn_Prop_Img_ftr_Sepia);
    EXPECT_TRUE(down(s.dlg.Btn_Prop_Img_ftr_AutoFix));
    EXPECT_TRUE(pixels_near(
        copy_of(s.dlg.View->Image),
        [&](int x, int y) {
            // The sepia formula is applied to the corrected copy here, so a sepia made from the
            // plain picture would not match.
            const QRgb p = fixed.pixel(x, y);
            const int m = (qRed(p) + qGreen(p) + qBlue(p)) / 3;
            return qRgb(std::min(m + 30, 255), std::min(m + 15, 255), m);
        },
        2));

    click(s.dlg.Btn_Prop_Img_ftr_NoEffect);
    EXPECT_TRUE(down(s.dlg.Btn_Prop_Img_ftr_NoEffect));
    EXPECT_FALSE(down(s.dlg.Btn_Prop_Img_ftr_AutoFix));
    EXPECT_FALSE(down(s.dlg.Btn_Prop_Img_ftr_Sepia));
    EXPECT_TRUE(pixels_near(
        copy_of(s.dlg.View->Image), [&](int x, int y) { return plain.pixel(x, y); }, 2));
}

TEST(TrimFilters, TurnsAndMirrorsMoveAllThreePictures)
{
    struct Case
    {
        const char* name;
        // A pointer to member, because the dialog whose button is clicked is built later, anew for
        // each case.
        TBtn* TForm_Dlg_Trim::*button;
        bool swaps;
        // The source pixel of (x, y) in a picture of W x H before the change.
        QPoint (*from)(int x, int y, int w, int h);
    };
    // With the 16 x 12 photo, a left turn gives 12 x 16 and its pixel (0, 0) comes from (15, 0),
    // the old top right corner; a right turn takes it from (0, 11), the old bottom left.
    const Case cases[] = {
        {"left", &TForm_Dlg_Trim::Btn_RotateL, true,
         [](int x, int y, int w, int) { return QPoint(w - 1 - y, x); }},
        {"right", &TForm_Dlg_Trim::Btn_RotateR, true,
         [](int x, int y, int, int h) { return QPoint(y, h - 1 - x); }},
        {"mirror", &TForm_Dlg_Trim::Btn_Prop_Img_ftr_FlipH, false,
         [](int x, int y, int w, int) { return QPoint(w - 1 - x, y); }},
        {"upside down", &TForm_Dlg_Trim::Btn_Prop_Img_ftr_flipV, false,
         [](int x, int y, int, int h) { return QPoint(x, h - 1 - y); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shown s;
        TView* v = s.dlg.View;
        click(s.dlg.Btn_Prop_Img_ftr_Sepia); // the working picture now differs from both copies
        // Addresses of the view's own bitmaps, so the same three entries are read before and after
        // the click.
        TBitmap* pictures[3] = {&v->Image, &v->Image_Orig, &v->Image_Auto};
        QImage before[3];
        for (int i = 0; i < 3; ++i)
            before[i] = copy_of(*pictures[i]);
        click(s.dlg.*c.button);
        for (int i = 0; i < 3; ++i) {
            const QImage after = copy_of(*pictures[i]);
            const int w = before[i].width(), h = before[i].height();
            // The size comes first and is fatal, because the mapping below would read outside the
            // old picture if width and height were not swapped as expected.
            ASSERT_EQ(after.size(), c.swaps ? QSize(h, w) : QSize(w, h)) << i;
            // Tolerance 0: a turn or mirror moves pixels without blending or recolouring them.
            EXPECT_TRUE(pixels_near(
                after, [&](int x, int y) { return before[i].pixel(c.from(x, y, w, h)); }, 0))
                << i;
        }
        // The crop keeps the thumbnail's square aspect on the turned picture.
        const TViewFrac crop = v->Crop();
        // The crop is held in fractions of the picture, so equal fractions are no square on 12 x
        // 16: a square 12 pixels wide spans 1.0 across but 0.75 down. Multiplying by the size
        // compares pixels, with one pixel allowed for rounding.
        EXPECT_NEAR((crop.Right - crop.Left) * v->Image.Width(), (crop.Bottom - crop.Top) * v->Image.Height(),
                    1.0);
    }
}

TEST(TrimFilters, FourLeftTurnsGiveTheFirstPicturesBack)
{
    Shown s;
    TView* v = s.dlg.View;
    // Grey makes the working picture differ from the plain copy, so mixing up the two would show.
    click(s.dlg.Btn_Prop_Img_ftr_Gray);
    const QImage first[3] = {copy_of(v->Image), copy_of(v->Image_Orig), copy_of(v->Image_Auto)};
    for (int i = 0; i < 4; ++i)
        click(s.dlg.Btn_RotateL);
    // Exact equality holds because each turn is lossless and the fourth brings both the size and
    // the pixels round again.
    EXPECT_EQ(copy_of(v->Image), first[0]);
    EXPECT_EQ(copy_of(v->Image_Orig), first[1]);
    EXPECT_EQ(copy_of(v->Image_Auto), first[2]);
}

TEST(TrimFilters, WithoutAPictureTheFilterPageChangesNothing)
{
    TForm_Dlg_Trim dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    // The page is opened directly, as there is no photo whose selection would turn to it.
    dlg.Menu_Page_Show(1);
    // The view holds a bitmap even while Has_Image is false, and this picture must survive the
    // effect, the turn, the mirror and the slider.
    const QImage placeholder = copy_of(dlg.View->Image);
    click(dlg.Btn_Prop_Img_ftr_Sepia);
    click(dlg.Btn_RotateR);
    click(dlg.Btn_Prop_Img_ftr_FlipH);
    dlg.TB_Prop_Img_Gray->setValue(177);
    EXPECT_FALSE(dlg.View->Has_Image());
    EXPECT_EQ(copy_of(dlg.View->Image), placeholder);
}

TEST(TrimFilters, TheNotebookOpensOnBrowseAndAPhotoTurnsItToImage)
{
    auto colour = [](const TBtn* b) { return b->AB_Text_Font().Color; };
    TForm_Dlg_Trim dlg;
    // The controls' resting state is read before the first show and before any photo; the
    // brightness cases measure from this 128.
    EXPECT_TRUE(down(dlg.Btn_Prop_Img_ftr_NoEffect));
    EXPECT_EQ(dlg.TB_Prop_Img_Gray->minimum(), 77);
    EXPECT_EQ(dlg.TB_Prop_Img_Gray->maximum(), 177);
    EXPECT_EQ(dlg.TB_Prop_Img_Gray->value(), 128);
    EXPECT_EQ(dlg.TB_Prop_Img_Sharpen->maximum(), 2);
    // Leaves the notebook on the other page on purpose, so that finding page 0 after the show
    // proves the show itself switched it.
    dlg.Menu_Page_Show(1);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QTest::qWait(20);
    EXPECT_EQ(dlg.Menu_Page(), 0); // the first show opens "Browse"
    EXPECT_TRUE(dlg.ShellTree->isVisible());
    // The button of the open page carries this text colour and the other one does not; the pair of
    // checks is repeated the other way round once the photo has turned the page.
    EXPECT_EQ(colour(dlg.Btn_Browse), TColor(5197647));
    EXPECT_NE(colour(dlg.Btn_Image), TColor(5197647));

    QTemporaryDir dir;
    dlg.BrowserAll->OnFileSelected(dlg.BrowserAll, 0, filter_photo(dir), psNone, nullptr);
    EXPECT_EQ(dlg.Menu_Page(), 1);
    EXPECT_TRUE(dlg.Btn_Prop_Img_ftr_Sepia->isVisible());
    EXPECT_EQ(colour(dlg.Btn_Image), TColor(5197647));
    EXPECT_NE(colour(dlg.Btn_Browse), TColor(5197647));
    click(dlg.Btn_Browse);
    EXPECT_EQ(dlg.Menu_Page(), 0);
    click(dlg.Btn_Image);
    EXPECT_EQ(dlg.Menu_Page(), 1);
}

TEST(TrimFilters, RetouchSavesTheWholeFilteredPictureBesideThePhoto)
{
    Shown s(true);
    click(s.dlg.Btn_Prop_Img_ftr_Gray);
    click(s.dlg.Btn_RotateR);
    const String out = s.dlg.Btn_OkBtnClick();
    EXPECT_EQ(out, s.dir.filePath("cup.Retouch.jpg").toStdString());
    // Read back from disk, so the checks cover the written file and not the view; a file that
    // failed to load would have an empty size and stop at the next check.
    const QImage saved(QString::fromStdString(out));
    ASSERT_EQ(saved.size(), QSize(12, 16)); // the whole turned picture, no crop
    // Two opposite corners and the middle. Grey means equal channels, and the 4 levels of slack
    // allow for the JPEG coding of the saved file.
    for (QPoint p : {QPoint(0, 0), QPoint(6, 8), QPoint(11, 15)}) {
        const QRgb c = saved.pixel(p);
        EXPECT_NEAR(qRed(c), qBlue(c), 4);
        EXPECT_NEAR(qGreen(c), qBlue(c), 4);
    }
    EXPECT_TRUE(
        s.dlg.Memo_Status->toPlainText().contains(QStringLiteral("생성파일:") + QString::fromStdString(out)));
}
