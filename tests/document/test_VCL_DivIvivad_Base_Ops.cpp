/*
 * Checks the operations that change or inspect pages, objects and image windows: index guards,
 * deletion, moving images between records, scaling, repair of damaged records, counting, geometry
 * and unit conversion. The tests run between Doc_Model_Start and Doc_Model_End and work on a
 * private page, on loose records or on the global Doc_Current. Bitmaps are held through handles
 * with one owner, so the tests that move one also check that the source lets go of it. Many inputs
 * are deliberately out of range, because counts read from a file cannot be relied on to fit the
 * fixed arrays.
 */
#include "VCL_DivIvivad_Base_Ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "Graphics.h"
#include "VCL_DivIvivad_Base_Text.h"
#include "_xGraphics.h"

namespace {

// Owns a page for the length of a test body. Its destructor runs before the fixture's TearDown, so
// bitmaps and page are released while the model is still up. Do not copy it: two copies would free
// the same page twice.
struct PageBuf
{
    TPxPage* p = Page_Alloc();
    PageBuf() { Page_Init(*p, true); }
    ~PageBuf()
    {
        Page_Free_Bitmaps(*p);
        Page_Free(p);
    }
    TPxPage& operator*() { return *p; }
    TPxPage* operator->() { return p; }
};

TPxBmpHandle new_image(int w, int h)
{
    TBitmap* b = nullptr;
    Bmp_New_Fill(b, w, h, 0xFF336699u);
    return Bmp_Handle_New(b);
}

// The object takes its unit from the page, so a test that wants another page unit sets it before
// calling this. The reference points into the page's array and stays good as more objects are
// added.
TPxObj& add_obj(TPxPage& page, uint8_t attr)
{
    TPxObj& o = page.Objs[page.ObjCount++];
    Obj_Init(o, true);
    o.Attr = TPxAttr(attr);
    o.Visible = 1;
    o.Unit = page.Size.Unit;
    return o;
}

// Sets the outline and the image of window 0, but neither FrameQuad nor Pos; a test that depends
// on those sets them itself.
void set_rect(TPxObj& o, float l, float t, float r, float b)
{
    o.Pts.Count = 4;
    o.Pts.Pt[0] = {l, t};
    o.Pts.Pt[1] = {r, t};
    o.Pts.Pt[2] = {r, b};
    o.Pts.Pt[3] = {l, b};
    o.PiPs[0].ImgQuad = Geo_Quad(l, t, r, t, r, b, l, b);
}

// Starts and ends the model around each test. Tests that write to Doc_Current depend on this for a
// clean document.
class Ops : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(Doc_Model_Start()); }
    void TearDown() override { Doc_Model_End(); }
};

// An index has to pass two limits, the stored count and the size of the array: 150 objects on a
// page, 71 windows in an object, 100 pages. With a sound count the first one decides, with a
// damaged count the second.
TEST_F(Ops, IndexChecksHoldAgainstFullAndDamagedCounts)
{
    PageBuf page;
    page->ObjCount = 150;
    EXPECT_TRUE(Page_Obj_Valid(*page, 149));
    EXPECT_FALSE(Page_Obj_Valid(*page, 150)) << "slot 150 does not exist";
    EXPECT_FALSE(Page_Obj_Valid(*page, -1));
    page->ObjCount = 5000; // read from a damaged file
    EXPECT_FALSE(Page_Obj_Valid(*page, 150));
    page->ObjCount = 3;
    // LastPiP is the index of the last window and not a count, so 2 is still valid and 3 is not.
    page->Objs[1].LastPiP = 2;
    EXPECT_TRUE(Obj_PiP_Valid(*page, 1, 2));
    EXPECT_FALSE(Obj_PiP_Valid(*page, 1, 3));
    page->Objs[1].LastPiP = 900;
    EXPECT_FALSE(Obj_PiP_Valid(*page, 1, 71));

    Doc_Current->Info.PageCount = 500;
    EXPECT_FALSE(Doc_Page_Valid(100)) << "a damaged page count cannot reach past the 100 pages";
    // The page index has to be judged before the page's ObjCount is read, as that read would
    // already lie outside the array.
    EXPECT_FALSE(Doc_Obj_Valid(100, 0));
    Doc_Current->Info.PageCount = 2;
    Doc_Current->Pages[1].ObjCount = 1;
    EXPECT_TRUE(Doc_Obj_Valid(1, 0));
    EXPECT_FALSE(Doc_Obj_Valid(2, 0));
    EXPECT_TRUE(Doc_Page_Valid(1));
    EXPECT_FALSE(Doc_Page_Valid(2));
}

// An ID photo goes from 0 to 1 and then alternates between 2 and 1, so it does not come back to
// unlocked. A single image switches between 0 and 1. Values outside an object's own cycle, 2 for
// the image and 3 for the text, stay as they are.
TEST_F(Ops, LockToggleSteps)
{
    struct Case
    {
        uint8_t attr, from, to;
    } cases[] = {{paIDPhoto, 0, 1}, {paIDPhoto, 1, 2}, {paIDPhoto, 2, 1}, {paImgS, 0, 1},
                 {paImgS, 1, 0},    {paImgS, 2, 2},    {paText, 3, 3}};
    PageBuf page;
    for (const Case& c : cases) {
        // Slot 4 is used while the page's ObjCount is still 0, so the toggle works on slots and
        // not on the count.
        page->Objs[4].Attr = TPxAttr(c.attr);
        page->Objs[4].Lock = TPxLock(c.from);
        EXPECT_EQ(Obj_Toggle_Lock(*page, 4), c.to) << int(c.attr) << " from " << int(c.from);
        EXPECT_EQ(Obj_Get_Lock(*page, 4), c.to);
    }
    // Indexes outside the slots do not touch the page: toggling answers 1 and reading answers 0.
    EXPECT_EQ(Obj_Toggle_Lock(*page, 150), 1);
    EXPECT_EQ(Obj_Get_Lock(*page, -1), 0);
}

TEST_F(Ops, DeleteShiftsObjectsAndReinitialisesTheTail)
{
    PageBuf page;
    add_obj(*page, paText).Name.Set("only");
    EXPECT_EQ(Page_Delete_Obj(*page, 0, 0), 1);
    EXPECT_EQ(page->ObjCount, 0);
    // The vacated slot goes back to its initial state, with an empty name and the hint "Obj", so
    // the next object added there starts clean.
    EXPECT_EQ(page->Objs[0].Name.Get(), "");
    EXPECT_EQ(page->Objs[0].Hint.Get(), "Obj");

    for (const char* n : {"a", "b", "c"})
        add_obj(*page, paPoly1).Name.Set(n);
    page->Objs[1].PiPs[0].Bitmap = new_image(4, 4);
    // Removing slot 1 moves c down from slot 2, and slot 2 is then cleared. An index equal to the
    // new count is refused with 0.
    EXPECT_EQ(Page_Delete_Obj(*page, 1, 0), 1);
    EXPECT_EQ(page->ObjCount, 2);
    EXPECT_EQ(page->Objs[0].Name.Get(), "a");
    EXPECT_EQ(page->Objs[1].Name.Get(), "c");
    EXPECT_EQ(page->Objs[2].Name.Get(), "");
    EXPECT_EQ(Page_Delete_Obj(*page, 2, 0), 0);

    // A count from a damaged record above the slots deletes within the 150 slots only.
    page->ObjCount = 400;
    // 400 is first cut to the 150 real slots, and the deletion then leaves 149. Shifting by the
    // stored count would read far past the array.
    EXPECT_EQ(Page_Delete_Obj(*page, 0, 1), 1);
    EXPECT_EQ(page->ObjCount, 149);
}

TEST_F(Ops, PullOutMakesASingleImageObjectAndMovesTheBitmap)
{
    PageBuf page;
    TPxObj& frame = add_obj(*page, paImgM);
    frame.Pos = {2, 3};
    frame.LastPiP = 2;
    TPxPiP& cell = frame.PiPs[2];
    cell.ImgID = 17;
    cell.DimWH = {640, 480};
    // The first edge runs from (1, 1) to (2, 2), which is where the new object's angle of 45 comes
    // from. The quad's centre has X = 1, while the frame's Pos has X = 2; the new object is
    // expected at 2 and so takes the frame's position.
    cell.ImgQuad = Geo_Quad(1, 1, 2, 2, 1, 3, 0, 2); // turned 45 degrees
    cell.Bitmap = new_image(8, 6);
    const TPxBmpHandle bmp = cell.Bitmap;
    TPxPiP none{};
    // An empty floating record, which makes the image come from window 2 of object 0 instead.
    PiP_Init(none);

    ASSERT_EQ(Obj_Create_From_PiP(*page, none, 0, 2), 1);
    ASSERT_EQ(page->ObjCount, 2);
    const TPxObj& o = page->Objs[1];
    EXPECT_EQ(o.Attr, paImgS);
    EXPECT_EQ(o.Name.Get(), "Img1");
    EXPECT_EQ(o.Hint.Get(), "Img1");
    EXPECT_EQ(o.KindName.Get(), "Img");
    EXPECT_EQ(o.Selected, 1);
    EXPECT_FLOAT_EQ(o.Pos.X, 2);
    EXPECT_NEAR(o.Angle, 45, 1e-3);
    EXPECT_FLOAT_EQ(o.OutLine.Width, 1.2f);
    EXPECT_EQ(o.PiPs[0].ImgID, 17);
    EXPECT_FLOAT_EQ(o.PiPs[0].PrevScale, 100);
    EXPECT_EQ(o.PiPs[0].Bitmap, bmp);
    // If the cell kept the handle, freeing the page's bitmaps would reach the same image twice.
    EXPECT_EQ(cell.Bitmap, 0u) << "the bitmap has one owner";

    // Without an image anywhere nothing is added.
    EXPECT_EQ(Obj_Create_From_PiP(*page, none, 0, 2), 0);

    // A floating record's image replaces window 0 whole and leaves the record empty.
    TPxPiP floating = none;
    // The source cell is empty by now, so the image can come from nowhere but this record. Its
    // mask has to move along, and both handles are zeroed to leave the new object as their owner.
    floating.ImgID = 5;
    floating.Bitmap = new_image(2, 2);
    floating.Mask = new_image(2, 2);
    ASSERT_EQ(Obj_Create_From_PiP(*page, floating, 0, 2), 1);
    EXPECT_EQ(page->Objs[2].PiPs[0].ImgID, 5);
    EXPECT_NE(page->Objs[2].PiPs[0].Mask, 0u);
    EXPECT_EQ(floating.Bitmap, 0u);
    EXPECT_EQ(floating.Mask, 0u);
}

TEST_F(Ops, PullOutRefusesOnlyAFullPage)
{
    PageBuf page;
    TPxPiP src{};
    PiP_Init(src);
    // One free slot is left: the first call fills it and brings the count to 150, the second has
    // to be turned down.
    page->ObjCount = 149;
    page->Objs[0].PiPs[0].Bitmap = new_image(2, 2);
    EXPECT_EQ(Obj_Create_From_PiP(*page, src, 0, 0), 1);
    EXPECT_EQ(page->ObjCount, 150);
    src.Bitmap = new_image(2, 2);
    EXPECT_EQ(Obj_Create_From_PiP(*page, src, 0, 0), 0);
    EXPECT_EQ(page->ObjCount, 150);
    // A refused call leaves the image with its source, so the test still owns it and frees it
    // here.
    Bmp_Handle_Free(src.Bitmap);
    // Makes room again, so that a full page cannot be what turns the next call down.
    page->ObjCount = 1;
    EXPECT_EQ(Obj_Create_From_PiP(*page, src, 0, 71), 0) << "window index outside the slots";
}

TEST_F(Ops, TransferMovesTheImageAndCanKeepTheTargetCell)
{
    TPxPiP src{}, dst{};
    PiP_Init(src);
    PiP_Init(dst);
    // Without a source image the transfer returns false. The handles are added afterwards.
    EXPECT_FALSE(Obj_Xfer_PiP(src, dst, 0));
    src.ImgID = 9;
    src.Bitmap = new_image(3, 3);
    src.FrameQuad = Geo_Quad(0, 0, 1, 0, 1, 1, 0, 1);
    dst.FrameQuad = Geo_Quad(5, 5, 6, 5, 6, 6, 5, 6);
    dst.Bitmap = new_image(3, 3);
    dst.Mask = new_image(3, 3);
    src.Mask = new_image(3, 3);
    // Saved before the call, which overwrites the target's fields and clears the source's. The old
    // handles are needed to show that their bitmaps are gone.
    const TPxBmpHandle old = dst.Bitmap, old_mask = dst.Mask, moved = src.Bitmap, moved_mask = src.Mask;
    ASSERT_TRUE(Obj_Xfer_PiP(src, dst, 1));
    EXPECT_EQ(Bmp_Handle_Get(old), nullptr) << "the target's own image was freed";
    EXPECT_EQ(Bmp_Handle_Get(old_mask), nullptr) << "and its mask";
    EXPECT_EQ(dst.Bitmap, moved);
    EXPECT_EQ(dst.Mask, moved_mask);
    EXPECT_EQ(src.Mask, 0u) << "the mask has one owner too";
    EXPECT_EQ(dst.ImgID, 9);
    EXPECT_FLOAT_EQ(dst.FrameQuad[0].X, 5) << "KeepGeometry keeps the target's cell";
    EXPECT_EQ(src.ImgID, -1);
    EXPECT_EQ(src.Bitmap, 0u);
    // These records belong to no page, so no fixture or PageBuf would release what they hold.
    Bmp_Handle_Free(dst.Bitmap);
    Bmp_Handle_Free(dst.Mask);
}

TEST_F(Ops, PageResizeScalesPerKindAndSurvivesAZeroWidth)
{
    PageBuf page;
    page->Size.Width = 6;
    page->Size.Height = 4;
    TPxObj& text = add_obj(*page, paText);
    set_rect(text, 1, 1, 2, 2);
    text.Pos = {1.5f, 1.5f};
    text.FontHeight = 10;
    TPxObj& back = add_obj(*page, paImgB);
    TPxObj& id = add_obj(*page, paIDPhoto);
    set_rect(id, 1, 1, 3, 2);

    // From 6 x 4 to 12 x 2 the factors are 2 across and 0.5 down. The text corner (2, 2) goes to
    // (4, 1) and the font from 10 to 5. The background was given no rectangle; its image is simply
    // fitted to the new page.
    Page_Resize(*page, TFloatPoint{12, 2});
    EXPECT_FLOAT_EQ(text.Pts[2].X, 4);
    EXPECT_FLOAT_EQ(text.Pts[2].Y, 1);
    EXPECT_FLOAT_EQ(text.Pos.X, 3);
    EXPECT_FLOAT_EQ(text.FontHeight, 5) << "the font follows the height";
    EXPECT_FLOAT_EQ(back.PiPs[0].ImgQuad[2].X, 12);
    EXPECT_FLOAT_EQ(back.PiPs[0].ImgQuad[2].Y, 2);
    // The ID photo keeps its size; its centre (2, 1.5) moves to (4, 0.75).
    EXPECT_FLOAT_EQ(id.Pts[0].X, 3);
    EXPECT_FLOAT_EQ(id.Pts[2].X, 5);
    EXPECT_FLOAT_EQ(id.Pts[0].Y, 0.25f);

    // An old width of 0 gives no usable factor. The text object must then stay the same byte for
    // byte, while the background needs no factor and still takes the new size.
    page->Size.Width = 0;
    const TPxObj before = text;
    Page_Resize(*page, TFloatPoint{8, 8});
    EXPECT_EQ(std::memcmp(&before, &text, sizeof(TPxObj)), 0);
    EXPECT_FLOAT_EQ(back.PiPs[0].ImgQuad[2].X, 8);
}

TEST_F(Ops, ScaleToNewPageSizeAndZeroOldSize)
{
    TPxObj o;
    Obj_Init(o, true);
    o.Attr = paPoly1;
    o.Pts.Count = 2;
    o.Pts.Pt[0] = {1, 1};
    o.Pts.Pt[1] = {2, 4};
    o.Pts.Pt[5] = {7, 7}; // unused
    o.FontHeight = 10;
    TPxPageSize from = Doc_Default_Size, to = Doc_Default_Size;
    to.Width = 12;
    to.Height = 2;
    // The factors are again 2 and 0.5, so (2, 4) becomes (4, 2). The slot beyond Count is cleared
    // from 7 to 0, which keeps old coordinates from turning up if the count grows later.
    Obj_Scale_XY(o, to, from);
    EXPECT_FLOAT_EQ(o.Pts[1].X, 4);
    EXPECT_FLOAT_EQ(o.Pts[1].Y, 2);
    EXPECT_FLOAT_EQ(o.Pts[5].X, 0);
    EXPECT_FLOAT_EQ(o.FontHeight, 20) << "the font follows the width here";
    // With both old sides at 0 a plain division would give infinity; the points are left where the
    // first call put them.
    from.Width = 0;
    from.Height = 0;
    Obj_Scale_XY(o, to, from);
    EXPECT_TRUE(std::isfinite(o.Pts[1].X));
    EXPECT_FLOAT_EQ(o.Pts[1].X, 4);
}

TEST_F(Ops, RepairClampsCountsFromADamagedFile)
{
    Doc_Current->Info.PageCount = 100;
    Doc_Current->Info.ActivePage = 4000;
    TPxPage& p0 = Doc_Current->Pages[0];
    p0.ObjCount = 150;
    // The slots get a real kind but no points, so the repair has to cope with empty outlines, and
    // the last slot shows whether objects beyond the corrected count are cleared.
    for (int i = 0; i < 150; ++i) {
        p0.Objs[i].Attr = paPoly1;
        p0.Objs[i].Pts.Count = 0;
    }
    TPxObj& o = p0.Objs[3];
    o.Pts.Count = 100;
    for (int i = 0; i < 100; ++i)
        o.Pts.Pt[i] = {float(i), float(i % 2)};
    o.LastPiP = 300;
    o.PiPs[0].Efts.Sharpen = 9;
    Doc_Current->Pages[99].ObjCount = 77;
    // Counts that fill their array are cut to one below it: 100 pages to 99, 150 objects to 149,
    // 100 points to 99. LastPiP is an index and ends at 70. What lies beyond a new count is
    // emptied, and a wrong active page falls back to 0.
    Doc_Repair(*Doc_Current);
    EXPECT_EQ(Doc_Current->Info.PageCount, 99);
    EXPECT_EQ(Doc_Current->Info.ActivePage, 0);
    EXPECT_EQ(Doc_Current->Pages[99].ObjCount, 0);
    EXPECT_EQ(p0.ObjCount, 149);
    EXPECT_EQ(o.Pts.Count, 99);
    EXPECT_EQ(o.LastPiP, 70);
    EXPECT_EQ(o.PiPs[0].Efts.Sharpen, 0);
    EXPECT_EQ(p0.Objs[149].Attr, paNone);
}

TEST_F(Ops, FrameRepairLetsTheLastCellGoWhenTwoNeighboursMatch)
{
    TPxObj o;
    Obj_Init(o, true);
    o.Attr = paImgM;
    o.LastPiP = 6;
    // Seven cells side by side, all different until cell 4 is given the place of cell 3.
    for (int k = 0; k <= 6; ++k)
        o.PiPs[k].FrameQuad = Geo_Quad_From_Rect({float(k), 0}, {1, 1});
    o.PiPs[4].FrameQuad = o.PiPs[3].FrameQuad;
    Obj_Repair_PiPs(o);
    EXPECT_EQ(o.LastPiP, 5) << "one matching pair lets one cell go, though cell 4 was not the last";
    // The check for matching cells applies to frames; as a single image the same object keeps its
    // LastPiP of 6.
    o.Attr = paImgS;
    o.LastPiP = 6;
    Obj_Repair_PiPs(o);
    EXPECT_EQ(o.LastPiP, 6);
}

TEST_F(Ops, PolygonRepairClosesOutlines)
{
    TPxObj o;
    Obj_Init(o, true);
    o.Attr = paPoly2;
    o.Pts.Count = 3;
    o.Pts.Pt[0] = {0, 0};
    o.Pts.Pt[1] = {4, 0};
    o.Pts.Pt[2] = {4, 4};
    // Three points become four: the outline now starts at X = 2, halfway along the first edge from
    // 0 to 4, and the old first corner, X = 0, comes last.
    Obj_Repair_Points(o);
    ASSERT_EQ(o.Pts.Count, 4);
    EXPECT_FLOAT_EQ(o.Pts[0].X, 2);
    EXPECT_FLOAT_EQ(o.Pts[3].X, 0);

    o.Pts.Count = 4;
    o.Pts.Pt[0] = {0, 0};
    o.Pts.Pt[1] = {4, 0};
    o.Pts.Pt[2] = {4, 4};
    o.Pts.Pt[3] = {0, 4};
    Obj_Repair_Points(o);
    // Four points become six. The two added ones have X = 0 and 4, the same as the first two, so
    // the outline runs on past its start.
    ASSERT_EQ(o.Pts.Count, 6);
    EXPECT_FLOAT_EQ(o.Pts[4].X, 0);
    EXPECT_FLOAT_EQ(o.Pts[5].X, 4);

    // A NaN coordinate is replaced by the large finite value 999999, which later arithmetic and
    // comparisons can handle.
    o.Pts.Pt[1].Y = std::numeric_limits<float>::quiet_NaN();
    Obj_Repair_Points(o);
    EXPECT_FLOAT_EQ(o.Pts[1].Y, 999999.0f);
}

TEST_F(Ops, TextRepairResetsPlaceholdersAndSpacing)
{
    struct Case
    {
        // The placeholder is found in either letter case if it starts within the first ten
        // characters: after nine digits it still counts, after ten it does not. A match empties
        // the text. The character spacing of 0.5 goes to 100 whether or not the text matches,
        // while a line spacing of 120 is kept.
        const char16_t* text;
        bool reset;
    } cases[] = {{u"  text here", true},
                 {u"123456789Text here", true},
                 {u"1234567890Text here", false},
                 {u"제목을 입력하세요", true},
                 {u"Hello", false}};
    for (const Case& c : cases) {
        TPxObj o;
        Obj_Init(o, true);
        o.Attr = paText;
        o.CharSpacing = 0.5f;
        o.LineSpacing = 120;
        Txt_WStr_To_Buffer(c.text, o.Text);
        Obj_Repair_Text(o);
        EXPECT_FLOAT_EQ(o.CharSpacing, 100);
        EXPECT_FLOAT_EQ(o.LineSpacing, 120);
        EXPECT_EQ(o.Text.Len == 0, c.reset) << std::string(QString::fromUtf16(c.text).toStdString());
    }
    TPxObj o;
    Obj_Init(o, true);
    o.Attr = paText;
    Txt_WStr_To_Buffer(u" text here ", o.Text);
    Obj_Repair_Text(o);
    // The hint is taken from the text before it is emptied, trimmed and in capitals.
    EXPECT_EQ(o.Hint.Get(), "TEXT HERE");
}

TEST_F(Ops, BackgroundsMoveToTheFrontInOrder)
{
    PageBuf page;
    const uint8_t kinds[] = {paText, paImgB, paPoly1, paImgB, paImgS};
    const char* names[] = {"t", "b1", "p", "b2", "s"};
    for (int i = 0; i < 5; ++i)
        add_obj(*page, kinds[i]).Name.Set(names[i]);
    // Both groups keep their own order: t, b1, p, b2, s becomes b1, b2, t, p, s. Swapping elements
    // would be simpler but could change which object lies on top.
    Page_Backgrounds_First(*page);
    const char* want[] = {"b1", "b2", "t", "p", "s"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(page->Objs[i].Name.Get(), want[i]);
}

TEST_F(Ops, SideCountsByPageKind)
{
    TPxDoc& d = *Doc_Current;
    const uint8_t kinds[] = {ppaCoverDouble, ppaEndPageSingle, ppaPageDouble,
                             ppaPageSingle,  ppaEndPageDouble, ppaCoverProduct};
    d.Info.PageCount = 6;
    for (int i = 0; i < 6; ++i)
        d.Pages[i].Attr = TPxPageAttr(kinds[i]);
    // Mode 0 counts the six pages themselves. Mode 1 counts sides, one for a single and two for a
    // double or the product cover: 2 + 1 + 2 + 1 + 2 + 2 = 10. Mode 6, past the known ones, gives
    // 0.
    const int want[] = {6, 10, 3, 4, 3, 6, 0};
    for (int mode = 0; mode <= 6; ++mode)
        EXPECT_EQ(Doc_Count_Sides(d, mode), want[mode]) << "mode " << mode;
    EXPECT_EQ(Doc_Side_Number(d, 0), 0);
    // The number includes the page's own sides and leaves out the covers: 1 for the single end
    // page plus 2 for the double page make 3. The last page gives 1 + 2 + 1 + 2 = 6.
    EXPECT_EQ(Doc_Side_Number(d, 2), 3);
    EXPECT_EQ(Doc_Side_Number(d, 500), 6) << "index clamped to the last page";
    EXPECT_TRUE(Doc_Find_Page_Kind(d, 1, 3, ppaPageDouble));
    EXPECT_FALSE(Doc_Find_Page_Kind(d, 3, 4, ppaPageDouble));
    // With no pages, clamping to the last page would give index -1, so this case needs its own
    // answer.
    d.Info.PageCount = 0;
    EXPECT_EQ(Doc_Side_Number(d, 3), 0);
}

TEST_F(Ops, CoverTestNeedsADecodedImageOfThePageSize)
{
    PageBuf page;
    TPxObj& o = add_obj(*page, paImgB);
    o.PiPs[0].ImgID = 3;
    // The size only has to come close to the page's: 6.2 x 3.9 is accepted, 6.4 x 4 is not.
    o.PiPs[0].ImgQuad = Geo_Quad_From_Rect({0, 0}, {6.2f, 3.9f});
    EXPECT_FALSE(Obj_Covers_Page(*page, 0)) << "an ID alone is not a decoded image";
    o.PiPs[0].Bitmap = new_image(2, 2);
    EXPECT_TRUE(Obj_Covers_Page(*page, 0));
    o.PiPs[0].ImgQuad = Geo_Quad_From_Rect({0, 0}, {6.4f, 4});
    EXPECT_FALSE(Obj_Covers_Page(*page, 0));
    EXPECT_EQ(Page_Count_Images(*page), 1);
    EXPECT_TRUE(Doc_Uses_Image(*Doc_Current, -1) == false);
}

TEST_F(Ops, GuideFlagsOfMarginsAndFolds)
{
    PageBuf page;
    page->Size = Doc_Default_Size; // 6 x 4 inch, 300 dpi
    page->Attr = ppaPageDouble;
    TPxObj& left = add_obj(*page, paPoly1);
    set_rect(left, 0.05f, 1, 1, 2); // inside the 3 mm left strip
    TPxObj& centre = add_obj(*page, paText);
    set_rect(centre, 2.5f, 3.95f, 3.5f, 4); // over the centre line and the bottom strip
    EXPECT_EQ(Obj_Guide_Flags(*page, 0), 1);
    // 3 mm are 0.118 inch, so the bottom strip begins at 3.882 and the object at 3.95 lies in it,
    // which gives 8. It also spans the centre line at 3 inches, which adds 32. The left object
    // starts at 0.05 and gives 1.
    EXPECT_EQ(Obj_Guide_Flags(*page, 1), 8 | 32);
    centre.Attr = paPoly1;
    EXPECT_EQ(Obj_Guide_Flags(*page, 1), 8) << "only text objects care about the centre line";
    // The index equals the object count, so there is no object and no flag is set.
    EXPECT_EQ(Obj_Guide_Flags(*page, 2), 0);
}

TEST_F(Ops, WindowUnderAPoint)
{
    TPxObj o;
    Obj_Init(o, true);
    o.Attr = paImgM;
    o.Visible = 1;
    o.LastPiP = 2;
    o.PiPs[0].FrameQuad = Geo_Quad_From_Rect({0, 0}, {10, 10});
    o.PiPs[1].FrameQuad = Geo_Quad_From_Rect({0, 0}, {5, 5});
    // Covers 4 to 9, so it overlaps window 1 between 4 and 5. The point (9.5, 0.5) further down
    // lies in window 0 alone.
    o.PiPs[2].FrameQuad = Geo_Quad_From_Rect({4, 4}, {5, 5});
    EXPECT_EQ(Obj_PiP_At(o, {4.5f, 4.5f}), 2) << "the highest cell wins";
    EXPECT_EQ(Obj_PiP_At(o, {1, 1}), 1);
    EXPECT_EQ(Obj_PiP_At(o, {9.5f, 0.5f}), -1) << "window 0 is not tested";
    o.Visible = 0;
    EXPECT_EQ(Obj_PiP_At(o, {1, 1}), -1);
    o.Attr = paImgS;
    o.PiPs[0].ImgQuad = Geo_Quad_From_Rect({0, 0}, {10, 10});
    EXPECT_EQ(Obj_PiP_At(o, {1, 1}), -1) << "no decoded image";
}

TEST_F(Ops, TransformsOfObjectsAndWindows)
{
    TPxObj o;
    Obj_Init(o, true);
    o.Attr = paPoly1;
    o.Pts.Count = 3;
    o.Pts.Pt[0] = {1, 1};
    o.Pts.Pt[1] = {3, 1};
    o.Pts.Pt[2] = {-6000, 1}; // a marker rotations leave alone
    o.LastPiP = 0;
    o.PiPs[0].ImgQuad = Geo_Quad_From_Rect({1, 1}, {2, 2});
    // Y grows downward, so 90 degrees turn clockwise on the screen: around (2, 2) the point (1, 1)
    // goes to (3, 1) and (3, 1) to (3, 3).
    Obj_Set_Angle(o, {2, 2}, 90);
    EXPECT_NEAR(Geo_Angle(o.Pts[0], o.Pts[1]), 90, 1e-3);
    EXPECT_FLOAT_EQ(o.Pts[2].X, -6000);
    EXPECT_NEAR(o.PiPs[0].ImgQuad[0].X, 3, 1e-4) << "window quads turn with the points";
    Obj_Set_Angle(o, {2, 2}, 90);
    EXPECT_NEAR(Geo_Angle(o.Pts[0], o.Pts[1]), 90, 1e-3) << "an absolute angle";
    // 200 percent doubles the distance from the centre (2, 2), so (3, 1) moves to (4, 0).
    Obj_Zoom(o, {2, 2}, 200);
    EXPECT_NEAR(o.Pts[0].X, 4, 1e-4);
    EXPECT_NEAR(o.Pts[0].Y, 0, 1e-4);

    // A frame's windows zoom, its points do not.
    TPxObj frame;
    Obj_Init(frame, true);
    frame.Attr = paImgM;
    frame.Pts.Count = 1;
    frame.Pts.Pt[0] = {5, 5};
    frame.LastPiP = 1;
    frame.PiPs[1].FrameQuad = Geo_Quad_From_Rect({0, 0}, {4, 2});
    Obj_Zoom(frame, {0, 0}, 50);
    EXPECT_FLOAT_EQ(frame.Pts[0].X, 5);
    EXPECT_FLOAT_EQ(frame.PiPs[1].FrameQuad[2].X, 2);

    // Fitting covers the cell with the image's aspect, 4 % beyond, centred.
    frame.PiPs[1].Bitmap = new_image(100, 100);
    // After the zoom the cell is 2 x 1 and the image is square, so it must be 2 x 2 to leave no
    // gap, and 2.08 x 2.08 with the extra 4 percent. The object's Pos ends at the cell's centre,
    // (1, 0.5).
    Obj_Fit_PiP(frame, 1);
    const TPxQuad& q = frame.PiPs[1].ImgQuad;
    EXPECT_NEAR(q[1].X - q[0].X, 2 * 1.04f, 1e-4);
    EXPECT_NEAR(q[3].Y - q[0].Y, 2 * 1.04f, 1e-4);
    EXPECT_NEAR(frame.Pos.X, 1, 1e-4);
    EXPECT_NEAR(frame.Pos.Y, 0.5f, 1e-4);
    Bmp_Handle_Free(frame.PiPs[1].Bitmap);
    // Copied after the bitmap was freed, so the two records do not share a live image; from here
    // on just the quad matters.
    TPxPiP moved = frame.PiPs[1];
    Obj_PiP_Move(moved, {1, 1});
    EXPECT_NEAR(moved.ImgQuad[0].X, q[0].X + 1, 1e-5);
    Obj_PiP_Set_Angle(moved, Geo_Quad_Center(moved.ImgQuad), 30);
    EXPECT_NEAR(Geo_Angle(moved.ImgQuad[0], moved.ImgQuad[1]), 30, 1e-3);
}

TEST_F(Ops, UnitConversionOfAPage)
{
    PageBuf page;
    page->Size.Unit = unmm;
    TPxObj& o = add_obj(*page, paPoly1);
    // Differs from the page's millimetres on purpose, so the conversion has work to do: 1 and 2
    // inches become 25.4 and 50.8.
    o.Unit = unInch;
    o.Pts.Count = 1;
    o.Pts.Pt[0] = {1, 2};
    Page_Set_Unit(*page);
    EXPECT_EQ(o.Unit, unmm);
    EXPECT_NEAR(o.Pts[0].X, 25.4f, 1e-4);
    EXPECT_NEAR(o.Pts[0].Y, 50.8f, 1e-4);
    // A point is 1/72 inch, but sizes below 3 points are raised to 3: 1 gives 3/72 = 1/24, and
    // 0.01 inch, which would be 0.72 points, gives 3. 36 points and half an inch convert straight.
    EXPECT_FLOAT_EQ(Txt_Pt_To_Inch(1), 1.0f / 24);
    EXPECT_FLOAT_EQ(Txt_Pt_To_Inch(36), 0.5f);
    EXPECT_EQ(Txt_Inch_To_Pt(0.01f), 3);
    EXPECT_EQ(Txt_Inch_To_Pt(0.5f), 36);
}

TEST_F(Ops, OldSessionRecordConverts)
{
    TPxDocInfo cur{};
    cur.Author.Set("kim");
    cur.Password.Set("secret");
    cur.PassFlag2 = 1;
    cur.Created.Year = 2001;
    uint8_t old[Doc_Old_Info_Size];
    // The start of a current record serves as the old one, so the fields checked below have to lie
    // at the same offsets in both layouts.
    std::memcpy(old, &cur, sizeof(old));
    // The first byte is the author's length. Taken as it is, 200 would let later reads run past
    // the text, so the conversion has to cut it to 48.
    old[0] = 200; // an author length beyond its 48 bytes
    TPxDocInfo info{};
    Doc_Info_From_Old(old, info);
    EXPECT_EQ(info.Author.Len, 48);
    EXPECT_EQ(info.Password.Get(), "secret");
    EXPECT_EQ(info.PassFlag2, 1);
    EXPECT_EQ(info.Created.Year, 2001);
    EXPECT_EQ(info.InfoVersion, 5);
}

} // namespace
