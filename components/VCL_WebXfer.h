// The shop's upload client: a multipart (or form-encoded, or raw) POST written byte for byte from fixed
// templates over a plain TCP connection, the file streamed in 32,768-byte blocks with resends, the reply read
// by its Content-Length and accepted by its "ResultCode:" item. Every step is reported through OnStatus.
// An address that starts with https://, or whose host the upload server setting names with https://, is
// spoken over TLS (certificate and host name verified, port 443 by default); otherwise the connection is
// plain TCP.
// Nothing leaves Xfer_Start as an exception; failures are results and status events, and an exception that
// the transfer or one of its handlers raised is named in the log.
#pragma once

#include "Classes.h"
#include "Types.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class TWorkRelay;

namespace VCL_WebXfer {

enum TXferType : uint8_t
{
    xtFiles,
    xtStream,
    xtPost,
    xtRaw
};
enum TXferEncoding : uint8_t
{
    xcNone,
    xcUTF8
};

struct TXferStatus
{
    uint8_t State = 0; // 1 item starts, 2 progress, 3 item done, 4 retry or resend, 5 error or reply text
    String File_Name;
    String Msg;
    int32_t Percent = 0;
    int32_t Speed = 0;        // KB per second
    int32_t Time_Elapsed = 0; // seconds, at least 1
    int32_t Time_Remain = 0;  // seconds
};

using TOnStatus = std::function<void(const TXferStatus& Status)>;
using TOnParams = std::function<void(TStringList& Params)>;
using TOnHeader = std::function<void(String& FileName)>;

// Fixed wire texts; the sizes are part of the protocol (see the Content-Length rule in the .cpp).
constexpr const char* Xfer_Boundary = "------Hq3TmVx8RbLk2NwYc5PzGd7FsJe9";
constexpr int32_t Xfer_Block_Size = 32768;
constexpr int32_t Xfer_Form_Part_Template_Size = 100;
constexpr int32_t Xfer_File_Head_Template_Size = 135;
constexpr int32_t Xfer_Closing_Part_Size = 133;

class XferSocket;

class TWebXfer
{
public:
    TWebXfer();
    ~TWebXfer();
    TWebXfer(const TWebXfer&) = delete;
    TWebXfer& operator=(const TWebXfer&) = delete;

    String Host;
    String Agent = "Pelworth";
    TXferType XferType = xtFiles;
    bool XferLog = false;
    TXferEncoding XferEncoding = xcUTF8;
    bool XferCheck = true;
    TStringList XferFiles;
    TMemoryStream XferStream;
    TStringList XferParams;
    bool XferStatusEvent = true;
    String Param_File = "upload";
    String Param_Boundary = "----Hq3TmVx8RbLk2NwYc5PzGd7FsJe9"; // stored only; requests use Xfer_Boundary
    int32_t Retry_Max = 5;
    // ms of silence allowed while waiting for the reply; also the limit of the name lookup, of the connect,
    // of a send that the server takes no byte of, and of the TLS handshake as a whole (however steadily the
    // server trickles it).
    int32_t Retry_TimeOut = 60000;
    // The slowest rate in bytes per second an attempt may send at: an attempt that has not sent its request
    // within Retry_TimeOut plus its size at this rate fails, however steadily the server takes the bytes.
    // 0 means no overall limit.
    int32_t Send_Min_Rate = 8192;
    // Longest time in ms one reply may take to arrive in all, however steadily the server trickles;
    // Retry_TimeOut is the silence limit besides. 0 means no overall limit.
    int32_t Reply_Deadline = 600000;

    TOnStatus OnStatus;
    TOnParams OnParams;
    TOnHeader OnHeader;

    const TStringList& XferResults() const { return m_results; }
    // The status of the last event raised (of the transfer's end, once Xfer_Start has returned).
    const TXferStatus& Status() const { return m_ui_status; }

    void SetXferFiles(const TStringList& Lines) { XferFiles = Lines; }
    void SetXferParams(const TStringList& Lines) { XferParams = Lines; }

    // True when every item was sent and, with XferCheck, accepted by the shop. The network work runs on a
    // thread of its own while the calling thread keeps handling its messages, so the transfer goes on under
    // a modal dialog that a handler opens meanwhile. OnStatus, OnParams, OnHeader and the log are called on
    // the calling thread, in order; every event is raised before Xfer_Start returns. The properties and
    // XferStream must not be changed until it has returned. The component may be deleted meanwhile (a
    // handler closes the window that owns it): the transfer then stops, its later events are dropped and
    // Xfer_Start returns false.
    bool Xfer_Start();
    // Stops a running transfer at its next slice: the attempt fails, is not retried, and nothing more goes
    // out. Safe to call from any handler, and when nothing runs. A call while a transfer runs (from one of
    // its handlers) starts nothing and returns false.
    void Cancel() { m_cancel = true; }
    bool Busy() const { return m_busy; }
    bool Cancelled() const { return m_cancel; }

    // Internal steps, public for the protocol tests.
    struct THostParts
    {
        String Host;
        int32_t Port = 80;
        String Path;
        bool Tls = false;
    };
    static THostParts Host_Split(const String& Text);
    // TLS for an https address, and for a host that Configured (the upload server setting) names with https.
    static bool Host_Needs_Tls(const THostParts& Parts, const String& Configured);
    bool Field_Split(const String& Line, String& Name, String& Value) const;
    static String Item_File_Name(const String& Entry, TStringList* Extra);
    static int64_t Files_Size(const TStringList& Files);
    String Build_Multipart_Head(const String& HostName, int32_t Port, TStringList& Fields, int64_t FileSize,
                                const String& FileName, const String& ParamFile, const String& AgentText,
                                const String& Path);
    String Build_Form_Post(const String& HostName, int32_t Port, const String& Path);
    static int32_t Content_Length_Value(const String& Text);
    // The three-digit code of an "HTTP/x.y NNN" status line; 0 when the text starts no such line.
    static int32_t Status_Code(const String& Text);
    // Where the Content-Length header starts (any letter case, at the start of a line), or npos.
    static size_t Content_Length_Find(const String& Text);
    static int32_t Result_Code(const TStringList& Items);
    // The delimited-text rule of the reply: runs of codes 1..32 separate items, double quotes group.
    static void Split_Items(const String& Text, TStringList& Items);

private:
    bool Run_Items(const char* Kind, const TStringList& Items);
    // Whether the component was deleted while a hand-over of Relay ran (Relay is null outside a transfer).
    static bool Gone(const TWorkRelay* Relay);
    // What the transfer's thread hands to the calling thread: later (Ui_Post) or waiting for it (Ui_Call).
    // Outside a transfer both run at once.
    void Ui_Post(std::function<void()> Fn) const;
    void Ui_Call(const std::function<void()>& Fn) const;
    void Log_List(const String& Msg, const TStringList& Lines) const;
    bool Send_File(const String& Entry);
    bool Send_Post();
    bool Send_Raw(TMemoryStream& Stream);
    bool Send_Stream(TStream& Stream, int64_t& Counter);
    void Send_Deadline_Start(int64_t Bytes);
    bool Read_Response(TStringList& Lines);
    bool Connect_Host(const THostParts& Parts);
    void Do_Status(uint8_t State, const String& Msg);
    void Stats_Reset();
    void Stats_Update();
    // Bytes of the items the server has taken: those handed to the system less what it still holds.
    int64_t Bytes_Taken();
    void Wait(int32_t N);
    void Log(const String& Msg) const;
    void Socket_Error(int32_t Code);
    String Encode_Value(const String& Text) const;
    String Decode_Item(const String& Text) const;
    bool Finish_Check(bool IsPost);

    std::unique_ptr<XferSocket> m_socket;
    TStringList m_results;
    TXferStatus m_status;          // the transfer's own, kept on its thread
    TXferStatus m_ui_status;       // what the calling thread was last told
    TWorkRelay* m_relay = nullptr; // during Xfer_Start
    String m_upload_server;        // the upload server setting, read when the transfer starts
    int64_t m_start_ms = 0;
    int32_t m_items_done = 0;
    int64_t m_bytes_sent = 0;
    int64_t m_item_start = 0;  // m_bytes_sent when the current item's attempt began
    int64_t m_block_done = 0;  // bytes of the file's current block handed to the system
    int64_t m_bytes_taken = 0; // the most the server was seen to have taken in this attempt
    int64_t m_bytes_total = 0;
    std::unique_ptr<uint8_t[]> m_buffer;
    std::atomic<bool> m_cancel{false};
    bool m_busy = false;
    int64_t m_send_deadline = 0; // the current attempt's overall limit (monotonic ms), 0 for none
};

// Windows Sockets error texts by code; "Unknown Code" for any other.
String Winsock_Error_Text(int32_t Code);
// "$" hexadecimal or a plain decimal of digits and "-"; anything else gives Default.
int32_t Str_To_Number(const String& Text, int32_t Default);

} // namespace VCL_WebXfer
