/*
 * Builds the shared question window without a painted text and lays a read-only text box in its
 * place. A change handler gives the centred format to whatever text the caller sets later.
 */
#include "Unit_cDlg_User_YN.h"

#include <QTextBlockFormat>
#include <QTextCursor>

TForm_cDlg_User_YN::TForm_cDlg_User_YN(QWidget* owner) : TForm_cDlg_YN(owner, QString())
{
    setWindowTitle(QStringLiteral("확인"));
    Memo_Title = new QPlainTextEdit(this);
    // The same rectangle in which make_background paints the fixed question.
    Memo_Title->setGeometry(48, 48, 305, 57);
    Memo_Title->setReadOnly(true);
    Memo_Title->setFrameShape(QFrame::NoFrame);
    Memo_Title->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo_Title->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont f(QStringLiteral("맑은 고딕"));
    f.setPixelSize(15);
    f.setBold(true);
    Memo_Title->setFont(f);
    QPalette pal = Memo_Title->palette();
    pal.setColor(QPalette::Text, QColor(0x63, 0x63, 0x63));
    pal.setColor(QPalette::Base, Qt::white);
    Memo_Title->setPalette(pal);
    Memo_Title->setPlainText(QStringLiteral("종료 하시겠습니까?"));
    // Centred lines, as the question reads in the middle of the window.
    QObject::connect(Memo_Title, &QPlainTextEdit::textChanged, Memo_Title, [this] {
        QTextCursor c(Memo_Title->document());
        c.select(QTextCursor::Document);
        QTextBlockFormat fmt;
        fmt.setAlignment(Qt::AlignHCenter);
        // Changing the format raises textChanged again; without the block the handler would call
        // itself endlessly.
        Memo_Title->blockSignals(true);
        c.mergeBlockFormat(fmt);
        Memo_Title->blockSignals(false);
    });
    // The first text was set before the handler was connected, so it is run once by hand.
    emit Memo_Title->textChanged();
}
