/*
 * Draws a slider into an off-screen bitmap and turns mouse input into values, with mapping
 * functions that convert between values and x positions. A press stores the part found by Part_At
 * in m_part; moves and the release act on that stored part, not on what is under the mouse by
 * then. User changes go out through Change, while SetValue repaints without reporting. Min stays
 * at or below Max, which the clamps rely on.
 */
#include "VCL_TraceBarBase.h"

#include <QMouseEvent>

#include <algorithm>

#include "Controls.h"
#include "Font.h"
#include "Ui_Control_Pictures.h"
#include "_xGraphics.h"

namespace {

constexpr int Base_Width = 315, Base_Height = 23;
constexpr int Title_X = 0, Title_Y = 5;
constexpr int Bar_X = 79, Bar_Y = 10;
constexpr int Fit_X = 234, Fit_Y = 0;
constexpr int Text_X = 200, Text_Y = 5;
constexpr TColor Value_Colour = 0xCA643F;

} // namespace

// Linear mapping with the fraction cut off: value 100 in 50..400 over x 82..191 gives 50 * 109 /
// 350 + 82 = 97.57, so 97.
int TraceBar_Ctl_X(int V, int Min, int Max, int XMin, int XMax)
{
    if (Max == Min)
        return 0;
    return static_cast<int>(static_cast<double>(V - Min) * (XMax - XMin) / (Max - Min) + XMin);
}

int TraceBar_Fill_Width(int V, int Min, int Max, int BarWidth)
{
    if (Max == Min)
        return 0;
    const int w = static_cast<int>(static_cast<double>(V - Min) * BarWidth / (Max - Min));
    return std::clamp(w, 0, std::max(0, BarWidth));
}

// Inverse of TraceBar_Ctl_X, but both cut fractions, so a round trip can lose a little: value 100
// sits at x 97, and x 97 reads back as 15 * 350 / 109 + 50 = 98.
int TraceBar_Value_At(int X, int Min, int Max, int XMin, int XMax)
{
    if (XMax == XMin)
        return Min;
    const int v = static_cast<int>(static_cast<double>(X - XMin) * (Max - Min) / (XMax - XMin) + Min);
    return std::clamp(v, Min, std::max(Min, Max));
}

int TraceBar_Snap(int V, int Snap, int Min, int Max)
{
    const int s = std::max(1, Snap);
    // Multiples count from 0, not from Min: with Snap 4 and Min 50, 98 becomes 96, while 51
    // becomes 48 and is raised to 50.
    return std::clamp((V / s) * s, Min, std::max(Min, Max));
}

void TraceBar_Bar_Picture(TBitmap& Bar, int FillWidth, TBitmap& Out)
{
    TBitmap filled;
    Ui_Strip_Row(Bar, 2, 1, Out);
    Ui_Strip_Row(Bar, 2, 0, filled);
    const int w = std::min(FillWidth, filled.Width());
    if (w > 0 && !Out.Empty())
        Out.Canvas()->CopyRect(Rect(0, 0, w, Out.Height()), filled, Rect(0, 0, w, filled.Height()));
}

TTraceBarBase::TTraceBarBase(QWidget* Owner) : QWidget(Owner)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    m_back.SetPixelFormat(pf32bit);
    m_back.SetSize(1, 1);
    Ui_Control_Picture_Load("TBB_Title", m_title);
    Ui_Control_Picture_Load("TBB_Bar", m_bar);
    Ui_Control_Picture_Load("TBB_Ctl", m_ctl);
    Ui_Control_Picture_Load("TBB_Fit", m_fit);
    resize(Base_Width, Base_Height);
}

TTraceBarBase::~TTraceBarBase() = default;

void TTraceBarBase::SetBmpBack(const TBitmap& Bmp)
{
    m_back.Assign(Bmp);
    resize(m_back.Width(), m_back.Height());
    update();
}

void TTraceBarBase::BmpBack_Clip(TBitmap& Bmp, int X, int Y)
{
    // The cut uses the control's current size, so resize the control before calling this.
    Bmp_Crop(&Bmp, Rect(X, Y, X + width(), Y + height()), &m_back);
    update();
}

void TTraceBarBase::SetMin(int V)
{
    // To move the range upwards past the old Max, set Max first: from 50..400, SetMin(500) is
    // ignored until Max is at least 500.
    if (V > m_max)
        return;
    m_min = V;
    if (m_value < m_min) {
        m_value = m_min;
        Change(m_value);
    }
    update();
}

void TTraceBarBase::SetMax(int V)
{
    if (V < m_min)
        return;
    m_max = V;
    if (m_value > m_max) {
        m_value = m_max;
        Change(m_value);
    }
    update();
}

void TTraceBarBase::SetValue(int V)
{
    m_value = std::clamp(V, m_min, m_max);
    update();
}

void TTraceBarBase::SetValueSnap(int V)
{
    m_snap = std::max(1, V);
    update();
}

void TTraceBarBase::SetCtlXmin(int V)
{
    m_ctl_xmin = V;
    update();
}

void TTraceBarBase::SetCtlXmax(int V)
{
    m_ctl_xmax = V;
    update();
}

void TTraceBarBase::SetCtlY(int V)
{
    m_ctl_y = V;
    update();
}

void TTraceBarBase::SetOptions(TTBOptions V)
{
    m_options = V;
    update();
}

void TTraceBarBase::Change(int V)
{
    if (OnChange)
        OnChange(this, V);
}

void TTraceBarBase::Debug(const char* Msg)
{
    if (OnDebug)
        OnDebug(this, Msg);
}

int TTraceBarBase::Part_At(int X, int Y) const
{
    auto in = [X, Y](int l, int t, int r, int b) { return X >= l && X <= r && Y >= t && Y <= b; };
    if (in(Fit_X, Fit_Y, Fit_X + m_fit.Width(), Fit_Y + m_fit.Height() / 2))
        return 4;
    // The knob is tested before the bar it lies over, so pressing it starts a drag without first
    // jumping to the mouse.
    const int cx = TraceBar_Ctl_X(m_value, m_min, m_max, m_ctl_xmin, m_ctl_xmax);
    if (in(cx - m_ctl.Width() / 2, m_ctl_y - m_ctl.Height() / 2, cx + m_ctl.Width() / 2,
           m_ctl_y + m_ctl.Height() / 2))
        return 1;
    if (in(Bar_X, Bar_Y - m_bar.Height() / 2, Bar_X + m_bar.Width(), Bar_Y + m_bar.Height()))
        return 2;
    if (in(0, 0, Bar_X - 15, height()))
        return 3;
    return 0;
}

void TTraceBarBase::mousePressEvent(QMouseEvent* e)
{
    const QPoint p = Ctl_Mouse_Pos(e);
    m_pressed = true;
    m_part = Part_At(p.x(), p.y());
    switch (m_part) {
    case 0:
        Debug("None");
        break;
    case 1:
        Debug("Ctl");
        break;
    case 2:
        Debug("Bar");
        m_value = TraceBar_Snap(TraceBar_Value_At(p.x(), m_min, m_max, m_ctl_xmin, m_ctl_xmax), m_snap, m_min,
                                m_max);
        Change(m_value);
        m_part = 1; // the knob follows the mouse from here on
        break;
    default:
        break;
    }
    update();
}

void TTraceBarBase::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_pressed || m_part != 1)
        return;
    const QPoint p = Ctl_Mouse_Pos(e);
    m_value =
        TraceBar_Snap(TraceBar_Value_At(p.x(), m_min, m_max, m_ctl_xmin, m_ctl_xmax), m_snap, m_min, m_max);
    Change(m_value);
    update();
}

void TTraceBarBase::mouseReleaseEvent(QMouseEvent* e)
{
    if (!m_pressed)
        return;
    m_pressed = false;
    const QPoint p = Ctl_Mouse_Pos(e);
    switch (m_part) {
    case 1:
        Debug("Ctl");
        // Not snapped, unlike the drag: with the default range and snap, x 97 reports 96 while
        // dragging and 98 on release.
        m_value = TraceBar_Value_At(p.x(), m_min, m_max, m_ctl_xmin, m_ctl_xmax);
        Change(m_value);
        break;
    case 3:
        Debug("Title");
        // Reports 0 and leaves m_value alone; 0 lies outside the default range of 50..400, so
        // there it can't be mistaken for a slider value.
        Change(0);
        break;
    case 4:
        Debug("Fit");
        Change(0);
        break;
    default:
        break;
    }
    update();
}

void TTraceBarBase::Render()
{
    m_surface.SetPixelFormat(pf32bit);
    m_surface.SetSize(width(), height());
    // Black shows wherever m_back is smaller than the control, as with the 1 by 1 picture set in
    // the constructor.
    Bmp_Fill_Rect(&m_surface, Rect(0, 0, width() - 1, height() - 1), 0xFF000000u);
    m_surface.Canvas()->Draw(0, 0, m_back);
    TBitmap part;
    TraceBar_Bar_Picture(m_bar, TraceBar_Fill_Width(m_value, m_min, m_max, m_bar.Width()), part);
    Bmp_Blend_At(&m_surface, Bar_X, Bar_Y, &part, 255);
    // Row 2 is the held knob; row 1 stays after the release until a press lands on something other
    // than the knob or the bar.
    const int row = (m_pressed && m_part == 1) ? 2 : (m_part == 1 ? 1 : 0);
    Ui_Strip_Row(m_ctl, 3, row, part);
    const int cx = TraceBar_Ctl_X(m_value, m_min, m_max, m_ctl_xmin, m_ctl_xmax);
    Bmp_Blend_At(&m_surface, cx - part.Width() / 2, m_ctl_y, &part, 255);
    if (m_options & tboShowBack) {
        Bmp_Force32(&m_title);
        Bmp_Blend_At(&m_surface, Title_X, Title_Y, &m_title, 255);
    }
    if (m_options & tboShowValue) {
        TFont f;
        f.Name = "arial";
        f.Height = -12;
        f.Style = fsBold;
        f.Color = Value_Colour;
        Ui_Text_Out(m_surface, Text_X, Text_Y, QString::number(m_value) + QLatin1Char('%'), f);
    }
    if (m_options & tboShowFit) {
        Ui_Strip_Row(m_fit, 3, (m_pressed && m_part == 4) ? 1 : 0, part);
        Bmp_Blend_At(&m_surface, Fit_X, Fit_Y, &part, 255);
    }
    // The widget is declared opaque to Qt, so the finished surface must carry full alpha.
    Bmp_Set_Alpha(&m_surface, 255);
}

void TTraceBarBase::paintEvent(QPaintEvent*)
{
    Render();
    Ui_Paint_Bitmap(this, m_surface);
}
