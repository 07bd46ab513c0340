// The drawing steps of one redraw of the canvas's view bitmap: background, page colour, objects, product
// pictures, the area around the page, guides, the zoom icon.
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "VCL_DivIvivad.h"
#include "VCL_Lang.h"
#include "_xGraphics.h"

namespace {

uint32_t pixel_of(TColor c)
{
    return 0xFF000000u | Bmp_Swap_Rb(c & 0xFFFFFF);
}

int rnd(float v)
{
    return static_cast<int>(std::nearbyint(v));
}

// A vertical line of every other pixel from Y0 to Y1 (inclusive), clipped to the bitmap.
void dotted_vline(TBitmap* Bmp, int X, int Y0, int Y1, TColor C)
{
    if (!Bmp || Bmp->Empty() || X < 0 || X >= Bmp->Width())
        return;
    const uint32_t px = pixel_of(C);
    for (int y = std::max(Y0, 0); y <= std::min(Y1, Bmp->Height() - 1); ++y)
        if (((y - Y0) & 1) == 0)
            reinterpret_cast<uint32_t*>(Bmp->ScanLine(y))[X] = px;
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
    From = Wide ? -2 : 0;
    To = Wide ? 1 : 0;
}

void TDivIvivad::Back_Prepare(TPxView& View)
{
    TBitmap& b = m_bmps.View;
    b.SetPixelFormat(pf32bit);
    b.SetSize(rnd(View.CanvasWidth), rnd(View.CanvasHeight));
    Back_Fill_Rect(&b, b.Canvas()->ClipRect());
}

void TDivIvivad::Back_Fill_Rect(TBitmap* Bmp, const TRect& R)
{
    if (!Bmp || Bmp->Empty() || R.Right <= R.Left || R.Bottom <= R.Top)
        return;
    if (!ShowBackPattern || !m_pics.BackPattern || m_pics.BackPattern->Empty()) {
        Bmp_Fill_Rect(Bmp, Rect(R.Left, R.Top, R.Right - 1, R.Bottom - 1), pixel_of(Color));
        return;
    }
    QPainter* p = Bmp->Canvas()->Painter();
    p->fillRect(QRect(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top),
                QBrush(m_pics.BackPattern->Image()));
    Bmp->Canvas()->Release();
}

void TDivIvivad::Page_Fill(TBitmap* Bmp, const TFloatRect& PageRect, const int32_t (&Guides)[13],
                           const TPxPageColors& Colors, TPxPageAttr Kind)
{
    const int l = rnd(PageRect.Left), t = rnd(PageRect.Top), r = rnd(PageRect.Right) - 1,
              b = rnd(PageRect.Bottom) - 1;
    auto band = [&](int x0, int x1, TColor c) {
        x0 = std::max(x0, l);
        x1 = std::min(x1, r);
        if (x1 >= x0)
            Bmp_Fill_Rect(Bmp, Rect(x0, t, x1, b), pixel_of(c));
    };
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
        band(l, Guides[4] - 1, Colors.Color[0]);
        band(Guides[4], r, Colors.Color[2]);
        break;
    case ppaCoverDouble:
        band(l, Guides[3] - 1, Colors.Color[0]);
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
    m_guide_flags = 0;
    if (!page)
        return;
    const TPxMargins& margins =
        Doc_Current->Info.Product.ProductKind == 3 ? Doc_Default_Margins : page->Margins;
    Page_Guide_Lines(page->Size, View.Rendered, View.Visible, margins, View.Guides);
    Page_Fill(&m_bmps.View, View.Rendered, View.Guides, page->Colors, page->Attr);
    const int32_t n = std::clamp(page->ObjCount, 0, Page_Max_Objs);
    // Background images first, then the rest, each group in page order.
    for (int pass = 0; pass < 2; ++pass)
        for (int32_t i = 0; i < n; ++i) {
            TPxObj& obj = page->Objs[i];
            if (!obj.Visible || (obj.Attr == paImgB) != (pass == 0))
                continue;
            Obj_Draw(&m_bmps.View, View, obj, i, Doc_Screen_Dpi, 0, 0);
        }
}

void TDivIvivad::Outside_Draw(TPxView& View)
{
    TBitmap* b = &m_bmps.View;
    const int w = b->Width(), h = b->Height();
    const int l = rnd(View.Rendered.Left), t = rnd(View.Rendered.Top), r = rnd(View.Rendered.Right),
              bt = rnd(View.Rendered.Bottom);
    Back_Fill_Rect(b, Rect(0, 0, w, std::max(t, 0)));
    Back_Fill_Rect(b, Rect(0, t, std::max(l, 0), bt));
    Back_Fill_Rect(b, Rect(r, t, w, bt));
    Back_Fill_Rect(b, Rect(0, bt, w, h));
}

void TDivIvivad::Touch_Tab_Draw(TPxView& View)
{
    if (m_ui_device != udTouch || !m_pics.TouchTab)
        return;
    const int y = rnd((View.CanvasHeight - m_pics.TouchTab->Height()) / 2);
    Bmp_Blend_At(&m_bmps.View, 0, y, m_pics.TouchTab, 180);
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
        return x1 >= x0 && y1 >= y0 && x0 >= pl && y0 >= pt && x1 <= pr + 1 && y1 <= pb + 1;
    };
    auto strip = [&](int x0, int y0, int x1, int y1) {
        if (!within(x0, y0, x1, y1))
            return false;
        if (preview)
            Back_Fill_Rect(b, Rect(x0, y0, x1 + 1, y1 + 1));
        else
            Bmp_Tint_Rect(b, Rect(x0, y0, x1, y1), 0x505050);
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
    const int side_top = g[10] + ((f & 4) ? 1 : 0), side_bottom = g[11] - ((f & 8) ? 2 : 0);
    if (strip(g[0], side_top, g[1] - 1, side_bottom))
        vline(g[1], side_top, side_bottom, f & 1);
    if (strip(g[7] + 1, side_top, g[8] - 1, side_bottom))
        vline(g[7], side_top, side_bottom, f & 2);

    const int y0 = std::max(preview ? g[10] : g[9], pt), y1 = preview ? g[11] : g[12];
    const bool fold = page->Attr == ppaPageDouble || page->Attr == ppaEndPageDouble;
    if (fold)
        dotted_vline(b, g[4], y0, y1, clBlue);
    else if (page->Attr == ppaCoverDouble) {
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
    p->setPen(QColor(ColorDocTxtHlp & 0xFF, (ColorDocTxtHlp >> 8) & 0xFF, (ColorDocTxtHlp >> 16) & 0xFF));
    p->setBrush(Qt::NoBrush);
    const QFontMetrics fm(font);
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
    b->Canvas()->Release();
}

void TDivIvivad::Zoom_UI_Place()
{
    if (m_zoom_ui == zuCombo) {
        m_zoom_combo->move(width() - 72, 5);
        Zoom_Combo_Fill();
        if (m_ui_device == udMouse)
            m_zoom_combo->show();
    }
}

void TDivIvivad::Zoom_Icon_Draw(TPxView& View)
{
    if (m_pics.IconZoom)
        m_bmps.View.Canvas()->Draw(rnd(View.CanvasWidth) - 96, 5, *m_pics.IconZoom);
}

void TDivIvivad::Barcode_Draw(TPxView& View)
{
    TPxPage* page = Current_Page();
    if (!ShowBarCode || !page || !m_pics.BarCode || page->Attr != ppaCoverDouble)
        return;
    const uint8_t code = Doc_Current->Info.Product.ProductKind;
    if (code != 2 && code != 30)
        return;
    const TFloatPoint dim = page_inches(*page);
    const float w = dim.X, h = dim.Y, bw = float(m_pics.BarCode->Width()),
                bh = float(m_pics.BarCode->Height());
    const TFloatPoint tl{w / 2 - w / 20 - bw / 300, h - 0.2f - bh / 300};
    Decal_Draw(&m_bmps.View, m_pics.BarCode, Geo_Quad_From_Rect(tl, TFloatPoint{bw / 400, bh / 400}), View,
               Doc_Screen_Dpi, 0);
}

void TDivIvivad::Spring_Draw(TPxView& View)
{
    if (!Doc_Current || Doc_Current->Info.Product.ProductKind != 33 || !m_pics.Spring)
        return;
    if (m_show_ruler)
        SetShowRuler(false);
    const TFloatPoint size{m_pics.Spring->Width() / 110.0f, m_pics.Spring->Height() / 110.0f};
    Decal_Draw(&m_bmps.View, m_pics.Spring, Geo_Quad_From_Rect(TFloatPoint{0, 0}, size), View, Doc_Screen_Dpi,
               0);
}

void TDivIvivad::Fold_Shadow_Draw(TPxView& View)
{
    TPxPage* page = Current_Page();
    if (!ShowPageShadow || !page || !m_pics.ShadowC ||
        (page->Attr != ppaPageDouble && page->Attr != ppaEndPageDouble))
        return;
    const TFloatPoint dim = page_inches(*page);
    const float w = dim.X, h = dim.Y;
    Decal_Draw(&m_bmps.View, m_pics.ShadowC,
               Geo_Quad_From_Rect(TFloatPoint{w / 2 - w / 8, 0}, TFloatPoint{w / 4, h}), View, Doc_Screen_Dpi,
               0);
}
