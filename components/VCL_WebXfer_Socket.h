// The uploader's client socket (private to VCL_WebXfer): connect by host name and port, send returning the
// count taken (negative on error), wait for and receive waiting bytes, close, and an error event that carries
// the Windows Sockets code of the failure. No call waits longer than a short slice without asking OnIdle
// whether to go on, so a stop is taken within a slice at every step, before anything is authenticated too.
#pragma once

#include "Types.h"

#include <cstdint>
#include <functional>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
struct addrinfo;

namespace VCL_WebXfer {

class XferSocket
{
public:
    XferSocket() = default;
    ~XferSocket();
    XferSocket(const XferSocket&) = delete;
    XferSocket& operator=(const XferSocket&) = delete;

    std::function<void(int32_t Code)> OnError;
    // Called between the short waits of Open (the name lookup, the connect, the TLS handshake); false gives
    // the open up (the transfer was stopped).
    std::function<bool()> OnIdle;

    // Looks the host up, connects and, with tls, makes the TLS handshake, verifying the peer's certificate
    // and name. timeout_ms (0: the system's limit) bounds the lookup and the connect, and the handshake as a
    // whole: a peer that trickles its handshake a byte at a time does not hold it longer.
    bool Open(const String& host, int32_t port, bool tls, int32_t timeout_ms);
    bool Is_Open() const { return m_fd >= 0; }
    // Bytes taken, at most len; 0 when the peer took nothing within the send slice; negative on an error.
    // A send never holds the caller longer than the slice, so the caller can keep its window alive.
    int64_t Send(const void* data, int64_t len);
    static constexpr int32_t Send_Slice_Ms = 20;
    // Most of a request the socket holds that is not yet on the line; the buffer for bytes in flight is
    // left to the kernel, so one connection is not capped below the line at any round-trip time.
    static constexpr int32_t Send_Queue_Bytes = 256 * 1024;
    // Bytes sent that the peer has not acknowledged yet (what the system still holds of them); 0 when
    // closed or unknown.
    int64_t Unsent() const;
    // 1 readable, 0 nothing within the limit, -1 closed or failed.
    int Wait_Readable(int32_t timeout_ms);
    // Bytes read; 0 when the peer closed; -2 nothing waiting; -1 on an error.
    int64_t Recv(void* buffer, int64_t size);
    void Close();
    // Closes at once, dropping what the system still holds to send: a stopped transfer sends nothing more.
    void Abort();
    const String& Last_Tls_Error() const { return m_last_tls_error; }
    int Handle() const { return m_fd; }

    static int64_t Now_Ms();

private:
    // 0 with the addresses in result; Host_Not_Found, or the system error of a stop (ECONNABORTED) or of the
    // limit (ETIMEDOUT).
    int Lookup(const String& host, const String& service, int32_t timeout_ms, ::addrinfo** result);
    static constexpr int Host_Not_Found = 11001; // the Windows Sockets code of an unknown host
    bool Start_Tls(const String& host, int32_t timeout_ms);
    void Report(int err);

    int m_fd = -1;
    SSL_CTX* m_ctx = nullptr;
    SSL* m_ssl = nullptr;
    String m_last_tls_error;
};

} // namespace VCL_WebXfer
