// A streamed language-model reply in the receiving memo: pieces join the last line, lines start anew.
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>

#include "../components/NetTestSupport.h"
#include "MessageBox.h"
#include "VCL_AI_Env.h"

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

namespace {

std::string chunk(const std::string& data)
{
    char size[16];
    std::snprintf(size, sizeof size, "%zx", data.size());
    return size + std::string("\r\n") + data + "\r\n";
}

std::string sse(const std::string& content_json)
{
    return "data: {\"choices\":[{\"delta\":{\"content\":" + content_json + "}}]}\n\n";
}

struct AIEnv
{
    QTemporaryDir dir;
    AIEnv()
    {
        VCL_AI_Env::AI_Env =
            new VCL_AI_Env::TAI_Env({dir.filePath("none").toStdString()}, dir.filePath("ai").toStdString());
        VCL_AI_Env::AI_Env->Info.Engines.Manifest.SetText("[LLM]\n// none\n");
        Msg_Box_Answer = [](const TMsgBoxCall&) { return IDOK; };
    }
    ~AIEnv()
    {
        Msg_Box_Answer = nullptr;
        VCL_AI_Env::OnAI_Exec = nullptr;
        VCL_AI_Env::AI_Env_Done();
    }
};

} // namespace

TEST(AITextWindow, AChatAnswerIsStreamedIntoTheMemoAndHandedOver)
{
    AIEnv env;
    TForm_AI_Txt win;
    EXPECT_EQ(win.CB_Ask->currentText(), QStringLiteral("여성 정장 구두 홍보문구를 간단하게 3줄로"));
    EXPECT_EQ(win.CB_Style->currentText(), QStringLiteral("Token"));
    nettest::CaptureServer server(
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n" +
        chunk(sse("\"편안한\"")) + chunk(sse("\" 구두\"")) + "0\r\n\r\n");
    win.CB_host->setEditText(QStringLiteral("http://127.0.0.1:%1/v1/chat/completions").arg(server.port()));
    ASSERT_TRUE(win.Btn_SendClick());
    EXPECT_EQ(win.Memo_Prompt->toPlainText(), win.CB_Ask->currentText()); // a blank prompt takes the example
    const QStringList lines = win.Memo_Rcv->toPlainText().split('\n');
    // The pieces join the memo's last line, which the client may have started with its own progress text.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("편안한 구두")))
        << win.Memo_Rcv->toPlainText().toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("-- 끝--")));

    std::vector<VCL_AI_Env::TAI_Exec_Param> handed;
    VCL_AI_Env::OnAI_Exec = [&](const VCL_AI_Env::TAI_Exec_Param& p) { handed.push_back(p); };
    QTest::mouseClick(win.Btn_Txt, Qt::LeftButton);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].Kind, 0);
    EXPECT_TRUE(handed[0].FileName.empty());
    // Only the answer goes to the page: the window's end line stays in the window.
    const QString text = QString::fromStdString(handed[0].Text);
    EXPECT_TRUE(text.endsWith(QStringLiteral("편안한 구두"))) << handed[0].Text;
    EXPECT_FALSE(text.contains(QStringLiteral("끝"))) << handed[0].Text;
    EXPECT_EQ(text, lines[0]);
}

TEST(AITextWindow, AGarbledAnswerInBlockStyleSaysError)
{
    AIEnv env;
    TForm_AI_Txt win;
    nettest::CaptureServer server("this is no HTTP answer at all\r\n\r\n");
    win.CB_host->setEditText(QStringLiteral("http://127.0.0.1:%1/v1/chat/completions").arg(server.port()));
    win.CB_Style->setCurrentIndex(2);
    win.Memo_Prompt->setPlainText(QStringLiteral("안녕 ?"));
    EXPECT_FALSE(win.Btn_SendClick());
    EXPECT_EQ(win.Memo_Prompt->toPlainText(), QStringLiteral("Error"));
}

TEST(AITextWindow, InBlockStyleTheWholeReplyStandsInTheMemoAtTheEnd)
{
    AIEnv env;
    TForm_AI_Txt win;
    // The pieces come 100 ms apart.
    nettest::CaptureServer server(
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n" +
        chunk(sse("\"발끝까지\"")) + "\x01" + chunk(sse("\" 우아하게\"")) + "\x01" + "0\r\n\r\n");
    win.CB_host->setEditText(QStringLiteral("http://127.0.0.1:%1/v1/chat/completions").arg(server.port()));
    win.CB_Style->setCurrentIndex(2);
    ASSERT_TRUE(win.Btn_SendClick());
    EXPECT_TRUE(win.Memo_Rcv->toPlainText().contains(QStringLiteral("발끝까지 우아하게")))
        << win.Memo_Rcv->toPlainText().toStdString();
    EXPECT_FALSE(win.MImg->isVisible());

    // Addresses the client cannot reach are named instead of sent to: the remote entry without its
    // setting, and a host name (the client looks none up).
    const struct
    {
        QString address;
        const char* message;
    } unusable[] = {
        {win.CB_host->itemText(1), "설정 Network 키의 AILLMRemote"},
        {QStringLiteral("http://localhost:%1/v1/chat/completions").arg(server.port()),
         "IPv4 숫자 주소로 적어야 합니다: localhost"},
    };
    for (const auto& c : unusable) {
        win.CB_host->setEditText(c.address);
        EXPECT_FALSE(win.Btn_SendClick()) << c.message;
        EXPECT_TRUE(win.Memo_Rcv->toPlainText().contains(QString::fromUtf8(c.message)))
            << win.Memo_Rcv->toPlainText().toStdString();
    }
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(AITextWindow, ASecondSendWhileOneRunsIsIgnored)
{
    AIEnv env;
    TForm_AI_Txt win;
    nettest::CaptureServer server(
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n" +
        chunk(sse("\"하나\"")) + "\x01" + chunk(sse("\" 둘\"")) + "\x01" + chunk(sse("\" 셋\"")) + "\x01" +
        "0\r\n\r\n");
    win.CB_host->setEditText(QStringLiteral("http://127.0.0.1:%1/v1/chat/completions").arg(server.port()));
    int second = -1;
    QTimer::singleShot(0, &win, [&] { second = win.Btn_SendClick(); });
    ASSERT_TRUE(win.Btn_SendClick());
    EXPECT_EQ(second, 0); // pressed while the request ran, and ignored
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(win.Memo_Rcv->toPlainText().contains(QStringLiteral("하나 둘 셋")))
        << win.Memo_Rcv->toPlainText().toStdString();
}

// With no server set the local entry needs the AI packages: the install box opens above this window (it
// stays on top) and says in the program's language which address failed and what to set.
TEST(AITextWindow, WithoutServersTheBoxIsAboveTheWindowAndSaysOnceWhatIsMissing)
{
    AIEnv env;
    auto& e = VCL_AI_Env::AI_Env->Info.Engines;
    e.Manifest.Clear();
    e.Manifest_URL = "http://127.0.0.1:9/vodudi/resource/ai_2025.09.10.txt";
    std::vector<TMsgBoxCall> boxes;
    Msg_Box_Answer = [&](const TMsgBoxCall& c) {
        boxes.push_back(c);
        return IDOK;
    };
    TForm_AI_Txt win;
    win.show();
    EXPECT_FALSE(win.Btn_SendClick());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Caption, u"AI 설치");
    EXPECT_EQ(boxes[0].Owner, HWND(win.winId()));
    EXPECT_TRUE(boxes[0].Flags & MB_TOPMOST);
    // The box names the real cause once, in the program's language: the list's address did not answer, so
    // nothing failed to install; the memo does not say it again.
    const QString box = QString::fromStdU16String(boxes[0].Text);
    EXPECT_FALSE(box.contains(QStringLiteral("설치에 실패"))) << box.toStdString();
    EXPECT_TRUE(box.contains(QString::fromStdString(e.Manifest_URL))) << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("AIResourceServer"))) << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("AILLMRemote"))) << box.toStdString();
    const QString memo = win.Memo_Rcv->toPlainText();
    EXPECT_FALSE(memo.contains(QString::fromStdString(e.Manifest_URL))) << memo.toStdString();
    EXPECT_FALSE(memo.contains(QStringLiteral("Error"))) << memo.toStdString();
}
