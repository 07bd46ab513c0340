// The four components whose transfers run relayed (the uploader, the two HTTP components, the chat client),
// deleted while a transfer runs: from a handler under a modal window, from a handler directly, and from
// outside (a timer the running call's wait serves). The transfer stops, nothing of it runs after the
// deletion, and the call returns; nothing touches the deleted chat client, whose memory is closed once it is
// destroyed, and under the sanitizers nothing touches the other freed components. And an exception that a
// handler raises reaches each caller the way its contract says. While connecting (a slow name lookup, a peer
// that trickles the TLS handshake) a stop or a deletion takes a second, and the step as a whole keeps its
// limit.
#include "ModalCases.h"
#include "NetTestSupport.h"
#include "VCL_AI_Env.h"
#include "VCL_AI_LLM.h"
#include "VCL_Debug.h"
#include "VCL_WebXfer.h"
#include "VCL_WinHttp.h"
#include "VCL_XferHttp.h"
#include "WorkRelay.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include <dlfcn.h>
#include <netdb.h>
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

// Names under Slow_Lookup_Domain take their time to look up: steps of Slow_Lookup_Step_Ms, counted, as
// many as the SlowLookupRelease in force says or until it lets them go, and then they are 127.0.0.1. Every
// other name goes to the system's lookup. The libcurl clients look names up on a thread of libcurl's, with no
// seam of their own, so the lookup is taken over here for the whole program.
namespace {
constexpr const char* Slow_Lookup_Domain = ".slow-lookup.test";
constexpr int Slow_Lookup_Step_Ms = 50;
std::atomic<int> Slow_Lookup_Delay_Steps{100};
std::atomic<int> Slow_Lookup_Steps{0};
std::atomic<int> Slow_Lookup_Running{0};
std::atomic<bool> Slow_Lookup_Go{false};

// Starts the count again, lookups taking delay_steps; at its end those still under way are let go and
// waited for.
struct SlowLookupRelease
{
    explicit SlowLookupRelease(int delay_steps = 100)
    {
        Slow_Lookup_Delay_Steps = delay_steps;
        Slow_Lookup_Steps = 0;
    }
    ~SlowLookupRelease()
    {
        Slow_Lookup_Go = true;
        for (int i = 0; i < 200 && Slow_Lookup_Running; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(Slow_Lookup_Step_Ms));
        Slow_Lookup_Go = false;
    }
};
} // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result)
{
    using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const auto system_lookup = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    const std::string name = node ? node : "";
    const std::string domain = Slow_Lookup_Domain;
    if (name.size() <= domain.size() || name.compare(name.size() - domain.size(), domain.size(), domain) != 0)
        return system_lookup(node, service, hints, result);
    ++Slow_Lookup_Running;
    for (int i = 0; i < Slow_Lookup_Delay_Steps && !Slow_Lookup_Go; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(Slow_Lookup_Step_Ms));
        ++Slow_Lookup_Steps;
    }
    const int rc = system_lookup("127.0.0.1", service, hints, result);
    --Slow_Lookup_Running;
    return rc;
}

namespace {

using nettest::HandshakeTrickler;

// A component on the heap with a request to base (host:port), a peer that trickles the TLS handshake: Run
// starts it (the component may be gone when it returns), Stop asks it to stop, Destroy deletes it. The chat
// client speaks plain HTTP, so the trickled bytes are its reply, and takes IPv4 addresses only. Each is given
// a silence limit of Silence_Ms (the AI HTTP component its shortest profile); Whole_Ms is how long it may
// then take for the handshake as a whole, 0 where it makes none.
struct HandshakeSubject
{
    virtual ~HandshakeSubject() = default;
    virtual bool Run() = 0;
    virtual void Stop() = 0;
    virtual void Destroy() = 0;
    virtual int Whole_Ms() const = 0;
};

std::string trickler_url(const std::string& base, const char* scheme, const char* path)
{
    return std::string(scheme) + "://" + base + path;
}

struct UploadHandshake : HandshakeSubject
{
    VCL_WebXfer::TWebXfer* x = new VCL_WebXfer::TWebXfer;
    UploadHandshake(const std::string& base, int32_t Silence_Ms)
    {
        x->Host = trickler_url(base, "https", "/up");
        x->XferType = VCL_WebXfer::xtPost;
        x->Retry_Max = 1;
        x->Retry_TimeOut = Silence_Ms;
    }
    ~UploadHandshake() override { delete x; }
    bool Run() override { return x->Xfer_Start(); }
    void Stop() override { x->Cancel(); }
    void Destroy() override
    {
        delete x;
        x = nullptr;
    }
    int Whole_Ms() const override { return x->Retry_TimeOut; }
};

struct AiHttpHandshake : HandshakeSubject
{
    VCL_WinHttp::TWinHttp* http = new VCL_WinHttp::TWinHttp;
    String url;
    AiHttpHandshake(const std::string& base, int32_t) : url(trickler_url(base, "https", "/v1/a"))
    {
        http->Timeout_Profile(1); // the shortest that the AI requests run with: 3 s each
    }
    ~AiHttpHandshake() override { delete http; }
    bool Run() override
    {
        String data = "{}";
        return http->Post_JSON(url, data);
    }
    void Stop() override { http->Cancel(); }
    void Destroy() override
    {
        delete http;
        http = nullptr;
    }
    // Its connect limit is the resolve limit and the connect limit together.
    int Whole_Ms() const override { return http->Timeout_Ms(0) + http->Timeout_Ms(1); }
};

struct DesignHttpHandshake : HandshakeSubject
{
    VCL_XferHttp::THTTP* h = new VCL_XferHttp::THTTP;
    DesignHttpHandshake(const std::string& base, int32_t Silence_Ms)
    {
        h->HTTP().SetConnectTimeout(uint32_t(Silence_Ms));
        h->URL_Request = trickler_url(base, "https", "/design.qvr");
        h->XferType = VCL_XferHttp::xtStream;
    }
    ~DesignHttpHandshake() override { delete h; }
    bool Run() override
    {
        h->SetActive(true);
        return h && h->Succeeded();
    }
    void Stop() override { h->Cancel(); }
    void Destroy() override
    {
        delete h;
        h = nullptr;
    }
    int Whole_Ms() const override { return h ? int(h->HTTP().ConnectTimeout()) : 0; }
};

struct ChatHandshake : HandshakeSubject
{
    TempDir dir;
    VCL_AI_LLM::TAI_LLM* llm = nullptr;
    String url;
    ChatHandshake(const std::string& base, int32_t Silence_Ms)
        : url(trickler_url(base, "http", "/v1/chat/completions"))
    {
        VCL_AI_Env::AI_Env =
            new VCL_AI_Env::TAI_Env({(dir.path / "none").string()}, (dir.path / "ai").string());
        VCL_AI_Env::AI_Env->Info.Engines.Manifest.SetText("[LLM]\n// none\n");
        llm = new VCL_AI_LLM::TAI_LLM;
        llm->TimeOut_ms = Silence_Ms;
    }
    ~ChatHandshake() override
    {
        delete llm;
        VCL_AI_Env::AI_Env_Done();
    }
    bool Run() override { return llm->Send_Prompt(url, "p", nullptr, nullptr); }
    void Stop() override { llm->Stop(); }
    void Destroy() override
    {
        delete llm;
        llm = nullptr;
    }
    int Whole_Ms() const override { return 0; }
};

struct HandshakeCase
{
    const char* name;
    bool looks_names_up;
    std::unique_ptr<HandshakeSubject> (*make)(const std::string& base, int32_t Silence_Ms);
};

template <class T>
std::unique_ptr<HandshakeSubject> make_handshake(const std::string& base, int32_t Silence_Ms)
{
    return std::make_unique<T>(base, Silence_Ms);
}

const HandshakeCase Handshake_Subjects[] = {
    {"uploader", true, &make_handshake<UploadHandshake>},
    {"AI HTTP component", true, &make_handshake<AiHttpHandshake>},
    {"design HTTP component", true, &make_handshake<DesignHttpHandshake>},
    {"chat client", false, &make_handshake<ChatHandshake>},
};

constexpr int Steps_Per_Second = 1000 / HandshakeTrickler::Pace_Ms;

} // namespace

// A stop asked, or the component deleted, while the name lookup takes its time or a peer trickles the
// handshake: the call returns within a second, long before any of its limits, and the window's timer keeps
// ticking throughout, the deletion (which waits for the transfer's thread) included. Times are counted in
// the steps of the lookup or the peer.
TEST(WorkRelayUsers, StopWhileConnectingTakesASecond)
{
    const struct
    {
        const char* name;
        bool destroy;
    } ways[] = {{"stopped", false}, {"deleted", true}};
    const struct
    {
        const char* name;
        bool lookup;
    } phases[] = {{"in the name lookup", true}, {"in the handshake", false}};
    for (const auto& phase : phases)
        for (const HandshakeCase& s : Handshake_Subjects)
            for (const auto& w : ways) {
                if (phase.lookup && !s.looks_names_up)
                    continue;
                SCOPED_TRACE(std::string(s.name) + ", " + w.name + " " + phase.name);
                HandshakeTrickler peer;
                SlowLookupRelease release;
                const std::string host =
                    phase.lookup ? "shop" + std::string(Slow_Lookup_Domain) : "127.0.0.1";
                std::unique_ptr<HandshakeSubject> subject =
                    s.make(host + ":" + std::to_string(peer.port()), 5000);
                auto clock = [&] { return phase.lookup ? Slow_Lookup_Steps.load() : peer.steps(); };
                auto under_way = [&] {
                    return phase.lookup ? Slow_Lookup_Steps >= 3 : peer.bytes_sent() >= 3;
                };
                int asked_at = -1, longest_gap = 0, last_tick = clock();
                bool running = true, deleted = false;
                // The window's own timer: it asks for the stop once the step has been under way for a while,
                // and sees how long the window thread was held between two of its ticks.
                QTimer ticker;
                QObject::connect(&ticker, &QTimer::timeout, [&] {
                    const int now = clock();
                    longest_gap = std::max(longest_gap, now - last_tick);
                    last_tick = now;
                    if (asked_at >= 0 || !running || !under_way())
                        return;
                    asked_at = now;
                    if (w.destroy) {
                        subject->Destroy();
                        deleted = true;
                    } else {
                        subject->Stop();
                    }
                });
                ticker.start(20);
                EXPECT_FALSE(subject->Run());
                const int returned_at = clock();
                running = false;
                // One tick more, so that a deletion that held the window thread shows as a gap.
                const int ticked = last_tick;
                for (int i = 0; i < 200 && last_tick == ticked; ++i)
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
                ticker.stop();
                ASSERT_GE(asked_at, 0)
                    << "the request ended before the stop was asked, at step " << returned_at;
                EXPECT_EQ(deleted, w.destroy);
                const int per_second =
                    1000 / (phase.lookup ? Slow_Lookup_Step_Ms : HandshakeTrickler::Pace_Ms);
                EXPECT_LE(returned_at - asked_at, per_second + 2)
                    << "the call returned late, counted in steps";
                EXPECT_LE(longest_gap, per_second + 2) << "the window thread was held, counted in steps";
            }
}

// A name lookup that takes longer than the silence limit, or a peer that trickles the handshake a byte at a
// time, each well within that limit, does not hold the connection open past it: the step as a whole has
// the limit, not each byte. Times are counted in the steps of the lookup or the peer.
TEST(WorkRelayUsers, ConnectingEndsWithinItsLimit)
{
    const struct
    {
        const char* name;
        bool lookup;
    } phases[] = {{"name lookup", true}, {"handshake", false}};
    for (const auto& phase : phases)
        for (const HandshakeCase& s : Handshake_Subjects) {
            if (phase.lookup && !s.looks_names_up)
                continue;
            HandshakeTrickler peer;
            SlowLookupRelease release(300);
            const std::string host = phase.lookup ? "shop" + std::string(Slow_Lookup_Domain) : "127.0.0.1";
            std::unique_ptr<HandshakeSubject> subject =
                s.make(host + ":" + std::to_string(peer.port()), 1000);
            if (subject->Whole_Ms() == 0)
                continue; // no TLS
            SCOPED_TRACE(std::string(s.name) + ", " + phase.name);
            auto clock = [&] { return phase.lookup ? Slow_Lookup_Steps.load() : peer.steps(); };
            const int step_ms = phase.lookup ? Slow_Lookup_Step_Ms : HandshakeTrickler::Pace_Ms;
            const int started_at = clock();
            const auto t0 = std::chrono::steady_clock::now();
            EXPECT_FALSE(subject->Run());
            const int returned_at = clock();
            EXPECT_GE(std::chrono::steady_clock::now() - t0,
                      std::chrono::milliseconds(subject->Whole_Ms()) * 9 / 10)
                << "the step ended before its limit";
            if (!phase.lookup) {
                EXPECT_GE(peer.bytes_sent(), 3) << "the handshake never got under way";
            }
            EXPECT_LE(returned_at - started_at, 2 * subject->Whole_Ms() / step_ms + 2)
                << "the step outlived its limit, counted in steps of " << step_ms << " ms";
        }
}

// The uploader's own lookup thread hands over what it found: a lookup that takes ten slices and more
// still reaches the server.
TEST(WorkRelayUsers, UploaderTakesTheAnswerOfASlowLookup)
{
    SlowLookupRelease release(6);
    nettest::CaptureServer server("HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\nResultCode:1");
    VCL_WebXfer::TWebXfer x;
    x.Host = "shop" + std::string(Slow_Lookup_Domain) + ":" + std::to_string(server.port()) + "/up";
    x.XferType = VCL_WebXfer::xtPost;
    x.Retry_Max = 1;
    x.Retry_TimeOut = 5000;
    EXPECT_TRUE(x.Xfer_Start());
    EXPECT_EQ(Slow_Lookup_Steps, 6);
    EXPECT_EQ(server.requests().size(), 1u);
}
