// The uploader's client socket: IPv4/IPv6 TCP by host name, optionally wrapped in TLS. The socket never
// blocks: every wait is a poll of at most one slice, so a stop is seen between any two of them.
#include "VCL_WebXfer_Socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace VCL_WebXfer {

namespace {

// The codes the status texts are keyed by.
int32_t winsock_code(int err)
{
    switch (err) {
    case EINTR:
        return 10004;
    case EBADF:
        return 10009;
    case EACCES:
        return 10013;
    case EFAULT:
        return 10014;
    case EINVAL:
        return 10022;
    case EMFILE:
        return 10024;
    case EINPROGRESS:
        return 10036;
    case EALREADY:
        return 10037;
    case ENOTSOCK:
        return 10038;
    case EMSGSIZE:
        return 10040;
    case EADDRINUSE:
        return 10048;
    case EADDRNOTAVAIL:
        return 10049;
    case ENETDOWN:
        return 10050;
    case ENETUNREACH:
        return 10051;
    case ENETRESET:
        return 10052;
    case ECONNABORTED:
        return 10053;
    case EPIPE:
        return 10053;
    case ECONNRESET:
        return 10054;
    case ENOBUFS:
        return 10055;
    case EISCONN:
        return 10056;
    case ENOTCONN:
        return 10057;
    case ESHUTDOWN:
        return 10058;
    case EAGAIN:
        return 10060; // a send or receive time limit ran out
    case ETIMEDOUT:
        return 10060;
    case ECONNREFUSED:
        return 10061;
    case EHOSTDOWN:
        return 10064;
    case EHOSTUNREACH:
        return 10065;
    default:
        return err; // shown as "Unknown Code"
    }
}

bool is_ip_literal(const String& host)
{
    in6_addr a6;
    in_addr a4;
    return inet_pton(AF_INET, host.c_str(), &a4) == 1 || inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

// OpenSSL writes to the socket with write(2), so a peer that has gone away would raise SIGPIPE and end the
// program. The signal is held back for this thread during each TLS call, and one it raised is taken away.
class SigpipeGuard
{
public:
    SigpipeGuard()
    {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        m_was_pending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_set, &m_old);
    }
    ~SigpipeGuard()
    {
        const int saved = errno;
        if (!m_was_pending) {
            const timespec zero{0, 0};
            while (sigtimedwait(&m_set, nullptr, &zero) > 0) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
        errno = saved;
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t m_set;
    sigset_t m_old;
    bool m_was_pending = false;
};

// The system error behind a failed TLS call.
int tls_errno(SSL* ssl, int rc)
{
    switch (SSL_get_error(ssl, rc)) {
    case SSL_ERROR_SYSCALL:
        return errno ? errno : ECONNRESET;
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
        return EAGAIN;
    default:
        return ECONNABORTED;
    }
}

int64_t now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits up to ms for the socket to take (or give) bytes; the caller looks at its stop and limits after.
void wait_ready(int fd, bool for_read, int32_t ms)
{
    pollfd p{fd, short(for_read ? POLLIN : POLLOUT), 0};
    ::poll(&p, 1, std::max<int32_t>(ms, 0));
}

// One lookup, shared by the waiting open and the thread that runs it: the side that is left frees the
// answer, so an open that was stopped may go at once.
struct LookupJob
{
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool abandoned = false;
    int rc = EAI_FAIL;
    addrinfo* result = nullptr;
};

} // namespace

XferSocket::~XferSocket()
{
    Close();
}

void XferSocket::Report(int err)
{
    if (OnError)
        OnError(winsock_code(err));
}

int XferSocket::Lookup(const String& host, const String& service, int32_t timeout_ms, addrinfo** result)
{
    *result = nullptr;
    auto found_or_not = [&](int rc) { return rc == 0 && *result ? 0 : Host_Not_Found; };
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // An address written out needs no lookup, and no thread.
    if (is_ip_literal(host)) {
        hints.ai_flags = AI_NUMERICHOST;
        return found_or_not(::getaddrinfo(host.c_str(), service.c_str(), &hints, result));
    }
    // getaddrinfo cannot be stopped, so it runs on a thread of its own that a stopped open leaves behind.
    auto job = std::make_shared<LookupJob>();
    try {
        std::thread([job, host, service, hints] {
            addrinfo* found = nullptr;
            const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
            std::lock_guard<std::mutex> lock(job->mutex);
            if (job->abandoned) {
                if (rc == 0 && found)
                    freeaddrinfo(found);
                return;
            }
            job->rc = rc;
            job->result = rc == 0 ? found : nullptr;
            job->done = true;
            job->cv.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the lookup holds the open, as the system's own would.
        return found_or_not(::getaddrinfo(host.c_str(), service.c_str(), &hints, result));
    }
    const int64_t until = timeout_ms > 0 ? now_ms() + timeout_ms : 0;
    std::unique_lock<std::mutex> lock(job->mutex);
    while (!job->cv.wait_for(lock, std::chrono::milliseconds(Send_Slice_Ms), [&] { return job->done; })) {
        lock.unlock();
        const bool stopped = OnIdle && !OnIdle();
        const bool late = until && now_ms() >= until;
        lock.lock();
        if ((stopped || late) && !job->done) {
            job->abandoned = true;
            return stopped ? ECONNABORTED : ETIMEDOUT;
        }
    }
    *result = job->result;
    return found_or_not(job->rc);
}

bool XferSocket::Open(const String& host, int32_t port, bool tls, int32_t timeout_ms)
{
    Close();
    addrinfo* res = nullptr;
    const int lookup_err =
        host.empty() ? Host_Not_Found : Lookup(host, std::to_string(port & 0xFFFF), timeout_ms, &res);
    if (lookup_err != 0) {
        Report(lookup_err);
        return false;
    }
    int last_err = ECONNREFUSED;
    for (addrinfo* ai = res; ai && m_fd < 0; ai = ai->ai_next) {
        int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (fd < 0) {
            last_err = errno;
            continue;
        }
        int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            // The wait is cut into slices so that a stop is seen meanwhile.
            const int64_t until = timeout_ms > 0 ? now_ms() + timeout_ms : 0;
            pollfd p{fd, POLLOUT, 0};
            for (;;) {
                p.revents = 0;
                rc = ::poll(&p, 1, Send_Slice_Ms);
                if (rc != 0)
                    break;
                if (OnIdle && !OnIdle()) {
                    rc = -1;
                    errno = ECONNABORTED;
                    break;
                }
                if (until && now_ms() >= until)
                    break;
            }
            if (rc == 1) {
                int so_err = 0;
                socklen_t len = sizeof so_err;
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_err, &len);
                rc = so_err == 0 ? 0 : -1;
                errno = so_err;
            } else if (rc == 0) {
                errno = ETIMEDOUT;
                rc = -1;
            }
        }
        if (rc != 0) {
            last_err = errno;
            ::close(fd);
            continue;
        }
        m_fd = fd;
    }
    freeaddrinfo(res);
    if (m_fd < 0) {
        Report(last_err);
        return false;
    }
    if (tls && !Start_Tls(host, timeout_ms)) {
        Close();
        return false;
    }
    // The kernel sizes the send buffer to the line (bytes in flight grow with the round trip), but of a
    // request it holds no more than Send_Queue_Bytes not yet sent: the progress then tells what went on the
    // line rather than what was queued, a stalled peer is seen once that little is waiting, and the wait for
    // the reply after the last byte stays short.
    const int queue_bytes = Send_Queue_Bytes;
    setsockopt(m_fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &queue_bytes, sizeof queue_bytes);
    return true;
}

bool XferSocket::Start_Tls(const String& host, int32_t timeout_ms)
{
    m_ctx = SSL_CTX_new(TLS_client_method());
    if (!m_ctx)
        return false;
    SSL_CTX_set_min_proto_version(m_ctx, TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(m_ctx);
    SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER, nullptr);
    m_ssl = SSL_new(m_ctx);
    if (!m_ssl)
        return false;
    // A write that runs into the send slice returns what whole records went out; the rest is written again
    // from where it stopped.
    SSL_set_mode(m_ssl, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_ENABLE_PARTIAL_WRITE);
    X509_VERIFY_PARAM* param = SSL_get0_param(m_ssl);
    if (is_ip_literal(host)) {
        X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
    } else {
        SSL_set_tlsext_host_name(m_ssl, host.c_str());
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
    }
    SSL_set_fd(m_ssl, m_fd);
    // The limit holds for the handshake as a whole: a peer that sends a byte now and then, each within the
    // silence limit, would otherwise hold the open for as long as it likes, before anything is
    // authenticated.
    const int64_t until = timeout_ms > 0 ? now_ms() + timeout_ms : 0;
    int rc, e;
    for (;;) {
        ERR_clear_error();
        {
            SigpipeGuard guard;
            rc = SSL_connect(m_ssl);
            e = rc == 1 ? SSL_ERROR_NONE : SSL_get_error(m_ssl, rc);
        }
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE)
            break;
        const int32_t left = until ? int32_t(std::max<int64_t>(until - now_ms(), 0)) : Send_Slice_Ms;
        wait_ready(m_fd, e == SSL_ERROR_WANT_READ, std::min(left, Send_Slice_Ms));
        if (OnIdle && !OnIdle()) {
            m_last_tls_error = "TLS handshake stopped";
            Report(ECONNABORTED);
            return false;
        }
        if (until && now_ms() >= until) {
            m_last_tls_error = "TLS handshake timed out";
            Report(ETIMEDOUT);
            return false;
        }
    }
    if (rc != 1 || SSL_get_verify_result(m_ssl) != X509_V_OK) {
        m_last_tls_error = ERR_reason_error_string(ERR_peek_last_error())
                               ? ERR_reason_error_string(ERR_peek_last_error())
                               : "TLS handshake failed";
        ERR_clear_error();
        Report(ECONNABORTED);
        return false;
    }
    return true;
}

int64_t XferSocket::Send(const void* data, int64_t len)
{
    if (m_fd < 0) {
        Report(ENOTCONN);
        return -1;
    }
    if (len <= 0)
        return 0;
    // As much as the peer takes within one slice: the socket is waited for whenever it is full, and what it
    // took meanwhile is the count.
    const auto* bytes = static_cast<const uint8_t*>(data);
    const int64_t until = now_ms() + Send_Slice_Ms;
    int64_t taken = 0;
    while (taken < len) {
        bool want_read = false;
        if (m_ssl) {
            ERR_clear_error();
            errno = 0;
            int n, e = SSL_ERROR_NONE, err = 0;
            {
                SigpipeGuard guard;
                n = SSL_write(m_ssl, bytes + taken, int(std::min<int64_t>(len - taken, INT32_MAX)));
                if (n <= 0) {
                    e = SSL_get_error(m_ssl, n);
                    err = tls_errno(m_ssl, n);
                }
            }
            if (n > 0) {
                taken += n;
                continue;
            }
            if (err != EAGAIN) {
                if (taken > 0)
                    return taken; // the failure shows at the next call
                Report(err);
                return -1;
            }
            want_read = e == SSL_ERROR_WANT_READ;
        } else {
            const ssize_t n = ::send(m_fd, bytes + taken, size_t(len - taken), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                taken += n;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                if (taken > 0)
                    return taken;
                Report(errno);
                return -1;
            }
        }
        const int64_t left = until - now_ms();
        if (left <= 0)
            break;
        wait_ready(m_fd, want_read, int32_t(left));
    }
    return taken;
}

int XferSocket::Wait_Readable(int32_t timeout_ms)
{
    if (m_fd < 0)
        return -1;
    if (m_ssl && SSL_pending(m_ssl) > 0)
        return 1;
    pollfd p{m_fd, POLLIN, 0};
    int rc = ::poll(&p, 1, timeout_ms);
    if (rc < 0)
        return errno == EINTR ? 0 : -1;
    return rc > 0 ? 1 : 0;
}

int64_t XferSocket::Unsent() const
{
    int queued = 0;
    if (m_fd < 0 || ::ioctl(m_fd, SIOCOUTQ, &queued) != 0 || queued < 0)
        return 0;
    return queued;
}

int64_t XferSocket::Recv(void* buffer, int64_t size)
{
    if (m_fd < 0)
        return -1;
    if (m_ssl) {
        ERR_clear_error();
        errno = 0;
        int n, e = 0, err = 0;
        {
            SigpipeGuard guard;
            n = SSL_read(m_ssl, buffer, int(std::min<int64_t>(size, INT32_MAX)));
            if (n <= 0) {
                e = SSL_get_error(m_ssl, n);
                err = tls_errno(m_ssl, n);
            }
        }
        if (n > 0)
            return n;
        if (e == SSL_ERROR_ZERO_RETURN)
            return 0;
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE)
            return -2;
        Report(err);
        return -1;
    }
    ssize_t n = ::recv(m_fd, buffer, size_t(size), MSG_DONTWAIT);
    if (n < 0) {
        if (errno == EAGAIN || errno == EINTR)
            return -2;
        Report(errno);
        return -1;
    }
    return n;
}

void XferSocket::Close()
{
    if (m_ssl) {
        {
            SigpipeGuard guard;
            SSL_shutdown(m_ssl);
        }
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    if (m_ctx) {
        SSL_CTX_free(m_ctx);
        m_ctx = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void XferSocket::Abort()
{
    if (m_fd >= 0) {
        const linger now{1, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    // No closing notice either: the peer learns of the stop from the reset.
    if (m_ssl) {
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    Close();
}

int64_t XferSocket::Now_Ms()
{
    return now_ms();
}

} // namespace VCL_WebXfer
