/*
 * Checks which part of a canvas a point hits, what dragging an image from one window to another
 * leads to, how the undo ring stores and restores pages, and how an image is drawn inside its clip
 * outline. The tests share the fixture Model, which starts the document model, hands out a fresh
 * page and empties the undo ring. Small builders place rectangles in inches on that page, and a
 * fixed view maps them to canvas pixels, so the expected pixels can be worked out by hand. Several
 * routines read globals such as Doc_Xfer, Doc_Undo_Ring and Doc_Edge_Distance, so a test that
 * changes one has to put it back or rely on the fixture to do so.
 */
#include "VCL_DivIvivad_Base_Hit.h"

#include <gtest/gtest.h>

#include <cstring>

#include "../support/Pixel_Fixtures.h"
#include "Graphics.h"
#include "VCL_DivIvivad_Base_Ops.h"
#include "_xGraphics.h"

namespace {

// The bitmap goes behind a handle, and the handle is what a window record stores. Put it in a
// window of the page and TearDown frees it with the page's other bitmaps; elsewhere the holder has
// to release it.
TPxBmpHandle new_image(int w, int h, uint32_t pixel = 0xFF336699u)
{
    TBitmap* b = nullptr;
    Bmp_New_Fill(b, w, h, pixel);
    return Bmp_Handle_New(b);
}

// A 6 x 4 inch page shown at 100 % (75 pixels an inch) with its top-left at canvas (40, 30).
TPxView make_view()
{
    TPxView v;
    v.CanvasWidth = 600;
    v.CanvasHeight = 400;
    v.Page = Doc_Default_Size;
    v.Zoom = 100;
    // 6 inches at 75 pixels give 450 and 4 inches give 300, so the page spans canvas 40 to 490 and
    // 30 to 330. Rendered is in pixels while Visible is in inches; screen() below repeats the same
    // origin and scale and must change together with them.
    v.Rendered = TFloatRect{40, 30, 40 + 450, 30 + 300};
    v.Visible = TFloatRect{0, 0, 6, 4};
    return v;
}

// The cast truncates, so 2.5 inches become 187 and not 187.5 pixels: screen(2.5, 2.5) is (227,
// 217). Tests that compare positions therefore allow for a pixel of error.
TPoint screen(float x_in, float y_in)
{
    return TPoint{40 + int(x_in * 75), 30 + int(y_in * 75)};
}

// Takes the next slot of the page's own array, so the returned reference stays good while more
// objects are added. There is no check against the slot limit. The points run clockwise from the
// top left, an order the handle names srObj_Pt0 to srObj_Pt3 rely on.
TPxObj& add_rect(TPxPage& page, uint8_t attr, float l, float t, float r, float b)
{
    TPxObj& o = page.Objs[page.ObjCount++];
    Obj_Init(o, true);
    o.Attr = TPxAttr(attr);
    o.Visible = 1;
    o.Unit = unInch;
    o.Pts.Count = 4;
    o.Pts.Pt[0] = {l, t};
    o.Pts.Pt[1] = {r, t};
    o.Pts.Pt[2] = {r, b};
    o.Pts.Pt[3] = {l, b};
    o.PiPs[0].ImgQuad = Geo_Quad(l, t, r, t, r, b, l, b);
    o.PiPs[0].FrameQuad = o.PiPs[0].ImgQuad;
    // The centre, which RotatedObjectEdgeHoverAndKnob uses as its pivot and as the origin of the
    // rotation knob.
    o.Pos = {(l + r) / 2, (t + b) / 2};
    return o;
}

// Gives each test a running model and an empty page of its own. The page is not part of
// Doc_Current, so tests that look images up in the document see it only through the undo ring.
class Model : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Doc_Model_Start());
        page = Page_Alloc();
        Page_Init(*page, true);
        // The ring is global; without the reset, the first step back in UndoRingSequences could
        // find a snapshot instead of the empty ring it expects.
        Doc_Undo_Reset();
    }
    void TearDown() override
    {
        // The handles sit inside the page record, so they are released while the record still
        // exists. Doc_Xfer can hold a floating image of its own and is reset before the model
        // ends.
        Page_Free_Bitmaps(*page);
        Page_Free(page);
        Obj_Xfer_Reset(Doc_Xfer);
        Doc_Model_End();
    }
    TPxPage* page = nullptr;
};

// The page starts at (40, 30), so the four points lie outside it: (30, 20) above and to the left,
// (5, 395) below, (595, 20) above and to the right, (10, 200) to the left. An object covering the
// whole page must not claim them, hence index -1.
TEST_F(Model, HitRegionsOfTheCanvas)
{
    const TPxView v = make_view();
    add_rect(*page, paPoly1, 0, 0, 6, 4); // covers the page, even under the ruler corner's diagonal
    TPxHit hit;
    struct Case
    {
        TPoint at;
        uint8_t region;
    } cases[] = {{{30, 20}, srRuler}, {{5, 395}, srDocInfo}, {{595, 20}, srOutSide}, {{10, 200}, srOutSide}};
    for (const Case& c : cases) {
        Page_Hit_Test(c.at, v, *page, hit, 0);
        EXPECT_EQ(hit.Region, c.region) << c.at.X << "," << c.at.Y;
        EXPECT_EQ(hit.ObjIndex, -1);
    }
    // Lowering the count is enough to take the object away. A point on the bare page reports
    // srNone but still carries its position in inches; the tolerance of 0.02 is a little more than
    // one pixel, 1/75 = 0.0133.
    page->ObjCount = 0;
    Page_Hit_Test(screen(3, 2), v, *page, hit, 0);
    EXPECT_EQ(hit.Region, srNone);
    EXPECT_NEAR(hit.DocPt.X, 3, 0.02);
    EXPECT_NEAR(hit.DocPt.Y, 2, 0.02);
}

TEST_F(Model, TopmostVisibleObjectAndItsHandles)
{
    const TPxView v = make_view();
    add_rect(*page, paPoly1, 1, 1, 3, 3);
    add_rect(*page, paPoly2, 2, 2, 4, 3.5f);
    TPxObj& hidden = add_rect(*page, paPoly3, 0, 0, 6, 4);
    // This object is last in the list and covers the page, so it would win both tests below if
    // invisible objects were not passed over.
    hidden.Visible = 0;
    TPxHit hit;
    Page_Hit_Test(screen(2.5f, 2.5f), v, *page, hit, 0);
    EXPECT_EQ(hit.Region, srObj);
    EXPECT_EQ(hit.ObjIndex, 1) << "the later of two overlapping objects";
    Page_Hit_Test(screen(1.5f, 1.5f), v, *page, hit, 0);
    EXPECT_EQ(hit.ObjIndex, 0);

    // Corner and edge handles, each a square of Doc_Handle_Size around its point.
    struct Case
    {
        TPoint at;
        uint8_t region;
    } cases[] = {{screen(1, 1), srObj_Pt0},  {screen(3, 1), srObj_Pt1},  {screen(3, 3), srObj_Pt2},
                 {screen(1, 3), srObj_Pt3},  {screen(2, 1), srObj_Pt01}, {screen(3, 2), srObj_Pt12},
                 {screen(2, 3), srObj_Pt23}, {screen(1, 2), srObj_Pt30}};
    // Drops the second object, whose body from (2, 2) to (4, 3.5) would otherwise lie over the
    // handles at (3, 3), (3, 2) and (2, 3).
    page->ObjCount = 1;
    for (const Case& c : cases) {
        // Aiming two pixels right and up shows that a handle is an area and not a single point:
        // the one at (115, 105) is tried at (117, 103).
        Page_Hit_Test(TPoint{c.at.X + 2, c.at.Y - 2}, v, *page, hit, 0);
        EXPECT_EQ(hit.Region, c.region) << c.at.X << "," << c.at.Y;
        EXPECT_EQ(hit.ObjIndex, 0);
    }
}

TEST_F(Model, LockedObjectIsHitThroughItsBodyOnly)
{
    const TPxView v = make_view();
    TPxObj& o = add_rect(*page, paPoly1, 1, 1, 3, 3);
    // Three pixels left of and above the corner, so at (112, 102) instead of (115, 105). The body
    // does not reach there but the corner's handle does, which separates the two answers once the
    // object is locked.
    const TPoint outside_corner{screen(1, 1).X - 3, screen(1, 1).Y - 3};
    TPxHit hit;
    Page_Hit_Test(outside_corner, v, *page, hit, 0);
    EXPECT_EQ(hit.Region, srObj_Pt0);
    o.Lock = plLockMRZ;
    Page_Hit_Test(outside_corner, v, *page, hit, 0);
    EXPECT_EQ(hit.Region, srNone);
    Page_Hit_Test(screen(2, 2), v, *page, hit, 0);
    EXPECT_EQ(hit.Region, srObj);
    EXPECT_EQ(hit.SubKind, plLockMRZ);
}

TEST_F(Model, RotatedObjectEdgeHoverAndKnob)
{
    TPxView v = make_view();
    TPxObj& o = add_rect(*page, paPoly1, 1, 1, 3, 3);
    // Turning the points does not stand in for setting Angle: the test sets both, and they must
    // agree because the knob is looked for in the direction of 45 degrees.
    Obj_Rotate_Points(o, o.Pos, 45);
    o.Angle = 45;
    TPxHit hit;
    // The unrotated corner (1, 1) now lies outside the turned square.
    Page_Hit_Test(screen(1.05f, 1.05f), v, *page, hit, 0);
    EXPECT_EQ(hit.Region, srNone);
    // (2, 1) lies 22 pixels from the upper right edge, (2, 1.2) 33.
    Page_Hit_Test(screen(2, 1), v, *page, hit, 0);
    EXPECT_EQ(hit.Region, srObj);
    EXPECT_EQ(hit.EdgeHover, 0) << "only a selected object reports its edges";
    o.Selected = 1;
    // With Doc_Edge_Distance at 30, the value put back at the end, a distance of 22 pixels counts
    // as near an edge and 33 does not. (2, 1) is just as far from the upper left edge, so the
    // expected 1 also fixes which of the two is reported.
    Page_Hit_Test(screen(2, 1), v, *page, hit, 0);
    EXPECT_EQ(hit.EdgeHover, 1);
    Page_Hit_Test(screen(2, 1.2f), v, *page, hit, 0);
    EXPECT_EQ(hit.EdgeHover, 0);
    // The knob lies Doc_Rota_Distance pixels from the centre in the object's direction.
    const TFloatPoint c = Doc_To_Screen(v, unInch, o.Pos, 75, false);
    const TFloatPoint k = Geo_Polar_Point(c, 45, float(Doc_Rota_Distance));
    // A global that outlives the test, hence the 30 set again below. The point tested is rounded
    // to whole pixels, while HandlePt has to return the exact knob position to within 0.001.
    Doc_Edge_Distance = 1;
    Page_Hit_Test(TPoint{Val_Round(k.X), Val_Round(k.Y)}, v, *page, hit, 0);
    EXPECT_EQ(hit.Region, srRotaObj);
    EXPECT_NEAR(hit.HandlePt.X, k.X, 1e-3);
    Doc_Edge_Distance = 30;
}

TEST_F(Model, LookThroughASingleImageToTheFrameBelow)
{
    const TPxView v = make_view();
    TPxObj& frame = add_rect(*page, paImgM, 0, 0, 4, 4);
    frame.LastPiP = 1;
    // The second argument is a size, so window 1 covers 1 to 3 inches both ways and the single
    // image at 1.5 to 2.5 lies wholly over it. (2, 2) is inside both, and the last argument of
    // Page_Hit_Test decides which one answers.
    frame.PiPs[1].FrameQuad = Geo_Quad_From_Rect({1, 1}, {2, 2});
    frame.PiPs[1].ImgQuad = frame.PiPs[1].FrameQuad;
    frame.PiPs[1].Bitmap = new_image(4, 4);
    add_rect(*page, paImgS, 1.5f, 1.5f, 2.5f, 2.5f);
    TPxHit hit;
    Page_Hit_Test(screen(2, 2), v, *page, hit, 0);
    EXPECT_EQ(hit.ObjIndex, 1);
    EXPECT_EQ(hit.Region, srObj);
    Page_Hit_Test(screen(2, 2), v, *page, hit, 1);
    EXPECT_EQ(hit.ObjIndex, 0);
    EXPECT_EQ(hit.PiPIndex, 1);
    EXPECT_EQ(hit.Region, srPiP);
    Bmp_Handle_Free(frame.PiPs[1].Bitmap);
    Page_Hit_Test(screen(2, 2), v, *page, hit, 1);
    EXPECT_EQ(hit.Region, srObj) << "an empty frame window selects the frame";
}

TEST_F(Model, TransferDecisions)
{
    // 0 frame with an image in window 1 and an empty window 2, 1 single image, 2 polygon with a photo,
    // 3 text, 4 background, 5 clip-art.
    TPxObj& frame = add_rect(*page, paImgM, 0, 0, 2, 2);
    frame.LastPiP = 2;
    frame.PiPs[1].Bitmap = new_image(2, 2);
    TPxObj& single = add_rect(*page, paImgS, 2, 0, 3, 1);
    single.PiPs[0].Bitmap = new_image(2, 2);
    TPxObj& poly = add_rect(*page, paPoly1, 3, 0, 4, 1);
    poly.PiPs[0].Bitmap = new_image(2, 2);
    add_rect(*page, paText, 4, 0, 5, 1);
    add_rect(*page, paImgB, 0, 0, 6, 4).PiPs[0].Bitmap = new_image(2, 2);
    add_rect(*page, paImgC, 5, 0, 6, 1).PiPs[0].Bitmap = new_image(2, 2);
    struct Case
    {
        // Source object and window, target object and window, then the expected action code. A
        // target object of -1 is the bare page and a target window of -1 is a hit outside any
        // window. The rows with "Case" texts are turned down before the pair is described; other
        // rows can also give 0 but still name the pair, as for a drop on the background. A text
        // object reads "None:Rgn" just like the bare page, yet gives 9 instead of 2.
        int so, sw, to, tw, action;
        const char* text;
    } cases[] = {
        {4, 0, 0, 1, 0, "Case X"},
        {0, 1, 0, 1, 0, "Case I"},
        {1, 0, 1, -1, 0, "Case II"},
        {0, 2, 1, -1, 0, "Case III"},
        {5, 0, 0, 2, 0, "Case IV"},
        {0, 1, -1, -1, 2, "ImgM:PiPY None:Rgn"},
        {0, 1, 3, -1, 9, "ImgM:PiPY None:Rgn"},
        {0, 1, 0, 2, 7, "ImgM:PiPY ImgM:PiPN"},
        {0, 1, 1, 0, 2, "ImgM:PiPY ImgS:PiPY"},
        {0, 1, 2, 0, 7, "ImgM:PiPY Obj:PiPY"},
        {0, 1, 5, 0, 9, "ImgM:PiPY ImgC:PiPY"},
        {0, 1, 4, 0, 0, "ImgM:PiPY ImgB:PiPY"},
        {1, 0, 0, 2, 8, "ImgS:PiPY ImgM:PiPN"},
        {1, 0, 2, -1, 8, "ImgS:PiPY Obj:Rgn"},
        {1, 0, 4, 0, 0, "ImgS:PiPY ImgB:PiPY"},
        {2, 0, 1, 0, 2, "Obj:PiPY ImgS:PiPY"},
        {2, 0, 5, 0, 0, "Obj:PiPY ImgC:PiPY"},
        {2, 0, 0, -1, 2, "Obj:PiPY ImgM:Rgn"},
    };
    for (const Case& c : cases) {
        // Fresh for each row, so a text left over from the row before cannot satisfy the
        // comparison.
        String text;
        EXPECT_EQ(Obj_Xfer_Action(*page, c.so, c.sw, c.to, c.tw, text), c.action)
            << c.so << "/" << c.sw << " -> " << c.to << "/" << c.tw;
        EXPECT_EQ(text, c.text);
    }
    // A floating image makes an empty source window count.
    String text;
    EXPECT_EQ(Obj_Xfer_Action(*page, 0, 2, -1, -1, text), 0);
    // The window itself is still empty, so the text keeps saying PiPN although the action changes
    // from 0 to 2.
    Doc_Xfer.FloatPiP.Bitmap = new_image(2, 2);
    EXPECT_EQ(Obj_Xfer_Action(*page, 0, 2, -1, -1, text), 2);
    EXPECT_EQ(text, "ImgM:PiPN None:Rgn");
    EXPECT_EQ(Obj_Xfer_Action(*page, 0, 2, 2, -1, text), 7);

    Obj_Xfer_Action_Name(8, text);
    EXPECT_EQ(text, "Xfer : xaXferPushD");
    Obj_Xfer_Action_Name(10, text);
    EXPECT_EQ(text, "Xfer : xaXferPushD") << "codes outside 0..9 leave the text";
    Doc_Xfer.DstObj = 3;
    // Resetting has to clear the floating handle as well as the target index, since a handle left
    // in Doc_Xfer would make the next empty source window count.
    Obj_Xfer_Reset(Doc_Xfer);
    EXPECT_EQ(Doc_Xfer.DstObj, -1);
    EXPECT_EQ(Doc_Xfer.FloatPiP.Bitmap, 0u);
}

// The second argument of Doc_Undo_Step is the direction, 0 back and 1 forward. The ring holds
// three snapshots, and Current is the slot the live page corresponds to.
TEST_F(Model, UndoRingSequences)
{
    // Renames the one live page and returns it, so successive pushes differ in nothing but the
    // name.
    auto page_named = [&](char c) {
        page->Name.SetRaw(std::string(1, c));
        return page;
    };
    EXPECT_FALSE(Doc_Undo_Step(*page, 0)) << "empty ring";
    // Pushing the same page twice stores one snapshot, bitmap references aside.
    EXPECT_TRUE(Doc_Undo_Push(*page_named('A')));
    // A made-up handle that must not count as a change. It is cleared again before TearDown
    // releases the page's bitmaps.
    page->Objs[0].PiPs[0].Bitmap = 12345;
    EXPECT_FALSE(Doc_Undo_Push(*page));
    page->Objs[0].PiPs[0].Bitmap = 0;
    EXPECT_EQ(Doc_Undo_Ring->Count, 1);
    for (char c : {'B', 'C', 'D'})
        EXPECT_TRUE(Doc_Undo_Push(*page_named(c)));
    // Four pushes into three slots leave B, C and D with Current on slot 2. Two steps back reach
    // slot 0; a third returns false and must leave the page as it is.
    EXPECT_EQ(Doc_Undo_Ring->Count, 3);
    EXPECT_EQ(Doc_Undo_Ring->Current, 2);
    EXPECT_EQ(Doc_Undo_Ring->Slots[0].Name.Get(), "B") << "the oldest was dropped";
    EXPECT_TRUE(Doc_Undo_Step(*page, 0));
    EXPECT_TRUE(Doc_Undo_Step(*page, 0));
    EXPECT_EQ(page->Name.Get(), "B");
    EXPECT_FALSE(Doc_Undo_Step(*page, 0));
    EXPECT_EQ(page->Name.Get(), "B");

    Doc_Undo_Reset();
    for (char c : {'A', 'B', 'C'})
        Doc_Undo_Push(*page_named(c));
    ASSERT_TRUE(Doc_Undo_Step(*page, 0));
    EXPECT_EQ(page->Name.Get(), "B");
    // After the step back Current is on B in slot 1, so E takes slot 2 in place of C. Nothing
    // newer is left, which is why the step forward fails until another step back has been made.
    EXPECT_TRUE(Doc_Undo_Push(*page_named('E')));
    EXPECT_EQ(Doc_Undo_Ring->Slots[0].Name.Get(), "A");
    EXPECT_EQ(Doc_Undo_Ring->Slots[1].Name.Get(), "B");
    EXPECT_EQ(Doc_Undo_Ring->Slots[2].Name.Get(), "E");
    EXPECT_FALSE(Doc_Undo_Step(*page, 1));
    EXPECT_TRUE(Doc_Undo_Step(*page, 0));
    EXPECT_TRUE(Doc_Undo_Step(*page, 1));
    EXPECT_EQ(page->Name.Get(), "E");
}

TEST_F(Model, UndoSlotsHoldWholePagesWhereverTheyDiffer)
{
    // Pages that differ only at their start, their end, or both; the ring keeps every byte of each.
    auto mark = [&](float head, float tail) {
        page->Objs[0].Pos.X = head;
        // The last window of the last slot, close to the end of the record. ObjCount is still 0,
        // so this also shows that a snapshot compares and copies the unused slots.
        page->Objs[149].PiPs[70].ImgQuad[3].Y = tail;
        page->Objs[149].PiPs[70].Mask = 777; // a live reference never reaches a snapshot
    };
    const float marks[][2] = {{1, 1}, {1, 2}, {3, 2}, {4, 5}, {4, 5}, {6, 5}};
    // The fifth pair repeats the fourth and is refused despite the Mask value. The five stored
    // pages then leave the last three, (3, 2), (4, 5) and (6, 5), in the slots.
    const bool stored[] = {true, true, true, true, false, true};
    for (int i = 0; i < 6; ++i) {
        mark(marks[i][0], marks[i][1]);
        EXPECT_EQ(Doc_Undo_Push(*page), stored[i]) << i;
    }
    const float want[][2] = {{3, 2}, {4, 5}, {6, 5}};
    for (int k = 0; k < 3; ++k) {
        const TPxPage& s = Doc_Undo_Ring->Slots[k];
        EXPECT_EQ(s.Objs[0].Pos.X, want[k][0]) << k;
        EXPECT_EQ(s.Objs[149].PiPs[70].ImgQuad[3].Y, want[k][1]) << k;
        EXPECT_EQ(s.Objs[149].PiPs[70].Mask, 0u) << k;
        // Rebuilds the expected snapshot from the live page: same bytes, the two marks this slot
        // should have, and no bitmap references. Without the clearing, the 777 copied from the
        // live page would make the comparison fail.
        TPxPage* copy = Page_Alloc();
        std::memcpy((void*)copy, (const void*)page, sizeof(TPxPage));
        copy->Objs[0].Pos.X = want[k][0];
        copy->Objs[149].PiPs[70].ImgQuad[3].Y = want[k][1];
        Page_Clear_Bitmap_Refs(*copy);
        EXPECT_EQ(std::memcmp(copy, &s, sizeof(TPxPage)), 0) << "slot " << k << " byte for byte";
        Page_Free(copy);
    }
    page->Objs[149].PiPs[70].Mask = 0;
}

TEST_F(Model, UndoStepFreesTheDecodedBitmapsAndSnapshotsOwnNone)
{
    page->ObjCount = 1;
    page->Objs[0].PiPs[0].ImgID = 42;
    Doc_Undo_Push(*page);
    page->Objs[0].PiPs[0].ImgID = 43;
    page->Objs[0].PiPs[0].Bitmap = new_image(2, 2);
    // Kept aside because the step back overwrites the field, and the handle is needed to show that
    // its bitmap is gone.
    const TPxBmpHandle h = page->Objs[0].PiPs[0].Bitmap;
    Doc_Undo_Push(*page);
    EXPECT_EQ(Doc_Undo_Ring->Slots[1].Objs[0].PiPs[0].Bitmap, 0u);
    ASSERT_TRUE(Doc_Undo_Step(*page, 0));
    EXPECT_EQ(Bmp_Handle_Get(h), nullptr);
    EXPECT_EQ(page->Objs[0].PiPs[0].ImgID, 42);
    EXPECT_EQ(page->Objs[0].PiPs[0].Bitmap, 0u);
    // Image 43 now survives only in ring slot 1, so a search of the document alone would report it
    // unused. -1 stands for no image and must not match the empty windows that carry it.
    EXPECT_TRUE(Doc_Or_Undo_Uses_Image(*Doc_Current, *Doc_Undo_Ring, 43));
    EXPECT_FALSE(Doc_Or_Undo_Uses_Image(*Doc_Current, *Doc_Undo_Ring, 44));
    EXPECT_FALSE(Doc_Or_Undo_Uses_Image(*Doc_Current, *Doc_Undo_Ring, -1));
}

TEST_F(Model, DrawPiPPaintsOnlyInsideTheClipOutline)
{
    const TPxView v = make_view();
    TPxObj& o = add_rect(*page, paPoly1, 1, 1, 2, 2); // 75 x 75 pixels at (115, 105)
    // The image covers 0.5 to 2.5 inches, more than the outline's 1 to 2. Its centre of 1.5 inches
    // is 112.5 pixels, which gives 152.5 and 142.5 on the canvas before rounding.
    o.PiPs[0].ImgQuad = Geo_Quad_From_Rect({0.5f, 0.5f}, {2, 2});
    o.PiPs[0].DimWH = {300, 300};
    o.PiPs[0].Bitmap = new_image(150, 150, 0xFFFF0000u);
    TBitmap target;
    make(target, 600, 400, [](int, int) { return 0xFF000000u; });
    TPoint centre{};
    float dpi = 0;
    Obj_Draw_PiP(&target, v, 0, o, centre, dpi, 0, 0, 75);
    EXPECT_EQ(centre.X, 152) << "40 + 112.5, ties to even";
    EXPECT_EQ(centre.Y, 142);
    // The expected value comes from DimWH, 300 x 300, and not from the decoded bitmap, which is
    // just 150 x 150.
    EXPECT_FLOAT_EQ(dpi, Obj_PiP_Dpi(o.PiPs[0].ImgQuad, unInch, o.PiPs[0].DimWH));
    EXPECT_GE(ch(px(target, 150, 140), 2), 250) << "inside the outline";
    EXPECT_EQ(ch(px(target, 150, 140), 0), 0);
    EXPECT_EQ(px(target, 100, 90) & 0xFFFFFF, 0u) << "inside the image but outside the outline";
    EXPECT_EQ(px(target, 10, 10), 0xFF000000u) << "far away";

    float none = 0;
    // With 3 in place of both zeros there is nothing to draw; the call overwrites the 0 and the
    // earlier centre with -1 and -1000 so that old results cannot be mistaken for new ones.
    Obj_Draw_PiP(&target, v, 3, o, centre, none, 3, 0, 75);
    EXPECT_EQ(none, -1.0f);
    EXPECT_EQ(centre.X, -1000);
}

// The screen keeps the clip masks it made; an outline changed in any way that keeps its mask's size (moved by
// a fraction of a pixel, one corner moved, a point added, a corner moved far enough to grow the mask) must
// draw what a first drawing of it draws, and one moved by whole pixels the same picture moved with it.
// The screen keeps the clip masks it made; an outline changed in any way that keeps its mask's size (moved by
// half a pixel, one corner moved, a point added) or grows it (a corner moved out) must draw what a first
// drawing of the changed outline draws; one moved by whole pixels, the same picture moved with it.
TEST_F(Model, DrawPiPOfAChangedOutlineMatchesAFirstDrawingOfIt)
{
    const float q = 1.0f / 75;                                                        // a pixel in inches
    TPxObj& o = add_rect(*page, paPoly1, 1 + q / 4, 1 + q / 4, 2 + q / 4, 2 + q / 4); // 115.25 to 190.25
    o.PiPs[0].ImgQuad = Geo_Quad_From_Rect({0.5f, 0.5f}, {2, 2});
    o.PiPs[0].DimWH = {300, 300};
    TBitmap* photo = nullptr;
    Bmp_New_Size(photo, 150, 150);
    // The colour changes along both axes, so a picture shifted by a pixel or two does not compare
    // equal. 149 * 1.7 is 253, which still fits in a byte.
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 150; ++x)
            reinterpret_cast<uint32_t*>(photo->ScanLine(y))[x] =
                0xFF000000u | uint32_t(x * 1.7) << 16 | uint32_t(y) << 8;
    o.PiPs[0].Bitmap = Bmp_Handle_New(photo);
    const TPxPts original = o.Pts;
    const TPxView v = make_view();
    auto draw = [&](const TPxPts& outline) {
        o.Pts = outline;
        TBitmap target;
        // A translucent page shows where the drawing leaves the alpha it found.
        make(target, int(v.CanvasWidth), int(v.CanvasHeight),
             [](int x, int y) { return 0xC0000000u | uint32_t(x ^ y); });
        TPoint centre{};
        float dpi = 0;
        Obj_Draw_PiP(&target, v, 0, o, centre, dpi, 0, 0, 75);
        // The copy is needed because target, and the pixels it owns, end with this call.
        return target.Image().copy();
    };
    struct Change
    {
        const char* Name;
        void (*Apply)(TPxPts&);
    };
    const Change changes[] = {
        {"moved_half_a_pixel",
         [](TPxPts& p) {
             // 115.25 to 190.25 becomes 115.75 to 190.75. Both touch pixel columns 115 to 190, so
             // the mask keeps its size although its edge pixels differ.
             Geo_Polygon_Offset(p, {0.5f / 75, 0.5f / 75}, 0);
         }},
        {"one_corner_moved_in",
         [](TPxPts& p) {
             // Points 1 and 3 still mark the right and bottom limits, so the bounds stay the same
             // while the shape inside them changes.
             p.Pt[2] = {1.9f, 1.97f};
         }},
        {"point_added_on_an_edge",
         [](TPxPts& p) {
             // The old last point moves up first, as the next line overwrites its slot. The new
             // point lies on the bottom edge, so the count changes but not the shape.
             p.Pt[4] = p.Pt[3];
             p.Pt[3] = {1.5f, p.Pt[2].Y};
             p.Count = 5;
         }},
        {"corner_moved_out",
         [](TPxPts& p) {
             p.Pt[1] = {2.3f, 0.8f};
         }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.Name);
        TPxPts changed = original;
        c.Apply(changed);
        draw(original); // what the screen drew before the change
        const QImage after = draw(changed);
        // Throws away the kept masks, so the next draw has to build its own. The image before it
        // was drawn with masks left from the original outline, and the two must match exactly.
        Obj_Masks_Release();
        EXPECT_TRUE(after == draw(changed));
    }
    // Whole pixels: the kept mask is the right one, the picture moves with the outline.
    const QImage before = draw(original);
    TPxPts moved = original;
    Geo_Polygon_Offset(moved, {0, 4 * q}, 0);
    // The image moves down by the same four pixels as the outline, so the picture keeps its place
    // inside the mask.
    o.PiPs[0].ImgQuad = Geo_Quad_From_Rect({0.5f, 0.5f + 4 * q}, {2, 2});
    const QImage shifted = draw(moved);
    Obj_Masks_Release();
    EXPECT_TRUE(shifted == draw(moved));
    // Guards against a draw that ignores the move, which would pass the comparison above.
    EXPECT_FALSE(shifted == before);
    o.Pts = original;
}

TEST_F(Model, SmallSharedRoutines)
{
    TPxMouse m;
    m.State = 2;
    m.PrevState = 1;
    m.ButtonDown = 1;
    m.PressPt = {5, 5};
    m.Hit.ObjIndex = 4;
    m.Hit.Region = srPiP;
    // With true, State and the press point are cleared while PrevState and the hit stay; with
    // false the hit goes too, to -1, srNone and a position of -1000.
    Doc_Reset_Mouse(m, true);
    EXPECT_EQ(m.State, 0);
    EXPECT_EQ(m.PrevState, 1);
    EXPECT_EQ(m.PressPt.X, 0);
    EXPECT_EQ(m.Hit.ObjIndex, 4) << "points and selection kept";
    Doc_Reset_Mouse(m, false);
    EXPECT_EQ(m.Hit.ObjIndex, -1);
    EXPECT_EQ(m.Hit.Region, srNone);
    EXPECT_EQ(m.Hit.DocPt.X, -1000);

    // The counter keeps its total between calls: adding 1 twice gives 1 and then 2, so the order
    // of these lines matters.
    EXPECT_EQ(Rnd_Counter(0), 0);
    EXPECT_EQ(Rnd_Counter(1), 1);
    EXPECT_EQ(Rnd_Counter(1), 2);
    EXPECT_EQ(Rnd_Set_Alpha(0x12345678u, 0xAB), 0xAB345678u);
    EXPECT_EQ(Rnd_Get_Alpha(0xAB345678u), 0xAB);
    EXPECT_TRUE(Rnd_Alpha_Full(0xFF000000u));
    EXPECT_FALSE(Rnd_Alpha_Full(0xFEFFFFFFu));

    TStringList lines;
    Doc_Debug_Line("lost");
    Doc_Debug_Attach(&lines);
    Doc_Debug_Line("kept");
    // The list is a local passed by address, so it has to be detached before it goes out of scope.
    // Lines sent while nothing is attached are dropped.
    Doc_Debug_Detach();
    Doc_Debug_Line("lost");
    ASSERT_EQ(lines.Count(), 1);
    EXPECT_EQ(lines[0].substr(lines[0].size() - 5), " kept");

    Rnd_Set_Full_Decode();
    EXPECT_EQ(Doc_Quick_Decode, 0);
    // The scale is read when Rnd_Set_Quick_Decode is called, so it must be set first. Both globals
    // are set again at the end for the tests that follow.
    Rnd_Quick_Decode_Scale = 3;
    Rnd_Set_Quick_Decode();
    EXPECT_EQ(Doc_Quick_Decode, 3);
    Rnd_Quick_Decode_Scale = 1;
    Rnd_Set_Quick_Decode();
}

} // namespace
