// The four components whose transfers run relayed (the uploader, the two HTTP components, the chat client),
// deleted while a transfer runs: from a handler under a modal window, from a handler directly, and from
// outside (a timer the running call's wait serves). The transfer stops, nothing of it runs after the
// deletion, and the call returns; nothing touches the deleted chat client, whose memory is closed once it is
// destroyed, and under the sanitizers nothing touches the other freed components. And an
// exception that a handler raises reaches each caller the way its contract says.
#include "ModalCases.h"
#include "NetTestSupport.h"
#include "VCL_AI_Env.h"
#include "VCL_AI_LLM.h"
#include "VCL_Debug.h"
#include "VCL_WebXfer.h"
#include "VCL_WinHttp.h"
#include "VCL_XferHttp.h"
#include "WorkRelay.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

using nettest::TempDir;

namespace {

// One connection at a time: the request is read as slowly as a poor line would (4 KiB each 5 ms through a
// small receive window), and once its head is in, Head goes out, then Piece every 5 ms, Count times, then
// Tail.
class TrickleServer
{
public:
    TrickleServer(std::string head, std::string piece, int count, std::string tail = "")
        : m_head(std::move(head)), m_piece(std::move(piece)), m_tail(std::move(tail)), m_count(count)
    {
        m_fd = nettest::listen_loopback(4, m_port, 16384);
        m_thread = std::thread([this] { run(); });
    }
    ~TrickleServer()
    {
        m_stop = true;
        const int c = m_conn.load();
        if (c >= 0)
            shutdown(c, SHUT_RDWR);
        shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
        m_thread.join();
    }
    int port() const { return m_port; }
    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

private:
    void run()
    {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 50) != 1)
                continue;
            const int c = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            m_conn = c;
            serve(c);
            m_conn = -1;
            close(c);
        }
    }
    void serve(int c)
    {
        std::string got;
        bool head_in = false;
        int sent = 0;
        char buf[4096];
        while (!m_stop) {
            pollfd q{c, POLLIN, 0};
            if (poll(&q, 1, 0) == 1) {
                const ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0)
                    return;
                got.append(buf, size_t(n));
            }
            if (!head_in && got.find("\r\n\r\n") != std::string::npos) {
                head_in = true;
                if (!m_head.empty() && send(c, m_head.data(), m_head.size(), MSG_NOSIGNAL) < 0)
                    return;
            }
            if (head_in && sent < m_count) {
                if (send(c, m_piece.data(), m_piece.size(), MSG_NOSIGNAL) < 0)
                    return;
                if (++sent == m_count && !m_tail.empty() &&
                    send(c, m_tail.data(), m_tail.size(), MSG_NOSIGNAL) < 0)
                    return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::string m_head, m_piece, m_tail;
    int m_count;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<int> m_conn{-1};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A component on the heap with its transfer: Event is called from the component's status handler, Run
// starts the transfer (the component may be gone when it returns) and Destroy deletes the component.
struct Subject
{
    virtual ~Subject() = default;
    virtual bool Run() = 0;
    virtual void Destroy() = 0;
    std::function<void()> Event;
};

constexpr int Body_Pieces = 2000; // 8 MiB of 4 KiB pieces, 5 ms apart: far longer than any case waits

std::string body_head(int64_t length)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

struct UploadSubject : Subject
{
    TempDir dir;
    TrickleServer server{"", "", 0};
    VCL_WebXfer::TWebXfer* x = new VCL_WebXfer::TWebXfer;
    UploadSubject()
    {
        const std::string file = dir / "order.bin";
        nettest::write_random_file(file, size_t(8) << 20);
        x->Retry_Max = 1;
        x->Retry_TimeOut = 10000;
        x->Host = "127.0.0.1:" + std::to_string(server.port()) + "/up";
        x->XferFiles.Add(file);
        x->OnStatus = [this](const VCL_WebXfer::TXferStatus&) { Event(); };
    }
    ~UploadSubject() override { delete x; }
    bool Run() override { return x->Xfer_Start(); }
    void Destroy() override
    {
        delete x;
        x = nullptr;
    }
};

struct AiHttpSubject : Subject
{
    TempDir dir;
    TrickleServer server{body_head(int64_t(Body_Pieces) * 4096), std::string(4096, 'a'), Body_Pieces};
    VCL_WinHttp::TWinHttp* http = new VCL_WinHttp::TWinHttp;
    AiHttpSubject()
    {
        http->FileReplyCap = int64_t(64) << 20;
        http->Info().Bytes_Total =
            int64_t(Body_Pieces) * 4096; // the callers set it: progress comes by percent
        http->OnStatus = [this](const VCL_WinHttp::TWinHttp_Info&) { Event(); };
    }
    ~AiHttpSubject() override { delete http; }
    bool Run() override { return http->Get_File(server.url("/model.bin"), dir / "model.bin", "model"); }
    void Destroy() override
    {
        delete http;
        http = nullptr;
    }
};

struct DesignHttpSubject : Subject
{
    TrickleServer server{body_head(int64_t(Body_Pieces) * 4096), std::string(4096, 'd'), Body_Pieces};
    VCL_XferHttp::THTTP* h = new VCL_XferHttp::THTTP;
    DesignHttpSubject()
    {
        h->HTTP().SetConnectTimeout(10000);
        h->URL_Request = server.url("/design.qvr");
        h->XferType = VCL_XferHttp::xtStream;
        h->XferStatus = [this](VCL_XferHttp::THTTPProgressInfo) { Event(); };
    }
    ~DesignHttpSubject() override { delete h; }
    bool Run() override
    {
        h->SetActive(true);
        // Read only while the component lives: Destroy clears the pointer.
        return h && h->Succeeded();
    }
    void Destroy() override
    {
        delete h;
        h = nullptr;
    }
};

std::string sse_chunk()
{
    const std::string data = "data: {\"choices\":[{\"delta\":{\"content\":\"t\"}}]}\n\n";
    char size[16];
    std::snprintf(size, sizeof size, "%zx", data.size());
    return size + std::string("\r\n") + data + "\r\n";
}

// Pages that hold one object and that no thread may touch once the object is destroyed: the pages are then
// closed to every access, and the first touch, by the reading thread or by anything else, ends the program
// at once with a message that says so. A deleted object's memory usually still holds what the object held,
// so a thread that goes on using it is otherwise seen only by a sanitizer, and only now and then.
class Fenced_Pages
{
public:
    explicit Fenced_Pages(size_t bytes)
        : m_size((bytes + size_t(::sysconf(_SC_PAGESIZE)) - 1) / size_t(::sysconf(_SC_PAGESIZE)) *
                 size_t(::sysconf(_SC_PAGESIZE)))
    {
        m_at = ::mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m_at == MAP_FAILED)
            m_at = nullptr;
    }
    ~Fenced_Pages()
    {
        if (!m_at)
            return;
        if (s_fenced == this) {
            ::sigaction(SIGSEGV, &s_before, nullptr);
            s_fenced = nullptr;
        }
        ::munmap(m_at, m_size);
    }
    Fenced_Pages(const Fenced_Pages&) = delete;
    Fenced_Pages& operator=(const Fenced_Pages&) = delete;

    void* At() const { return m_at; }
    // From now on the pages are closed: the object in them has been destroyed.
    void Close(const char* what)
    {
        m_what = what;
        struct sigaction on_fault = {};
        on_fault.sa_sigaction = &Fenced_Pages::fault;
        on_fault.sa_flags = SA_SIGINFO;
        sigemptyset(&on_fault.sa_mask);
        s_fenced = this;
        ::sigaction(SIGSEGV, &on_fault, &s_before);
        ::mprotect(m_at, m_size, PROT_NONE);
    }

private:
    static void fault(int sig, siginfo_t* info, void* context)
    {
        const Fenced_Pages* f = s_fenced;
        const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
        const auto from = f ? reinterpret_cast<uintptr_t>(f->m_at) : 0;
        if (f && at >= from && at < from + f->m_size) {
            const char head[] = "\nFenced_Pages: ";
            const char tail[] = " was used after its deletion had returned\n";
            (void)!::write(2, head, sizeof head - 1);
            (void)!::write(2, f->m_what, std::strlen(f->m_what));
            (void)!::write(2, tail, sizeof tail - 1);
            ::_exit(70);
        }
        // Not ours: the fault goes to whoever handled it before, as it comes again on return.
        ::sigaction(SIGSEGV, &s_before, nullptr);
        (void)sig;
        (void)context;
    }

    size_t m_size;
    void* m_at = nullptr;
    const char* m_what = "";
    static inline Fenced_Pages* s_fenced = nullptr;
    static inline struct sigaction s_before = {};
};

// The chat client lives in fenced pages: once its deletion has returned, its reading thread must have
// ended, and nothing may touch it again.
struct ChatSubject : Subject
{
    TempDir dir;
    TrickleServer server{
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n",
        sse_chunk(), Body_Pieces};
    Fenced_Pages pages{sizeof(VCL_AI_LLM::TAI_LLM)};
    VCL_AI_LLM::TAI_LLM* llm = nullptr;
    ChatSubject()
    {
        // A manifest already loaded with no packages: the local engine counts as installed.
        VCL_AI_Env::AI_Env =
            new VCL_AI_Env::TAI_Env({(dir.path / "none").string()}, (dir.path / "ai").string());
        VCL_AI_Env::AI_Env->Info.Engines.Manifest.SetText("[LLM]\n// none\n");
        if (!pages.At())
            throw std::runtime_error("no pages for the chat client");
        llm = new (pages.At()) VCL_AI_LLM::TAI_LLM;
        llm->RcvStyle = VCL_AI_LLM::rsToken;
        llm->OnStatus = [this](const VCL_AI_LLM::TJsonEvent&, const VCL_AI_LLM::TJsonRcv&) { Event(); };
    }
    ~ChatSubject() override
    {
        Destroy();
        VCL_AI_Env::AI_Env_Done();
    }
    bool Run() override
    {
        return llm->Send_Prompt(server.url("/v1/chat/completions"), "p", nullptr, nullptr);
    }
    void Destroy() override
    {
        if (!llm)
            return;
        llm->~TAI_LLM();
        llm = nullptr;
        pages.Close("the deleted chat client");
    }
};

struct SubjectCase
{
    const char* name;
    std::unique_ptr<Subject> (*make)();
};

const SubjectCase Subjects[] = {
    {"uploader", [] { return std::unique_ptr<Subject>(new UploadSubject); }},
    {"AI HTTP component", [] { return std::unique_ptr<Subject>(new AiHttpSubject); }},
    {"design HTTP component", [] { return std::unique_ptr<Subject>(new DesignHttpSubject); }},
    {"chat client", [] { return std::unique_ptr<Subject>(new ChatSubject); }},
};

enum class Way
{
    UnderAModalWindow, // a handler opens a message box; a timer deletes the component while it waits
    FromTheHandler,    // the handler deletes the component itself
    FromOutside,       // a timer deletes it while the call's own wait runs
};

} // namespace

// Each component deleted in each way while its transfer runs: the call returns false, no event of the
// transfer comes after the deletion, and nothing touches the freed component or the worker's stack (the
// chat client's pages are closed once it is destroyed; the others, under the sanitizers).
TEST(WorkRelayUsers, ComponentDeletedWhileItsTransferRunsStopsIt)
{
    const struct
    {
        const char* name;
        Way way;
    } ways[] = {
        {"from a handler under a modal window", Way::UnderAModalWindow},
        {"from a handler", Way::FromTheHandler},
        {"from outside", Way::FromOutside},
    };
    for (const SubjectCase& s : Subjects)
        for (const auto& w : ways) {
            SCOPED_TRACE(std::string(s.name) + ", deleted " + w.name);
            std::unique_ptr<Subject> subject = s.make();
            int events = 0, after_delete = 0;
            bool deleted = false, box_done = false;
            auto destroy = [&] {
                if (deleted)
                    return;
                subject->Destroy();
                deleted = true;
            };
            QTimer killer;
            killer.setSingleShot(true);
            QObject::connect(&killer, &QTimer::timeout, destroy);
            subject->Event = [&] {
                if (deleted) {
                    ++after_delete;
                    return;
                }
                // A few events in, the transfer is well under way.
                if (++events != 5)
                    return;
                if (w.way == Way::FromTheHandler) {
                    destroy();
                } else if (w.way == Way::UnderAModalWindow) {
                    killer.start(200);
                    modaltest::Modal_Cases[0].open();
                    box_done = true;
                }
            };
            if (w.way == Way::FromOutside)
                killer.start(500);
            const bool ok = subject->Run();
            EXPECT_FALSE(ok);
            ASSERT_TRUE(deleted) << "the transfer ended before it could be deleted";
            EXPECT_EQ(after_delete, 0) << "events of the deleted component's transfer still came";
            if (w.way == Way::UnderAModalWindow) {
                EXPECT_TRUE(box_done);
            }
        }
}

// An exception a status handler raises: the design HTTP component raises it to its caller once the request
// has ended and takes the next request (its relay member is cleared), the AI HTTP component fails the call
// and names it, the chat client ends the answer with an error event naming it, and the uploader keeps the
// order's result and names it in its log.
TEST(WorkRelayUsers, HandlerExceptionReachesTheCaller)
{
    {
        SCOPED_TRACE("design HTTP component");
        const std::string body(20000, 'd');
        nettest::CaptureServer server(body_head(int64_t(body.size())) + body);
        VCL_XferHttp::TSimpleHTTP http;
        http.SetConnectTimeout(10000);
        int calls = 0;
        http.OnTransferProgress = [&](VCL_XferHttp::TSimpleHTTP*, VCL_XferHttp::THTTPProgressInfo) {
            if (++calls == 1)
                throw std::runtime_error("progress handler broke");
        };
        const String url = "http://127.0.0.1:" + std::to_string(server.port()) + "/a";
        TMemoryStream first;
        try {
            http.Get(url, first);
            ADD_FAILURE() << "the handler's exception did not reach the caller";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "progress handler broke");
        }
        TMemoryStream second;
        EXPECT_TRUE(http.Get(url, second)) << "the request after the exception was refused";
        EXPECT_EQ(second.Size(), int64_t(body.size()));
    }
    {
        SCOPED_TRACE("AI HTTP component");
        nettest::CaptureServer server(body_head(5) + "hello");
        VCL_WinHttp::TWinHttp http;
        http.OnStatus = [](const VCL_WinHttp::TWinHttp_Info&) {
            throw std::runtime_error("status handler broke");
        };
        TMemoryStream stream;
        EXPECT_FALSE(
            http.Get_Stream("http://127.0.0.1:" + std::to_string(server.port()) + "/a", stream, "a"));
        EXPECT_EQ(http.Last_Error(), "Error : status handler broke");
        http.OnStatus = nullptr;
        String text;
        EXPECT_TRUE(http.Get_String("http://127.0.0.1:" + std::to_string(server.port()) + "/b", text));
        EXPECT_EQ(text, "hello");
    }
    {
        SCOPED_TRACE("chat client");
        TempDir dir;
        VCL_AI_Env::AI_Env =
            new VCL_AI_Env::TAI_Env({(dir.path / "none").string()}, (dir.path / "ai").string());
        VCL_AI_Env::AI_Env->Info.Engines.Manifest.SetText("[LLM]\n// none\n");
        TrickleServer server(
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n",
            sse_chunk(), 20, "0\r\n\r\n");
        VCL_AI_LLM::TAI_LLM llm;
        llm.RcvStyle = VCL_AI_LLM::rsToken;
        std::vector<std::u16string> errors;
        llm.OnStatus = [&](const VCL_AI_LLM::TJsonEvent& e, const VCL_AI_LLM::TJsonRcv&) {
            if (e.Kind == VCL_AI_LLM::jeError)
                errors.push_back(e.Text);
            else if (e.Kind == VCL_AI_LLM::jeText)
                throw std::runtime_error("text handler broke");
        };
        EXPECT_FALSE(llm.Send_Prompt(server.url("/v1/chat/completions"), "p", nullptr, nullptr));
        EXPECT_EQ(errors, std::vector<std::u16string>{u"Error : text handler broke"});
        VCL_AI_Env::AI_Env_Done();
    }
    {
        SCOPED_TRACE("uploader");
        TempDir dir;
        const std::string file = dir / "order.bin";
        nettest::write_random_file(file, 50000);
        ASSERT_TRUE(Log_Open(dir / "log.txt", nullptr));
        nettest::CaptureServer server("HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\nResultCode:1");
        VCL_WebXfer::TWebXfer x;
        x.Host = "127.0.0.1:" + std::to_string(server.port()) + "/up";
        x.XferFiles.Add(file);
        x.OnStatus = [](const VCL_WebXfer::TXferStatus& s) {
            if (s.State == 3)
                throw std::runtime_error("done handler broke");
        };
        EXPECT_TRUE(x.Xfer_Start()) << "the order the shop took was counted as failed";
        EXPECT_EQ(server.requests().size(), 1u);
        const std::string log = nettest::read_file(dir / "log.txt");
        Log_Reset();
        EXPECT_NE(log.find("[Xfer] Error : done handler broke"), std::string::npos) << log;
    }
}

// The uploader's header handler runs while the transfer's thread waits for it; one that deletes the
// component lets that thread go to its stop, and nothing is written on its stack afterwards.
TEST(WorkRelayUsers, UploaderDeletedFromTheHandlerItsThreadWaitsFor)
{
    TempDir dir;
    const std::string file = dir / "order.bin";
    nettest::write_random_file(file, size_t(1) << 20);
    TrickleServer server("", "", 0);
    auto* x = new VCL_WebXfer::TWebXfer;
    x->Retry_TimeOut = 10000;
    x->Host = "127.0.0.1:" + std::to_string(server.port()) + "/up";
    x->XferFiles.Add(file);
    int after = 0;
    bool deleted = false;
    x->OnStatus = [&](const VCL_WebXfer::TXferStatus&) { after += deleted; };
    x->OnHeader = [&](String& name) {
        name = "renamed.bin";
        delete x;
        deleted = true;
    };
    EXPECT_FALSE(x->Xfer_Start());
    EXPECT_TRUE(deleted);
    EXPECT_EQ(after, 0);
}
