/*
 * Edits document, page and object records in place: transforms and fits, image ownership, page
 * counts, unit changes, and repair of loaded data. Most functions work on bare indices, so they
 * check or clamp an index or a stored count before it reaches the fixed slot arrays. Decoded
 * bitmaps are held by handle, and routines that move an image zero the handle left behind so that
 * one window owns it. Repair runs from the document down to pages and objects and settles each
 * count before anything loops over it. Resizing, zooming and rotating work on two kinds of
 * geometry, the outline points and the image and frame quads of the windows.
 */
#include "VCL_DivIvivad_Base_Ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <QString>

#include "Graphics.h"
#include "VCL_DivIvivad_Base_Geo.h"
#include "VCL_DivIvivad_Base_Text.h"

namespace {

// Highest window index, not the number of windows, so bounds and loops here use <=.
constexpr int32_t kMaxPiP = Obj_Max_PiPs - 1;

// Counts and indices read from a record are clamped to the record's slots before any loop uses them.
int32_t obj_count(const TPxPage& page)
{
    return std::clamp(page.ObjCount, 0, Page_Max_Objs);
}

int32_t page_count(const TPxDoc& doc)
{
    return std::clamp(doc.Info.PageCount, 0, Doc_Max_Pages);
}

// -1 when LastPiP is damaged beyond the window slots.
int32_t last_pip(const TPxObj& obj)
{
    // The -1 makes a loop of the form w = 0 to last run zero times, so a damaged object is passed
    // over without a separate test.
    return (obj.LastPiP >= 0 && obj.LastPiP <= kMaxPiP) ? obj.LastPiP : -1;
}

int32_t last_pip_clamped(const TPxObj& obj)
{
    // Unlike last_pip, a damaged value still yields a usable range: a negative one gives window 0
    // alone, one too large gives all the slots.
    return std::clamp(obj.LastPiP, 0, kMaxPiP);
}

bool has_image(const TPxPiP& pip)
{
    // A non-zero handle is not enough, since it may no longer resolve to a bitmap; both must hold
    // before pixels are used.
    return pip.Bitmap != 0 && Bmp_Handle_Get(pip.Bitmap) != nullptr;
}

// Mode 0 frees the bitmap; another mode only forgets the handle, for records whose bitmap is still
// held elsewhere.
void release(TPxBmpHandle& h, uint8_t mode)
{
    if (mode == 0)
        Bmp_Handle_Free(h);
    else
        h = 0;
}

void release_pip(TPxPiP& pip, uint8_t mode)
{
    release(pip.Bitmap, mode);
    release(pip.Mask, mode);
}

bool is_image_kind(uint8_t a)
{
    return a == paImgS || a == paImgM || a == paImgC;
}

TFloatPoint scale_xy(TFloatPoint p, float fx, float fy)
{
    return TFloatPoint{p.X * fx, p.Y * fy};
}

void scale_quad_xy(TPxQuad& q, float fx, float fy)
{
    for (auto& c : q.Pt)
        c = scale_xy(c, fx, fy);
}

float ratio_or_one(float n, float d)
{
    // Also catches NaN and overflow, so a bad size leaves coordinates as they are. With 10 over 8
    // the result is 1.25.
    return (d == 0 || !std::isfinite(n / d)) ? 1.0f : n / d;
}

} // namespace

bool Page_Obj_Valid(const TPxPage& Page, int32_t N)
{
    // Both limits are needed: ObjCount may be damaged and exceed the slots, and slots beyond
    // ObjCount hold no live object.
    return N >= 0 && N <= Page_Max_Objs - 1 && N < Page.ObjCount;
}

bool Doc_Obj_Valid(int32_t PageIndex, int32_t N)
{
    if (!Doc_Current || PageIndex < 0 || PageIndex > Doc_Max_Pages - 1 ||
        PageIndex >= Doc_Current->Info.PageCount)
        return false;
    return Page_Obj_Valid(Doc_Current->Pages[PageIndex], N);
}

bool Doc_Page_Valid(int32_t PageIndex)
{
    return Doc_Current && PageIndex >= 0 && PageIndex <= Doc_Max_Pages - 1 &&
           PageIndex <= Doc_Current->Info.PageCount - 1;
}

bool Obj_PiP_Valid(const TPxPage& Page, int32_t N, int32_t W)
{
    // The object test comes first because the last comparison already reads Objs[N].
    return Page_Obj_Valid(Page, N) && W >= 0 && W <= kMaxPiP && W <= Page.Objs[N].LastPiP;
}

uint8_t Obj_Get_Lock(const TPxPage& Page, int32_t N)
{
    return (N >= 0 && N < Page_Max_Objs) ? Page.Objs[N].Lock : 0;
}

// Returns the new lock, or 1 for an index outside the slots. An ID photo never becomes unlocked
// here: 0 and 2 lead to plLockMRZ and 1 to plLockRZ. Other objects switch between plLockMRZ and
// plLockNone, and a lock of 2 on them stays as it is.
uint8_t Obj_Toggle_Lock(TPxPage& Page, int32_t N)
{
    if (N < 0 || N >= Page_Max_Objs)
        return 1;
    TPxObj& o = Page.Objs[N];
    const uint8_t l = o.Lock;
    if (o.Attr == paIDPhoto) {
        if (l == 0 || l == 2)
            o.Lock = plLockMRZ;
        else if (l == 1)
            o.Lock = plLockRZ;
    } else if (l == 0) {
        o.Lock = plLockMRZ;
    } else if (l == 1) {
        o.Lock = plLockNone;
    }
    return o.Lock;
}

void Obj_Attr_Info(uint8_t Kind, TAttrRec& Info)
{
    Info = Obj_Attr_Info(Kind);
}

// Empties one window but keeps its quads and effects, so the frame cell stays in place for another
// image.
bool Obj_PiP_Clear(TPxPage& Page, int32_t N, int32_t W, uint8_t Mode)
{
    if (!Obj_PiP_Valid(Page, N, W))
        return false;
    TPxPiP& p = Page.Objs[N].PiPs[W];
    p.ImgID = -1;
    release_pip(p, Mode);
    return true;
}

// Releases bitmaps and masks but leaves each ImgID, so the windows still name their images and
// those can be decoded again.
bool Obj_Clear_PiPs(TPxObj& Obj, uint8_t Mode)
{
    const int32_t last = last_pip(Obj);
    if (last < 0)
        return false;
    for (int32_t w = 0; w <= last; ++w)
        release_pip(Obj.PiPs[w], Mode);
    return true;
}

void Page_Clear_PiPs(TPxPage& Page, uint8_t Mode)
{
    // Walks all the slots and not just the first ObjCount, so bitmaps held by slots past a wrong
    // count are reached too.
    for (auto& o : Page.Objs)
        Obj_Clear_PiPs(o, Mode);
}

void Doc_Clear_PiPs(TPxDoc& Doc)
{
    for (auto& p : Doc.Pages)
        Page_Clear_PiPs(p, 0);
}

// Returns 1 when an object was removed, else 0. Later objects move down one slot, so indices above
// N held by a caller are stale afterwards.
int32_t Page_Delete_Obj(TPxPage& Page, int32_t N, uint8_t Mode)
{
    if (!Page_Obj_Valid(Page, N))
        return 0;
    const int32_t count = obj_count(Page);
    // Must come before the move, which overwrites the only record of these handles.
    Obj_Clear_PiPs(Page.Objs[N], Mode);
    std::memmove((void*)&Page.Objs[N], (const void*)&Page.Objs[N + 1],
                 sizeof(TPxObj) * static_cast<size_t>(count - 1 - N));
    // After the shift the old last slot still holds a copy of the last object, handles included.
    // Clearing it keeps two slots from naming one bitmap. With 5 objects and N = 1, slots 2 to 4
    // move to 1 to 3 and slot 4 is cleared.
    for (int32_t i = count - 1; i < Page_Max_Objs; ++i)
        Obj_Init(Page.Objs[i], true);
    Page.ObjCount = count - 1;
    return 1;
}

void Page_Clear_Selection(TPxPage& Page)
{
    for (int32_t i = 0; i < obj_count(Page); ++i) {
        TPxObj& o = Page.Objs[i];
        o.Selected = 0;
        for (int32_t w = 0; w <= last_pip_clamped(o); ++w)
            o.PiPs[w].Selected = 0;
    }
}

// Turns a window image into a new single-image object at the end of the page. The image comes from
// Src when that holds a decoded bitmap, otherwise from window W of object N, which also supplies
// position and angle. Returns 0 without changing the page when the page is full, an index is out
// of range or neither side has a bitmap.
int32_t Obj_Create_From_PiP(TPxPage& Page, TPxPiP& Src, int32_t N, int32_t W)
{
    if (Page.ObjCount > Page_Max_Objs - 1 || Page.ObjCount < 0 || N < 0 || N >= Page_Max_Objs || W < 0 ||
        W > kMaxPiP)
        return 0;
    TPxPiP& from = Page.Objs[N].PiPs[W];
    const bool src_image = has_image(Src);
    if (!has_image(from) && !src_image)
        return 0;
    // The new object takes the first free slot and is named after it: with ObjCount 3 it becomes
    // slot 3, "Img3", and the count goes to 4.
    const int32_t k = Page.ObjCount;
    TPxObj& o = Page.Objs[k];
    Obj_Init(o, true);
    o.KindName.SetRaw("Img");
    const std::string name = "Img" + std::to_string(k);
    o.Name.SetRaw(name);
    o.Hint.SetRaw(name);
    o.Attr = paImgS;
    o.Visible = 1;
    o.Layer = 1;
    o.Selected = 1;
    o.Lock = plLockNone;
    o.Unit = unInch;
    o.Pos = Page.Objs[N].Pos;
    // The angle is read from the image's top edge, corner 0 to corner 1, so the object starts with
    // the tilt the image already has.
    o.Angle = Geo_Angle(from.ImgQuad[0], from.ImgQuad[1]);
    o.Color = 0xC0C0C0;
    std::memset((void*)&o.Pts, 0, sizeof(o.Pts));
    Obj_Set_Outline(0, 0xC0C0C0, 1.2f, o.OutLine);
    o.TextTag = 2;
    o.FontName.SetRaw("");
    o.FontHeight = 20.0f;
    o.FontStyles = 0;
    o.TextAlign = ptaLeft;
    o.CharSpacing = 100.0f;
    o.LineSpacing = 100.0f;
    std::memset((void*)&o.Text, 0, sizeof(o.Text));
    o.LastPiP = 0;
    TPxPiP& w0 = o.PiPs[0];
    w0.ImgID = from.ImgID;
    w0.Selected = 1;
    w0.DimWH = from.DimWH;
    w0.PrevScale = 100.0f;
    w0.Unit = unInch;
    w0.ImgQuad = from.ImgQuad;
    w0.FrameQuad = from.FrameQuad;
    w0.Efts = from.Efts;
    if (src_image) {
        // The whole record moves, mask included, so that no two windows own one bitmap.
        w0 = Src;
        Src.Bitmap = 0;
        Src.Mask = 0;
    } else {
        w0.Bitmap = from.Bitmap;
        from.Bitmap = 0;
    }
    // Raised last, once the slot is completely filled.
    Page.ObjCount = k + 1;
    return 1;
}

// Moves an image from one window to another and empties the source. With KeepGeometry above 0 the
// target keeps its own frame cell, but its image quad still comes from the source. False when the
// source has no decoded bitmap or both are the same window, where freeing the target would destroy
// the image being moved.
bool Obj_Xfer_PiP(TPxPiP& Src, TPxPiP& Dst, int32_t KeepGeometry)
{
    if (!has_image(Src) || &Src == &Dst)
        return false;
    // Saved now because the record copy below overwrites it.
    const TPxQuad frame = Dst.FrameQuad;
    Bmp_Handle_Free(Dst.Bitmap);
    Bmp_Handle_Free(Dst.Mask);
    Dst = Src;
    if (KeepGeometry > 0)
        Dst.FrameQuad = frame;
    // Dst now owns both handles; leaving them here would let the same bitmap be freed twice.
    Src.ImgID = -1;
    Src.Bitmap = 0;
    Src.Mask = 0;
    return true;
}

// Fills in a ready-made closed outline: the twelfth point repeats the first. Coordinates are
// fractions between 0.1 and 0.9 of a unit square, so they need scaling to a real size.
void Shp_Default_Polygon(uint8_t& Flag, TPxPts& Pts)
{
    static constexpr TFloatPoint kPts[12] = {{0.1f, 0.1f},  {0.2f, 0.1f}, {0.2f, 0.45f}, {0.57f, 0.1f},
                                             {0.71f, 0.1f}, {0.3f, 0.5f}, {0.75f, 0.9f}, {0.61f, 0.9f},
                                             {0.2f, 0.55f}, {0.2f, 0.9f}, {0.1f, 0.9f},  {0.1f, 0.1f}};
    std::memset((void*)&Pts, 0, sizeof(Pts));
    for (int i = 0; i < 12; ++i)
        Pts.Pt[i] = kPts[i];
    Pts.Count = 12;
    Flag = 1;
}

void Shp_Default_Polygon(TPxPts& Pts)
{
    uint8_t flag = 0;
    Shp_Default_Polygon(flag, Pts);
}

// Shifts outline, images and frame cells together. A damaged point count skips the outline only;
// the windows still move.
void Obj_Offset(TPxPage& Page, int32_t N, TFloatPoint Delta)
{
    if (N < 0 || N >= Page_Max_Objs)
        return;
    TPxObj& o = Page.Objs[N];
    if (o.Pts.Count >= 0 && o.Pts.Count <= Pts_Max)
        Geo_Polygon_Offset(o.Pts, Delta, 0);
    for (int32_t w = 0; w <= last_pip(o); ++w) {
        Geo_Quad_Offset(o.PiPs[w].ImgQuad, Delta, 0);
        Geo_Quad_Offset(o.PiPs[w].FrameQuad, Delta, 0);
    }
}

// Percent is relative to the present size, 100 changing nothing. Image kinds scale their windows
// and leave the outline points alone; other kinds scale only the points. With Centre.X 2 and
// Percent 150, a point at X 4 goes to 2 + 2 * 1.5 = 5.
void Obj_Zoom(TPxObj& Obj, TFloatPoint Centre, float Percent)
{
    if (is_image_kind(Obj.Attr)) {
        for (int32_t w = 0; w <= last_pip(Obj); ++w) {
            Geo_Quad_Scale(Obj.PiPs[w].ImgQuad, Centre, TFloatPoint{Percent, Percent});
            Geo_Quad_Scale(Obj.PiPs[w].FrameQuad, Centre, TFloatPoint{Percent, Percent});
        }
        return;
    }
    const int32_t n = std::clamp(Obj.Pts.Count, 0, Pts_Max);
    for (int32_t i = 0; i < n; ++i) {
        TFloatPoint& p = Obj.Pts.Pt[i];
        p.X = static_cast<float>(Centre.X + (double(p.X) - Centre.X) * Percent / 100.0);
        p.Y = static_cast<float>(Centre.Y + (double(p.Y) - Centre.Y) * Percent / 100.0);
    }
}

void Obj_Rotate_Points(TPxObj& Obj, TFloatPoint Centre, float Angle)
{
    const int32_t n = std::clamp(Obj.Pts.Count, 0, Pts_Max);
    // Points with X at -5000 or below are left unrotated, so such far-off marker values survive.
    for (int32_t i = 0; i < n; ++i)
        if (Obj.Pts.Pt[i].X > -5000.0f)
            Obj.Pts.Pt[i] = Geo_Rotate_Point(Obj.Pts.Pt[i], Centre, Angle);
    for (int32_t w = 0; w <= last_pip(Obj); ++w) {
        Geo_Quad_Rotate(Obj.PiPs[w].ImgQuad, Centre, Angle);
        Geo_Quad_Rotate(Obj.PiPs[w].FrameQuad, Centre, Angle);
    }
}

// Turns the object to an absolute angle by rotating through the difference from its present one,
// read from the first two outline points. An outline at 30 set to 45 turns by 15. With fewer than
// two points the present angle counts as 0 and the full Angle is applied.
void Obj_Set_Angle(TPxObj& Obj, TFloatPoint Centre, float Angle)
{
    const float current =
        (Obj.Pts.Count > 1 && Obj.Pts.Count <= Pts_Max) ? Geo_Angle(Obj.Pts[0], Obj.Pts[1]) : 0.0f;
    Obj_Rotate_Points(Obj, Centre, Angle - current);
}

void Obj_Scale_XY(TPxObj& Obj, const TPxPageSize& NewSize, const TPxPageSize& OldSize)
{
    if (Obj.Attr == paNone || Obj.Attr == paIDPhoto)
        return;
    // An old size of 0 (a damaged or unset page) scales nothing instead of dividing by zero.
    const float fx = ratio_or_one(NewSize.Width, OldSize.Width);
    const float fy = ratio_or_one(NewSize.Height, OldSize.Height);
    Obj.Pos = scale_xy(Obj.Pos, fx, fy);
    const int32_t n = std::clamp(Obj.Pts.Count, 0, Pts_Max);
    // Entries beyond the count are zeroed, so no leftover coordinates stay in the old scale.
    for (int32_t i = 0; i < Pts_Max; ++i)
        Obj.Pts.Pt[i] = i < n ? scale_xy(Obj.Pts.Pt[i], fx, fy) : TFloatPoint{0, 0};
    Obj.FontHeight *= fx;
    for (auto& w : Obj.PiPs) {
        scale_quad_xy(w.ImgQuad, fx, fy);
        scale_quad_xy(w.FrameQuad, fx, fy);
    }
}

// Gives the page a new size and carries its contents along. ID photos are moved but not resized,
// background images are stretched over the new page, and the rest scales with the two side ratios.
void Page_Resize(TPxPage& Page, TFloatPoint NewSize)
{
    float fx = 1, fy = 1;
    // If either old side is 0 both factors stay 1: the page takes the new size while ordinary
    // objects keep their coordinates.
    if (double(Page.Size.Width) * Page.Size.Height != 0) {
        fx = ratio_or_one(NewSize.X, Page.Size.Width);
        fy = ratio_or_one(NewSize.Y, Page.Size.Height);
    }
    Page.Size.Width = NewSize.X;
    Page.Size.Height = NewSize.Y;
    for (int32_t i = 0; i < obj_count(Page); ++i) {
        TPxObj& o = Page.Objs[i];
        if (o.Attr == paIDPhoto) {
            const TFloatPoint c = Geo_Polygon_Center(o.Pts);
            // Only the centre follows the page, so the photo keeps its physical size. With the
            // centre at X 4 and fx 1.5 the outline shifts by 6 - 4 = 2.
            if (o.Pts.Count > 0 && o.Pts.Count <= Pts_Max)
                Geo_Polygon_Offset(o.Pts, TFloatPoint{c.X * fx - c.X, c.Y * fy - c.Y}, 0);
        } else if (o.Attr == paImgB) {
            o.PiPs[0].ImgQuad = Geo_Quad_From_Rect(TFloatPoint{0, 0}, NewSize);
            o.PiPs[0].Unit = Page.Size.Unit;
        } else {
            o.Pos = scale_xy(o.Pos, fx, fy);
            const int32_t n = std::clamp(o.Pts.Count, 0, Pts_Max);
            for (int32_t k = 0; k < n; ++k)
                o.Pts.Pt[k] = scale_xy(o.Pts.Pt[k], fx, fy);
            o.FontHeight *= fy;
            for (int32_t w = 0; w <= last_pip(o); ++w) {
                scale_quad_xy(o.PiPs[w].ImgQuad, fx, fy);
                scale_quad_xy(o.PiPs[w].FrameQuad, fx, fy);
            }
        }
    }
}

// Only the image quad moves; the frame cell stays, so the picture slides behind its window.
// Rotating, setting the angle and plain scaling below follow the same rule.
void Obj_PiP_Move(TPxPiP& PiP, TFloatPoint Delta)
{
    Geo_Quad_Offset(PiP.ImgQuad, Delta, 0);
}

void Obj_PiP_Rotate(TPxPiP& PiP, TFloatPoint Centre, float Angle)
{
    Geo_Quad_Rotate(PiP.ImgQuad, Centre, Angle);
}

void Obj_PiP_Set_Angle(TPxPiP& PiP, TFloatPoint Centre, float Angle)
{
    Geo_Quad_Rotate(PiP.ImgQuad, Centre, Angle - Geo_Angle(PiP.ImgQuad[0], PiP.ImgQuad[1]));
}

void Obj_PiP_Scale(TPxPiP& PiP, TFloatPoint Centre, TFloatPoint Scale)
{
    Geo_Quad_Scale(PiP.ImgQuad, Centre, Scale);
}

// Scales the cell along with the image, so the visible crop stays the same.
void Obj_PiP_Scale_Both(TPxPiP& PiP, TFloatPoint Centre, TFloatPoint Scale)
{
    Geo_Quad_Scale(PiP.ImgQuad, Centre, Scale);
    Geo_Quad_Scale(PiP.FrameQuad, Centre, Scale);
}

// Top left of the image's bounding box, which for a rotated image is not one of its corners. Bad
// indices give (0, 0).
TFloatPoint Obj_PiP_Origin(const TPxPage& Page, int32_t N, int32_t W)
{
    if (N < 0 || N >= Page_Max_Objs || W < 0 || W > kMaxPiP)
        return TFloatPoint{0, 0};
    const TFloatRect b = Geo_Quad_Bounds(Page.Objs[N].PiPs[W].ImgQuad, 0);
    return TFloatPoint{b.Left, b.Top};
}

// Sizes the image to cover its opening: the frame cell for paImgM, the object's outline for other
// kinds. The proportions come from the decoded bitmap, so nothing changes while it is not loaded.
// The object's Pos then moves to the centre of the new quad.
void Obj_Fit_PiP(TPxObj& Obj, int32_t W)
{
    if (W < 0 || W > kMaxPiP)
        return;
    TPxPiP& p = Obj.PiPs[W];
    const TBitmap* b = p.Bitmap ? Bmp_Handle_Get(p.Bitmap) : nullptr;
    if (!b)
        return;
    const TFloatPoint size{float(b->Width()), float(b->Height())};
    TPxQuad q{};
    if (Obj.Attr == paImgM) {
        Shp_Cover_Cell_Quad(p.FrameQuad, size, q, Doc_Fit_Factor);
    } else {
        if (Obj.Pts.Count < 0 || Obj.Pts.Count > Pts_Max)
            return;
        Shp_Cover_Quad(Obj.Pts, size, q, Doc_Fit_Factor);
    }
    p.ImgQuad = q;
    Obj.Pos = Geo_Quad_Center(q);
}

// Window under the point, or -1. For paImgM the frame cells are tested from the last down to 1, so
// the later one wins where cells overlap, and window 0 is never returned. Single-image kinds
// answer 0 only when a decoded image lies under the point.
int32_t Obj_PiP_At(const TPxObj& Obj, TFloatPoint Point)
{
    switch (Obj.Attr) {
    case paImgM:
        if (Obj.Visible == 0)
            return -1;
        for (int32_t w = last_pip(Obj); w >= 1; --w)
            if (Geo_Point_In_Quad(Point, Obj.PiPs[w].FrameQuad))
                return w;
        return -1;
    case paNone:
    case paText:
        return -1;
    default:
        return (has_image(Obj.PiPs[0]) && Geo_Point_In_Quad(Point, Obj.PiPs[0].ImgQuad)) ? 0 : -1;
    }
}

bool Obj_Covers_Page(const TPxPage& Page, int32_t N)
{
    if (N < 0 || N >= Page_Max_Objs || N >= Page.ObjCount)
        return false;
    const TPxPiP& p = Page.Objs[N].PiPs[0];
    if (!has_image(p))
        return false;
    // Edge lengths are compared, not bounds, so rotation does not matter; position is not checked
    // at all. On a 10 by 8 page the top edge must measure 9.5 to 10.5 and the right edge 7.6 to
    // 8.4.
    const float top = Geo_Distance(p.ImgQuad[0], p.ImgQuad[1]);
    const float right = Geo_Distance(p.ImgQuad[1], p.ImgQuad[2]);
    const double w = Page.Size.Width, h = Page.Size.Height;
    return top >= 0.95 * w && top <= 1.05 * w && right >= 0.95 * h && right <= 1.05 * h;
}

// Reports which margin zones an object's bounds overlap, as bits: 1 left, 2 right, 4 top, 8
// bottom, and for text 16 a cover fold or 32 the middle of a double page. An object reaching into
// the left and top margins gives 5. Backgrounds and a paImgM in slot 0 give 0.
int32_t Obj_Guide_Flags(const TPxPage& Page, int32_t N)
{
    if (!Page_Obj_Valid(Page, N))
        return 0;
    const TPxObj& o = Page.Objs[N];
    if (o.Attr == paNone || o.Attr == paPage || o.Attr == paImgB || (o.Attr == paImgM && N == 0))
        return 0;
    const TPxMargins& m = Page.Margins;
    // Margins have their own unit and must be brought to the page's before they are compared with
    // its width and height.
    auto conv = [&](float v) { return Doc_Convert_Unit(m.Unit, Page.Size.Unit, Page.Size.Dpi, v); };
    const float L = conv(m.Left), T = conv(m.Top), R = conv(m.Right), B = conv(m.Bottom);
    const float S = conv(m.Spine), F = conv(m.Fold);
    const float W = Page.Size.Width, H = Page.Size.Height;
    TFloatRect b{};
    Obj_Bounds(o, b);
    auto hit = [&](float l, float t, float r, float bt) {
        return Shp_Rect_Overlap(b, TFloatRect{l, t, r, bt});
    };
    int32_t flags = 0;
    if (hit(0, 0, L, H))
        flags |= 1;
    if (hit(0, 0, W, T))
        flags |= 4;
    if (hit(W - R, 0, W, H))
        flags |= 2;
    if (hit(0, H - B, W, H))
        flags |= 8;
    if (o.Attr == paText) {
        // The centre line gets a width of 0.001 so that it can be tested as a rectangle.
        if ((Page.Attr == ppaPageDouble || Page.Attr == ppaEndPageDouble) && hit(W / 2, 0, W / 2 + 0.001f, H))
            flags |= 32;
        // The folds lie on either side of the spine, which is not tested itself. With W 20, S 1
        // and F 0.5 the bands are 9 to 9.5 and 10.5 to 11.
        if (Page.Attr == ppaCoverDouble &&
            (hit(W / 2 - S / 2 - F, 0, W / 2 - S / 2, H) || hit(W / 2 + S / 2, 0, W / 2 + S / 2 + F, H)))
            flags |= 16;
    }
    return flags;
}

// Counts filled windows by ImgID, decoded or not; an image used twice counts twice.
int32_t Page_Count_Images(const TPxPage& Page)
{
    int32_t n = 0;
    for (int32_t i = 0; i < obj_count(Page); ++i)
        for (int32_t w = 0; w <= last_pip(Page.Objs[i]); ++w)
            if (Page.Objs[i].PiPs[w].ImgID != -1)
                ++n;
    return n;
}

// Both ends are included and clipped to the page slots, not to PageCount. A From above To finds
// nothing.
bool Doc_Find_Page_Kind(const TPxDoc& Doc, int32_t From, int32_t To, uint8_t Kind)
{
    for (int32_t i = std::max(From, 0); i <= std::min(To, Doc_Max_Pages - 1); ++i)
        if (Doc.Pages[i].Attr == Kind)
            return true;
    return false;
}

namespace {

// Covers give 0 here, while a page of kind ppaNone counts as one side.
int32_t printable_sides(uint8_t attr)
{
    switch (attr) {
    case ppaNone:
    case ppaPageSingle:
    case ppaEndPageSingle:
        return 1;
    case ppaPageDouble:
    case ppaEndPageDouble:
        return 2;
    default:
        return 0;
    }
}

// Mode 1 weighs all pages, 2 inner pages, 3 covers, 4 end pages and 5 what printable_sides
// accepts. A double cover, a single page and a double page give 5, 3, 2, 0 and 3 in that order.
int32_t sides_of(uint8_t attr, int32_t mode)
{
    switch (mode) {
    case 1:
        return (attr == ppaPageDouble || attr == ppaCoverDouble || attr == ppaEndPageDouble ||
                attr == ppaCoverProduct)
                   ? 2
                   : 1;
    case 2:
        return attr == ppaPageSingle ? 1 : attr == ppaPageDouble ? 2 : 0;
    case 3:
        return attr == ppaCoverSingle ? 1 : (attr == ppaCoverDouble || attr == ppaCoverProduct) ? 2 : 0;
    case 4:
        return attr == ppaEndPageSingle ? 1 : attr == ppaEndPageDouble ? 2 : 0;
    case 5:
        return printable_sides(attr);
    default:
        return 0;
    }
}

} // namespace

int32_t Doc_Count_Sides(const TPxDoc& Doc, int32_t Mode)
{
    if (Mode == 0)
        return page_count(Doc);
    int32_t n = 0;
    for (int32_t i = 0; i < page_count(Doc); ++i)
        n += sides_of(Doc.Pages[i].Attr, Mode);
    return n;
}

// Running number of the last printable side on the page. For a cover, a single page and a double
// page the results are 0, 1 and 3. An index past the end is treated as the last page, and an empty
// document gives 0.
int32_t Doc_Side_Number(const TPxDoc& Doc, int32_t PageIndex)
{
    const int32_t last = std::min(Doc.Info.PageCount - 1, Doc_Max_Pages - 1);
    if (last < 0)
        return 0;
    const int32_t upto = std::clamp(PageIndex, 0, last);
    int32_t n = 0;
    for (int32_t i = 0; i <= upto; ++i)
        n += printable_sides(Doc.Pages[i].Attr);
    return n;
}

bool Doc_Uses_Image(const TPxDoc& Doc, int32_t ID)
{
    // -1 marks an empty window, so without this test it would match the first empty slot.
    if (ID == -1)
        return false;
    for (const auto& p : Doc.Pages)
        for (const auto& o : p.Objs)
            for (const auto& w : o.PiPs)
                if (w.ImgID == ID)
                    return true;
    return false;
}

// Adds to Used without clearing it, so several sources can be gathered in one set. All slots are
// scanned whatever the stored counts say, which keeps an image listed even when a count is wrong.
void Doc_Used_Images(const TPxDoc& Doc, std::unordered_set<int32_t>& Used)
{
    // Most slots are empty and a photo fills its frame's windows in a run: skip both before hashing.
    int32_t last = -1;
    for (const auto& p : Doc.Pages)
        for (const auto& o : p.Objs)
            for (const auto& w : o.PiPs)
                if (w.ImgID != -1 && w.ImgID != last) {
                    last = w.ImgID;
                    Used.insert(last);
                }
}

// Converts each object's outline from its own unit to the page's, then records the new unit so
// that a later call does not take the points for old ones. Windows carry their own Unit and are
// not converted here.
void Page_Set_Unit(TPxPage& Page)
{
    const uint8_t unit = Page.Size.Unit;
    TPxView view; // the fit measures at 75 dpi; the view only has to say zoom 100
    view.Zoom = 100;
    view.Page = Page.Size;
    for (int32_t i = 0; i < obj_count(Page); ++i) {
        TPxObj& o = Page.Objs[i];
        const int32_t n = std::clamp(o.Pts.Count, 0, Pts_Max);
        for (int32_t k = 0; k < n; ++k)
            o.Pts.Pt[k] = Doc_Convert_Point(o.Unit, unit, o.Pts.Pt[k], Doc_Screen_Dpi);
        o.Unit = TUnit(unit);
        if (o.Attr == paText)
            Txt_Fit_Box(view, o);
    }
}

void Doc_Set_Unit(TPxDoc& Doc)
{
    for (int32_t i = 0; i < page_count(Doc); ++i)
        Page_Set_Unit(Doc.Pages[i]);
}

float Txt_Pt_To_Inch(float Size)
{
    // The floor of 1/24 inch equals 3 points, the same minimum Txt_Inch_To_Pt applies. 36 points
    // give 0.5 inch, and 0.5 inch gives 36 back.
    return std::max(1.0f / 24.0f, Size / 72.0f);
}

int32_t Txt_Inch_To_Pt(float Inches)
{
    return std::max<int32_t>(3, Val_Round(Inches * 72.0f));
}

// Makes a document fit to be indexed. The page count comes first, because the active page check
// and both loops rely on it.
void Doc_Repair(TPxDoc& Doc)
{
    Doc.Info.PageCount = std::clamp(Doc.Info.PageCount, 0, Doc_Repair_Max_Pages);
    // The active page indexes the pages directly; a damaged one would point outside them.
    if (Doc.Info.ActivePage < 0 || Doc.Info.ActivePage >= std::max(Doc.Info.PageCount, 1))
        Doc.Info.ActivePage = 0;
    // Pages past the count are reset, so routines that scan all the slots find no leftovers there.
    for (int32_t i = Doc.Info.PageCount; i < Doc_Max_Pages; ++i)
        Page_Init(Doc.Pages[i], true);
    for (int32_t i = 0; i < Doc.Info.PageCount; ++i)
        Page_Repair(Doc.Pages[i]);
}

// Clamps the object count, orders the objects, resets the unused slots and then repairs each
// object's text, windows and points.
void Page_Repair(TPxPage& Page)
{
    Page.ObjCount = std::clamp(Page.ObjCount, 0, Page_Repair_Max_Objs);
    Page_Backgrounds_First(Page);
    for (int32_t i = Page.ObjCount; i < Page_Max_Objs; ++i)
        Obj_Init(Page.Objs[i], true);
    for (int32_t i = 0; i < Page.ObjCount; ++i) {
        // An angle that is no number would turn every point drawn from it into none.
        if (!std::isfinite(Page.Objs[i].Angle))
            Page.Objs[i].Angle = 0;
        Obj_Repair_Text(Page.Objs[i]);
        Obj_Repair_PiPs(Page.Objs[i]);
        Obj_Repair_Points(Page.Objs[i]);
    }
}

// Moves backgrounds to the front, keeping the order within both groups. Kinds text, background,
// image, background are taken as 1, 3, 0, 2.
void Page_Backgrounds_First(TPxPage& Page)
{
    const int32_t n = std::clamp(Page.ObjCount, 0, Page_Repair_Max_Objs);
    // Only a background directly behind another kind means disorder; a page already in order is
    // left without copying.
    bool needed = false;
    for (int32_t i = 1; i < n && !needed; ++i)
        needed = Page.Objs[i].Attr == paImgB && Page.Objs[i - 1].Attr != paImgB;
    if (!needed)
        return;
    std::vector<int32_t> order;
    for (int32_t i = 0; i < n; ++i)
        if (Page.Objs[i].Attr == paImgB)
            order.push_back(i);
    for (int32_t i = 0; i < n; ++i)
        if (Page.Objs[i].Attr != paImgB)
            order.push_back(i);
    // The objects are read from a copy because writing in place would overwrite some that are
    // still to be placed.
    std::vector<TPxObj> copy(Page.Objs, Page.Objs + n);
    for (int32_t i = 0; i < n; ++i)
        std::memcpy((void*)&Page.Objs[i], (const void*)&copy[order[i]], sizeof(TPxObj));
}

void Obj_Repair_Text(TPxObj& Obj)
{
    if (Obj.Attr != paText)
        return;
    // Written as a negated comparison so that NaN is caught too; spacing is a percentage, with 100
    // as normal.
    if (!(Obj.CharSpacing > 1))
        Obj.CharSpacing = 100.0f;
    if (!(Obj.LineSpacing > 1))
        Obj.LineSpacing = 100.0f;
    static const char16_t* const kPlaceholders[] = {u"Text here",
                                                    u"글씨를 넣어",
                                                    u"글씨를 입력",
                                                    u"글자를 입력",
                                                    u"텍스트를 넣어",
                                                    u"텍스트를 입력",
                                                    u"여기에 글씨를 입력해 주세요",
                                                    u"프롤로그 내용을",
                                                    u"제목을 넣어",
                                                    u"제목을 입력",
                                                    u"내용을 넣어",
                                                    u"내용을 입력"};
    const std::u16string text = Txt_Buffer_Text(Obj.Text);
    // Trimmed and upper-cased so that leading blanks and letter case do not hide a prompt.
    const QString upper =
        QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())).trimmed().toUpper();
    for (const char16_t* p : kPlaceholders) {
        const qsizetype at = upper.indexOf(QString::fromUtf16(p).toUpper());
        // The prompt may start within the first ten characters. "Please text here" matches at 7
        // and the whole text is replaced; a prompt starting at 10 or later is taken as the user's
        // own text.
        if (at >= 0 && at <= 9) {
            Obj.Text = Doc_Default_Text;
            // The replaced wording survives as the hint, upper-cased and cut to 32 characters.
            Obj.Hint.Set(upper.left(32).toStdString());
            return;
        }
    }
}

void Obj_Repair_PiPs(TPxObj& Obj)
{
    Obj.LastPiP = std::clamp(Obj.LastPiP, 0, kMaxPiP);
    for (int32_t w = 0; w <= Obj.LastPiP; ++w)
        if (Obj.PiPs[w].Efts.Sharpen > 2)
            Obj.PiPs[w].Efts.Sharpen = 0;
    if (Obj.Attr != paImgM)
        return;
    // Each neighbouring pair of equal cells lets one window go from the end, whichever pair matched.
    const int32_t last = Obj.LastPiP;
    // Starts at 2 since window 0 is not a cell, and the lower limit leaves at least window 1.
    for (int32_t k = 2; k <= last && Obj.LastPiP >= 2; ++k)
        if (Geo_Quad_Equal(Obj.PiPs[k].FrameQuad, Obj.PiPs[k - 1].FrameQuad, 0.001f))
            --Obj.LastPiP;
}

// Cleans the outline and, for the polygon kinds, makes it run round closed.
void Obj_Repair_Points(TPxObj& Obj)
{
    TPxPts& p = Obj.Pts;
    p.Count = std::clamp(p.Count, 0, Pts_Max - 1);
    for (int32_t i = 0; i < p.Count; ++i) {
        // Replaced before near points are dropped, because comparisons with NaN are always false.
        if (std::isnan(p.Pt[i].X))
            p.Pt[i].X = 999999.0f;
        if (std::isnan(p.Pt[i].Y))
            p.Pt[i].Y = 999999.0f;
    }
    Shp_Drop_Near_Points(p, 0.001f);
    if (Obj.Attr >= paPoly1 && Obj.Attr <= paPoly9 && p.Count >= 3) {
        // A triangle A, B, C becomes the middle of AB, B, C, A, so the path starts and ends on one
        // straight edge.
        if (p.Count == 3) {
            const TFloatPoint first = p.Pt[0];
            p.Pt[3] = first;
            p.Pt[0] = Geo_Mid_Point(first, p.Pt[1]);
            p.Count = 4;
        } else if (p.Count <= 94) {
            const TFloatPoint last = p.Pt[p.Count - 1];
            if (!Shp_Points_Near(last, p.Pt[0], 0.001f) && !Shp_Points_Near(last, p.Pt[1], 0.001f)) {
                p.Pt[p.Count] = p.Pt[0];
                p.Pt[p.Count + 1] = p.Pt[1];
                p.Count += 2;
            }
        }
    }
    p.Count = std::min(p.Count, Pts_Max - 1);
}

void Page_Copy_For_Save(const TPxPage& Src, TPxPage& Dst)
{
    // Copying a page onto itself with memcpy is undefined, so that case skips straight to the
    // clearing.
    if (&Src != &Dst)
        std::memcpy((void*)&Dst, (const void*)&Src, sizeof(TPxPage));
    // The byte copy took the bitmap handles along; a stored page must not carry them.
    Page_Clear_Bitmap_Refs(Dst);
}

// Carries an old info block into the present record. Fields not assigned here, such as the page
// count, keep the value Info already had.
void Doc_Info_From_Old(const uint8_t (&Old)[Doc_Old_Info_Size], TPxDocInfo& Info)
{
    TPxDocInfo old{};
    // The old bytes are laid over the start of a zeroed record, so fields beyond the old size read
    // as zero. Strings are then passed on raw, without conversion.
    std::memcpy((void*)&old, Old, Doc_Old_Info_Size);
    Info.Author.SetRaw(old.Author.Raw());
    Info.EMail.SetRaw(old.EMail.Raw());
    Info.Remarks.SetRaw(old.Remarks.Raw());
    Info.Created = old.Created;
    Info.Modified = old.Modified;
    Info.PassFlag1 = old.PassFlag1;
    Info.PassFlag2 = old.PassFlag2;
    Info.Password.SetRaw(old.Password.Raw());
    Info.InfoVersion = 5;
}
