// Object operations, view commands and gestures of the canvas on pages the tests build: the setters' rules,
// reordering, pasting limits, background removal and the selection report; knob snapping, nudging, the
// wheel step, pinches on empty canvas, on a photo and on a locked object, the same-size window list; the
// sample photos and the AI page generator's objects.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

#include "Canvas_Test_Support.h"
#include "MessageBox.h"
#include "VCL_DivIvivad.h"
#include "VCL_DivIvivad_Base_Ops.h"
#include "VCL_JpegTurbo.h"
#include "VCL_Lang.h"
#include "_xGraphics.h"

namespace {

using canvastest::box;
using canvastest::quad;

// Calls the canvas's methods directly instead of sending events, and does not show the widget.
// Where a method works on the selection, select() writes it into the global Doc_Mouse first;
// results are read from the records of page 0, the sounds in clips or the canvas's own state.
class CanvasObjects : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Doc_Model_Start());
        Lang_Load(langKR);
        Msg_Box_Answer = [](const TMsgBoxCall&) { return IDOK; };
        cv = std::make_unique<TDivIvivad>();
        cv->resize(800, 600);
        cv->OnSoundClip = [this](uint8_t c) { clips.push_back(c); };
        cv->EditOptions |= eoSet(eoUndo) | eoSet(eoPaste);
        Doc_Init(*Doc_Current);
        Doc_Current->Info.PageCount = 1;
        pg().Attr = ppaPageSingle;
        pg().Size = TPxPageSize{unInch, {}, 6, 4, 300};
    }
    void TearDown() override
    {
        cv.reset();
        Msg_Box_Answer = nullptr;
    }
    // Call it once the page is filled: it shows and paints the page, which at() relies on through
    // cv->View(), and then forgets the sounds made so far.
    void start()
    {
        cv->Page_Show(0, false, 1);
        cv->SetZoomStyle(zsZoomPercent);
        cv->Zoom_Set(100);
        cv->Paint_View(cv->View());
        clips.clear();
    }
    static TPxPage& pg() { return Doc_Current->Pages[0]; }
    static TPxObj& shape(float x0, float y0, float x1, float y1, TPxAttr kind = paPoly1)
    {
        TPxObj& o = canvastest::add(pg(), kind);
        box(o.Pts, x0, y0, x1, y1);
        o.LastPiP = 0;
        o.PiPs[0].Unit = unInch;
        // Cell 0 gets the same quad as the outline, so the kinds that carry a photo in cell 0 can
        // use this helper too.
        o.PiPs[0].ImgQuad = o.PiPs[0].FrameQuad = quad(x0, y0, x1, y1);
        return o;
    }
    TPoint at(float x, float y)
    {
        const QPoint q = canvastest::at(cv->View(), x, y);
        return TPoint{q.x(), q.y()};
    }
    int32_t photo()
    {
        return canvastest::store_photo(*cv, dir.filePath(QString("p%1.jpg").arg(++files)).toStdString(),
                                       0x3366AA, 120, 90);
    }
    static void select(int32_t obj, int32_t pip, TSelRgn rgn)
    {
        // Doc_Set_Hit() takes the cell before the object, the reverse of this helper's order. The
        // lock passed is the one the record has at this moment; a later change to the record is
        // not passed on.
        Doc_Set_Hit(Doc_Mouse.Hit, rgn, pg().Objs[obj].Lock, pip, obj);
    }

    QTemporaryDir dir;
    int files = 0;
    std::vector<uint8_t> clips;
    std::unique_ptr<TDivIvivad> cv;
};

TEST_F(CanvasObjects, SettersFollowTheirRules)
{
    TPxObj& t = canvastest::add(pg(), paText);
    box(t.Pts, 1, 1, 3, 2);
    t.FontName.Set("DejaVu Sans");
    t.FontHeight = 0.3f;
    shape(3, 3, 4, 4);
    start();
    cv->FontHeightMax = 500;
    // The setter cuts a size above the limit down to it, 600 to 500, and a limit of 0 means no
    // limit, so the same call then stores 600.
    cv->Text_Font_Size(0, 600);
    EXPECT_EQ(pg().Objs[0].FontHeight, 500.0f);
    cv->FontHeightMax = 0;
    cv->Text_Font_Size(0, 600);
    EXPECT_EQ(pg().Objs[0].FontHeight, 600.0f);
    cv->Text_Font_Size(1, 21.5f);
    EXPECT_NE(pg().Objs[1].FontHeight, 21.5f) << "text setters leave other kinds alone";

    cv->Obj_Outline_Color(1, 0xFF102030);
    EXPECT_EQ(pg().Objs[1].OutLine.Color, 0xFF102030u);
    // A colour with zero alpha is stored with alpha FE, while one with alpha FF is kept as given.
    cv->Obj_Outline_Color(1, 0x00102030);
    EXPECT_EQ(pg().Objs[1].OutLine.Color, 0xFE102030u);

    pg().Objs[0].FontStyles = pfsItalic;
    // The value 2 leaves the style as it is, 1 adds bold beside the italic, and 0 in the italic
    // setter removes just the italic bit.
    cv->Text_Bold(0, 2);
    EXPECT_EQ(pg().Objs[0].FontStyles, pfsItalic);
    cv->Text_Bold(0, 1);
    EXPECT_EQ(pg().Objs[0].FontStyles, pfsItalic | pfsBold);
    cv->Text_Italic(0, 0);
    EXPECT_EQ(pg().Objs[0].FontStyles, pfsBold);
    cv->Obj_Alpha(1, 0x80);
    uint8_t a = 0;
    EXPECT_TRUE(cv->Obj_Alpha_Get(1, 0, a));
    EXPECT_EQ(a, 0x80);
    // The page holds two objects, so index 150 is refused with false.
    EXPECT_FALSE(cv->Obj_Alpha_Get(150, 0, a));
    EXPECT_TRUE(cv->DocModified);
}

TEST_F(CanvasObjects, QuarterTurnsAndOrder)
{
    for (int i = 0; i < 5; ++i)
        shape(0.2f + i, 0.2f, 0.8f + i, 0.8f).Name.Set("o" + std::to_string(i));
    start();
    const TPxQuad q0 = pg().Objs[2].PiPs[0].ImgQuad;
    // Four quarter turns bring the corners back, but the angle adds up to 360 and is not wrapped
    // to 0.
    for (int k = 0; k < 4; ++k)
        cv->Cell_Rotate(2, 0, 1);
    EXPECT_EQ(pg().Objs[2].Angle, 360.0f);
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(pg().Objs[2].PiPs[0].ImgQuad.Pt[c].X, q0.Pt[c].X, 1e-4);

    // Names run from o0 to o4; dropping the first letter leaves the digits, so the untouched order
    // reads 01234.
    auto order = [] {
        String s;
        for (int i = 0; i < pg().ObjCount; ++i)
            s += pg().Objs[i].Name.Get().substr(1);
        return s;
    };
    // With 1 the object changes places with the first one: 01234 becomes 31204, and the selection
    // follows it to index 0.
    cv->Obj_Order(3, 1);
    EXPECT_EQ(order(), "31204");
    EXPECT_EQ(Doc_Mouse.Hit.ObjIndex, 0);
    // Index 4 is already last, so nothing moves and clip 5 sounds.
    cv->Obj_Order(4, 0);
    EXPECT_EQ(order(), "31204");
    EXPECT_EQ(clips.back(), 5) << "the spring sound";
    // With 0 the object goes to the end and those after it close up: taking the 1 out of 31204
    // gives 32041. This is a shift, unlike the exchange made with 1.
    cv->Obj_Order(1, 0);
    EXPECT_EQ(order(), "32041");
}

TEST_F(CanvasObjects, PasteLimitsBackgroundsAndTheSelectionReport)
{
    shape(1, 1, 2, 2, paImgB);
    start();
    cv->Obj_Paste(0);
    EXPECT_EQ(pg().ObjCount, 1) << "a background is not copied";
    // No object has index 149 here, so the page stays as it is.
    cv->Obj_Paste(149);
    EXPECT_EQ(pg().ObjCount, 1);

    // A full-page photo that is no background and two backgrounds all go.
    TPxObj& full = shape(0, 0, 6, 4, paImgS);
    full.PiPs[0].ImgID = photo();
    // 1800 by 1200 pixels fill six by four inches at 300 an inch.
    full.PiPs[0].DimWH = {1800, 1200};
    shape(0, 0, 6, 4, paImgB);
    shape(2, 2, 3, 3);
    cv->Page_Show(0, false, 1);
    cv->Back_Clear();
    ASSERT_EQ(pg().ObjCount, 1);
    EXPECT_EQ(pg().Objs[0].Attr, paPoly1);

    TPxObj& m = canvastest::add(pg(), paImgM);
    box(m.Pts, 3, 0, 5, 2);
    m.LastPiP = 2;
    TSelectInfo got;
    cv->OnSelect = [&](QObject*, const TSelectInfo& i) { got = i; };
    // Back_Clear() left the shape as record 0, so the new frame is record 1. Its window 2 was
    // given no photo, so the report names cell 0 while InxObj still names the frame.
    cv->Select_Notify(0, 1, 2);
    EXPECT_EQ(got.iPiP, 0) << "an empty window of a frame reports the frame";
    EXPECT_EQ(cv->InxObj, 1);
    // An object index of -1 reports the page itself.
    cv->Select_Notify(0, -1, -1);
    EXPECT_EQ(got.Attr, paPage);
    EXPECT_EQ(cv->InxObj, -1);
}

TEST_F(CanvasObjects, KnobSnapsToTheStepAndNudgeSkipsLockedObjects)
{
    shape(1, 1, 2, 2);
    start();
    select(0, -1, srRotaObj);
    // Sets the hit point to the middle of the box and both angles to zero, so the turn is measured
    // from rest.
    Doc_Mouse.Hit.DocPt = {1.5f, 1.5f};
    Doc_Mouse.Hit.AngleStart = Doc_Mouse.Hit.AngleNow = 0;
    cv->SnapAngle = 15;
    // Snapping rounds down to a multiple of the step: 14 gives 0, where rounding to the nearest
    // would give 15. The points stay put as well.
    cv->Knob_Angle(0, -1, 14, TPoint{0, 0}, true, Doc_Mouse);
    EXPECT_EQ(pg().Objs[0].Angle, 0.0f);
    EXPECT_NEAR(pg().Objs[0].Pts.Pt[0].X, 1, 1e-5);
    cv->Knob_Angle(0, -1, 15, TPoint{0, 0}, true, Doc_Mouse);
    EXPECT_EQ(pg().Objs[0].Angle, 15.0f);
    EXPECT_NE(pg().Objs[0].Pts.Pt[0].X, 1.0f);

    pg().ObjCount = 0;
    shape(1, 1, 2, 2);
    select(0, -1, srObj);
    // Direction 2 is left: ten pixels are 10 / 75 = 0.133 inch, so X goes from 1 to 0.867. In the
    // second call only the record's lock differs, and X stays.
    cv->Obj_Nudge(2, 10);
    EXPECT_NEAR(pg().Objs[0].Pts.Pt[0].X, 1 - 10 / 75.0f, 1e-4);
    pg().Objs[0].Lock = plLockMRZ;
    cv->Obj_Nudge(2, 10);
    EXPECT_NEAR(pg().Objs[0].Pts.Pt[0].X, 1 - 10 / 75.0f, 1e-4);
}

TEST_F(CanvasObjects, WheelStepPinchAndSameSizeWindows)
{
    TPxObj& f = shape(1, 1, 3, 3);
    f.Include_Imgs = 1;
    f.PiPs[0].ImgID = photo();
    f.PiPs[0].DimWH = {120, 90};
    shape(4, 1, 5, 2).Lock = plLockMRZ;
    start();

    cv->DocModified = false;
    cv->Zoom_Step(0);
    EXPECT_TRUE(cv->DocModified) << "even with nothing selected";
    select(0, 0, srPiP);
    pg().Objs[0].Pos = {2, 2};
    // A copy, not a reference, because the step below changes the quad in place. Step 0 enlarges,
    // making the quad 1.1 times as wide.
    const TPxQuad before = pg().Objs[0].PiPs[0].ImgQuad;
    cv->Zoom_Step(0);
    const TPxQuad& q = pg().Objs[0].PiPs[0].ImgQuad;
    EXPECT_NEAR(q.Pt[2].X - q.Pt[0].X, 1.1f * (before.Pt[2].X - before.Pt[0].X), 1e-4);

    // A pinch on empty page area zooms the view; on the photo it scales the photo; on a locked object
    // nothing.
    const float zoom = cv->Zoom_Get();
    const TPoint empty = at(5.5f, 3.5f);
    // The first argument is the phase: 1 begins, 2 updates and 3 ends. The scale counts from the
    // start of the gesture, so two updates of 1.5 give 1.5 times the zoom, not 2.25.
    cv->Touch_Zoom(1, empty, 1, empty, empty);
    cv->Touch_Zoom(2, empty, 1.5f, empty, empty);
    cv->Touch_Zoom(2, empty, 1.5f, empty, empty);
    EXPECT_NEAR(cv->Zoom_Get(), zoom * 1.5f, 0.01);
    cv->Touch_Zoom(3, empty, 1.5f, empty, empty);
    EXPECT_FALSE(cv->Gesture().Zoom);

    // The pinch changed the zoom, so it is set back and painted before at() is used again.
    cv->Zoom_Set(100);
    cv->Paint_View(cv->View());
    const TPoint on_lock = at(4.5f, 1.5f);
    // Presses on the locked object before the pinch begins.
    cv->Mouse_Down(Qt::LeftButton, false, on_lock);
    const TFloatRect b0 = Geo_Polygon_Bounds(pg().Objs[1].Pts);
    cv->Touch_Zoom(1, on_lock, 1, on_lock, on_lock);
    cv->Touch_Zoom(2, on_lock, 1.5f, on_lock, on_lock);
    cv->Touch_Zoom(2, on_lock, 2, on_lock, on_lock);
    const TFloatRect b1 = Geo_Polygon_Bounds(pg().Objs[1].Pts);
    EXPECT_NEAR(b1.Right - b1.Left, b0.Right - b0.Left, 1e-4);
    cv->Touch_Zoom(3, on_lock, 2, on_lock, on_lock);

    TPxObj& m = canvastest::add(pg(), paImgM);
    m.LastPiP = 3;
    m.PiPs[1].FrameQuad = quad(0, 0, 1, 1);
    m.PiPs[2].FrameQuad = quad(1, 0, 2, 1);
    m.PiPs[3].FrameQuad = quad(2, 0, 4, 1);
    std::vector<int32_t> list;
    // Windows 1 and 2 are one by one inch and window 3 is two wide, so asking about window 2 of
    // record 2 lists 1 and 2, the window asked about included.
    TDivIvivad::Sync_List(pg(), 2, 2, list);
    EXPECT_EQ(list, (std::vector<int32_t>{1, 2}));
    EXPECT_TRUE(cv->Hit_Outside(TPoint{int(cv->View().Rendered.Right) + 20, 100}));
}

TEST_F(CanvasObjects, RotateGestureTurnsTheObjectUnderItAndRestoresTheSnap)
{
    shape(1, 1, 3, 3);
    shape(4, 1, 5, 2, paImgS);
    start();
    cv->SnapAngle = 15;
    const TPoint p = at(2, 2);
    // Beginning the gesture picks the object under the point for rotation and drops the snap to 1
    // degree, so the turn is not held to steps of 15; the end puts 15 back.
    cv->Touch_Rotate(1, p, 0);
    EXPECT_EQ(Doc_Mouse.Hit.Region, srRotaObj);
    EXPECT_EQ(cv->SnapAngle, 1);
    cv->Touch_Rotate(2, p, -10); // odd updates are skipped
    EXPECT_EQ(pg().Objs[0].Angle, 0.0f);
    // The second update takes effect, and the sign is reversed: -10 from the gesture turns the
    // object to +10.
    cv->Touch_Rotate(2, p, -10);
    EXPECT_EQ(pg().Objs[0].Angle, 10.0f);
    cv->Touch_Rotate(3, p, -10);
    EXPECT_EQ(cv->SnapAngle, 15);

    // The angle entry turns a single image's photo to the absolute angle.
    select(1, 0, srObj);
    Doc_Mouse.Hit.DocPt = {4.5f, 1.5f};
    cv->Obj_Angle_Set(90);
    int32_t angle = -1;
    ASSERT_TRUE(cv->Cell_Angle_Get(1, 0, angle));
    EXPECT_EQ(angle, 90);

    // While a press is held its point is the pivot; otherwise the photo turns about its own middle.
    for (const bool held : {false, true}) {
        const TFloatPoint before = Geo_Quad_Center(pg().Objs[1].PiPs[0].ImgQuad);
        Doc_Mouse.Hit.DocPt = {4.0f, 1.0f};
        Doc_Mouse.ButtonDown = held ? 1 : 0;
        cv->Obj_Rotate(90);
        // Doc_Mouse is global, so the press is taken back at once and does not reach later calls.
        Doc_Mouse.ButtonDown = 0;
        const TFloatPoint after = Geo_Quad_Center(pg().Objs[1].PiPs[0].ImgQuad);
        const TFloatPoint expected = held ? Geo_Rotate_Point(before, TFloatPoint{4.0f, 1.0f}, 90) : before;
        EXPECT_NEAR(after.X, expected.X, 1e-3f) << held;
        EXPECT_NEAR(after.Y, expected.Y, 1e-3f) << held;
    }
}

TEST_F(CanvasObjects, MaskSetsTheAlphaOfImagesOnly)
{
    TPxObj& img = shape(1, 1, 3, 3, paImgS);
    img.PiPs[0].ImgID = photo();
    shape(4, 1, 5, 2);
    start();
    // The mask works on the decoded bitmap, which the paint in start() must have produced.
    ASSERT_NE(pg().Objs[0].PiPs[0].Bitmap, 0u);
    TBitmap mask;
    mask.SetPixelFormat(pf32bit);
    mask.SetSize(40, 40);
    Bmp_Fill_Rect(&mask, Rect(0, 0, 19, 39), 0xFF000000u);
    Bmp_Fill_Rect(&mask, Rect(20, 0, 39, 39), 0xFFFFFFFFu);
    cv->Cell_Mask_Set(0, -1, &mask);
    TBitmap* b = Bmp_Handle_Get(pg().Objs[0].PiPs[0].Bitmap);
    ASSERT_TRUE(b);
    // Reads the top byte of a pixel in the middle row. The samples lie close to the left and right
    // edges, far from the seam between black and white, and the bounds 16 and 240 leave room for
    // scaling the 40 pixel mask to the photo.
    auto alpha = [&](int x) {
        return reinterpret_cast<const uint32_t*>(b->ScanLine(b->Height() / 2))[x] >> 24;
    };
    EXPECT_LT(alpha(2), 16u);
    EXPECT_GT(alpha(b->Width() - 3), 240u);
    clips.clear();
    // Record 1 is a plain shape; comparing the whole list shows that the spring sound is the only
    // one made.
    cv->Cell_Mask_Set(1, 0, &mask);
    EXPECT_EQ(clips, (std::vector<uint8_t>{5})) << "a shape takes no mask: the spring sound";
}

TEST_F(CanvasObjects, SamplesAndGeneratedPages)
{
    start();
    ASSERT_TRUE(cv->Sample_Insert(pg(), at(3, 2), 2, -1));
    ASSERT_EQ(pg().ObjCount, 1);
    EXPECT_EQ(pg().Objs[0].Attr, paImgS);
    EXPECT_NE(pg().Objs[0].PiPs[0].Bitmap, 0u);
    // Sample 2 was inserted, whereas number 4 is refused with false.
    EXPECT_FALSE(cv->Sample_Insert(pg(), at(3, 2), 4, -1));

    // Pixels become inches at 300 an inch: 2400 by 1800 gives 8 by 6, and the text's x of 300
    // below gives 1.
    cv->AI_Page_Setup(TFloatPoint{2400, 1800}, TColor(0x00FFFF));
    EXPECT_NEAR(pg().Size.Width, 8, 1e-4);
    EXPECT_NEAR(pg().Size.Height, 6, 1e-4);
    cv->AI_Text_Add(TFloatPoint{300, 600}, clRed, u"안녕", pfsBold, 36);
    const TPxObj& t = pg().Objs[pg().ObjCount - 1];
    EXPECT_EQ(t.Attr, paText);
    // The size is given in points, 72 to the inch: 36 / 72 = 0.5 inch.
    EXPECT_NEAR(t.FontHeight, 0.5f, 1e-4);
    EXPECT_NEAR(t.Pos.X, 1, 1e-4);
}

} // namespace
