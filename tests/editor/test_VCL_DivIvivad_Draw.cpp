// Object drawing and page rendering of the canvas on documents built through the model's records and the
// image store, and through a save and load of the document file: each object kind probed at known pixels,
// and a page rendered at print resolution against the same page at screen resolution.
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Canvas_Test_Support.h"
#include "Pixel_Fixtures.h"
#include "Qvr_File.h"
#include "VCL_DivIvivad.h"
#include "VCL_DivIvivad_Base_Text.h"
#include "VCL_JpegTurbo.h"
#include "VCL_Lang.h"
#include "_xGraphics.h"

namespace {

using canvastest::box;
using canvastest::quad;

// Each test starts from a fresh canvas showing a white page of 6 by 4 inches and writes objects
// straight into the page's records. It then paints the view or renders the page to a bitmap, and
// compares pixels at points given in page inches. The canvas lives in the fixture while the page
// hangs off the global Doc_Current, so a test that replaces the canvas must also deal with the
// document. Photos are real JPEG files in a temporary folder that lasts as long as the fixture.
class CanvasDraw : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Doc_Model_Start());
        Lang_Load(langKR);
        cv = std::make_unique<TDivIvivad>();
        cv->resize(800, 600);
        cv->Self_Resize();
        // Guide, ruler and document info are switched off so that the probes read page content and
        // not an overlay.
        cv->ShowGuide = false;
        cv->SetShowRuler(false);
        cv->SetShowDocInfo(false);
        TPxPage& p = canvastest::current_page(ppaPageSingle, 6, 4);
        // The probes compare bare page with exactly 0xFFFFFF, so these colours must stay white.
        Page_Set_Colors(1, clWhite, clWhite, clWhite, p.Colors);
    }
    void TearDown() override { cv.reset(); }

    static TPxPage& pg() { return Doc_Current->Pages[0]; }

    // A JPEG of one colour (0xRRGGBB) written into the temporary folder and added to the store.
    int32_t photo(uint32_t rgb, int w = 400, int h = 300)
    {
        // The counter gives every photo of a test its own name, starting at p1.jpg. The image list
        // test relies on its second photo being p2.jpg.
        TBitmap b;
        make(b, w, h, [&](int, int) { return 0xFF000000u | rgb; });
        const String f = dir.filePath(QString("p%1.jpg").arg(++files)).toStdString();
        // EXPECT, since ASSERT returns without a value and cannot be used in a function that
        // returns an id.
        EXPECT_TRUE(Jpg_Save(&b, f, 100));
        TBitmap* bmp = nullptr;
        TBitmap* mask = nullptr;
        TPxFrameWins wins{};
        bool has_mask = false;
        // Add_File also hands back bitmaps through the pointer arguments. The tests need only the
        // id, so both are freed here.
        const int32_t id = cv->FileDB()->Add_File(f, bmp, mask, wins, has_mask);
        Bmp_Free(bmp);
        Bmp_Free(mask);
        return id;
    }
    // Appends an object to the page and returns its record for the test to fill in. The index is
    // the number of objects added before it, which tests use later as Objs[1] or ObjIndex 2. There
    // is no check against the capacity of Objs.
    static TPxObj& add(TPxAttr kind)
    {
        TPxPage& p = pg();
        TPxObj& o = p.Objs[p.ObjCount++];
        // The defaults go in first; the fields set below must come after them to keep their
        // values.
        Obj_Init(o, true);
        o.Attr = kind;
        o.Visible = 1;
        o.Unit = unInch;
        return o;
    }
    // Corners run top left, top right, bottom right, bottom left, in inches with y pointing down.
    // Inside the fixture this name hides canvastest::box.
    static void box(TPxPts& pts, float x0, float y0, float x1, float y1)
    {
        pts.Count = 4;
        pts.Pt[0] = {x0, y0};
        pts.Pt[1] = {x1, y0};
        pts.Pt[2] = {x1, y1};
        pts.Pt[3] = {x0, y1};
    }
    static TPxQuad quad(float x0, float y0, float x1, float y1)
    {
        return Geo_Quad(x0, y0, x1, y0, x1, y1, x0, y1);
    }
    // A single photo object whose window 0 fills the object's outline. Picture and frame share one
    // quad, so nothing is cropped by the frame, and DimWH matches the default size used by
    // photo(); a photo of another size needs another value here.
    static TPxObj& image(int32_t id, float x0, float y0, float x1, float y1)
    {
        TPxObj& o = add(paImgS);
        o.LastPiP = 0;
        TPxPiP& w = o.PiPs[0];
        w.ImgID = id;
        w.Unit = unInch;
        w.ImgQuad = quad(x0, y0, x1, y1);
        w.FrameQuad = w.ImgQuad;
        w.DimWH = {400, 300};
        box(o.Pts, x0, y0, x1, y1);
        return o;
    }
    // Paints synchronously and returns the canvas's own view bitmap, not a copy. A later redraw
    // paints over it, so a test that compares two states keeps the pixel value or assigns the
    // bitmap elsewhere first.
    const TBitmap& redraw()
    {
        cv->Paint_View(cv->View());
        return cv->View_Bitmaps().View;
    }
    // Maps page inches to pixels of the view as it stands at the call; a point taken before a
    // change of zoom or size no longer fits afterwards.
    QPoint at(float x, float y) { return canvastest::at(cv->View(), x, y); }
    // Drops the alpha byte. Tests that care about opacity read px directly.
    static uint32_t rgb(const TBitmap& b, QPoint p) { return px(b, p.x(), p.y()) & 0xFFFFFF; }
    // Compares channel by channel, not by total distance: with the default tolerance 0x20C040
    // matches 0x28C848, but 0x29C040 fails because one channel is off by 9.
    static bool near(uint32_t a, uint32_t b, int tol = 8)
    {
        for (int c = 0; c < 3; ++c)
            if (std::abs(ch(a, c) - ch(b, c)) > tol)
                return false;
        return true;
    }
    // Pixels darker than mid grey inside a rectangle of the bitmap.
    static int ink(const TBitmap& b, QRect r)
    {
        int n = 0;
        // Clipping keeps px inside the bitmap, and a rectangle wholly outside counts 0. QRect's
        // bottom and right are inclusive, hence the <= in the loops. Only channel 1, green, is
        // tested, which is enough for black text on white.
        r &= QRect(0, 0, b.Width(), b.Height());
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += ch(px(b, x, y), 1) < 128;
        return n;
    }

    QTemporaryDir dir;
    int files = 0;
    std::unique_ptr<TDivIvivad> cv;
};

} // namespace

TEST_F(CanvasDraw, PhotoWindowShowsItsPhotoAtTheObjectsOpacity)
{
    const int32_t id = photo(0x20C040);
    ASSERT_GE(id, 0);
    // The window measures 2 by 1.5 inches, the same 4:3 as the photo. (2, 1.75) is its centre, and
    // x = 3.5 lies half an inch to its right.
    TPxObj& o = image(id, 1, 1, 3, 2.5);
    const TBitmap& b = redraw();
    EXPECT_TRUE(near(rgb(b, at(2, 1.75)), 0x20C040)) << std::hex << rgb(b, at(2, 1.75));
    EXPECT_EQ(rgb(b, at(3.5, 1.75)), 0xFFFFFFu);
    EXPECT_NE(Bmp_Handle_Get(o.PiPs[0].Bitmap), nullptr) << "decoded once and kept in the window";

    // Transparency 128: about half way between the photo and the white page.
    o.Color = 128u << 24;
    const uint32_t half = rgb(redraw(), at(2, 1.75));
    // Each channel is the mean of photo and white: (0x20 + 0xFF) / 2 is about 0x8F, 0xC0 gives
    // 0xDF and 0x40 gives 0x9F.
    EXPECT_TRUE(near(half, 0x8FDF9F, 12)) << std::hex << half;

    // A broken quad (a coordinate of 1000 inches or more) becomes a rectangle one inch wide.
    o.Color = 0;
    o.PiPs[0].ImgQuad[2].X = 5000;
    redraw();
    // The redraw repairs the window's own record, so the quad is read back from the object. The
    // height of 0.75 is 1 inch times 300/400, the photo's proportions.
    const TFloatRect r = Geo_Quad_Bounds(o.PiPs[0].ImgQuad, 0);
    EXPECT_FLOAT_EQ(r.Right - r.Left, 1.0f);
    EXPECT_FLOAT_EQ(r.Bottom - r.Top, 0.75f);
}

TEST_F(CanvasDraw, ShapesFramesAndEmptyFramesOnScreenAndInOutput)
{
    TPxObj& red = add(paPoly1);
    box(red.Pts, 0.5, 0.5, 2, 2);
    red.Color = 0xFF000000u; // no fill
    red.OutLine.Shown = 1;
    red.OutLine.Color = clRed;
    red.OutLine.Width = 4;
    const TBitmap& b = redraw();
    // The middle of the top edge. Channel 2 is red and channel 1 green, so high and low together
    // mean a red line; the limits leave room for blending with the page.
    const uint32_t border = rgb(b, at(1.25, 0.5));
    EXPECT_GT(ch(border, 2), 0xE0) << std::hex << border;
    EXPECT_LT(ch(border, 1), 0x40) << std::hex << border;
    // Inside the empty frame: the grey checker on screen...
    int grey = 0;
    // A run of pixels is scanned because a single probe could land on a light square of the
    // checker.
    for (int k = 0; k < 20; ++k)
        grey += rgb(b, at(1.25, 1.25) + QPoint(k, 0)) == 0xCFCFCFu;
    EXPECT_GT(grey, 0);
    // ...nothing in output at 75 pixels per inch or more, the small checker below.
    TBitmap out;
    cv->Page_To_Bitmap(&out, nullptr, cv->View(), pg(), 100, String());
    ASSERT_EQ(out.Width(), 600);
    // 1.25 inches at 100 pixels per inch is pixel 125, the centre of the frame.
    EXPECT_EQ(px(out, 125, 125) & 0xFFFFFF, 0xFFFFFFu);
    cv->Page_To_Bitmap(&out, nullptr, cv->View(), pg(), 50, String());
    int small = 0;
    // At 50 pixels per inch the frame covers pixels 25 to 100, so the run from 50 to 73 in row 62
    // stays inside it.
    for (int k = 0; k < 24; ++k)
        small += (px(out, 50 + k, 62) & 0xFFFFFF) == 0xCFCFCFu;
    EXPECT_GT(small, 0);
}

TEST_F(CanvasDraw, TextInkAndPlaceholdersThatNeverReachOutput)
{
    TPxObj& t = add(paText);
    box(t.Pts, 1, 1, 4, 1.6f);
    t.Pos = {1, 1};
    t.FontName.Set("DejaVu Sans");
    t.FontHeight = 0.5f;
    t.LineSpacing = 100;
    t.CharSpacing = 0;
    t.Color = clBlack;
    Txt_WStr_To_Buffer(u"HELLO", t.Text);
    const TBitmap& b = redraw();
    TFloatPoint c[4];
    Obj_Screen_Corners(cv->View(), pg(), 0, c);
    // Corners 0 and 2 are opposite, and toAlignedRect rounds outwards so that no edge pixel is
    // lost. The box is reused after the text changes, since the frame itself stays put.
    const QRect inkbox =
        QRectF(QPointF(c[0].X, c[0].Y), QPointF(c[2].X, c[2].Y)).toAlignedRect().normalized();
    EXPECT_GT(ink(b, inkbox), 100) << "the text's letters lie in its frame";
    EXPECT_EQ(ink(b, QRect(at(1, 3), at(5, 3.8))), 0);

    TBitmap out;
    cv->Page_To_Bitmap(&out, nullptr, cv->View(), pg(), 300, String());
    // The text frame at 300 pixels per inch: it starts at 1 inch = 300 and measures 3 by 0.6
    // inches, so 900 by 180 pixels.
    EXPECT_GT(ink(out, QRect(300, 300, 900, 180)), 100);
    // "text here" in any case shows on screen but not in a page rendered at 300 pixels per inch.
    Txt_WStr_To_Buffer(u"  Text Here ", t.Text);
    // The blanks around the words and the mixed case show that the placeholder is recognised
    // without an exact match.
    EXPECT_GT(ink(redraw(), inkbox), 50);
    cv->Page_To_Bitmap(&out, nullptr, cv->View(), pg(), 300, String());
    EXPECT_EQ(ink(out, QRect(0, 0, out.Width(), out.Height())), 0);
}

TEST_F(CanvasDraw, FrameWithMaskShowsItsCellThroughTheHoleAndBadgesEmptyCells)
{
    // The frame picture: red, with a transparent hole for the cell and a transparent top-left corner.
    TBitmap pic;
    make(pic, 200, 200, [](int x, int y) {
        // The 200 pixels are stretched over 2 inches starting at 1, so pixels 50 to 150 land on
        // 1.5 to 2.5 inches, exactly where cell 1 lies. The 20 pixel corner covers 0.2 inch, which
        // holds the probe at 1.04.
        const bool hole = x >= 50 && x < 150 && y >= 50 && y < 150;
        const bool corner = x < 20 && y < 20;
        return hole || corner ? 0x00000000u : 0xFFFF0000u;
    });
    const int32_t mask_id = cv->Mask_Add(&pic);
    ASSERT_GE(mask_id, 0);
    String name;
    EXPECT_TRUE(cv->FileDB()->Get_Name(mask_id, name));
    EXPECT_EQ(name, "Mask" + std::to_string(mask_id));

    const int32_t green = photo(0x20C040);
    TPxObj& f = add(paImgM);
    // Window 0 carries the frame picture and windows 1 to 3 are its cells.
    f.LastPiP = 3;
    f.PiPs[0].ImgID = mask_id;
    f.PiPs[0].Unit = unInch;
    f.PiPs[0].ImgQuad = quad(1, 1, 3, 3);
    f.PiPs[0].FrameQuad = f.PiPs[0].ImgQuad;
    for (int k = 1; k <= 3; ++k) {
        f.PiPs[k].Unit = unInch;
        // Cell 1 lies behind the hole; cells 2 and 3 sit beside the frame, at x from 3.5 to 4 and
        // from 4.5 to 5.
        f.PiPs[k].FrameQuad = k == 1 ? quad(1.5, 1.5, 2.5, 2.5) : quad(3.5 + k - 2, 1, 4 + k - 2, 1.5);
        f.PiPs[k].ImgQuad = f.PiPs[k].FrameQuad;
    }
    // Only cell 1 gets a photo. Cells 2 and 3 stay empty and so receive the badges.
    f.PiPs[1].ImgID = green;
    const TBitmap& b = redraw();
    EXPECT_TRUE(near(rgb(b, at(2, 2)), 0x20C040, 12)) << std::hex << rgb(b, at(2, 2));
    EXPECT_TRUE(near(rgb(b, at(1.2f, 2)), 0xFF0000, 12)) << std::hex << rgb(b, at(1.2f, 2));
    EXPECT_EQ(rgb(b, at(1.04f, 1.04f)), 0xFFFFFFu) << "the mask's transparent corner";
    // Two empty cells: badges 1 and 2, so the counter stands at 2 after the redraw.
    EXPECT_EQ(Rnd_Counter(1), 3);
    redraw();
    EXPECT_EQ(Rnd_Counter(1), 3) << "the numbering restarts at every redraw";
}

TEST_F(CanvasDraw, PrintResolutionMatchesScreenResolutionDownSampled)
{
    TPxObj& s = add(paPoly1);
    box(s.Pts, 0.5, 0.5, 2.5, 2);
    s.Color = 0x3080E0;
    image(photo(0x20C040), 3, 1, 5.5, 3);
    TPxObj& tri = add(paPoly2);
    tri.Pts.Count = 3;
    tri.Pts.Pt[0] = {1, 2.5};
    tri.Pts.Pt[1] = {2.5, 3.5};
    tri.Pts.Pt[2] = {0.5, 3.5};
    tri.Color = 0x204080;

    TBitmap hi, lo, down;
    cv->Page_To_Bitmap(&hi, nullptr, cv->View(), pg(), 300, String());
    cv->Page_To_Bitmap(&lo, nullptr, cv->View(), pg(), 75, String());
    ASSERT_EQ(hi.Width(), 1800);
    ASSERT_EQ(hi.Height(), 1200);
    ASSERT_EQ(lo.Width(), 450);
    // 1800 by 1200 shrinks by exactly 4 to the size of the 75 pixel rendering, so the two can be
    // compared pixel by pixel.
    Bmp_Resample(&hi, &down, 450, 300, 0);
    double diff = 0;
    int far = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 450; ++x)
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(ch(px(down, x, y), c) - ch(px(lo, x, y), c));
                diff += d;
                far += d > 64;
            }
    // The mean is taken over all 405000 channel values. The second limit lets 1350 of them, one in
    // 300, differ by more than 64, which leaves room for the outlines but not for a shifted or
    // missing object.
    EXPECT_LT(diff / (450.0 * 300 * 3), 3.0);
    EXPECT_LT(far, 450 * 3) << "only edge pixels may differ much";
    // Output releases the decoded photos again.
    EXPECT_EQ(Bmp_Handle_Get(pg().Objs[1].PiPs[0].Bitmap), nullptr);
}

TEST_F(CanvasDraw, SavedAndLoadedDocumentDrawsTheSame)
{
    TPxObj& s = add(paPoly1);
    box(s.Pts, 0.5, 0.5, 2.5, 2);
    s.Color = 0x3080E0;
    image(photo(0x20C040), 3, 1, 5.5, 3);
    TBitmap before;
    // A real copy, because the bitmap returned by redraw goes away with the canvas below.
    before.Assign(redraw());
    const String file = dir.filePath("doc.qvr").toStdString();
    ASSERT_TRUE(Qvr_Save(file, *Doc_Current, *cv->FileDB(), true, nullptr, 2, nullptr, nullptr));

    // Canvas and document are both started anew, so the second drawing depends on what Qvr_Load
    // brings back.
    cv.reset();
    Doc_Init(*Doc_Current);
    cv = std::make_unique<TDivIvivad>();
    // The same size and switches as in SetUp. The probes read one pixel position in both bitmaps,
    // so both views must map the page alike.
    cv->resize(800, 600);
    cv->Self_Resize();
    cv->ShowGuide = false;
    cv->SetShowRuler(false);
    cv->SetShowDocInfo(false);
    uint8_t kind = 0;
    ASSERT_TRUE(Qvr_Load(file, *Doc_Current, *cv->FileDB(), 0, kind, nullptr, nullptr, nullptr));
    Doc_Current->Info.ActivePage = 0;
    const TBitmap& after = redraw();
    // The centre of the rectangle, the centre of the photo and a bare spot of the page.
    for (QPoint p : {at(1.5, 1.25), at(4.25, 2), at(5.8f, 3.8f)})
        EXPECT_TRUE(near(rgb(after, p), rgb(before, p), 4))
            << std::hex << rgb(after, p) << " " << rgb(before, p);
}

TEST_F(CanvasDraw, PopupRowsForWhatTheHitTestFindsUnderThePointer)
{
    TPxObj& shape = add(paPoly1);
    box(shape.Pts, 0.5, 0.5, 2, 2);
    shape.Color = clRed;
    image(photo(0x20C040), 3, 0.5, 5, 2);
    TPxObj& frame = add(paImgM);
    frame.LastPiP = 1;
    frame.PiPs[0].Unit = frame.PiPs[1].Unit = unInch;
    frame.PiPs[0].ImgQuad = frame.PiPs[0].FrameQuad = quad(1, 2.5, 4, 3.8f);
    frame.PiPs[1].ImgQuad = frame.PiPs[1].FrameQuad = quad(1.5, 2.7f, 3.5, 3.6f);
    frame.PiPs[1].ImgID = photo(0x2040C0);
    redraw();

    struct Probe
    {
        float x, y;
        // The rows that must be visible among the eight in the list below; those left out must be
        // hidden.
        std::vector<QAction*> shown;
    };
    // The last probe must stay the one on the frame's cell, since the checks after the loop read
    // the selection it leaves behind.
    const Probe probes[] = {
        {5.6f, 3.5f, {}}, // on the page, nothing there
        {1.25, 1.25, {cv->PM_Delete, cv->PM_BringFront, cv->PM_SendBack, cv->PM_CopyObject}},
        {4,
         1.25,
         {cv->PM_Delete, cv->PM_Retouch, cv->PM_FitPage, cv->PM_BringFront, cv->PM_SendBack, cv->PM_ActAs}},
        {2.5, 3.1f, {cv->PM_Delete, cv->PM_Retouch, cv->PM_FitFrame}},
    };
    const QList<QAction*> rows = {cv->PM_Delete,     cv->PM_Retouch,  cv->PM_FitFrame,   cv->PM_FitPage,
                                  cv->PM_BringFront, cv->PM_SendBack, cv->PM_CopyObject, cv->PM_ActAs};
    for (const Probe& pr : probes) {
        TPxHit hit;
        const QPoint p = at(pr.x, pr.y);
        // The hit comes from the real hit test, so a failure here can lie in Page_Hit_Test as well
        // as in the menu.
        Page_Hit_Test(TPoint{p.x(), p.y()}, cv->View(), pg(), hit, 0);
        ASSERT_TRUE(cv->Popup_For_Hit(hit, p)) << pr.x << "," << pr.y << " region " << int(hit.Region);
        for (QAction* a : rows) {
            const bool want = std::find(pr.shown.begin(), pr.shown.end(), a) != pr.shown.end();
            EXPECT_EQ(a->isVisible(), want) << a->objectName().toStdString() << " at " << pr.x << "," << pr.y;
        }
        EXPECT_TRUE(cv->PM_Property->isVisible());
        EXPECT_FALSE(cv->PM_Edit->isVisible());
        // The menu is closed again so that each probe opens it afresh.
        cv->PopupMenu()->hide();
    }
    // The window under the pointer became the selection, and its photo is uncorrected.
    EXPECT_EQ(Doc_Mouse.Hit.ObjIndex, 2);
    EXPECT_EQ(Doc_Mouse.Hit.PiPIndex, 1);
    // The caption names what a click would do next, so an uncorrected photo offers the correction.
    EXPECT_EQ(cv->PM_Retouch->text(), QStringLiteral("자동 색보정"));

    // Outside the page the menu opens with Property only; a background image only when allowed.
    TPxHit out;
    // View pixel (2, 2) lies in the margin around the page.
    Page_Hit_Test(TPoint{2, 2}, cv->View(), pg(), out, 0);
    EXPECT_TRUE(cv->Popup_For_Hit(out, QPoint(2, 2)));
    EXPECT_FALSE(cv->PM_Delete->isVisible());
    cv->PopupMenu()->hide();
    TPxHit back;
    // This hit is filled in by hand: object 0 is the former shape, turned into a background image
    // by changing its Attr.
    back.Region = srObj;
    back.ObjIndex = 0;
    shape.Attr = paImgB;
    cv->OptBackGroundPopUp = false;
    EXPECT_FALSE(cv->Popup_For_Hit(back, QPoint(10, 10)));
    cv->ShowPopUpMenu = false;
    // The same hit opened the menu a moment ago, so the refusal comes from ShowPopUpMenu alone.
    EXPECT_FALSE(cv->Popup_For_Hit(out, QPoint(2, 2)));
}

TEST_F(CanvasDraw, RetouchTwiceReturnsThePhotoToItsFirstLook)
{
    // A photo with a colour cast that the automatic correction changes.
    const int32_t id = photo(0x806040);
    image(id, 1, 1, 3, 2.5);
    const TBitmap& b = redraw();
    // Kept by value, because the later redraw paints over the bitmap behind b.
    const uint32_t first = rgb(b, at(2, 1.75));
    // The click handler takes its target from the global Doc_Mouse.Hit, which a real pointer would
    // have set.
    Doc_Mouse.Hit.ObjIndex = 0;
    Doc_Mouse.Hit.PiPIndex = 0;
    Doc_Mouse.Hit.Region = srPiP;
    cv->PM_Retouch_Click();
    EXPECT_EQ(pg().Objs[0].PiPs[0].Efts.AutoCorrect, 1);
    // Popup_Prepare refreshes the caption from the window's flag, so it has to run after each
    // click before the text is read.
    cv->Popup_Prepare(0, 0, 0);
    EXPECT_EQ(cv->PM_Retouch->text(), QStringLiteral("보정 없음"));
    cv->PM_Retouch_Click();
    EXPECT_EQ(pg().Objs[0].PiPs[0].Efts.AutoCorrect, 0);
    cv->Popup_Prepare(0, 0, 0);
    EXPECT_EQ(cv->PM_Retouch->text(), QStringLiteral("자동 색보정"));
    // A tolerance of 2 shows that the photo is drawn from its original pixels again and not from
    // corrected ones.
    EXPECT_TRUE(near(rgb(redraw(), at(2, 1.75)), first, 2));

    // A window whose image the store does not know keeps its flag.
    pg().Objs[0].PiPs[0].ImgID = 999;
    cv->PM_Retouch_Click();
    EXPECT_EQ(pg().Objs[0].PiPs[0].Efts.AutoCorrect, 0);
}

TEST_F(CanvasDraw, ImageListNamesEveryWindowThatUsesAStoredImage)
{
    const int32_t a = photo(0x102030), b = photo(0x405060);
    image(a, 0.5, 0.5, 1.5, 1.5);
    image(a, 2, 0.5, 3, 1.5);
    TPxObj& f = add(paImgM);
    f.LastPiP = 2;
    f.PiPs[1].ImgID = b;
    f.PiPs[2].ImgID = 12345; // not in the store
    std::vector<String> names;
    cv->OnImageList = [&](const TStringList& l) { names = l.Strings; };
    cv->Image_List_Report();
    // One entry per window, not per image: photo a is listed twice, b once, and the unknown id
    // 12345 is left out. The entries follow the order of the objects.
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], names[1]);
    EXPECT_NE(names[0], names[2]);
    EXPECT_NE(names[2].find("p2.jpg"), String::npos);
}

TEST_F(CanvasDraw, StreamedZoomSliderAndSpringProductSwitchOffTheRulers)
{
    cv->SetUIDevice(udMouse);
    cv->SetZoomUI(zuTrace);
    EXPECT_EQ(cv->ZoomTrace()->parent(), cv.get());
    // Only the chosen zoom control belongs to the canvas; the other has no parent.
    EXPECT_EQ(cv->ZoomCombo()->parent(), nullptr);
    // isVisible is true only once the canvas itself is shown, hence the wait for the window before
    // the slider is checked.
    cv->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(cv.get()));
    cv->Redraw(1);
    EXPECT_TRUE(cv->ZoomTrace()->isVisible());
    // The slider keeps 15 pixels from the right edge.
    EXPECT_EQ(cv->ZoomTrace()->x(), cv->width() - cv->ZoomTrace()->width() - 15);

    cv->SetShowRuler(true);
    Doc_Current->Info.Product.ProductKind = 33;
    // The ruler was switched on just above; it is this redraw that turns it off again, both in the
    // canvas property and in the view.
    redraw();
    EXPECT_FALSE(cv->ShowRuler());
    EXPECT_EQ(cv->View().RulerShown, 0);
}

TEST_F(CanvasDraw, OutputRendersThePageWholeWhateverTheScreenShows)
{
    TPxObj& s = add(paPoly1);
    box(s.Pts, 5, 3, 5.8f, 3.8f);
    s.Color = clRed;
    // Zoomed in on the top-left corner: the shape is off the screen.
    cv->SetZoomStyle(zsZoomPercent);
    cv->Zoom_Set(800);
    redraw();
    // Guards the premise: the shape starts at 5 inches, so the visible part must end before that
    // or the test would prove nothing.
    ASSERT_LT(cv->View().Visible.Right, 5.0f);
    TBitmap out;
    cv->Page_To_Bitmap(&out, nullptr, cv->View(), pg(), 100, String());
    // (5.4, 3.4) inches at 100 pixels per inch, the centre of the shape.
    EXPECT_TRUE(near(px(out, 540, 340) & 0xFFFFFF, 0xFF0000)) << std::hex << px(out, 540, 340);
    EXPECT_EQ(cv->View().Zoom, 800.0f) << "the screen's view is left as it was";
}

// A photo in a triangle and in a circle: the page around the shape keeps its colour and its full alpha on
// screen, in the page rendering and in the strip thumbnail; inside, the photo is opaque.
TEST_F(CanvasDraw, PhotoInAShapedFrameLeavesThePageAroundItOpaque)
{
    struct Shape
    {
        const char* Name;
        std::vector<TFloatPoint> Pts;
    };
    std::vector<TFloatPoint> circle;
    // A polygon of 60 corners with a radius of 1 inch around (2, 2), so its bounds run from 1 to 3
    // like the triangle's.
    for (int k = 0; k < 60; ++k) {
        const double a = 2 * M_PI * k / 60;
        circle.push_back({float(2 + std::cos(a)), float(2 + std::sin(a))});
    }
    const Shape shapes[] = {{"triangle", {{1, 3}, {2, 1}, {3, 3}}}, {"circle", circle}};
    const int32_t id = photo(0x2040E0);
    ASSERT_GE(id, 0);
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.Name);
        // Empties the page, so each shape takes slot 0 and is not drawn over the one before.
        pg().ObjCount = 0;
        TPxObj& o = add(paPoly1);
        o.Pts.Count = int32_t(s.Pts.size());
        for (size_t k = 0; k < s.Pts.size(); ++k)
            o.Pts.Pt[k] = s.Pts[k];
        o.Include_Imgs = 1;
        o.LastPiP = 0;
        TPxPiP& w = o.PiPs[0];
        w.ImgID = id;
        w.Unit = unInch;
        // The photo reaches 0.2 inch past the shape's bounds on every side, so the outside probes
        // would show it if clipping to the outline failed.
        w.ImgQuad = quad(0.8f, 0.8f, 3.2f, 3.2f);
        w.FrameQuad = w.ImgQuad;
        w.DimWH = {400, 300};
        // Inside the shape, and outside it but within its bounds (the corners of the bounding box).
        const TFloatPoint inside{2, 2.5f}, outside[] = {{1.1f, 1.1f}, {2.9f, 1.1f}};

        const TBitmap& b = redraw();
        const QPoint c = at(inside.X, inside.Y);
        EXPECT_TRUE(near(rgb(b, c), 0x2040E0)) << std::hex << rgb(b, c);
        EXPECT_EQ(px(b, c.x(), c.y()) >> 24, 255u);
        for (const TFloatPoint& p : outside) {
            const QPoint q = at(p.X, p.Y);
            // All four bytes are compared: a pixel that is white but partly transparent fails too.
            EXPECT_EQ(px(b, q.x(), q.y()), 0xFFFFFFFFu) << "screen " << p.X << "," << p.Y;
        }

        TBitmap page;
        cv->Page_Render(0, nullptr, String(), &page, 100);
        ASSERT_EQ(page.Width(), 600);
        EXPECT_EQ(px(page, 200, 250) >> 24, 255u);
        EXPECT_TRUE(near(px(page, 200, 250) & 0xFFFFFF, 0x2040E0));
        for (const TFloatPoint& p : outside)
            EXPECT_EQ(px(page, int(p.X * 100), int(p.Y * 100)), 0xFFFFFFFFu) << "render " << p.X;

        TBitmap* thumb = nullptr;
        cv->Page_Thumb(TPoint{300, 300}, thumb);
        ASSERT_NE(thumb, nullptr);
        // The scale comes from the thumbnail's real width across the 6 inch page; at 300 pixels it
        // would be 50 per inch, putting 1.1 inches at pixel 55.
        const float s_px = thumb->Width() / 6.0f;
        for (const TFloatPoint& p : outside) {
            const uint32_t t = px(*thumb, int(p.X * s_px), int(p.Y * s_px));
            // In the thumbnail only opacity is checked, not colour.
            EXPECT_EQ(t >> 24, 255u) << "thumbnail " << p.X;
        }
        // Page_Thumb hands the bitmap over to the caller, so each round frees its own.
        Bmp_Free(thumb);
    }
}
