// The chat-completions client against stand-ins on 127.0.0.1: a scripted server that answers with a chunked
// event stream split at awkward places, hostile answers, and a stand-in llama-server with a health path.
#include "MessageBox.h"
#include "ModalCases.h"
#include "NetTestSupport.h"
#include "Process.h"
#include "VCL_AI_Env.h"
#include "VCL_AI_LLM.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace VCL_AI_LLM;
namespace fs = std::filesystem;

namespace {
// Takes one connection, reads the request (head and announced body), then sends the pieces 15 ms apart (2 ms
// when there are many).
class ScriptServer
{
public:
    explicit ScriptServer(std::vector<std::string> pieces, bool close_after = true)
        : m_pieces(std::move(pieces)), m_close(close_after)
    {
        m_fd = nettest::listen_loopback(4, m_port);
        m_thread = std::thread([this] { run(); });
    }
    ~ScriptServer()
    {
        m_quit = true;
        shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
        m_thread.join();
    }
    int port() const { return m_port; }
    std::string address(const std::string& path = "/v1/chat/completions") const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    std::string request()
    {
        std::lock_guard<std::mutex> l(m_mu);
        return m_request;
    }

private:
    void run()
    {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1 || m_quit)
            return;
        int c = accept(m_fd, nullptr, nullptr);
        if (c < 0)
            return;
        std::string req;
        char buf[65536];
        size_t need = std::string::npos;
        for (;;) {
            pollfd q{c, POLLIN, 0};
            if (poll(&q, 1, 2000) != 1)
                break;
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            req.append(buf, size_t(n));
            size_t h = req.find("\r\n\r\n");
            if (h != std::string::npos && need == std::string::npos) {
                size_t cl = req.find("Content-Length: ");
                need = h + 4 + (cl == std::string::npos ? 0 : std::stoul(req.substr(cl + 16)));
            }
            if (need != std::string::npos && req.size() >= need)
                break;
        }
        {
            std::lock_guard<std::mutex> l(m_mu);
            m_request = req;
        }
        for (const std::string& piece : m_pieces) {
            if (m_quit)
                break;
            send(c, piece.data(), piece.size(), MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(m_pieces.size() > 40 ? 2 : 15));
        }
        if (!m_close)
            for (int i = 0; i < 300 && !m_quit; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        close(c);
    }

    std::vector<std::string> m_pieces;
    bool m_close;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
    std::mutex m_mu;
    std::string m_request;
};

const char* const Head =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n";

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

// Every byte of the stream in pieces cut at the given sizes, so sizes, CR LF pairs and UTF-8 split.
std::vector<std::string> cut(const std::string& s, size_t step)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < s.size(); i += step)
        out.push_back(s.substr(i, step));
    return out;
}

struct Seen
{
    std::vector<TJsonEvent> events;
    void hook(TAI_LLM& llm)
    {
        llm.OnStatus = [this](const TJsonEvent& e, const TJsonRcv&) { events.push_back(e); };
    }
    std::vector<std::u16string> of(uint8_t kind) const
    {
        std::vector<std::u16string> out;
        for (auto& e : events)
            if (e.Kind == kind)
                out.push_back(e.Text);
        return out;
    }
};

// The environment of the client: remote mode needs none, local mode a made one.
struct EnvGuard
{
    nettest::TempDir dir;
    EnvGuard()
    {
        VCL_AI_Env::AI_Env =
            new VCL_AI_Env::TAI_Env({(dir.path / "none").string()}, (dir.path / "ai").string());
        // A manifest already loaded with no packages: the local engine counts as installed.
        VCL_AI_Env::AI_Env->Info.Engines.Manifest.SetText("[LLM]\n// none\n");
        Msg_Box_Answer = [this](const TMsgBoxCall& c) {
            boxes.push_back(c.Text);
            return IDOK;
        };
    }
    ~EnvGuard()
    {
        Msg_Box_Answer = nullptr;
        VCL_AI_Env::AI_Env_Done();
    }
    std::vector<std::u16string> boxes;
};
} // namespace

TEST(AiLlm, AddressRequestAndEscaping)
{
    TLLM_Address a = LLM_Parse_Address("  HTTP://127.0.0.1:8080/v1/chat/completions ");
    EXPECT_EQ(a.Host, "127.0.0.1");
    EXPECT_EQ(a.Port, 8080);
    EXPECT_EQ(a.Path, "/v1/chat/completions");
    TLLM_Address r = LLM_Parse_Address("10.1.2.3/x");
    EXPECT_EQ(r.Port, 80);
    EXPECT_EQ(LLM_Parse_Address("10.1.2.3:abc").Port, 80);

    const String esc = LLM_Escape_Prompt("  say \"hi\"\n\t한\\/ ");
    EXPECT_EQ(esc, "say \\\"hi\\\"\\n\\t\\uD55C\\\\/");
    const String req = LLM_Request(a, esc);
    const String body =
        "{\"messages\": [{\"role\": \"system\", \"content\": \"You are a helpful assistant.\"},"
        "{\"role\": \"user\"  , \"content\": \"" +
        esc + "\"}],\"stream\": true,\"temperature\": 0.7}";
    EXPECT_EQ(req,
              "POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nUser-Agent: bramel/25-08-13\r\n"
              "Accept-Encoding: identity\r\nAccept: */*\r\nConnection: keep-alive\r\n"
              "Content-Type: application/json\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_NE(LLM_Request(r, "x").find("Host: 10.1.2.3\r\n"), String::npos);

    EXPECT_EQ(LLM_Chunk_Piece("data: {\"content\":  \"He said \\\"hi\\\"\"}"), u"He said \"hi\"");
    EXPECT_EQ(LLM_Chunk_Piece("{\"content\": null}"), u"");
    EXPECT_EQ(LLM_Chunk_Piece("{\"content\": \"open"), u"");
    EXPECT_EQ(LLM_Chunk_Piece("{\"role\":\"x\"}"), u"");
    EXPECT_EQ(LLM_Chunk_Piece("{\"content\":\"a\\nb\"}{\"content\":\"c\"}"), u"a\r\nb");
}

TEST(AiLlm, StreamsPiecesInEachStyle)
{
    EnvGuard env;
    const std::string stream = std::string(Head) + chunk(sse("\"Hello\"")) + chunk(sse("null")) +
                               chunk(sse("\" wörld\\n\"")) + chunk(sse("\"한국\"")) + "0\r\n\r\n";
    struct Case
    {
        TRcvStyle style;
        std::vector<std::u16string> texts;
    } cases[] = {
        {rsToken, {u"Hello", u" wörld\r\n", u"한국"}},
        {rsLine, {u"Hello wörld\r\n", u"한국"}},
        {rsBlock, {u"Hello wörld\r\n한국"}},
    };
    for (const Case& c : cases) {
        for (size_t step : {size_t(1), size_t(7), size_t(4096)}) {
            ScriptServer server(cut(stream, step));
            TAI_LLM llm;
            llm.RcvStyle = c.style;
            Seen seen;
            seen.hook(llm);
            EXPECT_TRUE(llm.Send_Prompt(server.address(), "Say \"hello\"", nullptr, nullptr));
            EXPECT_EQ(seen.of(jeText), c.texts) << int(c.style) << " step " << step;
            ASSERT_FALSE(seen.events.empty());
            EXPECT_EQ(seen.events.back().Kind, jeEnd);
            EXPECT_EQ(seen.events.back().Text, u"Disconnect");
            EXPECT_EQ(VCL_AI_Env::AI_Env->Info.Engines.LLM.Remote, 0);
            const std::string req = server.request();
            EXPECT_NE(req.find("Say \\\"hello\\\""), std::string::npos);
            EXPECT_NE(req.find("Host: 127.0.0.1:" + std::to_string(server.port())), std::string::npos);
        }
    }
}

TEST(AiLlm, HostileAnswersEndWithAnError)
{
    EnvGuard env;
    const std::string ok_chunk = chunk(sse("\"x\""));
    struct Case
    {
        const char* name;
        std::string stream;
        const char16_t* error; // nullptr: ends by the idle limit, no event
    } cases[] = {
        {"size that does not parse", std::string(Head) + "zz\r\n" + ok_chunk, u"Error : Bad Chunk"},
        {"oversized chunk", std::string(Head) + "7fffffff\r\n" + std::string(1000, 'a'),
         u"Error : Bad Chunk"},
        {"endless size digits", std::string(Head) + std::string(5000, 'f') + "\r\n", u"Error : Bad Chunk"},
        {"truncated chunk", std::string(Head) + ok_chunk + "40\r\nshort", u"Error : Disconnected"},
        {"endless header line", "HTTP/1.1 200 OK" + std::string(40000, 'h'), u"Error : Bad Header"},
        {"length cut short", "HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\nhello", u"Error : Disconnected"},
        {"data longer than its size", std::string(Head) + "1\r\n0X\r\n\r\n", u"Error : Bad Chunk"},
        {"data without its CR LF", std::string(Head) + "3\r\nabc" + ok_chunk + "0\r\n\r\n",
         u"Error : Bad Chunk"},
        {"size line ended by LF alone", std::string(Head) + "3\nabc\r\n0\r\n\r\n", u"Error : Bad Chunk"},
        {"size line with other text", std::string(Head) + "3 x\r\nabc\r\n0\r\n\r\n", u"Error : Bad Chunk"},
        {"sign before the size", std::string(Head) + "-5\r\nabc\r\n0\r\n\r\n", u"Error : Bad Chunk"},
        {"no HTTP answer", "garbage\r\n\r\nmore text", u"Error : Bad Header"},
        {"announced beyond the answer limit", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n",
         u"Error : Answer Too Long"},
    };
    for (const Case& c : cases) {
        ScriptServer server(cut(c.stream, 1000));
        TAI_LLM llm;
        llm.TimeOut_ms = 1500;
        Seen seen;
        seen.hook(llm);
        EXPECT_FALSE(llm.Send_Prompt(server.address(), "p", nullptr, nullptr)) << c.name;
        ASSERT_FALSE(seen.events.empty()) << c.name;
        EXPECT_EQ(seen.events.back().Kind, jeError) << c.name;
        EXPECT_EQ(seen.events.back().Text, c.error) << c.name;
    }
}

// A body that is not chunked is the answer too: one framed by its length (the connection stays open) and one
// that runs to the connection's end, each an event stream read line by line; a chunked answer may end with
// trailer lines.
TEST(AiLlm, AnswersWithoutChunkingAndTrailersAreRead)
{
    EnvGuard env;
    const std::string body = sse("\"Hello\"") + sse("\" world\"") + "data: [DONE]\n\n";
    const std::string length = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body;
    const std::string to_close = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n" + body;
    const std::string trailer =
        std::string(Head) + chunk(sse("\"Hello\"")) + chunk(sse("\" world\"")) + "0\r\nX-Timing: 5\r\n\r\n";
    struct Case
    {
        const char* name;
        std::string stream;
        bool close_after;
    } cases[] = {{"length", length, false}, {"to the close", to_close, true}, {"trailer", trailer, false}};
    for (const Case& c : cases)
        for (size_t step : {size_t(1), size_t(4096)}) {
            ScriptServer server(cut(c.stream, step), c.close_after);
            TAI_LLM llm;
            llm.RcvStyle = rsBlock;
            llm.TimeOut_ms = 2000;
            Seen seen;
            seen.hook(llm);
            EXPECT_TRUE(llm.Send_Prompt(server.address(), "p", nullptr, nullptr)) << c.name << " " << step;
            EXPECT_EQ(seen.of(jeText), std::vector<std::u16string>{u"Hello world"}) << c.name << " " << step;
            EXPECT_EQ(seen.of(jeEnd), std::vector<std::u16string>{u"Disconnect"}) << c.name << " " << step;
        }
}

// An endless answer is cut at the answer limit, and a server that trickles chunk after chunk (each well
// inside the idle limit) is cut at the answer's time limit.
TEST(AiLlm, EndlessOrTricklingAnswersAreCut)
{
    EnvGuard env;
    {
        std::vector<std::string> pieces{Head};
        for (int i = 0; i < 200; ++i)
            pieces.push_back(chunk(sse("\"" + std::string(60, 'a') + "\"")));
        ScriptServer server(pieces, false);
        TAI_LLM llm;
        llm.RcvStyle = rsBlock;
        llm.Answer_Max = 4096;
        Seen seen;
        seen.hook(llm);
        EXPECT_FALSE(llm.Send_Prompt(server.address(), "p", nullptr, nullptr));
        EXPECT_EQ(seen.of(jeError), std::vector<std::u16string>{u"Error : Answer Too Long"});
        EXPECT_TRUE(seen.of(jeText).empty());
    }
    {
        std::vector<std::string> pieces{Head};
        for (int i = 0; i < 30; ++i)
            pieces.push_back(chunk(sse("\"t\"")));
        pieces.push_back("0\r\n\r\n");
        ScriptServer server(pieces, false);
        TAI_LLM llm;
        llm.RcvStyle = rsToken;
        llm.Answer_Limit_ms = 150;
        Seen seen;
        seen.hook(llm);
        EXPECT_FALSE(llm.Send_Prompt(server.address(), "p", nullptr, nullptr));
        EXPECT_EQ(seen.of(jeError), std::vector<std::u16string>{u"Error : Answer Too Slow"});
        EXPECT_TRUE(seen.of(jeEnd).empty());
    }
}

// The shipped limits of one answer: its body may hold 16 MiB and take five minutes, with five seconds of
// silence at most. An answer of exactly that size is read whole; one byte more is cut, announced or not.
TEST(AiLlm, ShippedAnswerLimitsHoldAtTheirSize)
{
    EnvGuard env;
    const int64_t max = int64_t(16) << 20;
    {
        TAI_LLM shipped;
        EXPECT_EQ(shipped.Answer_Max, max);
        EXPECT_EQ(shipped.Answer_Limit_ms, 300000);
        EXPECT_EQ(shipped.TimeOut_ms, 5000);
    }
    const std::string done = "data: [DONE]\n\n";
    const size_t wrap = sse("\"\"").size();
    // Events of about 64 KB of text, the last one padded so that the body ends exactly at the limit.
    const size_t text_bytes = size_t(max) - done.size();
    std::vector<size_t> sizes(text_bytes / (65000 + wrap), 65000);
    sizes.back() += text_bytes - sizes.size() * (65000 + wrap);
    std::string body;
    body.reserve(size_t(max) + 1);
    size_t letters = 0;
    for (const size_t n : sizes) {
        body += sse("\"" + std::string(n, 'a') + "\"");
        letters += n;
    }
    body += done;
    ASSERT_EQ(body.size(), size_t(max));
    const std::string plain = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n";
    {
        ScriptServer server({plain + "Content-Length: " + std::to_string(max) + "\r\n\r\n" + body}, false);
        TAI_LLM llm;
        llm.RcvStyle = rsBlock;
        Seen seen;
        seen.hook(llm);
        EXPECT_TRUE(llm.Send_Prompt(server.address(), "p", nullptr, nullptr)) << "an answer at the limit";
        const auto texts = seen.of(jeText);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].size(), letters);
        EXPECT_TRUE(seen.of(jeError).empty());
    }
    const struct
    {
        const char* name;
        std::string stream;
    } past[] = {
        {"announced", plain + "Content-Length: " + std::to_string(max + 1) + "\r\n\r\n"},
        {"to the close", plain + "\r\n" + body + "\n"},
    };
    for (const auto& c : past) {
        ScriptServer server({c.stream}, true);
        TAI_LLM llm;
        llm.RcvStyle = rsBlock;
        Seen seen;
        seen.hook(llm);
        EXPECT_FALSE(llm.Send_Prompt(server.address(), "p", nullptr, nullptr)) << c.name;
        EXPECT_EQ(seen.of(jeError), std::vector<std::u16string>{u"Error : Answer Too Long"}) << c.name;
        EXPECT_TRUE(seen.of(jeText).empty()) << c.name;
    }
}

TEST(AiLlm, SilenceRefusalAndStop)
{
    EnvGuard env;
    {
        // The head and then nothing: false at the idle limit, no end event.
        ScriptServer server({Head}, false);
        TAI_LLM llm;
        llm.TimeOut_ms = 400;
        Seen seen;
        seen.hook(llm);
        EXPECT_FALSE(llm.Send_Prompt(server.address(), "p", nullptr, nullptr));
        EXPECT_TRUE(seen.of(jeEnd).empty());
        EXPECT_TRUE(seen.of(jeError).empty());
    }
    {
        // Nobody listening.
        int port;
        {
            ScriptServer gone({});
            port = gone.port();
        }
        TAI_LLM llm;
        Seen seen;
        seen.hook(llm);
        EXPECT_FALSE(llm.Send_Prompt("http://127.0.0.1:" + std::to_string(port) + "/v1/chat/completions", "p",
                                     nullptr, nullptr));
        EXPECT_EQ(seen.of(jeError), (std::vector<std::u16string>{u"Server Not Active", u"Error : Fail"}));
    }
    {
        // A stop asked from the owner's handler while the answer streams.
        std::vector<std::string> pieces{Head};
        for (int i = 0; i < 50; ++i)
            pieces.push_back(chunk(sse("\"t\"")));
        ScriptServer server(pieces);
        TAI_LLM llm;
        llm.RcvStyle = rsToken;
        Seen seen;
        llm.OnStatus = [&](const TJsonEvent& e, const TJsonRcv&) {
            seen.events.push_back(e);
            if (e.Kind == jeText)
                llm.Stop();
        };
        EXPECT_FALSE(llm.Send_Prompt(server.address(), "p", nullptr, nullptr));
        EXPECT_EQ(seen.events.back().Text, u"User Stop");
    }
}

namespace {

// An answer of many one-letter tokens, 2 ms apart.
std::vector<std::string> token_stream(int tokens)
{
    std::vector<std::string> pieces{Head};
    for (int i = 0; i < tokens; ++i)
        pieces.push_back(chunk(sse("\"t\"")));
    pieces.push_back("0\r\n\r\n");
    return pieces;
}

int64_t now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// For each kind of modal window, opened by the text handler at the answer's first piece and left open for a
// second: the pieces keep coming meanwhile, at least 40 % as many a second as the whole answer averaged,
// and the answer ends whole.
TEST(AiLlm, AnswerGoesOnWhileAWindowFromItsHandlerWaits)
{
    EnvGuard env;
    Msg_Box_Answer = nullptr; // the message box of this test is shown
    const int tokens = 1000;
    for (const modaltest::ModalCase& c : modaltest::Modal_Cases) {
        SCOPED_TRACE(c.name);
        ScriptServer server(token_stream(tokens));
        TAI_LLM llm;
        llm.RcvStyle = rsToken;
        int texts = 0, before = -1, after = -1, ends = 0;
        int64_t open_ms = 0;
        llm.OnStatus = [&](const TJsonEvent& e, const TJsonRcv&) {
            ends += e.Kind == jeEnd;
            if (e.Kind != jeText)
                return;
            ++texts;
            if (before >= 0)
                return;
            before = texts;
            const int64_t t0 = now_ms();
            c.open();
            open_ms = now_ms() - t0;
            after = texts;
        };
        const int64_t start = now_ms();
        EXPECT_TRUE(llm.Send_Prompt(server.address(), "p", nullptr, nullptr));
        const int64_t elapsed = now_ms() - start;
        ASSERT_GE(open_ms, modaltest::Modal_Ms - 50);
        ASSERT_LT(after, tokens) << "the answer ended before the window closed";
        const double rate = double(tokens) * 1000 / double(elapsed);
        const double under = double(after - before) * 1000 / double(open_ms);
        std::printf("[ modal    ] %s open %lld ms: %d pieces (%.0f %% of the answer's %.0f a second)\n",
                    c.name, (long long)open_ms, after - before, 100.0 * under / rate, rate);
        EXPECT_GT(after - before, 0) << "no piece came under the window";
        EXPECT_GE(under, rate * modaltest::Rate_Share);
        EXPECT_EQ(texts, tokens);
        EXPECT_EQ(ends, 1);
    }
}

// A stop given while a window opened from the text handler still waits takes effect at once: no more
// pieces come though the window stays open, and the stop is reported meanwhile.
TEST(AiLlm, StopUnderAWindowEndsTheAnswerAtOnce)
{
    EnvGuard env;
    Msg_Box_Answer = nullptr;
    ScriptServer server(token_stream(1000));
    TAI_LLM llm;
    llm.RcvStyle = rsToken;
    int texts = 0, at_stop = -1, at_close = -1;
    std::u16string last, last_at_stop;
    QTimer stopper, watcher;
    stopper.setSingleShot(true);
    // Once stopped, the report is looked for every 10 ms while the window stays open: on a busy machine it
    // may take a while to come, but it must come before the window closes.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (last != u"User Stop")
            return;
        at_stop = texts;
        last_at_stop = last;
        watcher.stop();
    });
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        llm.Stop();
        watcher.start(10);
    });
    bool opened = false;
    llm.OnStatus = [&](const TJsonEvent& e, const TJsonRcv&) {
        last = e.Text;
        if (e.Kind != jeText)
            return;
        ++texts;
        if (opened)
            return;
        opened = true;
        modaltest::AutoClose close(2500);
        stopper.start(300);
        MessageBoxW(0, u"답을 받는 중입니다.", u"확인", MB_YESNO | MB_ICONQUESTION);
        at_close = texts;
    };
    EXPECT_FALSE(llm.Send_Prompt(server.address(), "p", nullptr, nullptr));
    ASSERT_GE(at_stop, 0);
    EXPECT_EQ(last_at_stop, u"User Stop") << "the stop was not reported while the window was open";
    EXPECT_EQ(at_close, at_stop) << "the answer went on after its stop";
    EXPECT_GT(at_stop, 1) << "the answer stood still under the window";
    EXPECT_EQ(last, u"User Stop");
}

// A prompt sent from a handler of the answer still being read is refused, and that answer goes on whole.
TEST(AiLlm, PromptFromAHandlerOfTheRunningAnswerIsRefused)
{
    EnvGuard env;
    ScriptServer server(token_stream(50));
    TAI_LLM llm;
    llm.RcvStyle = rsToken;
    int texts = 0, refused = 0, ends = 0;
    llm.OnStatus = [&](const TJsonEvent& e, const TJsonRcv&) {
        ends += e.Kind == jeEnd;
        if (e.Kind == jeText && ++texts == 1)
            refused += !llm.Send_Prompt(server.address(), "again", nullptr, nullptr);
    };
    EXPECT_TRUE(llm.Send_Prompt(server.address(), "p", nullptr, nullptr));
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(texts, 50);
    EXPECT_EQ(ends, 1);
}

// The queue runs from the start of a prompt: in its first pump, and while the client waits for the local
// server it started. A prompt that a handler sends then is refused at once and reaches no server, and the
// running prompt ends as it would have.
TEST(AiLlm, PromptWhileAnotherStartsIsRefused)
{
    nettest::ProcessNameLock lock("llama-server"); // "none running" is what the server wait starts from
    const struct
    {
        const char* name;
        bool server_wait; // the second prompt comes during the wait for a started server
    } cases[] = {{"in the first pump", false}, {"during the server wait", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool running = false;
        for (const ProcessEntry& p : Process_List_Own())
            running |= QString::fromStdString(p.ExeName).contains("llama-server", Qt::CaseInsensitive);
        if (c.server_wait && running) {
            // ctest runs this test where no other llama-server can be seen; CI always does.
            if (std::getenv("CI"))
                ADD_FAILURE() << "a llama-server this test did not start is in sight";
            else
                std::printf("[ skipped  ] a llama-server of someone else runs: no server wait to test\n");
            continue;
        }
        EnvGuard env;
        auto& llm_env = VCL_AI_Env::AI_Env->Info.Engines.LLM;
        const fs::path engine = fs::path(llm_env.Folder_CPU);
        fs::create_directories(engine);
        if (c.server_wait) {
            // A server that never answers its health check and ends after a while.
            std::ofstream(engine / "llama-server") << "#!/bin/sh\nsleep 2\n";
            chmod((engine / "llama-server").c_str(), 0755);
        }
        llm_env.URL_Local = "http://127.0.0.1:9";
        ScriptServer first({std::string(Head) + chunk(sse("\"first\"")) + "0\r\n\r\n"});
        ScriptServer other({std::string(Head) + chunk(sse("\"second\"")) + "0\r\n\r\n"});
        TAI_LLM llm;
        Seen seen;
        seen.hook(llm);
        int asked = 0, refused = 0;
        auto again = [&] {
            ++asked;
            refused += !llm.Send_Prompt(other.address(), "again", nullptr, nullptr);
        };
        QTimer second;
        second.setSingleShot(true);
        QObject::connect(&second, &QTimer::timeout, again);
        if (c.server_wait)
            second.start(700);
        else
            QMetaObject::invokeMethod(&second, again, Qt::QueuedConnection);
        const bool ok = llm.Send_Prompt(first.address(), "p", nullptr, nullptr);
        EXPECT_EQ(asked, 1) << "the second prompt did not come while the first ran";
        EXPECT_EQ(refused, 1);
        EXPECT_TRUE(other.request().empty()) << "the refused prompt went out";
        if (c.server_wait) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(seen.of(jeError), std::vector<std::u16string>{u"Error : LLM Engine Not Started"});
        } else {
            EXPECT_TRUE(ok);
            EXPECT_EQ(seen.of(jeText), std::vector<std::u16string>{u"first"});
        }
    }
}

TEST(AiLlm, FailedInstallShowsTheMessage)
{
    EnvGuard env;
    auto& e = VCL_AI_Env::AI_Env->Info.Engines;
    e.Manifest.Clear();
    e.Manifest_URL = "http://127.0.0.1:9/manifest.txt";
    TAI_LLM llm;
    EXPECT_FALSE(llm.Send_Prompt("http://127.0.0.1:9/v1/chat/completions", "p", nullptr, nullptr));
    // Nothing was installed: the box names the list that did not answer, not a failed install.
    ASSERT_EQ(env.boxes.size(), 1u);
    const QString box = QString::fromStdU16String(env.boxes[0]);
    EXPECT_FALSE(box.contains(QStringLiteral("설치에 실패"))) << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("http://127.0.0.1:9/manifest.txt"))) << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("AILLMRemote"))) << box.toStdString();
}

TEST(AiLlm, LongPromptGoesOutInRecords)
{
    EnvGuard env;
    ScriptServer server({std::string(Head) + chunk(sse("\"ok\"")) + "0\r\n\r\n"});
    TAI_LLM llm;
    Seen seen;
    seen.hook(llm);
    const std::string prompt(100000, 'p');
    EXPECT_TRUE(llm.Send_Prompt(server.address(), prompt, nullptr, nullptr));
    const std::string req = server.request();
    EXPECT_NE(req.find(prompt + "\"}]"), std::string::npos);
    EXPECT_EQ(seen.of(jeText), std::vector<std::u16string>{u"ok"});
}

TEST(AiLlm, StartsLocalServerAndBoundsTheWait)
{
    nettest::ProcessNameLock lock("llama-server"); // "none running" is what this test starts from
    // The last holder's server may still be ending on a busy machine; one that stays is not this test's,
    // and would be taken for the local server.
    const auto running = [] {
        std::string list;
        for (const ProcessEntry& p : Process_List_Own())
            if (p.ExeName == "llama-server")
                list += " " + std::to_string(p.Pid) + " (" + p.ExePath + ")";
        return list;
    };
    for (int i = 0; i < 1000 && !running().empty(); ++i)
        usleep(10000);
    ASSERT_EQ(running(), "") << "a llama-server this test did not start is running";
    EnvGuard env;
    auto& llm_env = VCL_AI_Env::AI_Env->Info.Engines.LLM;
    const fs::path engine = fs::path(llm_env.Folder_CPU);
    fs::create_directories(engine);
    fs::create_directories(llm_env.Folder_Models);

    // A server that dies at once: the wait ends with the process, not with a clock far away.
    {
        std::ofstream(engine / "llama-server") << "#!/bin/sh\nexit 3\n";
        chmod((engine / "llama-server").c_str(), 0755);
        llm_env.URL_Local = "http://127.0.0.1:9";
        TAI_LLM llm;
        Seen seen;
        seen.hook(llm);
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(llm.Send_Prompt("http://127.0.0.1:9/v1/chat/completions", "p", nullptr, nullptr));
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(LLM_Start_Limit_Ms / 2));
        EXPECT_EQ(seen.of(jeError), std::vector<std::u16string>{u"Error : LLM Engine Not Started"});
    }

    // A stand-in that records its arguments and answers its health path on the port the test gives it.
    const fs::path args_file = env.dir.path / "args.txt";
    {
        std::ofstream f(engine / "llama-server");
        f << "#!/usr/bin/env python3\n"
             "import sys, http.server, os\n"
             "open(os.environ['STANDIN_ARGS'], 'w').write('\\n'.join(sys.argv[1:]))\n"
             "class H(http.server.BaseHTTPRequestHandler):\n"
             "    def do_GET(self):\n"
             "        b = b'{\"status\":\"ok\"}' if self.path == '/health' else b'no'\n"
             "        self.send_response(200); self.send_header('Content-Length', str(len(b)));"
             " self.end_headers(); self.wfile.write(b)\n"
             "    def log_message(self, *a): pass\n"
             "s = http.server.HTTPServer(('127.0.0.1', 0), H)\n"
             "open(os.environ['STANDIN_PORT'], 'w').write(str(s.server_address[1]))\n"
             "s.serve_forever()\n";
    }
    chmod((engine / "llama-server").c_str(), 0755);
    const fs::path port_file = env.dir.path / "port.txt";
    setenv("STANDIN_ARGS", args_file.c_str(), 1);
    setenv("STANDIN_PORT", port_file.c_str(), 1);
    TAI_LLM probe;
    EXPECT_TRUE(probe.Server_Start());
    const pid_t pid = llm_env.Server_Pid;
    ASSERT_GT(pid, 0);
    // The stand-in tells its port once Python has started it, which a busy machine delays by seconds: the
    // wait ends with the port or with the stand-in, and only a minute bounds it.
    const auto alive = [pid] {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
    };
    const auto port_told = [&] {
        std::error_code ec;
        const auto size = fs::file_size(port_file, ec);
        return !ec && size > 0;
    };
    for (int i = 0; i < 6000 && alive() && !port_told(); ++i)
        usleep(10000);
    if (!port_told()) {
        VCL_AI_Env::AI_Env->Stop_Server();
        unsetenv("STANDIN_ARGS");
        unsetenv("STANDIN_PORT");
        FAIL() << "the stand-in ended, or did not tell its port within a minute";
    }
    llm_env.URL_Local = "http://127.0.0.1:" + nettest::read_file(port_file.string());
    EXPECT_TRUE(probe.Health_Check());
    const std::string args = nettest::read_file(args_file.string());
    EXPECT_EQ(args, "-m\n" + llm_env.Folder_Models +
                        "gemma-3-4b-it-Q4_K_M.gguf\n--n-gpu-layers\n35\n-c\n4096\n"
                        "--port\n8080\n--host\n127.0.0.1");
    VCL_AI_Env::AI_Env->Stop_Server();
    EXPECT_EQ(llm_env.Server_Pid, 0);
    EXPECT_NE(kill(pid, 0), 0);
    unsetenv("STANDIN_ARGS");
    unsetenv("STANDIN_PORT");
}
