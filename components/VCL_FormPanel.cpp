/*
 * Turns mouse drags on the panel into new bounds for the TForm around it, and paints the margin
 * and the back behind its child. A press records the zone, the form, its bounds and the cursor;
 * moves work out new bounds from that record until the release ends the drag. With no press in
 * progress, moves only set the cursor shape. OnState hears of the press, each resizing step and
 * the release.
 */
#include "VCL_FormPanel.h"

#include "Forms.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int MAX_PARENT_LEVELS = 11;

QColor qcolor(TColor c)
{
    // Red is the low byte and blue the third: 0x0000FF becomes QColor(255, 0, 0).
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

struct ZoneRect
{
    int Zone;
    int Left, Top, Right, Bottom; // inclusive
};

} // namespace

TFormPanel::TFormPanel(QWidget* parent) : QWidget(parent)
{
    // Qt no longer clears the widget before a paint, so paintEvent has to fill the back and all
    // four bands itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // The cursor follows the zones while no button is held.
    setMouseTracking(true);
}

TFormPanel::~TFormPanel() = default;

int TFormPanel::Zone_At(int X, int Y, int W, int H)
{
    const int d = ZONE_DEPTH;
    // Neighbouring rectangles share their edge pixels, so the order decides: in a 200 by 100
    // panel, (15, 50) lies in both 8 and 9 and gives 8.
    const ZoneRect zones[] = {
        {1, 0, 0, d, d},         {2, d, 0, W - d, d},     {3, W - d, 0, W, d},
        {4, W - d, d, W, H - d}, {5, W - d, H - d, W, H}, {6, d, H - d, W - d, H},
        {7, 0, H - d, d, H},     {8, 0, d, d, H - d},     {9, d, d, W - d, H - d},
    };
    for (const ZoneRect& z : zones)
        if (X >= z.Left && X <= z.Right && Y >= z.Top && Y <= z.Bottom)
            return z.Zone;
    return 0;
}

Qt::CursorShape TFormPanel::Zone_Cursor(int Zone)
{
    switch (Zone) {
    case 1:
    case 5:
        return Qt::SizeFDiagCursor;
    case 2:
    case 6:
        return Qt::SizeVerCursor;
    case 3:
    case 7:
        return Qt::SizeBDiagCursor;
    case 4:
    case 8:
        return Qt::SizeHorCursor;
    case 9:
        return Qt::SizeAllCursor;
    default:
        return Qt::ArrowCursor;
    }
}

void TFormPanel::SetColor(TColor c)
{
    m_color = c;
    update();
}

void TFormPanel::SetMargin(int m)
{
    m_margin = m;
    update();
}

void TFormPanel::SetColorBack(TColor c)
{
    m_color_back = c;
    update();
}

// The only child fills the inside of the margin; an alignment it had would fight that placement.
void TFormPanel::Place_Child()
{
    for (QObject* o : children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->isWindow())
            continue;
        if (Ctl_Align(w) != alNone)
            Ctl_Set_Align(w, alNone);
        w->setGeometry(m_margin, m_margin, width() - 2 * m_margin, height() - 2 * m_margin);
        return;
    }
}

void TFormPanel::paintEvent(QPaintEvent*)
{
    // SetMargin only queues a paint, so the child takes up a new margin here; resizeEvent covers
    // changes of size.
    Place_Child();
    const int w = width(), h = height(), m = m_margin;
    QPainter p(this);
    p.fillRect(QRect(m, m, w - 2 * m, h - 2 * m), qcolor(m_color_back));
    const QColor band = qcolor(m_color);
    p.fillRect(QRect(0, 0, w, m), band);
    p.fillRect(QRect(0, h - m, w, m), band);
    p.fillRect(QRect(0, 0, m, h), band);
    p.fillRect(QRect(w - m, 0, m, h), band);
}

void TFormPanel::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    Place_Child();
}

void TFormPanel::mousePressEvent(QMouseEvent* e)
{
    const QPoint pt = Ctl_Mouse_Pos(e);
    m_zone = Zone_At(pt.x(), pt.y(), width(), height());
    m_form = nullptr;
    QWidget* p = parentWidget();
    // The nearest TForm among the first eleven ancestors is taken; with none found, m_form stays
    // null and moves resize nothing.
    for (int level = 0; p && level < MAX_PARENT_LEVELS; ++level, p = p->parentWidget())
        if (auto* f = dynamic_cast<TForm*>(p)) {
            m_form = f;
            break;
        }
    if (m_form)
        m_form_bounds = m_form->geometry();
    // Global coordinates are needed because dragging a left or top edge moves the panel too, which
    // would shift positions measured inside it.
    m_cursor_press = m_cursor_now = e->globalPosition().toPoint();
    m_pressed = true;
    if (OnState)
        OnState(true, m_zone >= 1 && m_zone <= 8);
}

void TFormPanel::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_pressed) {
        const QPoint pt = Ctl_Mouse_Pos(e);
        const int zone = Zone_At(pt.x(), pt.y(), width(), height());
        if (zone == 0)
            unsetCursor();
        else
            setCursor(Zone_Cursor(zone));
        return;
    }
    m_cursor_now = e->globalPosition().toPoint();
    if (!m_form || m_zone < 1 || m_zone > 8)
        return;
    const int dx = m_cursor_now.x() - m_cursor_press.x(), dy = m_cursor_now.y() - m_cursor_press.y();
    const int L = m_form_bounds.x(), T = m_form_bounds.y(), W = m_form_bounds.width(),
              H = m_form_bounds.height();
    QRect r;
    switch (m_zone) {
    case 1:
        // The origin moves by as much as the size shrinks, so the opposite edge stays put: L 100,
        // W 300 and dx 20 give 120 and 280, still ending at 400.
        r = QRect(L + dx, T + dy, W - dx, H - dy);
        break;
    case 2:
        r = QRect(L, T + dy, W, H - dy);
        break;
    case 3:
        r = QRect(L, T + dy, W + dx, H - dy);
        break;
    case 4:
        r = QRect(L, T, W + dx, H);
        break;
    case 5:
        r = QRect(L, T, W + dx, H + dy);
        break;
    case 6:
        r = QRect(L, T, W, H + dy);
        break;
    case 7:
        r = QRect(L + dx, T, W - dx, H + dy);
        break;
    // Only zone 8 gets here, as the check above lets through just 1 to 8.
    default:
        r = QRect(L + dx, T, W - dx, H);
        break;
    }
    m_form->setGeometry(r);
    update();
    if (OnState)
        OnState(true, true);
}

void TFormPanel::mouseReleaseEvent(QMouseEvent* e)
{
    m_cursor_now = e->globalPosition().toPoint();
    m_zone = 0;
    // Hands later moves back to the hover branch, which picks the cursor by zone.
    m_pressed = false;
    if (OnState)
        OnState(false, false);
}
