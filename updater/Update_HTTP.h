// The updater's own HTTP component: the one-call transfer of the main program cut down to what the updater
// does, a download with progress, into memory (the small signature) or streamed into a file (the package).
// Setting Active runs the transfer to its end (the message queue is pumped from the progress report) and
// never throws. Every transfer has a size cap and an overall deadline, and an https address is never
// followed down to plain http.
#pragma once

#include "Types.h"

#include <cstdint>
#include <functional>
#include <vector>

enum TProxyStyle : uint8_t
{
    psAuto, // the system's proxy (the proxy variables of the environment)
    psNone
};

struct THTTPProgressInfo
{
    int64_t Bytes = 0;
    int64_t Total = 0; // the length the server announced; 0 when it announced none
    uint8_t State = 0; // 0 started, 1 transferring, 2 complete, 3 aborted
};

using TXferStatus = std::function<void(const THTTPProgressInfo&)>;

class THTTP
{
public:
    String URL_Request;
    TProxyStyle ProxyStyle = psAuto;
    String AgentName;
    // Most bytes a reply may bring; a longer one, announced or not, fails before it is held.
    int64_t Reply_Cap = int64_t(512) << 20;
    // The whole transfer ends after this long, however steadily bytes still trickle in.
    int64_t Deadline_Ms = 20 * 60 * 1000;
    // When set, the reply body is streamed into this new file (made here, mode 0600) instead of memory; a
    // transfer that fails removes it.
    String File_Name;
    TXferStatus XferStatus;

    bool Active() const { return m_active; }
    void SetActive(bool on);
    void Cancel() { m_abort = true; }
    // The reply body of the last memory transfer (empty when it failed).
    std::vector<uint8_t>& MemStream() { return m_mem; }
    // True when the last transfer ran to its end: a 2xx status and every announced byte.
    bool Succeeded() const { return m_succeeded; }
    const String& Last_Error() const { return m_error; }

private:
    void Run();
    // Closes the body's file; removes it unless keep, which turns false when the file cannot be kept.
    void finish_file(bool& keep);

    bool m_active = false;
    bool m_abort = false;
    bool m_succeeded = false;
    String m_error;
    std::vector<uint8_t> m_mem;
    int m_fd = -1;
    int64_t m_received = 0;
    THTTPProgressInfo m_progress;

    friend struct HttpCallbacks;
};
