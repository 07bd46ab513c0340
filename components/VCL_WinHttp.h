// The HTTP client of the AI features: a size query by HEAD, GETs into a memory stream, lines, a file (a zip
// archive unpacked into its folder when the caller asks) or a short text, and a POST of JSON, over libcurl.
// Three time-out profiles belong to the session; status goes to OnStatus or straight into a memo and a
// progress bar. Every call opens and closes its request before it returns. No call raises: an exception of
// the request or of a handler fails the call and is named in Last_Error.
// The request runs on a thread of its own while the calling thread keeps handling its messages, so a
// download goes on under a message box, a modal form or a file dialog opened meanwhile. The status (events,
// memo lines, the bar) still comes on the calling thread, in order, all before the call returns; the
// component (its Info among it) and the target stream must not be touched until then. The component may be
// deleted meanwhile (a handler closes the window that owns it): the call then stops, its later status is
// dropped and it returns false, even when its reply had come in whole (a handler of its last status deleted
// it).
#pragma once

#include "Classes.h"
#include "Types.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QProgressBar;
class QPlainTextEdit;
class TWorkRelay;

namespace VCL_WinHttp {

struct TWinHttp_Server
{
    String Host;
    String Path; // with the query
    uint16_t Port = 80;
    bool Secure = false;
    void* Connection = nullptr;
    void* Request = nullptr;
};

struct TWinHttp_Info
{
    uint8_t State = 0; // 1 message, 2 progress, 3 error, 4 file done, 5 completed (raised by callers)
    String Msg;
    int32_t File_Index = 0;
    int32_t File_Count = 0;
    int64_t Bytes_Done = 0;
    int64_t Bytes_Total = 0;
    int32_t Percent = 0;
};

using TOnStatus = std::function<void(const TWinHttp_Info& Info)>;

struct WinHttpTransfer;

class TWinHttp
{
public:
    TWinHttp();
    ~TWinHttp();
    TWinHttp(const TWinHttp&) = delete;
    TWinHttp& operator=(const TWinHttp&) = delete;

    TStringList Files;
    TOnStatus OnStatus;
    void SetFiles(const TStringList& Lines) { Files = Lines; }

    TWinHttp_Info& Info() { return m_info; }
    const TWinHttp_Server& Server() const { return m_server; }

    bool Head_Size(const String& URL, int64_t& Size);
    bool Get_Stream(const String& URL, TMemoryStream& Stream, const String& Label);
    bool Get_Strings(const String& URL, TStringList& Lines, const String& Label);
    // Unpack asks for a downloaded zip archive (a name ending in ".zip", any case) to be unpacked into its
    // folder and then removed; other files, and every file without Unpack, stay as they came.
    bool Get_File(const String& URL, const String& FileName, const String& Label, bool Unpack = false);
    bool Get_String(const String& URL, String& Text);
    bool Post_JSON(const String& URL, String& Data);
    void Status_Set(uint8_t State, const String& Msg);
    // Safe from any handler and any thread: the running call stops within a few ms and fails with
    // "Error : User Stop". Each call clears it as it starts.
    void Cancel() { m_stop = true; }
    void Output_Set(uint8_t Mode, QProgressBar* Bar, QPlainTextEdit* Memo);
    void Timeout_Profile(uint8_t Profile);

    // The session's time limits in ms (resolve, connect, send, receive) as the last profile set them.
    int32_t Timeout_Ms(int Which) const { return m_timeouts[Which & 3]; }
    // The status code of the last reply head (0 when none came) and the message of the last failure.
    long Last_Status() const { return m_last_status; }
    const String& Last_Error() const { return m_last_error; }
    // The last call failed on a time limit: a silence limit of the profile, the connect limit or
    // TotalTimeout. Its message is the step's own ("Error : Request Recv Fail", ...), which a lost
    // connection gives as well.
    bool Last_Timed_Out() const { return m_timed_out; }

    // Most bytes one reply may bring into memory (streams, lines, texts, JSON replies); a larger reply,
    // announced or not, fails before it is held.
    int64_t MemoryReplyCap = int64_t(64) << 20;
    // The same for the file of Get_File, whose part is discarded once the reply passes it; 0 leaves it
    // uncapped, so each caller states the most its kind of file may be.
    int64_t FileReplyCap = 0;
    // Longest time in ms one call's request may take in all, however steadily the server trickles; the
    // profile's silence limits apply besides. 0 means no overall limit.
    int32_t TotalTimeout = 600000;

private:
    bool Url_Crack(const String& URL);
    bool Server_Connect();
    void Server_Close();
    bool Request_Open(const String& Verb);
    void Request_Close();
    bool Request_Send();
    bool Request_Send_Body(const String& Body);
    int64_t Content_Size(int64_t Current);
    bool Percent_Update();
    void Timeouts_Set(int32_t Ms, bool NoRetries);
    // Longest wait for a connection in ms (resolve and connect together); 0 when unlimited.
    int32_t Connect_Limit() const;

    // Runs the opened request until its reply head is in (Send) or until its end (Body).
    bool Run_To_Head(uint8_t SendFailState, const char* SendFailMsg);
    // Reads the rest of the reply, handing every chunk (at most 65,536 bytes) to Sink; false on a failed
    // read. A reply of more than Cap bytes (0: no cap) fails, announced before its first byte, otherwise
    // at the chunk that passes it.
    bool Read_All(const std::function<bool(const char*, size_t)>& Sink, int64_t Cap);
    // The failure message of a read that Read_All ended: a stop, the cap, or Other.
    const char* Read_Failure(const char* Other) const;
    // Runs Body on a thread of its own (see above) after clearing the stop; false, with nothing run, when
    // a handler of the running call asks for another.
    bool Off_Thread(const std::function<bool()>& Body);
    // Shows one status on the calling thread: OnStatus, or the memo and the bar.
    void Status_Show(const TWinHttp_Info& Info);
    bool Past_Deadline() const;
    // The reply head's status is 2xx; otherwise the failure is reported ("Error : HTTP <code>").
    bool Status_Ok();
    String Start_Message(const String& URL, const String& Label, const String& Name, int64_t Size) const;
    String Progress_Text() const;

    bool m_session = false;
    TWinHttp_Server m_server;
    uint8_t m_mode = 0;
    QProgressBar* m_bar = nullptr;
    QPlainTextEdit* m_memo = nullptr;
    TWinHttp_Info m_info;
    long m_last_status = 0;
    String m_last_error;
    bool m_over_cap = false; // the last read ended at its cap
    bool m_timed_out = false;
    std::atomic<bool> m_stop{false};
    TWorkRelay* m_relay = nullptr; // the running call's, while one runs
    int32_t m_timeouts[4] = {0, 60000, 30000, 30000};
    uint32_t m_connect_retries = 5;
    std::unique_ptr<WinHttpTransfer> m_transfer;
};

} // namespace VCL_WinHttp
