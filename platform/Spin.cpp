/*
 * Draws two stacked arrows and turns a held left button into repeated clicks. A press stores the
 * half in m_pressed, fires once and starts the timer, whose ticks fire again for the same half.
 * Release or disabling stops the timer and clears m_pressed.
 */
#include "Spin.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QTimer>

namespace {

constexpr int First_Repeat_Ms = 400;
constexpr int Repeat_Ms = 100;

} // namespace

TSpinButton::TSpinButton(QWidget* Owner) : QWidget(Owner), m_repeat(new QTimer(this))
{
    resize(15, 14);
    QObject::connect(m_repeat, &QTimer::timeout, [this] {
        // The press starts the timer with the longer first delay; from the first tick on, the
        // short interval applies.
        m_repeat->setInterval(Repeat_Ms);
        Fire();
    });
}

TSpinButton::~TSpinButton() = default;

void TSpinButton::Fire()
{
    if (m_pressed == 1 && OnUpClick)
        OnUpClick(this);
    else if (m_pressed == 2 && OnDownClick)
        OnDownClick(this);
}

void TSpinButton::mousePressEvent(QMouseEvent* e)
{
    if (!isEnabled() || e->button() != Qt::LeftButton)
        return;
    // At height 14, y = 6.9 is up and y = 7 is down.
    m_pressed = e->position().y() < height() / 2.0 ? 1 : 2;
    update();
    Fire();
    m_repeat->setInterval(First_Repeat_Ms);
    m_repeat->start();
}

void TSpinButton::mouseReleaseEvent(QMouseEvent*)
{
    m_repeat->stop();
    m_pressed = 0;
    update();
}

void TSpinButton::changeEvent(QEvent* e)
{
    // A disabled widget gets no mouse release, so without this the repeat would go on.
    if (e->type() == QEvent::EnabledChange && !isEnabled()) {
        m_repeat->stop();
        m_pressed = 0;
    }
    QWidget::changeEvent(e);
}

void TSpinButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int half = height() / 2;
    const QColor face(0xF0, 0xF0, 0xF0), edge(0xA0, 0xA0, 0xA0), down(0xD8, 0xD8, 0xD8);
    const QColor arrow = isEnabled() ? QColor(0x20, 0x20, 0x20) : QColor(0xA0, 0xA0, 0xA0);
    for (int part = 1; part <= 2; ++part) {
        // The lower part takes the odd pixel: height 15 splits into 7 and 8.
        const QRect r = part == 1 ? QRect(0, 0, width(), half) : QRect(0, half, width(), height() - half);
        p.fillRect(r, m_pressed == part ? down : face);
        p.setPen(edge);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        const int cx = r.center().x(), cy = r.center().y();
        QPolygon tri;
        if (part == 1)
            tri << QPoint(cx - 3, cy + 1) << QPoint(cx + 3, cy + 1) << QPoint(cx, cy - 2);
        else
            tri << QPoint(cx - 3, cy - 1) << QPoint(cx + 3, cy - 1) << QPoint(cx, cy + 2);
        p.setPen(Qt::NoPen);
        p.setBrush(arrow);
        p.drawPolygon(tri);
    }
}
