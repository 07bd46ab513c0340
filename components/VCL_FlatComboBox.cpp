/*
 * Draws a flat skin over the stock combo box: a paint lets QComboBox draw itself, then Paint_Frame
 * covers the result with frame, button area and arrow in the stored colours. The colour setters,
 * the focus, hover and release events and the popup's closing only queue an update, so the drawing
 * itself stays in paintEvent. Once a frame is drawn, OnPaint may ask for one more pass.
 */
#include "VCL_FlatComboBox.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

#include "Ui_Control_Pictures.h"

TFlatCustomComboBox::TFlatCustomComboBox(QWidget* Owner) : QComboBox(Owner)
{
    setEditable(true); // csDropDown: an edit with a list
    setFrame(false);
    setMaxVisibleItems(8);
    setLayoutDirection(Qt::LeftToRight);
}

TFlatCustomComboBox::~TFlatCustomComboBox() = default;

void TFlatCustomComboBox::SetBorderColor(TColor C)
{
    m_border = C;
    update();
}

void TFlatCustomComboBox::SetArrowColor(TColor C)
{
    m_arrow = C;
    update();
}

void TFlatCustomComboBox::SetButtonColor(TColor C)
{
    m_button = C;
    update();
}

void TFlatCustomComboBox::SetColor(TColor C)
{
    m_color = C;
    update();
}

void TFlatCustomComboBox::Paint_Frame(QPainter& P)
{
    QRect r = rect();
    const bool no_border = m_border == clNone;
    P.setPen(Ui_QColor(no_border ? m_color : m_border));
    P.setBrush(Qt::NoBrush);
    // A drawn outline reaches one pixel past the rectangle's size, so it is shrunk to keep the
    // right and bottom lines inside the widget.
    P.drawRect(r.adjusted(0, 0, -1, -1));
    const int thumb = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // Width 100 with a 16-pixel extent gives left 81: button 81 to 98, Color strip 81 to 85,
    // divider at 85, arrow 88 to 94.
    const int left = r.right() + 1 - (thumb + 3);
    const QRect button(QPoint(left, r.top() + 1), QPoint(r.right() - 1, r.bottom() - 1));
    P.fillRect(button, Ui_QColor(m_button));
    P.fillRect(QRect(QPoint(left, button.top()), QPoint(left + 4, button.bottom())), Ui_QColor(m_color));
    if (!no_border) {
        P.setPen(Ui_QColor(m_border));
        P.drawLine(left + 4, r.top(), left + 4, r.bottom());
    }
    const int x0 = r.right() + 1 - 12;
    P.setPen(Ui_QColor(m_arrow));
    for (int i = 0; i < 4; ++i)
        P.drawLine(x0 + i, 10 + i, x0 + 6 - i, 10 + i); // 7, 5, 3 and 1 pixels
    ++m_frames;
}

void TFlatCustomComboBox::paintEvent(QPaintEvent* e)
{
    QComboBox::paintEvent(e);
    QPainter p(this);
    Paint_Frame(p);
    // Ended before the handler runs: a widget takes one active painter at a time, and the repaint
    // below may open another.
    p.end();
    if (!OnPaint)
        return;
    bool go_on = true;
    OnPaint(this, go_on);
    // A handler that keeps answering False would make every refresh ask for the next one: only a paint
    // that was not itself such a refresh asks for one.
    if (!go_on && !m_refreshing) {
        m_refreshing = true;
        repaint();
        m_refreshing = false;
    }
}

bool TFlatCustomComboBox::event(QEvent* e)
{
    const bool r = QComboBox::event(e);
    switch (e->type()) {
    case QEvent::MouseButtonRelease:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::Enter:
    case QEvent::Leave:
        update();
        break;
    default:
        break;
    }
    return r;
}

void TFlatCustomComboBox::hidePopup()
{
    QComboBox::hidePopup();
    update();
}
