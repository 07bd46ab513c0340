// What the language-model windows do with a streamed reply: pieces join the memo's last line, whole
// lines start new ones.
#pragma once

#include <QPlainTextEdit>

// Appends Text to the memo's last line (an empty memo gets its first line), scrolls to the end and lets
// the window repaint while the reply is still coming.
void AI_Memo_Append(QPlainTextEdit* Memo, const QString& Text);
// Adds Text as a new line (Rcv_Add of both windows).
void AI_Memo_Line(QPlainTextEdit* Memo, const QString& Text);
