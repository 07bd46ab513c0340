/*
 * Asks one yes/no question in a frameless modal window drawn to look like a captioned dialog.
 * Dlg_Order_Ask builds the form on the stack, runs it modally and reads the answer before the form
 * is destroyed. The constructor draws the backdrop once into m_back, whose size fixes the client
 * size, and lays two read-only memos and two buttons over it. The buttons store m_result and
 * close, and paintEvent adds the caption over the dark band.
 */
#include "Unit_cDlg_Order.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QWindow>

#include "Unit_cDlg_YN_Look.h"

namespace {

QImage make_back()
{
    QImage img(400, 280, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0xC8, 0xC8, 0xC8));
    // The half-pixel offset puts the one-pixel outline on pixel centres, so antialiasing does not
    // smear the straight edges over two pixels.
    p.drawRoundedRect(QRectF(0.5, 0.5, 399, 279), 7.5, 7.5);
    p.fillRect(QRect(1, 1, 398, 28), QColor(0x36, 0x36, 0x36));
    return img;
}

// A rich-text memo: the plain-text one lays every block out flush left whatever its alignment says.
QTextEdit* centred_memo(QWidget* parent, const QRect& r, int px, bool bold, const QString& text)
{
    auto* m = new QTextEdit(parent);
    m->setAcceptRichText(false);
    m->setGeometry(r);
    m->setReadOnly(true);
    m->setFrameShape(QFrame::NoFrame);
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont f(QStringLiteral("Noto Sans CJK KR"));
    f.setPixelSize(px);
    f.setBold(bold);
    m->setFont(f);
    QPalette pal = m->palette();
    pal.setColor(QPalette::Text, QColor(0x63, 0x63, 0x63));
    pal.setColor(QPalette::Base, Qt::white);
    m->setPalette(pal);
    m->setPlainText(text);
    QTextCursor c(m->document());
    // Alignment belongs to text blocks, so the text has to be in the document before the format is
    // merged; each line is a block of its own, hence the selection of the whole document.
    c.select(QTextCursor::Document);
    QTextBlockFormat fmt;
    fmt.setAlignment(Qt::AlignHCenter);
    c.mergeBlockFormat(fmt);
    return m;
}

} // namespace

TForm_cDlg_Order::TForm_cDlg_Order(const QString& Title1, const QString& Title2, const QString& Msg)
    : TForm(nullptr, Qt::Dialog | Qt::FramelessWindowHint), m_back(make_back())
{
    setWindowTitle(QStringLiteral("주문 확인"));
    setFixedSize(m_back.size());
    Memo_Title = centred_memo(this, QRect(30, 50, 340, 52), 15, true, Title1 + '\n' + Title2);
    Memo_Msg = centred_memo(this, QRect(30, 112, 340, 90), 13, false, Msg);
    Btn_Yes = YN_Button(this, "Btn_YN_Yes", QStringLiteral("예"), clWhite);
    Btn_No = YN_Button(this, "Btn_YN_No", QStringLiteral("아니오"), 0x363636);
    // Leaves 8 pixels between the buttons: at width 400 Yes ends at x 196 and No starts at 204,
    // whatever the button widths.
    Btn_Yes->move(width() / 2 - Btn_Yes->width() - 4, 218);
    Btn_No->move(width() / 2 + 4, 218);
    Btn_Yes->OnClick = [this](QObject*) {
        m_result = 0;
        Close();
    };
    Btn_No->OnClick = [this](QObject*) {
        m_result = 1;
        Close();
    };
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void TForm_cDlg_Order::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, m_back);
    // The dark band of the picture is the window's own title bar: it carries the caption.
    QFont f(QStringLiteral("Noto Sans CJK KR"));
    f.setPixelSize(13);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(12, 1, width() - 24, 28), Qt::AlignVCenter | Qt::AlignLeft, windowTitle());
}

void TForm_cDlg_Order::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && windowHandle())
        windowHandle()->startSystemMove();
}

void TForm_cDlg_Order::resizeEvent(QResizeEvent* e)
{
    TForm::resizeEvent(e);
    YN_Round_Region(this);
}

int Dlg_Order_Ask(const QString& Title1, const QString& Title2, const QString& Msg)
{
    TForm_cDlg_Order dlg(Title1, Title2, Msg);
    dlg.ShowModal();
    return dlg.Result();
}
