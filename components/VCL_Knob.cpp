/*
 * Turns mouse drags around the centre into an angle and paints the knob to match. A move goes
 * through Angle_At into m_angle, asks for a repaint and then calls OnChange; setting the angle
 * from code repaints without that call. Render composes back, marker and angle text in m_surface,
 * which paintEvent puts on the widget. m_frame picks the marker picture; SetEnabled and the press
 * and release handlers change it.
 */
#include "VCL_Knob.h"

#include <QMouseEvent>

#include <cmath>
#include <numbers>

#include "Controls.h"
#include "Font.h"
#include "Ui_Control_Pictures.h"
#include "_xGraphics.h"

namespace {

constexpr int Default_Side = 30;
// Added before the sine and cosine in Marker_Centre, which count clockwise from the top: angle 0
// is drawn at 88 degrees, angle 90 at 178.
constexpr double Marker_Offset_Deg = 88;

int round_even(double v)
{
    return static_cast<int>(std::nearbyint(v));
}

} // namespace

TKnob::TKnob(QWidget* Owner) : QWidget(Owner)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    TBitmap b;
    Ui_Control_Picture_Load("KnobBack", b);
    SetKnobBack(b);
    Ui_Control_Picture_Load("KnobBtn", m_btn);
}

TKnob::~TKnob() = default;

void TKnob::SetKnobBack(const TBitmap& Bmp)
{
    m_back.Assign(Bmp);
    const int side = m_back.Width() > 0 ? m_back.Width() : Default_Side;
    resize(side, side);
    update();
}

void TKnob::SetKnobBtn(const TBitmap& Bmp)
{
    m_btn.Assign(Bmp);
    update();
}

void TKnob::SetKnobTxtColor(TColor C)
{
    m_txt_color = C;
    update();
}

void TKnob::SetKnobRadius(int V)
{
    m_radius = V;
    update();
}

void TKnob::SetAngle(int V)
{
    m_angle = V % 360;
    update();
}

void TKnob::SetAngleSnap(int V)
{
    m_snap = V % 360;
    update();
}

void TKnob::SetEnabled(bool V)
{
    m_enabled = V;
    m_frame = V ? 0 : 2;
    update();
}

int TKnob::Angle_At(int X, int Y) const
{
    const int c = round_even(width() / 2.0);
    double dx = X - c, dy = Y - c;
    // The exact centre has no direction, so it counts as one pixel right and down: 45 degrees,
    // which a step of 10 makes 40.
    if (dx == 0 && dy == 0)
        dx = dy = 1;
    double dir = std::atan2(dy, dx) * 180 / std::numbers::pi;
    if (dir < 0)
        dir += 360;
    // With a step of 10, 47 gives 4.7, then 5, then 50; 356 gives 360, which the loop below brings
    // to 0.
    dir = std::nearbyint(dir);
    // A step of 0 (also 360 written as the step) has nothing to snap to: the direction itself is taken.
    int a = m_snap == 0 ? static_cast<int>(dir) : round_even(std::nearbyint(dir / m_snap) * m_snap);
    while (a >= 360)
        a -= 360;
    while (a < 0)
        a += 360;
    return a;
}

QPoint TKnob::Marker_Centre() const
{
    const int c = round_even(width() / 2.0);
    const double t = (m_angle + Marker_Offset_Deg) * std::numbers::pi / 180;
    // Screen y grows downwards, hence the minus. Width 60, radius 19 and angle 0 give (49, 29).
    return QPoint(round_even(c + m_radius * std::sin(t)), round_even(c - m_radius * std::cos(t)));
}

void TKnob::Render()
{
    m_surface.SetPixelFormat(pf32bit);
    m_surface.SetSize(width(), height());
    m_surface.Canvas()->FillRect(Rect(0, 0, width(), height()), clBtnFace);
    m_surface.Canvas()->Draw(0, 0, m_back);
    // The marker frames are squares as wide as the picture, one below the other; with a width of
    // 16, frame 2 starts at row 32.
    const int w = m_btn.Width();
    if (w > 0) {
        const QPoint m = Marker_Centre();
        const int l = m.x() - round_even(w / 2.0), t = m.y() - round_even(w / 2.0);
        m_surface.Canvas()->CopyRect(Rect(l, t, l + w, t + w), m_btn,
                                     Rect(0, m_frame * w, w, (m_frame + 1) * w));
    }
    TFont f;
    const QFont qf = font();
    f.Name = qf.family().toStdString();
    // pixelSize is -1 for a font set in points; 11 is used then.
    f.Height = -(qf.pixelSize() > 0 ? qf.pixelSize() : 11);
    f.Color = m_txt_color;
    const QString text = QString::number(m_angle) + QChar(0x00B0);
    const int x = round_even(width() / 2.0 - Ui_Text_Width(text, f) / 2.0);
    const int y = round_even(height() / 2.0 - Ui_Text_Height(text, f) / 2.0);
    Ui_Text_Out(m_surface, x, y, text, f);
    Bmp_Set_Alpha(&m_surface, 255);
}

void TKnob::paintEvent(QPaintEvent*)
{
    Render();
    Ui_Paint_Bitmap(this, m_surface);
}

void TKnob::mousePressEvent(QMouseEvent*)
{
    if (!m_enabled)
        return;
    setFocus();
    m_focused = true;
    m_dragging = true;
    m_frame = 0;
    update();
}

void TKnob::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_enabled || !m_dragging || !(e->buttons() & Qt::LeftButton))
        return;
    const QPoint p = Ctl_Mouse_Pos(e);
    const int a = Angle_At(p.x(), p.y());
    // Moves within one step stay silent: with a step of 10, directions from 46 to 54 all give 50.
    if (a == m_angle)
        return;
    m_angle = a;
    update();
    if (OnChange)
        OnChange(this, m_angle);
}

void TKnob::mouseReleaseEvent(QMouseEvent*)
{
    if (!m_enabled)
        return;
    m_frame = 1;
    m_dragging = false;
    update();
}

void TKnob::focusInEvent(QFocusEvent*)
{
    m_focused = true;
    update();
}

void TKnob::focusOutEvent(QFocusEvent*)
{
    m_focused = false;
    if (OnDebug)
        OnDebug(this, "KillFocus");
    update();
}
