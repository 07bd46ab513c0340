/*
 * Runs a slider with step buttons: mouse events pick a part, change m_value and report it, and
 * painting redraws the whole control from the current state. m_active follows the mouse while no
 * button is down; a press fixes it until the release, so a drag or a repeat goes on when the mouse
 * leaves the part. The press starts a timer whose ticks step the value at a growing pace, and the
 * release stops it. Reports carry true while the mouse is held and false for the settled value,
 * including one moved by SetMin or SetMax.
 */
#include "VCL_TraceBarEx.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>

#include "Controls.h"
#include "Font.h"
#include "Ui_Control_Pictures.h"
#include "_xGraphics.h"

namespace {

constexpr int Ex_Width = 201, Ex_Height = 28;
constexpr int First_Interval = 100, Least_Interval = 10;
constexpr uint8_t Hint_Opacity = 64;

} // namespace

TTraceBarEx::TTraceBarEx(QWidget* Owner) : QWidget(Owner)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true); // hovering shows the part under the mouse
    Ui_Control_Picture_Load("TraceBarEx_Btn_Back.bmp", m_back);
    Ui_Control_Picture_Load("TraceBarEx_Btn_Bar.bmp", m_bar);
    Ui_Control_Picture_Load("TraceBarEx_Btn_Left", m_left);
    Ui_Control_Picture_Load("TraceBarEx_Btn_Right", m_right);
    Ui_Control_Picture_Load("TraceBarEx_Btn_Ctl.bmp", m_ctl);
    Ui_Control_Picture_Load("TraceBarEx_Hint.bmp", m_hint);
    m_timer.SetEnabled(false);
    m_timer.SetInterval(First_Interval);
    m_timer.OnTimer = [this] { Repeat_Tick(); };
    resize(Ex_Width, Ex_Height);
}

TTraceBarEx::~TTraceBarEx() = default;

void TTraceBarEx::SetBmpBack(const TBitmap& Bmp)
{
    m_back.Assign(Bmp);
    resize(m_back.Width(), m_back.Height());
    update();
}

void TTraceBarEx::SetBmpBar(const TBitmap& Bmp)
{
    m_bar.Assign(Bmp);
    update();
}

void TTraceBarEx::SetBmpLeft(const TBitmap& Bmp)
{
    m_left.Assign(Bmp);
    update();
}

void TTraceBarEx::SetBmpRight(const TBitmap& Bmp)
{
    m_right.Assign(Bmp);
    update();
}

void TTraceBarEx::SetBmpCtl(const TBitmap& Bmp)
{
    m_ctl.Assign(Bmp);
    update();
}

void TTraceBarEx::SetMin(int V)
{
    if (V > m_max)
        return;
    m_min = V;
    if (m_value < m_min) {
        m_value = m_min;
        Change(false);
    }
    update();
}

void TTraceBarEx::SetMax(int V)
{
    if (V < m_min)
        return;
    m_max = V;
    if (m_value > m_max) {
        m_value = m_max;
        Change(false);
    }
    update();
}

void TTraceBarEx::SetValue(int V)
{
    // No report, so an owner may call this from its OnChange handler without causing another one.
    m_value = std::clamp(V, m_min, m_max);
    update();
}

void TTraceBarEx::SetValueSnap(int V)
{
    m_snap = std::max(1, V);
    update();
}

void TTraceBarEx::Change(bool MouseDown)
{
    if (OnChange)
        OnChange(this, m_value, MouseDown);
}

void TTraceBarEx::Debug(const char* Msg)
{
    if (OnDebug)
        OnDebug(this, Msg);
}

// Drawing and hit testing share this x, so they agree on where the knob is centred. With the
// defaults, 50 * 135 / 100 + 30 = 97.5 gives 97.
int TTraceBarEx::Ctl_X() const
{
    return TraceBar_Ctl_X(m_value, m_min, m_max, m_ctl_xmin, m_ctl_xmax);
}

TTraceBarBtn TTraceBarEx::Part_At(int X, int Y) const
{
    auto in = [X, Y](int l, int t, int r, int b) { return X >= l && X <= r && Y >= t && Y <= b; };
    const int cx = Ctl_X();
    if (in(cx - m_ctl.Width() / 2, m_ctl_y - m_ctl.Height() / 2, cx + m_ctl.Width() / 2,
           m_ctl_y + m_ctl.Height() / 2))
        return tbbCtl;
    if (in(m_bar_x, m_bar_y - m_bar.Height() / 2, m_bar_x + m_bar.Width(), m_bar_y + m_bar.Height()))
        return tbbBar;
    if (in(m_right_x, m_right_y, m_right_x + m_right.Width(), m_right_y + m_right.Height()))
        return tbbRight;
    if (in(m_left_x, m_left_y, m_left_x + m_left.Width(), m_left_y + m_left.Height()))
        return tbbLeft;
    return tbbNone;
}

void TTraceBarEx::Step(int Delta)
{
    // Adds without realigning to multiples of the snap: 52 with a snap of 5 goes to 57, and 98
    // stops at a Max of 100.
    m_value = std::clamp(m_value + Delta, m_min, m_max);
}

void TTraceBarEx::mousePressEvent(QMouseEvent* e)
{
    const QPoint p = Ctl_Mouse_Pos(e);
    m_pressed = true;
    m_active = Part_At(p.x(), p.y());
    switch (m_active) {
    case tbbNone:
        Debug("None");
        break;
    case tbbLeft:
        Debug("Left");
        Step(-m_snap);
        Change(true);
        break;
    case tbbRight:
        Debug("Right");
        Step(m_snap);
        Change(true);
        break;
    case tbbCtl:
        Debug("Ctl");
        break;
    case tbbBar:
        Debug("Bar");
        m_value = TraceBar_Snap(TraceBar_Value_At(p.x(), m_min, m_max, m_ctl_xmin, m_ctl_xmax), m_snap, m_min,
                                m_max);
        Change(true);
        m_active = tbbCtl;
        break;
    }
    // The interval must be set back, since an earlier hold may have left it shortened. For the
    // knob the timer runs too, but its ticks just repaint.
    if (m_active != tbbNone) {
        m_count = 0;
        m_timer.SetInterval(First_Interval);
        m_timer.SetEnabled(true);
    }
    update();
}

void TTraceBarEx::Repeat_Tick()
{
    ++m_count;
    // The cut grows with the tick count: 100 ms goes to 92, 76, 52, 20 and then stays at 10.
    m_timer.SetInterval(std::max(Least_Interval, m_timer.Interval() - 8 * m_count));
    // From the second tick on the value moves two snaps at a time.
    const int steps = m_count == 1 ? 1 : 2;
    if (m_pressed && (m_active == tbbLeft || m_active == tbbRight)) {
        Step((m_active == tbbLeft ? -m_snap : m_snap) * steps);
        Change(true);
    }
    update();
}

void TTraceBarEx::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = Ctl_Mouse_Pos(e);
    if (m_pressed) {
        if (m_active == tbbCtl) {
            m_value = TraceBar_Snap(TraceBar_Value_At(p.x(), m_min, m_max, m_ctl_xmin, m_ctl_xmax), m_snap,
                                    m_min, m_max);
            Change(true);
        }
    } else {
        m_active = Part_At(p.x(), p.y());
    }
    update();
}

void TTraceBarEx::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint p = Ctl_Mouse_Pos(e);
    // Kept because m_pressed must be cleared before OnChange runs, yet a release without a press
    // must report nothing.
    const bool was_pressed = m_pressed;
    m_pressed = false;
    m_timer.SetEnabled(false);
    if (was_pressed) {
        // The final knob value is not snapped; a step button's value was already set by the press
        // and the ticks and is just reported again as settled.
        if (m_active == tbbCtl)
            m_value = TraceBar_Value_At(p.x(), m_min, m_max, m_ctl_xmin, m_ctl_xmax);
        if (m_active == tbbLeft || m_active == tbbRight || m_active == tbbCtl)
            Change(false);
    }
    update();
}

int TTraceBarEx::Row_Of(TTraceBarBtn Part) const
{
    // Rows of the three-row strips: 0 idle, 1 under the mouse, 2 held.
    if (m_active != Part)
        return 0;
    return m_pressed ? 2 : 1;
}

void TTraceBarEx::Render()
{
    m_surface.SetPixelFormat(pf32bit);
    m_surface.SetSize(width(), height());
    Bmp_Fill_Rect(&m_surface, Rect(0, 0, width() - 1, height() - 1), 0xFF000000u);
    m_surface.Canvas()->Draw(0, 0, m_back);
    TBitmap part;
    Ui_Strip_Row(m_left, 3, Row_Of(tbbLeft), part);
    Bmp_Blend_At(&m_surface, m_left_x, m_left_y, &part, 255);
    Ui_Strip_Row(m_right, 3, Row_Of(tbbRight), part);
    Bmp_Blend_At(&m_surface, m_right_x, m_right_y, &part, 255);
    TraceBar_Bar_Picture(m_bar, TraceBar_Fill_Width(m_value, m_min, m_max, m_bar.Width()), part);
    Bmp_Blend_At(&m_surface, m_bar_x, m_bar_y, &part, 255);
    const int cx = Ctl_X();
    Ui_Strip_Row(m_ctl, 3, Row_Of(tbbCtl), part);
    Bmp_Blend_At(&m_surface, cx - part.Width() / 2, m_ctl_y, &part, 255);
    // Appears during any press, on the step buttons too, not just while the knob is dragged.
    if (m_pressed && m_hint_show) {
        Bmp_Force32(&m_hint);
        Bmp_Blend_At(&m_surface, cx - m_hint.Width() / 2, m_hint_y, &m_hint, Hint_Opacity);
        String text = std::to_string(m_value);
        // The handler gets the number as text and may change it; emptying it leaves the bubble
        // without text.
        if (OnHintText)
            OnHintText(this, m_value, text);
        if (!text.empty()) {
            TFont f;
            f.Name = "arial";
            f.Height = -11;
            f.Color = clWhite;
            const QString t = QString::fromStdString(text);
            // Halves go to the even pixel in the default rounding mode: centre 97 and width 21
            // give 86.5, so 86.
            const int x = static_cast<int>(std::nearbyint(cx - Ui_Text_Width(t, f) / 2.0));
            Ui_Text_Out(m_surface, x, m_hint_y + 4, t, f);
        }
    }
    Bmp_Set_Alpha(&m_surface, 255);
}

void TTraceBarEx::paintEvent(QPaintEvent*)
{
    Render();
    Ui_Paint_Bitmap(this, m_surface);
}
