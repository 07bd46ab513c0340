// The client of a chat-completions server (the local llama-server with its model, or a remote one of the
// same kind). The request is written by hand as HTTP/1.1 over the raw TCP client; the chunked event-stream
// answer is decoded one byte at a time and its text handed to OnStatus piece by piece, by line or in one
// block. The answer is read on a thread of its own while the calling thread keeps handling its messages, so
// it goes on under a message box, a modal form or a file dialog opened meanwhile, and a stop button can call
// Stop; the events still come on the calling thread, in order, all before Send_Prompt returns.
#pragma once

#include "Classes.h"
#include "Types.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QPlainTextEdit;
class QProgressBar;
class QWidget;
class TTCPClient;
class TWorkRelay;

namespace VCL_WinHttp {
class TWinHttp;
}

namespace VCL_AI_LLM {

enum TRcvStyle : uint8_t
{
    rsToken,
    rsLine,
    rsBlock
};

enum : uint8_t
{
    jeInfo = 2,
    jeText = 3,
    jeEnd = 5,
    jeError = 6
};

struct TJsonEvent
{
    uint8_t Kind = 0;
    uint8_t LineEnd = 0; // 1 when the text of a text event holds a CR
    std::u16string Text;
};

struct TJsonRcv
{
    uint8_t State = 0;
    TStringList Headers;
    TStringList Extra; // kept empty
    int32_t Read = 0;  // bytes of the current chunk so far
    int32_t Size = 0;  // size of the current chunk
    String Pending;    // header line, size digits or chunk data being gathered
    String Gathered;   // the line or block of rsLine and rsBlock
};

using TOnJsonEvent = std::function<void(const TJsonEvent& Event, const TJsonRcv& Rcv)>;

// Limits on what one answer may make the client hold: a header line, the header lines, one chunk.
constexpr int32_t LLM_Header_Line_Max = 16384;
constexpr int32_t LLM_Header_Lines_Max = 200;
constexpr int32_t LLM_Chunk_Max = 1 << 20;
// The send record: a longer request goes out in pieces of this size.
constexpr int32_t LLM_Send_Record = 16384;
// The longest wait for a freshly started server to answer its health check.
constexpr int32_t LLM_Start_Limit_Ms = 120000;
// Most body bytes one answer may bring, and the longest one answer may take however steadily it trickles.
constexpr int64_t LLM_Answer_Max = int64_t(16) << 20;
constexpr int32_t LLM_Answer_Limit_Ms = 300000;

struct TLLM_Address
{
    String Host;
    int32_t Port = 80;
    String Path;
};
TLLM_Address LLM_Parse_Address(const String& Address);
// The prompt as JSON string content: b, t, n, r, the quote and the backslash escaped, then every character
// of 128 and above as "\u" and four upper-case hex digits.
String LLM_Escape_Prompt(const String& Prompt);
String LLM_Request_Body(const String& Escaped_Prompt);
String LLM_Request(const TLLM_Address& Address, const String& Escaped_Prompt);
// The text of the first "content" member of one event-stream chunk, decoded; empty for null or none.
std::u16string LLM_Chunk_Piece(const String& Chunk);

class TAI_LLM
{
public:
    TAI_LLM();
    ~TAI_LLM();
    TAI_LLM(const TAI_LLM&) = delete;
    TAI_LLM& operator=(const TAI_LLM&) = delete;

    int32_t Retry_Max = 3; // kept for the owner; no step reads it
    int32_t TimeOut_ms = 5000;
    // Limits of one answer beyond the idle limit: its body bytes and its whole time (0: none).
    int64_t Answer_Max = LLM_Answer_Max;
    int32_t Answer_Limit_ms = LLM_Answer_Limit_Ms;
    TRcvStyle RcvStyle = rsLine;
    TOnJsonEvent OnStatus;
    // The window the client works for: its message boxes open above it.
    QWidget* Owner = nullptr;

    // True when the answer ended normally with its last chunk. False at once, with nothing sent, while
    // another prompt runs: from a handler of its answer, or from anything the queue runs while it waits for
    // the local server. The client may be deleted meanwhile (a handler closes its window): the prompt then
    // stops and returns false, and its later events are dropped. An exception of a handler or of the
    // reading ends the answer with an error event naming it.
    bool Send_Prompt(const String& Address, const String& Prompt, QPlainTextEdit* Memo, QProgressBar* Bar);
    // Safe from any handler and any thread.
    void Stop() { m_stop = true; }

    // The local server's health check: the answer must hold "STATUS" and "OK".
    bool Health_Check();
    // Starts llama-server from the engine folder (or PATH) with the model; true when it was started.
    bool Server_Start();

private:
    bool Send_Request(const String& Address, const String& Escaped_Prompt);
    // Reads the answer on a thread of its own (see above).
    bool Receive();
    bool Receive_Loop();
    // Feeds one byte; returns 0 to go on, 1 when the answer ended, -1 on a broken answer.
    int Feed(uint8_t Byte);
    int Feed_Size(uint8_t Byte);
    int Process_Chunk();
    // Hands one piece of answer text on by the receive style.
    void Take_Piece(const String& Data);
    // The answer is complete: the gathered text goes out, then the end event.
    int Finish();
    // Chooses how the body is framed once the head is in: chunked, by its length, or by the connection end.
    bool Body_Start();
    void Report(uint8_t Kind, const std::u16string& Text);
    void Report(uint8_t Kind, const char* Text);
    void Reset_Rcv();
    bool Wait_For_Server(QPlainTextEdit* Memo, QProgressBar* Bar);

    std::unique_ptr<VCL_WinHttp::TWinHttp> m_http;
    std::unique_ptr<TTCPClient> m_tcp;
    std::vector<std::u16string> m_list;
    TJsonRcv m_rcv;
    std::atomic<bool> m_stop{false};
    TWorkRelay* m_relay = nullptr; // the answer's, while it is read
    bool m_busy = false;           // a Send_Prompt runs
    // False once the client is being deleted; Send_Prompt keeps a copy to look at after each pump.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_size_bad = false;   // the size line held something that is no hex digit
    bool m_size_ext = false;   // past a ";" chunk extension
    bool m_size_ws = false;    // past blanks after the size digits
    bool m_idle_reset = false; // a chunk was processed: the idle stopwatch restarts
    // How the body ends: 0 chunked, 1 after Content-Length bytes, 2 when the connection closes.
    uint8_t m_framing = 0;
    int64_t m_body_left = 0;  // bytes still to come of a body with a length
    int64_t m_body_bytes = 0; // body bytes so far
};

} // namespace VCL_AI_LLM
