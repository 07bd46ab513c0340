/*
 * Sends one prompt to a language-model server over a plain TCP connection and hands the streamed
 * answer to OnStatus piece by piece. Send_Prompt leads: for a local address it has the engine
 * installed, starts the server if none runs and waits for its health answer; then Send_Request
 * writes the HTTP request and Receive reads the reply through a relay. Receive_Loop passes each
 * byte to Feed, a state machine over m_rcv, and Take_Piece and Finish report the text. Handlers
 * and the message queue may delete the client meanwhile, so the shared alive flag is tested before
 * members are touched again.
 */
#include "VCL_AI_LLM.h"

#include "Application.h"
#include "Codepage.h"
#include "HexDigit.h"
#include "MessageBox.h"
#include "Process.h"
#include "VCL_AI_Env.h"
#include "VCL_AI_Text.h"
#include "VCL_Json_AI_Gemini.h"
#include "VCL_WinHttp.h"
#include "WorkRelay.h"
#include "_Drv_TCP.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProgressBar>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace VCL_AI_LLM {

using VCL_AI_Env::AI_Env;
using VCL_AI_Env::AI_Install_Failed_Box;

namespace {
const char* const Body_Lines[8] = {
    "{                                                                            ",
    "  \"model\": \"##AI_Model##\",                                                  ",
    "  \"messages\": [                                                              ",
    "    {\"role\": \"system\", \"content\": \"You are a helpful assistant.\"},        ",
    "    {\"role\": \"user\"  , \"content\": \"##User_Msg##\"}                         ",
    "  ],                                                                         ",
    "  \"stream\": true,                                                            ",
    "  \"temperature\": 0.7}                                                        ",
};

// LLM_Request fills the ##..## marks. The encoding is "identity" because Feed takes the body as
// plain bytes and unpacks nothing. The empty line at the end closes the header.
const char* const Header_Template = "POST ##Path## HTTP/1.1\r\n"
                                    "Host: ##Host_Port##\r\n"
                                    "User-Agent: bramel/25-08-13\r\n"
                                    "Accept-Encoding: identity\r\n"
                                    "Accept: */*\r\n"
                                    "Connection: keep-alive\r\n"
                                    "Content-Type: application/json\r\n"
                                    "Content-Length: ##Length##\r\n"
                                    "\r\n";

const char* const Model_File = "gemma-3-4b-it-Q4_K_M.gguf";

// Handles messages at least once, even for 0 ms, and sleeps 10 ms between rounds so that the wait
// does not load the processor.
void Pump_For(int ms)
{
    QElapsedTimer t;
    t.start();
    do {
        Application_ProcessMessages();
        if (t.elapsed() < ms)
            usleep(10000);
    } while (t.elapsed() < ms);
}

// Goes by the name alone, so a server that this client did not start counts as running too.
bool Llama_Running()
{
    for (const ProcessEntry& p : Process_List_Own())
        if (AI_Upper(p.ExeName).find("LLAMA-SERVER") != String::npos)
            return true;
    return false;
}
} // namespace

TLLM_Address LLM_Parse_Address(const String& Address)
{
    TLLM_Address a;
    String s = AI_Trim(Address);
    if (AI_Upper(s.substr(0, 7)) == "HTTP://")
        s.erase(0, 7);
    size_t slash = s.find('/');
    if (slash != String::npos) {
        a.Path = s.substr(slash);
        s.resize(slash);
    }
    size_t colon = s.find(':');
    if (colon != String::npos) {
        const String port = AI_Trim(s.substr(colon + 1));
        char* end = nullptr;
        long v = port.empty() ? 0 : std::strtol(port.c_str(), &end, 10);
        // The whole text must be a number from 1 to 65535; "80x", "0", "70000" or nothing after
        // the colon give port 80.
        a.Port = (!port.empty() && end && *end == 0 && v > 0 && v <= 65535) ? int32_t(v) : 80;
        a.Host = AI_Trim(s.substr(0, colon));
    } else {
        a.Host = s;
    }
    return a;
}

String LLM_Escape_Prompt(const String& Prompt)
{
    return VCL_Json_AI_Gemini::Json_Escape(Utf8_To_Utf16(AI_Trim(Prompt)), false);
}

// Expects a prompt that LLM_Escape_Prompt has been through; a raw quote or line break would end
// the JSON string early.
String LLM_Request_Body(const String& Escaped_Prompt)
{
    String body;
    for (int i = 0; i < 8; ++i)
        if (i != 1) // the model line: the server uses the model it was started with
            body += AI_Trim(Body_Lines[i]);
    AI_Replace_All(body, "##User_Msg##", AI_Trim(Escaped_Prompt));
    return body;
}

String LLM_Request(const TLLM_Address& Address, const String& Escaped_Prompt)
{
    const String body = LLM_Request_Body(Escaped_Prompt);
    String head = Header_Template;
    // A request line needs a path; an address without one asks for the root.
    AI_Replace_All(head, "##Path##", Address.Path.empty() ? String("/") : Address.Path);
    AI_Replace_All(head, "##Host_Port##",
                   Address.Port != 80 ? Address.Host + ":" + std::to_string(Address.Port) : Address.Host);
    AI_Replace_All(head, "##Length##", std::to_string(body.size()));
    return head + body;
}

// Takes the text of the first "content" key without parsing the JSON: from
// {"delta":{"content":"Hi"}} it returns Hi. A chunk without the key, with null, with a value that
// is no string, or cut off inside the string gives an empty piece, which Report drops.
std::u16string LLM_Chunk_Piece(const String& Chunk)
{
    size_t p = Chunk.find("\"content\"");
    if (p == String::npos)
        return std::u16string();
    // Nine characters: the word with both its quotes.
    p += 9;
    while (p < Chunk.size() && Chunk[p] == ':')
        ++p;
    while (p < Chunk.size() && (Chunk[p] == ' ' || Chunk[p] == '\t' || Chunk[p] == '\r' || Chunk[p] == '\n'))
        ++p;
    // The loops above stop at the chunk's end, so p is at most its size and compare does not
    // throw.
    if (Chunk.compare(p, 4, "null") == 0 || p >= Chunk.size() || Chunk[p] != '"')
        return std::u16string();
    size_t start = ++p;
    // A backslash is skipped together with the character after it, so an escaped quote does not
    // end the string. That step can carry p past the end, which is why the test below is for at
    // least the size.
    while (p < Chunk.size() && Chunk[p] != '"')
        p += Chunk[p] == '\\' ? 2 : 1;
    if (p >= Chunk.size())
        return std::u16string();
    return VCL_Json_AI_Gemini::Json_Decode_String(Chunk.substr(start, p - start));
}

TAI_LLM::TAI_LLM() : m_http(std::make_unique<VCL_WinHttp::TWinHttp>()), m_tcp(std::make_unique<TTCPClient>())
{
    // Server_Start refuses while a server's id is set, so clearing it lets this client start one.
    if (AI_Env)
        AI_Env->Info.Engines.LLM.Server_Pid = 0;
    Reset_Rcv();
}

// The flag goes down first. Send_Prompt and Wait_For_Server hold their own share of it and read it
// after each pump, so they can tell that the members are gone.
TAI_LLM::~TAI_LLM()
{
    *m_alive = false;
    // Deleted while an answer is read (by a handler, or by anything the queue runs meanwhile): the reading
    // thread uses the socket and the receive record until it ends, so it is stopped and waited for first.
    if (m_relay) {
        m_stop = true;
        m_relay->Abandon();
    }
    OnStatus = nullptr;
}

// Receive_Loop calls this before the first byte; text, counters or framing left from a broken
// answer would otherwise run into the next one.
void TAI_LLM::Reset_Rcv()
{
    m_rcv.State = 0;
    m_rcv.Headers.Clear();
    m_rcv.Extra.Clear();
    m_rcv.Read = 0;
    m_rcv.Size = 0;
    m_rcv.Pending.clear();
    m_rcv.Gathered.clear();
    m_size_bad = m_size_ext = m_size_ws = false;
    m_framing = 0;
    m_body_left = 0;
    m_body_bytes = 0;
}

// Empty text makes no event, so callers may pass on empty pieces unchecked. LineEnd is set for
// answer text with a carriage return in it, not for notices or errors.
void TAI_LLM::Report(uint8_t Kind, const std::u16string& Text)
{
    if (Text.empty())
        return;
    TJsonEvent e;
    e.Kind = Kind;
    e.LineEnd = (Kind == jeText && Text.find(u'\r') != std::u16string::npos) ? 1 : 0;
    e.Text = Text;
    // The reading thread owns the receive record; the calling thread is shown a copy as it stood.
    // The handler is called through a copy: one that deletes the client deletes OnStatus with it.
    if (m_relay && m_relay->On_Worker()) {
        m_relay->Post([this, e = std::move(e), rcv = m_rcv] {
            if (const TOnJsonEvent handler = OnStatus)
                handler(e, rcv);
        });
        return;
    }
    if (const TOnJsonEvent handler = OnStatus)
        handler(e, m_rcv);
}

void TAI_LLM::Report(uint8_t Kind, const char* Text)
{
    Report(Kind, Utf8_To_Utf16(Text));
}

// The reply must hold both words in either letter case, as {"status":"ok"} does. Remote chooses
// the address, so it has to be set before the call.
bool TAI_LLM::Health_Check()
{
    if (!AI_Env)
        return false;
    const VCL_AI_Env::TAI_LLM& llm = AI_Env->Info.Engines.LLM;
    String text;
    if (!m_http->Get_String((llm.Remote == 1 ? llm.URL_Remote : llm.URL_Local) + llm.URL_Health, text))
        return false;
    const String t = AI_Upper(AI_Trim(text));
    return t.find("STATUS") != String::npos && t.find("OK") != String::npos;
}

// False covers both "not wanted" and "not possible": a remote server, one already started, no
// program found, or a failed start. True means that the process runs, not that it answers yet;
// Wait_For_Server finds that out.
bool TAI_LLM::Server_Start()
{
    if (!AI_Env)
        return false;
    VCL_AI_Env::TAI_LLM& llm = AI_Env->Info.Engines.LLM;
    if (llm.Remote == 1 || llm.Server_Pid > 0)
        return false;
    // Either of the bits 4 and 8 picks the CUDA folder; with neither it is the CPU one.
    const String folder = (llm.Flags & (4 | 8)) ? llm.Folder_CUDA : llm.Folder_CPU;
    String exe = folder + "llama-server";
    std::error_code ec;
    // Without a program in the engine's own folder, one found on the search path is used.
    if (!std::filesystem::is_regular_file(exe, ec))
        exe = VCL_AI_Env::Sys_Find_On_Path("llama-server");
    if (exe.empty())
        return false;
    // Each part is one argument, so folders with blanks reach the server whole.
    const std::vector<String> args = {"-m",
                                      llm.Folder_Models + Model_File,
                                      "--n-gpu-layers",
                                      "35",
                                      "-c",
                                      "4096",
                                      "--port",
                                      "8080",
                                      "--host",
                                      "127.0.0.1"};
    pid_t pid = 0;
    if (!Process_Start(exe, args, true, pid))
        return false;
    // Wait_For_Server watches this id, and while it is above 0 no second server is started.
    llm.Server_Pid = pid;
    AI_Env->Server_Started(pid);
    return true;
}

// Asks for the server's health about twice a second. It gives up when the client is deleted, the
// process has ended, the start limit is reached or a stop is asked for. After a deletion it
// returns without touching a member, so the caller must test its own alive flag before reporting.
bool TAI_LLM::Wait_For_Server(QPlainTextEdit* Memo, QProgressBar* Bar)
{
    QElapsedTimer t;
    t.start();
    const pid_t pid = AI_Env->Info.Engines.LLM.Server_Pid;
    const std::shared_ptr<bool> alive = m_alive;
    for (;;) {
        // Moves by 10 a round and stops at the maximum: from 95 of 100 it goes to 100. It shows
        // that time passes, not how far the start has come.
        if (Bar)
            Bar->setValue(std::min(Bar->maximum(), Bar->value() + 10));
        Pump_For(500);
        if (!*alive)
            return false;
        const bool healthy = Health_Check();
        if (!*alive)
            return false;
        if (healthy)
            return true;
        int code = 0;
        if (pid > 0 && !Process_Running(pid, code)) {
            // The server has ended; with its id left in place Server_Start would refuse to start
            // another.
            AI_Env->Info.Engines.LLM.Server_Pid = 0;
            return false;
        }
        if (t.elapsed() >= LLM_Start_Limit_Ms || m_stop)
            return false;
        (void)Memo;
    }
}

// Returns true once the answer was read to its end. The order matters: Remote is set before the
// server is checked, the server must answer before the request goes out, and the alive flag is
// looked at after each step that can run handlers.
bool TAI_LLM::Send_Prompt(const String& Address, const String& Prompt, QPlainTextEdit* Memo,
                          QProgressBar* Bar)
{
    // One prompt at a time, refused from the very start: the queue runs while the server is started and
    // waited for, and a second prompt from a handler meanwhile would take the same socket, stop flag and
    // receive record.
    if (m_busy)
        return false;
    // The queue may delete the client at every pump below; a copy of the flag tells afterwards.
    const std::shared_ptr<bool> alive = m_alive;
    struct BusyFlag
    {
        // A member of the client, so it is written at the end only while the client lives. The
        // alive copy is declared before this object and therefore outlasts it.
        bool& flag;
        const std::shared_ptr<bool>& alive;
        ~BusyFlag()
        {
            if (*alive)
                flag = false;
        }
    } busy{m_busy, alive};
    m_busy = true;
    m_stop = false;
    if (Memo)
        Memo->clear();
    if (Bar)
        Bar->setValue(0);
    Application_ProcessMessages();
    if (!*alive)
        return false;
    if (!AI_Env)
        VCL_AI_Env::AI_Env_Init();
    VCL_AI_Env::TAI_LLM& llm = AI_Env->Info.Engines.LLM;
    llm.Remote = Address.find("127.0.0.1") == String::npos ? 1 : 0;

    if (llm.Remote == 0) {
        const bool engine = AI_Env->Ensure_Engine(VCL_AI_Env::aeLLM, Bar, nullptr);
        if (!*alive)
            return false;
        if (!engine) {
            AI_Install_Failed_Box(Owner,
                                  "직접 띄운 언어 모델 서버는 그 주소(127.0.0.1이 아닌 IPv4 주소)를 설정 "
                                  "Network 키의 AILLMRemote에 적으면 설치 없이 쓰입니다.");
            return false;
        }
        // With a server already running the start and the wait are skipped and the request goes
        // out directly.
        if (!Llama_Running()) {
            if (Memo)
                Memo->appendPlainText(QStringLiteral("Starting LLM Engine... [5~6 secs] "));
            Application_ProcessMessages();
            if (!*alive)
                return false;
            if (Server_Start()) {
                if (!Wait_For_Server(Memo, Bar)) {
                    if (*alive)
                        Report(jeError, "Error : LLM Engine Not Started");
                    return false;
                }
                if (Memo) {
                    Memo->appendPlainText(QStringLiteral("LLM Engine Started\r"));
                    Memo->clear();
                }
                if (Bar)
                    Bar->setValue(0);
                Application_ProcessMessages();
                if (!*alive)
                    return false;
            } else if (Memo) {
                // Nothing could be started: a server already listening may still answer, and its reply
                // must not join the notice's line.
                Memo->clear();
            }
        }
    }
    m_list.clear();
    const String escaped = LLM_Escape_Prompt(Prompt);
    if (!Send_Request(Address, escaped)) {
        // After a failed connect this is the second error event; Send_Request has already reported
        // "Server Not Active".
        Report(jeError, "Error : Fail");
        return false;
    }
    Report(jeInfo, "Http Header Done");
    // The handler just called may have deleted the client, and Receive would work on its members.
    if (!*alive)
        return false;
    return Receive();
}

// Each prompt gets a connection of its own; one still open is closed first, so that no rest of an
// earlier answer is read as the new one. After a failed send the connection is closed too.
bool TAI_LLM::Send_Request(const String& Address, const String& Escaped_Prompt)
{
    const TLLM_Address a = LLM_Parse_Address(Address);
    const String request = LLM_Request(a, Escaped_Prompt);
    if (m_tcp->Connected)
        m_tcp->Close();
    m_tcp->Host = a.Host;
    m_tcp->Port = a.Port;
    if (!m_tcp->Connect(1000)) {
        Report(jeError, "Server Not Active");
        return false;
    }
    // The send record holds 16,384 bytes; a longer request goes out record by record.
    char record[LLM_Send_Record];
    // A request of 40,000 bytes goes out as 16,384, 16,384 and 7,232.
    for (size_t done = 0; done < request.size();) {
        const size_t n = std::min(request.size() - done, sizeof record);
        std::copy_n(request.data() + done, n, record);
        if (!m_tcp->Send(record, int32_t(n), 3000)) {
            m_tcp->Close();
            return false;
        }
        done += n;
    }
    return true;
}

// Runs Receive_Loop through the relay. Events raised on the reading thread are posted back by
// Report, so handlers run on the calling thread. The relay is a local object, and m_relay refers
// to it for the inner block only.
bool TAI_LLM::Receive()
{
    TWorkRelay relay;
    bool ok = false;
    String raised;
    {
        TRelayUse use(m_relay, relay);
        try {
            relay.Run([&] { ok = Receive_Loop(); });
        } catch (const std::exception& e) {
            raised = e.what();
        } catch (...) {
            raised = "unknown exception";
        }
    }
    // Asked of the local relay before a member is touched, since an abandoned relay means that the
    // destructor has run.
    if (relay.Abandoned())
        return false; // the client is gone
    // What the reading or a handler raised ends the answer as a failure that names it.
    if (!raised.empty()) {
        m_tcp->Close();
        Report(jeError, ("Error : " + raised).c_str());
        return false;
    }
    return ok;
}

// True comes only from a properly ended answer. A server's disconnect, a broken answer, a stop and
// both time limits give false, and the connection is closed in each of these cases.
bool TAI_LLM::Receive_Loop()
{
    Reset_Rcv();
    QElapsedTimer idle, whole;
    idle.start();
    whole.start();
    std::vector<uint8_t> buf(16384);
    // The idle time starts anew when Take_Piece has been given a full chunk or line, not at each
    // byte, so a chunk that drips in slowly still runs into the limit.
    while (idle.elapsed() < TimeOut_ms) {
        // Short waits, so that a stop is taken at once.
        if (m_tcp->Connected && m_tcp->Can_Read(20)) {
            const int32_t n = m_tcp->Recv(buf.data(), int32_t(buf.size()), 0);
            if (n <= 0) {
                // Readable but nothing to read: the server closed the connection. That ends a body that
                // runs to the connection's end; any other body was cut short.
                if (m_rcv.State == 10 && m_framing == 2) {
                    // The last line may have come without a line feed, so what is pending is taken
                    // as a line before the answer is finished.
                    Take_Piece(m_rcv.Pending);
                    m_rcv.Pending.clear();
                    return Finish() == 1;
                }
                m_tcp->Close();
                Report(jeError, "Error : Disconnected");
                return false;
            }
            for (int32_t i = 0; i < n; ++i) {
                const int r = Feed(buf[size_t(i)]);
                if (m_idle_reset) {
                    idle.restart();
                    m_idle_reset = false;
                }
                // Bytes behind the answer's end in the same buffer are dropped.
                if (r == 1)
                    return true;
                if (r < 0) {
                    m_tcp->Close();
                    return false;
                }
            }
        }
        if (m_stop) {
            m_tcp->Close();
            Report(jeError, "User Stop");
            m_stop = false;
            return false;
        }
        // A server that trickles keeps the idle limit at bay; the answer as a whole still has its time.
        if (Answer_Limit_ms > 0 && whole.elapsed() >= Answer_Limit_ms) {
            m_tcp->Close();
            Report(jeError, "Error : Answer Too Slow");
            return false;
        }
        if (!m_tcp->Connected)
            usleep(20000);
    }
    m_tcp->Close();
    return false;
}

// Chooses how the body's end is found: m_framing is 0 for chunks, 1 for a given length and 2 for a
// body that runs until the connection closes. The last is assumed until a header line says
// otherwise. False means that the error has been reported.
bool TAI_LLM::Body_Start()
{
    m_framing = 2;
    m_body_left = 0;
    // Bytes that are no HTTP answer at all are not taken for a body that runs to the connection's end.
    if (m_rcv.Headers.Count() == 0 || m_rcv.Headers.Strings[0].rfind("HTTP/", 0) != 0) {
        Report(jeError, "Error : Bad Header");
        return false;
    }
    for (const String& line : m_rcv.Headers.Strings) {
        const size_t colon = line.find(':');
        if (colon == String::npos)
            continue;
        const String name = AI_Upper(AI_Trim(line.substr(0, colon)));
        const String value = AI_Upper(AI_Trim(line.substr(colon + 1)));
        if (name == "TRANSFER-ENCODING" && value.find("CHUNKED") != String::npos) {
            // Returning at once lets chunks win over a Content-Length, whichever line comes first,
            // as HTTP demands.
            m_framing = 0;
            return true;
        }
        if (name == "CONTENT-LENGTH") {
            // Digits only and at most 18 of them: the largest, 999,999,999,999,999,999, still fits
            // into 64 bits, so stoll cannot overflow.
            if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != String::npos) {
                Report(jeError, "Error : Bad Header");
                return false;
            }
            m_framing = 1;
            m_body_left = std::stoll(value);
        }
    }
    // A length known to be too great is refused before any of the body is read.
    if (m_framing == 1 && Answer_Max > 0 && m_body_left > Answer_Max) {
        Report(jeError, "Error : Answer Too Long");
        return false;
    }
    return true;
}

// Reads a chunk's size line up to its CR and leaves the digits in Pending for state 6. In "1a;x=1"
// the digits are "1a" and the rest after the semicolon is skipped. "1a 2" is refused, because a
// digit may not follow a blank. An empty line passes here and is refused in state 6.
int TAI_LLM::Feed_Size(uint8_t b)
{
    TJsonRcv& r = m_rcv;
    if (b == '\r') {
        r.State = 6;
    } else if (m_size_ext) {
        if (b == '\n')
            m_size_bad = true;
    } else if (Hex_Digit(b) >= 0 && !m_size_bad) {
        // Sixteen digits leave room for leading zeros but keep a server from filling memory with
        // them.
        if (r.Pending.size() >= 16 || m_size_ws)
            m_size_bad = true;
        else
            r.Pending += char(b);
    } else if (b == ';') {
        m_size_ext = true;
    } else if ((b == ' ' || b == '\t') && !r.Pending.empty()) {
        m_size_ws = true; // blanks may stand between the size and its extension
    } else {
        m_size_bad = true;
    }
    if (m_size_bad) {
        Report(jeError, "Error : Bad Chunk");
        return -1;
    }
    return 0;
}

// Takes one byte; returns 0 to go on, 1 when the answer is complete and -1 after a reported error.
// States 0 to 4 read the header, 5 and 6 a chunk's size line, 7 its data, 8 and 9 the CR LF behind
// it, 10 a body without chunks, 11 and 12 the trailer. Pending holds the unfinished line or chunk
// and must be emptied before another state collects in it.
int TAI_LLM::Feed(uint8_t b)
{
    TJsonRcv& r = m_rcv;
    // Counts the body as it arrives, size lines and line ends included, and so also limits answers
    // that announce no length. An Answer_Max of 0 turns the limit off.
    if (r.State >= 5 && Answer_Max > 0 && ++m_body_bytes > Answer_Max) {
        Report(jeError, "Error : Answer Too Long");
        return -1;
    }
    switch (r.State) {
    case 0:
        if (b == '\r') {
            r.State = 2;
        } else {
            if (int32_t(r.Pending.size()) >= LLM_Header_Line_Max) {
                Report(jeError, "Error : Bad Header");
                return -1;
            }
            r.Pending += char(b);
        }
        break;
    case 2:
        if (b == '\n') {
            const String line = AI_Trim(r.Pending);
            if (!line.empty()) {
                if (r.Headers.Count() >= LLM_Header_Lines_Max) {
                    Report(jeError, "Error : Bad Header");
                    return -1;
                }
                r.Headers.Add(line);
            }
            r.Pending.clear();
            r.State = 3;
        } else {
            r.State = 0;
        }
        break;
    case 3:
        // A CR right after a line's end is the empty line that closes the header. Other bytes
        // already belong to the next line and must be kept.
        if (b == '\r') {
            r.State = 4;
        } else {
            r.Pending += char(b);
            r.State = 0;
        }
        break;
    case 4:
        if (b == '\n') {
            Report(jeInfo, "Http Header Done");
            if (!Body_Start())
                return -1;
            r.State = m_framing == 0 ? 5 : 10;
            // A body of length 0 brings no further byte to end the answer on, so it ends here.
            if (m_framing == 1 && m_body_left == 0)
                return Finish();
        } else {
            r.State = 0;
        }
        break;
    case 5:
        return Feed_Size(b);
    case 6: {
        // A size line ends with CR LF; its digits (at most eight that count) give the chunk's size.
        const size_t first = std::min(r.Pending.find_first_not_of('0'), r.Pending.size());
        int64_t size = 0;
        for (size_t i = first; i < r.Pending.size() && i < first + 8; ++i)
            size = size * 16 + Hex_Digit(uint8_t(r.Pending[i]));
        // The loop above stops after eight counting digits, so a longer number is refused here and
        // not taken at its first eight.
        if (b != '\n' || r.Pending.empty() || r.Pending.size() - first > 8 || size > LLM_Chunk_Max) {
            Report(jeError, "Error : Bad Chunk");
            return -1;
        }
        r.Size = int32_t(size);
        r.Read = 0;
        r.Pending.clear();
        m_size_bad = m_size_ext = m_size_ws = false;
        // A chunk of size 0 is the last one; the trailer follows it.
        r.State = r.Size > 0 ? 7 : 11;
        break;
    }
    case 7:
        r.Pending += char(b);
        if (++r.Read >= r.Size)
            r.State = 8;
        break;
    case 8:
    case 9:
        // The chunk's data ends exactly at its size, followed by CR LF; anything else is a broken answer.
        if (b != (r.State == 8 ? '\r' : '\n')) {
            Report(jeError, "Error : Bad Chunk");
            return -1;
        }
        if (r.State == 8) {
            r.State = 9;
            break;
        }
        // The state is set before the chunk is handed on, so the next byte begins a new size line.
        r.State = 5;
        return Process_Chunk();
    case 10:
        // A body framed by its length or by the connection's end: an event stream read line by line.
        if (m_framing == 1)
            --m_body_left;
        if (b == '\n') {
            Take_Piece(r.Pending);
            r.Pending.clear();
        } else if (int32_t(r.Pending.size()) >= LLM_Chunk_Max) {
            Report(jeError, "Error : Bad Chunk");
            return -1;
        } else {
            r.Pending += char(b);
        }
        // The last line need not end with a line feed, so the rest is taken at the given length.
        // If it did end with one, Pending is empty and Take_Piece passes it over.
        if (m_framing == 1 && m_body_left <= 0) {
            Take_Piece(r.Pending);
            r.Pending.clear();
            return Finish();
        }
        break;
    case 11:
        // The trailer after the last chunk: header lines up to an empty one.
        if (b == '\r') {
            r.State = 12;
        } else if (int32_t(r.Pending.size()) >= LLM_Header_Line_Max) {
            Report(jeError, "Error : Bad Chunk");
            return -1;
        } else {
            r.Pending += char(b);
        }
        break;
    case 12:
        if (b != '\n') {
            Report(jeError, "Error : Bad Chunk");
            return -1;
        }
        // An empty line ends the trailer and with it the answer. A line with text is dropped and
        // the next one is read.
        if (r.Pending.empty())
            return Finish();
        r.Pending.clear();
        r.State = 11;
        break;
    default:
        r.State = 0;
    }
    return 0;
}

// Takes one chunk or line and passes its text on as RcvStyle asks: rsToken at once, rsLine when a
// carriage return has come, rsBlock not before Finish. Even blank data restarts the idle time, so
// a server's empty keep-alive lines hold the connection.
void TAI_LLM::Take_Piece(const String& Data)
{
    TJsonRcv& r = m_rcv;
    m_idle_reset = true;
    const String chunk = AI_Trim(Data);
    if (chunk.empty())
        return;
    const std::u16string piece = LLM_Chunk_Piece(chunk);
    const bool has_cr = piece.find(u'\r') != std::u16string::npos;
    switch (RcvStyle) {
    case rsToken:
        Report(jeText, piece);
        break;
    case rsLine:
        r.Gathered += Utf16_To_Utf8(piece);
        // The gathered text goes out whole, with what stands behind the carriage return: "ab" and
        // then "c\rd" arrive as one event, "abc\rd".
        if (has_cr) {
            Report(jeText, Utf8_To_Utf16(r.Gathered));
            r.Gathered.clear();
        }
        break;
    case rsBlock:
        r.Gathered += Utf16_To_Utf8(piece);
        break;
    }
}

// A chunk's text does not end the answer; a closing "data: [DONE]" has no content key and gives no
// text. The end comes with the chunk of size 0.
int TAI_LLM::Process_Chunk()
{
    Take_Piece(m_rcv.Pending);
    m_rcv.Pending.clear();
    return 0;
}

// Sends out what rsLine or rsBlock still holds, such as a last line without a carriage return,
// before the end event, so a handler has the whole text when jeEnd comes. The 1 travels back
// through Feed and makes Receive_Loop return true.
int TAI_LLM::Finish()
{
    TJsonRcv& r = m_rcv;
    if (RcvStyle != rsToken && !r.Gathered.empty())
        Report(jeText, Utf8_To_Utf16(r.Gathered));
    r.Gathered.clear();
    m_tcp->Close();
    Report(jeEnd, "Disconnect");
    return 1;
}

} // namespace VCL_AI_LLM
