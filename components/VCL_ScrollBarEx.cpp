/*
 * Implements a scroll bar that either paints itself through a renderer or hands over to the
 * platform's bar. The bar owns the values; the renderer holds copies, used for painting and for
 * turning drags into positions. A setter stores its value, passes it to whichever side is in
 * charge and marks the back bitmap dirty, and the next paint event has the renderer redraw that
 * bitmap and copies it to the screen. User movement runs the other way: renderer or native bar,
 * Inner_Scroll, SetPosition, then the owner's OnScroll. Because bar and renderer call each other,
 * the early returns on unchanged values are what end the loop.
 */
#include "VCL_ScrollBarEx.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstring>

#include "Ui_Pictures.h"
#include "_xGraphics.h"
#include "_xTypes.h"

namespace {

constexpr int Min_Thumb = 15;
// Bounds in pixels for both the length and the thickness of the thumb picture.
constexpr int Skin_Min = 3;
constexpr int Skin_Max = 2700;
constexpr int Skin_Body_Line = 2;
constexpr int Skin_Grip_First = 2;
constexpr int Skin_Grip_Lines = 9;
constexpr uint8_t Press_Darken = 20;

// The conversion to 32 bits is required: skin_px addresses pixels as uint32_t, and the darkening
// loop counts four bytes a pixel.
void load_skin(const char* name, TBitmap& bmp)
{
    if (Ui_Picture_Load(name, bmp))
        Bmp_Force32(&bmp);
}

// Pixel at (along, across) of a 32-bit picture: rows run along a vertical bar, columns along a horizontal.
uint32_t* skin_px(TBitmap& b, bool vertical, int along, int across)
{
    const int x = vertical ? across : along, y = vertical ? along : across;
    return reinterpret_cast<uint32_t*>(b.ScanLine(y)) + x;
}

} // namespace

// ---- TScrollBar_Render ----

TScrollBar_Render::TScrollBar_Render()
{
    load_skin("SCRL_VERT", m_skin_vert);
    load_skin("SCRL_HORZ", m_skin_horz);
}

TScrollBar_Render::~TScrollBar_Render() = default;

// Keeps a plain pointer to the bar and to its back bitmap's canvas, so the bar must detach with
// null before it goes. Once detached, Changed, Draw_Bar and the mouse methods do nothing.
void TScrollBar_Render::Attach_Bar(TScrollBarEx* Bar)
{
    m_bar = Bar;
    m_canvas = Bar ? Bar->BackBitmap().Canvas() : nullptr;
}

void TScrollBar_Render::Changed()
{
    if (m_bar)
        m_bar->Redraw(0);
}

void TScrollBar_Render::SetStyle(TsbrUIStyle Value)
{
    if (Value == m_style)
        return;
    m_style = Value;
    Changed();
}

void TScrollBar_Render::SetTransparent(bool Value)
{
    if (Value == m_transparent)
        return;
    m_transparent = Value;
    Changed();
}

void TScrollBar_Render::SetPageSize(int Value)
{
    if (Value == m_page)
        return;
    m_page = Value;
    Changed();
}

void TScrollBar_Render::SetSkinThick(int Value)
{
    m_skin_thick = Value;
    Changed();
}

void TScrollBar_Render::SetEnabled(bool Value)
{
    m_enabled = Value;
    Changed();
}

void TScrollBar_Render::SetMax(int Value)
{
    m_max = Value;
    Changed();
}

void TScrollBar_Render::SetBackGround(TColor Value)
{
    m_background = Value;
    Changed();
}

void TScrollBar_Render::SetScrollNormal(TColor Value)
{
    m_normal = Value;
    Changed();
}

void TScrollBar_Render::SetScrollPress(TColor Value)
{
    m_press = Value;
    Changed();
}

void TScrollBar_Render::SetPosition(int Value)
{
    if (Value == m_position)
        return;
    if (Value < 0)
        Value = 0;
    // The last position is the maximum less one page: with maximum 100 and page 10, 95 becomes 90.
    if (Value + m_page >= m_max)
        Value = m_max - m_page;
    m_position = Value;
    Changed();
}

void TScrollBar_Render::SetKind(TScrollBarKind Value)
{
    if (Value == m_kind)
        return;
    // Stored before the bar is told, because the bar's SetKind calls back into this method; the
    // second call finds the value equal and returns.
    m_kind = Value;
    if (m_bar)
        m_bar->SetKind(Value);
    Changed();
}

void TScrollBar_Render::SetSmallChange(int Value)
{
    // No repaint, since nothing drawn depends on the step.
    m_small = Value;
}

// Needs an attached bar; Mouse_Drag checks for one before calling.
int TScrollBar_Render::Track_Length() const
{
    const TBitmap& b = m_bar->BackBitmap();
    return m_kind == sbHorizontal ? b.Width() : b.Height();
}

void TScrollBar_Render::Mouse_Press(int X, int Y)
{
    if (!m_bar || !m_bar->isVisible() || !m_enabled)
        return;
    const TBitmap& b = m_bar->BackBitmap();
    if (!Geo_Point_In_Rect(Point(X, Y), Rect(0, 0, b.Width(), b.Height())))
        return;
    // A press anywhere in the bar starts a drag, on the thumb or beside it, and the thumb does not
    // jump. The point and position kept here are the base for every later drag step.
    m_pressed = true;
    m_press_at = m_kind == sbHorizontal ? X : Y;
    m_press_position = m_position;
    Changed();
    int pos = m_position;
    if (OnScroll)
        OnScroll(this, scTrack, pos);
}

void TScrollBar_Render::Mouse_Drag(int X, int Y)
{
    // No bounds test as in Mouse_Press: Qt keeps sending moves to the pressed widget when the
    // mouse leaves it, and the drag goes on there.
    if (!m_pressed || !m_bar)
        return;
    const int length = Track_Length();
    if (length <= 0)
        return;
    // Measured from the press, not from the last move, so rounding does not add up over a long
    // drag. With maximum 100, page 10 and a track of 200, a press at position 30 moved by 40
    // pixels gives 100 * 40 / 200 + 30 = 50; moved by 140 it gives 100, cut to 90.
    const int d = (m_kind == sbHorizontal ? X : Y) - m_press_at;
    const double m = std::max<double>(m_max, 0.001);
    int pos = static_cast<int>(m * (static_cast<double>(d) / length) + m_press_position);
    if (pos < 0)
        pos = 0;
    if (pos + m_page >= m_max)
        pos = m_max - m_page;
    if (pos == m_position)
        return;
    // Stored before OnScroll, so when the bar hands the same position back, SetPosition returns at
    // once.
    m_position = pos;
    Changed();
    if (OnScroll)
        OnScroll(this, scTrack, pos);
}

void TScrollBar_Render::Mouse_Release()
{
    if (!m_bar || !m_bar->isVisible() || !m_enabled)
        return;
    m_pressed = false;
    Changed();
    int pos = m_position;
    if (OnScroll)
        OnScroll(this, scTrack, pos);
}

void TScrollBar_Render::Draw_Bar()
{
    if (!m_bar || !m_canvas || !m_bar->isVisible())
        return;
    TBitmap& back = m_bar->BackBitmap();
    const TRect r = Rect(0, 0, back.Width(), back.Height());
    const int length = m_kind == sbHorizontal ? r.Right - r.Left : r.Bottom - r.Top;
    if (length == 0)
        return;
    // The lower bound avoids a division by zero when the maximum is 0. With maximum 100, page 10,
    // position 30 and a length of 200, the thumb starts at 60 and is 20 long.
    const float s = std::max(static_cast<float>(m_max), 0.0001f);
    int start = std::max(0, static_cast<int>(m_position / s * length));
    const int thumb_len = std::max(Min_Thumb, static_cast<int>(m_page / s * length));
    const int far_edge = m_kind == sbHorizontal ? r.Right : r.Bottom;
    // A thumb raised to Min_Thumb can pass the end. With page 5 and position 95 on a length of
    // 200, the thumb grows from 10 to 15 and would end at 205, so it starts at 185 instead.
    if (start + thumb_len > far_edge)
        start = far_edge - thumb_len;
    const TRect thumb = m_kind == sbHorizontal ? Rect(start, r.Top, start + thumb_len, r.Bottom)
                                               : Rect(r.Left, start, r.Right, start + thumb_len);
    // The handler runs before the background is filled, so if it asks for the default drawing on a
    // bar that is not transparent, that fill covers what it painted.
    if (m_bar->OnCustomDraw) {
        bool default_draw = false;
        m_bar->OnCustomDraw(m_bar, r, thumb, default_draw);
        if (!default_draw)
            return;
    }
    if (!m_transparent)
        m_canvas->FillRect(r, m_background);
    if (m_style == sbuRect)
        m_canvas->FillRect(thumb, m_pressed ? m_press : m_normal);
    else if (m_style == sbuBmpLT)
        Draw_Skin_Thumb(thumb);
}

void TScrollBar_Render::Draw_Skin_Thumb(const TRect& Thumb)
{
    const bool vertical = m_kind == sbVertical;
    const TBitmap& source = Skin(m_kind);
    const int skin_len = vertical ? source.Height() : source.Width();
    const int thick = std::clamp(vertical ? source.Width() : source.Height(), Skin_Min, Skin_Max);
    // With a missing skin, or one under 11 lines, no thumb is drawn and only the background shows.
    if (source.Empty() || skin_len < Skin_Grip_First + Skin_Grip_Lines)
        return;
    TBitmap skin;
    skin.Assign(source);
    // Darkens every byte, alpha included, and stops at 0: 255 becomes 235, 12 becomes 0. This
    // works on a bitmap assigned anew for each draw, as darkening the stored skin would add up
    // with every paint.
    if (m_pressed)
        for (int y = 0; y < skin.Height(); ++y) {
            uint8_t* p = skin.ScanLine(y);
            for (int i = 0; i < skin.Width() * 4; ++i)
                p[i] = p[i] > Press_Darken ? static_cast<uint8_t>(p[i] - Press_Darken) : 0;
        }
    const int along_len = vertical ? Thumb.Bottom - Thumb.Top : Thumb.Right - Thumb.Left;
    const int len = std::clamp(along_len, Skin_Min, Skin_Max);
    TBitmap pic;
    pic.SetPixelFormat(pf32bit);
    if (vertical)
        pic.SetSize(thick, len);
    else
        pic.SetSize(len, thick);
    // The thickness may have been raised to Skin_Min, so a thinner skin would otherwise be read
    // past its edge.
    const int across = std::min(thick, vertical ? skin.Width() : skin.Height());
    auto copy_line = [&](int to, int from) {
        for (int a = 0; a < across; ++a)
            *skin_px(pic, vertical, to, a) = *skin_px(skin, vertical, from, a);
    };
    copy_line(0, 0);
    copy_line(1, 1);
    for (int i = 2; i <= len - 3; ++i)
        copy_line(i, Skin_Body_Line);
    copy_line(len - 2, skin_len - 2);
    copy_line(len - 1, skin_len - 1);
    if (len >= 14) {
        const int first = (len - Skin_Grip_Lines) / 2;
        for (int i = 0; i < Skin_Grip_Lines; ++i)
            copy_line(first + i, Skin_Grip_First + i);
    }
    m_canvas->Draw(Thumb.Left, Thumb.Top, pic);
}

// ---- TScrollBarEx ----

TScrollBarEx::TScrollBarEx(QWidget* Owner) : QWidget(Owner), m_native(new TScrollBar())
{
    // Qt will not erase the widget before painting, so paintEvent has to cover all of it; it does
    // so with a bitmap of the widget's size.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    m_back.SetPixelFormat(pf32bit);
    m_back.SetSize(std::max(1, width()), std::max(1, height()));
    m_native->hide();
    // Both sources of movement end in Inner_Scroll, so the owner gets one OnScroll whatever the
    // style.
    m_native->OnScroll = [this](QObject* s, TScrollCode c, int& p) { Inner_Scroll(s, c, p); };
    m_render.Attach_Bar(this);
    m_render.OnScroll = [this](QObject* s, TScrollCode c, int& p) { Inner_Scroll(s, c, p); };
    m_render.SetKind(m_kind);
    m_render.SetMax(m_max);
    m_render.SetPosition(m_position);
    m_render.SetPageSize(m_page);
    m_render.SetTransparent(m_transparent);
    m_render.SetBackGround(m_background);
    m_render.SetScrollNormal(m_normal);
    m_render.SetScrollPress(m_press);
}

TScrollBarEx::~TScrollBarEx()
{
    m_render.Attach_Bar(nullptr);
    // The native bar has no parent until SetUIStyle first puts it in charge, so it is deleted
    // here. If it has one by then, Qt takes it off the parent's child list, and it is not deleted
    // twice.
    delete m_native;
}

void TScrollBarEx::SetAlign(TAlign Value)
{
    Ctl_Set_Align(this, Value);
}

void TScrollBarEx::SetTabStop(bool Value)
{
    m_tab_stop = Value;
    setFocusPolicy(Value ? Qt::StrongFocus : Qt::NoFocus);
}

void TScrollBarEx::SetEnabled(bool Value)
{
    // Only this flag changes, not the QWidget's own enabled state; Mouse_Active reads it to drop
    // mouse input in the drawn styles.
    m_enabled = Value;
    if (m_style == sbuNative)
        m_native->setEnabled(Value);
    else
        m_render.SetEnabled(Value);
    Redraw(0);
}

void TScrollBarEx::SetUIStyle(TsbrUIStyle Value)
{
    m_style = Value;
    if (Value != sbuNative) {
        m_native->hide();
        m_native->move(m_native->x(), -10000);
        m_render.SetStyle(Value);
        // Values set while the native bar was in charge went to it alone; the renderer catches up.
        m_render.SetKind(m_kind);
        // Maximum and page go before the position, which is clamped against them. With an old
        // maximum of 100 and page of 10, a position of 300 sent first would end as 90.
        m_render.SetMax(m_max);
        m_render.SetPageSize(m_page);
        m_render.SetPosition(m_position);
        m_render.SetSmallChange(m_small);
        m_render.SetEnabled(m_enabled);
        m_render.SetBackGround(m_background);
        m_render.SetScrollNormal(m_normal);
        m_render.SetScrollPress(m_press);
        // The bar takes the skin's thickness and keeps its length, because the thumb picture is
        // drawn at the skin's own thickness.
        if (Value == sbuBmpLT) {
            if (m_kind == sbHorizontal)
                resize(width(), m_render.Skin(sbHorizontal).Height());
            else
                resize(m_render.Skin(sbVertical).Width(), height());
        }
    } else {
        if (!m_native->parentWidget()) {
            m_native->setParent(this);
            Ctl_Set_Align(m_native, alClient);
        }
        m_native->SetKind(m_kind);
        m_native->SetMax(m_max);
        m_native->SetPageSize(m_page);
        m_native->SetPosition(m_position);
        m_native->SetSmallChange(m_small);
        m_native->setEnabled(m_enabled);
        // Brings the bar back from the place far above the widget where the other branch moved it.
        m_native->setGeometry(0, 0, width(), height());
        m_native->show();
    }
    Redraw(0);
}

void TScrollBarEx::SetTransparent(bool Value)
{
    m_transparent = Value;
    // Sent in every style, unlike the colours, because SetUIStyle does not pass it on when it
    // switches to a drawn style.
    m_render.SetTransparent(Value);
    Redraw(0);
}

void TScrollBarEx::SetSkinThick(int Value)
{
    m_skin_thick = Value;
    m_render.SetSkinThick(Value);
    Redraw(0);
}

void TScrollBarEx::SetKind(TScrollBarKind Value)
{
    m_kind = Value;
    if (m_style == sbuNative)
        m_native->SetKind(Value);
    else
        m_render.SetKind(Value);
    Redraw(0);
}

void TScrollBarEx::SetMax(int Value)
{
    // Page and position are not cut to a smaller maximum here, only when they are next set. Set
    // the maximum first, then the page, then the position.
    m_max = Value;
    if (m_style == sbuNative)
        m_native->SetMax(Value);
    else
        m_render.SetMax(Value);
    Redraw(0);
}

void TScrollBarEx::SetPageSize(int Value)
{
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    m_page = std::clamp(Value, 0, std::max(0, m_max));
    if (m_style == sbuNative)
        m_native->SetPageSize(m_page);
    else
        m_render.SetPageSize(m_page);
    Redraw(0);
}

void TScrollBarEx::SetPosition(int Value)
{
    // The lower bound is applied last and wins: with maximum 5 and a page still at 10, the result
    // is 0, not -5.
    m_position = std::max(0, std::min(Value, m_max - m_page));
    if (m_style == sbuNative)
        m_native->SetPosition(m_position);
    else
        m_render.SetPosition(m_position);
    Redraw(0);
}

void TScrollBarEx::SetSmallChange(int Value)
{
    m_small = Value;
    if (m_style == sbuNative)
        m_native->SetSmallChange(Value);
    else
        m_render.SetSmallChange(Value);
    Redraw(0);
}

void TScrollBarEx::SetBackGround(TColor Value)
{
    m_background = Value;
    if (m_style != sbuNative)
        m_render.SetBackGround(Value);
    Redraw(0);
}

void TScrollBarEx::SetScrollNormal(TColor Value)
{
    m_normal = Value;
    if (m_style != sbuNative)
        m_render.SetScrollNormal(Value);
    Redraw(0);
}

void TScrollBarEx::SetScrollPress(TColor Value)
{
    m_press = Value;
    if (m_style != sbuNative)
        m_render.SetScrollPress(Value);
    Redraw(0);
}

void TScrollBarEx::Redraw(int Mode)
{
    // Qt merges pending update() calls, so a setter that marks the bar through both the renderer
    // and itself still costs one paint. While the flag is clear, a paint only copies the finished
    // bitmap.
    m_dirty = true;
    if (Mode == 1)
        repaint();
    else
        update();
}

void TScrollBarEx::paintEvent(QPaintEvent*)
{
    if (m_style == sbuNative) {
        // The native bar is a child widget and paints itself; only its orientation is brought into
        // line here.
        if (m_native->Kind() != m_kind)
            m_native->SetKind(m_kind);
        return;
    }
    if (m_dirty) {
        m_back.SetPixelFormat(pf32bit);
        m_back.SetSize(std::max(1, width()), std::max(1, height()));
        m_render.Draw_Bar();
        m_back.Canvas()->Release();
        m_dirty = false;
    }
    QPainter p(this);
    // The back bitmap is the whole picture; a pressed skin carries lowered alpha that must not blend.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, m_back.Image());
}

void TScrollBarEx::resizeEvent(QResizeEvent*)
{
    Resized();
}

void TScrollBarEx::Resized()
{
    // Sized now and not just at the next paint, because Mouse_Press and Track_Length measure the
    // bar by this bitmap. The lower bound of 1 keeps it from being empty when the widget has no
    // size.
    if (m_style != sbuNative) {
        m_back.SetPixelFormat(pf32bit);
        m_back.SetSize(std::max(1, width()), std::max(1, height()));
    }
    // Owners place their bars while they paint; painting at once from here would nest one paint in
    // another. A resized widget is painted before it is shown again anyway.
    Redraw(0);
}

void TScrollBarEx::mousePressEvent(QMouseEvent* e)
{
    if (!Mouse_Active())
        return;
    const QPoint p = Ctl_Mouse_Pos(e);
    m_render.Mouse_Press(p.x(), p.y());
}

void TScrollBarEx::mouseMoveEvent(QMouseEvent* e)
{
    if (!Mouse_Active())
        return;
    const QPoint p = Ctl_Mouse_Pos(e);
    m_render.Mouse_Drag(p.x(), p.y());
}

void TScrollBarEx::mouseReleaseEvent(QMouseEvent*)
{
    if (!Mouse_Active())
        return;
    m_render.Mouse_Release();
}

void TScrollBarEx::focusInEvent(QFocusEvent*)
{
    // The built-in drawing ignores focus; the repaint lets an OnCustomDraw handler that reads
    // Focused() follow it.
    m_focused = true;
    Redraw(0);
}

void TScrollBarEx::focusOutEvent(QFocusEvent*)
{
    m_focused = false;
    Redraw(0);
}

void TScrollBarEx::Inner_Scroll(QObject* Sender, TScrollCode ScrollCode, int& ScrollPos)
{
    // Set before the owner is called, so its handler already reads the new Position(). Sender is
    // passed through and is the renderer for a drawn bar, not this widget. A change the handler
    // makes to ScrollPos is not read back here.
    SetPosition(ScrollPos);
    if (OnScroll)
        OnScroll(Sender, ScrollCode, ScrollPos);
}
