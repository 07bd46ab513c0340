// Drawing one object of a page into a bitmap, on screen (75 pixels per inch at the view's zoom) and for
// output (the page at a resolution, without the view's offsets), pictures placed on the page, whole pages
// rendered with progress, and mask pictures stored in the image store.
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cmath>

#include "Application.h"
#include "VCL_DivIvivad.h"
#include "VCL_DivIvivad_Base_Ops.h"
#include "VCL_DivIvivad_Base_Render.h"
#include "VCL_DivIvivad_Base_Text.h"
#include "VCL_JpegTurbo.h"
#include "VCL_Lang.h"
#include "VCL_ProgressOSX.h"
#include "_xGraphics.h"

namespace {

// Rounds to the nearest whole pixel; in the default rounding mode halves go to the even neighbour,
// so 2.5 gives 2 and 3.5 gives 4. The value must be finite and fit an int, as the cast is
// undefined otherwise.
int rnd(float v)
{
    return static_cast<int>(std::nearbyint(v));
}

// The bounds of a quad on the target grown by Grow pixels, met with the target's rectangle; false when they
// do not meet.
bool clip_bounds(const TPxQuad& Q, const TPxView& View, TRect& Clip, int Grow = 0)
{
    const TFloatRect b = Geo_Quad_Bounds(Q, 0);
    // These tests must precede the casts below: converting NaN, infinity or a float beyond int's
    // range to int is undefined. NaN needs the isfinite calls, since it would slip through the 1e7
    // comparisons.
    if (!std::isfinite(b.Left) || !std::isfinite(b.Top) || !std::isfinite(b.Right) ||
        !std::isfinite(b.Bottom) || std::fabs(b.Left) > 1e7f || std::fabs(b.Right) > 1e7f ||
        std::fabs(b.Top) > 1e7f || std::fabs(b.Bottom) > 1e7f)
        return false;
    // Right and Bottom are exclusive and get one spare pixel for soft edges. Bounds from 10.4 to
    // 20.2 give 10 to 22 with Grow 0, and 12 to 20 with Grow -2, so a negative Grow pulls the
    // rectangle inwards.
    Clip.Left = std::max(0, static_cast<int>(std::floor(b.Left)) - Grow);
    Clip.Top = std::max(0, static_cast<int>(std::floor(b.Top)) - Grow);
    Clip.Right = std::min(rnd(View.CanvasWidth), static_cast<int>(std::ceil(b.Right)) + 1 + Grow);
    Clip.Bottom = std::min(rnd(View.CanvasHeight), static_cast<int>(std::ceil(b.Bottom)) + 1 + Grow);
    return Clip.Right > Clip.Left && Clip.Bottom > Clip.Top;
}

// Angle of the quad's first edge and the scale of its first and last edges against the picture's size.
bool quad_transform(const TPxQuad& Q, const TBitmap* Pic, float& Angle, TFloatPoint& Scale)
{
    // An empty picture would make the scale below divide by zero.
    if (!Pic || Pic->Empty())
        return false;
    Angle = Geo_Angle(Q[0], Q[1]);
    // The scale is in percent: a first edge of 150 pixels for a picture 300 wide gives 50. With
    // just one angle and two edge lengths taken, a skewed quad is drawn as a plain rotated
    // rectangle.
    Scale = TFloatPoint{Geo_Distance(Q[0], Q[1]) / Pic->Width() * 100.0f,
                        Geo_Distance(Q[0], Q[3]) / Pic->Height() * 100.0f};
    // A collapsed edge gives scale 0 and a NaN corner fails the comparison, so neither reaches the
    // drawing routines.
    return Scale.X > 0 && Scale.Y > 0 && std::isfinite(Scale.X) && std::isfinite(Scale.Y);
}

// Draws Pic into the quad Q given in Dst's coordinates offset by (Dx, Dy).
void draw_rotated(TBitmap* Dst, TBitmap* Pic, const TPxQuad& Q, int Dx, int Dy, uint8_t Opaque)
{
    float angle;
    TFloatPoint scale;
    if (!quad_transform(Q, Pic, angle, scale))
        return;
    const TFloatPoint c = Geo_Quad_Center(Q);
    // The centre is rounded before the whole-pixel offset is taken off, so a picture lands on the
    // same target pixel however its scratch bitmap was clipped. A centre at 350.4 with Dx 300
    // gives 50.
    const TPoint pos = Point(rnd(c.X) - Dx, rnd(c.Y) - Dy);
    const TRect clip = Rect(0, 0, Dst->Width(), Dst->Height());
    if (Opaque)
        Bmp_Draw_Rotated_Opaque(Dst, clip, Pic, pos, angle, scale, 255, 4, 1);
    else
        Bmp_Draw_Rotated(Dst, clip, Pic, pos, angle, scale, 255, 4, 1);
}

TRect bounds_rect(const TPxPts& P)
{
    const TFloatRect b = Geo_Polygon_Bounds(P);
    return Rect(rnd(b.Left), rnd(b.Top), rnd(b.Right), rnd(b.Bottom));
}

// Integer halves are cut, so edges 10 and 21 give 15.
TPoint rect_centre(const TRect& R)
{
    return Point((R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2);
}

// The pixel size of the picture placed in a window: the size recorded when it was placed (records that never
// had one keep the 1 x 1 of a new window), else the decoded
// bitmap's.
TFloatPoint placed_size(const TPxPiP& PiP, const TBitmap* Photo)
{
    // The warnings compute effective resolution from this size. A bitmap decoded for a small area
    // on screen may have fewer pixels than the picture itself, and would then report too low a
    // figure.
    if (PiP.DimWH.X > 1 && PiP.DimWH.Y > 1)
        return PiP.DimWH;
    return TFloatPoint{float(Photo->Width()), float(Photo->Height())};
}

// Tells whether a text object still holds its prompt. The comparison ignores case and outer
// blanks, and text that is empty after trimming counts as a prompt too.
bool is_placeholder(const TPxObj& Obj)
{
    const QString t = QString::fromStdU16String(Txt_Buffer_Text(Obj.Text)).trimmed().toUpper();
    if (t.isEmpty() || t == QStringLiteral("TEXT HERE"))
        return true;
    // These three texts must match as a whole, while the two further down may appear anywhere
    // inside the object's text. An empty entry cannot match here because t is known to be
    // non-empty.
    for (int id : {681, 682, 683})
        if (t == QString::fromStdU16String(Lang_Get_Text(id)).trimmed().toUpper())
            return true;
    for (int id : {685, 686}) {
        const QString s = QString::fromStdU16String(Lang_Get_Text(id)).trimmed().toUpper();
        // The empty test is needed because every string contains the empty string; without it, one
        // blank language entry would turn all text into placeholders.
        if (!s.isEmpty() && t.contains(s))
            return true;
    }
    return false;
}

// Walks the whole array rather than stopping at LastPiP, so pictures left in slots beyond the used
// ones are released too.
void free_pips(TPxObj& Obj)
{
    for (TPxPiP& p : Obj.PiPs) {
        Bmp_Handle_Free(p.Bitmap);
        Bmp_Handle_Free(p.Mask);
    }
}

// The scratch bitmaps are members that outlive a drawing call. Cutting them to 10 x 10 gives back
// buffers that can be page-sized at output resolution. Their content is lost, so users must set
// the size and clear them again before drawing.
void shrink_scratch(TBitmap& B)
{
    B.SetPixelFormat(pf32bit);
    B.SetSize(10, 10);
}

} // namespace

// Measures the upright box around the window on the target, so a rotated window asks for more than
// its own width: a 100 x 100 square turned by 45 degrees gives about 141 x 141. It is the decode
// size for a shape's windows.
TFloatPoint PiP_Screen_Size(const TPxView& View, const TPxPiP& PiP, uint8_t Output, float Dpi)
{
    TPxQuad q;
    Doc_Quad_To_Screen(View, PiP.Unit, PiP.FrameQuad, q, Dpi, Output != 0);
    const TFloatRect b = Geo_Quad_Bounds(q, 0);
    return TFloatPoint{b.Right - b.Left, b.Bottom - b.Top};
}

// Loads a window's picture from the store once. A window that already holds a bitmap keeps it even
// if Size has grown since, so the handle must be freed before a larger decode can happen. On
// failure the window stays without a bitmap and callers test the handle.
void TDivIvivad::PiP_Decode(TPxPiP& PiP, TFloatPoint Size)
{
    if (PiP.ImgID == -1 || Bmp_Handle_Get(PiP.Bitmap) || !m_file_db)
        return;
    String name;
    TBitmap* bmp = nullptr;
    TBitmap* mask = nullptr;
    bool has_mask = false;
    if (m_file_db->Get_Bitmap(PiP.ImgID, name, bmp, mask, PiP.Efts, Size, has_mask) && bmp) {
        // From here the handles own both bitmaps. The old mask handle is released before being
        // overwritten, or its bitmap would be lost; 0 stands for no mask. In the other branch
        // nothing took ownership, so whatever the store returned is freed there.
        PiP.Bitmap = Bmp_Handle_New(bmp);
        Bmp_Handle_Free(PiP.Mask);
        PiP.Mask = mask ? Bmp_Handle_New(mask) : 0;
    } else {
        Bmp_Free(bmp);
        Bmp_Free(mask);
    }
}

// Draws a picture that belongs to no object, placed by a quad in inches. It is built in
// m_composite, which covers just the clipped area, and then blended onto the target at that area's
// corner.
void TDivIvivad::Decal_Draw(TBitmap* Bmp, TBitmap* Picture, const TPxQuad& QuadInch, TPxView& View, float Dpi,
                            uint8_t Output)
{
    if (!Bmp || !Picture)
        return;
    TPxQuad q;
    Doc_Quad_To_Screen(View, unInch, QuadInch, q, Dpi, Output != 0);
    TRect clip;
    if (!clip_bounds(q, View, clip))
        return;
    m_composite.SetPixelFormat(pf32bit);
    m_composite.SetSize(clip.Right - clip.Left, clip.Bottom - clip.Top);
    // Starts fully transparent, so the blend leaves the target untouched wherever the picture does
    // not cover the scratch bitmap.
    m_composite.Image().fill(0);
    draw_rotated(&m_composite, Picture, q, clip.Left, clip.Top, 0);
    Rnd_Blend_At(Bmp, Point(clip.Left, clip.Top), &m_composite, 0, 0);
    shrink_scratch(m_composite);
}

// Entry point for drawing one object; the kind of object selects the method. Single pictures go to
// Obj_Draw_Image, multi-window frames to Obj_Draw_Frame, and shapes and text to Obj_Draw_Shape.
// Prefix matters for frames alone, which can save their cells as files.
void TDivIvivad::Obj_Draw(TBitmap* Bmp, TProgressOSX* Progress, TPxView& View, TPxObj& Obj, int32_t Index,
                          float Dpi, uint8_t Output, uint8_t Release, const String& Prefix)
{
    if (!Bmp || Obj_Out_Of_View(View, Obj))
        return;
    switch (Obj.Attr) {
    case paImgS:
    case paImgC:
    case paImgB:
        Obj_Draw_Image(Bmp, Progress, View, Obj, Index, Dpi, Output, Release);
        break;
    case paImgM:
        Obj_Draw_Frame(Bmp, Progress, View, Obj, Index, Dpi, Output, Release, Prefix);
        break;
    default:
        Obj_Draw_Shape(Bmp, Progress, View, Obj, Index, Dpi, Output, Release);
        break;
    }
}

// Draws from back to front: fill or grid, photo, screen marks, a picture being transferred,
// caption, then outline. Text leaves early after its own drawing. Decoding stores bitmap handles
// in Obj, so the object is changed by being drawn.
void TDivIvivad::Obj_Draw_Shape(TBitmap* Bmp, TProgressOSX* Progress, TPxView& View, TPxObj& Obj, int32_t,
                                float Dpi, uint8_t Output, uint8_t Release)
{
    // The count must stay strictly below the maximum because the closing point added further down
    // needs one free slot.
    const bool has_pts = Obj.Pts.Count > 0 && Obj.Pts.Count < Pts_Max_Points;
    float width = 1.2f;
    if (has_pts) {
        // Outline widths are in units of 1/75 inch. A width of 2 becomes 8 pixels at 300 dpi in
        // output, and 1 pixel on screen at zoom 50. Screen drawing below 75 dpi makes the line
        // four times wider.
        if (Output)
            width = Obj.OutLine.Width * Dpi / 75;
        else {
            width = Obj.OutLine.Width * View.Zoom / 100;
            if (Dpi < 75)
                width *= 4;
        }
    }
    TPxPts poly{};
    if (has_pts) {
        Doc_Pts_To_Screen(View, Obj.Unit, Obj.Pts, poly, Dpi, Output != 0);
        // Repeats the first point at the end so the outline closes; four corners become five
        // points.
        poly.Pt[poly.Count] = poly.Pt[0];
        poly.Count += 1;
    }
    const bool text = Obj.Attr == paText;
    // The top byte of a colour counts transparency, not opacity: 255 means nothing is filled.
    const bool empty = (Obj.Color >> 24) == 255;

    // Fill, or the empty-frame texture.
    if (has_pts && !text) {
        TPxFillStyle style;
        if (!empty) {
            Rnd_Set_Fill_Style(1, Obj.Color, 0, Obj.OutLine.Color, width, style);
            Rnd_Fill_Polygon_Styled(Bmp, poly, style, TPxFill{});
        } else {
            // On screen an empty shape gets a grid. In output it stays null, letting the page show
            // through, except for ID photos and renderings below 75 dpi.
            TBitmap* tex = nullptr;
            if (!Output)
                tex = Dpi >= 75 ? (ShowPreviewMode ? Doc_Shared.Grid64B : Doc_Shared.Grid64A)
                                : Doc_Shared.Grid24;
            else if (Obj.Attr == paIDPhoto || Dpi < 75)
                tex = Doc_Shared.Grid24;
            if (tex)
                Rnd_Fill_Poly_Texture(Bmp, tex, poly);
        }
    }

    if (text) {
        // Unfilled title and author placeholders never reach output.
        if (Output && (Release || Dpi == 300) && is_placeholder(Obj))
            return;
        // The box is fitted before its points are converted. They go into a fresh array because
        // poly was taken from the points as they stood before the fit.
        Txt_Fit_Box(View, Obj);
        TPxPts frame{};
        Doc_Pts_To_Screen(View, Obj.Unit, Obj.Pts, frame, Dpi, Output != 0);
        // FontHeight is in the object's unit. Half an inch at 75 dpi is 37.5 pixels, and 75 pixels
        // on screen at zoom 200; output ignores the zoom.
        const float size_px = Doc_Convert_Unit(Obj.Unit, unPix, Dpi, Obj.FontHeight);
        const float size = Output ? size_px : size_px * View.Zoom / 100;
        // Works on a copy, so the hint shown for an empty text is not stored as the object's text.
        TPxWStr shown = Obj.Text;
        if (shown.Len == 0) {
            const String hint = Obj.Hint.Get();
            Txt_WStr_To_Buffer(hint.empty() ? u"Text here" : QString::fromStdString(hint).toStdU16String(),
                               shown);
        }
        const TFloatPoint at = frame.Count > 0 ? frame.Pt[0] : TFloatPoint{0, 0};
        Txt_Draw(Bmp, at, Obj.Color, Obj.Angle, size, Obj.FontName.Get(), Obj.FontStyles, Obj.LineSpacing,
                 Obj.CharSpacing, Obj.TextAlign, shown, Output ? 100 : View.Zoom, 0);
        return;
    }

    // The shape's photo windows.
    const int32_t last = std::clamp(Obj.LastPiP, 0, Obj_Max_PiPs - 1);
    for (int32_t k = 0; k <= last; ++k) {
        TPxPiP& pip = Obj.PiPs[k];
        // Windows without a picture, or with one already decoded, skip the progress step as well
        // as the decode.
        if (pip.ImgID == -1 || Bmp_Handle_Get(pip.Bitmap))
            continue;
        PiP_Decode(pip, PiP_Screen_Size(View, pip, Output, Dpi));
        if (Progress)
            TProgressOSX::Progress_Step(Progress, Progress->Progress() + 1, QString());
    }
    TPoint centre;
    float dpi = -1;
    // A selected window gives 4, and 5 while the mouse button is held; unselected gives 0.
    const uint8_t flags =
        (Obj.PiPs[0].Selected ? 4 : 0) | ((Obj.PiPs[0].Selected && Doc_Mouse.ButtonDown) ? 1 : 0);
    Obj_Draw_PiP(Bmp, View, 0, Obj, centre, dpi, flags, Output, Dpi);
    Msg_Event(etDebug, 0, "#01 " + std::to_string(dpi));
    const TRect br = has_pts ? bounds_rect(poly) : TRect{};
    if (!Output && Obj.KindName.Get() != "ClipArt_BackGround" && m_file_db &&
        m_file_db->Exists(Obj.PiPs[0].ImgID)) {
        TBitmap* photo = Bmp_Handle_Get(Obj.PiPs[0].Bitmap);
        if (photo) {
            const float eff =
                Obj_PiP_Dpi(Obj.PiPs[0].ImgQuad, Obj.PiPs[0].Unit, placed_size(Obj.PiPs[0], photo));
            Rnd_Draw_Dpi_Warning(Bmp, rect_centre(br), DPIWarning, eff, Lang_Get_Text(254));
        }
    }
    // Empty-window badge.
    if (!Output && !ShowPreviewMode && Dpi != 300 && !Release && !Bmp_Handle_Get(Obj.PiPs[0].Bitmap) &&
        Obj.Include_Imgs && has_pts)
        Cell_Badge_Draw(Bmp, rect_centre(br), Rnd_Counter(1));
    // The transfer target is recognised by its address in the active page, so an object with the
    // same index on another page, or a copy of this one, does not show the moving picture. The
    // sign of DstObj is checked before it is used as an index.
    if (Doc_Xfer.State && Doc_Current && Doc_Xfer.DstObj >= 0 &&
        &Doc_Current->Pages[std::clamp(Doc_Current->Info.ActivePage, 0, Doc_Max_Pages - 1)]
                .Objs[Doc_Xfer.DstObj] == &Obj)
        Obj_Draw_Xfer_Image(Bmp, View, Doc_Xfer, Output, Dpi);
    if (Obj.Attr == paIDPhoto && !Output && has_pts) {
        Rnd_Draw_Caption(Bmp->Canvas(), poly, Obj.Hint.Raw(), clWhite, clBlack);
        Bmp->Canvas()->Release();
    }
    // Drawn after the photo, which would otherwise cover the inner half of the line.
    if (has_pts && Obj.OutLine.Shown && (Obj.OutLine.Color >> 24) != 255) {
        TPxFillStyle style;
        Rnd_Set_Fill_Style(0, Obj.Color, 1, Obj.OutLine.Color, width, style);
        Rnd_Fill_Polygon_Styled(Bmp, poly, style, TPxFill{});
    }
    // Freeing the pictures as soon as the object is drawn keeps a page render from holding all its
    // photos at once. With m_render_keeps set they stay decoded for later use.
    if (Release && !m_render_keeps)
        free_pips(Obj);
}

// Draws an object made of one picture, held in slot 0. The quad is repaired if needed, the picture
// decoded for its size on the target, drawn into a transparent scratch bitmap and blended with the
// object's opacity.
void TDivIvivad::Obj_Draw_Image(TBitmap* Bmp, TProgressOSX* Progress, TPxView& View, TPxObj& Obj, int32_t,
                                float Dpi, uint8_t Output, uint8_t Release)
{
    TPxPiP& pip = Obj.PiPs[0];
    // A broken quad of an inch-unit window becomes an upright rectangle one unit wide.
    if (pip.Unit == unInch) {
        bool broken = false;
        for (const TFloatPoint& p : pip.ImgQuad.Pt)
            broken = broken || !(std::fabs(p.X) < 1000) || !(std::fabs(p.Y) < 1000);
        if (broken) {
            TFloatPoint o = pip.ImgQuad[0];
            if (!(std::fabs(o.X) < 1000) || !(std::fabs(o.Y) < 1000))
                o = TFloatPoint{0, 0};
            // The height follows the recorded proportions: 3000 x 2000 gives 1 x 0.667, and a
            // missing or unusable size gives a square. The result is written into the object, so
            // the repair lasts beyond this drawing.
            const float h = pip.DimWH.X > 0 ? pip.DimWH.Y / pip.DimWH.X : 1;
            pip.ImgQuad = Geo_Quad_From_Rect(o, TFloatPoint{1, std::isfinite(h) && h > 0 ? h : 1});
        }
    }
    TPxQuad q;
    Doc_Quad_To_Screen(View, pip.Unit, pip.ImgQuad, q, Dpi, Output != 0);
    const TFloatRect b = Geo_Quad_Bounds(q, 0);
    // Must come before the decode, because the effects are handed to the store along with the
    // request.
    if (Obj.Attr == paImgC || Obj.Attr == paImgB)
        pip.Efts.AutoCorrect = 0;
    PiP_Decode(pip, TFloatPoint{b.Right - b.Left, b.Bottom - b.Top});
    if (Progress)
        TProgressOSX::Progress_Step(Progress, Progress->Progress() + 1, QString());
    TBitmap* photo = Bmp_Handle_Get(pip.Bitmap);
    TRect clip;
    if (photo && clip_bounds(q, View, clip)) {
        m_composite.SetPixelFormat(pf32bit);
        m_composite.SetSize(clip.Right - clip.Left, clip.Bottom - clip.Top);
        m_composite.Image().fill(0);
        draw_rotated(&m_composite, photo, q, clip.Left, clip.Top, 0);
        // Turns the colour's transparency byte into opacity: 0 gives 255, fully opaque, and 0x40
        // gives 191.
        Rnd_Blend_Const_At(Bmp, Point(clip.Left, clip.Top), &m_composite, 255 - int32_t(Obj.Color >> 24));
        TPxPage* page = Current_Page();
        if (!Output && Obj.KindName.Get() != "ClipArt_BackGround" && Obj.Attr != paImgC &&
            !(page && page->Attr == ppaCoverProduct)) {
            const float eff = Obj_PiP_Dpi(pip.ImgQuad, pip.Unit, placed_size(pip, photo));
            Rnd_Draw_Dpi_Warning(Bmp, rect_centre(clip), DPIWarning, eff, Lang_Get_Text(254));
        }
    }
    if (Release && !m_render_keeps) {
        Bmp_Handle_Free(pip.Bitmap);
        Bmp_Handle_Free(pip.Mask);
    }
    shrink_scratch(m_composite);
    shrink_scratch(m_cell);
}

// Slot 0 is the frame picture and slots from 1 up are the photo cells. Cells are built one at a
// time in m_cell and laid into m_composite, the frame picture goes over them so its openings show
// the photos, and the result is blended onto Bmp in one step.
void TDivIvivad::Obj_Draw_Frame(TBitmap* Bmp, TProgressOSX* Progress, TPxView& View, TPxObj& Obj,
                                int32_t Index, float Dpi, uint8_t Output, uint8_t Release,
                                const String& Prefix)
{
    TPxQuad q0;
    Doc_Quad_To_Screen(View, Obj.PiPs[0].Unit, Obj.PiPs[0].ImgQuad, q0, Dpi, Output != 0);
    TRect area;
    // The area is drawn two pixels inside the frame's bounds. A frame just a few pixels across
    // therefore vanishes: bounds from 10 to 12 give 12 to 11, and nothing is drawn or decoded.
    if (!clip_bounds(q0, View, area, -2))
        return;
    m_composite.SetPixelFormat(pf32bit);
    m_composite.SetSize(area.Right - area.Left, area.Bottom - area.Top);
    m_composite.Image().fill(0);
    const int32_t n = std::clamp(Obj.LastPiP, 0, Obj_Max_PiPs - 1);
    TBitmap* tex = Dpi >= 75 ? (Output || ShowPreviewMode ? Doc_Shared.Grid64B : Doc_Shared.Grid64A)
                             : (ShowPreviewMode ? Doc_Shared.Grid64B : Doc_Shared.Grid24);
    const bool xfer_here =
        Doc_Xfer.State && Doc_Xfer.DstObj == Index && Bmp_Handle_Get(Doc_Xfer.FloatPiP.Bitmap);
    for (int32_t k = 1; k <= n; ++k) {
        TPxPiP& cell = Obj.PiPs[k];
        TPxQuad fq;
        Doc_Quad_To_Screen(View, cell.Unit, cell.FrameQuad, fq, Dpi, Output != 0);
        TRect cr;
        if (!clip_bounds(fq, View, cr, 1))
            continue;
        // The bitmap is as large as the cell's bounds, so parts of a photo that reach beyond them
        // are cut off by its edges.
        m_cell.SetPixelFormat(pf32bit);
        m_cell.SetSize(cr.Right - cr.Left, cr.Bottom - cr.Top);
        m_cell.Image().fill(0);
        // The texture needs the quad in the cell bitmap's own coordinates. The photo quad further
        // down stays in target coordinates, because draw_rotated takes off the corner itself.
        TPxQuad local = fq;
        Geo_Quad_Offset(local, TFloatPoint{float(cr.Left), float(cr.Top)}, 1);
        if (tex)
            Rnd_Fill_Quad_Texture(&m_cell, tex, local);
        // A release render asks for twice the cell's size, so a 200 x 150 cell requests 400 x 300.
        // A bitmap decoded earlier is used as it is.
        const float scale = Release ? 2.0f : 1.0f;
        PiP_Decode(cell, TFloatPoint{m_cell.Width() * scale, m_cell.Height() * scale});
        if (Progress && cell.ImgID != -1)
            TProgressOSX::Progress_Step(Progress, Progress->Progress() + 1, QString());
        if (TBitmap* photo = Bmp_Handle_Get(cell.Bitmap)) {
            TPxQuad pq;
            Doc_Quad_To_Screen(View, cell.Unit, cell.ImgQuad, pq, Dpi, Output != 0);
            draw_rotated(&m_cell, photo, pq, cr.Left, cr.Top, 1);
            if (!Output && Obj.KindName.Get() != "ClipArt_BackGround" && m_file_db &&
                m_file_db->Exists(cell.ImgID)) {
                const float eff = Obj_PiP_Dpi(cell.ImgQuad, cell.Unit, placed_size(cell, photo));
                Rnd_Draw_Dpi_Warning(&m_cell, Point(m_cell.Width() / 2, m_cell.Height() / 2), DPIWarning, eff,
                                     Lang_Get_Text(254));
            }
            // The photo's pixels are already in m_cell, so its handles can go before the cell is
            // saved.
            if (Release && !m_render_keeps) {
                Bmp_Handle_Free(cell.Bitmap);
                Bmp_Handle_Free(cell.Mask);
            }
            // Index 3 and cell 2 with the prefix "p_" give "p_I3_S2.jpg". Cells without a photo
            // produce no file.
            if (!Prefix.empty())
                Jpg_Save(&m_cell, Prefix + "I" + std::to_string(Index) + "_S" + std::to_string(k) + ".jpg",
                         100);
        }
        // The picture being moved is drawn over the cell's own photo, which stays in place
        // underneath.
        if (xfer_here && Doc_Xfer.DstPiP == k) {
            TPxQuad pq;
            Doc_Quad_To_Screen(View, Doc_Xfer.FloatPiP.Unit, Doc_Xfer.FloatPiP.ImgQuad, pq, Dpi, Output != 0);
            draw_rotated(&m_cell, Bmp_Handle_Get(Doc_Xfer.FloatPiP.Bitmap), pq, cr.Left, cr.Top, 1);
        }
        // Switching this off hides the cells but still decodes and saves them. The offset can be
        // negative, as cells are grown by one pixel and the area is pulled in by two: a cell
        // starting at the frame's edge 10.4 gives 9 - 12 = -3.
        if (ShowImgMPiP)
            Rnd_Blend_At(&m_composite, Point(cr.Left - area.Left, cr.Top - area.Top), &m_cell, 0, 0);
    }
    TPxPiP& frame = Obj.PiPs[0];
    PiP_Decode(frame, TFloatPoint{0, 0});
    if (TBitmap* pic = Bmp_Handle_Get(frame.Bitmap); pic && ShowImgMCover) {
        float angle;
        TFloatPoint scale;
        // Uses the frame's full quad rather than the trimmed area, so the trimming cuts the
        // picture's rim without changing its scale or position.
        if (quad_transform(q0, pic, angle, scale)) {
            const TFloatPoint c = Geo_Quad_Center(q0);
            const TPoint pos = Point(rnd(c.X) - area.Left, rnd(c.Y) - area.Top);
            const TRect all = Rect(0, 0, m_composite.Width(), m_composite.Height());
            // The store usually hands the mask over as the picture's alpha; a separate one is 8-bit.
            TBitmap* mask = Bmp_Handle_Get(frame.Mask);
            if (mask && mask->PixelFormat() == pf8bit)
                Bmp_Draw_Rotated_Mask(&m_composite, all, pic, pos, angle, scale, mask);
            else
                Bmp_Draw_Rotated(&m_composite, all, pic, pos, angle, scale, 255, 4, 1);
        }
    }
    Rnd_Blend_At(Bmp, Point(area.Left, area.Top), &m_composite, 0, 0);
    // Marks for empty cells go straight onto the target after the blend; drawn into the composite
    // earlier, they could be hidden by the frame picture. A cell receiving a moving picture counts
    // as filled.
    if (!Output && Dpi >= 75 && !Release)
        for (int32_t k = 1; k <= n; ++k) {
            TPxPiP& cell = Obj.PiPs[k];
            if (Bmp_Handle_Get(cell.Bitmap) || (xfer_here && Doc_Xfer.DstPiP == k))
                continue;
            TPxQuad fq;
            Doc_Quad_To_Screen(View, cell.Unit, cell.FrameQuad, fq, Dpi, false);
            Rnd_Draw_Quad_Outline(Bmp, fq, Doc_Color_Frame_Cell, 2);
            const TFloatPoint c = Geo_Quad_Center(fq);
            Cell_Badge_Draw(Bmp, Point(rnd(c.X), rnd(c.Y)), Rnd_Counter(1));
        }
    if (Release && !m_render_keeps) {
        Bmp_Handle_Free(frame.Bitmap);
        Bmp_Handle_Free(frame.Mask);
    }
    shrink_scratch(m_composite);
    shrink_scratch(m_cell);
}

// Draws the drop icon centred on the point, if hints are on and the icon exists, and then the
// number over it. The number appears even without the icon.
void TDivIvivad::Cell_Badge_Draw(TBitmap* Bmp, TPoint Centre, int32_t Number)
{
    if (!Bmp)
        return;
    if (ShowHintSize != hsNone && Doc_Spots.DropIcon)
        Rnd_Blend_At(
            Bmp,
            Point(Centre.X - Doc_Spots.DropIcon->Width() / 2, Centre.Y - Doc_Spots.DropIcon->Height() / 2),
            Doc_Spots.DropIcon, 0, 0);
    QPainter* p = Bmp->Canvas()->Painter();
    QFont f(QStringLiteral("Arial"));
    // A size in pixels keeps the number equally large whatever resolution the paint device
    // reports.
    f.setPixelSize(13);
    f.setBold(true);
    p->setFont(f);
    p->setPen(Qt::white);
    p->setBrush(Qt::NoBrush);
    const QString s = QString::number(Number);
    const QFontMetrics fm(f);
    // drawText takes the left end of the baseline, not the middle. With an ascent of 12 and a
    // descent of 3 the baseline goes 4 pixels below the centre, which centres the digits by eye.
    p->drawText(QPoint(Centre.X - fm.horizontalAdvance(s) / 2, Centre.Y + (fm.ascent() - fm.descent()) / 2),
                s);
    Bmp->Canvas()->Release();
}

// Renders a page at Dpi: size the bitmap, paint the background, then send the visible objects
// through Obj_Draw with Output set. The caller's view is not changed, but objects may gain or lose
// decoded pictures.
void TDivIvivad::Page_To_Bitmap(TBitmap* Bmp, TProgressOSX* Progress, TPxView& View, TPxPage& Page, float Dpi,
                                const String& Prefix, uint8_t Release)
{
    // Written as a negation so that a NaN resolution is refused along with zero and negative ones.
    if (!Bmp || !(Dpi > 0))
        return;
    const TFloatPoint dim = Page_Get_Dim(Page.Size);
    const TFloatPoint px = Doc_Convert_Point(Page.Size.Unit, unPix, dim, Dpi);
    const int w = rnd(px.X), h = rnd(px.Y);
    // Bmp is left as it was when the size is refused. An 8 x 10 inch page at 300 dpi needs 2400 x
    // 3000; at the limit of 30000 a side, 32-bit pixels already take 3.6 GB.
    if (w <= 0 || h <= 0 || w > 30000 || h > 30000)
        return;
    Bmp->SetPixelFormat(pf32bit);
    Bmp->SetSize(w, h);
    Bmp_Fill_Rect(Bmp, Rect(0, 0, w - 1, h - 1), 0xFF000000u | Bmp_Swap_Rb(Page.Colors.Color[0] & 0xFFFFFF));
    // The page is rendered whole, whatever part of it the screen shows: a copy of the view that sees all of
    // it, with the bitmap as its canvas.
    TPxView out = View;
    out.Page = Page.Size;
    out.CanvasWidth = float(w);
    out.CanvasHeight = float(h);
    out.Zoom = 100;
    out.Visible = TFloatRect{0, 0, dim.X, dim.Y};
    out.Rendered = TFloatRect{0, 0, float(w), float(h)};
    int32_t guides[13];
    Page_Guide_Lines(Page.Size, out.Rendered, out.Visible, Page.Margins, guides);
    Page_Fill(Bmp, out.Rendered, guides, Page.Colors, Page.Attr);
    if (Progress) {
        // The range is the page's image count; the drawing methods advance it by one as they deal
        // with pictures.
        Progress->SetMaxValue(Page_Count_Images(Page));
        Progress->SetProgress(0);
    }
    const int32_t n = std::clamp(Page.ObjCount, 0, Page_Max_Objs);
    // The first pass draws the paImgB objects and the second all others, so those pictures lie
    // beneath everything else wherever they stand in the list. Within a pass the list order
    // decides: S, B, text is drawn as B, S, text.
    for (int pass = 0; pass < 2; ++pass)
        for (int32_t i = 0; i < n; ++i) {
            TPxObj& obj = Page.Objs[i];
            if (!obj.Visible || (obj.Attr == paImgB) != (pass == 0))
                continue;
            Obj_Draw(Bmp, Progress, out, obj, i, Dpi, 1, Release, Prefix);
            // Keeps the window responsive during a long render. Other event handlers can run here,
            // so View and Page must stay alive until the loop ends.
            Application_ProcessMessages();
        }
}

// Stores a picture as a mask and returns its new id, or -1 if there is no picture or store, or if
// encoding or adding fails.
int32_t TDivIvivad::Mask_Add(TBitmap* Bmp)
{
    if (!Bmp || Bmp->Empty() || !m_file_db)
        return -1;
    TMemoryStream image, mask;
    // JPEG has no alpha channel, so the picture and its alpha, turned into a grey image, are
    // encoded as two streams. Both are ready before an id is requested, so a failed encode uses
    // none up.
    if (!Jpg_Encode(*Bmp, image, 100))
        return -1;
    TBitmap grey;
    Rnd_Alpha_To_Palette(Bmp, &grey);
    if (!Jpg_Encode(grey, mask, 100))
        return -1;
    const int32_t id = m_file_db->Reset_Counter();
    if (!m_file_db->Add_Raw(id, "Mask" + std::to_string(id), fmtJpg, &image, &mask))
        return -1;
    return id;
}
