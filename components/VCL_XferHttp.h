// The one-call HTTP client: THTTP fetches an address into text lines, a file or a memory stream, or posts a
// form, reporting progress after every block read. TSimpleHTTP does the requests in steps (open, send, read
// in BlockSize pieces, streamed body writes) over libcurl; the session stays open across requests. HTTPS
// certificates and host names are always verified.
// Get and Post_Stream run the request on a thread of their own while the calling thread keeps handling its
// messages, so a transfer goes on under a modal dialog opened meanwhile; the events (progress, state,
// OnConnected, XferError) and the progress bars are raised on the calling thread, in order, all before the
// call returns. The component and its target stream must not be touched until then; the component may be
// deleted meanwhile (a handler closes the window that owns it), which stops the call: its later events are
// dropped and it returns false.
#pragma once

#include "Classes.h"
#include "Types.h"
#include "VCL_SimpleFTP_wininetcontrol.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

namespace VCL_XferHttp {

enum TXferType : uint8_t
{
    xtText,
    xtFile,
    xtStream
};
enum TProxyStyle : uint8_t
{
    psAuto,
    psNone,
    psProxy
};
enum TXferErr : uint8_t
{
    xeNone,
    xeConnectErr
};

struct THTTPProgressInfo
{
    // 64-bit: a package or a photo archive may pass 2 GiB.
    int64_t Bytes = 0;
    int64_t Total = 0; // Content-Length when receiving, the body size when sending, 0 when unknown
    uint8_t State = 0; // 0 started, 1 transferring, 2 complete, 3 aborted
    String Text1, Text2, Text3, Text4, Text5;
    uint8_t Direction = 0; // 1 sending a body, 0 receiving
};

class ESimpleHTTPError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TSimpleHTTP;
using THTTPTransferProgressEvent = std::function<void(TSimpleHTTP* Sender, THTTPProgressInfo ProgressInfo)>;
using TXferError = std::function<void(TXferErr Error)>;
using TXferStatus = std::function<void(THTTPProgressInfo XsStates)>;

class THTTPHeaderInfo
{
public:
    explicit THTTPHeaderInfo(TSimpleHTTP* Owner) : m_owner(Owner) {}
    virtual ~THTTPHeaderInfo() = default;
    int32_t Content_Length();
    int32_t Query_Number(int32_t Index);

private:
    TSimpleHTTP* m_owner;
    uint32_t m_value_length = 4;
    uint32_t m_index = 0;
};

struct CurlRequest;

class TSimpleHTTP : public TWinInetControl
{
public:
    TSimpleHTTP();
    ~TSimpleHTTP() override;

    int32_t BlockSize() const { return m_block_size; }
    void SetBlockSize(int32_t Value);
    bool EnableSSL = false;
    // Most bytes a reply may bring into a memory stream (text and stream modes, form replies); a larger
    // reply, announced or not, fails before it is held.
    int64_t MemoryReplyCap = int64_t(64) << 20;
    // The same for a reply written to a file or another stream; 0 leaves it uncapped, so each caller that
    // downloads a file states the most its kind of file may be.
    int64_t FileReplyCap = 0;
    // Longest time in ms one request may take from start to end, however steadily the server trickles;
    // the silence limit (ConnectTimeout) applies besides. 0 means no overall limit.
    uint32_t TotalTimeout = 600000;
    TStringList OptionalHeaders;
    THTTPTransferProgressEvent OnTransferProgress;
    TStringList PostData;
    TXferError XferError;
    String Referrer;

    bool Get(String URL, TStream& Stream);
    bool Post_Stream(String URL, TMemoryStream& Body, TStream& Reply);
    // Safe from any handler and any thread; the request stops within a short slice.
    void Cancel() { m_abort = true; }

    bool Crack_URL(String& URL);
    bool Open_Request(String URL, const String& Verb);
    bool Send_Request(const String& Verb);
    bool Open_Post(String URL, int32_t Size);
    bool Send_Request_Ex(int32_t Size);
    void Add_Headers();
    bool Read_Reply(TStream& Stream);
    bool Write_Body(TMemoryStream& Stream);

    bool Connect() override;
    bool Disconnect() override;
    void Show_Progress() override;

    THTTPHeaderInfo& HeaderInfo() { return m_header_info; }
    const THTTPProgressInfo& Progress() const { return m_progress; }
    CurlRequest* Request() const { return m_request.get(); }

private:
    friend class THTTPHeaderInfo;
    bool Make_Request(const String& Verb, bool Post);
    void Close_Request();
    bool Drive(const std::function<bool()>& Until);
    // Clears the abort flag and runs Body on a thread of its own (see above); an exception it or a handler
    // raises is raised again here once the request has ended.
    bool Off_Thread(const std::function<bool()>& Body);
    void Raise_Progress();
    String Request_Url() const;

    int32_t m_block_size = 8192;
    bool m_connection = false; // the host, port and user of the current connection are set
    String m_object;           // object name of the current request
    std::unique_ptr<CurlRequest> m_request;
    THTTPHeaderInfo m_header_info{this};
    std::atomic<bool> m_abort{false};
    THTTPProgressInfo m_progress;
};

class THTTP
{
public:
    THTTP();
    ~THTTP();
    THTTP(const THTTP&) = delete;
    THTTP& operator=(const THTTP&) = delete;

    bool Active() const { return m_active; }
    void SetActive(bool Value);
    TSimpleHTTP& HTTP() { return *m_http; }
    String URL_Request;
    const TStringList& Result_Text() const { return m_result_text; }
    void SetResult_Text(const TStringList& Lines) { m_result_text = Lines; }
    const String& Result_File() const { return m_result_file; }
    void SetResult_File(const String& Value) { m_result_file = Value; }
    TXferType XferType = xtText;
    TProxyStyle ProxyStyle() const { return m_proxy_style; }
    void SetProxyStyle(TProxyStyle Value);
    String ProxyServer;
    int32_t ProxyPort = 8080;
    bool ProxyUsed() const { return m_proxy_used; }
    TMemoryStream& MemStream() { return m_mem_stream; }
    // True when the last activation's transfer ran to its end: every announced byte arrived, the status
    // was 2xx in file mode, and the reply was stored. A file download replaces Result_File only then.
    bool Succeeded() const { return m_succeeded; }
    String AgentName() const { return m_http->AgentName; }
    void SetAgentName(const String& Value) { m_http->AgentName = Value; }
    TXferError XferError;
    TXferStatus XferStatus;

    void Cancel() { m_http->Cancel(); }
    // Posts every line of Fields followed by "&" and loads the reply lines; a failed body write raises
    // EWinInetError to the caller.
    void Post_Form(const String& URL, const TStringList& Fields, TStringList& Reply);

private:
    void Apply_Proxy();

    std::unique_ptr<TSimpleHTTP> m_http;
    bool m_active = false;
    bool m_succeeded = false;
    TStringList m_result_text;
    String m_result_file;
    TProxyStyle m_proxy_style = psAuto;
    bool m_proxy_used = false;
    TMemoryStream m_mem_stream;
    // False once the component is being deleted; a call that pumps keeps a copy to look at afterwards.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The system's proxy text: the proxy variables of the environment in the form host:port (or
// http=host:port;https=host:port when both differ); empty without one.
String Proxy_System_Text();
bool Proxy_From_System(String& Host, int32_t& Port);
// The parsing rule of Proxy_From_System on a given text.
bool Proxy_From_Text(const String& Text, String& Host, int32_t& Port);

} // namespace VCL_XferHttp
