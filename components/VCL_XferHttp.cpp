/*
 * Carries out HTTP GETs and posts over libcurl and stores the reply as text, a file or a memory
 * stream. THTTP picks the proxy and the target, then hands the work to TSimpleHTTP, which runs it
 * through Off_Thread while the caller waits. A request is closed, configured, added to the
 * session's multi handle and stepped by Drive until a condition holds. CurlRequest is the shared
 * state: libcurl's callbacks fill or drain it inside those steps, and Read_Reply and Write_Body
 * work the other end. Pausing on both sides keeps memory use bounded.
 */
#include "VCL_XferHttp.h"

#include "Curl_Reply.h"
#include "Net_Curl.h"

#include "Application.h"
#include "Net_Settings.h"
#include "SafeFile.h"
#include "WorkRelay.h"

#include <QProgressBar>

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace VCL_XferHttp {

namespace {

// Upper limit for one block moved from the pending bytes to the target, whatever block size is
// set.
constexpr size_t Receive_Buffer = 16385;
// Received bytes held ahead of the reader before the transfer is paused.
constexpr size_t Pending_Cap = 256 * 1024;
const char* const Default_Proxy_Server = "proxy.pelworth.example";

// The steady clock is used because all limits are differences between two readings; a change of
// the wall clock would otherwise cut a transfer short or stretch it.
int64_t now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

using curl_reply::lower;

// Drops spaces and control bytes, CR, LF and tab included, from both ends. The cast to uint8_t
// matters: with a signed char, bytes from 0x80 up would be negative and count as blanks. Blank
// text gives an empty string.
String trim(const String& s)
{
    size_t b = 0, e = s.size();
    while (b < e && uint8_t(s[b]) <= ' ')
        ++b;
    while (e > b && uint8_t(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}

// The last line gets its CRLF as well; Send_Request cuts that one off again.
String crlf_text(const TStringList& lines)
{
    String s;
    for (const String& l : lines.Strings)
        s += l + "\r\n";
    return s;
}

} // namespace

// One request: the easy handle and what the reader and writer exchange with it.
struct CurlRequest
{
    TSimpleHTTP* owner = nullptr;
    CURL* easy = nullptr;
    // libcurl keeps the pointer and does not copy the list, so the list must live as long as the
    // easy handle uses it.
    curl_slist* headers = nullptr;
    // True while the easy handle belongs to the session's multi handle. It must be taken out there
    // before the handle is cleaned up.
    bool added = false;
    // The transfer has ended, well or badly, with the outcome in result. Received bytes may still
    // wait in pending, so done alone does not mean that the reply has been read.
    bool done = false;
    CURLcode result = CURLE_OK;
    // Steady ms of the last traffic. It is also set before a paused transfer resumes, so the time
    // spent paused does not count as the server's silence.
    int64_t last_activity = 0;
    int64_t deadline = 0; // steady ms by which the request must have ended; 0 for none

    // Head of the response now arriving; a new status line empties it.
    String header_text;
    bool headers_done = false;

    // Body bytes that on_write has stored and Read_Reply has not taken yet.
    curl_reply::Pending pending;
    bool recv_paused = false;

    // Body for Send_Request. CURLOPT_POSTFIELDS keeps only the pointer, so the text has to stay
    // here unchanged until the transfer ends.
    String post_fields;
    // The body is streamed through on_read instead of being handed over whole in post_fields.
    bool upload = false;
    // The one piece of body now being sent; send_pos counts the bytes libcurl has taken from it. A
    // new piece may be put in only when the two sizes agree.
    String send_buf;
    size_t send_pos = 0;
    bool send_paused = false;
    // Tells on_read that an empty buffer now means the end of the body and not a wait for the next
    // piece.
    bool send_ended = false;
    // Set once libcurl asks for body bytes. For an upload this counts as a successful start, since
    // the reply's head cannot be expected before the body is out.
    bool read_called = false;

    // libcurl writes its error text to this address during the transfer, so the request must not
    // move in memory.
    char errbuf[CURL_ERROR_SIZE] = {};

    size_t available() const { return pending.available(); }

    // The easy handle goes first because it still refers to the header list and to errbuf.
    // Close_Request takes it out of the multi handle before this runs.
    ~CurlRequest()
    {
        if (easy)
            curl_easy_cleanup(easy);
        if (headers)
            curl_slist_free_all(headers);
    }

    // Gets the head line by line and marks it complete at the blank line, unless the response is
    // an interim 1xx or a redirect. With a followed 301 and then a 200, the first blank line
    // changes nothing, the next "HTTP/" line clears the text, and the second blank line sets
    // headers_done. A return value other than the full length would make libcurl abort the
    // transfer.
    static size_t on_header(char* data, size_t size, size_t n, void* user)
    {
        auto* r = static_cast<CurlRequest*>(user);
        const size_t len = size * n;
        String line(data, len);
        r->last_activity = now_ms();
        if (line.rfind("HTTP/", 0) == 0)
            r->header_text.clear();
        r->header_text += line;
        if (line == "\r\n" || line == "\n") {
            const long code = curl_reply::head_status(r->header_text);
            const bool interim = code >= 100 && code < 200;
            const bool redirect = curl_reply::head_redirects(code, r->header_text);
            if (!interim && !redirect)
                r->headers_done = true;
        }
        return len;
    }

    // Stores a chunk or pauses the transfer. The cap is tested before the chunk is added, so the
    // store can pass it by one chunk: with 262143 bytes held, a chunk of 16384 is still taken and
    // makes 278527. On a pause nothing may be copied, because libcurl delivers the same chunk
    // again after the resume.
    static size_t on_write(char* data, size_t size, size_t n, void* user)
    {
        auto* r = static_cast<CurlRequest*>(user);
        const size_t len = size * n;
        if (r->available() >= Pending_Cap) {
            r->recv_paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        r->pending.append(data, len);
        // Body bytes prove that the head is through, even where on_header did not count it as
        // final, such as a redirect that is not followed.
        r->headers_done = true;
        r->last_activity = now_ms();
        return len;
    }

    // Gives libcurl the next part of send_buf. When that is used up, it either ends the body with
    // 0 or pauses until Write_Body has put in another piece; returning 0 in the second case would
    // cut the body short.
    static size_t on_read(char* buffer, size_t size, size_t n, void* user)
    {
        auto* r = static_cast<CurlRequest*>(user);
        r->read_called = true;
        const size_t avail = r->send_buf.size() - r->send_pos;
        if (avail == 0) {
            if (r->send_ended)
                return 0;
            r->send_paused = true;
            return CURL_READFUNC_PAUSE;
        }
        const size_t take = std::min(avail, size * n);
        std::memcpy(buffer, r->send_buf.data() + r->send_pos, take);
        r->send_pos += take;
        r->last_activity = now_ms();
        return take;
    }

    // The session's status messages come from the socket steps of the transfer library.
    static int on_resolver_start(void*, void*, void* user)
    {
        // A return value other than 0 would make libcurl give up the transfer.
        static_cast<TWinInetControl*>(user)->Status_Callback(INTERNET_STATUS_RESOLVING_NAME, 0, 0);
        return 0;
    }
    // Runs for an address libcurl is about to try, so one request can report these two states more
    // than once. SOCK_CLOEXEC keeps the socket out of programs this process starts. A failed
    // socket call returns -1, which libcurl takes as no socket.
    static curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address)
    {
        auto* c = static_cast<TWinInetControl*>(user);
        c->Status_Callback(INTERNET_STATUS_NAME_RESOLVED, 0, 0);
        c->Status_Callback(INTERNET_STATUS_CONNECTING_TO_SERVER, 0, 0);
        return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    }
    // Called when the connection is ready and the request not yet sent. This also happens on a
    // reused connection, so this state can come without the resolving and connecting ones before
    // it.
    static int on_prereq(void* user, char*, char*, int, int)
    {
        static_cast<TWinInetControl*>(user)->Status_Callback(INTERNET_STATUS_CONNECTED_TO_SERVER, 0, 0);
        return CURL_PREREQFUNC_OK;
    }
    // libcurl keeps this callback with the connection, which can stay cached after its request is
    // gone. That is why the user pointer is the component and not the CurlRequest.
    static int on_close_socket(void* user, curl_socket_t fd)
    {
        auto* c = static_cast<TWinInetControl*>(user);
        // Cached connections close while the session is torn down; a dying component reports nothing.
        if (c->Destroying())
            return ::close(fd);
        c->Status_Callback(INTERNET_STATUS_CLOSING_CONNECTION, 0, 0);
        const int rc = ::close(fd);
        c->Status_Callback(INTERNET_STATUS_CONNECTION_CLOSED, 0, 0);
        return rc;
    }
};

// ---- header queries ----

int32_t THTTPHeaderInfo::Query_Number(int32_t Index)
{
    m_index = 0;
    m_value_length = 4;
    CurlRequest* r = m_owner->Request();
    if (!r || !r->easy)
        return 0;
    // Two indexes are answered, 5 and 19. For another one ok stays false and the call ends in the
    // error branch below.
    bool ok = false;
    int64_t value = 0;
    if (Index == 5) { // Content-Length
        // libcurl reports -1 for a length the server did not announce, which is treated as a
        // failed query and not as an empty body.
        curl_off_t len = -1;
        if (curl_easy_getinfo(r->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len) == CURLE_OK && len >= 0) {
            ok = true;
            value = len;
        }
    } else if (Index == 19) { // status code
        long code = 0;
        if (curl_easy_getinfo(r->easy, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code > 0) {
            ok = true;
            value = code;
        }
    }
    // A number that does not fit is refused instead of wrapped: a length of 3221225472 would turn
    // negative in 32 bits. With SilentExceptions the caller gets 0, which therefore stands both
    // for a real zero and for no answer.
    if (!ok || value > INT32_MAX) {
        if (!m_owner->SilentExceptions)
            throw ESimpleHTTPError("Error " + std::to_string(12150) + " (" + m_owner->Last_Response_Text() +
                                   ") querying HTTP response header");
        return 0;
    }
    return int32_t(value);
}

int32_t THTTPHeaderInfo::Content_Length()
{
    return Query_Number(5);
}

// ---- TSimpleHTTP ----

TSimpleHTTP::TSimpleHTTP()
{
    SilentExceptions = false;
    Port = 80;
}

TSimpleHTTP::~TSimpleHTTP()
{
    // Deleted while a request runs (by a handler of it, or by anything the queue runs meanwhile): the
    // request's thread uses the session, the request and this object's overrides until it ends, so it is
    // stopped and waited for here, before any part of the object goes.
    if (m_relay) {
        // Drive looks at this flag on each turn, so the flag must be set before the wait;
        // otherwise Abandon would wait for the transfer's natural end.
        m_abort = true;
        m_relay->Abandon();
    }
    // Must come before Disconnect, since closing the cached connections runs on_close_socket,
    // which stays silent only for a component being destroyed.
    m_destroying = true;
    Disconnect();
}

// At least 1 is kept because a block of zero bytes would look like the end of the data: Read_Reply
// stops at an empty take, and Write_Body at an empty read.
void TSimpleHTTP::SetBlockSize(int32_t Value)
{
    m_block_size = std::max<int32_t>(Value, 1);
}

// The result tells whether there is a session handle, not whether a server answers; that shows in
// start_request.
bool TSimpleHTTP::Connect()
{
    TWinInetControl::Connect();
    m_connection = false;
    if (Session()) {
        m_connection = true;
        return true;
    }
    Raise_Error(ERROR_INTERNET_INTERNAL_ERROR);
    return false;
}

// The request goes before the session because its handle may still belong to it. Exceptions end
// here as false, which the destructor relies on.
bool TSimpleHTTP::Disconnect()
{
    try {
        Close_Request();
        m_connection = false;
        return TWinInetControl::Disconnect();
    } catch (...) {
        return false;
    }
}

// libcurl requires an easy handle to leave its multi handle before it is cleaned up, and reset()
// does the cleanup. References to the old CurlRequest are dead afterwards.
void TSimpleHTTP::Close_Request()
{
    if (!m_request)
        return;
    if (m_request->added && Session())
        curl_multi_remove_handle(Session(), m_request->easy);
    m_request.reset();
}

bool TSimpleHTTP::Crack_URL(String& URL)
{
    if (URL.find("://") == String::npos)
        return false;
    CURLU* u = curl_url();
    if (!u)
        return false;
    const CURLUcode rc = curl_url_set(u, CURLUPART_URL, URL.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (rc != CURLUE_OK) {
        curl_url_cleanup(u);
        m_last_response = curl_url_strerror(rc);
        if (!SilentExceptions)
            throw ESimpleHTTPError("Error " + std::to_string(int(rc)) + " (" + Last_Response_Text() +
                                   ") cracking URL " + URL);
        return false;
    }
    // A part that the URL lacks comes back as an empty string. The text belongs to libcurl and is
    // released with curl_free after it is copied.
    auto part = [&](CURLUPart which, unsigned flags) {
        char* p = nullptr;
        String s;
        if (curl_url_get(u, which, &p, flags) == CURLUE_OK && p)
            s = p;
        curl_free(p);
        return s;
    };
    const String scheme = lower(part(CURLUPART_SCHEME, 0));
    const String port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    const String host = part(CURLUPART_HOST, 0);
    // User and password are decoded, "p%40q" becoming "p@q", because they are passed on as plain
    // values. Path and query stay encoded since Request_Url puts them into a URL again.
    const String user = part(CURLUPART_USER, CURLU_URLDECODE);
    const String pass = part(CURLUPART_PASSWORD, CURLU_URLDECODE);
    const String path = part(CURLUPART_PATH, 0);
    const String query = part(CURLUPART_QUERY, 0);
    curl_url_cleanup(u);
    Port = std::atoi(port.c_str());
    if (scheme == "http")
        EnableSSL = false;
    else if (scheme == "https")
        EnableSSL = true;
    if (!host.empty())
        HostName = host;
    if (!user.empty())
        UserName = user;
    if (!pass.empty())
        Password = pass;
    if (!path.empty())
        URL = path + (query.empty() ? String() : "?" + query);
    return true;
}

String TSimpleHTTP::Request_Url() const
{
    String object = m_object.empty() ? String("/") : m_object;
    if (object[0] != '/')
        object = "/" + object;
    return String(EnableSSL ? "https://" : "http://") + HostName + ":" + std::to_string(Port) + object;
}

bool TSimpleHTTP::Make_Request(const String& Verb, bool Post)
{
    (void)Post;
    // Callers run Close_Request first, so no handle still in the session is dropped here. The
    // request lives on the heap, which keeps the address given to the callbacks valid until it is
    // reset.
    m_request = std::make_unique<CurlRequest>();
    CurlRequest& r = *m_request;
    r.owner = this;
    r.easy = curl_easy_init();
    if (!r.easy)
        return false;
    CURL* e = r.easy;
    // The socket callbacks cast their void pointer back to TWinInetControl*, so the pointer must
    // go in as exactly that type; passing this directly could give a different address.
    TWinInetControl* self = this;
    Curl_Common_Setup(e, Request_Url().c_str(), AgentName.c_str(), EnableSSL, 10L);
    // A stop during the name lookup must not wait for it: libcurl's lookup thread, which cannot be stopped,
    // is left to end on its own instead of being waited for when the request goes.
    curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, r.errbuf);
    // The clock starts here, before the connection is made, so connecting, the retries and the
    // whole body share this one limit. Drive enforces it.
    r.deadline = TotalTimeout ? now_ms() + int64_t(TotalTimeout) : 0;
    // Drive uses the same value as the longest silence it accepts during the transfer.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(ConnectTimeout()));
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &CurlRequest::on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &r);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlRequest::on_write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &r);
    curl_easy_setopt(e, CURLOPT_RESOLVER_START_FUNCTION, &CurlRequest::on_resolver_start);
    curl_easy_setopt(e, CURLOPT_RESOLVER_START_DATA, self);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &CurlRequest::on_open_socket);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, self);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &CurlRequest::on_close_socket);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, self);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &CurlRequest::on_prereq);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, self);
    if (!Referrer.empty())
        curl_easy_setopt(e, CURLOPT_REFERER, Referrer.c_str());
    if (!UserName.empty()) {
        // Credentials go out only when the server asks for them.
        curl_easy_setopt(e, CURLOPT_USERNAME, UserName.c_str());
        curl_easy_setopt(e, CURLOPT_PASSWORD, Password.c_str());
        curl_easy_setopt(e, CURLOPT_HTTPAUTH, long(CURLAUTH_ANY));
    }
    switch (Session_Access()) {
    case rnLocal:
        curl_easy_setopt(e, CURLOPT_PROXY, "");
        break;
    case rnProxy:
        curl_easy_setopt(e, CURLOPT_PROXY, Session_Proxy().c_str());
        if (!Session_Bypass().empty())
            curl_easy_setopt(e, CURLOPT_NOPROXY, Session_Bypass().c_str());
        break;
    case rnPreConfig:
        break; // the environment's proxy variables
    }
    // HEAD needs its own option: changing only the verb would leave libcurl waiting for a body
    // that never comes. GET and POST are set up later by the send methods.
    if (Verb == "HEAD")
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    else if (!Verb.empty() && Verb != "GET" && Verb != "POST")
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, Verb.c_str());
    return true;
}

// Blank lines are skipped, since they are no headers. The list belongs to the request and is freed
// with it.
void TSimpleHTTP::Add_Headers()
{
    if (!m_request)
        return;
    for (const String& line : OptionalHeaders.Strings) {
        if (trim(line).empty())
            continue;
        m_request->headers = curl_slist_append(m_request->headers, line.c_str());
    }
    // A header name with nothing after the colon removes the header libcurl would add by itself.
    // Without this, a larger post could be held back while libcurl waits for a "100 Continue".
    if (m_request->upload)
        m_request->headers = curl_slist_append(m_request->headers, "Expect:");
    curl_easy_setopt(m_request->easy, CURLOPT_HTTPHEADER, m_request->headers);
}

// The order matters: Crack_URL sets the host, port and scheme that Make_Request builds the address
// from, and m_object has to hold the rewritten URL by then. URL is taken by value because
// Crack_URL changes it.
bool TSimpleHTTP::Open_Request(String URL, const String& Verb)
{
    Close_Request();
    Crack_URL(URL);
    m_object = URL;
    Connect();
    if (!m_connection || !Make_Request(Verb, false))
        return false;
    Add_Headers();
    return Send_Request(Verb);
}

// Steps the transfer until the condition holds and returns the condition's last value. It also
// stops when the transfer is done, the session is missing, a cancel is asked for or a limit is
// passed, so a false result needs a look at done, result and m_abort. The data callbacks run
// inside these calls on the same thread, so CurlRequest needs no lock.
bool TSimpleHTTP::Drive(const std::function<bool()>& Until)
{
    CurlRequest& r = *m_request;
    CURLM* m = Session();
    for (;;) {
        // Tested before any network step, so data already at hand is used without waiting.
        if (Until())
            return true;
        if (r.done || !m || m_abort)
            return Until();
        int running = 0;
        // A failure of the multi handle itself is recorded as an error that start_request does not
        // retry.
        if (curl_multi_perform(m, &running) != CURLM_OK) {
            r.done = true;
            r.result = CURLE_FAILED_INIT;
        }
        int left = 0;
        // The queue is emptied completely, but only a message for this request's handle ends it.
        while (CURLMsg* msg = curl_multi_info_read(m, &left))
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == r.easy) {
                r.done = true;
                r.result = msg->data.result;
            }
        // Tested again before the limits, so that data which arrived in this very step wins over a
        // timeout.
        if (Until())
            return true;
        if (r.done)
            return Until();
        // A server that goes silent runs into the session's time limit; one that trickles into the
        // request's overall limit.
        const int64_t now = now_ms();
        // With a limit of 30000 ms and the last traffic at 1000, the transfer still runs at 31000
        // and ends at 31001.
        const bool silent = now - r.last_activity > int64_t(ConnectTimeout());
        if (silent || (r.deadline && now > r.deadline)) {
            // The handle leaves the session here, and added is cleared to match, so that later
            // cleanup does not take it out again. libcurl knows nothing of this timeout, which is
            // why the error text is written by hand.
            curl_multi_remove_handle(m, r.easy);
            r.added = false;
            r.done = true;
            r.result = CURLE_OPERATION_TIMEDOUT;
            if (silent)
                std::snprintf(r.errbuf, sizeof r.errbuf, "No answer within %u ms", ConnectTimeout());
            else
                std::snprintf(r.errbuf, sizeof r.errbuf, "Not complete within %u ms", TotalTimeout);
            return Until();
        }
        // Wakes at once on socket activity and otherwise after 20 ms, which bounds how late a
        // cancel or a passed limit is noticed.
        curl_multi_poll(m, nullptr, 0, 20, nullptr);
    }
}

// Starts the request and waits for the reply's head (or, for a streamed body, for the moment the body is
// wanted). A connection that cannot be made is tried ConnectRetries more times.
static bool start_request(TSimpleHTTP& http, CurlRequest& r, CURLM* session, uint32_t retries,
                          const std::function<bool(const std::function<bool()>&)>& drive)
{
    // With retries at 2 there are at most three tries, numbered 0, 1 and 2; after the last the
    // test below gives up.
    for (uint32_t attempt = 0;; ++attempt) {
        r.done = false;
        r.result = CURLE_OK;
        r.last_activity = now_ms();
        if (curl_multi_add_handle(session, r.easy) != CURLM_OK)
            return false;
        r.added = true;
        drive([&] { return r.headers_done || (r.upload && r.read_called); });
        // Drive can also return because of an error or a cancel, so the condition itself is tested
        // again. A head that arrived counts as success even if the transfer has already ended.
        if (r.headers_done || (r.upload && r.read_called))
            return true;
        // A handle must be out of the session before it can be added for the next try. After a
        // timeout Drive has already removed it, and libcurl accepts the second removal.
        curl_multi_remove_handle(session, r.easy);
        r.added = false;
        // Only a connection that was never made is tried again. After any other error the request
        // may have reached the server, and repeating it could carry out a post twice.
        if (r.result != CURLE_COULDNT_CONNECT || attempt >= retries)
            return false;
        (void)http;
    }
}

// Sends a request whose body, if it has one, is known in full. Failure takes one of two ways: with
// SilentExceptions the XferError handler and false, otherwise an exception.
bool TSimpleHTTP::Send_Request(const String& Verb)
{
    bool ok = false;
    if (m_request && Session()) {
        CurlRequest& r = *m_request;
        if (Verb == "POST" || Verb == "PUT") {
            r.post_fields = crlf_text(PostData);
            // Removes the CRLF after the last line: "a=1" and "b=2" make 10 bytes with both line
            // ends and 8 after the cut. Without lines the body stays empty and nothing is cut.
            if (r.post_fields.size() >= 2)
                r.post_fields.resize(r.post_fields.size() - 2);
            // The post fields make libcurl send a POST; this option changes just the verb on the
            // wire.
            if (Verb == "PUT")
                curl_easy_setopt(r.easy, CURLOPT_CUSTOMREQUEST, "PUT");
            curl_easy_setopt(r.easy, CURLOPT_POSTFIELDS, r.post_fields.data());
            // The explicit size keeps libcurl from measuring the text up to its first zero byte.
            curl_easy_setopt(r.easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r.post_fields.size()));
        } else if (Verb != "HEAD") {
            curl_easy_setopt(r.easy, CURLOPT_HTTPGET, 1L);
        }
        ok = start_request(*this, r, Session(), ConnectRetries(),
                           [this](const std::function<bool()>& u) { return Drive(u); });
        if (!ok)
            m_last_response = r.errbuf;
    }
    // The handler is copied before the call, so one that replaces OnConnected does not destroy the
    // function it is running in.
    if (ok)
        Ui_Post([this] {
            if (const TNotifyEvent handler = OnConnected)
                handler(this);
        });
    Set_State(fsConnected);
    if (!ok) {
        if (SilentExceptions) {
            Ui_Post([this] {
                if (const TXferError handler = XferError)
                    handler(xeConnectErr);
            });
            return false;
        }
        throw ESimpleHTTPError("Unable to send request to " + HostName + " (" + Last_Response_Text() + ")");
    }
    return true;
}

void TSimpleHTTP::Raise_Progress()
{
    // The progress record is captured by value because the transfer goes on changing m_progress.
    Ui_Post([this, info = m_progress] {
        if (const THTTPTransferProgressEvent handler = OnTransferProgress)
            handler(this, info);
    });
}

void TSimpleHTTP::Show_Progress()
{
    // An unknown total is held as 0 and shows as 0 percent; 512 of 2048 bytes gives 25.
    const double pct =
        m_progress.Total > 0 ? double(m_progress.Bytes) / double(m_progress.Total) * 100.0 : 0.0;
    Ui_Post([this, value = int(std::nearbyint(pct))] {
        if (!QuickProgressMinor)
            return;
        QuickProgressMinor->setMaximum(100);
        QuickProgressMinor->setValue(value);
    });
}

bool TSimpleHTTP::Off_Thread(const std::function<bool()>& Body)
{
    // A second request from a handler of the running one is refused: the running one's thread owns the
    // request and the session until it ends.
    if (m_relay)
        return false;
    // Cleared for each request, so a cancel of the last one does not stop this one at its first
    // step.
    m_abort = false;
    TWorkRelay relay;
    TRelayUse use(m_relay, relay);
    bool ok = false;
    // Body refers to the caller's stream and locals, so Run has to last until it has ended. After
    // that only the local ok is read, because the component may have been deleted meanwhile.
    relay.Run([&] { ok = Body(); });
    return ok;
}

bool TSimpleHTTP::Read_Reply(TStream& Stream)
{
    m_progress = THTTPProgressInfo{};
    m_progress.Direction = 0;
    // The length is read at its full width here: the header query's 32-bit number cannot hold a length
    // past 2 GiB.
    curl_off_t length = -1;
    if (m_request && m_request->easy)
        curl_easy_getinfo(m_request->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // An unannounced length comes as -1 and is shown as a total of 0.
    m_progress.Total = std::max<int64_t>(length, 0);
    m_progress.Bytes = 0;
    m_progress.State = 0;
    Raise_Progress();
    Stream.SetPosition(0);
    if (!m_request)
        return false;
    CurlRequest& r = *m_request;
    // A target holds no more than its cap: an announced length above it fails before any byte is kept, an
    // unannounced one when the bytes pass it.
    const int64_t cap = dynamic_cast<TMemoryStream*>(&Stream) != nullptr ? MemoryReplyCap : FileReplyCap;
    // A cap of zero or less means no limit.
    const bool capped = cap > 0;
    const auto too_large = [&] {
        m_last_response = "The reply is larger than " + std::to_string(cap) + " bytes";
        return false;
    };
    // Stays at -1 when no length is announced; that passes the test below and leaves the limit to
    // the byte count in the loop.
    curl_off_t announced = -1;
    curl_easy_getinfo(r.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (capped && announced > cap)
        return too_large();
    int64_t received = 0;
    std::vector<char> buffer(Receive_Buffer);
    // The smaller of the two sizes, so a large block size cannot run past the buffer.
    const size_t block = std::min<size_t>(size_t(m_block_size), Receive_Buffer);
    // Each full turn waits for bytes, moves one block and reports it. With 10 bytes left and a
    // block of 4 the writes are 4, 4 and 2, and the turn after that takes 0 and ends the loop. A
    // take of 0 is reached only when the transfer is done and nothing is pending.
    for (;;) {
        if (r.available() == 0 && !r.done) {
            if (r.recv_paused) {
                // Cleared before the resume, because curl_easy_pause may call on_write at once and
                // that call may set the flag again.
                r.recv_paused = false;
                r.last_activity = now_ms();
                curl_easy_pause(r.easy, CURLPAUSE_CONT);
            }
            // A new pause also ends the wait; a paused transfer delivers nothing more, so waiting
            // on would run into the silence limit.
            Drive([&] { return r.available() > 0 || r.recv_paused; });
            if (m_abort)
                break;
            if (r.available() == 0 && !r.done)
                continue; // paused with nothing handed over yet: resume
        }
        // A failure is reported only when the pending bytes are used up, so what came before it is
        // already in the stream. After false the target can hold part of a reply.
        if (r.available() == 0 && r.result != CURLE_OK) {
            m_last_response = r.errbuf;
            return false;
        }
        const size_t count = r.pending.take(buffer.data(), block);
        // Counted before the write, so the block that would pass the cap never reaches the target.
        received += int64_t(count);
        if (capped && received > cap)
            return too_large();
        // A target that takes less than it is given (a full disk, a closed file) ends the read as a failure.
        if (count && Stream.Write(buffer.data(), int64_t(count)) != int64_t(count)) {
            m_last_response = "The reply could not be stored";
            return false;
        }
        m_progress.Bytes += int64_t(count);
        m_progress.State = 1;
        Raise_Progress();
        if (QuickProgress)
            Show_Progress();
        if (count == 0 || m_abort)
            break;
    }
    // State goes from 0 at the start through 1 for the blocks to 2 for a finished reply or 3 for a
    // cancelled one. The early failure returns send neither of the last two.
    m_progress.State = m_abort ? 3 : 2;
    Raise_Progress();
    return !m_abort;
}

// Opens the request, reads the whole reply into Stream and returns when both are over. The stream
// is overwritten from its start and is valid only on true.
bool TSimpleHTTP::Get(String URL, TStream& Stream)
{
    return Off_Thread([&] {
        bool ok = false;
        try {
            Open_Request(URL, "");
            ok = Read_Reply(Stream);
        } catch (...) {
            // The handle leaves the session before the exception goes on, so that an unfinished
            // transfer does not stay active in it.
            if (m_request && m_request->added) {
                curl_multi_remove_handle(Session(), m_request->easy);
                m_request->added = false;
            }
            Set_State(fsNoconnection);
            throw;
        }
        // An unfinished transfer (cancelled or failed) must not keep the server's connection busy.
        if (m_request && m_request->added && !m_request->done) {
            // Only the handle leaves the session. The request itself stays, because
            // THTTP::SetActive asks it for the status code after Get has returned.
            curl_multi_remove_handle(Session(), m_request->easy);
            m_request->added = false;
        }
        Set_State(fsNoconnection);
        return ok;
    });
}

// Follows the same order as Open_Request, but for a body that is sent piece by piece afterwards.
bool TSimpleHTTP::Open_Post(String URL, int32_t Size)
{
    Close_Request();
    Crack_URL(URL);
    m_object = URL;
    Connect();
    if (!m_connection || !Make_Request("POST", true))
        return false;
    // Must be set before Add_Headers, which drops the Expect header for uploads, and before
    // start_request, which then accepts the call for body bytes as a start.
    m_request->upload = true;
    try {
        Add_Headers();
    } catch (...) {
        Close_Request();
        throw;
    }
    return Send_Request_Ex(Size);
}

bool TSimpleHTTP::Send_Request_Ex(int32_t Size)
{
    bool ok = false;
    if (m_request && Session()) {
        CurlRequest& r = *m_request;
        // A POST without post fields makes libcurl fetch the body through the read callback.
        curl_easy_setopt(r.easy, CURLOPT_POST, 1L);
        curl_easy_setopt(r.easy, CURLOPT_READFUNCTION, &CurlRequest::on_read);
        curl_easy_setopt(r.easy, CURLOPT_READDATA, &r);
        // This is the body length announced to the server; a negative size is sent as 0, since
        // libcurl would read -1 as unknown.
        curl_easy_setopt(r.easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(std::max<int32_t>(Size, 0)));
        // This normally returns with on_read paused on an empty send_buf, ready for the first
        // piece from Write_Body. An empty body may never be asked for; then the reply's head ends
        // the wait.
        ok = start_request(*this, r, Session(), ConnectRetries(),
                           [this](const std::function<bool()>& u) { return Drive(u); });
        if (!ok)
            m_last_response = r.errbuf;
    }
    if (ok && OnConnected)
        OnConnected(this);
    Set_State(fsConnected);
    if (!ok && !SilentExceptions)
        throw ESimpleHTTPError("Unable to send request to " + HostName + " (" + Last_Response_Text() + ")");
    return ok;
}

// Feeds the body through send_buf one block at a time and waits until libcurl has taken it: 10
// bytes with a block of 4 go out as 4, 4 and 2. A block that cannot be sent raises an exception
// even with SilentExceptions, and Post_Stream closes the request for it.
bool TSimpleHTTP::Write_Body(TMemoryStream& Stream)
{
    m_progress = THTTPProgressInfo{};
    m_progress.Direction = 1;
    m_progress.Total = Stream.Size();
    Stream.SetPosition(0);
    std::vector<char> piece(static_cast<size_t>(m_block_size));
    for (;;) {
        const int64_t n = Stream.Read(piece.data(), m_block_size);
        if (n <= 0)
            break;
        bool written = false;
        if (m_request && m_request->added && !m_request->done) {
            CurlRequest& r = *m_request;
            // The previous piece was taken completely, or the loop would have ended with the
            // exception below, so overwriting loses nothing.
            r.send_buf.assign(piece.data(), size_t(n));
            r.send_pos = 0;
            if (r.send_paused) {
                // Cleared before the resume, since on_read may run inside curl_easy_pause and
                // pause again.
                r.send_paused = false;
                r.last_activity = now_ms();
                curl_easy_pause(r.easy, CURLPAUSE_CONT);
            }
            Drive([&] { return r.send_pos == r.send_buf.size(); });
            written = r.send_pos == r.send_buf.size();
            if (!written)
                m_last_response = r.errbuf;
        }
        if (!written)
            throw EWinInetError("Error " + std::to_string(ERROR_INTERNET_CANNOT_CONNECT) + " (" +
                                Last_Response_Text() + ") posting to URL");
        m_progress.Bytes += n;
        Raise_Progress();
        if (QuickProgress)
            Show_Progress();
    }
    return true;
}

// Runs the three phases of a post in order: open, send the body, read the reply.
bool TSimpleHTTP::Post_Stream(String URL, TMemoryStream& Body, TStream& Reply)
{
    return Off_Thread([&] {
        bool ok = false;
        try {
            Open_Post(URL, int32_t(std::min<int64_t>(Body.Size(), INT32_MAX)));
            try {
                Write_Body(Body);
            } catch (...) {
                Close_Request();
                throw;
            }
            if (m_request && m_request->added) {
                CurlRequest& r = *m_request;
                // Set before the resume; otherwise on_read would find the buffer empty and pause
                // again, and the body would never end.
                r.send_ended = true;
                if (r.send_paused) {
                    r.send_paused = false;
                    curl_easy_pause(r.easy, CURLPAUSE_CONT);
                }
                r.last_activity = now_ms();
                // Read_Reply asks for the length first thing, which is known only once the reply's
                // head is here.
                Drive([&] { return r.headers_done; });
            }
            ok = Read_Reply(Reply);
        } catch (...) {
            Set_State(fsNoconnection);
            throw;
        }
        Set_State(fsNoconnection);
        return ok;
    });
}

// ---- system proxy ----

String Proxy_System_Text()
{
    auto env = [](const char* a, const char* b) {
        const char* v = std::getenv(a);
        if (!v || !*v)
            v = std::getenv(b);
        String s = v ? v : "";
        size_t scheme = s.find("://");
        if (scheme != String::npos)
            s.erase(0, scheme + 3);
        // The last '@' is searched for, so a password that contains one is removed as a whole.
        size_t at = s.rfind('@'); // never carry credentials into the proxy text
        if (at != String::npos)
            s.erase(0, at + 1);
        while (!s.empty() && s.back() == '/')
            s.pop_back();
        return s;
    };
    const String http = env("http_proxy", "HTTP_PROXY");
    const String https = env("https_proxy", "HTTPS_PROXY");
    if (http.empty())
        return String();
    if (https.empty() || https == http)
        return http;
    // Different proxies are joined in the form that Proxy_From_Text takes apart, such as
    // "http=a.example:3128;https=b.example:3129".
    return "http=" + http + ";https=" + https;
}

// Finds the proxy for plain http in either form of the text.
// "http=a.example:3128;https=b.example:3129" loses its prefix, then everything from the semicolon
// on, and gives host "a.example" and port 3128. On false Host is empty and Port is 0.
bool Proxy_From_Text(const String& Text, String& Host, int32_t& Port)
{
    Host.clear();
    Port = 0;
    String text = Text;
    // A loopback address anywhere in the text, even in the https part, rules the whole setting
    // out.
    if (text.empty() || text.find("127.0.0.1") != String::npos)
        return false;
    size_t at = text.find("http=");
    if (at != String::npos) {
        text.erase(0, at + 5);
        size_t semi = text.find(';');
        if (semi != String::npos)
            text.resize(semi);
    }
    size_t colon = text.find(':');
    if (colon == String::npos)
        return false;
    Host = text.substr(0, colon);
    const String port = text.substr(colon + 1);
    char* end = nullptr;
    long v = std::strtol(port.c_str(), &end, 10);
    // The whole rest must be a number from 0 to 65535; "80x" or "99999" gives port 0, while the
    // result is still true because a host was found.
    Port = (!port.empty() && end && *end == 0 && v >= 0 && v <= 65535) ? int32_t(v) : 0;
    return true;
}

bool Proxy_From_System(String& Host, int32_t& Port)
{
    return Proxy_From_Text(Proxy_System_Text(), Host, Port);
}

// ---- THTTP ----

THTTP::THTTP() : m_http(std::make_unique<TSimpleHTTP>()), m_result_file("/tmp/out.dat")
{
    ProxyServer = Net_Setting("ProxyServer", Default_Proxy_Server);
    m_http->SetEnableCache(false);
    // SetActive depends on this: request failures come back as false and through XferError.
    m_http->SilentExceptions = true;
    // The handlers are called through copies: one that deletes the component deletes them with it.
    m_http->OnTransferProgress = [this](TSimpleHTTP*, THTTPProgressInfo info) {
        if (const TXferStatus handler = XferStatus)
            handler(info);
    };
    m_http->XferError = [this](TXferErr error) {
        if (const TXferError handler = XferError)
            handler(error);
    };
}

// The flag is cleared before the engine stops, so code still waiting in SetActive or Post_Form
// finds it false as soon as its call returns. It can read the flag then because it shares
// ownership of it.
THTTP::~THTTP()
{
    *m_alive = false;
    // A running transfer writes into the memory stream, which goes before the engine would: the engine
    // stops it and waits for it first.
    m_http.reset();
}

// Only psAuto and psNone write the server and port; psProxy keeps what is set.
void THTTP::SetProxyStyle(TProxyStyle Value)
{
    m_proxy_style = Value;
    switch (Value) {
    case psAuto: {
        String host;
        int32_t port = 0;
        if (Proxy_From_System(host, port)) {
            ProxyServer = host;
            ProxyPort = port;
            m_proxy_used = true;
        } else {
            ProxyServer.clear();
            ProxyPort = 0;
            m_proxy_used = false;
        }
        break;
    }
    case psNone:
        ProxyServer.clear();
        ProxyPort = 0;
        m_proxy_used = false;
        break;
    case psProxy:
        m_proxy_used = true;
        break;
    }
}

// Turns the style into the engine's access kind and proxy name, such as "a.example:3128". It has
// to run before the request is made, because Make_Request reads the access then. With psAuto the
// system's proxy is looked up afresh, and if there is none the connection is direct.
void THTTP::Apply_Proxy()
{
    switch (m_proxy_style) {
    case psNone:
        m_http->SetResolveNames(rnLocal);
        m_http->ProxyName = ProxyServer + ":" + std::to_string(ProxyPort);
        break;
    case psProxy:
        m_http->SetResolveNames(rnProxy);
        m_http->ProxyName = ProxyServer + ":" + std::to_string(ProxyPort);
        break;
    case psAuto: {
        String host;
        int32_t port = 0;
        if (Proxy_From_System(host, port)) {
            ProxyServer = host;
            ProxyPort = port;
            m_http->SetResolveNames(rnProxy);
            m_http->ProxyName = ProxyServer + ":" + std::to_string(ProxyPort);
        } else {
            m_http->SetResolveNames(rnLocal);
        }
        break;
    }
    }
}

// Setting true runs the whole transfer before the setter returns; false only resets the state. The
// outcome is in m_succeeded, since no exception leaves here. After anything that can run handlers,
// the local alive flag must be tested before a member is used.
void THTTP::SetActive(bool Value)
{
    // A handler of the transfer, or anything the queue runs meanwhile, may delete the component: from then
    // on nothing here touches it.
    const std::shared_ptr<bool> alive = m_alive;
    m_succeeded = false;
    try {
        Apply_Proxy();
        // A blank URL sends no request and leaves m_succeeded false.
        const bool has_url = !trim(URL_Request).empty();
        switch (XferType) {
        case xtText: {
            // Kept on the stack so that the transfer's target outlives the component if a handler
            // deletes it.
            TMemoryStream stream;
            bool ok = true;
            if (Value) {
                m_active = false;
                if (has_url)
                    ok = m_http->Get(URL_Request, stream);
                if (!*alive)
                    return;
                m_succeeded = has_url && ok;
                m_active = true;
            } else {
                m_active = false;
            }
            // A failed request keeps the previous text. Without a request, or when switched off,
            // the stream is empty and the text is cleared.
            if (ok) {
                stream.SetPosition(0);
                m_result_text.Clear();
                m_result_text.LoadFromStream(stream);
            }
            break;
        }
        case xtFile:
            if (m_active) {
                m_active = false;
                Application_ProcessMessages();
                if (!*alive)
                    return;
            }
            if (Value) {
                // The reply goes into a file beside the target, which it replaces only when the transfer
                // ran to its end with a 2xx status: a cut or failed download leaves the old file as it
                // was, and a target that is a folder is never touched.
                const String part = Safe_Temp_Beside(m_result_file);
                bool ok = false;
                if (!part.empty()) {
                    {
                        // The inner block closes the file before it is committed or discarded
                        // below.
                        TFileStream file(part, fmCreate);
                        // A target that cannot be created gets no request: there is nowhere to put it.
                        if (file.IsOpen() && has_url) {
                            // Caught here and not by the outer handler, so that the temporary file
                            // is still discarded.
                            try {
                                ok = m_http->Get(URL_Request, file);
                            } catch (...) {
                                ok = false;
                            }
                        }
                    }
                    if (!*alive) {
                        Safe_Discard(part);
                        return;
                    }
                    if (ok) {
                        // Get is true for a complete reply of any status, such as a 404 page, so
                        // the code is checked before the target is replaced. A missing code gives
                        // 0 and counts as a failure.
                        const int32_t code = m_http->HeaderInfo().Query_Number(19);
                        ok = code >= 200 && code < 300;
                    }
                    // The comma expression discards the temporary file and then yields false.
                    ok = ok ? Safe_Commit(part, m_result_file) : (Safe_Discard(part), false);
                }
                m_succeeded = ok;
                m_active = true;
            }
            break;
        case xtStream:
            if (m_active) {
                m_active = false;
                Application_ProcessMessages();
                if (!*alive)
                    return;
            }
            // Emptied even when switching off, so an old reply does not outlast the state it
            // belonged to.
            m_mem_stream.Clear();
            if (Value) {
                if (has_url) {
                    const bool ok = m_http->Get(URL_Request, m_mem_stream);
                    if (!*alive)
                        return;
                    m_succeeded = ok;
                }
                if (!m_succeeded)
                    m_mem_stream.Clear(); // no partial reply passes for the whole one
                m_active = true;
            }
            break;
        }
    } catch (...) {
        // The engine is silent; nothing a request does may escape the property setter.
        if (*alive)
            m_active = Value;
    }
}

// Joins the lines with '&', one after the last included: "a=1" and "b=2" are sent as "a=1&b=2&".
// Nothing is encoded here, so the values must already be in form encoding.
void THTTP::Post_Form(const String& URL, const TStringList& Fields, TStringList& Reply)
{
    String body;
    for (const String& line : Fields.Strings)
        body += line + "&";
    TMemoryStream body_stream(std::vector<uint8_t>(body.begin(), body.end()));
    TMemoryStream reply_stream;
    // Replaces whatever optional headers the engine held; the guard below removes these again so
    // that later requests do not carry them.
    m_http->OptionalHeaders.Clear();
    m_http->OptionalHeaders.Add("Content-Type: application/x-www-form-urlencoded");
    // The component may be deleted while the form goes out (see SetActive); its headers go with it then.
    struct ClearHeaders
    {
        // May be used only while alive is true, because the engine goes together with the
        // component.
        TSimpleHTTP& h;
        std::shared_ptr<bool> alive;
        ~ClearHeaders()
        {
            if (*alive)
                h.OptionalHeaders.Clear();
        }
    } clear_headers{*m_http, m_alive};
    // If it throws, the guard still clears the headers and Reply keeps its old content. After it
    // only locals and Reply are used, so a deletion of the component during the post does no harm
    // here.
    m_http->Post_Stream(URL, body_stream, reply_stream);
    reply_stream.SetPosition(0);
    Reply.Clear();
    Reply.LoadFromStream(reply_stream);
}

} // namespace VCL_XferHttp
