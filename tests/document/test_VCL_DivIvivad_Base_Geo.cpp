/*
 * Checks the geometry behind the page view and its objects: unit conversion, mapping between page
 * and canvas, zoom layout, panning, scrolling, guide lines, resizing and small rectangle and
 * record helpers. A TPxView links the view tests: Doc_Update_Zoom works out its Rendered and
 * Visible rectangles, its zoom and its scroll flags from page and canvas size, the mapping calls
 * read them, and panning and scrolling move Visible within the page. The pan and scroll tests
 * therefore start from a view that has already been laid out. Results are floats and are mostly
 * compared within a tolerance. The current document, touch mode and gesture flag are program-wide,
 * so tests that change them set them back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Graphics.h"
#include "VCL_DivIvivad_Base_Geo.h"
#include "_xGraphics.h"

namespace {

// The record starts zeroed, so fields not set here are 0. At the default 300 dpi a 6 inch page is
// 1800 pixels wide.
TPxPageSize page_size(uint8_t unit, float w, float h, float dpi = 300)
{
    TPxPageSize s{};
    s.Unit = TUnit(unit);
    s.Width = w;
    s.Height = h;
    s.Dpi = dpi;
    return s;
}

// Count doubles as the write index, so it ends at the number of points given, and the entries
// behind it stay zero. The list must fit into Pt, since no bound is checked.
TPxPts pts_of(std::initializer_list<TFloatPoint> l)
{
    TPxPts p{};
    for (TFloatPoint q : l)
        p.Pt[p.Count++] = q;
    return p;
}

// The axes are checked apart and without stopping the test, so a failure shows which of them is
// off. A tolerance of 0 asks for exact equality.
void expect_point(TFloatPoint got, TFloatPoint want, float tol, const char* what)
{
    EXPECT_NEAR(got.X, want.X, tol) << what;
    EXPECT_NEAR(got.Y, want.Y, tol) << what;
}

TEST(UnitConversion, TableOfCases)
{
    struct Case
    {
        // Resolution matters only when one side is pixels, which is why cm to inch works at 0 dpi:
        // 5.08 / 2.54 = 2. At 254 dpi a centimetre is exactly 100 pixels. The unit codes 4 and 9
        // are unknown and give 0.
        uint8_t from, to;
        float dpi, v, want;
    } cases[] = {
        {unInch, unPix, 300, 6.0f, 1800},
        {unmm, unCm, 96, 25, 2.5f},
        {unCm, unmm, 1, 2.5f, 25},
        {unPix, unInch, 300, 150, 0.5f},
        {unPix, unCm, 254, 100, 1.0f},
        {unPix, unmm, 254, 100, 10},
        {unCm, unPix, 254, 1, 100},
        {unCm, unInch, 0, 5.08f, 2},
        {unInch, unCm, 0, 2, 5.08f},
        {unInch, unmm, 0, 2, 50.8f},
        {unmm, unPix, 254, 10, 100},
        {unmm, unInch, 0, 50.8f, 2},
        {unCm, unCm, 0, 7.25f, 7.25f},
        {unPix, unPix, 0, -3, -3},
        {4, unPix, 300, 6, 0},
        {unPix, 9, 300, 6, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Doc_Convert_Unit(c.from, c.to, c.dpi, c.v), c.want,
                    1e-4f * std::max(1.0f, std::fabs(c.want)))
            << int(c.from) << " -> " << int(c.to) << " of " << c.v;
    const TFloatPoint p = Doc_Convert_Point(unInch, unPix, TFloatPoint{1, 2}, 300);
    expect_point(p, TFloatPoint{300, 600}, 1e-3f, "point");

    uint8_t u = unPix;
    // The ruler unit is changed in place and runs in a circle, so four calls from pixels lead back
    // to pixels.
    const uint8_t order[] = {unCm, unmm, unInch, unPix};
    for (uint8_t want : order) {
        Doc_Next_Ruler_Unit(u);
        EXPECT_EQ(u, want);
    }
}

TEST(ViewMapping, RoundTripsAtSeveralZoomsAndUnits)
{
    // The closing 0 takes part in the round trip too, so both directions must treat a zoom of 0
    // alike.
    const float zooms[] = {12.5f, 50, 100, 137.5f, 400, 0};
    const uint8_t units[] = {unPix, unCm, unInch, unmm};
    const TFloatPoint doc_pts[] = {{0, 0}, {1.25f, 0.5f}, {3.7f, 2.2f}, {-1.5f, 9.75f}, {40, 13}};
    for (float z : zooms)
        for (uint8_t u : units) {
            TPxView v;
            // The page has the same unit as the points here, so only zoom and offsets are
            // exercised, not conversion between units.
            v.Page = page_size(u, 60, 40);
            v.Zoom = z;
            v.Rendered = TFloatRect{17.5f, 47.25f, 900, 700};
            v.Visible = TFloatRect{1.25f, 0.5f, 30, 20};
            const TFloatPoint rtl{v.Rendered.Left, v.Rendered.Top}, vtl{v.Visible.Left, v.Visible.Top};
            for (TFloatPoint d : doc_pts) {
                const TFloatPoint s = Doc_To_Screen(v, u, d, 75, false);
                // The way back takes no view but the two top-left corners, unit and zoom one by
                // one. They must be those of the view that produced the point.
                const TFloatPoint back = Doc_Screen_To_Doc(s, rtl, vtl, u, z);
                expect_point(back, d, 1e-4f * std::max(1.0f, std::fabs(d.X) + std::fabs(d.Y)),
                             "doc -> canvas -> doc");
                const TFloatPoint again = Doc_To_Screen(v, u, back, 75, false);
                // Canvas values reach about 12000 (40 inches at 300 pixels each), where
                // neighbouring floats lie about 0.001 apart, hence the wider tolerance.
                expect_point(again, s, 2e-3f, "canvas -> doc -> canvas");
            }
            // The page's visible top-left lies on the rendered top-left.
            expect_point(Doc_To_Screen(v, u, vtl, 75, false), rtl, 1e-4f, "origin");
        }
}

TEST(ViewMapping, ScaleOffsetsZoomZeroAndDirect)
{
    TPxView v;
    v.Page = page_size(unInch, 6, 4);
    // Traced for the point (2, 1.5): 10 + (2 - 1) x 150 = 160 across and 20 + (1.5 - 0.5) x 150 =
    // 170 down.
    v.Zoom = 200;
    v.Rendered = TFloatRect{10, 20, 0, 0};
    v.Visible = TFloatRect{1, 0.5f, 0, 0};
    // One inch is 75 canvas pixels at 100 %, so 150 at 200 %.
    expect_point(Doc_To_Screen(v, unInch, TFloatPoint{2, 1.5f}, 75, false), TFloatPoint{160, 170}, 1e-4f,
                 "inch");
    // A point in another unit than the page: 25.4 mm is the same inch.
    expect_point(Doc_To_Screen(v, unmm, TFloatPoint{50.8f, 38.1f}, 75, false), TFloatPoint{160, 170}, 1e-3f,
                 "mm");
    // Direct mode leaves out the zoom and both offsets: 2 x 75 = 150 and 1 x 75 = 75.
    expect_point(Doc_To_Screen(v, unInch, TFloatPoint{2, 1}, 75, true), TFloatPoint{150, 75}, 1e-4f,
                 "direct");
    v.Zoom = 0; // counts as 100
    expect_point(Doc_To_Screen(v, unInch, TFloatPoint{2, 1.5f}, 75, false), TFloatPoint{85, 95}, 1e-4f,
                 "zoom 0");
    // The inverse has its own handling of zoom 0 and must agree with the mapping above: (85 - 10)
    // / 75 + 1 = 2.
    expect_point(Doc_Screen_To_Doc(TFloatPoint{85, 95}, TFloatPoint{10, 20}, TFloatPoint{1, 0.5f}, unInch, 0),
                 TFloatPoint{2, 1.5f}, 1e-5f, "screen to doc, zoom 0");

    TPxPts in = pts_of({{1, 0.5f}, {2, 1.5f}, {3, 2.5f}});
    in.Pt[5] = {99, 99}; // beyond Count: must not leak into the result
    TPxPts out;
    // The list and quad forms must place a point exactly where the single point form does, so (2,
    // 1.5) again gives (85, 95).
    Doc_Pts_To_Screen(v, unInch, in, out, 75, false);
    EXPECT_EQ(out.Count, 3);
    expect_point(out.Pt[1], TFloatPoint{85, 95}, 1e-4f, "list");
    EXPECT_EQ(out.Pt[5].X, 0);
    TPxQuad q = Geo_Quad(1, 0.5f, 2, 0.5f, 2, 1.5f, 1, 1.5f), qs;
    Doc_Quad_To_Screen(v, unInch, q, qs, 75, false);
    expect_point(qs.Pt[2], TFloatPoint{85, 95}, 1e-4f, "quad");
}

TEST(FitLayout, BranchesAndReserve)
{
    struct Case
    {
        // The fields are canvas width, canvas height, layout flag and expected rectangle. Flag 1
        // reserves ten pixels less height, so a 471 pixel canvas with it gives the same rectangle
        // as 481 without it.
        float cw, ch;
        uint8_t flag;
        TFloatRect rendered;
    } cases[] = {
        {651, 481, 0, {25.5f, 47, 625.5f, 447}},   // canvas exactly of the page's aspect: full width
        {651, 1081, 0, {25.5f, 347, 625.5f, 747}}, // taller canvas: full width
        {1051, 471, 1, {225.5f, 47, 825.5f, 447}}, // wider canvas: full height, 54 reserved
        {1051, 481, 0, {225.5f, 47, 825.5f, 447}}, // the same with 64 reserved
    };
    for (const Case& c : cases) {
        TPxView v;
        v.Page = page_size(unInch, 6, 4);
        v.CanvasWidth = c.cw;
        v.CanvasHeight = c.ch;
        v.Visible = TFloatRect{0, 0, 6, 4};
        Doc_Update_Zoom(v, c.flag, 0);
        EXPECT_FLOAT_EQ(v.Rendered.Left, c.rendered.Left) << c.cw << "x" << c.ch;
        EXPECT_FLOAT_EQ(v.Rendered.Top, c.rendered.Top) << c.cw << "x" << c.ch;
        EXPECT_FLOAT_EQ(v.Rendered.Right, c.rendered.Right) << c.cw << "x" << c.ch;
        EXPECT_FLOAT_EQ(v.Rendered.Bottom, c.rendered.Bottom) << c.cw << "x" << c.ch;
        // At 100 % the 6 inch page would be 6 x 75 = 450 pixels wide; it is drawn 600 wide, so the
        // zoom is 133.3 %.
        EXPECT_NEAR(v.Zoom, 600.0f / 450 * 100, 1e-3f);
    }
    TPxView px;
    // A pixel page takes no factor of 75: 1200 page pixels drawn on 600 canvas pixels make 50 %.
    px.Page = page_size(unPix, 1200, 800);
    px.CanvasWidth = 651;
    px.CanvasHeight = 481;
    Doc_Update_Zoom(px, 0, 0);
    EXPECT_NEAR(px.Zoom, 50, 1e-4f); // a page in pixels shows one page pixel per canvas pixel at 100 %
}

TEST(FitLayout, PageKindFromActivePageOfCurrentDocument)
{
    // Kept so that the program-wide current document can be put back before the temporary one is
    // freed.
    TPxDoc* saved = Doc_Current;
    // calloc gives a zeroed document, so pages and fields not set below read as 0. It has to be
    // released with free, not delete.
    TPxDoc* doc = static_cast<TPxDoc*>(std::calloc(1, sizeof(TPxDoc)));
    ASSERT_NE(doc, nullptr);
    doc->Info.ActivePage = 2;
    doc->Pages[2].Attr = ppaCoverDouble;
    Doc_Current = doc;
    TPxView v;
    v.Page = page_size(unInch, 6, 4);
    v.CanvasWidth = 800;
    v.CanvasHeight = 600;
    v.ZoomStyle = TZoomStyle(7); // an unknown style only takes the page kind
    Doc_Update_Zoom(v, 0, 100);
    EXPECT_EQ(v.PageKind, ppaCoverDouble);
    // An unknown zoom style does no layout, so the rendered rectangle is still at its initial
    // zero.
    EXPECT_EQ(v.Rendered.Right, 0);
    doc->Info.ActivePage = 5000; // a damaged index is not followed
    // Page 0 gets another kind on purpose: falling back to it for the bad index would change
    // PageKind, while the view must keep the kind it had.
    doc->Pages[0].Attr = ppaPageSingle;
    Doc_Update_Zoom(v, 0, 100);
    EXPECT_EQ(v.PageKind, ppaCoverDouble);
    Doc_Current = saved;
    std::free(doc);
}

// Builds a laid out view for the percent, panning and scrolling tests. Only the top-left of the
// given rectangle matters as a wish; the layout works out the visible size and may move the
// corner. The 1000 by 800 canvas leaves 966 by 736 pixels for the page.
TPxView percent_view(float percent, TFloatRect visible)
{
    TPxView v;
    v.Page = page_size(unInch, 6, 4);
    v.CanvasWidth = 1000;
    v.CanvasHeight = 800;
    v.ZoomStyle = zsZoomPercent;
    v.Visible = visible;
    Doc_Update_Zoom(v, 0, percent);
    return v;
}

TEST(PercentLayout, SmallPageCentredWholeAndWithoutScrolling)
{
    // The page fits, so the requested start (3, 3) is dropped and the whole page shown. It is
    // centred in the free area: 17 + (966 - 450) / 2 = 275 and 47 + (736 - 300) / 2 = 265.
    const TPxView v = percent_view(100, TFloatRect{3, 3, 0, 0});
    EXPECT_FLOAT_EQ(v.Rendered.Left, 275);
    EXPECT_FLOAT_EQ(v.Rendered.Top, 265);
    EXPECT_FLOAT_EQ(v.Rendered.Right - v.Rendered.Left, 450); // a 6-inch page is 75 x 6 pixels at 100 %
    EXPECT_FLOAT_EQ(v.Rendered.Bottom - v.Rendered.Top, 300);
    EXPECT_FLOAT_EQ(v.Visible.Left, 0);
    EXPECT_FLOAT_EQ(v.Visible.Top, 0);
    EXPECT_FLOAT_EQ(v.Visible.Right, 6);
    EXPECT_FLOAT_EQ(v.Visible.Bottom, 4);
    EXPECT_EQ(v.ScrollH, 0);
    EXPECT_EQ(v.ScrollV, 0);
    EXPECT_NEAR(v.Zoom, 100, 1e-4f);
}

TEST(PercentLayout, LargePageShowsAPartPulledBackInsideThePage)
{
    // At 400 % the page is 1800 by 1200 pixels, so 966 of them show 3.22 inches. Starting at 5.9
    // would end at 9.12, past the page's 6 inches, so the left edge moves back to 2.78.
    const TPxView v = percent_view(400, TFloatRect{5.9f, 1, 0, 0});
    EXPECT_FLOAT_EQ(v.Rendered.Left, 17);
    EXPECT_FLOAT_EQ(v.Rendered.Top, 47);
    EXPECT_FLOAT_EQ(v.Rendered.Right, 17 + 966);
    EXPECT_FLOAT_EQ(v.Rendered.Bottom, 47 + 736);
    EXPECT_NEAR(v.Visible.Right - v.Visible.Left, 966.0f / 1800 * 6, 1e-5f);
    EXPECT_NEAR(v.Visible.Bottom - v.Visible.Top, 736.0f / 1200 * 4, 1e-5f);
    EXPECT_FLOAT_EQ(v.Visible.Right, 6); // pulled back to end at the page's right edge
    EXPECT_FLOAT_EQ(v.Visible.Top, 1);   // fits: kept
    EXPECT_EQ(v.ScrollH, 1);
    EXPECT_EQ(v.ScrollV, 1);
    EXPECT_NEAR(v.Zoom, 400, 1e-3f);
}

TEST(Panning, GripComesUnderTheMouse)
{
    TPxView v = percent_view(400, TFloatRect{1, 0.5f, 0, 0});
    const TFloatPoint grip{2, 1};
    const TFloatPoint mouse{300, 200};
    // One inch is 300 pixels here, so the new left edge is 2 - (300 - 17) / 300, about 1.06, and
    // the new top 0.49. Both lie inside the page, so no edge stops the move.
    Doc_Pan_View(v, mouse, grip);
    expect_point(Doc_To_Screen(v, unInch, grip, 75, false), mouse, 1e-2f, "grip");
}

TEST(Panning, StopsAtTheEdgeAndKeepsSizeAndLockedAxis)
{
    TPxView v = percent_view(400, TFloatRect{1, 0.5f, 0, 0});
    // The visible size is noted first because reaching an edge must shift the rectangle as a
    // whole, not shrink it.
    const float w = v.Visible.Right - v.Visible.Left, h = v.Visible.Bottom - v.Visible.Top;
    Doc_Pan_View(v, TFloatPoint{-5000, -5000}, TFloatPoint{2, 1}); // drag far to the left and up
    EXPECT_FLOAT_EQ(v.Visible.Right, 6);
    EXPECT_FLOAT_EQ(v.Visible.Bottom, 4);
    EXPECT_NEAR(v.Visible.Right - v.Visible.Left, w, 1e-5f);
    EXPECT_NEAR(v.Visible.Bottom - v.Visible.Top, h, 1e-5f);
    Doc_Pan_View(v, TFloatPoint{5000, 5000}, TFloatPoint{2, 1});
    EXPECT_FLOAT_EQ(v.Visible.Left, 0);
    EXPECT_FLOAT_EQ(v.Visible.Top, 0);
    EXPECT_NEAR(v.Visible.Right, w, 1e-5f);

    // A cleared scroll flag locks its axis: the 60 pixel vertical part of the next drag must have
    // no effect.
    v.ScrollV = 0;
    const TFloatRect before = v.Visible;
    // This form works from the view at the start of the drag. The mouse goes 30 pixels left, so
    // the visible part moves right by 30 / 300 = 0.1 inch.
    Doc_Pan_View_From(v, TFloatPoint{100, 100}, TFloatPoint{70, 40}, before);
    EXPECT_NEAR(v.Visible.Left, before.Left + 30.0f / 300, 1e-5f); // 300 canvas pixels a page inch at 400 %
    EXPECT_EQ(v.Visible.Top, before.Top);
    EXPECT_EQ(v.Visible.Bottom, before.Bottom);
}

TEST(Scrolling, EndOfRangeShowsPageEndAndZeroRangeStaysAtStart)
{
    TPxView v = percent_view(400, TFloatRect{0, 0, 0, 0});
    const float h = v.Visible.Bottom - v.Visible.Top;
    // Direction 0 is vertical and 1 horizontal. Position 50 of 50 asks for a top at 4 inches, the
    // page's end, and is pulled back until the bottom lies there.
    Doc_Scroll_View(v, 0, 50, 50);
    EXPECT_FLOAT_EQ(v.Visible.Bottom, 4);
    EXPECT_NEAR(v.Visible.Bottom - v.Visible.Top, h, 1e-5f);
    Doc_Scroll_View(v, 1, 25, 100);
    // A quarter of the 6 inch page is 1.5. The visible part then ends at 4.72 and needs no pulling
    // back.
    EXPECT_FLOAT_EQ(v.Visible.Left, 1.5f);
    // A range of 0 must not be divided by: the view returns to the start and its edges stay
    // finite.
    Doc_Scroll_View(v, 1, 10, 0);
    EXPECT_FLOAT_EQ(v.Visible.Left, 0);
    EXPECT_TRUE(std::isfinite(v.Visible.Right));

    // The canvas passes its bar's maximum and new position; the result is the same as position over range.
    TPxView a = percent_view(400, TFloatRect{0, 0, 0, 0}), b = a;
    Doc_Scroll_View(a, 1, {.Max = 100, .Position = 25});
    Doc_Scroll_View(b, 1, 25, 100);
    EXPECT_FLOAT_EQ(a.Visible.Left, 1.5f);
    EXPECT_EQ(a.Visible.Left, b.Visible.Left);
    EXPECT_EQ(a.Visible.Right, b.Visible.Right);
    Doc_Scroll_View(a, 0, {.Max = 50, .Position = 50});
    EXPECT_FLOAT_EQ(a.Visible.Bottom, 4);
    Doc_Scroll_View(a, 0, TScrollBarPos{}); // a bar without a range stays at the start
    EXPECT_FLOAT_EQ(a.Visible.Top, 0);
}

TEST(GuideLines, EveryUnitAndDegenerateVisible)
{
    TPxMargins m;
    // The four outer margins are 3 mm, the spine 11 mm and the fold 7 mm. The same record serves
    // all the page units below.
    Page_Set_Margins(unmm, m, 3, 3, 3, 3, 11, 7);
    int32_t lines[13];
    Page_Guide_Lines(page_size(unmm, 200, 100), TFloatRect{10.5f, 20.5f, 410.5f, 220.5f},
                     TFloatRect{0, 0, 200, 100}, m, lines);
    // Nine vertical positions come first, then four horizontal ones. At 2 pixels per mm the middle
    // is 210.5; the 22 pixel spine lies half on each side, giving 199 and 221, and the 14 pixel
    // fold goes further out, to 185 and 235. Fractions are cut off, not rounded.
    const int32_t want_mm[13] = {10, 16, 185, 199, 210, 221, 235, 404, 410, 20, 26, 214, 220};
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(lines[i], want_mm[i]) << i;

    // In pixels at 254 dpi a millimetre is 10 pixels; the canvas shows 0.2 of a page pixel per pixel.
    Page_Guide_Lines(page_size(unPix, 2000, 1000, 254), TFloatRect{0.5f, 0.5f, 400.5f, 200.5f},
                     TFloatRect{0, 0, 2000, 1000}, m, lines);
    const int32_t want_px[13] = {0, 6, 175, 189, 200, 211, 225, 394, 400, 0, 6, 194, 200};
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(lines[i], want_px[i]) << i;

    // Centimetre and inch pages take the millimetre margins by their own factors (0.1 and 1/25.4): a cm page
    // shown 20 pixels per cm lands on the pixel page's lines, an inch page 100 pixels per inch on its own.
    Page_Guide_Lines(page_size(unCm, 20, 10), TFloatRect{0, 0, 400, 200}, TFloatRect{0, 0, 20, 10}, m, lines);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(lines[i], want_px[i]) << "cm " << i;
    Page_Guide_Lines(page_size(unInch, 8, 4), TFloatRect{0, 0, 800, 400}, TFloatRect{0, 0, 8, 4}, m, lines);
    // Worked at 100 pixels per inch: 3 mm is 11.8 pixels, so the inner left line is 11 and the
    // right one 800 - 11.8, cut to 788.
    const int32_t want_inch[13] = {0, 11, 350, 378, 400, 421, 449, 788, 800, 0, 11, 388, 400};
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(lines[i], want_inch[i]) << "inch " << i;

    Page_Guide_Lines(page_size(unInch, 6, 4), TFloatRect{0, 0, 100, 100}, TFloatRect{5, 0, 5.0005f, 4}, m,
                     lines);
    // The visible part is only 0.0005 wide. The page's left edge lies 5 units before it, so the
    // line falls at (0 - 5) x -10000 = 50000.
    EXPECT_EQ(lines[0], 50000); // K = -10000
}

TEST(OutOfView, BoundsAgainstVisible)
{
    TPxView v;
    v.Visible = TFloatRect{0, 0, 6, 4};
    TPxObj o{};
    o.Attr = paPoly1;
    o.Pts = pts_of({{1, 1}, {2, 1}, {2, 2}, {1, 2}});
    EXPECT_FALSE(Obj_Out_Of_View(v, o));
    o.Pts = pts_of({{10, 10}, {11, 10}, {11, 11}});
    EXPECT_TRUE(Obj_Out_Of_View(v, o));
    // The shape is 0.95 wide, so its left bound moves out by 0.095 to 5.955 and overlaps the view,
    // which ends at 6.
    o.Pts = pts_of({{6.05f, 1}, {7, 1}, {7, 2}}); // just outside, but the bounds grow by 10 %
    EXPECT_FALSE(Obj_Out_Of_View(v, o));
    o.Pts = pts_of({{1, NAN}, {2, 2}, {3, 3}});
    o.Pts.Pt[0] = {1, NAN};
    TPxObj nan_top{};
    nan_top.Pts.Count = 1;
    nan_top.Pts.Pt[0] = {1, NAN};
    // A NaN coordinate leaves no usable bounds, and such an object counts as out of view.
    EXPECT_TRUE(Obj_Out_Of_View(v, nan_top));
    // These bounds do cross the visible part, but a coordinate as far out as -3 million makes the
    // object count as out of view.
    o.Pts = pts_of({{-3e6f, 1}, {2, 2}});
    EXPECT_TRUE(Obj_Out_Of_View(v, o));
    TPxObj img{};
    img.Attr = paImgS;
    // The outline points are far outside on purpose: using them instead of the window quad would
    // give the opposite answer.
    img.Pts = pts_of({{100, 100}, {101, 101}});
    img.PiPs[0].ImgQuad = Geo_Quad(1, 1, 2, 1, 2, 2, 1, 2); // image kinds use window 0's quad
    EXPECT_FALSE(Obj_Out_Of_View(v, img));
}

TEST(ObjectOnCanvas, ScreenRectAndCorners)
{
    auto page = std::make_unique<TPxPage>();
    TPxView v;
    v.Page = page_size(unInch, 6, 4);
    v.Zoom = 100;
    v.Rendered = TFloatRect{17, 47, 0, 0};
    TPxObj& poly = page->Objs[0];
    poly.Attr = paPoly3;
    poly.Unit = unInch;
    poly.Pts = pts_of({{1, 1}, {2, 1}, {2, 3}, {1, 3}});
    // Traced at 75 pixels per inch: 17 + 75 = 92 and 47 + 75 = 122 for the top-left, 17 + 150 =
    // 167 and 47 + 225 = 272 for the bottom-right.
    const TRect r = Obj_Screen_Rect(v, *page, 0);
    EXPECT_EQ(r, (TRect{92, 122, 167, 272}));
    // Indexes outside the object list, above or below, give an empty rectangle.
    EXPECT_EQ(Obj_Screen_Rect(v, *page, 150), TRect{});
    EXPECT_EQ(Obj_Screen_Rect(v, *page, -1), TRect{});

    TFloatPoint c[4];
    // The points are not moved, only the angle is set. The corner that was top-left before a
    // quarter turn is now at (2, 1), so it comes first in the result.
    poly.Angle = 90; // the oriented quad of a turned object is turned with it
    Obj_Screen_Corners(v, *page, 0, c);
    expect_point(c[0], TFloatPoint{17 + 75 * 2, 47 + 75 * 1}, 1e-3f, "turned top-left");

    TPxObj& img = page->Objs[1];
    img.Attr = paImgM;
    img.PiPs[0].Unit = unInch;
    img.PiPs[0].ImgQuad = Geo_Quad(0, 0, 1, 0, 1, 1, 0, 1);
    Obj_Screen_Corners(v, *page, 1, c);
    expect_point(c[2], TFloatPoint{92, 122}, 1e-4f, "image quad");
    // A kind without an outline puts its corners at the page origin, which the view shows at (17,
    // 47).
    page->Objs[2].Attr = paPage;
    Obj_Screen_Corners(v, *page, 2, c);
    expect_point(c[3], TFloatPoint{17, 47}, 1e-4f, "no outline");
}

TEST(HandleScale, CornersEdgesAndDegenerate)
{
    const TPxQuad q = Geo_Quad(0, 0, 10, 0, 10, 10, 0, 10);
    struct Case
    {
        // A dragged corner is measured from the opposite corner, a dragged edge from the middle of
        // the opposite edge. For srObj_Pt12 and x = 20 that is 20 against 10, so 200 %; the
        // mouse's y of 7 plays no part. The new centre is halfway between anchor and dragged
        // position.
        uint8_t handle;
        TFloatPoint mouse;
        float scale;
        TFloatPoint centre;
    } cases[] = {
        {srObj_Pt2, {5, 5}, 50, {2.5f, 2.5f}},   {srObj_Pt2, {0, 0}, 0, {0, 0}}, // onto the anchor
        {srObj_Pt2, {-5, -5}, 50, {2.5f, 2.5f}}, // beyond it: distances are unsigned
        {srObj_Pt0, {-10, -10}, 200, {0, 0}},    {srObj_Pt1, {15, -5}, 150, {7.5f, 2.5f}},
        {srObj_Pt12, {20, 7}, 200, {10, 5}},     {srObj_Pt01, {3, -10}, 200, {5, 0}},
        {srObj_Pt30, {5, 1}, 50, {7.5f, 5}},     {srObj_Pt23, {0, 15}, 150, {5, 7.5f}},
    };
    for (const Case& c : cases) {
        TFloatPoint oc, nc, s;
        Shp_Handle_Scale(q, c.handle, c.mouse, oc, nc, s);
        expect_point(oc, TFloatPoint{5, 5}, 1e-5f, "old centre");
        EXPECT_NEAR(s.X, c.scale, 1e-3f) << int(c.handle);
        // The scale is uniform: both components are equal, also for an edge handle. Stretching
        // along one axis is left to the resize calls.
        EXPECT_EQ(s.X, s.Y);
        expect_point(nc, c.centre, 1e-3f, "new centre");
    }
    TFloatPoint oc, nc{-1, -1}, s{-1, -1};
    // A quad without size offers no distance to divide by, and the scale is then 150.
    Shp_Handle_Scale(TPxQuad{}, srObj_Pt2, TFloatPoint{3, 3}, oc, nc, s);
    EXPECT_EQ(s.X, 150);
    // Marker values show what is written: for srNone only the old centre is filled in, so callers
    // must not read the other two results.
    nc = s = TFloatPoint{-1, -1};
    Shp_Handle_Scale(q, srNone, TFloatPoint{3, 3}, oc, nc, s);
    expect_point(oc, TFloatPoint{5, 5}, 0, "code 0");
    EXPECT_EQ(s.X, -1);
    EXPECT_EQ(nc.X, -1);
}

TEST(Resize, MinimumSizeCanGrowButNotShrink)
{
    TPxObj o{};
    o.Attr = paPoly1;
    o.Pts = pts_of({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    // An object already below the minimum may still grow, which is how it gets back to a permitted
    // size.
    EXPECT_TRUE(Obj_Resize_Test(srObj_Pt2, TFloatPoint{2, 2}, o, 2));
    EXPECT_FALSE(Obj_Resize_Test(srObj_Pt2, TFloatPoint{0.5f, 0.5f}, o, 2));
    // What counts is the present size, not the one after the drag: this object is not below 1 yet,
    // so the shrinking step is allowed.
    EXPECT_TRUE(Obj_Resize_Test(srObj_Pt2, TFloatPoint{0.5f, 0.5f}, o, 1));
    TPxObj img{};
    img.Attr = paImgS;
    img.PiPs[0].ImgQuad = Geo_Quad(0, 0, 3, 0, 3, 3, 0, 3); // size: the distance P0 to P2
    // The diagonal is 3 x 1.414 = 4.243, between the two limits. With 4.2 the image may still
    // shrink, with 4.3 it may not.
    EXPECT_TRUE(Obj_Resize_Test(srObj_Pt12, TFloatPoint{1, 1.5f}, img, 4.2f));
    EXPECT_FALSE(Obj_Resize_Test(srObj_Pt12, TFloatPoint{1, 1.5f}, img, 4.3f));
}

TEST(Resize, EdgeDragOfTurnedPointsKeepsFixedCornerAndAngle)
{
    const float angle = 30;
    const TFloatPoint c{2, 1};
    TPxPts p = pts_of({{0, 0}, {4, 0}, {4, 2}, {0, 2}});
    // The 4 by 2 rectangle is turned about its own centre, so later positions can be written
    // unturned and turned the same way.
    Geo_Polygon_Rotate(p, c, angle);
    TPxQuad q1, q2;
    Shp_Oriented_Quad(p, q1, angle);
    // The right edge is pulled to x = 8 in unturned terms, which doubles the width from the fixed
    // left edge. Height and angle must come through unchanged.
    Obj_Resize_Pts(srObj_Pt12, Geo_Rotate_Point(TFloatPoint{8, 1}, c, angle), p, angle);
    Shp_Oriented_Quad(p, q2, angle);
    expect_point(q2.Pt[0], q1.Pt[0], 1e-4f, "fixed corner");
    EXPECT_NEAR(Geo_Distance(q2.Pt[0], q2.Pt[1]), 8, 1e-4f);
    EXPECT_NEAR(Geo_Distance(q2.Pt[1], q2.Pt[2]), 2, 1e-4f);
    EXPECT_NEAR(Geo_Angle(q2.Pt[0], q2.Pt[1]), angle, 1e-3f);

    TPxPts sq = pts_of({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    Obj_Resize_Pts(srObj_Pt2, TFloatPoint{20, 20}, sq, 0); // corner: both axes about the anchor
    expect_point(sq.Pt[0], TFloatPoint{0, 0}, 1e-4f, "anchor");
    expect_point(sq.Pt[2], TFloatPoint{20, 20}, 1e-4f, "dragged");
    const TPxPts kept = sq;
    Obj_Resize_Pts(srNone, TFloatPoint{99, 99}, sq, 0);
    // The whole record is compared byte by byte, so a stray write behind the used points would
    // show as well.
    EXPECT_EQ(std::memcmp(&kept, &sq, sizeof sq), 0);
}

TEST(Resize, FrameQuadAndItsWindows)
{
    TPxObj o{};
    // LastPiP is the index of the last window in use. Window 1 must follow the frame, and window 2
    // must stay put.
    o.LastPiP = 1;
    o.PiPs[1].ImgQuad = Geo_Quad(2, 2, 4, 2, 4, 4, 2, 4);
    o.PiPs[1].FrameQuad = Geo_Quad(0, 0, 5, 0, 5, 5, 0, 5);
    o.PiPs[2].ImgQuad = Geo_Quad(1, 1, 1, 1, 1, 1, 1, 1);
    TPxQuad frame = Geo_Quad(0, 0, 10, 0, 10, 10, 0, 10);
    Obj_Resize_Quad(srObj_Pt2, TFloatPoint{20, 20}, frame, o);
    expect_point(frame.Pt[2], TFloatPoint{20, 20}, 1e-4f, "frame");
    // The frame doubles about its corner (0, 0), and the same scaling takes the window's corner
    // from (2, 2) to (4, 4).
    expect_point(o.PiPs[1].ImgQuad.Pt[0], TFloatPoint{4, 4}, 1e-4f, "window image");
    expect_point(o.PiPs[1].FrameQuad.Pt[2], TFloatPoint{10, 10}, 1e-4f, "window cell");
    expect_point(o.PiPs[2].ImgQuad.Pt[0], TFloatPoint{1, 1}, 0, "beyond LastPiP");

    // Left edge of a turned frame: its top-right corner stays, the width doubles, the angle holds.
    const TFloatPoint c{5, 2};
    TPxQuad f = Geo_Quad(0, 0, 10, 0, 10, 4, 0, 4);
    Geo_Quad_Rotate(f, c, 20);
    o.PiPs[1].ImgQuad = f; // a window on the frame moves with it
    const TPxQuad before = f;
    // The left edge goes from 0 to -10 while the right one stays at 10, so the width grows from 10
    // to 20 and the height of 4 is kept.
    Obj_Resize_Quad(srObj_Pt30, Geo_Rotate_Point(TFloatPoint{-10, 2}, c, 20), f, o);
    expect_point(f.Pt[1], before.Pt[1], 1e-3f, "fixed corner");
    EXPECT_NEAR(Geo_Distance(f.Pt[0], f.Pt[1]), 20, 1e-3f);
    EXPECT_NEAR(Geo_Distance(f.Pt[1], f.Pt[2]), 4, 1e-3f);
    EXPECT_NEAR(Geo_Angle(f.Pt[0], f.Pt[1]), 20, 1e-3f);
    for (int i = 0; i < 4; ++i)
        expect_point(o.PiPs[1].ImgQuad.Pt[i], f.Pt[i], 1e-3f, "window follows");

    o.LastPiP = 5000; // a damaged count stays inside the window slots
    Obj_Resize_Quad(srObj_Pt2, TFloatPoint{1, 1}, frame, o);

    TPxQuad pip = Geo_Quad(0, 0, 4, 0, 4, 2, 0, 2);
    // A bottom edge drag changes the height alone, from 2 to 6, with the top corners fixed.
    Obj_Resize_PiP(srObj_Pt23, TFloatPoint{2, 6}, pip);
    expect_point(pip.Pt[0], TFloatPoint{0, 0}, 1e-4f, "pip fixed");
    expect_point(pip.Pt[2], TFloatPoint{4, 6}, 1e-4f, "pip bottom");
    // The anchor is now (4, 6). The mouse is twice as far from it as the old corner (0, 0), so
    // both sides double.
    Obj_Resize_PiP(srObj_Pt0, TFloatPoint{-4, -6}, pip);
    expect_point(pip.Pt[0], TFloatPoint{-4, -6}, 1e-3f, "pip corner");

    // The canvas's window-photo resize passes code 4: the top-right corner follows the cursor, projected on
    // the diagonal, while the bottom-left corner stays.
    TPxQuad photo = Geo_Quad(0, 0, 4, 0, 4, 2, 0, 2);
    // From the anchor (0, 2) the corner goes from (4, 0) to (8, -2), exactly along the diagonal,
    // so the projection changes nothing yet.
    Obj_Resize_PiP(4, TFloatPoint{8, -2}, photo);
    expect_point(photo.Pt[3], TFloatPoint{0, 2}, 1e-4f, "mode 4 anchor");
    expect_point(photo.Pt[1], TFloatPoint{8, -2}, 1e-4f, "mode 4 corner");
    expect_point(photo.Pt[0], TFloatPoint{0, -2}, 1e-4f, "mode 4 aspect kept");
    Obj_Resize_PiP(4, TFloatPoint{9, -1}, photo); // off the diagonal: projected onto it
    EXPECT_NEAR(Geo_Distance(photo.Pt[0], photo.Pt[1]) / Geo_Distance(photo.Pt[1], photo.Pt[2]), 2, 1e-4f);
}

TEST(ShapeFitting, OrientedMappedCoverAndFit)
{
    TPxQuad q;
    Shp_Oriented_Quad(pts_of({{0, 0}, {4, 0}, {4, 2}, {0, 2}}), q, 0);
    expect_point(q.Pt[2], TFloatPoint{4, 2}, 0, "unturned");
    TPxPts mapped;
    Shp_Map_Points(pts_of({{1, 1}, {3, 2}}), mapped, TFloatPoint{1, 1}, 200, 50, TFloatPoint{10, 10});
    // Each point is taken relative to (1, 1), scaled in percent per axis and moved to (10, 10): 10
    // + 2 x 2 = 14 and 10 + 1 x 0.5 = 10.5.
    expect_point(mapped.Pt[1], TFloatPoint{14, 10.5f}, 1e-5f, "map");
    EXPECT_EQ(mapped.Count, 2);

    // A square picture must cover a 4 by 2 area, so it becomes 4 by 4 and sticks out by 1 above
    // and below the centre line's area.
    Shp_Cover_Quad(pts_of({{0, 0}, {4, 0}, {4, 2}}), TFloatPoint{100, 100}, q, 1);
    expect_point(q.Pt[0], TFloatPoint{0, -1}, 1e-5f, "cover tl");
    expect_point(q.Pt[2], TFloatPoint{4, 3}, 1e-5f, "cover br");
    // The aspect already matches, so only the factor 1.04 acts: 4.16 by 2.08, which is 0.08 and
    // 0.04 over on each side.
    Shp_Cover_Cell_Quad(Geo_Quad(0, 0, 4, 0, 4, 2, 0, 2), TFloatPoint{100, 50}, q, 1.04f);
    expect_point(q.Pt[0], TFloatPoint{-0.08f, -0.04f}, 1e-5f, "cover cell");

    TFloatRect r;
    Shp_Fit_Rect(TFloatRect{0, 0, 100, 50}, TFloatRect{0, 0, 10, 10}, r);
    EXPECT_EQ(r.Left, 25);
    EXPECT_EQ(r.Right, 75);
    // Fitting keeps the shape's 2 to 1 aspect: 50 wide gives 25 high, centred in 100, so the top
    // is (100 - 25) / 2 = 37.5.
    Shp_Fit_Rect(TFloatRect{0, 0, 50, 100}, TFloatRect{0, 0, 20, 10}, r);
    EXPECT_EQ(r.Top, 37.5f);
    EXPECT_EQ(r.Bottom, 62.5f);
    Shp_Fit_Rect(TFloatRect{0, 0, 50, 100}, TFloatRect{5, 5, 5, 5}, r); // an empty shape counts as 1 x 1
    EXPECT_EQ(r.Top, 25);

    TPoint s;
    Shp_Fit_Size(TPoint{100, 50}, TPoint{300, 100}, s);
    // The width limits here: 100 x 100 / 300 = 33.3, cut to 33. In the next case the height limits
    // and gives 50 by 50.
    EXPECT_EQ(s, (TPoint{100, 33}));
    Shp_Fit_Size(TPoint{100, 50}, TPoint{100, 100}, s);
    EXPECT_EQ(s, (TPoint{50, 50}));
    // A picture of height 0 must not cause a division by zero; it yields width 0 at full height.
    Shp_Fit_Size(TPoint{100, 50}, TPoint{100, 0}, s);
    EXPECT_EQ(s, (TPoint{0, 50}));
}

TEST(ShapeFitting, EffectiveResolution)
{
    const TPxQuad inch = Geo_Quad(0, 0, 1, 0, 1, 1, 0, 1);
    // The figure is twice the plain quotient of 600 pixels over one inch, so limits compared with
    // it must use the same scale.
    EXPECT_NEAR(Obj_PiP_Dpi(inch, unInch, TFloatPoint{600, 600}), 1200, 1e-2f);
    // The same square with its corners listed the other way round. The sign of the result tells
    // the direction, so callers that need only the size have to drop it.
    const TPxQuad back = Geo_Quad(0, 0, 0, 1, 1, 1, 1, 0);
    EXPECT_NEAR(Obj_PiP_Dpi(back, unInch, TFloatPoint{600, 600}), -1200, 1e-2f);
    const TPxQuad mm = Geo_Quad(0, 0, 25.4f, 0, 25.4f, 25.4f, 0, 25.4f);
    EXPECT_NEAR(Obj_PiP_Dpi(mm, unmm, TFloatPoint{600, 600}), 1200, 1e-1f);
    // For a quad without extent a tiny divisor stands in for zero, so the result is huge but
    // finite.
    EXPECT_NEAR(Obj_PiP_Dpi(TPxQuad{}, unInch, TFloatPoint{1, 1}), 300.0f / 0.000001f, 1e3f);
}

TEST(PointLists, DropNearAndDelete)
{
    // The last point repeats the first. It is removed, so the list is treated as closed and its
    // ends as neighbours.
    TPxPts p = pts_of({{0, 0}, {1, 0}, {1, 1}, {0, 0}});
    EXPECT_EQ(Shp_Drop_Near_Points(p, 0.01f), 1);
    EXPECT_EQ(p.Count, 3);
    p = pts_of({{0, 0}, {0, 0}, {0, 0}, {5, 5}});
    EXPECT_EQ(Shp_Drop_Near_Points(p, 0.01f), 1); // of three equal neighbours one duplicate stays
    EXPECT_EQ(p.Count, 3);
    p = pts_of({{2, 2}});
    // A lone point is removed although the returned number is 0, so callers have to look at Count.
    EXPECT_EQ(Shp_Drop_Near_Points(p, 0.01f), 0);
    EXPECT_EQ(p.Count, 0);
    // With a count of 101 the list is left alone, and the count is not corrected.
    p.Count = 101;
    EXPECT_EQ(Shp_Drop_Near_Points(p, 0.01f), 0);
    EXPECT_EQ(p.Count, 101);

    p = pts_of({{0, 0}, {1, 1}, {2, 2}});
    Shp_Delete_Point(p, 2); // the last point stays
    EXPECT_EQ(p.Count, 3);
    // Removing the first point moves the others down one place, so indexes held by a caller no
    // longer fit. The negative index below is ignored.
    Shp_Delete_Point(p, 0);
    EXPECT_EQ(p.Count, 2);
    expect_point(p.Pt[0], TFloatPoint{1, 1}, 0, "moved down");
    Shp_Delete_Point(p, -1);
    EXPECT_EQ(p.Count, 2);

    EXPECT_TRUE(Shp_Points_Near(TFloatPoint{1, 1}, TFloatPoint{1.05f, 0.95f}, 0.1f));
    EXPECT_FALSE(Shp_Points_Near(TFloatPoint{1, 1}, TFloatPoint{1.1f, 1}, 0.1f));
    // Comparisons with NaN are false, so two NaN coordinates are not near each other however large
    // the tolerance.
    EXPECT_FALSE(Shp_Points_Near(TFloatPoint{NAN, 1}, TFloatPoint{NAN, 1}, 10));
}

TEST(Angles, NormaliseAndSnap)
{
    // Results lie from 0 up to but not including 360, so 360 itself becomes 0 and -720.25 becomes
    // 359.75 after adding three turns.
    const std::pair<float, float> norm[] = {
        {-30, 330}, {720, 0}, {359.5f, 359.5f}, {-720.25f, 359.75f}, {360, 0}};
    for (auto [in, want] : norm)
        EXPECT_FLOAT_EQ(Shp_Norm_Angle(in), want) << in;
    // Floats near 1e10 lie hundreds of degrees apart, so no exact angle is expected, only one
    // within range. Infinity and NaN give 0.
    const float big = Shp_Norm_Angle(1e10f);
    EXPECT_TRUE(big >= 0 && big < 360);
    EXPECT_EQ(Shp_Norm_Angle(INFINITY), 0);
    EXPECT_EQ(Shp_Norm_Angle(NAN), 0);

    EXPECT_EQ(Shp_Snap_Angle(47, 15), 45);
    // Whole steps are counted toward zero: 47 holds three steps of 15, and -47 gives -45, not -60.
    EXPECT_EQ(Shp_Snap_Angle(-47, 15), -45);
    EXPECT_EQ(Shp_Snap_Angle(44.6f, 7.5f), 37); // Round(7.5) = 8: 45 div 8 = 5, 5 x 7.5 = 37.5
    EXPECT_EQ(Shp_Snap_Angle(44.6f, 0.3f), 45); // a step below 1 does not snap
}

TEST(Helpers, RectanglesAndPoints)
{
    TFloatPoint p{1, 2};
    Shp_Swap_XY(p);
    expect_point(p, TFloatPoint{2, 1}, 0, "swap");
    const TFloatRect a = Shp_Rect_Around(TFloatPoint{5, 5}, 2);
    EXPECT_EQ(a.Left, 3);
    EXPECT_EQ(a.Bottom, 7);
    // The side is the product of the two factors, -2 x 3 = -6. A negative one lets the square
    // extend to the left, and the result still has left before right.
    const TFloatRect sq = Shp_Square_At(TFloatPoint{10, 10}, -2, 3);
    EXPECT_EQ(sq.Left, 4);
    EXPECT_EQ(sq.Right, 10);
    // The factor is a change, not a size: -0.5 takes half away around the centre, so the width of
    // 10 becomes 5 and starts at 2.5.
    const TFloatRect sc = Shp_Scale_Rect(TFloatRect{0, 0, 10, 20}, -0.5f);
    EXPECT_EQ(sc.Left, 2.5f);
    EXPECT_EQ(sc.Bottom, 15);
    EXPECT_EQ(Shp_Inflate_Rect(TFloatRect{0, 0, 1, 1}, 1).Right, 2);
    EXPECT_EQ(Shp_Rect_Center(TRect{0, 0, 3, 5}), (TPoint{2, 2})); // ties to even
    expect_point(Shp_Rect_Center_F(TFloatRect{0, 0, 3, 5}), TFloatPoint{1.5f, 2.5f}, 0, "centre");
    float w, h, asp;
    Shp_Rect_Aspect(TFloatRect{0, 0, 30, 20}, w, h, asp);
    EXPECT_EQ(asp, 1.5f);
    EXPECT_EQ(Shp_Offset_Rect(TRect{1, 1, 2, 2}, TPoint{3, 4}), (TRect{4, 5, 5, 6}));
    EXPECT_EQ(Shp_Offset_Rect_F(TFloatRect{1, 1, 2, 2}, TFloatPoint{3, 4}).Bottom, 6);
    EXPECT_EQ(Shp_Rect_Corners(TFloatRect{1, 2, 3, 4}).Pt[3].Y, 4);
    EXPECT_TRUE(Shp_Rect_Overlap(TFloatRect{0, 0, 1, 1}, TFloatRect{1, 1, 2, 2})); // touching counts
    EXPECT_FALSE(Shp_Rect_Overlap(TFloatRect{0, 0, 1, 1}, TFloatRect{1.1f, 0, 2, 1}));
    expect_point(Shp_Point_F(3, 4), TFloatPoint{3, 4}, 0, "point");
}

TEST(Helpers, RecordsStampFlagsAndBitmap)
{
    TPxMargins m;
    // Filled with a pattern first, so a padding byte the call leaves unwritten would not read as
    // 0.
    std::memset(&m, 0xAB, sizeof m);
    Page_Set_Margins(unmm, m, 3, 3, 3, 3, 11, 7);
    EXPECT_EQ(m.Pad[0], 0);
    EXPECT_EQ(m.Spine, 11);
    EXPECT_EQ(m.Fold, 7);
    TPxPageColors cb;
    Page_Set_Colors(1, clWhite, clRed, clBlue, cb);
    EXPECT_EQ(cb.Flag, 1);
    EXPECT_EQ(cb.Color[2], clBlue);
    TPxOutLine ol;
    Obj_Set_Outline(1, clRed, 0.5f, ol);
    EXPECT_EQ(ol.Color, clRed);
    EXPECT_EQ(ol.Width, 0.5f);
    int32_t w, h;
    Doc_Size_To_Px(page_size(unInch, 6, 4), w, h);
    EXPECT_EQ(w, 1800);
    EXPECT_EQ(h, 1200);
    Doc_Size_To_Px(page_size(unmm, 10.5f, 0), w, h);
    // 10.5 mm at 300 dpi is 10.5 / 25.4 x 300 = 124.02 pixels, given as 124.
    EXPECT_EQ(w, 124);
    auto page = std::make_unique<TPxPage>();
    page->Size = page_size(unCm, 2.54f, 5.08f, 100);
    expect_point(Page_Size_Px(*page), TFloatPoint{100, 200}, 1e-3f, "page px");
    expect_point(Page_Get_Dim(page->Size), TFloatPoint{2.54f, 5.08f}, 0, "dim");

    struct StampCase
    {
        // Times are days since 30 December 1899 with the time of day as fraction. Below zero the
        // fraction still counts forward: -1.25 is one day earlier at 0.25 of the day, 06:00. NaN
        // and values out of range give an all zero stamp.
        double t;
        TPxStamp want;
    } stamps[] = {
        {45000.75, {2023, 3, 15, 18, 0, 0, 0}},
        {0, {1899, 12, 30, 0, 0, 0, 0}},
        {-1.25, {1899, 12, 29, 6, 0, 0, 0}},
        {36526 + (13 * 3600 + 14 * 60 + 15) / 86400.0, {2000, 1, 1, 13, 14, 15, 0}},
        {NAN, {0, 0, 0, 0, 0, 0, 0}},
        {1e12, {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const StampCase& c : stamps) {
        TPxStamp s;
        Doc_Set_Stamp(s, c.t);
        // Comparing the bytes covers all the fields at once, the last one included.
        EXPECT_EQ(std::memcmp(&s, &c.want, sizeof s), 0)
            << c.t << ": " << s.Year << "-" << int(s.Month) << "-" << int(s.Day) << " " << int(s.Hour) << ":"
            << int(s.Minute) << ":" << int(s.Second);
    }

    TDragInfo di;
    Doc_Set_Drag_Info(di, "Photo", 7);
    EXPECT_EQ(di.Kind, "Photo");
    EXPECT_EQ(di.Value, 7);

    // Touch mode doubles the handle factor. The first check expects it to be off, so it is
    // switched off again below for whatever runs next.
    EXPECT_EQ(Doc_Handle_Factor(), 1);
    Doc_Set_Touch_Mode(true);
    EXPECT_TRUE(Doc_Get_Touch_Mode());
    EXPECT_EQ(Doc_Handle_Factor(), 2);
    Doc_Set_Touch_Mode(false);
    Doc_Set_Gesture(true);
    EXPECT_TRUE(Doc_Get_Gesture());
    Doc_Set_Gesture(false);

    TBitmap* dst = nullptr;
    // Without a source the call still creates a bitmap, 10 pixels wide, so the caller gets
    // something it can use and must free.
    Rnd_Assign_Bitmap(dst, nullptr);
    ASSERT_NE(dst, nullptr);
    EXPECT_EQ(dst->Width(), 10);
    TBitmap src;
    src.SetPixelFormat(pf32bit);
    src.SetSize(5, 7);
    // The bitmap made before is passed in again and takes over the source's size.
    Rnd_Assign_Bitmap(dst, &src);
    EXPECT_EQ(dst->Height(), 7);
    Bmp_Free(dst);
    // Freeing also clears the caller's pointer, so a freed bitmap cannot be reached through it.
    EXPECT_EQ(dst, nullptr);
}

} // namespace
