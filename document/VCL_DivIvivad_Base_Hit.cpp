/*
 * Works out what lies under a canvas point, what happens when a window's image is dropped
 * elsewhere, how window images are drawn clipped to an outline, and how pages are kept for undo.
 * The hit test maps the point into page coordinates for object bodies but compares handles, edges
 * and the rotation knob in canvas pixels. A drop passes a row of early cases and is then looked up
 * by source and target class. Drawing uses the target's alpha channel as a temporary stencil taken
 * from cached masks. Undo keeps up to three page snapshots without bitmap references, with Count
 * and Current shared by push and step.
 */
#include "VCL_DivIvivad_Base_Hit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Graphics.h"
#include "VCL_DivIvivad_Base_Comp.h"
#include "VCL_DivIvivad_Base_Ops.h"
#include "VCL_DivIvivad_Base_Render.h"
#include "_xGraphics.h"
#include "_xSystem_Win.h"
#include "_xSystem_Win_Asm.h"
#include "_xTypes.h"

// The overloads of Doc_Reset_Mouse and Obj_Xfer_Reset that take no record act on these two.
// Obj_Xfer_Action also reads Doc_Xfer.FloatPiP to learn whether an image is being carried.
TPxMouse Doc_Mouse;
TPxXfer Doc_Xfer;
// Canvas pixels, not page units, so the grab areas stay the same size at every zoom. The two sizes
// are half widths: 5 accepts offsets from -5 to +5 on both axes.
int32_t Doc_Handle_Size = 5;
int32_t Doc_Rota_Size = 8;
int32_t Doc_Rota_Distance = 19;
int32_t Doc_Edge_Distance = 30;

namespace {

// Highest valid window index of an object; window 0 is the one whose ImgQuad stands for the body
// of image kinds.
constexpr int32_t kMaxPiP = Obj_Max_PiPs - 1;

// A handle that is not 0 may still resolve to no bitmap, so both conditions have to hold before a
// window counts as filled.
bool has_image(const TPxPiP& pip)
{
    return pip.Bitmap != 0 && Bmp_Handle_Get(pip.Bitmap) != nullptr;
}

bool is_image_kind(uint8_t a)
{
    return a == paImgS || a == paImgM || a == paImgC || a == paImgB;
}

// Both borders count as inside. The square is aligned to the canvas axes even when the object it
// belongs to is turned.
bool in_square(TPoint p, TFloatPoint c, float half)
{
    return std::fabs(p.X - c.X) <= half && std::fabs(p.Y - c.Y) <= half;
}

// Takes a page point, not a canvas point. Image kinds are tested by window 0's quad alone, other
// kinds by their polygon; a point count outside 0..Pts_Max is refused before the polygon test
// receives the list.
bool body_contains(const TPxObj& o, TFloatPoint doc_pt)
{
    if (is_image_kind(o.Attr))
        return Geo_Point_In_Quad(doc_pt, o.PiPs[0].ImgQuad);
    if (o.Pts.Count < 0 || o.Pts.Count > Pts_Max)
        return false;
    return Geo_Point_In_Polygon(doc_pt, o.Pts);
}

// Entries 0..3 are the corners and entry 4 + k is the middle of the edge from corner k to the
// next, so entry 7 lies between corners 3 and 0. kHandles in Page_Hit_Test relies on this order.
void corners_and_mids(const TPxView& view, const TPxPage& page, int32_t i, TFloatPoint (&pts)[8])
{
    TFloatPoint c[4];
    Obj_Screen_Corners(view, page, i, c);
    for (int k = 0; k < 4; ++k) {
        pts[k] = c[k];
        pts[4 + k] = Geo_Mid_Point(c[k], c[(k + 1) % 4]);
    }
}

// Not owned: attaching stores the pointer and detaching only forgets it, so the list has to
// outlive its attachment.
TStringList* g_debug_lines = nullptr;
int32_t g_counter = 0;

} // namespace

// Fills only these four fields. DocPt, HandlePt and EdgeHover keep their values, which is why the
// hit test sets them separately.
void Doc_Set_Hit(TPxHit& Hit, uint8_t Region, uint8_t SubKind, int32_t PiPIndex, int32_t ObjIndex)
{
    Hit.Region = TSelRgn(Region);
    Hit.SubKind = SubKind;
    Hit.PiPIndex = PiPIndex;
    Hit.ObjIndex = ObjIndex;
}

void Doc_Get_Hit(const TPxHit& Hit, int32_t& ObjIndex, int32_t& PiPIndex)
{
    ObjIndex = Hit.ObjIndex;
    PiPIndex = Hit.PiPIndex;
}

void Doc_SelRgn_Name(uint8_t Region, String& Text)
{
    Text = Sel_Rgn_Text(Region);
}

String Doc_SelRgn_Name(uint8_t Region)
{
    return Sel_Rgn_Text(Region);
}

// The order of the tests is the order of precedence: ruler corner, document info corner, outside,
// then objects, and within the chosen object handles, edges and rotation knob. Each early return
// has filled region and indices, with -1 for no object or window.
void Page_Hit_Test(TPoint ScreenPt, const TPxView& View, const TPxPage& Page, TPxHit& Hit,
                   uint8_t LookThrough)
{
    const TFloatRect& r = View.Rendered;
    // Computed ahead of the early returns, so the page point is current for every region,
    // including points outside the page.
    Hit.DocPt =
        Doc_Screen_To_Doc(TFloatPoint{float(ScreenPt.X), float(ScreenPt.Y)}, TFloatPoint{r.Left, r.Top},
                          TFloatPoint{View.Visible.Left, View.Visible.Top}, View.Page.Unit, View.Zoom);
    Hit.SubKind = 0;
    Hit.EdgeHover = 0;
    const float sx = float(ScreenPt.X), sy = float(ScreenPt.Y);
    // The 17 x 17 square diagonally above and left of the page. With Rendered at 40, 40 it covers
    // 23..39 on both axes; 40 itself already belongs to the page.
    if (sx >= r.Left - 17 && sx < r.Left && sy >= r.Top - 17 && sy < r.Top) {
        Doc_Set_Hit(Hit, srRuler, 0, -1, -1);
        return;
    }
    // The bottom left corner of the canvas, 18 pixels each way. It has to come before the outside
    // test, which would claim the corner wherever the page does not reach it.
    if (in_square(ScreenPt, TFloatPoint{0, View.CanvasHeight}, 18)) {
        Doc_Set_Hit(Hit, srDocInfo, 0, -1, -1);
        return;
    }
    // The 17-pixel bands above and left of the page still pass, so handles sticking out there can
    // be found; to the right and below there is no such band.
    if (sx < r.Left - 17 || sy < r.Top - 17 || sx > r.Right || sy > r.Bottom) {
        Doc_Set_Hit(Hit, srOutSide, 0, -1, -1);
        return;
    }
    // The stored count is limited to the array size because it drives the indexing in both
    // searches below.
    const int32_t count = std::clamp(Page.ObjCount, 0, Page_Max_Objs);
    // With touch input on the factor is 2, so an object is found up to 10 pixels from a handle
    // instead of 5.
    const float grab = float(Doc_Handle_Factor() * Doc_Handle_Size);
    int32_t found = -1;
    // Runs from the highest index down, so where objects overlap the higher index wins. The break
    // in the handle loop leaves only that inner loop; the found < 0 condition is what ends the
    // search after it.
    for (int32_t i = count - 1; i >= 0 && found < 0; --i) {
        const TPxObj& o = Page.Objs[i];
        if (o.Visible == 0)
            continue;
        if (body_contains(o, Hit.DocPt)) {
            found = i;
            break;
        }
        // Text objects and objects locked with plLockMRZ can be found by their body only, not by a
        // handle box reaching beyond it.
        if (o.Attr == paText || o.Lock == plLockMRZ)
            continue;
        TFloatPoint h[8];
        corners_and_mids(View, Page, i, h);
        for (const TFloatPoint& p : h)
            if (in_square(ScreenPt, p, grab)) {
                found = i;
                break;
            }
    }
    if (found < 0) {
        Doc_Set_Hit(Hit, srNone, 0, -1, -1);
        return;
    }
    int32_t chosen = found;
    const uint8_t found_kind = Page.Objs[found].Attr;
    // Looking through applies only when the first find is a paImgS or paImgC object. The search
    // then takes the topmost other object under the point, and image kinds must also have a window
    // there; if nothing qualifies, the first find stays chosen.
    if (LookThrough == 1 && (found_kind == paImgS || found_kind == paImgC)) {
        for (int32_t i = count - 1; i >= 0; --i) {
            if (i == found)
                continue;
            const TPxObj& o = Page.Objs[i];
            const bool inside = is_image_kind(o.Attr) ? Geo_Point_In_Quad(Hit.DocPt, o.PiPs[0].ImgQuad) &&
                                                            Obj_PiP_At(o, Hit.DocPt) != -1
                                                      : body_contains(o, Hit.DocPt);
            if (inside) {
                chosen = i;
                break;
            }
        }
    }
    const TPxObj& o = Page.Objs[chosen];
    uint8_t region = srObj;
    const uint8_t sub = Page.Objs[found].Lock;
    const int32_t pip = Obj_PiP_At(o, Hit.DocPt);
    // Single-image kinds report the whole object even though a window was met. In a paImgM object
    // an empty window also counts as the object, while the remaining kinds report srPiP for empty
    // windows too.
    if (pip != -1 && o.Attr != paImgS && o.Attr != paImgC && o.Attr != paImgB) {
        region = srPiP;
        if (o.Attr == paImgM && !has_image(o.PiPs[pip]))
            region = srObj;
    }
    // Handles are tested before edges because every corner and midpoint lies on an edge; the other
    // order would let the edge test swallow them on a selected object.
    if (o.Attr != paText) {
        static constexpr uint8_t kHandles[8] = {srObj_Pt0,  srObj_Pt1,  srObj_Pt2,  srObj_Pt3,
                                                srObj_Pt01, srObj_Pt12, srObj_Pt23, srObj_Pt30};
        TFloatPoint h[8];
        corners_and_mids(View, Page, chosen, h);
        for (int k = 0; k < 8; ++k)
            if (in_square(ScreenPt, h[k], float(Doc_Handle_Size))) {
                Doc_Set_Hit(Hit, kHandles[k], o.Lock, pip, chosen);
                return;
            }
        // Only the four corners in h[0..3] are used, giving the edges 0-1, 1-2, 2-3 and 3-0. The
        // distance counts on both sides of an edge, and returning here puts the edge ahead of the
        // rotation knob.
        if (o.Selected) {
            for (int k = 0; k < 4; ++k)
                if (Geo_Segment_Distance(TFloatPoint{sx, sy}, h[k], h[(k + 1) % 4]) <
                    float(Doc_Edge_Distance)) {
                    Hit.EdgeHover = 1;
                    Doc_Set_Hit(Hit, srObj, o.Lock, pip, chosen);
                    return;
                }
        }
    }
    // The knob lies Doc_Rota_Distance pixels from the object's centre. Over a window its direction
    // follows the top edge of that window's image quad instead of the object's angle, though it is
    // still measured from the object's centre.
    if (o.Selected) {
        const TFloatPoint centre = Doc_To_Screen(View, o.Unit, o.Pos, Doc_Screen_Dpi, false);
        float angle = o.Angle;
        if (region == srPiP && pip >= 0 && pip <= kMaxPiP)
            angle = Geo_Angle(o.PiPs[pip].ImgQuad[0], o.PiPs[pip].ImgQuad[1]);
        const TFloatPoint knob = Geo_Polar_Point(centre, angle, float(Doc_Rota_Distance));
        if ((region == srObj || region == srPiP) && in_square(ScreenPt, knob, float(Doc_Rota_Size))) {
            // The knob's canvas position is handed back only when it is hit; otherwise HandlePt
            // keeps its earlier value.
            Hit.HandlePt = knob;
            region = region == srObj ? srRotaObj : srRotaPiP;
        }
    }
    Doc_Set_Hit(Hit, region, sub, pip, chosen);
}

namespace {

// The values index kObjClassName, so both lists must keep the same order.
enum ObjClass : uint8_t
{
    ocNone,
    ocObj,
    ocImgC,
    ocImgS,
    ocImgM,
    ocImgB
};
// wcRgn stands for no window at all, wcPiPY for a window with an image and wcPiPN for an empty
// one. The values index kWinClassName.
enum WinClass : uint8_t
{
    wcRgn,
    wcPiPY,
    wcPiPN
};

const char* const kObjClassName[] = {"None", "Obj", "ImgC", "ImgS", "ImgM", "ImgB"};
const char* const kWinClassName[] = {"Rgn", "PiPY", "PiPN"};

// Indexed by the action code, 0..9. The decision below yields only 0, 2, 7, 8 and 9; the other
// entries serve Obj_Xfer_Action_Name.
const char* const kXferNames[10] = {"Xfer : xaNone",
                                    "Xfer : ETC : xaExit",
                                    "Xfer : xaCreateXfer",
                                    "Xfer : ETC : Create & Xfer & PoP",
                                    "Xfer : ETC : Xfer & Delete & StackClear",
                                    "Xfer : ETC : Xfer & Pop & Push",
                                    "Xfer : ETC : Xfer",
                                    "Xfer : xaXferPush",
                                    "Xfer : xaXferPushD",
                                    "Xfer : Skip"};

// Checked against the size of the slot array, not against ObjCount; an index of -1 becomes
// nullptr, which the class functions read as no object.
const TPxObj* obj_at(const TPxPage& page, int32_t i)
{
    return (i >= 0 && i < Page_Max_Objs) ? &page.Objs[i] : nullptr;
}

// Empty canvas, an unused slot and a text object all become ocNone. Where text has to be told
// apart, decide looks at the target's Attr itself.
ObjClass obj_class(const TPxObj* o)
{
    if (!o)
        return ocNone;
    switch (o->Attr) {
    case paNone:
    case paText:
        return ocNone;
    case paImgC:
        return ocImgC;
    case paImgS:
        return ocImgS;
    case paImgM:
        return ocImgM;
    case paImgB:
        return ocImgB;
    default:
        return ocObj;
    }
}

// An index outside 0..kMaxPiP, such as the -1 of a hit without a window, means the object itself.
WinClass win_class(const TPxObj* o, int32_t w)
{
    if (!o || w < 0 || w > kMaxPiP)
        return wcRgn;
    return has_image(o->PiPs[w]) ? wcPiPY : wcPiPN;
}

// Source class picks the outer case, target class the answer. For example a filled ImgM window
// dropped on bare canvas gives 2, on a text object 9 and on an Obj 7. Sources of class None, ImgC
// and ImgB give 0.
int32_t decide(ObjClass sc, WinClass sw, ObjClass tc, WinClass tw, const TPxObj* target, bool floating)
{
    const bool src_win = sw != wcRgn, dst_win = tw != wcRgn;
    switch (sc) {
    case ocObj:
        if (!src_win)
            return 0;
        if (tc == ocObj)
            return 7;
        if (tc == ocImgC)
            return 0;
        if (tc == ocImgM)
            return dst_win ? 7 : 2;
        return 2; // None, ImgS, ImgB
    case ocImgS:
        if (tc == ocImgM)
            return dst_win ? 8 : 0;
        return tc == ocObj ? 8 : 0;
    case ocImgM:
        if (!src_win)
            return 0;
        // Checked ahead of the source's fill state: between two ImgM objects it matters only
        // whether the drop landed on a window.
        if (tc == ocImgM)
            return dst_win ? 7 : 9;
        if (sw == wcPiPY) {
            switch (tc) {
            case ocNone:
                return (target && target->Attr == paText) ? 9 : 2;
            case ocObj:
                return 7;
            case ocImgC:
                return 9;
            case ocImgS:
                return 2;
            default:
                return 0;
            }
        }
        // The source window is empty here, so the answer depends on a floating image.
        // Obj_Xfer_Action has already returned Case III for an empty window with nothing floating.
        switch (tc) {
        case ocNone:
            return floating ? 2 : 0;
        case ocObj:
            return floating ? 7 : 0;
        case ocImgC:
            return 9;
        default:
            return 0;
        }
    default:
        return 0;
    }
}

} // namespace

// Returns an action code for kXferNames and puts either the case that stopped the drop or the
// class pair into Text. Dragging a filled ImgM window onto an empty window of an Obj gives 7 and
// the text "ImgM:PiPY Obj:PiPN". Nothing is moved here.
int32_t Obj_Xfer_Action(const TPxPage& Page, int32_t SrcObj, int32_t SrcPiP, int32_t DstObj, int32_t DstPiP,
                        String& Text)
{
    const TPxObj* src = obj_at(Page, SrcObj);
    const TPxObj* dst = obj_at(Page, DstObj);
    const bool floating = has_image(Doc_Xfer.FloatPiP);
    if (src && src->Attr == paImgB) {
        Text = "Case X";
        return 0;
    }
    if (SrcObj == DstObj && SrcPiP == DstPiP) {
        Text = "Case I";
        return 0;
    }
    // Dropping on the same object but on none of its windows does nothing, except for paImgM,
    // which goes on to the decision and gets 9 there.
    if (SrcObj == DstObj && DstPiP == -1 && !(dst && dst->Attr == paImgM)) {
        Text = "Case II";
        return 0;
    }
    // Without an image in the source window and none floating there is nothing to transfer.
    if (win_class(src, SrcPiP) != wcPiPY && !floating) {
        Text = "Case III";
        return 0;
    }
    if (src && src->Attr == paImgC) {
        Text = "Case IV";
        return 0;
    }
    const ObjClass sc = obj_class(src), tc = obj_class(dst);
    const WinClass sw = win_class(src, SrcPiP), tw = win_class(dst, DstPiP);
    Text = String(kObjClassName[sc]) + ":" + kWinClassName[sw] + " " + kObjClassName[tc] + ":" +
           kWinClassName[tw];
    return decide(sc, sw, tc, tw, dst, floating);
}

// A code outside the table leaves Text as it was, so the caller should not expect it to be
// emptied.
void Obj_Xfer_Action_Name(int32_t Code, String& Text)
{
    if (Code >= 0 && Code <= 9)
        Text = kXferNames[Code];
}

// Indices become -1, not 0, because 0 is a valid object and window. The floating image and its
// mask are released here, so whatever still needs them has to be taken over first.
void Obj_Xfer_Reset(TPxXfer& Xfer)
{
    Xfer.State = 0;
    Xfer.DstObj = Xfer.DstPiP = Xfer.SrcObj = Xfer.SrcPiP = Xfer.PressObj = Xfer.PressPiP = -1;
    Bmp_Handle_Free(Xfer.FloatPiP.Bitmap);
    Bmp_Handle_Free(Xfer.FloatPiP.Mask);
}

void Obj_Xfer_Reset()
{
    Obj_Xfer_Reset(Doc_Xfer);
}

namespace {

// Lets a window's quad go through the same outline path as an object's polygon; the points after
// the fourth stay zero.
TPxPts quad_points(const TPxQuad& q)
{
    TPxPts p{};
    for (int i = 0; i < 4; ++i)
        p.Pt[i] = q.Pt[i];
    p.Count = 4;
    return p;
}

// The target's alpha under a mask's box, put back where the mask does not fully cover a pixel (inside the
// shape the drawn photo's alpha stays).
class AlphaKeep
{
public:
    // Has to run before the mask is written into the target's alpha. If a bitmap is empty or the
    // mask misses the target, m_alpha stays empty and Restore does nothing.
    AlphaKeep(TBitmap* Target, TPoint At, const TBitmap* Mask) : m_at(At)
    {
        if (!Target || !Mask || Target->Empty() || Mask->Empty())
            return;
        Bmp_Force32(Target);
        Target->Canvas()->Release();
        // Clips the mask's box to the target. A mask 20 pixels wide placed at x = -3 on a target
        // 10 pixels wide keeps columns 0..9, which are mask columns 3..12.
        m_l = std::max(At.X, 0);
        m_t = std::max(At.Y, 0);
        m_r = std::min(At.X + Mask->Width(), Target->Width());
        m_b = std::min(At.Y + Mask->Height(), Target->Height());
        if (m_l >= m_r || m_t >= m_b)
            return;
        m_alpha.resize(size_t(m_r - m_l) * size_t(m_b - m_t));
        uint8_t* a = m_alpha.data();
        for (int y = m_t; y < m_b; ++y, a += m_r - m_l)
            Pix_Get_Alpha_Line(reinterpret_cast<const uint32_t*>(Target->ScanLine(y)) + m_l, a, m_r - m_l);
    }
    // Needs the same mask the constructor was given: the saved box comes from its size, and m_at
    // turns target rows and columns back into mask ones.
    void Restore(TBitmap* Target, const TBitmap* Mask) const
    {
        if (m_alpha.empty() || !Target || Target->PixelFormat() != pf32bit)
            return;
        Target->Canvas()->Release();
        const int bpp = Mask->BytesPerPixel();
        // Pixels are stored blue, green, red, so red is byte 2; masks with fewer than three bytes
        // a pixel are read at byte 0.
        const int red = bpp >= 3 ? 2 : 0;
        const uint8_t* a = m_alpha.data();
        if (bpp == 4) {
            for (int y = m_t; y < m_b; ++y, a += m_r - m_l)
                Pix_Put_Alpha_Unless_Red_Full(reinterpret_cast<uint32_t*>(Target->ScanLine(y)) + m_l, a,
                                              reinterpret_cast<const uint32_t*>(Mask->ScanLine(y - m_at.Y)) +
                                                  (m_l - m_at.X),
                                              m_r - m_l);
            return;
        }
        // The same rule pixel by pixel for other mask formats. The + 3 reaches the alpha byte of a
        // 32-bit target pixel, and a is stepped for skipped pixels too so that it stays in line.
        for (int y = m_t; y < m_b; ++y) {
            const uint8_t* m = Mask->ScanLine(y - m_at.Y) + (m_l - m_at.X) * bpp + red;
            uint8_t* d = Target->ScanLine(y) + 4 * m_l + 3;
            for (int x = m_l; x < m_r; ++x, d += 4, m += bpp, ++a)
                if (*m != 255)
                    *d = *a;
        }
    }

private:
    TPoint m_at;
    int m_l = 0, m_t = 0, m_r = 0, m_b = 0;
    std::vector<uint8_t> m_alpha;
};

// The outline masks of the last screen redraws. A mask depends only on the outline's points relative to it
// and on its size, and a redraw of an unchanged page asks for the same masks again; their anti-aliased fill
// and outline were most of a redraw's cost. Output renders draw each outline once, at print size, and are
// not kept.
class MaskCache
{
public:
    // The mask for Local in a W x H bitmap: a kept one, or one filled now and kept when Keep is set.
    const TBitmap* Get(const TPxPts& Local, int32_t W, int32_t H, bool Keep)
    {
        // A hit moves to the front while the others keep their order: with the match at index 2, A
        // B C becomes C A B. The entries used longest ago therefore end up last, where trimming
        // takes them.
        for (size_t i = 0; i < m_entries.size(); ++i)
            if (m_entries[i].W == W && m_entries[i].H == H && same(m_entries[i].Local, Local)) {
                std::rotate(m_entries.begin(), m_entries.begin() + long(i), m_entries.begin() + long(i) + 1);
                return m_entries.front().Mask.get();
            }
        TBitmap* mask = nullptr;
        Bmp_New_Fill(mask, W, H, 0);
        Rnd_Fill_Polygon_Edged(mask, Local, clWhite, 0.9f);
        // Masks not kept live in m_scratch until the next such request, so the returned pointer
        // must not be held beyond that.
        if (!Keep || int64_t(W) * H > kMaxPixels) {
            m_scratch.reset(mask);
            return mask;
        }
        // The new mask goes first and alone is within kMaxPixels by the test above, so the
        // trimming that follows cannot remove it and the returned pointer stays valid.
        m_entries.insert(m_entries.begin(), Entry{Local, W, H, std::unique_ptr<TBitmap>(mask)});
        int64_t total = 0;
        for (size_t i = 0; i < m_entries.size(); ++i) {
            total += int64_t(m_entries[i].W) * m_entries[i].H;
            // Cuts the list at the first entry that breaks either limit, dropping it and
            // everything older.
            if (i >= kMaxEntries || total > kMaxPixels) {
                m_entries.resize(i);
                break;
            }
        }
        return mask;
    }
    void Clear()
    {
        m_entries.clear();
        m_scratch.reset();
    }

private:
    static constexpr size_t kMaxEntries = 8;
    // 4,194,304 pixels, as much as one mask of 2048 x 2048; it limits both a single kept mask and
    // the sum of them all.
    static constexpr int64_t kMaxPixels = 4 << 20;
    struct Entry
    {
        TPxPts Local;
        int32_t W, H;
        std::unique_ptr<TBitmap> Mask;
    };
    // Compares the bytes of the points in use only. Coordinates that differ in the slightest count
    // as another outline, which costs a new fill but never yields a wrong mask.
    static bool same(const TPxPts& a, const TPxPts& b)
    {
        return a.Count == b.Count && std::memcmp(a.Pt, b.Pt, sizeof(a.Pt[0]) * size_t(a.Count)) == 0;
    }
    std::vector<Entry> m_entries; // the latest first
    std::unique_ptr<TBitmap> m_scratch;
};
MaskCache g_masks;

// Steps shared by both image drawers: clip the target's alpha to the outline, then draw the image rotated
// and scaled into the covered pixels. False when the outline lies off the canvas.
bool draw_clipped(TBitmap* target, const TPxView& view, const TPxPts& outline, uint8_t outline_unit,
                  const TPxPiP& pip, TBitmap* image, uint8_t direct, float dpi75, TPoint& centre, float& dpi,
                  TPxQuad& screen_quad)
{
    if (outline.Count < 1 || outline.Count > Pts_Max || !target || target->Empty())
        return false;
    TPxPts s{};
    Doc_Pts_To_Screen(view, outline_unit, outline, s, dpi75, direct != 0);
    const TFloatRect b = Geo_Polygon_Bounds(s);
    const TFloatRect canvas{0, 0, view.CanvasWidth, view.CanvasHeight};
    TFloatRect vis{};
    if (!Geo_Float_Rect_Intersect(b, canvas, vis))
        return false;
    // Rounded outward so that partly covered pixels at the rim are included.
    const int32_t vl = int32_t(std::floor(vis.Left)), vt = int32_t(std::floor(vis.Top));
    const int32_t vr = int32_t(std::ceil(vis.Right)), vb = int32_t(std::ceil(vis.Bottom));
    TPxPts local = s;
    // Moves the outline into the mask's own coordinates with a 2-pixel border for the soft edge. A
    // visible span of 10.4 to 50.2 gives vl = 10 and vr = 51: the mask is 45 wide, sits at canvas
    // x = 8, and canvas x = 10 becomes its column 2.
    Geo_Polygon_Offset(local, TFloatPoint{float(2 - vl), float(2 - vt)}, 0);
    // Only screen redraws are kept. The mask may belong to the cache, so the steps below must not
    // change it, or later redraws would reuse the altered shape.
    TBitmap* mask = const_cast<TBitmap*>(g_masks.Get(local, vr - vl + 4, vb - vt + 4, direct == 0));
    // The outline goes into the target's alpha only to steer the drawing below; the alpha the target had
    // outside the shape comes back afterwards, or the page around a shaped frame would turn transparent.
    const AlphaKeep kept(target, TPoint{vl - 2, vt - 2}, mask);
    Rnd_Alpha_From_Mask(target, TPoint{vl - 2, vt - 2}, mask);

    Doc_Quad_To_Screen(view, pip.Unit, pip.ImgQuad, screen_quad, dpi75, direct != 0);
    const TFloatPoint qc = Geo_Quad_Center(screen_quad);
    const float angle = Geo_Angle(screen_quad[0], screen_quad[1]);
    const float iw = float(std::max(1, image->Width())), ih = float(std::max(1, image->Height()));
    // Percent per axis: a top edge of 150 canvas pixels for an image 300 pixels wide gives 50. The
    // sizes are held at 1 or more to keep the division valid.
    const TFloatPoint scale{Geo_Distance(screen_quad[0], screen_quad[1]) / iw * 100.0f,
                            Geo_Distance(screen_quad[1], screen_quad[2]) / ih * 100.0f};
    centre = TPoint{Val_Round(qc.X), Val_Round(qc.Y)};
    // Taken from the quad in page units, not the canvas quad, so the resolution does not change
    // with the zoom.
    dpi = Obj_PiP_Dpi(pip.ImgQuad, pip.Unit, pip.DimWH);
    TFloatRect qv{};
    if (Geo_Float_Rect_Intersect(Geo_Quad_Bounds(screen_quad, 0), canvas, qv))
        Bmp_Draw_Rotated_Opaque(target, TRect{vl - 2, vt - 2, vr + 2, vb + 2}, image, centre, angle, scale,
                                255, 4, 1);
    // Runs even when the image quad missed the canvas and nothing was drawn, because the target's
    // alpha has been overwritten by the mask by then.
    kept.Restore(target, mask);
    return true;
}

} // namespace

// Costs only the refilling of masks at the next redraw; no mask pointer obtained earlier may be
// used afterwards.
void Obj_Masks_Release()
{
    g_masks.Clear();
}

// Draws window W clipped to its outline. Flags bit 0 adds the image's outline and bit 1 the frame
// cell's, so 3 asks for both. Dpi -1 and Centre -1000, -1000 come back when no image was placed.
void Obj_Draw_PiP(TBitmap* Target, const TPxView& View, int32_t W, const TPxObj& Obj, TPoint& Centre,
                  float& Dpi, uint8_t Flags, uint8_t Direct, float Dpi75)
{
    Dpi = -1.0f;
    Centre = TPoint{-1000, -1000};
    if (W < 0 || W > kMaxPiP || !Target)
        return;
    const TPxPiP& pip = Obj.PiPs[W];
    TBitmap* image = pip.Bitmap ? Bmp_Handle_Get(pip.Bitmap) : nullptr;
    // An empty window 0 has nothing to show; an empty window from 1 on may still get its frame
    // cell outline below.
    if (!image && W == 0)
        return;
    if (image) {
        // paImgS and paImgM show the whole image quad, other kinds cut the image by the object's
        // points. The unit has to follow the choice, since window and object each carry their own.
        const bool quad_clip = Obj.Attr == paImgS || Obj.Attr == paImgM;
        const TPxPts outline = quad_clip ? quad_points(pip.ImgQuad) : Obj.Pts;
        TPxQuad sq{};
        if (!draw_clipped(Target, View, outline, quad_clip ? pip.Unit : Obj.Unit, pip, image, Direct, Dpi75,
                          Centre, Dpi, sq))
            return;
        // With Direct 1 only the image is drawn, without the editing outlines.
        if (Direct == 1)
            return;
        if (Flags & 1)
            Rnd_Draw_Quad_Outline(Target, sq, Doc_Color_Image, 1);
    }
    if (Flags & 2) {
        TPxQuad fq{};
        Doc_Quad_To_Screen(View, pip.Unit, pip.FrameQuad, fq, Dpi75, Direct != 0);
        Rnd_Draw_Quad_Outline(Target, fq, Doc_Color_Frame_Cell, 1);
    }
}

// Previews the carried image in the shape of the object it would land in, on the active page.
// Nothing is drawn with Direct 1 or when DstObj is not a valid object, as after Obj_Xfer_Reset
// sets it to -1.
void Obj_Draw_Xfer_Image(TBitmap* Target, const TPxView& View, const TPxXfer& Xfer, uint8_t Direct,
                         float Dpi75)
{
    TBitmap* image = Xfer.FloatPiP.Bitmap ? Bmp_Handle_Get(Xfer.FloatPiP.Bitmap) : nullptr;
    if (!image || Direct == 1 || !Doc_Current)
        return;
    if (!Doc_Obj_Valid(Doc_Current->Info.ActivePage, Xfer.DstObj))
        return;
    const TPxObj& o = Doc_Current->Pages[Doc_Current->Info.ActivePage].Objs[Xfer.DstObj];
    const bool quad_clip = o.Attr == paImgS || o.Attr == paImgM;
    const TPxPts outline = quad_clip ? quad_points(Xfer.FloatPiP.ImgQuad) : o.Pts;
    TPoint centre{};
    float dpi = 0;
    TPxQuad sq{};
    draw_clipped(Target, View, outline, quad_clip ? Xfer.FloatPiP.Unit : o.Unit, Xfer.FloatPiP, image, Direct,
                 Dpi75, centre, dpi, sq);
}

// Snapshots are compared and stored in blocks, with the window bitmap references of the page read as 0
// (which equals copying it into the scratch page, clearing the references there and comparing whole pages).
// Neighbouring snapshots differ in a few objects only, so a slot takes only the blocks that differ from what
// it holds: a push reads each page involved once and writes little, where whole-page copies would write
// every slot in full.
namespace {

constexpr size_t kBlock = 4096;
// Rounded up, so the last block may be short: a page of 10,000 bytes would make three blocks of
// 4096, 4096 and 1808 bytes, the lengths block_len returns.
constexpr size_t kBlocks = (sizeof(TPxPage) + kBlock - 1) / kBlock;
constexpr size_t kRefOffset = offsetof(TPxPiP, Bitmap);
// Treats the pair as two handles side by side starting at Bitmap; the layout of TPxPiP has to keep
// them adjacent, or other bytes would be cleared.
constexpr size_t kRefSize = sizeof(TPxBmpHandle) * 2;

// Counts window by window, then object by object. With 5 windows an object, k = 12 would be window
// 2 of object 2. The ascending offsets let stored_block move forward without searching.
size_t ref_at(size_t k) // k-th bitmap-reference pair of the page, in ascending order
{
    const size_t obj = k / Obj_Max_PiPs, pip = k % Obj_Max_PiPs;
    return offsetof(TPxPage, Objs) + sizeof(TPxObj) * obj + offsetof(TPxObj, PiPs) + sizeof(TPxPiP) * pip +
           kRefOffset;
}
constexpr size_t kRefs = size_t(Page_Max_Objs) * Obj_Max_PiPs;

uint8_t* bytes(TPxPage& p)
{
    return reinterpret_cast<uint8_t*>(&p);
}
const uint8_t* bytes(const TPxPage& p)
{
    return reinterpret_cast<const uint8_t*>(&p);
}

size_t block_len(size_t b)
{
    return std::min(kBlock, sizeof(TPxPage) - b * kBlock);
}

// Block b of the page in its stored form: copied into buf with the references that fall into it cleared.
// Ref is the index of the first reference pair ending after the block's start; it moves along.
const uint8_t* stored_block(const TPxPage& page, size_t b, uint8_t* buf, size_t& ref)
{
    const size_t start = b * kBlock, end = start + block_len(b);
    std::memcpy(buf, bytes(page) + start, end - start);
    // A pair that straddles the block's start is not skipped, because its end still lies in this
    // block. Blocks must be asked for in ascending order with the same ref.
    while (ref < kRefs && ref_at(ref) + kRefSize <= start)
        ++ref;
    for (size_t k = ref; k < kRefs && ref_at(k) < end; ++k) {
        // Clears just the part inside this block. A pair starting 4 bytes before the end loses
        // those 4 bytes here and the rest with the next block.
        const size_t from = std::max(ref_at(k), start), to = std::min(ref_at(k) + kRefSize, end);
        std::memset(buf + (from - start), 0, to - from);
    }
    return buf;
}

void take_block(uint8_t* dst, const uint8_t* src, size_t n)
{
    if (std::memcmp(dst, src, n) != 0)
        std::memcpy(dst, src, n);
}

// The first block where the stored form of page and snap differ; kBlocks when they are equal.
size_t first_difference(const TPxPage& page, const TPxPage& snap)
{
    // Snap must already be in stored form, with its references zero; only the page's side is
    // cleared before comparing.
    alignas(64) uint8_t buf[kBlock];
    size_t ref = 0;
    for (size_t b = 0; b < kBlocks; ++b)
        if (std::memcmp(stored_block(page, b, buf, ref), bytes(snap) + b * kBlock, block_len(b)) != 0)
            return b;
    return kBlocks;
}

// slot := the stored form of page, from block `from` on.
void store_from(const TPxPage& page, TPxPage& slot, size_t from)
{
    alignas(64) uint8_t buf[kBlock];
    // Starting at pair 0 is right for every from, since the first call skips ahead to the pairs of
    // that block.
    size_t ref = 0;
    for (size_t b = from; b < kBlocks; ++b)
        take_block(bytes(slot) + b * kBlock, stored_block(page, b, buf, ref), block_len(b));
}

} // namespace

// The slots keep their bytes, but a Count of 0 makes them unreachable, and the next push
// overwrites slot 0.
void Doc_Undo_Reset()
{
    if (!Doc_Undo_Ring)
        return;
    Doc_Undo_Ring->Count = 0;
    Doc_Undo_Ring->Current = 0;
    Page_Clear_Bitmap_Refs(Doc_Undo_Ring->Scratch);
}

// Stores the page as the newest snapshot and returns true, or returns false when there is no ring
// or the page equals the current slot. Current is the slot the page was last saved to or restored
// from.
bool Doc_Undo_Push(const TPxPage& Page)
{
    TPxUndoRing* r = Doc_Undo_Ring;
    if (!r)
        return false;
    // Inconsistent counters restart the ring instead of indexing outside it. The max lets the
    // empty state through, where Count and Current are both 0.
    if (r->Count < 0 || r->Count > 3 || r->Current < 0 || r->Current > 2 ||
        r->Current >= std::max(r->Count, 1)) {
        r->Count = 0;
        r->Current = 0;
    }
    if (r->Count == 0 && r->Current == 0) {
        r->Count = 1;
        store_from(Page, r->Slots[0], 0);
        return true;
    }
    const size_t diff = first_difference(Page, r->Slots[r->Current]);
    if (diff == kBlocks)
        return false;
    if (r->Current < 2) {
        r->Current += 1;
        // Saving after stepping back discards the snapshots that lay ahead: with Count 3 and
        // Current 0 the page goes to slot 1 and Count becomes 2.
        r->Count = r->Current + 1;
        store_from(Page, r->Slots[r->Current], 0);
        return true;
    }
    // The ring is full: slots 0 <- 1 <- 2 <- page. Before the first difference slot 2 already equals the
    // page, so there only the two older slots move down.
    TPxPage& s0 = r->Slots[0];
    TPxPage& s1 = r->Slots[1];
    TPxPage& s2 = r->Slots[2];
    alignas(64) uint8_t buf[kBlock];
    size_t ref = 0;
    for (size_t b = diff; b < kBlocks; ++b) {
        const size_t at = b * kBlock, n = block_len(b);
        // Within each block the oldest slot is written first; the reverse order would copy the new
        // page into all three slots.
        take_block(bytes(s0) + at, bytes(s1) + at, n);
        take_block(bytes(s1) + at, bytes(s2) + at, n);
        take_block(bytes(s2) + at, stored_block(Page, b, buf, ref), n);
    }
    for (size_t b = 0; b < diff; ++b) {
        const size_t at = b * kBlock, n = block_len(b);
        take_block(bytes(s0) + at, bytes(s1) + at, n);
        take_block(bytes(s1) + at, bytes(s2) + at, n);
    }
    r->Count = 3;
    return true;
}

// Direction 0 goes back, 1 forward; other values, and a step past either end, return false with
// page and ring unchanged. Changes not pushed before are lost, and the restored page holds no
// bitmap references, so its images have to be fetched again.
bool Doc_Undo_Step(TPxPage& Page, uint8_t Direction)
{
    TPxUndoRing* r = Doc_Undo_Ring;
    if (!r || r->Count <= 0 || r->Count > 3 || r->Current < 0 || r->Current >= r->Count)
        return false;
    if (Direction == 0) {
        if (r->Current <= 0)
            return false;
        --r->Current;
    } else if (Direction == 1) {
        if (r->Current >= r->Count - 1)
            return false;
        ++r->Current;
    } else {
        return false;
    }
    // Every window's bitmaps go, not only those up to LastPiP: the copy below overwrites all references.
    Page_Free_Bitmaps(Page);
    std::memcpy((void*)&Page, (const void*)&r->Slots[r->Current], sizeof(TPxPage));
    Page_Clear_Bitmap_Refs(Page);
    return true;
}

// Snapshots count as users because a step can bring their windows back. An ID of -1 marks a window
// without an image and is answered at once, or empty windows would match it.
bool Doc_Or_Undo_Uses_Image(const TPxDoc& Doc, const TPxUndoRing& Ring, int32_t ID)
{
    if (ID == -1)
        return false;
    if (Doc_Uses_Image(Doc, ID))
        return true;
    // Only slots below Count are live; those above may still hold discarded pages, whose images
    // must not count.
    const int32_t n = std::clamp(Ring.Count, 0, 3);
    for (int32_t s = 0; s < n; ++s)
        for (const auto& o : Ring.Slots[s].Objs)
            for (const auto& w : o.PiPs)
                if (w.ImgID == ID)
                    return true;
    return false;
}

// Collects the IDs in a single walk, for callers that would otherwise ask about each image in
// turn. Repeated IDs are absorbed by the set.
void Doc_Or_Undo_Used_Images(const TPxDoc& Doc, const TPxUndoRing& Ring, std::unordered_set<int32_t>& Used)
{
    Doc_Used_Images(Doc, Used);
    const int32_t n = std::clamp(Ring.Count, 0, 3);
    for (int32_t s = 0; s < n; ++s)
        for (const auto& o : Ring.Slots[s].Objs)
            for (const auto& w : o.PiPs)
                if (w.ImgID != -1)
                    Used.insert(w.ImgID);
}

// Ends the press and drag. With KeepPoints set the whole Hit record survives, though PressPt is
// cleared either way.
void Doc_Reset_Mouse(TPxMouse& Mouse, bool KeepPoints)
{
    Mouse.State = 0;
    Mouse.ButtonDown = 0;
    Mouse.SpotOff = 0;
    Mouse.PressPt = TFloatPoint{0, 0};
    Mouse.DragStarted = 0;
    if (KeepPoints)
        return;
    // -1000 serves as no position, since 0, 0 is a real point of the page.
    Mouse.Hit.DocPt = Mouse.Hit.HandlePt = Mouse.Hit.CurDocPt = TFloatPoint{-1000, -1000};
    Mouse.Hit.AngleStart = Mouse.Hit.AngleNow = Mouse.Hit.AngleDelta = 0;
    Mouse.Hit.Region = srNone;
    Mouse.Hit.SubKind = 0;
    Mouse.Hit.EdgeHover = 0;
    Mouse.Hit.ObjIndex = -1;
    Mouse.Hit.PiPIndex = -1;
}

void Doc_Reset_Mouse(bool KeepPoints)
{
    Doc_Reset_Mouse(Doc_Mouse, KeepPoints);
}

// Op 0 sets the counter to zero, 1 raises it, and other values only read it; the result is the
// value after the operation.
int32_t Rnd_Counter(uint8_t Op)
{
    if (Op == 0)
        g_counter = 0;
    else if (Op == 1)
        ++g_counter;
    return g_counter;
}

void Doc_Debug_Attach(TStringList* Lines)
{
    g_debug_lines = Lines;
}

// Without an attached list the line is dropped, so calls may stay in place while no one listens.
void Doc_Debug_Line(const String& Text)
{
    if (g_debug_lines)
        g_debug_lines->Add(Sys_Clock_Text() + " " + Text);
}

void Doc_Debug_Detach()
{
    g_debug_lines = nullptr;
}

// Alpha is the top byte and the lower 24 bits are kept: 0x00112233 with alpha 0x80 becomes
// 0x80112233.
uint32_t Rnd_Set_Alpha(uint32_t Colour, uint8_t Alpha)
{
    return (Colour & 0x00FFFFFFu) | (uint32_t(Alpha) << 24);
}

uint8_t Rnd_Get_Alpha(uint32_t Colour)
{
    return uint8_t(Colour >> 24);
}

// 0xFEFFFFFF is the largest value whose top byte is below 255, so anything greater has full alpha
// whatever its colour.
bool Rnd_Alpha_Full(uint32_t Colour)
{
    return Colour > 0xFEFFFFFFu;
}
