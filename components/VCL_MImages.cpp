/*
 * Shows one horizontal strip of a tall picture at a time. Setters such as SetFrameNo store their
 * value and ask for a repaint; while the animation runs, Timer_Tick moves m_counter and m_shown
 * on. paintEvent then picks m_shown or m_frame_no, fits the widget to one frame and draws that
 * strip.
 */
#include "VCL_MImages.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int Default_Side = 30;
constexpr int Tick_Ms = 100;

} // namespace

TMImages::TMImages(QWidget* Owner) : QWidget(Owner)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Without tracking, moves would arrive only while a button is held.
    setMouseTracking(true);
    m_bitmap.SetPixelFormat(pf24bit);
    m_bitmap.SetSize(Default_Side, Default_Side);
    resize(Default_Side, Default_Side);
    m_timer.SetInterval(Tick_Ms);
    m_timer.SetEnabled(false);
    m_timer.OnTimer = [this] { Timer_Tick(); };
}

TMImages::~TMImages()
{
    // The handler captures this, so ticking stops before the members go.
    m_timer.SetEnabled(false);
}

int TMImages::Frame_Height() const
{
    // SetFrameCount keeps the divisor at 1 or more. 100 rows in 3 frames give 33.
    return static_cast<int>(std::nearbyint(static_cast<double>(m_bitmap.Height()) / m_frame_count));
}

void TMImages::SetFrameCount(int Value)
{
    if (Value < 1)
        return;
    m_frame_count = Value;
    if (!m_bitmap.Empty())
        resize(m_bitmap.Width(), Frame_Height());
    update();
}

void TMImages::SetFrameNo(int Value)
{
    m_frame_no = Value;
    update();
}

void TMImages::SetAnimation(bool Value)
{
    m_animation = Value;
    m_counter = 1;
    m_shown = 1;
    m_timer.SetEnabled(Value);
    update();
}

void TMImages::SetBitmap(const TBitmap& Value)
{
    m_bitmap.Assign(Value);
    // Sized to the whole stack for now; the next paint cuts it to one frame.
    resize(width(), m_bitmap.Height() > 0 ? m_bitmap.Height() : Default_Side);
    update();
}

void TMImages::Timer_Tick()
{
    // Three frames show as 1, 2, 3, 3, 1 and so on; with m_ani_base set, as 1, 2, 3, 3, 2.
    if (m_counter < m_frame_count) {
        ++m_counter;
        m_shown = m_counter;
        update();
    } else {
        // No repaint on this tick: the last frame stays up for two ticks, also through an expose.
        m_counter = m_ani_base ? 1 : 0;
    }
}

void TMImages::paintEvent(QPaintEvent*)
{
    const int fh = Frame_Height();
    if (m_bitmap.Empty() || fh < 1)
        return;
    if (width() != m_bitmap.Width() || height() != fh)
        resize(m_bitmap.Width(), fh);
    // A frame number outside the picture shows its nearest frame rather than rows that do not exist.
    const int k = std::clamp(m_animation ? m_shown : m_frame_no, 1, m_frame_count);
    // A plain copy of the frame's pixels: the colour bytes as they are, without blending by alpha.
    const QImage frame = m_bitmap.Image()
                             .copy(QRect(0, fh * (k - 1), m_bitmap.Width(), fh))
                             .convertToFormat(QImage::Format_RGB32);
    QPainter p(this);
    p.drawImage(0, 0, frame);
}

void TMImages::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pt = Ctl_Mouse_Pos(e);
    if (OnMouseMove)
        OnMouseMove(this, Ctl_Shift_State(e), pt.x(), pt.y());
    if (OnFocused)
        OnFocused(this);
}

void TMImages::mouseReleaseEvent(QMouseEvent* e)
{
    // Letting go outside the control is no click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && OnClick)
        OnClick(this);
}

void TMImages::mouseDoubleClickEvent(QMouseEvent* e)
{
    // Qt sends a release after this event too, so a double click normally raises OnClick twice as
    // well.
    if (e->button() == Qt::LeftButton && OnDblClick)
        OnDblClick(this);
}
