// The drawing steps of one redraw of the canvas's view bitmap: background, page colour, objects, product
// pictures, the area around the page, guides, the zoom icon.
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "VCL_DivIvivad.h"
#include "VCL_DivIvivad_Base_Ops.h"
#include "VCL_DivIvivad_Base_Shape.h"
#include "VCL_Lang.h"
#include "_xGraphics.h"

namespace {

// TColor holds red in its lowest byte and the bitmap's pixels hold blue there, so the two are
// swapped and alpha is set to full. Red, 0x0000FF, becomes 0xFFFF0000; bits above the low 24 are
// dropped.
uint32_t pixel_of(TColor c)
{
    return 0xFF000000u | Bmp_Swap_Rb(c & 0xFFFFFF);
}

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The
// drawing steps share this function so that they agree on the page's edge pixels; rounding one of
// them differently could open a one-pixel seam.
int rnd(float v)
{
    return static_cast<int>(std::nearbyint(v));
}

void dotted_vline(TBitmap* Bmp, int X, int Y0, int Y1, TColor C)
{
    Rnd_Dotted_VLine(Bmp, X, Y0, Y1, pixel_of(C));
}

// True when every pixel of the 32-bit picture is opaque; remembered for the picture's current contents.
bool opaque_32(const TBitmap& Pic)
{
    static qint64 s_key = 0;
    static bool s_opaque = false;
    const QImage& img = Pic.Image();
    // cacheKey changes when the image's contents are modified, so an edited pattern is scanned
    // again. Only one picture is remembered: a single pattern is scanned once, while two used in
    // turn would be scanned on every switch.
    if (img.cacheKey() == s_key)
        return s_opaque;
    // Other formats count as not opaque without being read, because the loop takes four bytes per
    // pixel. RGB32 is scanned too, since its top byte need not be 0xFF.
    bool opaque = img.format() == QImage::Format_ARGB32 || img.format() == QImage::Format_RGB32 ||
                  img.format() == QImage::Format_ARGB32_Premultiplied;
    for (int y = 0; opaque && y < img.height(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            opaque = opaque && (row[x] >> 24) == 0xFF;
    }
    s_key = img.cacheKey();
    s_opaque = opaque;
    return opaque;
}

// Bmp's pixels in R (clipped to the bitmap) := the opaque picture Tile repeated from the bitmap's origin,
// as a texture brush with its origin at (0, 0) paints it.
void tile_rect(TBitmap& Bmp, const TBitmap& Tile, const TRect& R)
{
    const int l = std::max(R.Left, 0), t = std::max(R.Top, 0), r = std::min(R.Right, Bmp.Width()),
              b = std::min(R.Bottom, Bmp.Height());
    // Both tile sizes serve as divisors below, so the tile must not be empty; Back_Fill_Rect has
    // checked that before the call.
    const int tw = Tile.Width(), th = Tile.Height();
    if (l >= r || t >= b)
        return;
    Bmp.Canvas()->Release();
    const int n = r - l;
    for (int y = t; y < b; ++y) {
        const auto* src = reinterpret_cast<const uint32_t*>(Tile.ScanLine(y % th));
        uint32_t* dst = reinterpret_cast<uint32_t*>(Bmp.ScanLine(y)) + l;
        // One period of the pattern from the rectangle's left edge, then the row doubles itself.
        const int from = l % tw;
        // With l = 5, a tile 4 wide and n = 10, the first pass writes tile pixels 1, 2, 3, 0; the
        // copies then add 4 and finally 2 pixels. When the rectangle is narrower than one tile,
        // this pass already fills the row.
        int done = std::min(n, tw);
        for (int k = 0; k < done; ++k)
            dst[k] = src[(from + k) % tw];
        // done stays a whole number of periods, so each copy continues the pattern in phase.
        while (done < n) {
            const int m = std::min(done, n - done);
            std::memcpy(dst + done, dst, size_t(m) * 4);
            done += m;
        }
    }
}

// The page size in inches: the pictures are placed in inches whatever the page unit.
TFloatPoint page_inches(const TPxPage& Page)
{
    const TFloatPoint d = Page_Get_Dim(Page.Size);
    return TFloatPoint{Doc_Convert_Unit(Page.Size.Unit, unInch, Page.Size.Dpi, d.X),
                       Doc_Convert_Unit(Page.Size.Unit, unInch, Page.Size.Dpi, d.Y)};
}

} // namespace

// Offsets of a guide line: one pixel, or a four-pixel band when the selection crosses that margin.
static void Guide_Line_Span(bool Wide, int& From, int& To)
{
    // Both offsets are inclusive: a wide line at 100 covers pixels 98 to 101, a narrow one just
    // 100.
    From = Wide ? -2 : 0;
    To = Wide ? 1 : 0;
}

void TDivIvivad::Back_Prepare(TPxView& View)
{
    TBitmap& b = m_bmps.View;
    b.SetPixelFormat(pf32bit);
    // The bitmap takes the canvas size at every redraw, and the fill below covers all of it, so
    // nothing of the previous frame shows through.
    b.SetSize(rnd(View.CanvasWidth), rnd(View.CanvasHeight));
    Back_Fill_Rect(&b, b.Canvas()->ClipRect());
}

void TDivIvivad::Back_Fill_Rect(TBitmap* Bmp, const TRect& R)
{
    // Outside_Draw relies on this test: when the page reaches past the canvas, its strips come out
    // empty or inverted and must draw nothing.
    if (!Bmp || Bmp->Empty() || R.Right <= R.Left || R.Bottom <= R.Top)
        return;
    if (!ShowBackPattern || !Doc_Spots.BackPattern || Doc_Spots.BackPattern->Empty()) {
        // R excludes its right and bottom edges while Bmp_Fill_Rect includes them, hence the -1: a
        // rectangle from 0 to 100 fills pixels 0 to 99.
        Bmp_Fill_Rect(Bmp, Rect(R.Left, R.Top, R.Right - 1, R.Bottom - 1), pixel_of(Color));
        return;
    }
    // An opaque pattern is copied in tiles; the painter would blend each pixel, on several threads.
    const TBitmap& pattern = *Doc_Spots.BackPattern;
    if (Bmp->PixelFormat() == pf32bit && pattern.PixelFormat() == pf32bit && opaque_32(pattern)) {
        tile_rect(*Bmp, pattern, R);
        return;
    }
    // The brush starts its pattern at the bitmap's origin, just as tile_rect does, so areas filled
    // by separate calls join without a visible break.
    QPainter* p = Bmp->Canvas()->Painter();
    p->fillRect(QRect(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top), QBrush(pattern.Image()));
    Bmp->Canvas()->Release();
}

void TDivIvivad::Page_Fill(TBitmap* Bmp, const TFloatRect& PageRect, const int32_t (&Guides)[13],
                           const TPxPageColors& Colors, TPxPageAttr Kind)
{
    // r and b are the last pixels inside the page: a right edge of 200 gives 199.
    const int l = rnd(PageRect.Left), t = rnd(PageRect.Top), r = rnd(PageRect.Right) - 1,
              b = rnd(PageRect.Bottom) - 1;
    // Cuts a colour band to the page and drops it when nothing is left, which happens when a guide
    // lies outside the part of the page in view.
    auto band = [&](int x0, int x1, TColor c) {
        x0 = std::max(x0, l);
        x1 = std::min(x1, r);
        if (x1 >= x0)
            Bmp_Fill_Rect(Bmp, Rect(x0, t, x1, b), pixel_of(c));
    };
    // Flag 1 paints the whole page in the first colour and flag 0 chooses by page kind. Any other
    // flag paints nothing, so the canvas background stays.
    if (Colors.Flag == 1) {
        band(l, r, Colors.Color[0]);
        return;
    }
    if (Colors.Flag != 0)
        return;
    switch (Kind) {
    case ppaPageSingle:
    case ppaCoverSingle:
    case ppaEndPageSingle:
        band(l, r, Colors.Color[0]);
        break;
    case ppaPageDouble:
    case ppaEndPageDouble:
        // The left half stops one pixel before the fold guide and the right half starts on it, so
        // no column is painted twice or missed. The second colour is used only by the double
        // cover.
        band(l, Guides[4] - 1, Colors.Color[0]);
        band(Guides[4], r, Colors.Color[2]);
        break;
    case ppaCoverDouble:
        band(l, Guides[3] - 1, Colors.Color[0]);
        // The middle band lies between guides 3 and 5: with 100 and 110 it fills columns 100 to
        // 109.
        band(Guides[3], Guides[5] - 1, Colors.Color[1]);
        band(Guides[5], r, Colors.Color[2]);
        break;
    default:
        break;
    }
}

void TDivIvivad::Page_Draw(TPxView& View)
{
    TPxPage* page = Current_Page();
    // Reset first, so that leaving early, without a page or a usable selection, gives narrow
    // margin lines in Guides_Draw.
    m_guide_flags = 0;
    if (!page)
        return;
    const TPxMargins& margins =
        Doc_Current->Info.Product.ProductKind == 3 ? Doc_Default_Margins : page->Margins;
    // The guides are computed before anything is drawn, because Page_Fill, Protect_Draw and later
    // Guides_Draw all take their positions from View.Guides.
    Page_Guide_Lines(page->Size, View.Rendered, View.Visible, margins, View.Guides);
    Page_Fill(&m_bmps.View, View.Rendered, View.Guides, page->Colors, page->Attr);
    const int32_t n = std::clamp(page->ObjCount, 0, Page_Max_Objs);
    // Background images first, then the rest, each group in page order.
    for (int pass = 0; pass < 2; ++pass) {
        // Badge numbers count the empty windows after the background images, afresh at every redraw.
        if (pass == 1)
            Rnd_Counter(0);
        for (int32_t i = 0; i < n; ++i) {
            // The test below skips an object whose kind does not belong to the pass: a photo in
            // pass 0 and a background image in pass 1.
            TPxObj& obj = page->Objs[i];
            if (!obj.Visible || (obj.Attr == paImgB) != (pass == 0))
                continue;
            Obj_Draw(&m_bmps.View, nullptr, View, obj, i, Doc_Screen_Dpi, 0, 0);
        }
    }
    // Drawn after the objects, so it covers them, but before the selection marks, which stay
    // visible on top.
    Protect_Draw(View);
    const int32_t o = Doc_Mouse.Hit.ObjIndex, w = Doc_Mouse.Hit.PiPIndex;
    // Everything below marks the selected object. An index that is out of range or names a hidden
    // object ends the method with the guide flags still zero.
    if (o < 0 || o >= n || !page->Objs[o].Visible)
        return;
    const TPxObj& sel = page->Objs[o];
    const TFloatPoint anchor = Doc_Mouse.Hit.HandlePt;
    const bool resizing = Doc_Mouse.State == 2;
    if (OnSelect && !Doc_Mouse.SpotOff && !resizing) {
        bool show;
        // Text needs only ShowPropBtn. Other kinds also need ShowPropBtnText to be off, and a
        // paImgM object with no window above 0 selected needs m_show_img_m_prop as well.
        if (sel.Attr == paText)
            show = ShowPropBtn;
        else if (sel.Attr == paImgM && w <= 0)
            show = ShowPropBtn && !ShowPropBtnText && m_show_img_m_prop;
        else
            show = ShowPropBtn && !ShowPropBtnText;
        if (show)
            Rnd_Draw_Prop_Spot(&m_bmps.View, anchor);
    }
    if (!resizing) {
        const bool spot = ShowCtrlPt && (sel.Lock == plLockMRZ || sel.Lock == plLockFix) &&
                          sel.Attr != paText && sel.Attr != paNone && sel.Attr != paImgB;
        // Besides objects locked not at all or with plLockRZ, this holds for windows 1 to 70 that
        // contain a bitmap; window 0 does not qualify.
        const bool knob = sel.Lock == plLockNone || sel.Lock == plLockRZ ||
                          (w >= 1 && w <= 70 && Bmp_Handle_Get(sel.PiPs[w].Bitmap));
        Rnd_Draw_Move_Spot(&m_bmps.View, anchor, spot, Doc_Mouse.Hit.AngleStart, knob);
    }
    Doc_Mouse.AfterXfer = 0;
    const bool pip_ok = w >= 0 && w < Obj_Max_PiPs;
    TBitmap* pip_photo = pip_ok ? Bmp_Handle_Get(sel.PiPs[w].Bitmap) : nullptr;
    // The red picture frame is left out while a picture floats. Its screen quad is kept in
    // m_pip_quad, which therefore holds canvas pixels that are valid for this zoom and position
    // only.
    if (PiPResize && !Bmp_Handle_Get(Doc_Xfer.FloatPiP.Bitmap) && pip_photo) {
        TPxQuad q;
        Doc_Quad_To_Screen(View, sel.PiPs[w].Unit, sel.PiPs[w].ImgQuad, q, Doc_Screen_Dpi, false);
        Rnd_Draw_Quad_Outline(&m_bmps.View, q, clRed, 1);
        Rnd_Draw_Sel_Frame(&m_bmps.View, q, clRed, 1, 0, 1);
        m_pip_quad = q;
    }
    if (Doc_Mouse.ButtonDown && sel.Attr != paImgB) {
        TPxQuad q;
        // During a press the floating picture's outline takes precedence over the one resting in
        // the window, so at most one of the two is drawn here.
        if (Bmp_Handle_Get(Doc_Xfer.FloatPiP.Bitmap)) {
            Doc_Quad_To_Screen(View, Doc_Xfer.FloatPiP.Unit, Doc_Xfer.FloatPiP.ImgQuad, q, Doc_Screen_Dpi,
                               false);
            Rnd_Draw_Quad_Outline(&m_bmps.View, q, Doc_Color_Image, 1);
        } else if (pip_photo) {
            Doc_Quad_To_Screen(View, sel.PiPs[w].Unit, sel.PiPs[w].ImgQuad, q, Doc_Screen_Dpi, false);
            Rnd_Draw_Quad_Outline(&m_bmps.View, q, Doc_Color_Image, 1);
        }
    }
    TFloatPoint corners[4];
    Obj_Screen_Corners(View, *page, o, corners);
    TPxQuad quad{{corners[0], corners[1], corners[2], corners[3]}};
    // Objects locked with plLockMRZ or plLockFix get no selection frame. For the others the hit's
    // SubKind decides between the frame with edge highlighting and the plain one.
    if (sel.Lock != plLockMRZ && sel.Lock != plLockFix) {
        if (Doc_Mouse.Hit.SubKind == plLockNone)
            Rnd_Draw_Sel_Frame(&m_bmps.View, quad, clRed, 1, Doc_Mouse.Hit.EdgeHover, sel.Attr != paText);
        else if (Doc_Mouse.Hit.SubKind == plLockRZ)
            Rnd_Draw_Sel_Frame(&m_bmps.View, quad, clRed, 1, 0, 0);
    }
    // Guides_Draw reads these bits later in the same redraw: 1 and 2 widen the left and right
    // margin lines, 4 and 8 the top and bottom ones.
    m_guide_flags = static_cast<uint8_t>(Obj_Guide_Flags(*page, o));
}

void TDivIvivad::Outside_Draw(TPxView& View)
{
    TBitmap* b = &m_bmps.View;
    const int w = b->Width(), h = b->Height();
    const int l = rnd(View.Rendered.Left), t = rnd(View.Rendered.Top), r = rnd(View.Rendered.Right),
              bt = rnd(View.Rendered.Bottom);
    // The top and bottom strips span the full width, and the side strips only the page's height,
    // so the four meet without overlapping. max() keeps a page edge outside the canvas from giving
    // a negative size.
    Back_Fill_Rect(b, Rect(0, 0, w, std::max(t, 0)));
    Back_Fill_Rect(b, Rect(0, t, std::max(l, 0), bt));
    Back_Fill_Rect(b, Rect(r, t, w, bt));
    Back_Fill_Rect(b, Rect(0, bt, w, h));
    if (!ShowShadow)
        return;
    Rnd_Subtract_At(b, Point(r - 7, t), &m_bmps.Pattern[1]);
    Rnd_Subtract_At(b, Point(r - 7, bt - 7), &m_bmps.Pattern[2]);
    Rnd_Subtract_At(b, Point(l, bt - 7), &m_bmps.Pattern[3]);
    // Seven one-pixel columns right of the page and rows below it, fading out.
    for (int k = 0; k < 7; ++k) {
        // The amount runs from -60 next to the page through -10 at k = 5 to 0 at k = 6. ScrollH
        // leaves out the columns on the right, ScrollV the rows below.
        const int darken = -(60 - 10 * k);
        if (!View.ScrollH)
            Rnd_Brighten_Rect(b, Rect(r + k, t + 6, r + k, bt - 1), darken);
        if (!View.ScrollV)
            Rnd_Brighten_Rect(b, Rect(l + 6, bt + k, r - 1, bt + k), darken);
    }
}

void TDivIvivad::Rulers_Draw(TPxView& View)
{
    TPxPage* page = Current_Page();
    if (!View.RulerShown || !page)
        return;
    const int l = rnd(View.Rendered.Left), t = rnd(View.Rendered.Top);
    const int pw = rnd(View.Rendered.Right - View.Rendered.Left),
              ph = rnd(View.Rendered.Bottom - View.Rendered.Top);
    TBitmap strip;
    strip.SetPixelFormat(pf32bit);
    // One pixel more than the page in length and 17 across; the fill below includes its last
    // coordinates, pw and 16, so the strip is covered completely.
    strip.SetSize(pw + 1, 17);
    Bmp_Fill_Rect(&strip, Rect(0, 0, pw, 16), pixel_of(0xE2E2E2));
    Rnd_Draw_Ruler(strip.Canvas(), 1, Point(pw + 1, 17), View.Page.Unit, View.Visible.Left,
                   View.Visible.Right, View.RulerUnit, View.Page.Dpi);
    strip.Canvas()->Release();
    // The strip ends directly above the page, on row t - 1. It has to be copied to the view here,
    // since the same bitmap is resized for the vertical ruler next.
    m_bmps.View.Canvas()->Draw(l, t - 17, strip);
    strip.SetSize(17, ph + 1);
    Bmp_Fill_Rect(&strip, Rect(0, 0, 16, ph), pixel_of(0xE2E2E2));
    Rnd_Draw_Ruler(strip.Canvas(), 0, Point(17, ph + 1), View.Page.Unit, View.Visible.Top,
                   View.Visible.Bottom, View.RulerUnit, View.Page.Dpi);
    strip.Canvas()->Release();
    m_bmps.View.Canvas()->Draw(l - 17, t, strip);
    static const char* const names[4] = {"pix", "cm", "inch", "mm"};
    // The label sits in the corner square where both strips meet. A unit number of 4 or more falls
    // back to the first name, which keeps the index inside the table.
    Rnd_Ruler_Label(m_bmps.View.Canvas(), ColorDocTxt, Point(l - 17 + 2, t - 17 + 4),
                    names[View.RulerUnit < 4 ? View.RulerUnit : 0]);
    m_bmps.View.Canvas()->Release();
}

void TDivIvivad::Protect_Draw(TPxView& View)
{
    TPxPage* page = Current_Page();
    if (!ShowProtected || !page || (page->Attr != ppaEndPageSingle && page->Attr != ppaEndPageDouble))
        return;
    const int32_t a = Doc_Current->Info.ActivePage;
    // True when an earlier page is already an end page. The check a > 0 keeps the search from
    // ending at page -1 on the first page.
    const bool back = a > 0 && (Doc_Find_Page_Kind(*Doc_Current, 0, a - 1, ppaEndPageSingle) ||
                                Doc_Find_Page_Kind(*Doc_Current, 0, a - 1, ppaEndPageDouble));
    const int32_t* g = View.Guides;
    int x0 = g[0], x1 = g[8];
    // On a double end page only one half is covered: the left one, up to the fold guide, for the
    // first end page and the right one for a later one. A single end page is covered over its full
    // width.
    if (page->Attr == ppaEndPageDouble) {
        if (back)
            x0 = g[4];
        else
            x1 = g[4];
    }
    // The area is cut to the visible page, so when zoomed in the picture is fitted to what can be
    // seen and not to the whole page.
    TFloatRect part{
        float(std::max(x0, rnd(View.Rendered.Left))), float(std::max(g[9], rnd(View.Rendered.Top))),
        float(std::min(x1, rnd(View.Rendered.Right))), float(std::min(g[12], rnd(View.Rendered.Bottom)))};
    if (part.Right <= part.Left || part.Bottom <= part.Top)
        return;
    Rnd_Colorize_Rect(&m_bmps.View,
                      Rect(int(part.Left), int(part.Top), int(part.Right) - 1, int(part.Bottom) - 1),
                      clWhite);
    TBitmap* pic = Doc_Spots.Protect;
    if (!pic || pic->Empty())
        return;
    TFloatRect fit;
    Shp_Fit_Rect(part, TFloatRect{0, 0, float(pic->Width()), float(pic->Height())}, fit);
    fit = Shp_Scale_Rect(fit, 0.9f);
    TPxQuad q = Shp_Rect_Corners(fit);
    TRect clip = Rect(int(part.Left), int(part.Top), int(part.Right), int(part.Bottom));
    const TFloatPoint c = Geo_Quad_Center(q);
    // The scale is in percent of the picture's own size, and the width and height factors are
    // computed separately: a picture 200 wide shown 90 wide gives 45.
    Bmp_Draw_Rotated(&m_bmps.View, clip, pic, Point(rnd(c.X), rnd(c.Y)), 0,
                     TFloatPoint{(fit.Right - fit.Left) / pic->Width() * 100,
                                 (fit.Bottom - fit.Top) / pic->Height() * 100},
                     255, 4, 1);
}

void TDivIvivad::Touch_Tab_Draw(TPxView& View)
{
    if (m_ui_device != udTouch || !Doc_Spots.TouchTab)
        return;
    // Centred vertically at the left edge: a canvas 600 high and a tab 100 high give y = 250.
    const int y = rnd((View.CanvasHeight - Doc_Spots.TouchTab->Height()) / 2);
    Rnd_Blend_At(&m_bmps.View, Point(0, y), Doc_Spots.TouchTab, 0, 180);
}

void TDivIvivad::Border_Draw(TPxView&)
{
    if (!ShowGuide)
        return;
    TBitmap& b = m_bmps.View;
    const TRect r = b.Canvas()->ClipRect();
    QPainter* p = b.Canvas()->Painter();
    p->setBrush(Qt::NoBrush);
    p->setPen(QColor(0xC8, 0xC8, 0xC8));
    // A one-pixel outline drawn by QPainter reaches one pixel beyond the given width and height,
    // so without the -1 the right and bottom lines would fall outside the bitmap.
    p->drawRect(r.Left, r.Top, r.Right - r.Left - 1, r.Bottom - r.Top - 1);
    b.Canvas()->Release();
}

void TDivIvivad::Guides_Draw(TPxView& View)
{
    TPxPage* page = Current_Page();
    if (!ShowGuide || !page || page->Attr == ppaCoverProduct)
        return;
    TBitmap* b = &m_bmps.View;
    const int32_t* g = View.Guides;
    // The page's pixel span: every pixel the page rectangle touches.
    const int pl = int(std::floor(View.Rendered.Left)), pt = int(std::floor(View.Rendered.Top)),
              pr = int(std::ceil(View.Rendered.Right)) - 1, pb = int(std::ceil(View.Rendered.Bottom)) - 1;
    const bool preview = ShowPreviewMode;
    auto within = [&](int x0, int y0, int x1, int y1) {
        // Rejects strips that are empty or extend past the page, with one pixel of tolerance at
        // the right and bottom. A zoomed page thus loses a margin whose strip is only partly in
        // view.
        return x1 >= x0 && y1 >= y0 && x0 >= pl && y0 >= pt && x1 <= pr + 1 && y1 <= pb + 1;
    };
    // Returns true when the caller should also draw the margin line. In preview the strip is
    // replaced by the canvas background, as if trimmed off, and the line is left out.
    auto strip = [&](int x0, int y0, int x1, int y1) {
        if (!within(x0, y0, x1, y1))
            return false;
        // The two calls count edges differently: Back_Fill_Rect excludes right and bottom, hence
        // the +1, while Rnd_Tint_Rect is given the last pixel itself.
        if (preview)
            Back_Fill_Rect(b, Rect(x0, y0, x1 + 1, y1 + 1));
        else
            Rnd_Tint_Rect(b, Rect(x0, y0, x1, y1), 0x505050);
        return !preview;
    };
    auto hline = [&](int y, int x0, int x1, bool wide) {
        int a, z;
        Guide_Line_Span(wide, a, z);
        Bmp_Fill_Rect(b, Rect(x0, y + a, x1, y + z), pixel_of(clRed));
    };
    auto vline = [&](int x, int y0, int y1, bool wide) {
        int a, z;
        Guide_Line_Span(wide, a, z);
        Bmp_Fill_Rect(b, Rect(x + a, y0, x + z, y1), pixel_of(clRed));
    };
    const uint8_t f = m_guide_flags;
    if (strip(g[0], g[9], g[8] - 1, g[10] - 1))
        hline(g[10], g[0], g[8] - 1, f & 4);
    if (strip(g[0], g[11] + 1, g[8] - 1, g[12] - 1))
        hline(g[11], g[0], g[8] - 1, f & 8);
    // The side strips run up to the inner row of the horizontal lines. With g[10] = 50 a wide line
    // covers 48 to 51 and the sides start at 51; with g[11] = 500 it covers 498 to 501 and they
    // end at 498.
    const int side_top = g[10] + ((f & 4) ? 1 : 0), side_bottom = g[11] - ((f & 8) ? 2 : 0);
    if (strip(g[0], side_top, g[1] - 1, side_bottom))
        vline(g[1], side_top, side_bottom, f & 1);
    if (strip(g[7] + 1, side_top, g[8] - 1, side_bottom))
        vline(g[7], side_top, side_bottom, f & 2);

    // In preview the fold lines stop at the margins, because the area beyond them has been covered
    // with background; otherwise they run over the full height.
    const int y0 = std::max(preview ? g[10] : g[9], pt), y1 = preview ? g[11] : g[12];
    const bool fold = page->Attr == ppaPageDouble || page->Attr == ppaEndPageDouble;
    if (fold)
        dotted_vline(b, g[4], y0, y1, clBlue);
    else if (page->Attr == ppaCoverDouble) {
        // The inner blue pair sits on guides 3 and 5, the same ones between which Page_Fill paints
        // the middle band of a double cover.
        const TColor cols[4] = {0x00A000, clBlue, clBlue, 0x00A000};
        const int xs[4] = {g[2], g[3], g[5], g[6]};
        for (int k = 0; k < 4; ++k)
            dotted_vline(b, xs[k], y0, y1, cols[k]);
    }
    if (preview)
        return;
    QPainter* p = b->Canvas()->Painter();
    QFont font(QString::fromStdString(Lang_UI_Font()));
    font.setPixelSize(11);
    p->setFont(font);
    // The colour is taken apart from its low byte upwards, because TColor stores red first.
    p->setPen(QColor(ColorDocTxtHlp & 0xFF, (ColorDocTxtHlp >> 8) & 0xFF, (ColorDocTxtHlp >> 16) & 0xFF));
    p->setBrush(Qt::NoBrush);
    const QFontMetrics fm(font);
    // Centres the text on x: 40 pixels wide at x = 100, it starts at 80. drawText takes the
    // baseline, so the ascent is added to put the top of the letters just below the page.
    auto label = [&](int x, int id) {
        const QString s = QString::fromStdU16String(Lang_Get_Text(id));
        p->drawText(QPoint(x - fm.horizontalAdvance(s) / 2, pb + 1 + 3 + fm.ascent()), s);
    };
    label(g[1], 557);
    label(g[7], 557);
    if (fold)
        label(g[4], 558);
    else if (page->Attr == ppaCoverDouble)
        label(g[4], 559);
    // Released only after the last label, since the lambda draws with the painter obtained above.
    b->Canvas()->Release();
}

void TDivIvivad::Zoom_UI_Place()
{
    if (m_zoom_ui == zuCombo) {
        // The position is worked out from the current width at each paint event, so the control
        // keeps its distance from the right edge after a resize.
        m_zoom_combo->move(width() - 72, 5);
        Zoom_Combo_Fill();
        m_zoom_combo->show();
        m_zoom_trace->hide();
    } else if (m_zoom_ui == zuTrace) {
        m_zoom_trace->move(width() - m_zoom_trace->width() - 15, 5);
        m_zoom_trace->SetValue(rnd(m_view.Zoom));
        m_zoom_trace->show();
    }
}

QRegion TDivIvivad::Controls_Clip() const
{
    QRegion r(rect());
    if (m_vbar->isVisible()) {
        // The cut is widened by two pixels on the left and lengthened by the horizontal bar's
        // height, so it also takes in the corner where the two bars meet.
        QRect g = m_vbar->geometry().adjusted(-2, 0, 0, m_hbar->height());
        r -= g;
    }
    if (m_hbar->isVisible())
        r -= m_hbar->geometry();
    // The zoom controls are cut out only in mouse mode; otherwise the view is painted over their
    // area as well.
    if (m_ui_device == udMouse && m_zoom_ui == zuCombo && m_zoom_combo->isVisible())
        r -= m_zoom_combo->geometry();
    if (m_ui_device == udMouse && m_zoom_ui == zuTrace && m_zoom_trace->isVisible())
        r -= m_zoom_trace->geometry();
    return r;
}

void TDivIvivad::Scroll_Bars_Place(TPxView& View)
{
    TPxPage* page = Current_Page();
    if (!page)
        return;
    const float dpi = page->Size.Dpi;
    // Converts a page length to pixels at 75 per inch: 3000 pixels at 300 dpi become 750. Without
    // a valid dpi the divisor is 75, so the converted value passes through unscaled.
    auto px75 = [&](float v) {
        return rnd(Doc_Convert_Unit(page->Size.Unit, unPix, dpi, v) * 75 / (dpi > 0 ? dpi : 75));
    };
    const TFloatPoint dim = Page_Get_Dim(page->Size);
    const int vw = rnd(View.CanvasWidth), vh = rnd(View.CanvasHeight);
    // One bar: its range is the page, its page size the visible part, both in pixels at 75 per inch.
    auto place = [&](TScrollBarEx* bar, const QRect& where, float page_len, float lo, float hi) {
        bar->SetBackGround(0xCDCDCD);
        bar->setGeometry(where);
        // Position and page size are brought down first, so that values from the previous page or
        // zoom cannot exceed the new maximum when it is set.
        bar->SetPosition(0);
        bar->SetPageSize(1);
        const int len = px75(page_len), vis = px75(hi - lo);
        bar->SetMax(len);
        bar->SetPageSize(vis);
        // The position is the same share of the range as the visible start is of the page: with a
        // range of 750, a page length of 10 and a start of 2 it is 150. A page without length
        // gives 0.
        bar->SetPosition(page_len > 0 ? rnd(len * (lo / page_len)) : 0);
        // A bar is usable and shown only when the page is longer than its visible part.
        bar->SetEnabled(len > vis);
        bar->setVisible(len > vis);
    };
    // The max() calls here and below keep the bars at least one pixel long on a very small canvas.
    place(m_vbar,
          QRect(vw - m_vbar->width() - 1, 31, m_vbar->width(), std::max(1, vh - m_hbar->height() - 30 - 1)),
          dim.Y, View.Visible.Top, View.Visible.Bottom);
    place(m_hbar, QRect(0, vh - m_hbar->height(), std::max(1, vw - m_vbar->width() - 2), m_hbar->height()),
          dim.X, View.Visible.Left, View.Visible.Right);
}

// Builds the status text in pieces so that Doc_Info_Draw can set the first one in bold. With 3
// placed and 10 needed there are four pieces, the last giving the 7 that remain; once enough are
// placed, that piece is omitted.
QStringList Doc_Info_Pieces(int32_t Placed, int32_t Needed)
{
    auto lang = [](int id) { return QString::fromStdU16String(Lang_Get_Text(id)); };
    QStringList out;
    out << lang(553) + ' ';
    out << lang(554) + ' ' + QString::number(Placed) + ' ' + lang(736) + QStringLiteral(" / ");
    out << ' ' + lang(555) + ' ' + QString::number(Needed) + ' ' + lang(736);
    if (Needed - Placed > 0)
        out << QStringLiteral("  ( ") + QString::number(Needed - Placed) + ' ' + lang(556) + ')';
    return out;
}

void TDivIvivad::Doc_Info_Draw(TPxView& View)
{
    TBitmap* bar = Doc_Spots.InfoBar;
    if (!bar)
        return;
    // Centres the bar: a canvas 800 wide and a bar 300 wide give 250.
    const int x0 = (rnd(View.CanvasWidth) - bar->Width()) / 2;
    m_bmps.View.Canvas()->Draw(x0, 2, *bar);
    // The counts stay zero when no document is open, so the bar still gets its text.
    int32_t placed = 0, needed = 0;
    if (Doc_Current)
        Image_Count(*Doc_Current, placed, needed);
    QPainter* p = m_bmps.View.Canvas()->Painter();
    p->setPen(QColor(ColorDocTxt & 0xFF, (ColorDocTxt >> 8) & 0xFF, (ColorDocTxt >> 16) & 0xFF));
    p->setBrush(Qt::NoBrush);
    QFont f(QString::fromStdString(Lang_UI_Font()));
    f.setPixelSize(12);
    int x = x0 + 35;
    // x is captured by reference and moves on by each piece's width, which joins the pieces into
    // one line. The metrics are taken after the weight is set, because bold text is wider.
    auto piece = [&](const QString& s, bool bold) {
        f.setBold(bold);
        p->setFont(f);
        const QFontMetrics fm(f);
        p->drawText(QPoint(x, 8 + fm.ascent()), s);
        x += fm.horizontalAdvance(s);
    };
    const QStringList pieces = Doc_Info_Pieces(placed, needed);
    for (int i = 0; i < pieces.size(); ++i)
        piece(pieces[i], i == 0);
    m_bmps.View.Canvas()->Release();
}

void TDivIvivad::Zoom_Icon_Draw(TPxView& View)
{
    if (Doc_Spots.ZoomIcon)
        m_bmps.View.Canvas()->Draw(rnd(View.CanvasWidth) - 96, 5, *Doc_Spots.ZoomIcon);
}

void TDivIvivad::Barcode_Draw(TPxView& View)
{
    TPxPage* page = Current_Page();
    if (!ShowBarCode || !page || !Doc_Spots.Barcode || page->Attr != ppaCoverDouble)
        return;
    const uint8_t code = Doc_Current->Info.Product.ProductKind;
    // Only product kinds 2 and 30 carry the barcode, and the test above limits it to their double
    // cover.
    if (code != 2 && code != 30)
        return;
    const TFloatPoint dim = page_inches(*page);
    const float w = dim.X, h = dim.Y, bw = float(Doc_Spots.Barcode->Width()),
                bh = float(Doc_Spots.Barcode->Height());
    // Works in inches from the page centre and the bottom edge. For a page 20 by 10 and a picture
    // 300 by 150 pixels, the corner is at 10 - 1 - 1 = 8 and 10 - 0.2 - 0.5 = 9.3, and the size is
    // 0.75 by 0.375.
    const TFloatPoint tl{w / 2 - w / 20 - bw / 300, h - 0.2f - bh / 300};
    Decal_Draw(&m_bmps.View, Doc_Spots.Barcode, Geo_Quad_From_Rect(tl, TFloatPoint{bw / 400, bh / 400}), View,
               Doc_Screen_Dpi, 0);
}

void TDivIvivad::Spring_Draw(TPxView& View)
{
    if (!Doc_Current || Doc_Current->Info.Product.ProductKind != 33 || !Doc_Spots.SpringTab)
        return;
    // Painting such a product turns the ruler off as a side effect; the test skips the call when
    // it is already off.
    if (m_show_ruler)
        SetShowRuler(false);
    // The picture counts as 110 pixels per inch, so one 220 pixels wide covers two inches from the
    // page's top left corner.
    const TFloatPoint size{Doc_Spots.SpringTab->Width() / 110.0f, Doc_Spots.SpringTab->Height() / 110.0f};
    Decal_Draw(&m_bmps.View, Doc_Spots.SpringTab, Geo_Quad_From_Rect(TFloatPoint{0, 0}, size), View,
               Doc_Screen_Dpi, 0);
}

void TDivIvivad::Fold_Shadow_Draw(TPxView& View)
{
    TPxPage* page = Current_Page();
    if (!ShowPageShadow || !page || !Doc_Spots.FoldShadow ||
        (page->Attr != ppaPageDouble && page->Attr != ppaEndPageDouble))
        return;
    const TFloatPoint dim = page_inches(*page);
    const float w = dim.X, h = dim.Y;
    // The shadow is a quarter of the page wide, centred on the fold and as high as the page: at 16
    // inches wide it runs from 6 to 10, around the middle at 8.
    Decal_Draw(&m_bmps.View, Doc_Spots.FoldShadow,
               Geo_Quad_From_Rect(TFloatPoint{w / 2 - w / 8, 0}, TFloatPoint{w / 4, h}), View, Doc_Screen_Dpi,
               0);
}
