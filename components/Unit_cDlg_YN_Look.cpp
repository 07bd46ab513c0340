#include "Unit_cDlg_YN_Look.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QWindow>

namespace {

// The background picture, drawn here: a soft frame, a title band and, for the fixed question, its text.
QImage make_background(const QString& text)
{
    QImage img(400, 207, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xC8, 0xC8, 0xC8), 1));
    p.drawRoundedRect(QRectF(0.5, 0.5, 399, 206), 7.5, 7.5);
    p.fillRect(QRect(1, 1, 398, 28), QColor(0x36, 0x36, 0x36));
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(13);
    p.setFont(f);
    p.drawText(QRect(12, 1, 380, 28), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Quillon"));
    if (!text.isEmpty()) {
        f.setPixelSize(15);
        p.setFont(f);
        p.setPen(QColor(0x63, 0x63, 0x63));
        p.drawText(QRect(48, 48, 305, 57), Qt::AlignCenter, text);
    }
    return img;
}

} // namespace

TForm_cDlg_YN::TForm_cDlg_YN(QWidget* owner, const QString& background_text)
    : TForm(owner, Qt::Dialog | Qt::FramelessWindowHint), m_back(make_background(background_text))
{
    setAttribute(Qt::WA_StyledBackground, false);
    setAutoFillBackground(false);
    setFixedSize(m_back.size());
    Btn_Yes = new QPushButton(QStringLiteral("예"), this);
    Btn_Yes->setGeometry(136, 143, 51, 34);
    Btn_No = new QPushButton(QStringLiteral("아니오"), this);
    Btn_No->setGeometry(194, 143, 77, 34);
    QObject::connect(Btn_Yes, &QPushButton::clicked, this, [this] {
        m_result = 0;
        Close();
    });
    QObject::connect(Btn_No, &QPushButton::clicked, this, [this] {
        m_result = 1;
        Close();
    });
    if (owner) {
        QWidget* top = owner->window();
        move(top->geometry().center() - QPoint(width() / 2, height() / 2));
    }
}

void TForm_cDlg_YN::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, m_back);
}

void TForm_cDlg_YN::mousePressEvent(QMouseEvent* e)
{
    // Only the background moves the window; the buttons and the memo take their own presses.
    if (e->button() == Qt::LeftButton && windowHandle())
        windowHandle()->startSystemMove();
}

void TForm_cDlg_YN::resizeEvent(QResizeEvent* e)
{
    TForm::resizeEvent(e);
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, width() + 1, height() + 1), 7.5, 7.5);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}
