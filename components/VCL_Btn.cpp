#include "VCL_Btn.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "Application.h"
#include "Forms.h"
#include "_xGraphics.h"

namespace {

constexpr int Default_Side = 30;
constexpr int Group_Search_Depth = 101;
constexpr uint8_t Silver = 0xC0;

int round_even(double v)
{
    return static_cast<int>(std::nearbyint(v));
}

int row_height(const TBitmap& strip)
{
    return round_even(strip.Height() / 3.0);
}

// The platform's focus rectangle: every other pixel of the outline inverted.
void draw_focus_rect(TBitmap& bmp, const QRect& r)
{
    if (r.width() < 1 || r.height() < 1)
        return;
    auto flip = [&bmp](int x, int y) {
        uint8_t* line = bmp.ScanLine(y);
        if (!line || x < 0 || x >= bmp.Width())
            return;
        uint8_t* px = line + x * 4;
        px[0] ^= 0xFF;
        px[1] ^= 0xFF;
        px[2] ^= 0xFF;
    };
    const int l = r.left(), t = r.top(), rr = r.right(), b = r.bottom();
    for (int x = l; x <= rr; x += 2) {
        flip(x, t);
        if (b != t)
            flip(x, b);
    }
    for (int y = t + 2; y < b; y += 2) {
        flip(l, y);
        if (rr != l)
            flip(rr, y);
    }
}

} // namespace

TBtn::TBtn(QWidget* Owner) : QWidget(Owner)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true); // moves without a button reach OnMouseMove and the hover tracking
    m_font.Name = "MS Shell Dlg 2";
    m_bitmap.SetPixelFormat(pf24bit);
    m_bitmap.SetSize(50, 150);
    m_bitmap.Canvas()->FillRect(Rect(0, 0, 50, 150), clSilver);
    resize(Default_Side, Default_Side);
    SetTabStop(true);
}

TBtn::~TBtn() = default;

void TBtn::Size_From_Strip()
{
    int h = m_vheight != 0 ? m_vheight : row_height(m_bitmap);
    int w = m_vwidth != 0 ? m_vwidth : m_bitmap.Width();
    resize(w <= 0 ? Default_Side : w, h <= 0 ? Default_Side : h);
}

void TBtn::SetAB_Bitmap(const TBitmap& Bmp)
{
    m_bitmap.Assign(Bmp);
    Size_From_Strip();
    update();
}

void TBtn::SetAB_BtnInx(int Value)
{
    m_inx = Value;
    update();
}

void TBtn::SetAB_BtnType(TBtnType Value)
{
    m_type = Value;
    update();
}

void TBtn::SetAB_BtnGroup(int Value)
{
    m_group = Value;
    update();
}

void TBtn::SetAB_Tracking(bool Value)
{
    m_tracking = Value;
    update();
}

void TBtn::SetAB_Action(bool Value)
{
    m_action = Value;
    update();
}

void TBtn::SetAB_Text_PosX(int Value)
{
    m_text_x = Value;
    update();
}

void TBtn::SetAB_Text_PosY(int Value)
{
    m_text_y = Value;
    update();
}

void TBtn::SetAB_Text_Str(const QString& Value)
{
    m_text = Value;
    update();
}

void TBtn::SetAB_Text_Font(const TFont& Value)
{
    m_font = Value;
    update();
}

void TBtn::SetAB_Text_Align(TTextAlign Value)
{
    m_align = Value;
    update();
}

void TBtn::SetAB_Text_Focus(bool Value)
{
    m_text_focus = Value;
    update();
}

void TBtn::SetAB_VWidth(int Value)
{
    m_vwidth = Value;
    Size_From_Strip();
    update();
}

void TBtn::SetAB_VHeight(int Value)
{
    m_vheight = Value;
    Size_From_Strip();
    update();
}

void TBtn::SetAB_VColor(TColor Value)
{
    m_vcolor = Value;
    update();
}

void TBtn::SetFocusRect(bool Value)
{
    m_focus_rect = Value;
    update();
}

void TBtn::SetInputProtect(bool Value)
{
    m_protect = Value;
    update();
}

void TBtn::SetEnabled(bool Value)
{
    m_enabled = Value;
    update();
}

void TBtn::SetTabStop(bool Value)
{
    m_tab_stop = Value;
    // Tab only: a click does not take the focus, so a pressed button shows no focus rectangle.
    setFocusPolicy(Value ? Qt::TabFocus : Qt::NoFocus);
}

void TBtn::Make_Frame(TBitmap& frame)
{
    const int cw = std::max(1, width()), ch = std::max(1, height());

    // The state's row of the strip, at the strip's width.
    TBitmap row;
    row.SetPixelFormat(pf24bit);
    const int rh = row_height(m_bitmap);
    row.SetSize(m_bitmap.Width(), rh);
    if (!row.Empty() && !m_bitmap.Empty()) {
        const int r = std::clamp(m_inx - 1, 0, 2);
        row.Canvas()->CopyRect(Rect(0, 0, row.Width(), rh), m_bitmap,
                               Rect(0, r * rh, m_bitmap.Width(), r * rh + rh));
    }
    row.SetPixelFormat(pf32bit);
    if (row.Width() != cw || row.Height() != ch) {
        TBitmap scaled;
        Bmp_Resample(&row, &scaled, cw, ch, 0);
        row.Assign(scaled);
    }

    if (!m_text.isEmpty() && !row.Empty()) {
        QPainter* p = row.Canvas()->Painter();
        if (p) {
            const QFont font = m_font.QtFont();
            p->setFont(font);
            p->setPen(m_font.QtColor());
            const int strip_w = m_bitmap.Width();
            const int text_w = QFontMetrics(font).horizontalAdvance(m_text);
            int x = m_text_x;
            switch (m_align) {
            case taLeft:
                x = strip_w + 5;
                break;
            case taMiddle:
                x = round_even((strip_w - text_w) / 2.0);
                break;
            case taRight:
                x = strip_w - text_w - 5;
                break;
            case taManual:
                break;
            }
            p->drawText(QRect(x, m_text_y, 1000, 100), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                        m_text);
        }
        row.Canvas()->Release();
    }

    if (!m_enabled) {
        for (int y = 0; y < row.Height(); ++y) {
            uint8_t* px = row.ScanLine(y);
            for (int x = 0; x < row.Width(); ++x, px += 4)
                for (int c = 0; c < 3; ++c)
                    px[c] = static_cast<uint8_t>((px[c] + Silver) / 2);
        }
    }

    frame.SetPixelFormat(pf32bit);
    frame.SetSize(cw, ch);
    frame.Canvas()->FillRect(Rect(0, 0, cw, ch), m_vcolor);
    frame.Canvas()->Draw(round_even((cw - row.Width()) / 2.0), round_even((ch - row.Height()) / 2.0), row);
    if (m_focused && m_focus_rect)
        draw_focus_rect(frame, QRect(3, 3, cw - 6, ch - 6));
}

void TBtn::paintEvent(QPaintEvent*)
{
    TBitmap frame;
    Make_Frame(frame);
    QPainter p(this);
    p.drawImage(0, 0, frame.Image());
}

bool TBtn::Inside(int x, int y) const
{
    return x >= 0 && y >= 0 && x <= width() && y <= height();
}

void TBtn::Do_Mouse_Down(TMouseButton button, TShiftState shift, int x, int y)
{
    if (OnClickPeek)
        OnClickPeek(this);
    if (m_protect || !m_enabled || button != mbLeft)
        return;
    m_pressed = true;
    if (OnMouseDown)
        OnMouseDown(this, button, shift, x, y);
    switch (m_type) {
    case btToggle:
        if (m_inx == 1)
            SetAB_BtnInx(3);
        else if (m_inx == 3)
            SetAB_BtnInx(1);
        break;
    case btGroup:
    case btButton:
        SetAB_BtnInx(3);
        break;
    }
}

void TBtn::Do_Mouse_Move(TShiftState shift, int x, int y, bool raise_event)
{
    if (raise_event && OnMouseMove)
        OnMouseMove(this, shift, x, y);
    if (m_protect || !m_enabled)
        return;
    const bool inside = Inside(x, y);
    if (m_pressed) {
        if (!inside) {
            SetAB_BtnInx(1);
            if (m_type == btGroup)
                Do_Mouse_Up(mbLeft, shift, x, y);
        }
        return;
    }
    if (!m_tracking)
        return;
    if (!inside) {
        m_clicked_inside = false;
        switch (m_type) {
        case btToggle:
            update();
            break;
        case btGroup:
            if (m_inx != 3)
                SetAB_BtnInx(1);
            break;
        case btButton:
            SetAB_BtnInx(1);
            break;
        }
        return;
    }
    if (m_type == btButton)
        SetAB_BtnInx(2);
    else if (m_clicked_inside)
        update();
    else if (m_inx == 1) {
        if (m_type == btGroup)
            SetAB_BtnInx(2);
        else {
            // A toggle only flashes its hover row: its state stays "up" for the code that reads it.
            m_inx = 2;
            repaint();
            Application_ProcessMessages();
            m_inx = 1;
        }
    }
    if (OnFocused)
        OnFocused(this);
}

void TBtn::Do_Mouse_Up(TMouseButton button, TShiftState shift, int x, int y)
{
    if (m_protect || !m_enabled || !m_pressed || button != mbLeft)
        return;
    m_pressed = false;
    if (OnMouseUp)
        OnMouseUp(this, button, shift, x, y);
    Release_Handling(x, y);
}

void TBtn::Release_Handling(int x, int y)
{
    if (!Inside(x, y)) {
        if (m_type == btButton)
            SetAB_BtnInx(1);
        m_clicked_inside = false;
        return;
    }
    m_clicked_inside = true;
    switch (m_type) {
    case btToggle:
        if (OnBtnClick)
            OnBtnClick(this, btToggle, m_action);
        if (OnClick)
            OnClick(this);
        break;
    case btGroup:
        SetAB_BtnInx(3);
        Group_Release_Others();
        if (OnBtnClick)
            OnBtnClick(this, btGroup, m_action);
        break;
    case btButton:
        SetAB_BtnInx(1);
        if (OnClick) {
            m_clicked_inside = false;
            OnClick(this);
        }
        if (OnBtnClick)
            OnBtnClick(this, btButton, m_action);
        break;
    }
}

namespace {

// The form a button was placed on: the nearest form among its parents (at most Group_Search_Depth up), or
// the window it is in when no form holds it. An embedded form (the editor inside the main window) keeps its
// own buttons, and a dialog parented to a form is a form of its own.
QWidget* owning_form(QWidget* w)
{
    for (int i = 0; i < Group_Search_Depth && w; ++i) {
        QWidget* up = w->parentWidget();
        if (!up)
            return w;
        if (dynamic_cast<TForm*>(up) || up->isWindow())
            return up;
        w = up;
    }
    return w;
}

} // namespace

void TBtn::Group_Release_Others()
{
    // The group is the buttons of the same number owned by the same form, wherever that form sits.
    QWidget* form = owning_form(this);
    if (!form || form == this)
        return;
    // TBtn has no meta-object of its own: findChildren<TBtn*> would hand back every widget as a TBtn.
    for (QWidget* w : form->findChildren<QWidget*>())
        if (auto* other = dynamic_cast<TBtn*>(w);
            other && other != this && other->m_group == m_group && owning_form(other) == form)
            other->SetAB_BtnInx(1);
}

// Buttons other than the three the controls know do nothing here.
static bool known_button(const QMouseEvent* e)
{
    return e->button() == Qt::LeftButton || e->button() == Qt::RightButton || e->button() == Qt::MiddleButton;
}

void TBtn::mousePressEvent(QMouseEvent* e)
{
    if (!known_button(e))
        return;
    const QPoint pt = Ctl_Mouse_Pos(e);
    Do_Mouse_Down(Ctl_Mouse_Button(e), Ctl_Shift_State(e), pt.x(), pt.y());
}

void TBtn::mouseDoubleClickEvent(QMouseEvent* e)
{
    // The second press of a double click is a press like any other: a toggle clicked twice quickly
    // goes down and up again.
    if (!known_button(e))
        return;
    const QPoint pt = Ctl_Mouse_Pos(e);
    Do_Mouse_Down(Ctl_Mouse_Button(e), Ctl_Shift_State(e, true), pt.x(), pt.y());
}

void TBtn::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pt = Ctl_Mouse_Pos(e);
    Do_Mouse_Move(Ctl_Shift_State(e), pt.x(), pt.y(), true);
}

void TBtn::mouseReleaseEvent(QMouseEvent* e)
{
    if (!known_button(e))
        return;
    const QPoint pt = Ctl_Mouse_Pos(e);
    Do_Mouse_Up(Ctl_Mouse_Button(e), Ctl_Shift_State(e), pt.x(), pt.y());
}

void TBtn::leaveEvent(QEvent* e)
{
    QWidget::leaveEvent(e);
    // The mouse is never grabbed for hover tracking, so a pointer that leaves sends no move from outside;
    // the leave stands in for it. While pressed, the press's own grab keeps reporting moves.
    if (!m_pressed)
        Do_Mouse_Move(0, -1, -1, false);
}

void TBtn::keyPressEvent(QKeyEvent* e)
{
    const int key = e->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space) {
        QWidget::keyPressEvent(e);
        return;
    }
    if (m_protect)
        return;
    Do_Mouse_Down(mbLeft, ssLeft, 1, 1);
    Do_Mouse_Move(ssLeft, 1, 1, true);
    Do_Mouse_Up(mbLeft, 0, 1, 1);
}

void TBtn::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    m_focused = true;
    update();
}

void TBtn::focusOutEvent(QFocusEvent* e)
{
    QWidget::focusOutEvent(e);
    m_focused = false;
    update();
}
