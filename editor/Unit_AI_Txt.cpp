#include "Unit_AI_Txt.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QTextCursor>

void AI_Memo_Append(QPlainTextEdit* Memo, const QString& Text)
{
    if (!Memo)
        return;
    QTextCursor c(Memo->document());
    c.movePosition(QTextCursor::End);
    c.insertText(Text);
    Memo->moveCursor(QTextCursor::End);
    Memo->verticalScrollBar()->setValue(Memo->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
}

void AI_Memo_Line(QPlainTextEdit* Memo, const QString& Text)
{
    if (Memo)
        Memo->appendPlainText(Text);
}
