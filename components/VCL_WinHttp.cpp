#include "VCL_WinHttp.h"

#include "Curl_Reply.h"
#include "Net_Curl.h"
#include "SafeFile.h"
#include "WorkRelay.h"

#include "VCL_Helper_Zip.h"
#include "_xSysUtils.h"
#include "_xSystem_Win_Services.h"

#include <QPlainTextEdit>
#include <QProgressBar>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace VCL_WinHttp {

namespace {

constexpr size_t Chunk = 65536;
constexpr size_t Pending_Cap = 4 * Chunk;

int64_t now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

using curl_reply::lower;

String trim(const String& s)
{
    size_t b = 0, e = s.size();
    while (b < e && uint8_t(s[b]) <= ' ')
        ++b;
    while (e > b && uint8_t(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}

// Text up to the first zero byte, as the chunks of a text reply are taken.
void append_text(String& out, const char* data, size_t len)
{
    const void* zero = std::memchr(data, 0, len);
    out.append(data, zero ? size_t(static_cast<const char*>(zero) - data) : len);
}

} // namespace

// The running request: its easy handle in a private multi handle, so that the caller's loop owns the waiting
// and every time limit is kept to the millisecond.
struct WinHttpTransfer
{
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    bool added = false;
    bool done = false;
    CURLcode result = CURLE_OK;
    bool connected = false;
    bool headers_done = false;
    String header_text;
    curl_reply::Pending pending;
    bool paused = false;
    String body;
    int64_t started = 0;
    int64_t last_activity = 0;
    int64_t deadline = 0; // steady ms by which the call must have ended; 0 for none
    // A request that carries the user's prompt or a service key follows redirects on its own server only.
    bool same_host_only = false;
    String origin_url;
    bool redirect_refused = false;

    size_t available() const { return pending.available(); }

    ~WinHttpTransfer()
    {
        if (added)
            curl_multi_remove_handle(multi, easy);
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
        if (headers)
            curl_slist_free_all(headers);
    }

    static size_t on_header(char* data, size_t size, size_t n, void* user)
    {
        auto* t = static_cast<WinHttpTransfer*>(user);
        const size_t len = size * n;
        String line(data, len);
        t->last_activity = now_ms();
        if (line.rfind("HTTP/", 0) == 0)
            t->header_text.clear();
        t->header_text += line;
        if (line == "\r\n" || line == "\n") {
            const long code = curl_reply::head_status(t->header_text);
            // Redirects are followed; only the final reply's head counts.
            const bool redirect = curl_reply::head_redirects(code, t->header_text);
            if (redirect && t->same_host_only && !t->redirect_stays(t->header_text)) {
                t->redirect_refused = true;
                return 0; // ends the transfer before the body goes anywhere else
            }
            if (code >= 200 && !redirect)
                t->headers_done = true;
        }
        return len;
    }
    // Whether the Location of a redirecting head names the origin's scheme, host and port.
    bool redirect_stays(const String& head) const
    {
        const String low = lower(head);
        const size_t at = low.find("\nlocation:");
        if (at == String::npos)
            return false;
        const size_t end = head.find('\n', at + 1);
        String location = head.substr(at + 10, end == String::npos ? String::npos : end - at - 10);
        while (!location.empty() && uint8_t(location.back()) <= ' ')
            location.pop_back();
        while (!location.empty() && uint8_t(location.front()) <= ' ')
            location.erase(0, 1);
        auto parts = [](CURLU* u, String& scheme, String& host, String& port) {
            auto get = [u](CURLUPart which, unsigned flags, String& out) {
                char* p = nullptr;
                const bool got = curl_url_get(u, which, &p, flags) == CURLUE_OK && p;
                out = got ? lower(p) : String();
                curl_free(p);
                return got;
            };
            return get(CURLUPART_SCHEME, 0, scheme) && get(CURLUPART_HOST, 0, host) &&
                   get(CURLUPART_PORT, CURLU_DEFAULT_PORT, port);
        };
        String s0, h0, p0, s1, h1, p1;
        CURLU* u = curl_url();
        bool same = u && curl_url_set(u, CURLUPART_URL, origin_url.c_str(), 0) == CURLUE_OK &&
                    parts(u, s0, h0, p0) &&
                    // A relative Location is resolved against the origin, as the transfer library does.
                    curl_url_set(u, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK &&
                    parts(u, s1, h1, p1) && s0 == s1 && h0 == h1 && p0 == p1;
        if (u)
            curl_url_cleanup(u);
        return same && !location.empty();
    }
    static size_t on_write(char* data, size_t size, size_t n, void* user)
    {
        auto* t = static_cast<WinHttpTransfer*>(user);
        if (t->available() >= Pending_Cap) {
            t->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        t->pending.append(data, size * n);
        t->headers_done = true;
        t->last_activity = now_ms();
        return size * n;
    }
    static int on_prereq(void* user, char*, char*, int, int)
    {
        auto* t = static_cast<WinHttpTransfer*>(user);
        t->connected = true;
        t->last_activity = now_ms();
        return CURL_PREREQFUNC_OK;
    }
};

TWinHttp::TWinHttp()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    m_session = true;
}

TWinHttp::~TWinHttp()
{
    // Deleted while a call runs (by a handler of it, or by anything the queue runs meanwhile): the call's
    // thread uses the request and the counters until it ends, so it is stopped and waited for first.
    if (m_relay) {
        m_stop = true;
        m_relay->Abandon();
    }
    Request_Close();
    m_session = false;
}

void TWinHttp::Output_Set(uint8_t Mode, QProgressBar* Bar, QPlainTextEdit* Memo)
{
    m_mode = Mode;
    m_bar = Bar;
    m_memo = Memo;
}

void TWinHttp::Status_Set(uint8_t State, const String& Msg)
{
    m_info.State = State;
    m_info.Msg = Msg;
    if (State == 3)
        m_last_error = Msg;
    // The running call's thread owns the counters; the calling thread is shown a copy as they stood.
    if (m_relay && m_relay->On_Worker()) {
        m_relay->Post([this, info = m_info] { Status_Show(info); });
        return;
    }
    Status_Show(m_info);
}

void TWinHttp::Status_Show(const TWinHttp_Info& Info)
{
    if (m_mode == 0) {
        // Called through a copy: a handler that deletes the component deletes OnStatus with it.
        if (const TOnStatus handler = OnStatus)
            handler(Info);
    } else if (m_mode == 1) {
        switch (Info.State) {
        case 1:
        case 3:
            if (m_memo)
                m_memo->appendPlainText(QString::fromStdString(Info.Msg));
            break;
        case 2:
            if (m_bar)
                m_bar->setValue(Info.Percent);
            break;
        case 5:
            if (m_memo)
                m_memo->appendPlainText(QStringLiteral("Completed"));
            break;
        default:
            break;
        }
    }
}

int32_t TWinHttp::Connect_Limit() const
{
    // Name resolution and connecting run as one step here. A resolve limit of 0 means none, which leaves the
    // connect limit alone in force.
    if (m_timeouts[1] <= 0)
        return 0;
    return m_timeouts[1] + std::max<int32_t>(m_timeouts[0], 0);
}

void TWinHttp::Timeouts_Set(int32_t Ms, bool NoRetries)
{
    for (int32_t& t : m_timeouts)
        t = Ms;
    if (NoRetries)
        m_connect_retries = 0;
}

void TWinHttp::Timeout_Profile(uint8_t Profile)
{
    switch (Profile) {
    case 0:
        Timeouts_Set(10000, false);
        break;
    case 1:
        Timeouts_Set(3000, false);
        break;
    case 2:
        Timeouts_Set(50, true);
        break;
    default:
        break;
    }
}

bool TWinHttp::Url_Crack(const String& URL)
{
    // Every call starts here: its outcome is its own.
    m_last_status = 0;
    m_last_error.clear();
    m_timed_out = false;
    m_server = TWinHttp_Server{};
    CURLU* u = curl_url();
    bool ok = u && curl_url_set(u, CURLUPART_URL, URL.c_str(), 0) == CURLUE_OK;
    String scheme, host, port, path, query;
    if (ok) {
        auto part = [&](CURLUPart which, unsigned flags, String& out) {
            char* p = nullptr;
            bool got = curl_url_get(u, which, &p, flags) == CURLUE_OK && p;
            if (got)
                out = p;
            curl_free(p);
            return got;
        };
        ok = part(CURLUPART_SCHEME, 0, scheme) && part(CURLUPART_HOST, 0, host) &&
             part(CURLUPART_PORT, CURLU_DEFAULT_PORT, port);
        part(CURLUPART_PATH, 0, path);
        part(CURLUPART_QUERY, 0, query);
        scheme = lower(scheme);
        ok = ok && (scheme == "http" || scheme == "https");
    }
    if (u)
        curl_url_cleanup(u);
    if (!ok) {
        Status_Set(3, "Error : Wrong URL");
        return false;
    }
    m_server.Host = host;
    // The object name keeps the query: the image server's view requests carry their parameters there.
    m_server.Path = (path.empty() ? String("/") : path) + (query.empty() ? String() : "?" + query);
    m_server.Port = uint16_t(std::atoi(port.c_str()));
    m_server.Secure = scheme == "https";
    return true;
}

bool TWinHttp::Server_Connect()
{
    if (!m_session) {
        Status_Set(3, "Error : Session Fail");
        return false;
    }
    m_server.Connection = &m_server; // a connection is the cracked server; the socket opens with the request
    return true;
}

void TWinHttp::Server_Close()
{
    m_server.Connection = nullptr;
}

bool TWinHttp::Request_Open(const String& Verb)
{
    Request_Close();
    auto t = std::make_unique<WinHttpTransfer>();
    t->multi = curl_multi_init();
    t->easy = curl_easy_init();
    if (!m_server.Connection || !t->multi || !t->easy) {
        Status_Set(3, "Error : Request Open Fail");
        return false;
    }
    CURL* e = t->easy;
    const String url = String(m_server.Secure ? "https://" : "http://") + m_server.Host + ":" +
                       std::to_string(m_server.Port) + m_server.Path;
    Curl_Common_Setup(e, url.c_str(), "Bramel", m_server.Secure, 10L);
    // A stop during the name lookup must not wait for it: libcurl's lookup thread, which cannot be stopped,
    // is left to end on its own instead of being waited for when the request goes.
    curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &WinHttpTransfer::on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &WinHttpTransfer::on_write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &WinHttpTransfer::on_prereq);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, t.get());
    if (const int32_t connect_limit = Connect_Limit(); connect_limit > 0)
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(connect_limit));
    if (Verb == "HEAD")
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    else if (Verb == "POST")
        curl_easy_setopt(e, CURLOPT_POST, 1L);
    else
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    m_transfer = std::move(t);
    m_server.Request = m_transfer.get();
    return true;
}

void TWinHttp::Request_Close()
{
    m_transfer.reset();
    m_server.Request = nullptr;
}

bool TWinHttp::Run_To_Head(uint8_t SendFailState, const char* SendFailMsg)
{
    WinHttpTransfer& t = *m_transfer;
    if (!t.deadline && TotalTimeout > 0)
        t.deadline = now_ms() + TotalTimeout;
    for (uint32_t attempt = 0;; ++attempt) {
        t.started = t.last_activity = now_ms();
        t.done = t.connected = t.headers_done = false;
        t.result = CURLE_OK;
        curl_multi_add_handle(t.multi, t.easy);
        t.added = true;
        while (!t.headers_done && !t.done) {
            int running = 0;
            curl_multi_perform(t.multi, &running);
            int left = 0;
            while (CURLMsg* m = curl_multi_info_read(t.multi, &left))
                if (m->msg == CURLMSG_DONE) {
                    t.done = true;
                    t.result = m->data.result;
                }
            if (t.headers_done || t.done || m_stop)
                break;
            const int64_t now = now_ms();
            const int32_t wait_limit = t.connected ? m_timeouts[3] : Connect_Limit();
            if ((wait_limit > 0 && now - (t.connected ? t.last_activity : t.started) > wait_limit) ||
                Past_Deadline()) {
                t.done = true;
                t.result = CURLE_OPERATION_TIMEDOUT;
                break;
            }
            curl_multi_poll(t.multi, nullptr, 0, 5, nullptr);
        }
        if (t.headers_done)
            return true;
        curl_multi_remove_handle(t.multi, t.easy);
        t.added = false;
        if (m_stop) {
            Status_Set(3, "Error : User Stop");
            return false;
        }
        if (t.redirect_refused) {
            Status_Set(3, "Error : Redirect to another server refused");
            return false;
        }
        if (!t.connected && t.result == CURLE_COULDNT_CONNECT && attempt < m_connect_retries &&
            !Past_Deadline())
            continue;
        m_timed_out = t.result == CURLE_OPERATION_TIMEDOUT;
        if (!t.connected)
            Status_Set(SendFailState, SendFailMsg);
        else
            Status_Set(3, "Error : Request Recv Fail");
        return false;
    }
}

bool TWinHttp::Request_Send()
{
    if (!m_transfer)
        return false;
    return Run_To_Head(3, "Error : Request Send Fail");
}

bool TWinHttp::Request_Send_Body(const String& Body)
{
    if (!m_transfer)
        return false;
    m_transfer->body = Body;
    curl_easy_setopt(m_transfer->easy, CURLOPT_POSTFIELDS, m_transfer->body.data());
    curl_easy_setopt(m_transfer->easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_transfer->body.size()));
    if (m_transfer->headers)
        curl_easy_setopt(m_transfer->easy, CURLOPT_HTTPHEADER, m_transfer->headers);
    return Run_To_Head(3, "Error : Send Request Fail");
}

bool TWinHttp::Status_Ok()
{
    m_last_status = m_transfer ? curl_reply::head_status(m_transfer->header_text) : 0;
    if (m_last_status >= 200 && m_last_status < 300)
        return true;
    // An error page is no download: its bytes never take the place of the file, lines or text asked for.
    Status_Set(3, "Error : HTTP " + std::to_string(m_last_status));
    return false;
}

bool TWinHttp::Past_Deadline() const
{
    return m_transfer && m_transfer->deadline && now_ms() > m_transfer->deadline;
}

const char* TWinHttp::Read_Failure(const char* Other) const
{
    return m_stop ? "Error : User Stop" : m_over_cap ? "Error : Reply Too Large" : Other;
}

bool TWinHttp::Read_All(const std::function<bool(const char*, size_t)>& Sink, int64_t Cap)
{
    WinHttpTransfer& t = *m_transfer;
    m_over_cap = false;
    const bool capped = Cap > 0;
    if (capped && Content_Size(0) > Cap) {
        m_over_cap = true;
        return false; // announced larger than the target may hold: not one byte is kept
    }
    int64_t received = 0;
    std::vector<char> buffer(Chunk);
    for (;;) {
        if (m_stop)
            return false;
        // Fill the next chunk: wait until bytes are there or the reply has ended.
        while (t.available() == 0 && !t.done) {
            if (t.paused) {
                t.paused = false;
                t.last_activity = now_ms();
                curl_easy_pause(t.easy, CURLPAUSE_CONT);
            }
            int running = 0;
            curl_multi_perform(t.multi, &running);
            int left = 0;
            while (CURLMsg* m = curl_multi_info_read(t.multi, &left))
                if (m->msg == CURLMSG_DONE) {
                    t.done = true;
                    t.result = m->data.result;
                }
            if (t.available() || t.done)
                break;
            if (m_stop)
                return false;
            if ((m_timeouts[3] > 0 && now_ms() - t.last_activity > m_timeouts[3]) || Past_Deadline()) {
                t.done = true;
                t.result = CURLE_OPERATION_TIMEDOUT;
                break;
            }
            curl_multi_poll(t.multi, nullptr, 0, 5, nullptr);
        }
        if (t.available() == 0) {
            m_timed_out = t.result == CURLE_OPERATION_TIMEDOUT;
            return t.result == CURLE_OK ? Sink(nullptr, 0) : false;
        }
        const size_t n = t.pending.take(buffer.data(), Chunk);
        received += int64_t(n);
        if (capped && received > Cap) {
            m_over_cap = true;
            return false;
        }
        if (!Sink(buffer.data(), n))
            return false;
    }
}

int64_t TWinHttp::Content_Size(int64_t Current)
{
    if (!m_transfer)
        return Current;
    const String head = lower(m_transfer->header_text);
    size_t at = head.find("\ncontent-length:");
    if (at == String::npos)
        return Current;
    size_t end = head.find('\n', at + 1);
    const String value = trim(head.substr(at + 16, end == String::npos ? String::npos : end - at - 16));
    if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != String::npos)
        return -1;
    return std::stoll(value);
}

bool TWinHttp::Percent_Update()
{
    int32_t pct = 0;
    if (m_info.Bytes_Total > 0)
        pct = int32_t(double(m_info.Bytes_Done) / double(m_info.Bytes_Total) * 100.0);
    pct = std::clamp(pct, 0, 100);
    if (pct == m_info.Percent)
        return false;
    m_info.Percent = pct;
    return true;
}

String TWinHttp::Progress_Text() const
{
    return std::to_string(m_info.Bytes_Done) + "/" + std::to_string(m_info.Bytes_Total);
}

String TWinHttp::Start_Message(const String& URL, const String& Label, const String& Name, int64_t Size) const
{
    String msg = Label;
    if (msg.empty())
        msg = Name.empty() ? Url_File_Name(URL, true) : Name;
    return msg + " (" + Sys_Size_Text(Size) + ")";
}

bool TWinHttp::Off_Thread(const std::function<bool()>& Body)
{
    // The running call's thread owns the request, the counters and the time limits until it ends.
    if (m_relay)
        return false;
    m_stop = false;
    TWorkRelay relay;
    TRelayUse use(m_relay, relay);
    bool ok = false;
    String raised;
    try {
        relay.Run([&] { ok = Body(); });
    } catch (const std::exception& e) {
        raised = e.what();
    } catch (...) {
        raised = "unknown exception";
    }
    // Deleted meanwhile (by a handler, or by anything the queue ran): the call reports no success, even
    // when its reply had come in whole, since the component that was to hand it over is gone. Nothing of
    // the component may be touched from here on.
    if (relay.Abandoned())
        return false;
    // Nothing raises out of a call: what the request or a handler raised fails it and is named in the
    // last error. The call's thread has ended, so the request is the calling thread's again.
    if (!raised.empty()) {
        Request_Close();
        Server_Close();
        m_last_error = "Error : " + raised;
        ok = false;
    }
    return ok;
}

bool TWinHttp::Head_Size(const String& URL, int64_t& Size)
{
    Size = 0;
    return Off_Thread([&] {
        if (!Url_Crack(URL) || !Server_Connect())
            return false;
        bool ok = false;
        if (Request_Open("HEAD") && Request_Send() && Status_Ok()) {
            const int64_t size = Content_Size(0);
            if (size >= 0) {
                Size = size;
                ok = true;
            }
        }
        Request_Close();
        Server_Close();
        return ok;
    });
}

bool TWinHttp::Get_Stream(const String& URL, TMemoryStream& Stream, const String& Label)
{
    return Off_Thread([&] {
        if (!Url_Crack(URL))
            return false;
        Timeout_Profile(0);
        bool ok = false;
        if (Server_Connect() && Request_Open("GET") && Request_Send() && Status_Ok()) {
            const int64_t size = std::max<int64_t>(Content_Size(0), 0);
            Status_Set(1, Start_Message(URL, Label, String(), size));
            Stream.Clear();
            ok = Read_All(
                [&](const char* data, size_t n) {
                    if (!data) {
                        Status_Set(2, Progress_Text());
                        Status_Set(4, "File Done");
                        return true;
                    }
                    Stream.Write(data, int64_t(n));
                    m_info.Bytes_Done += int64_t(n);
                    if (Percent_Update())
                        Status_Set(2, Progress_Text());
                    return true;
                },
                MemoryReplyCap);
            if (!ok)
                Status_Set(3, Read_Failure("Error : Read Fail"));
        }
        Request_Close();
        Server_Close();
        return ok;
    });
}

bool TWinHttp::Get_Strings(const String& URL, TStringList& Lines, const String& Label)
{
    Lines.Clear();
    TMemoryStream stream;
    if (!Get_Stream(URL, stream, Label))
        return false;
    stream.SetPosition(0);
    Lines.LoadFromStream(stream);
    return stream.Size() > 0;
}

bool TWinHttp::Get_File(const String& URL, const String& FileName, const String& Label, bool Unpack)
{
    return Off_Thread([&] {
        if (!Url_Crack(URL))
            return false;
        Timeout_Profile(0);
        bool ok = false;
        if (Server_Connect() && Request_Open("GET") && Request_Send() && Status_Ok()) {
            const int64_t size = std::max<int64_t>(Content_Size(0), 0);
            const std::filesystem::path target(FileName);
            Status_Set(1, Start_Message(URL, Label, target.filename().string(), size));
            std::error_code ec;
            const std::filesystem::path folder = target.parent_path();
            if (!folder.empty() && !std::filesystem::is_directory(folder, ec))
                std::filesystem::create_directories(folder, ec);
            if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
                Request_Close();
                Server_Close();
                return false;
            }
            // The bytes go beside the target, which they replace only once the reply is complete.
            const String part = Safe_Temp_Beside(FileName);
            auto file = std::make_unique<TFileStream>(part.empty() ? FileName + "/" : part, fmCreate);
            if (!file->IsOpen()) {
                Safe_Discard(part);
                Status_Set(3, "Error : File Create Fail");
            } else {
                bool write_failed = false;
                bool ended = Read_All(
                    [&](const char* data, size_t n) {
                        if (!data)
                            return true;
                        if (file->Write(data, int64_t(n)) != int64_t(n)) {
                            write_failed = true;
                            return false;
                        }
                        m_info.Bytes_Done += int64_t(n);
                        if (Percent_Update())
                            Status_Set(2, Progress_Text());
                        return true;
                    },
                    FileReplyCap);
                file.reset(); // closed before the zip step reads it anew
                if (!ended) {
                    Safe_Discard(part);
                    Status_Set(3,
                               write_failed ? "Error : File Write Fail" : Read_Failure("Error : Read Fail"));
                } else if (!Safe_Commit(part, FileName)) {
                    Status_Set(3, "Error : File Create Fail");
                } else {
                    Status_Set(2, Progress_Text());
                    if (Unpack && Zip_Named(FileName)) {
                        const String dir = folder.empty() ? String(".") : folder.string();
                        if (Zip_Extract(FileName, dir)) {
                            std::filesystem::remove(target, ec);
                            Status_Set(4, "File Done /w Uncompress");
                            ok = true;
                        } else {
                            Status_Set(3, "Error : File Done /w Uncompress");
                        }
                    } else {
                        Status_Set(4, "File Done");
                        ok = true;
                    }
                }
            }
        }
        Request_Close();
        Server_Close();
        return ok;
    });
}

bool TWinHttp::Get_String(const String& URL, String& Text)
{
    Text.clear();
    return Off_Thread([&] {
        if (!Url_Crack(URL))
            return false;
        Timeout_Profile(2);
        if (!Server_Connect()) {
            Timeout_Profile(0);
            return false;
        }
        // An error page, or a reply over the cap (or cut), is no answer, not its first part.
        String reply;
        if (Request_Open("GET") && Request_Send() &&
            (!Status_Ok() || !Read_All(
                                 [&](const char* data, size_t n) {
                                     if (data)
                                         append_text(reply, data, n);
                                     return true;
                                 },
                                 MemoryReplyCap)))
            reply.clear();
        Request_Close();
        Server_Close();
        Timeout_Profile(0);
        Text = trim(reply);
        return true;
    });
}

bool TWinHttp::Post_JSON(const String& URL, String& Data)
{
    return Off_Thread([&] {
        if (!Url_Crack(URL) || !Server_Connect())
            return false;
        bool ok = false;
        if (Request_Open("POST")) {
            // The body is the user's prompt and the address may hold a service key: neither goes to a server
            // that a redirect names.
            m_transfer->same_host_only = true;
            m_transfer->origin_url = String(m_server.Secure ? "https://" : "http://") + m_server.Host + ":" +
                                     std::to_string(m_server.Port) + m_server.Path;
            m_transfer->headers = curl_slist_append(nullptr, "Content-Type: application/json");
            if (!m_transfer->headers) {
                Status_Set(3, "Error : Add Request Fail");
            } else if (!Request_Send_Body(Data)) {
                Data.clear();
                if (!m_stop)
                    Status_Set(3, "Error : Connection Fail");
            } else {
                Data.clear();
                ok = Read_All(
                    [&](const char* data, size_t n) {
                        if (data)
                            append_text(Data, data, n);
                        return true;
                    },
                    MemoryReplyCap);
            }
        }
        Request_Close();
        Server_Close();
        return ok;
    });
}

} // namespace VCL_WinHttp
