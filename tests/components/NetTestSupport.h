// Servers the network tests start on 127.0.0.1 and stop: the demo shop (python3) and a tiny capture server
// that records the bytes of each request and answers with a fixed reply.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace nettest {

// The tests talk to 127.0.0.1 only: a proxy from the environment must not take their requests.
inline const bool proxy_env_cleared = [] {
    for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(v);
    return true;
}();

inline std::string source_dir()
{
    const char* s = std::getenv("QN_SOURCE_DIR");
    return s ? std::string(s)
             : std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().string();
}

// A fresh folder under the temporary folder, removed with the object.
struct TempDir
{
    std::filesystem::path path;
    TempDir()
    {
        const char* t = std::getenv("TMPDIR");
        std::string tmpl = std::string(t && *t == '/' ? t : "/tmp") + "/qn_net_XXXXXX";
        path = mkdtemp(tmpl.data());
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// Held by every test that starts a process under a name the program looks for among all of the user's
// processes (llama-server), or needs none of that name running: ctest runs tests of several programs side
// by side, and one test's server would be another's "already running". The lock file sits in /tmp whatever
// TMPDIR says, so that every test process finds the same one.
struct ProcessNameLock
{
    int fd = -1;
    explicit ProcessNameLock(const std::string& name)
    {
        fd = ::open(("/tmp/qn_test_process_" + name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        while (fd >= 0 && ::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~ProcessNameLock()
    {
        if (fd >= 0)
            ::close(fd);
    }
    ProcessNameLock(const ProcessNameLock&) = delete;
    ProcessNameLock& operator=(const ProcessNameLock&) = delete;
};

inline void write_random_file(const std::string& name, size_t size, unsigned seed = 7)
{
    std::mt19937_64 rng(seed);
    std::ofstream f(name, std::ios::binary);
    std::vector<uint64_t> block(8192);
    size_t left = size;
    while (left) {
        for (auto& v : block)
            v = rng();
        size_t n = std::min(left, block.size() * 8);
        f.write(reinterpret_cast<const char*>(block.data()), std::streamsize(n));
        left -= n;
    }
}

inline std::string read_file(const std::string& name)
{
    std::ifstream f(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Starts a Python 3 server script that prints "PORT <n>" once it listens; pid is -1 when it did not start.
// Returns the port, 0 when the server ended or closed its output without announcing one. A loaded machine
// may take many seconds to start Python, so the wait is for the announcement or the server's end; the
// bound only ends a wait on a server that hangs before it announces.
inline int start_port_server(std::vector<std::string> args, pid_t& pid)
{
    int fds[2];
    pid = -1;
    // Not inherited by programs other threads start meanwhile: the server's end of the pipe is the only
    // one, so that its end is seen.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return 0;
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    if (posix_spawnp(&pid, "python3", &fa, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    std::string line;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    char c;
    while (pid > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fds[0], POLLIN, 0};
        const int r = poll(&p, 1, int(left.count()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r != 1)
            break;
        const ssize_t n = read(fds[0], &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != 1 || c == '\n')
            break;
        line += c;
    }
    close(fds[0]);
    return line.rfind("PORT ", 0) == 0 ? std::atoi(line.c_str() + 5) : 0;
}

// The demo shop on a free port; stopped (SIGTERM, then waited for) by the destructor.
class DemoShop
{
public:
    explicit DemoShop(const std::string& root, std::vector<std::string> extra = {})
    {
        // The uploads go to a folder of this shop's, not to the shared runtime folder.
        std::string store = std::filesystem::temp_directory_path().string() + "/qn_shop_store_XXXXXX";
        if (::mkdtemp(store.data()))
            m_store = store;
        std::vector<std::string> args = {
            "python3", source_dir() + "/tools/demo-shop/server.py", "--port", "0", "--root", root};
        if (!m_store.empty())
            args.insert(args.end(), {"--store", m_store + "/uploads"});
        args.insert(args.end(), extra.begin(), extra.end());
        m_port = start_port_server(args, m_pid);
    }
    ~DemoShop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int st;
            waitpid(m_pid, &st, 0);
        }
        std::error_code ec;
        if (!m_store.empty())
            std::filesystem::remove_all(m_store, ec);
    }
    int port() const { return m_port; }
    std::string base() const { return "127.0.0.1:" + std::to_string(m_port); }
    std::string store() const { return m_store + "/uploads"; }
    std::string url(const std::string& path) const { return "http://" + base() + path; }

private:
    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_store;
};

// A listening socket on a free port of 127.0.0.1; the socket options are set before bind (a small receive
// buffer must be set then to take effect).
inline int listen_loopback(int backlog, int& port, int rcvbuf = 0)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (rcvbuf > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, backlog);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// A request read from the connection c up to the blank line after its head. It ends early when the peer
// closes, or when it stays silent for silence_ms; given a stop flag, silence is waited out until the flag
// is set.
inline std::string read_request_head(int c, int silence_ms, const std::atomic<bool>* stop = nullptr)
{
    std::string head;
    char buf[8192];
    while (head.find("\r\n\r\n") == std::string::npos && !(stop && *stop)) {
        pollfd q{c, POLLIN, 0};
        if (poll(&q, 1, silence_ms) != 1) {
            if (stop)
                continue;
            break;
        }
        const ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        head.append(buf, size_t(n));
    }
    return head;
}

// Accepts connections one after the other; each request is read up to the end of its announced body (or until
// the peer closes or stays silent for a second), stored, and answered with `reply`.
class CaptureServer
{
public:
    explicit CaptureServer(std::string reply) : m_reply(std::move(reply))
    {
        m_fd = listen_loopback(8, m_port);
        m_thread = std::thread([this] { run(); });
    }
    ~CaptureServer()
    {
        m_stop = true;
        shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
        m_thread.join();
    }
    int port() const { return m_port; }
    std::vector<std::string> requests()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_requests;
    }

private:
    static size_t announced_end(const std::string& s)
    {
        size_t blank = s.find("\r\n\r\n");
        if (blank == std::string::npos)
            return std::string::npos;
        std::string head = s.substr(0, blank);
        for (auto& c : head)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        size_t at = head.find("content-length:");
        size_t length = at == std::string::npos ? 0 : std::strtoull(head.c_str() + at + 15, nullptr, 10);
        return blank + 4 + length;
    }
    void run()
    {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 100) != 1)
                continue;
            int c = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            std::string got;
            char buf[65536];
            for (;;) {
                pollfd q{c, POLLIN, 0};
                if (poll(&q, 1, 1000) != 1)
                    break;
                ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                got.append(buf, size_t(n));
                size_t end = announced_end(got);
                if (end != std::string::npos && got.size() >= end)
                    break;
            }
            {
                std::lock_guard<std::mutex> g(m_lock);
                m_requests.push_back(got);
            }
            // A \x01 in the reply splits it: the parts go out 100 ms apart.
            size_t from = 0;
            while (from <= m_reply.size() && !m_reply.empty()) {
                size_t cut = m_reply.find('\x01', from);
                const std::string part =
                    m_reply.substr(from, cut == std::string::npos ? std::string::npos : cut - from);
                send(c, part.data(), part.size(), MSG_NOSIGNAL);
                if (cut == std::string::npos)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                from = cut + 1;
            }
            close(c);
        }
    }

    std::string m_reply;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_lock;
    std::vector<std::string> m_requests;
};

} // namespace nettest

namespace nettest {

// A self-signed certificate for 127.0.0.1 (cert.pem, key.pem in dir); false when openssl is missing.
inline bool make_loopback_cert(const std::string& dir)
{
    const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                            "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
                            dir + "/key.pem' -out '" + dir + "/cert.pem' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

} // namespace nettest

namespace nettest {

// A peer that keeps a client's TLS handshake waiting: it takes each connection, reads whatever the client
// sends, and answers one byte of a server hello (a record that announces 16 KiB) each Pace_Ms, never enough
// to end the handshake, until the client hangs up; after Max_Steps it hangs up itself, so that a client that
// waits for ever still ends. Its steps run on while it lives, connection or not, so that a test can tell the
// client's time in the peer's own steps, which a busy machine stretches for both sides alike.
class HandshakeTrickler
{
public:
    static constexpr int Pace_Ms = 100;
    static constexpr int Max_Steps = 150;

    HandshakeTrickler()
    {
        m_fd = listen_loopback(4, m_port);
        m_thread = std::thread([this] { run(); });
    }
    ~HandshakeTrickler()
    {
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }
    HandshakeTrickler(const HandshakeTrickler&) = delete;
    HandshakeTrickler& operator=(const HandshakeTrickler&) = delete;

    int port() const { return m_port; }
    // Steps of Pace_Ms since the peer started.
    int steps() const { return m_steps; }
    // The step at which the last client hung up; -1 while none has.
    int hang_up_step() const { return m_hang_up; }
    // Bytes of the hello sent in all.
    int bytes_sent() const { return m_bytes; }
    int connections() const { return m_connections; }

private:
    void run()
    {
        // A handshake record (22), TLS 1.2, 16,384 bytes long, holding a server hello (2); zeros after that.
        const unsigned char hello_head[] = {0x16, 0x03, 0x03, 0x40, 0x00, 0x02, 0x00, 0x3f, 0xfc, 0x03, 0x03};
        int c = -1;
        size_t at = 0;
        auto next = std::chrono::steady_clock::now();
        while (!m_stop) {
            next += std::chrono::milliseconds(Pace_Ms);
            // Until the step is due: take a client, and read what it sends; a read of nothing is a hang-up.
            for (;;) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    next - std::chrono::steady_clock::now());
                if (left.count() <= 0 || m_stop)
                    break;
                pollfd p[2] = {{m_fd, POLLIN, 0}, {c, POLLIN, 0}};
                if (poll(p, c >= 0 ? 2 : 1, int(left.count())) <= 0)
                    continue;
                if (p[0].revents & POLLIN) {
                    const int n = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                    if (n >= 0 && m_steps >= Max_Steps) {
                        close(n);
                    } else if (n >= 0) {
                        if (c >= 0)
                            close(c);
                        c = n;
                        at = 0;
                        ++m_connections;
                    }
                }
                if (c >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
                    char buf[4096];
                    const ssize_t n = recv(c, buf, sizeof buf, MSG_DONTWAIT);
                    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                        close(c);
                        c = -1;
                        m_hang_up = m_steps.load();
                    }
                }
            }
            if (++m_steps >= Max_Steps && c >= 0) {
                close(c);
                c = -1;
            }
            if (c >= 0) {
                const unsigned char b = at < sizeof hello_head ? hello_head[at] : 0;
                if (send(c, &b, 1, MSG_NOSIGNAL) == 1) {
                    ++at;
                    ++m_bytes;
                }
            }
        }
        if (c >= 0)
            close(c);
    }

    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_steps{0};
    std::atomic<int> m_hang_up{-1};
    std::atomic<int> m_bytes{0};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

} // namespace nettest
