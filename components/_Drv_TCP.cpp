/*
 * Opens a TCP connection to a dotted IPv4 address and waits with poll before each transfer over
 * it. Connect parses Host, waits for a non-blocking handshake and sets Sock and Connected
 * together. The other methods test Connected first, so they refuse to work until it has succeeded.
 * Send and Recv wait through Can_Write and Can_Read, which share wait_for. After Close the same
 * object may connect again.
 */
#include "_Drv_TCP.h"

#include "Net_Settings.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

const char* const Default_Host = "192.168.0.100";

bool parse_addr(const String& text, uint32_t& out)
{
    uint8_t bytes[4];
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        // The last part runs to the end of the text, so a fifth number is refused by the digit
        // test: 1.2.3.4.5 leaves "4.5" as the last part.
        const size_t end = i < 3 ? text.find('.', pos) : text.size();
        if (end == String::npos || end == pos)
            return false;
        const String part = text.substr(pos, end - pos);
        if (part.size() > 10 || part.find_first_not_of("0123456789") != String::npos)
            return false;
        bytes[i] = uint8_t(std::strtoull(part.c_str(), nullptr, 10) & 0xFF); // the low byte, as written
        pos = end + 1;
    }
    // The bytes are copied in written order, which is already network order on any host, so
    // Connect stores the result without htonl.
    std::memcpy(&out, bytes, 4);
    return true;
}

// Waits for the socket in the read or write set; poll has no descriptor-number limit.
bool wait_for(int fd, short events, int32_t timeout_ms)
{
    pollfd p{fd, events, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, timeout_ms < 0 ? 0 : timeout_ms);
    } while (rc < 0 && errno == EINTR);
    // An error or hang-up also counts as ready, so the caller's next socket call reports it at
    // once instead of the wait running out.
    return rc == 1 && (p.revents & (events | POLLERR | POLLHUP));
}

void set_nonblocking(int fd, bool on)
{
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

} // namespace

uint32_t Addr_From_Text(const String& Text)
{
    uint32_t addr = 0;
    return parse_addr(Text, addr) ? addr : 0;
}

TTCPClient::TTCPClient(void* Owner) : Host(Net_Setting("ModelServer", Default_Host))
{
    (void)Owner;
}

TTCPClient::~TTCPClient()
{
    if (Connected)
        Close();
}

bool TTCPClient::Connect(int32_t TimeoutMs)
{
    if (Connected)
        return false;
    uint32_t addr = 0;
    if (!parse_addr(Host, addr))
        return false;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
        return false;
    if (fd == 0) { // 0 stands for "closed": keep the socket on another number
        const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
        ::close(fd);
        if (moved < 0)
            return false;
        fd = moved;
    }
    set_nonblocking(fd, true);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(Port));
    sa.sin_addr.s_addr = addr;
    bool ok = false;
    const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    if (rc == 0) {
        ok = true;
    } else if (errno == EINPROGRESS && wait_for(fd, POLLOUT, TimeoutMs)) {
        // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded, for
        // example 0 or ECONNREFUSED.
        int err = 0;
        socklen_t len = sizeof err;
        ok = getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    set_nonblocking(fd, false);
    Connected = ok;
    if (ok) {
        Sock = fd;
    } else {
        ::close(fd);
        Sock = 0;
    }
    return Connected;
}

bool TTCPClient::Close()
{
    if (!Connected)
        return false;
    const bool ok = ::close(Sock) == 0;
    Sock = 0;
    Connected = false;
    return ok;
}

bool TTCPClient::Can_Read(int32_t TimeoutMs)
{
    return Connected && wait_for(Sock, POLLIN, TimeoutMs);
}

bool TTCPClient::Can_Write(int32_t TimeoutMs)
{
    return Connected && wait_for(Sock, POLLOUT, TimeoutMs);
}

bool TTCPClient::Send(const void* Data, int32_t Len, int32_t TimeoutMs)
{
    if (!Connected)
        return false;
    if (!Can_Write(TimeoutMs))
        return Len == 0;
    if (Len <= 0)
        return Len == 0;
    // One send call of all the bytes, but never longer than the limit: a peer that stops reading would hold
    // a blocking send for ever once the socket buffer is full.
    int flags = MSG_NOSIGNAL;
    // A zero timeval would mean no limit at all, so a limit of 0 or less uses MSG_DONTWAIT
    // instead. 2500 ms becomes 2 s and 500000 us.
    if (TimeoutMs > 0) {
        const timeval tv{TimeoutMs / 1000, (TimeoutMs % 1000) * 1000};
        setsockopt(Sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    } else {
        flags |= MSG_DONTWAIT;
    }
    const ssize_t n = ::send(Sock, Data, size_t(Len), flags);
    // False can also follow a partial send, so repeating the call with the same data may deliver
    // some bytes twice.
    return n == Len;
}

int32_t TTCPClient::Recv(void* Buf, int32_t Size, int32_t TimeoutMs)
{
    if (!Connected || Size <= 0)
        return 0;
    // The socket is blocking, so this wait is what bounds recv. One call takes what has arrived,
    // perhaps less than Size.
    if (!Can_Read(TimeoutMs))
        return 0;
    const ssize_t n = ::recv(Sock, Buf, size_t(Size), 0);
    return n < 0 ? -1 : int32_t(n);
}
