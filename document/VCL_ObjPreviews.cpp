/*
 * Shows a document's pages as a horizontal strip of thumbnails to select, drag, scroll and delete.
 * The entries form a doubly linked list that keeps its first node even when empty. Changes call
 * Redraw, which marks the buffer stale; the next paint runs Render, which starts with Layout, then
 * copies the buffer and adjusts the scroll bar. Layout fills the rectangles, in unscrolled strip
 * coordinates, that hit tests, drags and scrolling rely on. A press records the page, a longer
 * move starts the drag, and the drop rearranges the list before the owner is told.
 */
#include "VCL_ObjPreviews.h"

#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "Application.h"
#include "VCL_DivIvivad_Adjust.h"
#include "VCL_DivIvivad_Base_Comp.h"
#include "_xGraphics.h"
#include "_xTypes.h"

// Static libraries drop a resource object nothing refers to; this call refers to it.
static void init_preview_resources()
{
    Q_INIT_RESOURCE(VCL_ObjPreviews);
}

namespace {

constexpr int Name_Limit = 32;
// A move of up to this many pixels on both axes still counts as a click: 3 keeps the click, 4
// starts a drag.
constexpr int Drag_Distance = 3;
// Taken off the widget height by Thumb_Box, in addition to the scroll bar.
constexpr int Box_Spare = 24;
// The font size of the labels in pixels, not a reserved row height.
constexpr int Label_Height = 8;
constexpr int Fold_Width = 35;
constexpr int Auto_Scroll_Ms = 5;

// TColor keeps red in the lowest byte and blue in the third, so 0x000000FF is pure red.
QColor qt_colour(TColor c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

int trunc_int(double v)
{
    return static_cast<int>(v);
}

bool empty_rect(const TRect& r)
{
    return r.Right - r.Left == 0 || r.Bottom - r.Top == 0 || r.Right * r.Bottom == 0;
}

// Lists the pages that may be the target of a drop. Single and double covers and end pages are not
// among them, so nothing can be dropped onto them.
bool droppable(TPxPageAttr k)
{
    return k == ppaNone || k == ppaPageSingle || k == ppaPageDouble || k == ppaCoverProduct;
}

// The limit counts QString's UTF-16 units, not bytes. Cutting the UTF-8 text directly could split
// a multi-byte character.
String cut_name(const String& s)
{
    return QString::fromStdString(s).left(Name_Limit).toStdString();
}

// The shadow picture of that resource name, premultiplied when asked, or nil.
TBitmap* load_shadow(const char* name, bool premultiply)
{
    TBitmap* b = nullptr;
    // A missing picture is no error: Render tests each shadow for nil and draws without it.
    if (!Rnd_Load_Png_Res(b, name)) {
        Bmp_Free(b);
        return nullptr;
    }
    Bmp_Force32(b);
    if (premultiply)
        Rnd_Alpha_Brightness(b, 0);
    return b;
}

} // namespace

TObjPreviews::TObjPreviews(QWidget* Owner)
    : QWidget(Owner), m_first(new TPvThumb),
      m_options(Pv(poUI_CoverText) | Pv(poUI_ThumbScale) | Pv(poLock_Cover) | Pv(poLock_EndPage) |
                Pv(poPage_Del) | Pv(poPage_Ins) | Pv(poPage_Move)),
      m_drag(std::make_unique<TDragDropImg>())
{
    static const bool registered = (init_preview_resources(), true);
    (void)registered;
    // The widget paints its whole area from a buffer, so Qt need not erase the background first,
    // which would flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setAcceptDrops(true);
    resize(350, 50);
    m_back.SetPixelFormat(pf32bit);
    m_shadow_cd = load_shadow("ShadowCD", false);
    m_shadow_bd = load_shadow("ShadowBD", true);
    m_shadow_bs = load_shadow("ShadowBS", true);

    m_scroll_bar = new TScrollBarEx(this);
    m_scroll_bar->hide();
    m_scroll_bar->SetKind(sbHorizontal);
    m_scroll_bar->SetUIStyle(sbuRect);
    // Parked above the visible area until Update_ScrollBar gives it its real place.
    m_scroll_bar->setGeometry(m_offset_xy, -20, width() - 2 * m_offset_xy, 10);
    m_scroll_bar->SetMax(width());
    m_scroll_bar->SetPosition(0);
    m_scroll_bar->SetSmallChange(1);
    m_scroll_bar->SetBackGround(m_cl_background);
    // The bar's position is the scroll offset itself, in pixels, so it can be taken over without
    // conversion.
    m_scroll_bar->OnScroll = [this](QObject*, TScrollCode, int& pos) {
        m_offset = pos;
        Redraw(0);
    };
    TDragDropImg::DragImage_Enable(this);
    m_timer.SetEnabled(false);
    m_timer.SetInterval(Auto_Scroll_Ms);
    m_timer.OnTimer = [this] { Auto_Scroll(); };
    setFocusPolicy(Qt::StrongFocus); // TabStop
    // Must follow the creation of the scroll bar, whose height it reads.
    Thumb_Box();
    Redraw(0);
}

TObjPreviews::~TObjPreviews()
{
    // Stopped first, so that no tick scrolls a strip that is being taken apart.
    m_timer.SetEnabled(false);
    for (TPvThumb* e = m_first; e;) {
        TPvThumb* next = e->Next;
        Bmp_Free(e->Picture);
        delete e;
        e = next;
    }
    Bmp_Free(m_shadow_cd);
    Bmp_Free(m_shadow_bd);
    Bmp_Free(m_shadow_bs);
}

// ---- entries ----

TPvThumb* TObjPreviews::Find(int Page) const
{
    for (TPvThumb* e = m_first; e; e = e->Next)
        if (e->Page == Page)
            return e;
    return nullptr;
}

// Needs no test for an empty list, since m_first is never nil. The walk is linear.
TPvThumb* TObjPreviews::Last() const
{
    TPvThumb* e = m_first;
    while (e->Next)
        e = e->Next;
    return e;
}

void TObjPreviews::Set_Entry(TPvThumb* E, const String& Name, const TBitmap* Picture, float PageWidth,
                             float PageHeight, TPxPageAttr Kind)
{
    // The old picture goes first, so Picture must not be the entry's own bitmap, such as one
    // obtained from Get_Thumb_Bitmap. A nil or empty Picture leaves the entry without one, and
    // Drawn then skips it.
    Bmp_Free(E->Picture);
    if (Picture && !Picture->Empty()) {
        E->Picture = new TBitmap;
        E->Picture->Assign(*Picture);
        Bmp_Force32(E->Picture);
    }
    E->Name = cut_name(Name);
    E->PageWidth = PageWidth;
    E->PageHeight = PageHeight;
    E->Kind = Kind;
    // The place is unknown until the next Layout, and an empty rectangle is neither drawn nor
    // reported as a size by Get_Thumb.
    E->Rect = TRect{};
}

// The result tells whether the page was already there. A new entry goes to the end of the list
// whatever its number, so pages should be set in ascending order.
bool TObjPreviews::Set_Thumb(int Page, const String& Name, const TBitmap* Picture, float PageWidth,
                             float PageHeight, TPxPageAttr Kind)
{
    TPvThumb* e = Find(Page);
    const bool existed = e != nullptr;
    if (!e) {
        // The lone node without a picture is the placeholder of an empty strip and is filled
        // instead of adding a second one.
        if (!m_first->Next && !m_first->Picture) {
            e = m_first;
        } else {
            TPvThumb* last = Last();
            e = new TPvThumb;
            e->Prev = last;
            last->Next = e;
        }
        e->Page = Page;
    }
    Set_Entry(e, Name, Picture, PageWidth, PageHeight, Kind);
    Redraw(0);
    return existed;
}

// Page names the entry to insert behind, so the new one gets Page + 1. It fails when that page is
// absent; the selection is not moved.
bool TObjPreviews::Insert_Thumb(int Page, const String& Name, const TBitmap* Picture, float PageWidth,
                                float PageHeight, TPxPageAttr Kind)
{
    TPvThumb* at = Find(Page);
    if (!at)
        return false;
    auto* e = new TPvThumb;
    Set_Entry(e, Name, Picture, PageWidth, PageHeight, Kind);
    e->Page = Page + 1;
    e->Prev = at;
    e->Next = at->Next;
    if (at->Next)
        at->Next->Prev = e;
    at->Next = e;
    // The pages behind move up by one: inserting after page 2 makes the new entry 3 and turns the
    // old 3 into 4.
    for (TPvThumb* later = e->Next; later; later = later->Next)
        ++later->Page;
    Redraw(0);
    return true;
}

bool TObjPreviews::Delete_Thumb(int Page)
{
    TPvThumb* e = Find(Page);
    if (!e)
        return false;
    // The only entry is blanked instead of freed, which keeps m_first valid for the methods that
    // use it untested.
    if (e == m_first && !e->Next) {
        Bmp_Free(e->Picture);
        *e = TPvThumb{};
    } else {
        if (e->Prev)
            e->Prev->Next = e->Next;
        else
            m_first = e->Next;
        if (e->Next)
            e->Next->Prev = e->Prev;
        Bmp_Free(e->Picture);
        delete e;
    }
    // Closes the gap in the numbers, so a page index and the position in the list agree again.
    Renumber();
    Redraw(0);
    return true;
}

// Frees what follows the first node and blanks that node in place. Current page and scroll offset
// are left as they are.
void TObjPreviews::Clear()
{
    for (TPvThumb* e = m_first->Next; e;) {
        TPvThumb* next = e->Next;
        Bmp_Free(e->Picture);
        delete e;
        e = next;
    }
    Bmp_Free(m_first->Picture);
    *m_first = TPvThumb{};
    Redraw(0);
}

void TObjPreviews::Renumber()
{
    int n = 0;
    for (TPvThumb* e = m_first; e; e = e->Next)
        e->Page = n++;
}

// Counts nodes, so an empty strip gives 1 for its placeholder.
int TObjPreviews::Thumb_Count() const
{
    int n = 0;
    for (TPvThumb* e = m_first; e; e = e->Next)
        ++n;
    return n;
}

void TObjPreviews::Set_Cover_Labels(const std::u16string& Cover, const std::u16string& EndPage)
{
    m_cover_text = Cover;
    m_end_page_text = EndPage;
    Redraw(0);
}

bool TObjPreviews::Get_Thumb_Bitmap(int Page, TBitmap*& Picture)
{
    TPvThumb* e = Find(Page);
    if (!e || !e->Picture)
        return false;
    // The bitmap is lent, not copied: the strip still owns it and frees it when the entry is
    // replaced or deleted.
    Picture = e->Picture;
    return true;
}

TBitmap* TObjPreviews::Get_Thumb_Bitmap(int32_t Index)
{
    TBitmap* picture = nullptr;
    return Get_Thumb_Bitmap(Index, picture) ? picture : nullptr;
}

void TObjPreviews::Set_Thumb(int32_t Index, const String& Name, const TBitmap& Preview, TFloatPoint SizePx,
                             TPxPageAttr Kind)
{
    Set_Thumb(Index, Name, &Preview, SizePx.X, SizePx.Y, Kind);
}

bool TObjPreviews::Get_Thumb(int Page, String& Name, TBitmap*& Picture, TPoint& Displayed,
                             TFloatPoint& PageSize, TPxPageAttr& Kind)
{
    TPvThumb* e = Find(Page);
    if (!e || !e->Picture)
        return false;
    Name = e->Name;
    Picture = e->Picture;
    // The size on screen from the latest Layout; it is zero for an entry set since then.
    Displayed = Point(e->Rect.Right - e->Rect.Left, e->Rect.Bottom - e->Rect.Top);
    PageSize.X = e->PageWidth;
    PageSize.Y = e->PageHeight;
    Kind = e->Kind;
    return true;
}

int TObjPreviews::Hit_Test(TPoint P) const
{
    // Turns a window point into strip coordinates: add the scroll offset, take off the margin at
    // which the panel is drawn. With an offset of 150 and a margin of 5, window x 55 is strip x
    // 200.
    const TPoint q = Point(P.X + m_offset - m_offset_xy, P.Y - m_offset_xy);
    for (TPvThumb* e = m_first; e; e = e->Next)
        if (Geo_Point_In_Rect(q, e->Rect))
            return e->Page;
    return -1;
}

// ---- properties ----

void TObjPreviews::Store_Colour(TColor& Slot, TColor Value)
{
    Slot = Value;
    Redraw(0);
}

// A minimum above the maximum is refused, as the reverse is in SetHeightMax. The new limit takes
// effect at the next resize.
bool TObjPreviews::SetHeightMin(int Value)
{
    if (Value > m_height_max)
        return false;
    m_height_min = Value;
    return true;
}

bool TObjPreviews::SetHeightMax(int Value)
{
    if (Value < m_height_min)
        return false;
    m_height_max = Value;
    return true;
}

void TObjPreviews::SetOptions(TPvOptions Value)
{
    // Swapping and moving exclude each other. When both are asked for, swapping stays, which
    // matters because a drop looks for the move option first.
    if ((Value & Pv(poPage_Swap)) && (Value & Pv(poPage_Move)))
        Value &= static_cast<TPvOptions>(~Pv(poPage_Move));
    m_options = Value;
}

void TObjPreviews::Report(const String& Info)
{
    if (OnInfo)
        OnInfo(Info);
}

// Mode 1 paints before it returns, which drags and scrolling need for immediate feedback.
// Otherwise update lets Qt merge several requests into one paint. Either way the buffer is rebuilt
// at that paint.
void TObjPreviews::Redraw(int Mode)
{
    m_dirty = true;
    if (Mode == 1)
        repaint();
    else
        update();
}

// ---- layout and drawing ----

void TObjPreviews::Thumb_Box()
{
    // With a height of 150 and a bar of 10 the box is 150 - 10 - 24 = 116 high. Its width follows
    // from the fixed ratio.
    m_thumb_height = height() - m_scroll_bar->height() - Box_Spare;
    m_thumb_width = trunc_int(m_thumb_height * m_thumb_ratio);
}

// Places the entries side by side and finds content width and overflow. Width and height maxima
// are taken separately, so the "largest page" may combine two different pages. When no page has a
// size it returns early and leaves the rectangles as they were.
void TObjPreviews::Layout()
{
    m_overflow = false;
    m_content_width = 0;
    float max_w = 0, max_h = 0;
    for (TPvThumb* e = m_first; e; e = e->Next) {
        max_w = std::max(max_w, e->PageWidth);
        max_h = std::max(max_h, e->PageHeight);
    }
    if (max_w * max_h == 0)
        return;
    // Fit the largest page into the thumbnail box, keeping its ratio.
    const double bw = m_thumb_width > 0 ? m_thumb_width : 1, bh = m_thumb_height > 0 ? m_thumb_height : 1;
    const double sw = max_w > 0 ? max_w : 1, sh = max_h > 0 ? max_h : 1;
    const double ratio = sw / sh;
    double fit_w, fit_h;
    // A box wider in proportion than the page is limited by its height, otherwise by its width. A
    // box of 120 x 50 and a largest page of 200 x 200 give 50 x 50, a scale of 0.25.
    if (bw / bh >= ratio) {
        fit_h = bh;
        fit_w = trunc_int(bh * ratio);
    } else {
        fit_w = bw;
        fit_h = std::min(bh, bw / ratio);
    }
    const double scale_x = fit_w / max_w, scale_y = fit_h / max_h;
    int x = m_offset_x;
    for (TPvThumb* e = m_first; e; e = e->Next) {
        // A page without a size would divide by zero below.
        e->PageWidth = std::max(e->PageWidth, 1.0f);
        e->PageHeight = std::max(e->PageHeight, 1.0f);
        int w, h;
        // With this option pages keep their relative sizes: at a scale of 0.25, 100 x 160 becomes
        // 25 x 40. Without it they share one height, so in a fit 50 high the same page is 31 wide.
        if (m_options & Pv(poUI_ThumbScale)) {
            w = std::max(1, trunc_int(e->PageWidth * scale_x));
            h = std::max(1, trunc_int(e->PageHeight * scale_y));
        } else {
            h = trunc_int(fit_h);
            w = trunc_int(fit_h * e->PageWidth / e->PageHeight);
        }
        // Pages lower than the box are centred in it vertically.
        const int top = m_offset_xy - 3 + trunc_int((m_thumb_height - h) / 2.0);
        e->Rect = Rect(x, top, x + w, top + h);
        if (e->Rect.Right > width() - m_offset_xy)
            m_overflow = true;
        m_content_width = e->Rect.Right;
        x += w + m_offset_x;
    }
    m_content_width += m_offset_x;
    // The strip may have become narrower or the window wider, so the offset is pulled back to the
    // end of the content. The test for negatives must come second, because content narrower than
    // the window makes that limit negative.
    if (m_offset > m_content_width + m_offset_x - width())
        m_offset = m_content_width + m_offset_x - width();
    if (m_offset < 0)
        m_offset = 0;
}

String TObjPreviews::Label_Text(const TPvThumb& E, int C) const
{
    const String cover = QString::fromStdU16String(m_cover_text).toStdString();
    const String end = QString::fromStdU16String(m_end_page_text).toStdString();
    const String c = std::to_string(C), c1 = std::to_string(C + 1);
    switch (E.Kind) {
    case ppaPageDouble:
        return c + " | " + c1;
    case ppaCoverSingle:
    case ppaCoverDouble:
    case ppaCoverProduct:
        return cover;
    case ppaEndPageSingle:
        return end + " " + c;
    case ppaEndPageDouble:
        return end + " " + c + " | " + c1;
    default:
        return c;
    }
}

// Gives the number for the entry after this one. A single or double cover restarts at 1, a product
// cover uses no number, and a double page takes two. A cover, a single, a double and a single page
// are labelled cover text, "1", "2 | 3", "4".
int TObjPreviews::Next_Counter(TPxPageAttr Kind, int C)
{
    switch (Kind) {
    case ppaPageDouble:
    case ppaEndPageDouble:
        return C + 2;
    case ppaCoverSingle:
    case ppaCoverDouble:
        return 1;
    case ppaCoverProduct:
        return C;
    default:
        return C + 1;
    }
}

bool TObjPreviews::Drawn(const TPvThumb& E) const
{
    return !empty_rect(E.Rect) && E.Picture;
}

// Counts in the same way as Render, skipping undrawn entries, so the texts match those on screen.
// It runs Layout itself because Drawn needs current rectangles.
std::vector<String> TObjPreviews::Labels()
{
    Layout();
    std::vector<String> out;
    int counter = 1;
    for (TPvThumb* e = m_first; e; e = e->Next) {
        if (!Drawn(*e))
            continue;
        out.push_back(Label_Text(*e, counter));
        counter = Next_Counter(e->Kind, counter);
    }
    return out;
}

void TObjPreviews::Draw_Label(QPainter& P, const TPvThumb& E, int C, int X)
{
    const QString text = QString::fromStdString(Label_Text(E, C));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(Label_Height);
    font.setBold(true);
    P.setFont(font);
    const QFontMetrics fm(font);
    const int w = E.Rect.Right - E.Rect.Left;
    const int x = X + trunc_int((w - fm.horizontalAdvance(text)) / 2.0);
    const int y = E.Rect.Bottom + 1 + fm.ascent();
    // The text is drawn twice: first in the base colour, one pixel to the left and down, then on
    // top in the real colour, which gives it an edge on any background.
    P.setPen(qt_colour(m_cl_text_base));
    P.drawText(x - 1, y + 1, text);
    P.setPen(qt_colour(E.Page == m_current ? m_cl_text_selected : m_cl_text_normal));
    P.drawText(x, y, text);
}

// Thumbnails go onto a panel smaller than the widget, so a half-scrolled page is cut off at the
// margin instead of running into the border.
void TObjPreviews::Render()
{
    Layout();
    const int s = m_offset;
    m_back.SetSize(std::max(1, width()), std::max(1, height()));
    m_back.Canvas()->FillRect(Rect(0, 0, m_back.Width(), m_back.Height()), m_cl_background);
    TBitmap panel;
    panel.SetPixelFormat(pf32bit);
    panel.SetSize(std::max(1, width() - 2 * m_offset_xy),
                  std::max(1, height() - m_offset_xy - m_scroll_bar->height()));
    panel.Canvas()->FillRect(Rect(0, 0, panel.Width(), panel.Height()), m_cl_thumb_back);
    int counter = 1;
    for (TPvThumb* e = m_first; e; e = e->Next) {
        if (!Drawn(*e))
            continue;
        // Entries run from left to right, so once one starts beyond the right edge the rest are
        // out of sight too.
        if (e->Rect.Left - s > width() - m_offset_x)
            break;
        const int x = e->Rect.Left - s, top = e->Rect.Top;
        const int w = e->Rect.Right - e->Rect.Left, h = e->Rect.Bottom - e->Rect.Top;
        TBitmap* thumb = nullptr;
        // Filled with opaque white before the picture is scaled into it.
        Bmp_New_Fill(thumb, w, h, 0xFFFFFFFF);
        Rnd_Resample_Bilinear(e->Picture, thumb);
        Bmp_Darken_Border(thumb);
        panel.Canvas()->Draw(x, top, *thumb);
        Bmp_Free(thumb);

        const bool spread = e->Kind == ppaPageDouble || e->Kind == ppaEndPageDouble;
        // The bottom shadow keeps its own height and is stretched to the width of the thumbnail,
        // just below its lower edge.
        TBitmap* under = spread ? m_shadow_bd : m_shadow_bs;
        if (under) {
            TBitmap* sized = nullptr;
            Bmp_New_Size(sized, w, under->Height());
            Rnd_Resample_Bilinear(under, sized);
            Rnd_Blend_At(&panel, Point(x, e->Rect.Bottom), sized, 0, 0);
            Bmp_Free(sized);
        }
        // The fold in the middle applies to inner and end-page spreads, not to double covers. One
        // row of the shadow is repeated down the full thumbnail height.
        if (spread && m_shadow_cd) {
            TBitmap* fold = nullptr;
            Bmp_New_Size(fold, m_shadow_cd->Width(), h);
            Rnd_Repeat_Row(m_shadow_cd, fold);
            Rnd_Blend_At(&panel, Point(x + (w - Fold_Width) / 2 + 2, top), fold, 0, 0);
            Bmp_Free(fold);
        }
        QPainter p(&panel.Image());
        if (e->Page == m_current) {
            p.setPen(qt_colour(m_cl_thumb_selected));
            p.setBrush(Qt::NoBrush);
            // Three nested outlines make a frame three pixels thick. A one-pixel pen covers one
            // pixel more than the size given to drawRect, hence the extra 1 taken off.
            for (int i = 0; i < 3; ++i)
                p.drawRect(x + i, top + i, w - 1 - 2 * i, h - 1 - 2 * i);
        }
        Draw_Label(p, *e, counter, x);
        p.end();
        // Advanced for drawn entries only, because the continue above skips it for the others.
        counter = Next_Counter(e->Kind, counter);
    }
    m_back.Canvas()->Draw(m_offset_xy, m_offset_xy, panel);
}

// Uses what Layout found, so it has to run after Render. Without overflow the bar is hidden and
// its range left alone.
void TObjPreviews::Update_ScrollBar()
{
    m_scroll_bar->SetEnabled(m_overflow);
    m_scroll_bar->setVisible(m_overflow);
    if (!m_overflow)
        return;
    m_scroll_bar->SetMax(m_content_width);
    m_scroll_bar->SetPosition(m_offset);
    m_scroll_bar->SetPageSize(width() - 2 * m_offset_xy);
    m_scroll_bar->setGeometry(m_offset_xy, height() - m_scroll_bar->height(), width() - 2 * m_offset_xy,
                              m_scroll_bar->height());
}

void TObjPreviews::paintEvent(QPaintEvent*)
{
    // The flag keeps repeated paints cheap: when nothing has changed, the finished buffer is
    // simply copied again.
    if (m_dirty) {
        Render();
        m_dirty = false;
    }
    QPainter p(this);
    if (m_overflow) {
        QRegion clip(rect());
        // The area of the scroll bar is left out, so the strip does not paint beneath the child
        // widget.
        clip -= QRegion(m_offset_xy, height() - m_scroll_bar->height(), width() - 2 * m_offset_xy,
                        m_scroll_bar->height());
        p.setClipRegion(clip);
    }
    if (parentWidget()) {
        // Source mode replaces the pixels and does not blend them with what is there.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, m_back.Image());
    }
    p.end();
    Update_ScrollBar();
}

void TObjPreviews::resizeEvent(QResizeEvent*)
{
    // std::clamp requires a lower bound no greater than the upper one, which the inner max
    // guarantees.
    const int h = std::clamp(height(), m_height_min, std::max(m_height_min, m_height_max));
    if (h != height()) {
        // Correcting the height brings another resize event, and that one does the layout.
        resize(width(), h);
        return;
    }
    Thumb_Box();
    Layout();
    Scroll_Into_View(m_current);
    Redraw(0);
}

// ---- selection ----

void TObjPreviews::Scroll_Into_View(int Page)
{
    TPvThumb* e = Find(Page);
    if (!e)
        return;
    const int l = e->Rect.Left - m_offset, r = e->Rect.Right - m_offset;
    if (l < 0) {
        // A page at strip position 200 with an offset of 250 and a gap of 10 gives l = -50 and d =
        // -60. The new offset 190 shows it one gap from the left.
        const int d = l - m_offset_x;
        m_offset += d;
        Report("Clip - Left , Ofs:" + std::to_string(d));
    } else if (r > width() - m_offset_x) {
        // With width 350, gaps of 5 and 10 and a right edge at 400, d is 65 and the edge lands at
        // 335, which is both gaps away from the border.
        const int d = r - width() + m_offset_xy + m_offset_x;
        m_offset += d;
        Report("Clip - Right, Ofs:" + std::to_string(d));
    } else if (l >= m_offset_x && r <= width() - m_offset_x) {
        Report("Clip - None , Full Image");
    }
}

// For callers who set the page themselves: OnSelect is not raised, and the result tells whether
// the page changed.
bool TObjPreviews::Select_Page(int Page)
{
    if (!Find(Page))
        return false;
    const bool changed = Page != m_current;
    m_current = Page;
    Layout();
    Scroll_Into_View(Page);
    Redraw(0);
    return changed;
}

void TObjPreviews::Change_Current(int Page, bool Raise)
{
    const int before = m_current;
    m_current = Page;
    Layout();
    Scroll_Into_View(Page);
    Redraw(0);
    // Raised last and only for a real change, so a handler finds the page and offset already
    // updated.
    if (Raise && m_current != before && OnSelect)
        OnSelect(m_current);
}

void TObjPreviews::Select_Last()
{
    Change_Current(Last()->Page, true);
}

void TObjPreviews::Select_First()
{
    const int before = m_current;
    m_current = 0;
    // The first page needs no calculation, since the start of the strip shows it.
    m_offset = 0;
    Redraw(0);
    if (m_current != before && OnSelect)
        OnSelect(m_current);
}

void TObjPreviews::Select_Prev()
{
    if (m_current > 0)
        Change_Current(m_current - 1, true);
}

void TObjPreviews::Select_Next()
{
    if (m_current < Last()->Page)
        Change_Current(m_current + 1, true);
}

void TObjPreviews::keyPressEvent(QKeyEvent* e)
{
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (e->key()) {
    case Qt::Key_End:
        Select_Last();
        break;
    case Qt::Key_Home:
        Select_First();
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
        Select_Prev();
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        Select_Next();
        break;
    case Qt::Key_Insert:
        // The strip only passes the request on; adding the page is up to the handler.
        if ((m_options & Pv(poPage_Ins)) && OnInsert)
            OnInsert(this);
        break;
    case Qt::Key_Delete: {
        if (!(m_options & Pv(poPage_Del)))
            break;
        const int page = m_current;
        TPvThumb* e_cur = Find(page);
        if (!e_cur)
            break;
        // Noted now, because the entry is gone after Delete_Thumb.
        const bool was_last = e_cur->Next == nullptr;
        Delete_Thumb(page);
        if (OnDelete)
            OnDelete(page, diAfter, true);
        // Deleting the last page leaves its number without an entry, so the selection steps back:
        // from page 4 to 3. Deleting one in the middle keeps the number, which now belongs to the
        // following page.
        if (was_last && m_current > 0)
            --m_current;
        Renumber();
        Layout();
        if (!m_overflow)
            m_offset = 0;
        Redraw(0);
        break;
    }
    case Qt::Key_C:
        if (ctrl) {
            // Just the page number is remembered. Copying and pasting page content is left to the
            // handler, which gets this number both times.
            m_copied = m_current;
            if (OnCopyPaste)
                OnCopyPaste(pvActCopy, m_copied);
        }
        break;
    case Qt::Key_V:
        if (ctrl && OnCopyPaste)
            OnCopyPaste(pvActPaste, m_copied);
        break;
    default:
        QWidget::keyPressEvent(e);
        break;
    }
}

// ---- mouse ----

void TObjPreviews::mousePressEvent(QMouseEvent* e)
{
    setFocus();
    if (e->button() != Qt::LeftButton)
        return;
    const QPoint p = Ctl_Mouse_Pos(e);
    const int page = Hit_Test(Point(p.x(), p.y()));
    if (page < 0) {
        // A press beside the thumbnails must not select, so the release that follows is told to do
        // nothing.
        m_skip_select = true;
        Report("MouseDown:Skip");
        return;
    }
    TPvThumb* entry = Find(page);
    // The page is marked at once, but OnSelect waits for the release, because the press may still
    // become a drag.
    m_current = page;
    m_page_selected = page;
    m_pressed = true;
    m_press_point = Point(p.x(), p.y());
    // Decided at the press for the whole gesture. A cover is held only when it stands first in the
    // list; end pages are held wherever they are.
    m_lock_cover = entry == m_first && (entry->Kind == ppaCoverSingle || entry->Kind == ppaCoverDouble);
    m_lock_end_page = entry->Kind == ppaEndPageSingle || entry->Kind == ppaEndPageDouble;
    Redraw(0);
    Report("MouseDown");
}

void TObjPreviews::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_pressed || !(e->buttons() & Qt::LeftButton))
        return;
    const QPoint p = Ctl_Mouse_Pos(e);
    if (std::abs(p.x() - m_press_point.X) <= Drag_Distance &&
        std::abs(p.y() - m_press_point.Y) <= Drag_Distance)
        return;
    Report("Here");
    if (((m_options & Pv(poLock_Cover)) && m_lock_cover) ||
        ((m_options & Pv(poLock_EndPage)) && m_lock_end_page)) {
        // Ends the press, so OnPrevent is raised once and not at each further move. The release
        // still selects the page.
        m_pressed = false;
        if (OnPrevent)
            OnPrevent(m_page_selected);
        return;
    }
    if (Thumb_Count() < 2 || !(m_options & (Pv(poPage_Swap) | Pv(poPage_Move))))
        return;
    Report("Preview:" + std::to_string(m_page_selected));
    // Set before the drag begins, so that the release ending it is not taken for a click.
    m_skip_select = true;
    // The platform's drag holds the pointer itself while it runs.
    Ctl_Begin_Drag(this, [this](QObject*, TDragObject*& obj) { Start_Drag(obj); });
    // A drag that ends outside the strip brings no drop here, so edge scrolling is also stopped at
    // this point.
    m_timer.SetEnabled(false);
    // Where the drag took the button's release with it, the press ends here.
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) {
        m_pressed = false;
        m_skip_select = false;
    }
}

void TObjPreviews::mouseReleaseEvent(QMouseEvent*)
{
    unsetCursor();
    m_pressed = false;
    if (m_skip_select) {
        m_skip_select = false;
        return;
    }
    if (OnSelect)
        OnSelect(m_page_selected);
}

void TObjPreviews::focusInEvent(QFocusEvent*)
{
    m_focused = true;
    Redraw(0);
}

void TObjPreviews::focusOutEvent(QFocusEvent*)
{
    m_focused = false;
    Redraw(0);
}

// ---- page drags ----

void TObjPreviews::Start_Drag(TDragObject*& DragObject)
{
    // The selection frame is painted and pending messages are handled before the drag takes over
    // the pointer.
    Redraw(1);
    Application_ProcessMessages();
    TPvThumb* e = Find(m_page_selected);
    TBitmap* shown = nullptr;
    if (e && e->Picture) {
        // The drag picture has the size shown on screen, but at least one pixel a side. Without a
        // picture the drag starts with none.
        Bmp_New_Size(shown, std::max(1, e->Rect.Right - e->Rect.Left),
                     std::max(1, e->Rect.Bottom - e->Rect.Top));
        Rnd_Resample_Bilinear(e->Picture, shown);
    }
    DragObject =
        m_drag->DragSource_Create(this, "CompName:Img", m_page_selected, shown, Point(10, 10), nullptr, 0);
    Bmp_Free(shown);
}

// With a width of 350 and a margin of 5 the zones are 0 to 20 on the left (1) and 330 to 350 on
// the right (2).
int TObjPreviews::Edge_Zone(int X) const
{
    const int zone = 4 * m_offset_xy;
    if (X >= 0 && X <= zone)
        return 1;
    if (X >= width() - zone && X <= width())
        return 2;
    return 0;
}

void TObjPreviews::Drag_Over(QDragMoveEvent* E)
{
    const QPoint p = E->position().toPoint();
    TDragObject* source = Drag_Object_Of(E->mimeData());
    Report(String("DragOver>") + "TObjPreviews " + (source ? "TDragDropImgSrc" : "nil") + " " +
           std::to_string(p.x()) + "," + std::to_string(p.y()));
    // Only a page of this strip can be dropped here: the drop works on the pressed page.
    const int page = Hit_Test(Point(p.x(), p.y()));
    TPvThumb* e = page >= 0 ? Find(page) : nullptr;
    const bool accept = source && source->Control == this && e && droppable(e->Kind) && !m_lock_cover;
    if (accept) {
        E->setDropAction(Qt::MoveAction);
        E->accept();
    } else {
        E->ignore();
    }
    // Edge scrolling does not depend on acceptance: a page can be carried past covers and end
    // pages to a target that is out of sight.
    m_auto_dir = Edge_Zone(p.x());
    m_timer.SetEnabled(m_auto_dir != 0);
}

void TObjPreviews::dragEnterEvent(QDragEnterEvent* e)
{
    Drag_Over(e);
    // The enter is taken so that the moves over other thumbnails arrive; each move decides for itself.
    e->accept();
}

void TObjPreviews::dragMoveEvent(QDragMoveEvent* e)
{
    Drag_Over(e);
}

void TObjPreviews::wheelEvent(QWheelEvent* e)
{
    // A strip wider than the window scrolls by a thumbnail a notch, either wheel.
    const QPoint d = e->angleDelta();
    const int delta = d.x() != 0 ? d.x() : d.y();
    if (!m_overflow || delta == 0) {
        e->ignore();
        return;
    }
    // A wheel notch is 120 units. With a box width of 60 and a gap of 10, one notch moves 70
    // pixels and half a notch 35; turning up gives a positive delta and moves towards the start.
    const int step = std::max(1, m_thumb_width + m_offset_x) * delta / 120;
    // The same end as in Layout, kept at 0 or above so that the clamp has a valid range.
    const int last = std::max(0, m_content_width + m_offset_x - width());
    m_offset = std::clamp(m_offset - step, 0, last);
    Redraw(1);
    e->accept();
}

// Runs on each timer tick while the pointer rests in an edge zone, moving one small step and
// stopping at either end.
void TObjPreviews::Auto_Scroll()
{
    const int step = m_scroll_bar->SmallChange();
    if (m_auto_dir == 1)
        m_offset = std::max(0, m_offset - step);
    else if (m_auto_dir == 2)
        m_offset = std::max(0, std::min(m_offset + step, m_content_width + m_offset_x - width()));
    Application_ProcessMessages();
    Redraw(1);
}

void TObjPreviews::Swap_Thumbs(int Source, int Target)
{
    TPvThumb* a = Find(Source);
    TPvThumb* b = Find(Target);
    if (!a || !b || a == b)
        return;
    // The contents change places while the nodes and their page numbers stay, so the list needs no
    // relinking or renumbering.
    std::swap(a->Name, b->Name);
    std::swap(a->Kind, b->Kind);
    std::swap(a->PageWidth, b->PageWidth);
    std::swap(a->PageHeight, b->PageHeight);
    std::swap(a->Rect, b->Rect);
    std::swap(a->Picture, b->Picture);
    Report("ObjPreviews:Swap:" + std::to_string(Source) + "->" + std::to_string(Target));
}

void TObjPreviews::Move_Thumb(int Source, int Target)
{
    TPvThumb* src = Find(Source);
    TPvThumb* tgt = Find(Target);
    if (!src || !tgt || src == tgt)
        return;
    bool target_after = false;
    for (TPvThumb* e = src->Next; e; e = e->Next)
        if (e == tgt)
            target_after = true;
    // Moving right, the page goes behind the target; moving left, in front of it, which is behind
    // the target's predecessor. In A B C D, moving 1 to 3 gives A C D B and moving 3 to 1 gives A
    // D B C. A target at the head has no predecessor, so the page then follows it.
    TPvThumb* after = tgt;
    if (!target_after && tgt->Prev)
        after = tgt->Prev;
    if (src->Prev)
        src->Prev->Next = src->Next;
    else
        m_first = src->Next;
    if (src->Next)
        src->Next->Prev = src->Prev;
    src->Prev = after;
    // Read after the unlinking above: when the source stood directly behind this node, the old
    // link would still point to the source itself.
    src->Next = after->Next;
    if (after->Next)
        after->Next->Prev = src;
    after->Next = src;
    Renumber();
    Report("ObjPreviews:Move:" + std::to_string(Source) + "->" + std::to_string(Target));
}

void TObjPreviews::dropEvent(QDropEvent* e)
{
    unsetCursor();
    // Stopped before any test, so a refused drop also ends the edge scrolling.
    m_timer.SetEnabled(false);
    TDragObject* source = Drag_Object_Of(e->mimeData());
    if (!source || source->Control != this) {
        e->ignore();
        return;
    }
    TSwapMove mode = smNone;
    if (m_options & Pv(poPage_Move))
        mode = smMove;
    else if (m_options & Pv(poPage_Swap))
        mode = smSwap;
    if (mode == smNone)
        return;
    const QPoint p = e->position().toPoint();
    const int target = Hit_Test(Point(p.x(), p.y()));
    const int source_page = m_page_selected;
    // Only where the drag-over would accept: a droppable page, and no held cover.
    TPvThumb* over = target >= 0 ? Find(target) : nullptr;
    if (!over || target == source_page || !droppable(over->Kind) || m_lock_cover)
        return;
    e->setDropAction(Qt::MoveAction);
    e->accept();
    if (mode == smSwap)
        Swap_Thumbs(source_page, target);
    else
        Move_Thumb(source_page, target);
    // Also lays the strip out again, so the handler called next sees the new order with fresh
    // positions and the target page selected.
    Select_Page(target);
    if (OnSwapMove)
        OnSwapMove(mode, source_page, target);
    Redraw(1);
}
