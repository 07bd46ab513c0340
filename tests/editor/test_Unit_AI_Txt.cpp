// A streamed language-model reply in the receiving memo: pieces join the last line, lines start anew.
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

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

// Takes one connection, reads the request head and body, answers with the pieces and closes.
class ChatServer
{
public:
    explicit ChatServer(std::string answer) : m_answer(std::move(answer))
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(m_fd, 2);
        socklen_t len = sizeof a;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~ChatServer()
    {
        shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
        m_thread.join();
    }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1/v1/chat/completions").arg(m_port); }

private:
    void run()
    {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1)
            return;
        const int c = accept(m_fd, nullptr, nullptr);
        if (c < 0)
            return;
        std::string req;
        char buf[8192];
        for (;;) {
            pollfd q{c, POLLIN, 0};
            if (poll(&q, 1, 2000) != 1)
                break;
            const ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            req.append(buf, size_t(n));
            const size_t h = req.find("\r\n\r\n"), cl = req.find("Content-Length: ");
            if (h != std::string::npos &&
                req.size() >= h + 4 + (cl == std::string::npos ? 0 : std::stoul(req.substr(cl + 16))))
                break;
        }
        send(c, m_answer.data(), m_answer.size(), MSG_NOSIGNAL);
        close(c);
    }
    std::string m_answer;
    int m_fd = -1, m_port = 0;
    std::thread m_thread;
};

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
    ChatServer server(
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n" +
        chunk(sse("\"편안한\"")) + chunk(sse("\" 구두\"")) + "0\r\n\r\n");
    win.CB_host->setEditText(server.address());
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
    EXPECT_EQ(QString::fromStdString(handed[0].Text), win.Memo_Rcv->toPlainText());
}

TEST(AITextWindow, AGarbledAnswerInBlockStyleSaysError)
{
    AIEnv env;
    TForm_AI_Txt win;
    ChatServer server("this is no HTTP answer at all\r\n\r\n");
    win.CB_host->setEditText(server.address());
    win.CB_Style->setCurrentIndex(2);
    win.Memo_Prompt->setPlainText(QStringLiteral("안녕 ?"));
    EXPECT_FALSE(win.Btn_SendClick());
    EXPECT_EQ(win.Memo_Prompt->toPlainText(), QStringLiteral("Error"));
}
