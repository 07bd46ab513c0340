// A streamed language-model reply in the receiving memo: pieces join the last line, lines start anew.
#include <QScrollBar>
#include <QTextBlock>
#include <gtest/gtest.h>

#include "Unit_AI_Txt.h"

TEST(AIStream, PiecesJoinTheLastLineAndTheMemoFollowsTheEnd)
{
    QPlainTextEdit memo;
    memo.resize(200, 60);
    memo.show();
    for (const char* piece : {"청바지", " 홍보", " 문구"})
        AI_Memo_Append(&memo, QString::fromUtf8(piece));
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("청바지 홍보 문구"));
    EXPECT_EQ(memo.document()->blockCount(), 1);
    AI_Memo_Line(&memo, QStringLiteral("-- 끝--"));
    for (int i = 0; i < 20; ++i)
        AI_Memo_Line(&memo, QStringLiteral("line %1").arg(i));
    AI_Memo_Append(&memo, QStringLiteral(" tail"));
    EXPECT_EQ(memo.document()->lastBlock().text(), QStringLiteral("line 19 tail"));
    EXPECT_EQ(memo.document()->findBlockByNumber(1).text(), QStringLiteral("-- 끝--"));
    EXPECT_EQ(memo.verticalScrollBar()->value(), memo.verticalScrollBar()->maximum());
    EXPECT_GT(memo.verticalScrollBar()->maximum(), 0);
}
