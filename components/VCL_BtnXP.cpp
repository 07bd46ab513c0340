/*
 * Draws a check box or radio button from a strip of state pictures plus a caption, and turns mouse
 * and Space input into checked or unchecked. Mouse and key handlers feed Do_Down, Do_Move and
 * Do_Up, which step m_state through its plain, hover and down forms, and paintEvent picks the
 * picture from that state. m_checked holds the plain yes or no beside m_state. Do_Up finishes a
 * click: OnSelect may refuse the change, a radio button then clears its group, and OnSelectDone
 * comes last.
 */
#include "VCL_BtnXP.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

#include "Controls.h"
#include "Ui_Control_Pictures.h"

namespace {

constexpr int Default_Side = 30;
constexpr TColor Disabled_Caption = 0x808080;

} // namespace

TBtnXP::TBtnXP(QWidget* Owner) : QWidget(Owner)
{
    // paintEvent covers the widget from an off-screen bitmap, so Qt need not erase it first, which
    // would flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Without tracking, Qt reports moves only while a button is held, and the hover states would
    // not appear.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    m_font.Name = "MS Shell Dlg 2";
    m_font.Height = -12; // 9 points on a 96-dpi screen
    resize(Default_Side, Default_Side);
}

TBtnXP::~TBtnXP()
{
    if (m_captured)
        releaseMouse();
}

// Looks one level deep: it reads the source's own bitmap, so borrowing from a button that itself
// borrows gives an empty strip.
const TBitmap& TBtnXP::Strip() const
{
    return m_src ? m_src->m_bitmap : m_bitmap;
}

int TBtnXP::Frame_Height() const
{
    // Rounds to the nearest row: a strip 182 high with 6 frames gives 30. A count of zero or less
    // gives 0 instead of dividing.
    return m_img_cnt > 0 ? static_cast<int>(std::nearbyint(Strip().Height() / static_cast<double>(m_img_cnt)))
                         : 0;
}

int TBtnXP::Caption_Width() const
{
    return Ui_Text_Width(m_caption, m_font);
}

void TBtnXP::Size_From_Strip(bool Fallback)
{
    int h = Frame_Height();
    int w = Strip().Width() + Caption_Width() + 8;
    if (Fallback) {
        h = h == 0 ? Default_Side : h;
        w = w == 0 ? Default_Side : w;
    }
    resize(std::max(0, w), std::max(0, h));
}

void TBtnXP::SetBtnBitmap(const TBitmap& Bmp)
{
    m_bitmap.Assign(Bmp);
    Size_From_Strip(true);
    update();
}

void TBtnXP::SetBtnBitmapSrc(TBtnXP* Src)
{
    // Naming the button itself counts as no source, and the own strip is emptied either way.
    m_src = Src == this ? nullptr : Src;
    m_bitmap.SetSize(0, 0);
    Size_From_Strip(false);
    update();
}

void TBtnXP::SetBtnState(TBtnXPState V)
{
    if (V == m_state)
        return;
    m_state = V;
    // Only the two resting states settle m_checked; hover, down and disabled states leave it as it
    // was.
    if (V == bxUnChk)
        m_checked = false;
    else if (V == bxChk)
        m_checked = true;
    update();
}

void TBtnXP::SetBtnEnable(bool V)
{
    m_enable = V;
    setFocusPolicy(V ? Qt::StrongFocus : Qt::NoFocus);
    update();
}

void TBtnXP::SetBtnImgCnt(int V)
{
    m_img_cnt = V;
    resize(width(), std::max(0, Frame_Height()));
    if (V == 6)
        m_enable = true;
    update();
}

void TBtnXP::SetBtnBackColor(TColor C)
{
    if (C == m_back)
        return;
    m_back = C;
    update();
}

void TBtnXP::SetBtnFont(const TFont& F)
{
    // BtnFont() returns a reference to m_font, so passing it straight back is no change.
    if (&F == &m_font)
        return;
    m_font = F;
    resize(Strip().Width() + Caption_Width() + 8, height());
    update();
}

void TBtnXP::SetChecked(bool V)
{
    const TBtnXPState before = m_state;
    m_checked = V;
    m_state = V ? bxChk : bxUnChk;
    if (m_state != before)
        update();
}

void TBtnXP::SetCaption(const QString& T)
{
    m_caption = T;
    resize(Strip().Width() + Caption_Width() + 8, height());
    update();
}

void TBtnXP::SetFocusRect(bool V)
{
    m_focus_rect = V;
    update();
}

void TBtnXP::paintEvent(QPaintEvent*)
{
    const TBitmap& strip = Strip();
    const int sw = strip.Width();
    const int w = sw + Caption_Width() + 8;
    // Width follows strip and caption: a 30-pixel strip with a 50-pixel caption needs 30 + 50 + 8
    // = 88.
    if (w != width())
        resize(w, height());
    const int h = Frame_Height();
    // Frames count from 1 in enum order, and 7 is the disabled one. With 30-pixel frames bxChk (3)
    // is frame 4, rows 90 to 119; frame 7 would end at row 210, past a strip 180 high.
    const int frame = m_enable ? static_cast<int>(m_state) + 1 : 7;
    TBitmap bmp;
    bmp.SetPixelFormat(pf32bit);
    bmp.SetSize(std::max(1, w), std::max(1, h));
    bmp.Canvas()->FillRect(Rect(0, 0, bmp.Width(), bmp.Height()), m_back);
    // A strip without that frame (a 6-frame strip has no disabled frame) shows only background and caption.
    if (h > 0 && frame * h <= strip.Height())
        bmp.Canvas()->CopyRect(Rect(0, 0, sw, h), strip, Rect(0, h * (frame - 1), sw, h * frame));
    TFont f = m_font;
    if (!m_enable)
        f.Color = Disabled_Caption;
    Ui_Text_Out(bmp, sw + 4, 0, m_caption, f);
    QPainter p(this);
    p.drawImage(0, 0, bmp.Image());
    if (m_enable && m_focused && m_focus_rect && w - 2 > sw + 2) {
        QPen pen(Qt::black, 1, Qt::DotLine);
        p.setPen(pen);
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.drawRect(QRect(QPoint(sw + 2, 1), QPoint(w - 3, height() - 2)));
    }
}

// Holds the mouse while the pointer hovers, so that the move that leaves the button still arrives
// here and Do_Move can drop the hover look. Repeated calls with the same value do nothing.
void TBtnXP::Capture(bool On)
{
    if (On == m_captured || !isVisible())
        return;
    m_captured = On;
    if (On)
        grabMouse();
    else
        releaseMouse();
}

void TBtnXP::Do_Down()
{
    const TBtnXPState before = m_state;
    if (m_state == bxUnChk || m_state == bxUnChkMoving)
        m_state = bxUnChkDown;
    else if (m_state == bxChk || m_state == bxChkMoving)
        m_state = bxChkDown;
    setFocus();
    m_pressed = true;
    if (m_style == bsCheck)
        m_checked = !m_checked;
    if (m_state != before)
        update();
}

// OnMouseMove fires for a disabled button too; everything after it needs an enabled one. The edges
// at 0 count as outside, which is why the keyboard path passes (1, 1).
void TBtnXP::Do_Move(int X, int Y, uint16_t Shift)
{
    if (OnMouseMove)
        OnMouseMove(this, Shift, X, Y);
    if (!m_enable)
        return;
    const TBtnXPState before = m_state;
    const bool inside = X > 0 && X < width() && Y > 0 && Y < height();
    if (inside) {
        if (m_state == bxUnChk)
            m_state = bxUnChkMoving;
        else if (m_state == bxChk)
            m_state = bxChkMoving;
        Capture(true);
        if (OnFocused)
            OnFocused(this);
    } else if (m_pressed) {
        // Dragging out while pressed turns down into hover. Coming back does not restore the down
        // state, so Do_Up then keeps the old state.
        if (m_state == bxUnChkDown)
            m_state = bxUnChkMoving;
        else if (m_state == bxChkDown)
            m_state = bxChkMoving;
    } else {
        if (m_state == bxUnChkMoving)
            m_state = bxUnChk;
        else if (m_state == bxChkMoving)
            m_state = bxChk;
        // The capture ends only with the pointer outside and no press pending, so a drag keeps the
        // mouse until release.
        Capture(false);
    }
    if (m_state == bxUnChk)
        m_checked = false;
    else if (m_state == bxChk)
        m_checked = true;
    if (m_state != before)
        update();
}

void TBtnXP::Do_Up()
{
    const TBtnXPState before = m_state;
    m_pressed = false;
    // Only a down state flips: bxUnChkDown becomes bxChk and bxChkDown becomes bxUnChk, while
    // hover states fall back to their resting form.
    switch (m_state) {
    case bxUnChkMoving:
        m_state = bxUnChk;
        break;
    case bxUnChkDown:
        m_state = bxChk;
        break;
    case bxChkMoving:
        m_state = bxChk;
        break;
    case bxChkDown:
        m_state = bxUnChk;
        break;
    default:
        break;
    }
    if (OnSelect) {
        bool action = false;
        OnSelect(this, action);
        // A handler must set Action to accept. Otherwise the flip is undone: a click that reached
        // bxChk returns to bxUnChk, and neither the group release nor OnSelectDone follows.
        if (!action) {
            if (m_state == bxUnChk) {
                m_state = bxChk;
                m_checked = true;
            } else if (m_state == bxChk) {
                m_state = bxUnChk;
                m_checked = false;
            }
            update();
            return;
        }
        if (m_state == bxUnChk)
            m_checked = false;
        else if (m_state == bxChk)
            m_checked = true;
    }
    if (m_style == bsRadio) {
        m_state = bxChk; // a radio button is never released unchecked
        m_checked = true;
        Group_Release();
    }
    if (m_state != before)
        update();
    if (OnSelectDone)
        OnSelectDone(this);
}

// Searches the whole top-level window and compares only group numbers, so separate radio groups on
// one form need different numbers. SetChecked raises no events, so the cleared buttons do not
// release the group in turn.
void TBtnXP::Group_Release()
{
    QWidget* form = window();
    if (!form)
        return;
    // TBtnXP has no meta-object of its own: findChildren<TBtnXP*> would hand back every widget.
    for (QWidget* w : form->findChildren<QWidget*>())
        if (auto* other = dynamic_cast<TBtnXP*>(w); other && other != this && other->m_group == m_group)
            other->SetChecked(false);
}

void TBtnXP::mousePressEvent(QMouseEvent*)
{
    if (m_enable)
        Do_Down();
}

void TBtnXP::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = Ctl_Mouse_Pos(e);
    Do_Move(p.x(), p.y(), Ctl_Shift_State(e));
}

void TBtnXP::mouseReleaseEvent(QMouseEvent*)
{
    if (m_enable)
        Do_Up();
}

// Plays a whole click when Space is released. Auto-repeat releases are skipped, or holding the key
// would toggle repeatedly.
void TBtnXP::keyReleaseEvent(QKeyEvent* e)
{
    if (e->key() != Qt::Key_Space || e->isAutoRepeat() || !m_enable) {
        QWidget::keyReleaseEvent(e);
        return;
    }
    Do_Down();
    Do_Move(1, 1, ssLeft);
    Do_Up();
}

void TBtnXP::focusInEvent(QFocusEvent*)
{
    if (!m_enable)
        return;
    m_focused = true;
    update();
}

void TBtnXP::focusOutEvent(QFocusEvent*)
{
    if (!m_enable)
        return;
    m_focused = false;
    update();
}
