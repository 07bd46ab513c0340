// A minimal IPv4 TCP client with a time limit on every step: a non-blocking connect waited for with select,
// then blocking sends and receives, each started only when the socket is ready within its limit (a send
// also ends when its limit runs out before the peer took every byte).
// Host names are not resolved: Host is a dotted IPv4 address.
#pragma once

#include "Types.h"

#include <cstdint>

class TTCPClient
{
public:
    explicit TTCPClient(void* Owner = nullptr);
    ~TTCPClient();
    TTCPClient(const TTCPClient&) = delete;
    TTCPClient& operator=(const TTCPClient&) = delete;

    String Host;
    int32_t Port = 8081;
    int Sock = 0; // 0 when closed
    bool Connected = false;

    bool Connect(int32_t TimeoutMs);
    bool Close();
    bool Send(const void* Data, int32_t Len, int32_t TimeoutMs);
    // Bytes received; 0 when nothing came in time, the peer closed, or not connected; negative on an error.
    int32_t Recv(void* Buf, int32_t Size, int32_t TimeoutMs);
    bool Can_Read(int32_t TimeoutMs);
    bool Can_Write(int32_t TimeoutMs);
};

// The address in network byte order: a.b.c.d gives the bytes a, b, c, d on the wire. Text that is not four
// dot-separated decimal numbers gives 0, which Connect refuses.
uint32_t Addr_From_Text(const String& Text);
