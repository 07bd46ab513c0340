// The uploader's client socket (private to VCL_WebXfer): connect by host name and port, send returning the
// count taken (negative on error), wait for and receive waiting bytes, close, and an error event that carries
// the Windows Sockets code of the failure.
#pragma once

#include "Types.h"

#include <cstdint>
#include <functional>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace VCL_WebXfer {

class XferSocket
{
public:
    XferSocket() = default;
    ~XferSocket();
    XferSocket(const XferSocket&) = delete;
    XferSocket& operator=(const XferSocket&) = delete;

    std::function<void(int32_t Code)> OnError;
    // Called between the short waits of a connect; false gives the connect up (the transfer was stopped).
    std::function<bool()> OnIdle;

    // Connects within timeout_ms (0: the system's limit); with tls the peer's certificate and name are
    // verified.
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
    bool Start_Tls(const String& host);
    void Report(int err);

    int m_fd = -1;
    SSL_CTX* m_ctx = nullptr;
    SSL* m_ssl = nullptr;
    String m_last_tls_error;
};

} // namespace VCL_WebXfer
