/*
 * Runs a button drawn from a bitmap of stacked faces and opens a popup on a left press. The mouse
 * handlers pick a face through Set_Face_State, which only marks the control dirty; the next paint
 * event renders that face, lets Draw_Content add to it and copies the result to the screen. The
 * pressed, released-inside and captured flags carry the mouse state from one event to the next.
 */
#include "VCL_Picker_Button.h"

#include <QMouseEvent>
#include <QPainter>

#include "Controls.h"
#include "Ui_Control_Pictures.h"

Qt::WindowFlags Picker_Popup_Flags()
{
    return Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint;
}

TPickerButton::TPickerButton(QWidget* Owner) : QWidget(Owner)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

TPickerButton::~TPickerButton()
{
    if (m_captured)
        releaseMouse();
}

void TPickerButton::Mark_Dirty()
{
    // The control takes the size of one face here rather than in the paint that renders it.
    if (!m_btn.Empty())
        resize(m_btn.Width(), m_btn.Height() / 3);
    m_dirty = true;
    update();
}

void TPickerButton::Set_Face_State(int S)
{
    m_state = S;
    if (S == 0)
        m_pressed = false;
    Mark_Dirty();
}

void TPickerButton::SetBtnBmp(const TBitmap& Bmp)
{
    m_btn.Assign(Bmp);
    Mark_Dirty();
}

void TPickerButton::Render()
{
    m_face.SetPixelFormat(pf32bit);
    m_face.SetSize(width(), height());
    m_face.Canvas()->FillRect(Rect(0, 0, width(), height()), clWhite);
    if (!m_btn.Empty()) {
        const int h = height();
        // With a bitmap 90 rows high the control is 30 high, so state 2 copies rows 60 up to 90.
        m_face.Canvas()->CopyRect(Rect(0, 0, width(), h), m_btn,
                                  Rect(0, m_state * h, width(), (m_state + 1) * h));
    }
    Draw_Content(m_face);
    m_dirty = false;
}

void TPickerButton::paintEvent(QPaintEvent*)
{
    if (m_dirty)
        Render();
    QPainter p(this);
    QImage img = m_face.Image().convertToFormat(QImage::Format_RGB32);
    p.drawImage(0, 0, img);
}

void TPickerButton::mousePressEvent(QMouseEvent* e)
{
    const QPoint p = Ctl_Mouse_Pos(e);
    if (OnMouseDown)
        OnMouseDown(this, p.x(), p.y());
    setFocus();
    if (e->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    if (m_captured) {
        releaseMouse(); // the popup takes the mouse from here on
        m_captured = false;
    }
    Set_Face_State(2);
    Open_Popup();
}

void TPickerButton::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = Ctl_Mouse_Pos(e);
    const bool inside = rect().contains(p);
    if (!m_pressed) {
        if (inside) {
            // After a release inside, the face stays normal while the pointer remains there; an
            // unpressed move outside clears the flag, and hovering shows state 1 again.
            Set_Face_State(m_released_inside ? 0 : 1);
            // The grab keeps move events coming once the pointer is outside, which is how the
            // branch below gets to restore the normal face.
            if (!m_captured && isVisible()) {
                grabMouse();
                m_captured = true;
            }
        } else {
            Set_Face_State(0);
            if (m_captured) {
                releaseMouse();
                m_captured = false;
            }
            m_released_inside = false;
        }
        return;
    }
    // Leaving while pressed sets state 0, which also clears m_pressed, so the next move is handled
    // as a hover.
    Set_Face_State(inside ? 2 : 0);
}

void TPickerButton::mouseReleaseEvent(QMouseEvent* e)
{
    m_pressed = false;
    Set_Face_State(0);
    m_released_inside = rect().contains(Ctl_Mouse_Pos(e));
}
