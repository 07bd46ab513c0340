/*
 * Geometry for a page editor: it lays a page out on the canvas, maps between document and screen
 * coordinates, and resizes objects by their handles. Doc_Update_Zoom fills the view's Rendered and
 * Zoom (and Visible in percent mode), the pan and scroll functions then move Visible, and
 * Doc_To_Screen and Doc_Screen_To_Doc read those fields, so a layout has to come before any
 * mapping. Resizing starts in Shp_Handle_Scale, which turns a mouse position into a percentage and
 * a new centre that the Obj_Resize functions apply to points or quads. Scales are percentages
 * throughout, with 100 meaning unchanged.
 */
#include "VCL_DivIvivad_Base_Geo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Graphics.h"

namespace {

using Ext = long double; // intermediate results in extended precision, stored as float

// Shared by all callers; Doc_Handle_Factor doubles its result while this is set.
bool g_touch_mode = false;
bool g_gesture = false;

int32_t trunc_i(Ext v)
{
    // Casting a value outside the int32_t range is undefined, so it is caught first. The lower
    // limit is one below the smallest integer because -2147483648.5 still truncates to a valid
    // value.
    if (std::isnan(v) || v <= -2147483649.0L || v >= 2147483648.0L)
        return Val_Int_Indefinite;
    return static_cast<int32_t>(v);
}

int32_t round_i(Ext v)
{
    if (std::isnan(v))
        return Val_Int_Indefinite;
    // nearbyint follows the current rounding mode, by default half to even, so 2.5 gives 2 and 3.5
    // gives 4. trunc_i then does the range check.
    return trunc_i(std::nearbyint(v));
}

// A Zoom of 0 counts as 100 percent, which also keeps Doc_Screen_To_Doc from dividing by zero.
Ext zoom_factor(float Zoom)
{
    return (Zoom == 0 ? 100.0L : Ext(Zoom)) / 100.0L;
}

// Length in pixels at Doc_Screen_Dpi, the resolution that a Zoom of 100 refers to.
float px75(uint8_t Unit, float V)
{
    return Doc_Convert_Unit(Unit, unPix, Doc_Screen_Dpi, V);
}

bool is_image_kind(uint8_t Attr)
{
    return Attr == paImgS || Attr == paImgM || Attr == paImgC || Attr == paImgB;
}

// Clamps the stored index so that loops up to it stay inside the PiPs array whatever LastPiP
// holds.
int32_t last_pip(const TPxObj& Obj)
{
    return std::clamp(Obj.LastPiP, 0, Obj_Max_PiPs - 1);
}

bool is_corner(uint8_t h)
{
    return h >= srObj_Pt0 && h <= srObj_Pt3;
}
bool is_edge(uint8_t h)
{
    return h >= srObj_Pt01 && h <= srObj_Pt30;
}

// The corner on the edge that stays where it is while the opposite edge is dragged.
int fixed_corner(uint8_t h)
{
    // Handle Pt01 sits between corners 0 and 1, so corner 3 on the opposite edge 2-3 stays put.
    // Likewise Pt12 keeps 0 on edge 3-0, Pt23 keeps 0 on edge 0-1 and Pt30 keeps 1 on edge 1-2.
    switch (h) {
    case srObj_Pt01:
        return 3;
    case srObj_Pt12:
        return 0;
    case srObj_Pt23:
        return 0;
    default:
        return 1; // srObj_Pt30
    }
}

// The axis scale of an edge drag: top and bottom handles scale Y, left and right handles X.
TFloatPoint edge_scale(uint8_t h, float s)
{
    return (h == srObj_Pt01 || h == srObj_Pt23) ? TFloatPoint{100, s} : TFloatPoint{s, 100};
}

TFloatPoint mid(TFloatPoint a, TFloatPoint b)
{
    return Geo_Mid_Point(a, b);
}

// Moves Visible on one axis by Delta, keeping its size and clamping it to [0, PageSize].
void pan_axis(float& Lo, float& Hi, Ext Delta, float PageSize)
{
    // The size is taken before either end moves, since the clamps rebuild the other end from it.
    // With a page of 100 and a window of 75..95, a Delta of 10 gives 85..105, which is pulled back
    // to 80..100.
    const float size = float(Ext(Hi) - Lo);
    Lo = float(Lo + Delta);
    Hi = float(Hi + Delta);
    if (Lo < 0) {
        Lo = 0;
        Hi = size;
    }
    if (Hi > PageSize) {
        Lo = float(Ext(PageSize) - size);
        Hi = PageSize;
    }
}

void pan_by(TPxView& View, TFloatPoint CanvasShift)
{
    const Ext rw = Ext(View.Rendered.Right) - View.Rendered.Left;
    // Page units per canvas pixel. If 5 units are shown across 500 pixels, a shift of 100 pixels
    // moves the window by 1 unit. The width serves both axes because the zoom is the same on both.
    const Ext factor = (Ext(View.Visible.Right) - View.Visible.Left) / rw;
    if (View.ScrollV)
        pan_axis(View.Visible.Top, View.Visible.Bottom, CanvasShift.Y * factor, View.Page.Height);
    if (View.ScrollH)
        pan_axis(View.Visible.Left, View.Visible.Right, CanvasShift.X * factor, View.Page.Width);
}

// Fits the whole page into the canvas less fixed borders and writes only Rendered and Zoom;
// Visible and the scroll flags keep their values.
void fit_layout(TPxView& View, uint8_t LayoutFlag)
{
    const Ext d = LayoutFlag == 1 ? 54 : 64;
    const Ext aw = Ext(View.CanvasWidth) - 51;
    const Ext ah = Ext(View.CanvasHeight) - 17 - d;
    const Ext canvas_aspect = aw / ah;
    const Ext page_aspect = Ext(View.Page.Width) / View.Page.Height;
    Ext sw, sh;
    // A canvas relatively narrower than the page is limited by width, otherwise by height. For a
    // canvas of 1000 x 781 and d = 64 the free area is 949 x 700; a 2:1 page then gets 949 x
    // 474.5, with Left 25.5 and Top 159.75.
    if (!(canvas_aspect > page_aspect)) {
        sw = aw;
        sh = aw / page_aspect;
    } else {
        sw = ah * page_aspect;
        sh = ah;
    }
    TFloatRect& r = View.Rendered;
    r.Left = float((View.CanvasWidth - sw) / 2);
    r.Top = float((View.CanvasHeight - d - 17 - sh) / 2 + 47);
    r.Right = float(r.Left + sw);
    r.Bottom = float(r.Top + sh);
    View.Zoom = float((Ext(r.Right) - r.Left) / px75(View.Page.Unit, View.Page.Width) * 100);
}

// Shows the page at Percent and cuts the visible part down on each axis where the scaled page
// exceeds the free area. With 800 free pixels and a page 1000 pixels wide at 200 percent, sw is
// 2000, so vw becomes 400, sw becomes 800 and ScrollH is set.
void percent_layout(TPxView& View, float Percent)
{
    const TPxPageSize& pg = View.Page;
    const Ext aw = Ext(View.CanvasWidth) - 34;
    const Ext ah = Ext(View.CanvasHeight) - 64;
    Ext sw = px75(pg.Unit, float(Ext(pg.Width) * Percent / 100));
    Ext sh = px75(pg.Unit, float(Ext(pg.Height) * Percent / 100));
    float vw = pg.Width, vh = pg.Height;
    if (sw > aw) {
        vw = float(aw / sw * pg.Width);
        sw = aw;
    }
    if (sh > ah) {
        vh = float(ah / sh * pg.Height);
        sh = ah;
    }
    TFloatRect& r = View.Rendered;
    r.Left = float((aw - sw) / 2 + 17);
    r.Top = float((ah - sh) / 2 + 47);
    r.Right = float(r.Left + sw);
    r.Bottom = float(r.Top + sh);
    TFloatRect& v = View.Visible;
    // The earlier scroll position is kept where possible. A window running past the far edge is
    // pulled back first, and only then is a negative start raised to 0; Right and Bottom are
    // derived afterwards from the corrected start.
    if (v.Left + Ext(vw) > pg.Width)
        v.Left = float(Ext(pg.Width) - vw);
    v.Left = std::max(v.Left, 0.0f);
    if (v.Top + Ext(vh) > pg.Height)
        v.Top = float(Ext(pg.Height) - vh);
    v.Top = std::max(v.Top, 0.0f);
    v.Right = float(Ext(v.Left) + vw);
    v.Bottom = float(Ext(v.Top) + vh);
    // Computed back from what is really shown, so that Rendered, Visible and Zoom agree: 800
    // pixels for 400 page pixels gives 200.
    View.Zoom = float(sw / px75(pg.Unit, vw) * 100);
    View.ScrollV = pg.Height > vh ? 1 : 0;
    View.ScrollH = pg.Width > vw ? 1 : 0;
}

// Rotates Q by -R about its centre, scales it about its centre by S, turns it back by R about the new centre
// and moves it so that corner k is where it was.
void edge_resize_quad(TPxQuad& Q, float R, TFloatPoint S, int k)
{
    // Saved before anything moves, because turning and scaling about the centre shift this corner
    // too; the final offset cancels that drift.
    const TFloatPoint fixed = Q.Pt[k];
    Geo_Quad_Rotate(Q, Geo_Quad_Center(Q), -R);
    const TFloatPoint c = Geo_Quad_Center(Q);
    Geo_Quad_Scale(Q, c, S);
    Geo_Quad_Rotate(Q, Geo_Quad_Center(Q), R);
    Geo_Quad_Offset(Q, Geo_Sub_Points(fixed, Q.Pt[k]), 0);
}

// Turns every corner about Pivot by -R, scales it about Pivot by S and turns it back by R.
void edge_resize_about(TPxQuad& Q, TFloatPoint Pivot, float R, TFloatPoint S)
{
    for (auto& c : Q.Pt) {
        TFloatPoint p = Geo_Rotate_Point(c, Pivot, -R);
        p = Geo_Scale_Point(p, Pivot, S);
        c = Geo_Rotate_Point(p, Pivot, R);
    }
}

int32_t pts_count(const TPxPts& Pts)
{
    // Bounds loops over Pt even when Count is negative or larger than the array.
    return std::clamp(Pts.Count, 0, Pts_Max);
}

// Days since 1899-12-30 to a civil date of the proleptic Gregorian calendar.
void civil_from_days(int64_t days, int64_t& y, unsigned& m, unsigned& d)
{
    const int64_t z = days - 25569 + 719468; // days since 1970-01-01, shifted to an era starting 0000-03-01
    // Rounds down for negative z as well, so doe lies in 0..146096, the days of one 400-year
    // cycle.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = int64_t(yoe) + era * 400;
    // Day of a year that starts on 1 March, which puts the leap day at the very end and keeps the
    // month formula free of leap-year cases.
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February end the March-based year and so belong to the next civil year. Day
    // 25569 gives doe 135080, yoe 369, doy 306 and mp 10, hence 1 January of 1969 + 1 = 1970.
    y += m <= 2;
}

} // namespace

// ---- view and page ----

void Doc_Update_Zoom(TPxView& View, uint8_t LayoutFlag, float Percent)
{
    // Refreshes PageKind only if a document is open and its active page index is valid; otherwise
    // the old value stays. The layout below is done either way.
    if (Doc_Current) {
        const int32_t a = Doc_Current->Info.ActivePage;
        if (a >= 0 && a < Doc_Max_Pages)
            View.PageKind = Doc_Current->Pages[a].Attr;
    }
    if (View.ZoomStyle == zsZoomInFix)
        fit_layout(View, LayoutFlag);
    else if (View.ZoomStyle == zsZoomPercent)
        percent_layout(View, Percent);
}

// Moves the window so that the document point Grip comes to lie under Mouse. If Grip is drawn at x
// = 300 and the mouse is at 250, the shift of 50 moves Visible right and the picture left. Grip is
// in page units, Mouse in canvas pixels.
void Doc_Pan_View(TPxView& View, TFloatPoint Mouse, TFloatPoint Grip)
{
    const TFloatPoint g = Doc_To_Screen(View, View.Page.Unit, Grip, Doc_Screen_Dpi, false);
    pan_by(View, Geo_Sub_Points(g, Mouse));
}

void Doc_Pan_View_From(TPxView& View, TFloatPoint Start, TFloatPoint Current, const TFloatRect& Saved)
{
    // Each call starts again from the window saved at the beginning of the drag, so steps do not
    // add up and moving back after hitting a page edge restores the position.
    View.Visible = Saved;
    pan_by(View, Geo_Sub_Points(Start, Current));
}

void Doc_Scroll_View(TPxView& View, uint8_t Axis, float Position, float Range)
{
    // Axis 0 is vertical and 1 is horizontal; other values leave the view alone.
    if (Axis > 1)
        return;
    // A bar without a range has nowhere to go; dividing by it would leave Visible without a position.
    const Ext ratio = Range == 0 ? 0.0L : Ext(Position) / Range;
    float& lo = Axis == 0 ? View.Visible.Top : View.Visible.Left;
    float& hi = Axis == 0 ? View.Visible.Bottom : View.Visible.Right;
    const float page = Axis == 0 ? View.Page.Height : View.Page.Width;
    const float size = float(Ext(hi) - lo);
    // The bar position is a share of the whole page, and the end is then held at the page edge.
    // With a page of 200 and a window of 40, position 50 of 100 gives 100..140, and 95 gives 190,
    // pulled back to 160..200.
    lo = float(ratio * page);
    if (Ext(lo) + size > page)
        lo = float(Ext(page) - size);
    hi = float(Ext(lo) + size);
}

void Doc_Scroll_View(TPxView& View, uint8_t Axis, const TScrollBarPos& Bar)
{
    Doc_Scroll_View(View, Axis, float(Bar.Position), float(Bar.Max));
}

void Page_Guide_Lines(const TPxPageSize& Page, const TFloatRect& Rendered, const TFloatRect& Visible,
                      const TPxMargins& Margins, int32_t (&Lines)[13])
{
    // Page units per millimetre: the margins are multiplied by this whatever Margins.Unit says.
    Ext f;
    switch (Page.Unit) {
    case unPix:
        f = Ext(Page.Dpi) / 25.4L;
        break;
    case unCm:
        f = 0.1L;
        break;
    case unmm:
        f = 1.0L;
        break;
    default:
        f = 0.03937008L;
        break;
    }
    const Ext w = Page.Width, h = Page.Height;
    // Half the spine lies on each side of the page centre, and the fold is added outside it. On a
    // 400 mm wide page with Spine 10 and Fold 5 the middle guides fall at 190, 195, 200, 205 and
    // 210.
    const Ext c = w / 2, s = f * Margins.Spine / 2, b = f * Margins.Fold;
    const Ext xs[9] = {0, f * Margins.Left, c - s - b, c - s, c, c + s, c + s + b, w - f * Margins.Right, w};
    const Ext ys[4] = {0, f * Margins.Top, h - f * Margins.Bottom, h};
    const Ext vw = Ext(Visible.Right) - Visible.Left;
    // A practically empty window would make the division explode, so a fixed scale stands in. The
    // horizontal scale also serves the y positions below.
    const Ext k = vw < 0.001L ? -10000.0L : (Ext(Rendered.Right) - Rendered.Left) / vw;
    for (int i = 0; i < 9; ++i)
        Lines[i] = trunc_i(Rendered.Left + (xs[i] - Visible.Left) * k);
    for (int i = 0; i < 4; ++i)
        Lines[9 + i] = trunc_i(Rendered.Top + (ys[i] - Visible.Top) * k);
}

// Compares the object's bounds with Visible without converting units, so the object's coordinates
// must be in the page's unit.
bool Obj_Out_Of_View(const TPxView& View, const TPxObj& Obj)
{
    TFloatRect b;
    Obj_Bounds(Obj, b);
    if (!std::isfinite(b.Top))
        return true;
    // Grown by a tenth about its centre, so an object just beyond the edge still counts as in
    // view.
    b = Shp_Scale_Rect(b, 1.1f);
    if (std::isnan(b.Left) || std::fabs(b.Left) > 1000000.0f)
        return true; // the empty rectangle meets nothing
    const TFloatRect& v = View.Visible;
    // The intersection test takes integers; multiplying by 10 first keeps one decimal, so 2.57
    // becomes 25.
    const TRect rv{trunc_i(Ext(v.Left) * 10), trunc_i(Ext(v.Top) * 10), trunc_i(Ext(v.Right) * 10),
                   trunc_i(Ext(v.Bottom) * 10)};
    const TRect ro{trunc_i(Ext(b.Left) * 10), trunc_i(Ext(b.Top) * 10), trunc_i(Ext(b.Right) * 10),
                   trunc_i(Ext(b.Bottom) * 10)};
    TRect common;
    return !Geo_Rect_Intersect(rv, ro, common);
}

// Maps just two corners of the upright bounds of Pts, which is enough because the screen mapping
// does not rotate. An Index outside the page gives a zero rectangle.
TRect Obj_Screen_Rect(const TPxView& View, const TPxPage& Page, int32_t Index)
{
    if (Index < 0 || Index >= Page_Max_Objs)
        return TRect{};
    const TPxObj& obj = Page.Objs[Index];
    const TFloatRect b = Geo_Polygon_Bounds(obj.Pts);
    const TFloatPoint tl = Doc_To_Screen(View, obj.Unit, TFloatPoint{b.Left, b.Top}, Doc_Screen_Dpi, false);
    const TFloatPoint br =
        Doc_To_Screen(View, obj.Unit, TFloatPoint{b.Right, b.Bottom}, Doc_Screen_Dpi, false);
    return TRect{round_i(tl.X), round_i(tl.Y), round_i(br.X), round_i(br.Y)};
}

void Obj_Screen_Corners(const TPxView& View, const TPxPage& Page, int32_t Index, TFloatPoint (&Corners)[4])
{
    // Stays zero for a bad Index or a kind handled by neither branch, in which case all four
    // corners land where the document origin is drawn.
    TPxQuad q{};
    uint8_t unit = unInch;
    if (Index >= 0 && Index < Page_Max_Objs) {
        const TPxObj& obj = Page.Objs[Index];
        unit = obj.Unit;
        // A range test, so it depends on the order of the kind constants between paPoly1 and
        // paText.
        if ((obj.Attr >= paPoly1 && obj.Attr <= paText) || obj.Attr == paIDPhoto) {
            Shp_Oriented_Quad(obj.Pts, q, obj.Angle);
        } else if (is_image_kind(obj.Attr)) {
            q = obj.PiPs[0].ImgQuad;
            // The quad is stored in the unit of its PiP, which need not be that of the object.
            unit = obj.PiPs[0].Unit;
        }
    }
    for (int i = 0; i < 4; ++i)
        Corners[i] = Doc_To_Screen(View, unit, q.Pt[i], Doc_Screen_Dpi, false);
}

float Obj_PiP_Dpi(const TPxQuad& Quad, uint8_t Unit, TFloatPoint ImageSize)
{
    // Brings the quad's coordinates to pixels at 300 per inch, for example 300 / 2.54 = 118.11 per
    // centimetre; pixel coordinates are taken as they are.
    Ext f;
    switch (Unit) {
    case unPix:
        f = 1;
        break;
    case unCm:
        f = 118.11024L;
        break;
    case unmm:
        f = 11.811024L;
        break;
    default:
        f = 300;
        break;
    }
    TPxQuad q;
    for (int i = 0; i < 4; ++i)
        q.Pt[i] = TFloatPoint{float(Quad.Pt[i].X * f), float(Quad.Pt[i].Y * f)};
    Ext a = Geo_Quad_Area(q);
    // Keeps a collapsed quad from causing a division by zero.
    if (a == 0)
        a = 0.000001L;
    return float(300.0L * ImageSize.X * ImageSize.Y / a);
}

// Uses the page's own Dpi, not Doc_Screen_Dpi as the view functions do: 10 inches at 300 give
// 3000.
void Doc_Size_To_Px(const TPxPageSize& Size, int32_t& W, int32_t& H)
{
    W = round_i(Doc_Convert_Unit(Size.Unit, unPix, Size.Dpi, Size.Width));
    H = round_i(Doc_Convert_Unit(Size.Unit, unPix, Size.Dpi, Size.Height));
}

TFloatPoint Page_Get_Dim(const TPxPageSize& Size)
{
    return TFloatPoint{Size.Width, Size.Height};
}

void Page_Set_Margins(uint8_t Unit, TPxMargins& Margins, float Left, float Top, float Right, float Bottom,
                      float Spine, float Fold)
{
    // Cleared first, so a field not assigned below does not keep an old value.
    Margins = TPxMargins{};
    Margins.Unit = Unit;
    Margins.Left = Left;
    Margins.Top = Top;
    Margins.Right = Right;
    Margins.Bottom = Bottom;
    Margins.Spine = Spine;
    Margins.Fold = Fold;
}

void Page_Set_Colors(uint8_t Flag, TColor C1, TColor C2, TColor C3, TPxPageColors& Block)
{
    Block = TPxPageColors{};
    Block.Flag = Flag;
    Block.Color[0] = C1;
    Block.Color[1] = C2;
    Block.Color[2] = C3;
}

// ---- objects and handles ----

void Shp_Handle_Scale(const TPxQuad& Quad, uint8_t Handle, TFloatPoint Mouse, TFloatPoint& OldCentre,
                      TFloatPoint& NewCentre, TFloatPoint& Scale)
{
    // Set for every handle, whereas an unknown one leaves NewCentre and Scale untouched; a caller
    // that may pass such a handle has to preset Scale.
    OldCentre = Geo_Quad_Center(Quad);
    const TFloatPoint* p = Quad.Pt;
    // a is the anchor opposite the handle and h the handle itself: opposite corners, or the
    // midpoints of opposite edges.
    TFloatPoint a, h;
    switch (Handle) {
    case srObj_Pt0:
        a = p[2], h = p[0];
        break;
    case srObj_Pt1:
        a = p[3], h = p[1];
        break;
    case srObj_Pt2:
        a = p[0], h = p[2];
        break;
    case srObj_Pt3:
        a = p[1], h = p[3];
        break;
    case srObj_Pt01:
        a = mid(p[3], p[2]), h = mid(p[0], p[1]);
        break;
    case srObj_Pt12:
        a = mid(p[0], p[3]), h = mid(p[1], p[2]);
        break;
    case srObj_Pt23:
        a = mid(p[0], p[1]), h = mid(p[2], p[3]);
        break;
    case srObj_Pt30:
        a = mid(p[1], p[2]), h = mid(p[3], p[0]);
        break;
    default:
        return;
    }
    // Only movement along the line from the anchor counts, so sideways mouse motion does not
    // change the size.
    const TFloatPoint proj =
        is_corner(Handle) ? Geo_Project_Point(Mouse, a, h) : Geo_Project_Point(Mouse, a, OldCentre);
    const float dah = Geo_Distance(a, h);
    // Percentage by which the distance from the anchor changes; a quad with no extent gets 150
    // instead of a division by zero. For a square from (0,0) to (100,100) with corner 2 dragged to
    // (150,150), s is 150 and the centre moves from (50,50) to (75,75).
    const float s = dah == 0 ? 150.0f : float(Ext(Geo_Distance(a, proj)) / dah * 100);
    NewCentre = TFloatPoint{float(a.X + (Ext(OldCentre.X) - a.X) * s / 100),
                            float(a.Y + (Ext(OldCentre.Y) - a.Y) * s / 100)};
    // Both axes get the same value, even for an edge handle; the callers narrow it to one axis
    // with edge_scale.
    Scale = TFloatPoint{s, s};
}

// Tells whether a drag may go on: shrinking is refused once the diagonal is at or below MinSize,
// while enlarging is still allowed so that a small object can grow again. With MinSize 10 and a
// diagonal of 8, a scale of 90 fails and 110 passes.
bool Obj_Resize_Test(uint8_t Handle, TFloatPoint Mouse, const TPxObj& Obj, float MinSize)
{
    TPxQuad q;
    float size;
    if (Obj.Attr == paImgS || Obj.Attr == paImgM || Obj.Attr == paImgC) {
        q = Obj.PiPs[0].ImgQuad;
        size = Geo_Distance(q.Pt[0], q.Pt[2]);
    } else {
        Shp_Oriented_Quad(Obj.Pts, q, Obj.Angle);
        const TFloatRect b = Geo_Polygon_Bounds(Obj.Pts);
        size = Geo_Distance(TFloatPoint{b.Left, b.Top}, TFloatPoint{b.Right, b.Bottom});
    }
    // Preset to unchanged, because Shp_Handle_Scale does not write it for an unknown handle; then
    // the size alone decides.
    TFloatPoint oc, nc, s{100, 100};
    Shp_Handle_Scale(q, Handle, Mouse, oc, nc, s);
    return size > MinSize || s.X > 100 || s.Y > 100;
}

void Obj_Resize_Pts(uint8_t Handle, TFloatPoint Mouse, TPxPts& Pts, float Angle)
{
    if (is_corner(Handle)) {
        TPxQuad q;
        Shp_Oriented_Quad(Pts, q, Angle);
        TFloatPoint oc, nc, s;
        Shp_Handle_Scale(q, Handle, Mouse, oc, nc, s);
        // Reading and writing the same Pts is fine here, since Shp_Map_Points copies each point
        // before it overwrites it.
        Shp_Map_Points(Pts, Pts, oc, s.X, s.Y, nc);
    } else if (is_edge(Handle)) {
        const TFloatPoint c = Geo_Polygon_Center(Pts);
        TPxQuad q1, q2;
        // Taken before the points change: q1 records where the fixed corner was and is compared
        // with q2 at the end.
        Shp_Oriented_Quad(Pts, q1, Angle);
        TFloatPoint oc, nc, s;
        Shp_Handle_Scale(q1, Handle, Mouse, oc, nc, s);
        // The single-axis scale works along X or Y, so the shape has to be upright while it is
        // applied and is turned back afterwards.
        Geo_Polygon_Rotate(Pts, c, -Angle);
        const TFloatPoint axis = edge_scale(Handle, s.X);
        const int32_t n = pts_count(Pts);
        for (int32_t i = 0; i < n; ++i)
            Pts.Pt[i] = Geo_Scale_Point(Pts.Pt[i], c, axis);
        Geo_Polygon_Rotate(Pts, Geo_Polygon_Center(Pts), Angle);
        Shp_Oriented_Quad(Pts, q2, Angle);
        const int k = fixed_corner(Handle);
        // Scaling about the centre moves both edges; this shift brings the edge opposite the
        // handle back to its place.
        Geo_Polygon_Offset(Pts, Geo_Sub_Points(q1.Pt[k], q2.Pt[k]), 0);
    }
}

void Obj_Resize_Quad(uint8_t Handle, TFloatPoint Mouse, TPxQuad& Frame, TPxObj& Obj)
{
    // The loops below start at 1, so PiPs[0] changes only if the caller passes one of its quads as
    // Frame.
    const int32_t last = last_pip(Obj);
    if (is_corner(Handle)) {
        TFloatPoint oc, nc, s;
        Shp_Handle_Scale(Frame, Handle, Mouse, oc, nc, s);
        Geo_Quad_Map(Frame, oc, nc, s.X, s.Y, Frame);
        for (int32_t i = 1; i <= last; ++i) {
            Geo_Quad_Map(Obj.PiPs[i].ImgQuad, oc, nc, s.X, s.Y, Obj.PiPs[i].ImgQuad);
            Geo_Quad_Map(Obj.PiPs[i].FrameQuad, oc, nc, s.X, s.Y, Obj.PiPs[i].FrameQuad);
        }
    } else if (is_edge(Handle)) {
        // Read before Frame changes, as the same angle is needed for the frame and for all the
        // quads that follow it.
        const float r = Geo_Angle(Frame.Pt[0], Frame.Pt[1]);
        TFloatPoint oc, nc, s;
        Shp_Handle_Scale(Frame, Handle, Mouse, oc, nc, s);
        const TFloatPoint axis = edge_scale(Handle, s.X);
        const int k = fixed_corner(Handle);
        edge_resize_quad(Frame, r, axis, k);
        // Read after the resize, but edge_resize_quad has put corner k back, so this is also its
        // old position. Using it for the inner quads keeps them in step with the frame.
        const TFloatPoint pivot = Frame.Pt[k];
        for (int32_t i = 1; i <= last; ++i) {
            edge_resize_about(Obj.PiPs[i].ImgQuad, pivot, r, axis);
            edge_resize_about(Obj.PiPs[i].FrameQuad, pivot, r, axis);
        }
    }
}

// Resizes one quad on its own; a handle that is neither corner nor edge leaves it as it is.
void Obj_Resize_PiP(uint8_t Handle, TFloatPoint Mouse, TPxQuad& Quad)
{
    TFloatPoint oc, nc, s;
    if (is_corner(Handle)) {
        Shp_Handle_Scale(Quad, Handle, Mouse, oc, nc, s);
        Geo_Quad_Map(Quad, oc, nc, s.X, s.Y, Quad);
    } else if (is_edge(Handle)) {
        const float r = Geo_Angle(Quad.Pt[0], Quad.Pt[1]);
        Shp_Handle_Scale(Quad, Handle, Mouse, oc, nc, s);
        edge_resize_quad(Quad, r, edge_scale(Handle, s.X), fixed_corner(Handle));
    }
}

void Shp_Oriented_Quad(const TPxPts& Pts, TPxQuad& Quad, float Angle)
{
    const TFloatRect b0 = Geo_Polygon_Bounds(Pts);
    const TFloatPoint c = Shp_Rect_Center_F(b0);
    // Works on a copy, so the caller's points stay unturned. The points are turned upright, boxed,
    // and the box is turned back by Angle about the same centre c; a different centre would
    // displace the box from the shape.
    TPxPts turned = Pts;
    Geo_Polygon_Rotate(turned, c, -Angle);
    Quad = Shp_Rect_Corners(Geo_Polygon_Bounds(turned));
    Geo_Quad_Rotate(Quad, c, Angle);
}

void Shp_Map_Points(const TPxPts& Pts, TPxPts& Out, TFloatPoint OldCentre, float XScale, float YScale,
                    TFloatPoint NewCentre)
{
    const int32_t n = pts_count(Pts);
    // Carries over Count and any slots beyond it; skipped when both are the same object.
    if (&Out != &Pts)
        Out = Pts;
    for (int32_t i = 0; i < n; ++i) {
        const TFloatPoint p = Pts.Pt[i];
        // Distances from the old centre are scaled and laid off from the new one: a coordinate of
        // 120 with centre 100, scale 150 and new centre 200 becomes 230.
        Out.Pt[i] = TFloatPoint{float(NewCentre.X + (Ext(p.X) - OldCentre.X) * XScale / 100),
                                float(NewCentre.Y + (Ext(p.Y) - OldCentre.Y) * YScale / 100)};
    }
}

namespace {
void cover_bounds(const TFloatRect& b, TFloatPoint ImageSize, TPxQuad& Quad, float Factor)
{
    const Ext bw = Ext(b.Right) - b.Left, bh = Ext(b.Bottom) - b.Top;
    // The larger ratio wins, so the image leaves no gap and spills over on the other axis. Bounds
    // of 200 x 100 and an image of 100 x 100 give c = 2, hence 200 x 200 with 50 beyond the top
    // and the bottom. Factor scales the result about the same centre.
    const Ext c = std::max(bh / ImageSize.Y, bw / ImageSize.X) * Factor;
    const Ext w = ImageSize.X * c, h = ImageSize.Y * c;
    const Ext l = b.Left + (bw - w) / 2, t = b.Top + (bh - h) / 2;
    Quad = Geo_Quad(float(l), float(t), float(l + w), float(t), float(l + w), float(t + h), float(l),
                    float(t + h));
}
} // namespace

void Shp_Cover_Quad(const TPxPts& Pts, TFloatPoint ImageSize, TPxQuad& Quad, float Factor)
{
    cover_bounds(Geo_Polygon_Bounds(Pts), ImageSize, Quad, Factor);
}

void Shp_Cover_Cell_Quad(const TPxQuad& Cell, TFloatPoint ImageSize, TPxQuad& Quad, float Factor)
{
    // Covers the upright bounds of the cell, so a turned cell is covered as well.
    cover_bounds(Geo_Quad_Bounds(Cell, 0), ImageSize, Quad, Factor);
}

void Shp_Fit_Rect(const TFloatRect& Outer, const TFloatRect& Shape, TFloatRect& Out)
{
    // A side that is zero, negative or NaN counts as 1, which keeps the divisions below defined.
    auto positive = [](Ext v) { return v > 0 ? v : 1.0L; };
    const Ext ow = positive(Ext(Outer.Right) - Outer.Left), oh = positive(Ext(Outer.Bottom) - Outer.Top);
    const Ext sw = positive(Ext(Shape.Right) - Shape.Left), sh = positive(Ext(Shape.Bottom) - Shape.Top);
    const Ext m = sw / sh;
    Ext w, h;
    // The tighter side limits the size, the opposite choice to cover_bounds. An outer 200 x 100
    // and a square shape give 100 x 100, starting 50 from the left.
    if (ow / oh < m) {
        w = ow;
        h = std::min(oh, ow / m);
    } else {
        w = oh * m;
        h = oh;
    }
    const Ext l = Outer.Left + (ow - w) / 2, t = Outer.Top + (oh - h) / 2;
    Out = TFloatRect{float(l), float(t), float(l + w), float(t + h)};
}

void Shp_Fit_Size(TPoint Box, TPoint Shape, TPoint& Out)
{
    const Ext a = Box.Y == 0 ? 0.0L : Ext(Box.X) / Box.Y;
    const Ext f = Shape.Y == 0 ? 0.0L : Ext(Shape.X) / Shape.Y;
    // Same fitting in whole pixels, rounded down and without centring: a 3:1 shape in 200 x 100
    // gives 200 x 66. For a non-negative box f is above zero in this branch, so dividing by it is
    // fine.
    if (f > a)
        Out = TPoint{Box.X, trunc_i(Box.X / f)};
    else
        Out = TPoint{trunc_i(Box.Y * f), Box.Y};
}

void Shp_Delete_Point(TPxPts& Pts, int32_t Index)
{
    // The last point is not accepted. Shp_Drop_Near_Points never asks for it, as its loop stops
    // one short of the end and it drops the last point by lowering Count.
    if (Pts.Count > Pts_Max || Index < 0 || Index >= Pts.Count - 1)
        return;
    // Source and target overlap, which memmove permits and memcpy does not.
    std::memmove(&Pts.Pt[Index], &Pts.Pt[Index + 1], sizeof(TFloatPoint) * size_t(Pts.Count - 1 - Index));
    --Pts.Count;
}

int32_t Shp_Drop_Near_Points(TPxPts& Pts, float Tolerance)
{
    // A count from a damaged file beyond the slots is left for the repair to deal with.
    if (Pts.Count <= 0 || Pts.Count > Pts_Max)
        return 0;
    const int32_t before = Pts.Count;
    // The points form a closed outline, so the last one is a neighbour of the first.
    if (Shp_Points_Near(Pts.Pt[Pts.Count - 1], Pts.Pt[0], Tolerance))
        --Pts.Count;
    for (int32_t i = 0; i + 1 < Pts.Count; ++i)
        if (Shp_Points_Near(Pts.Pt[i], Pts.Pt[i + 1], Tolerance))
            Shp_Delete_Point(Pts, i);
    return Pts.Count == 0 ? 0 : before - Pts.Count;
}

bool Shp_Points_Near(TFloatPoint A, TFloatPoint B, float Tolerance)
{
    if (std::isnan(A.X) || std::isnan(A.Y) || std::isnan(B.X) || std::isnan(B.Y))
        return false;
    // Tested per axis and strictly, so the reach is a square and a Tolerance of 0 matches nothing,
    // not even equal points.
    return std::fabs(Ext(A.X) - B.X) < Tolerance && std::fabs(Ext(A.Y) - B.Y) < Tolerance;
}

float Shp_Norm_Angle(float Angle)
{
    // One remainder instead of stepping by 360, which never ends for infinities and for magnitudes where 360
    // is below the float spacing; an angle that is no number counts as none.
    if (!std::isfinite(Angle))
        return 0;
    // fmod keeps the sign of its first argument, so -30 stays -30 and becomes 330 below.
    float a = std::fmod(Angle, 360.0f);
    if (a < 0)
        a += 360.0f;
    // A tiny negative remainder rounds up to 360 itself.
    return a >= 360.0f ? 0.0f : a;
}

int32_t Shp_Snap_Angle(float Angle, float Step)
{
    const int32_t a = Val_Round(Angle);
    const int32_t st = Val_Round(Step);
    if (a == Val_Int_Indefinite)
        return 0;
    if (st < 1)
        return a; // an integer division by it would trap
    // The integer division drops the remainder, so the angle snaps towards zero and not to the
    // nearest step: with Step 15, 59 gives 45 and -50 gives -45.
    return trunc_i(Ext(a / st) * Step);
}

// ---- small helpers ----

void Shp_Swap_XY(TFloatPoint& P)
{
    std::swap(P.X, P.Y);
}

TFloatRect Shp_Rect_Around(TFloatPoint P, float R)
{
    return TFloatRect{float(Ext(P.X) - R), float(Ext(P.Y) - R), float(Ext(P.X) + R), float(Ext(P.Y) + R)};
}

TFloatRect Shp_Square_At(TFloatPoint TopLeft, int32_t N, float Size)
{
    const float d = float(Ext(N) * Size);
    TFloatRect r{TopLeft.X, TopLeft.Y, float(Ext(TopLeft.X) + d), float(Ext(TopLeft.Y) + d)};
    // A negative N or Size puts the far corner before the given point. At (20,20) with N = -2 and
    // Size 5 the square spans 10..20 on both axes.
    Val_Order_Floats(r.Left, r.Right);
    Val_Order_Floats(r.Top, r.Bottom);
    return r;
}

TFloatRect Shp_Scale_Rect(const TFloatRect& R, float Factor)
{
    const Ext cx = (Ext(R.Left) + R.Right) / 2, cy = (Ext(R.Top) + R.Bottom) / 2;
    // The absolute half sizes keep the result ordered even for a reversed rectangle or a negative
    // Factor. A side 0..10 with Factor 1.1 becomes -0.5..10.5.
    const Ext hw = std::fabs((Ext(R.Right) - R.Left) / 2 * Factor);
    const Ext hh = std::fabs((Ext(R.Bottom) - R.Top) / 2 * Factor);
    return TFloatRect{float(cx - hw), float(cy - hh), float(cx + hw), float(cy + hh)};
}

TFloatRect Shp_Inflate_Rect(const TFloatRect& R, float Margin)
{
    return TFloatRect{float(Ext(R.Left) - Margin), float(Ext(R.Top) - Margin), float(Ext(R.Right) + Margin),
                      float(Ext(R.Bottom) + Margin)};
}

TPoint Shp_Rect_Center(const TRect& R)
{
    return TPoint{round_i((Ext(R.Left) + R.Right) / 2), round_i((Ext(R.Top) + R.Bottom) / 2)};
}

TFloatPoint Shp_Rect_Center_F(const TFloatRect& R)
{
    return TFloatPoint{float((Ext(R.Left) + R.Right) / 2), float((Ext(R.Top) + R.Bottom) / 2)};
}

void Shp_Rect_Aspect(const TFloatRect& R, float& W, float& H, float& Aspect)
{
    Shp_Aspect_Of(float(Ext(R.Right) - R.Left), float(Ext(R.Bottom) - R.Top), W, H, Aspect);
}

void Shp_Aspect_Of(float Width, float Height, float& W, float& H, float& Aspect)
{
    W = Width;
    H = Height;
    Aspect = float(Ext(Width) / Height);
}

TRect Shp_Offset_Rect(const TRect& R, TPoint Delta)
{
    return TRect{R.Left + Delta.X, R.Top + Delta.Y, R.Right + Delta.X, R.Bottom + Delta.Y};
}

TFloatRect Shp_Offset_Rect_F(const TFloatRect& R, TFloatPoint Delta)
{
    return TFloatRect{float(Ext(R.Left) + Delta.X), float(Ext(R.Top) + Delta.Y),
                      float(Ext(R.Right) + Delta.X), float(Ext(R.Bottom) + Delta.Y)};
}

TPxQuad Shp_Rect_Corners(const TFloatRect& R)
{
    // Corner order is top left, top right, bottom right, bottom left. The handle cases in
    // Shp_Handle_Scale and fixed_corner rely on this numbering.
    return Geo_Quad(R.Left, R.Top, R.Right, R.Top, R.Right, R.Bottom, R.Left, R.Bottom);
}

bool Shp_Rect_Overlap(const TFloatRect& A, const TFloatRect& B)
{
    // Rectangles that merely touch count as overlapping, and a NaN coordinate makes the test fail.
    return A.Left <= B.Right && B.Left <= A.Right && A.Top <= B.Bottom && B.Top <= A.Bottom;
}

TFloatPoint Shp_Point_F(float X, float Y)
{
    return TFloatPoint{X, Y};
}

void Rnd_Assign_Bitmap(TBitmap*& Dst, const TBitmap* Src)
{
    // A missing target is created here and handed to the caller through the reference, so Dst is
    // set on return. If Src is null, a new bitmap keeps its 10 x 10 size and an existing one its
    // content.
    if (!Dst) {
        Dst = new TBitmap;
        Dst->SetPixelFormat(pf32bit);
        Dst->SetSize(10, 10);
    }
    if (Src && Src != Dst)
        Dst->Assign(*Src);
}

void Doc_Set_Drag_Info(TDragInfo& Info, const String& Kind, int32_t Value)
{
    Info.Kind = Kind;
    Info.Value = Value;
}

void Doc_Set_Stamp(TPxStamp& Stamp, double DateTime)
{
    // Cleared first, so a value that is rejected below leaves an empty stamp.
    Stamp = TPxStamp{};
    // Years 1..9999: -693593 .. 2958466 days.
    if (!std::isfinite(DateTime) || DateTime < -693593.0 || DateTime >= 2958466.0)
        return;
    // The whole part counts the days and the fraction, whatever the sign, the time of day.
    const int64_t ms =
        static_cast<int64_t>(std::nearbyint(std::fabs(static_cast<long double>(DateTime)) * 86400000.0L));
    // For -1.25 the magnitude is 108000000 ms, which splits into day -1 and a rest of 21600000 ms:
    // 29 December 1899, 06:00.
    const int64_t days = DateTime < 0 ? -(ms / 86400000) : ms / 86400000;
    const int64_t rest = ms % 86400000;
    int64_t y;
    unsigned m, d;
    civil_from_days(days, y, m, d);
    // Rounding to milliseconds can lift the last instant of year 9999 into year 10000, after the
    // first range check has passed.
    if (y < 1 || y > 9999)
        return;
    Stamp.Year = uint16_t(y);
    Stamp.Month = uint8_t(m);
    Stamp.Day = uint8_t(d);
    Stamp.Hour = uint8_t(rest / 3600000);
    Stamp.Minute = uint8_t(rest / 60000 % 60);
    Stamp.Second = uint8_t(rest / 1000 % 60);
}

void Doc_Set_Touch_Mode(bool On)
{
    g_touch_mode = On;
}
bool Doc_Get_Touch_Mode()
{
    return g_touch_mode;
}
void Doc_Set_Gesture(bool On)
{
    g_gesture = On;
}
bool Doc_Get_Gesture()
{
    return g_gesture;
}
int32_t Doc_Handle_Factor()
{
    return g_touch_mode ? 2 : 1;
}

// ---- units, bounds and canvas mapping ----

void Obj_Set_Outline(uint8_t Shown, TColor Colour, float Width, TPxOutLine& OutLine)
{
    OutLine = TPxOutLine{};
    OutLine.Shown = Shown;
    OutLine.Color = Colour;
    OutLine.Width = Width;
}

void Obj_Bounds(const TPxObj& Obj, TFloatRect& Bounds)
{
    // Image kinds are bounded by the quad of their first PiP, all others by their points.
    Bounds = is_image_kind(Obj.Attr) ? Geo_Quad_Bounds(Obj.PiPs[0].ImgQuad, 0) : Geo_Polygon_Bounds(Obj.Pts);
}

float Doc_Convert_Unit(uint8_t From, uint8_t To, float Dpi, float Value)
{
    // Comes before the range check, so equal units return Value unchanged even if the unit is
    // unknown; an unknown unit on one side only gives 0.
    if (From == To)
        return Value;
    if (From > unmm || To > unmm)
        return 0;
    const Ext v = Value, d = Dpi;
    Ext r = 0;
    switch (From) {
    case unPix:
        // Equal units have already returned, so each case has just three targets left and the last
        // alternative covers the third. Dpi matters only when one side is pixels: 2.54 cm at 300
        // gives 300.
        r = To == unCm ? v / d * 2.54L : To == unInch ? v / d : v / d * 25.4L;
        break;
    case unCm:
        r = To == unPix ? v / 2.54L * d : To == unInch ? v / 2.54L : v * 10;
        break;
    case unInch:
        r = To == unPix ? v * d : To == unCm ? v * 2.54L : v * 25.4L;
        break;
    case unmm:
        r = To == unPix ? v / 25.4L * d : To == unCm ? v / 10 : v / 25.4L;
        break;
    }
    return float(r);
}

TFloatPoint Doc_Convert_Point(uint8_t From, uint8_t To, TFloatPoint Point, float Dpi)
{
    return TFloatPoint{Doc_Convert_Unit(From, To, Dpi, Point.X), Doc_Convert_Unit(From, To, Dpi, Point.Y)};
}

void Doc_Next_Ruler_Unit(uint8_t& Unit)
{
    // Cycles pixels, centimetres, millimetres, inches and back to pixels; an unknown unit also
    // lands on pixels.
    switch (Unit) {
    case unPix:
        Unit = unCm;
        break;
    case unCm:
        Unit = unmm;
        break;
    case unmm:
        Unit = unInch;
        break;
    default:
        Unit = unPix;
        break;
    }
}

TFloatPoint Page_Size_Px(const TPxPage& Page)
{
    return Doc_Convert_Point(Page.Size.Unit, unPix, TFloatPoint{Page.Size.Width, Page.Size.Height},
                             Page.Size.Dpi);
}

// Reverses Doc_To_Screen at Doc_Screen_Dpi. VisibleTopLeft must already be in Unit, because it is
// added after the conversion without being converted itself.
TFloatPoint Doc_Screen_To_Doc(TFloatPoint ScreenPt, TFloatPoint RenderedTopLeft, TFloatPoint VisibleTopLeft,
                              uint8_t Unit, float Zoom)
{
    const Ext z = zoom_factor(Zoom);
    const TFloatPoint px{float((Ext(ScreenPt.X) - RenderedTopLeft.X) / z),
                         float((Ext(ScreenPt.Y) - RenderedTopLeft.Y) / z)};
    const TFloatPoint d = Doc_Convert_Point(unPix, Unit, px, Doc_Screen_Dpi);
    return TFloatPoint{float(Ext(VisibleTopLeft.X) + d.X), float(Ext(VisibleTopLeft.Y) + d.Y)};
}

TFloatPoint Doc_To_Screen(const TPxView& View, uint8_t Unit, TFloatPoint DocPt, float Dpi, bool Direct)
{
    const TFloatPoint p = Doc_Convert_Point(Unit, unPix, DocPt, Dpi);
    // Direct stops after the unit conversion, leaving out scroll position, zoom and canvas offset.
    if (Direct)
        return p;
    // The window is in the page's unit while DocPt may be in another, so both are brought to
    // pixels before they are subtracted. With Rendered.Left 50, Zoom 200, the window at 10 and the
    // point at 30, x is 50 + 2 * 20 = 90.
    const TFloatPoint v =
        Doc_Convert_Point(View.Page.Unit, unPix, TFloatPoint{View.Visible.Left, View.Visible.Top}, Dpi);
    const Ext z = zoom_factor(View.Zoom);
    return TFloatPoint{float(View.Rendered.Left + z * (Ext(p.X) - v.X)),
                       float(View.Rendered.Top + z * (Ext(p.Y) - v.Y))};
}

void Doc_Pts_To_Screen(const TPxView& View, uint8_t Unit, const TPxPts& Pts, TPxPts& Out, float Dpi,
                       bool Direct)
{
    const int32_t n = pts_count(Pts);
    // Built separately and assigned at the end, so Out may be the same object as Pts. Count is
    // passed on as it is, while only slots inside the array are converted.
    TPxPts r{};
    r.Count = Pts.Count;
    for (int32_t i = 0; i < n; ++i)
        r.Pt[i] = Doc_To_Screen(View, Unit, Pts.Pt[i], Dpi, Direct);
    Out = r;
}

void Doc_Quad_To_Screen(const TPxView& View, uint8_t Unit, const TPxQuad& Quad, TPxQuad& Out, float Dpi,
                        bool Direct)
{
    TPxQuad r;
    for (int i = 0; i < 4; ++i)
        r.Pt[i] = Doc_To_Screen(View, Unit, Quad.Pt[i], Dpi, Direct);
    Out = r;
}
