#include "VCL_WebXfer.h"

#include "Application.h"
#include "Codepage.h"
#include "HexDigit.h"
#include "Net_Settings.h"
#include "VCL_WebXfer_Log.h"
#include "VCL_WebXfer_Socket.h"
#include "WorkRelay.h"
#include "_xSysUtils.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <thread>

namespace VCL_WebXfer {

namespace {

// ---- settings with their built-in defaults ----
const char* const Default_Upload_Server = "upload.pelworth.example";
const char* const Default_Key_Id = "P230101120000$1$1$123456789";
// Stands in the Host line of the templates; always replaced by the real host and port.
const char* const Default_Address_Placeholder = "192.168.0.100";

String address_placeholder()
{
    return Net_Setting("UploadAddressPlaceholder", Default_Address_Placeholder);
}

// ---- wire templates; every line ends with CR LF ----
String multipart_head(const String& placeholder)
{
    return "POST /system/upload.asp HTTP/1.1\r\n"
           "Accept-Encoding:       deflate\r\n"
           "Accept-Language: en\r\n"
           "Content-Length: /_\\\r\n"
           "User-Agent: Pelworth\r\n"
           "Content-Type: multipart/form-data; boundary=----Hq3TmVx8RbLk2NwYc5PzGd7FsJe9\r\n"
           "Accept: */*\r\n"
           "Connection: keep-alive\r\n"
           "Cache-Control: no-cache\r\n"
           "Host: " +
           placeholder + "\r\n\r\n";
}
String form_head(const String& placeholder)
{
    return "POST /system/upload.asp HTTP/1.1\r\n"
           "Accept-Encoding: gzip, deflate\r\n"
           "Accept-Language: en\r\n"
           "Content-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: /_\\\r\n"
           "User-Agent: Pelworth\r\n"
           "Accept: */*\r\n"
           "Connection: keep-alive\r\n"
           "Cache-Control: no-cache\r\n"
           "Host: " +
           placeholder + "\r\n\r\n";
}
constexpr char Form_Part[] = "------Hq3TmVx8RbLk2NwYc5PzGd7FsJe9\r\n"
                             "Content-Disposition: form-data; name=\"paramname1\"\r\n"
                             "\r\n"
                             "paramvar1\r\n";
constexpr char File_Part_Head[] =
    "------Hq3TmVx8RbLk2NwYc5PzGd7FsJe9\r\n"
    "Content-Disposition: form-data; name=\"upload\"; filename=\"D:\\test.zip\"\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n";
constexpr char Closing_Part[] = "\r\n"
                                "------Hq3TmVx8RbLk2NwYc5PzGd7FsJe9\r\n"
                                "Content-Disposition: form-data; name=\"submit\"\r\n"
                                "\r\n"
                                "Submit\r\n"
                                "------Hq3TmVx8RbLk2NwYc5PzGd7FsJe9--\r\n";
static_assert(sizeof(Form_Part) - 1 == Xfer_Form_Part_Template_Size);
static_assert(sizeof(File_Part_Head) - 1 == Xfer_File_Head_Template_Size);
static_assert(sizeof(Closing_Part) - 1 == Xfer_Closing_Part_Size);

// A reply is small; anything beyond these limits is not the upload script talking.
constexpr size_t Max_Reply_Head = 64 * 1024;
constexpr int32_t Max_Reply_Body = 16 * 1024 * 1024;

String trim(const String& s)
{
    size_t b = 0, e = s.size();
    while (b < e && uint8_t(s[b]) <= ' ')
        ++b;
    while (e > b && uint8_t(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}

String upper(String s)
{
    for (char& c : s)
        c = char(std::toupper(uint8_t(c)));
    return s;
}

bool starts_with_ci(const String& s, const char* prefix)
{
    size_t n = std::strlen(prefix);
    return s.size() >= n && upper(s.substr(0, n)) == upper(prefix);
}

// Fills the placeholders of a template in one pass over the template: inserted text is never looked at again,
// so a value that happens to contain a placeholder word stays as it is. Earlier pairs win at one position.
String fill(const String& tmpl, std::initializer_list<std::pair<String, String>> pairs)
{
    const String up = upper(tmpl);
    String out;
    out.reserve(tmpl.size() + 64);
    size_t i = 0;
    while (i < tmpl.size()) {
        bool hit = false;
        for (const auto& [ph, value] : pairs) {
            const String uph = upper(ph);
            if (!uph.empty() && up.compare(i, uph.size(), uph) == 0) {
                out += value;
                i += uph.size();
                hit = true;
                break;
            }
        }
        if (!hit)
            out += tmpl[i++];
    }
    return out;
}

// A double quote, CR or LF would end the quoted name or the header line of a part head.
String quote_safe(const String& s)
{
    String out;
    for (char c : s) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

String join_lines(const TStringList& lines)
{
    String out;
    for (int i = 0; i < lines.Count(); ++i) {
        if (i)
            out += "\r\n";
        out += lines[i];
    }
    return out;
}

int64_t file_size(const String& name)
{
    struct stat st;
    if (name.empty() || ::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return st.st_size;
}

} // namespace

// ---- free routines ----

int32_t Str_To_Number(const String& Text, int32_t Default)
{
    const String t = trim(Text);
    if (t.size() > 1 && t[0] == '$') {
        int64_t v = 0;
        int significant = 0; // leading zeros do not count toward the eight digits of a 32-bit value
        for (size_t i = 1; i < t.size(); ++i) {
            const int d = Hex_Digit(t[i]);
            if (d < 0)
                return Default;
            if (v != 0 || d != 0)
                ++significant;
            if (significant > 8)
                return Default;
            v = v * 16 + d;
        }
        return int32_t(uint32_t(v));
    }
    if (t.empty() || t == "-" || t.find_first_not_of("0123456789-") != String::npos)
        return Default;
    size_t i = 0;
    bool neg = false;
    if (t[0] == '-') {
        neg = true;
        i = 1;
    }
    if (t.find('-', i) != String::npos)
        return Default;
    int64_t v = 0;
    for (; i < t.size(); ++i) {
        v = v * 10 + (t[i] - '0');
        if (v > int64_t(INT32_MAX) + 1)
            return Default;
    }
    v = neg ? -v : v;
    if (v > INT32_MAX || v < INT32_MIN)
        return Default;
    return int32_t(v);
}

String Winsock_Error_Text(int32_t Code)
{
    static const struct
    {
        int32_t code;
        const char* text;
    } table[] = {
        {10004, "Interrupted system call"},
        {10009, "Bad file number"},
        {10013, "Permission denied"},
        {10014, "Bad address"},
        {10022, "Invalid argument"},
        {10024, "No more file descriptors are available"},
        {10035, "Operation would block"},
        {10036, "Operation now in progress"},
        {10037, "Operation already in progress"},
        {10038, "Socket operation on nonsocket"},
        {10039, "Destination address required"},
        {10040, "Message too long"},
        {10041, "Protocol wrong type for socket"},
        {10042, "Protocol not available"},
        {10043, "Protocol not supported"},
        {10044, "Socket type not supported"},
        {10045, "Operation not supported on socket"},
        {10046, "Protocol family not supported"},
        {10047, "Address family not supported by protocol family"},
        {10048, "Address already in use"},
        {10049, "Cannot assign requested address"},
        {10050, "Network is down"},
        {10051, "Network is unreachable"},
        {10052, "Network dropped connection on reset"},
        {10053, "Software caused connection abort"},
        {10054, "Connection reset by peer"},
        {10055, "No buffer space available"},
        {10056, "Socket is already connected"},
        {10057, "Socket is not connected"},
        {10058, "Cannot send after socket shutdown"},
        {10059, "Too many references"},
        {10060, "Connection timed out"},
        {10061, "Connection refused"},
        {10062, "Too many levels of symbolic links"},
        {10063, "File name too long"},
        {10064, "Host is down"},
        {10065, "No route to host"},
        {10066, "The directory is not empty"},
        {10067, "Too many processes"},
        {10068, "Too many users"},
        {10069, "The disk quota was exceeded"},
        {10070, "Stale NFS file handle"},
        {10071, "Too many levels of remote in path"},
        {10091, "the network subsystem is unusable"},
        {10092, "the Windows Sockets DLL cannot support"},
        {10093, "Winsock not initialized"},
        {10101, "Disconnect"},
        {11001, "Host not found"},
    };
    for (const auto& row : table)
        if (row.code == Code)
            return row.text;
    return "Unknown Code";
}

// ---- component ----

TWebXfer::TWebXfer() : m_socket(std::make_unique<XferSocket>()), m_buffer(new uint8_t[Xfer_Block_Size])
{
    Host = Net_Setting("UploadServer", Default_Upload_Server) + ":8080/editor/qlGet.asp?param=upload";
    XferParams.Add("KeyID=" + Net_Setting("SampleKeyID", Default_Key_Id));
    XferParams.Add("uploadType=cart");
    m_socket->OnError = [this](int32_t code) { Socket_Error(code); };
    m_socket->OnIdle = [this] { return !m_cancel; };
}

TWebXfer::~TWebXfer()
{
    // Deleted during Xfer_Start (by a handler, or by anything the queue runs meanwhile): the transfer's
    // thread uses the socket, the buffer and the statistics until it ends, so it is stopped and waited for
    // first.
    if (m_relay) {
        m_cancel = true;
        m_relay->Abandon();
    }
}

bool TWebXfer::Gone(const TWorkRelay* Relay)
{
    return Relay && Relay->Abandoned();
}

void TWebXfer::Socket_Error(int32_t Code)
{
    Do_Status(5, "[전송 오류] Err:" + std::to_string(Code) + " " + Winsock_Error_Text(Code));
}

void TWebXfer::Ui_Post(std::function<void()> Fn) const
{
    if (m_relay)
        m_relay->Post(std::move(Fn));
    else
        Fn();
}

void TWebXfer::Ui_Call(const std::function<void()>& Fn) const
{
    if (m_relay)
        m_relay->Call(Fn);
    else
        Fn();
}

// The log mirrors into the debug window, a control of the interface thread.
void TWebXfer::Log(const String& Msg) const
{
    Ui_Post([Msg] { WebXfer_Log_Write(Msg); });
}

void TWebXfer::Log_List(const String& Msg, const TStringList& Lines) const
{
    Ui_Post([Msg, Lines] { WebXfer_Log_Write_List(Msg, Lines); });
}

TWebXfer::THostParts TWebXfer::Host_Split(const String& Text)
{
    THostParts parts;
    String t = trim(Text);
    if (starts_with_ci(t, "HTTP://")) {
        t.erase(0, 7);
    } else if (starts_with_ci(t, "HTTPS://")) {
        t.erase(0, 8);
        parts.Tls = true;
    }
    const int32_t default_port = parts.Tls ? 443 : 80;
    String host_part = t;
    size_t slash = t.find('/');
    if (slash != String::npos) {
        host_part = t.substr(0, slash);
        parts.Path = trim(t.substr(slash));
    }
    size_t colon = host_part.find(':');
    if (colon != String::npos) {
        parts.Host = trim(host_part.substr(0, colon));
        parts.Port = Str_To_Number(trim(host_part.substr(colon + 1)), default_port);
    } else {
        parts.Host = host_part;
        parts.Port = default_port;
    }
    return parts;
}

String TWebXfer::Encode_Value(const String& Text) const
{
    // Texts are UTF-8 in memory; without the UTF-8 encoding the wire carries the system code page.
    return XferEncoding == xcUTF8 ? Text : Utf8_To_Cp949(Text);
}

String TWebXfer::Decode_Item(const String& Text) const
{
    return XferEncoding == xcUTF8 ? Text : Cp949_To_Utf8(Text);
}

bool TWebXfer::Field_Split(const String& Line, String& Name, String& Value) const
{
    size_t eq = Line.find('=');
    if (eq == String::npos)
        return false;
    // Only the value follows XferEncoding; the name always goes out in the system code page.
    Name = Utf8_To_Cp949(trim(Line.substr(0, eq)));
    Value = Encode_Value(trim(Line.substr(eq + 1)));
    return true;
}

String TWebXfer::Item_File_Name(const String& Entry, TStringList* Extra)
{
    // A record of its own: the transfer's thread splits its entries while the interface thread may use the
    // shared one.
    TbpTokens tokens;
    Str_Split_Tokens(Entry, tokens, "::");
    if (tokens.Count > 1) {
        if (Extra)
            for (int32_t i = 1; i < tokens.Count; ++i)
                Extra->Add(tokens.Nth(i));
        return tokens.Nth(tokens.Count);
    }
    return trim(Entry);
}

int64_t TWebXfer::Files_Size(const TStringList& Files)
{
    int64_t total = 0;
    for (int i = 0; i < Files.Count(); ++i)
        total += file_size(Item_File_Name(Files[i], nullptr));
    return total;
}

String TWebXfer::Build_Multipart_Head(const String& HostName, int32_t Port, TStringList& Fields,
                                      int64_t FileSize, const String& FileName, const String& ParamFile,
                                      const String& AgentText, const String& Path)
{
    const String wire_name = Encode_Value(FileName);
    // The handler is called through a copy, and may delete the component: then nothing more is built.
    const TWorkRelay* const relay = m_relay;
    if (const TOnParams handler = OnParams)
        handler(Fields);
    if (Gone(relay))
        return String();
    String parts;
    for (int i = 0; i < Fields.Count(); ++i) {
        String name, value;
        if (!Field_Split(Fields[i], name, value))
            continue;
        parts += fill(Form_Part, {{"paramname1", quote_safe(name)}, {"paramvar1", value}});
    }
    if (!trim(FileName).empty())
        parts += fill(File_Part_Head,
                      {{"upload", quote_safe(ParamFile)}, {"D:\\test.zip", quote_safe(wire_name)}});
    const int64_t length = int64_t(parts.size()) + FileSize + Xfer_Closing_Part_Size;
    const String placeholder = address_placeholder();
    const String head =
        fill(multipart_head(placeholder), {{"/system/upload.asp", Path},
                                           {"Pelworth", AgentText},
                                           {placeholder, HostName + ":" + std::to_string(Port)},
                                           {"/_\\", std::to_string(length)}});
    return head + parts;
}

String TWebXfer::Build_Form_Post(const String& HostName, int32_t Port, const String& Path)
{
    const TWorkRelay* const relay = m_relay;
    if (const TOnParams handler = OnParams)
        handler(XferParams);
    if (Gone(relay))
        return String();
    String body;
    for (int i = 0; i < XferParams.Count(); ++i) {
        String name, value;
        if (!Field_Split(XferParams[i], name, value))
            continue;
        body += fill("paramname1=paramvar1", {{"paramname1", name}, {"paramvar1", value}});
        if (i != XferParams.Count() - 1)
            body += "&";
    }
    const String placeholder = address_placeholder();
    const String head = fill(form_head(placeholder), {{"/system/upload.asp", Path},
                                                      {"Pelworth", Agent},
                                                      {placeholder, HostName + ":" + std::to_string(Port)},
                                                      {"/_\\", std::to_string(body.size())}});
    return head + body;
}

size_t TWebXfer::Content_Length_Find(const String& Text)
{
    // Header names have no letter case, and only a name at the start of a line is the header
    // (X-Content-Length is another one).
    static const char name[] = "content-length:";
    const size_t len = sizeof name - 1;
    for (size_t at = 0; at + len <= Text.size(); ++at) {
        if (at > 0 && Text[at - 1] != '\n')
            continue;
        size_t k = 0;
        while (k < len && std::tolower(uint8_t(Text[at + k])) == name[k])
            ++k;
        if (k == len)
            return at;
    }
    return String::npos;
}

int32_t TWebXfer::Content_Length_Value(const String& Text)
{
    const size_t at = Content_Length_Find(Text);
    if (at == String::npos)
        return 0;
    const size_t end = Text.find_first_of("\r\n", at + 15);
    if (end == String::npos)
        return 0;
    // The value is digits and nothing else (blanks around it aside): "12a" or "-5" is no length, and a
    // reply without a length is refused.
    const String value = trim(Text.substr(at + 15, end - at - 15));
    if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != String::npos)
        return 0;
    return Str_To_Number(value, 0);
}

int32_t TWebXfer::Status_Code(const String& Text)
{
    // "HTTP/" digit "." digit, a blank, three digits, then a blank or the end of the line.
    if (Text.size() < 12 || Text.compare(0, 5, "HTTP/") != 0)
        return 0;
    const size_t blank = Text.find(' ');
    if (blank == String::npos || blank > 12 || blank + 4 > Text.size())
        return 0;
    int32_t code = 0;
    for (size_t i = blank + 1; i < blank + 4; ++i) {
        if (Text[i] < '0' || Text[i] > '9')
            return 0;
        code = code * 10 + (Text[i] - '0');
    }
    if (blank + 4 < Text.size() && Text[blank + 4] != ' ' && Text[blank + 4] != '\r')
        return 0;
    return code;
}

void TWebXfer::Split_Items(const String& Text, TStringList& Items)
{
    Items.Clear();
    const size_t n = Text.size();
    auto is_sep = [&](size_t i) { return i < n && Text[i] >= 1 && uint8_t(Text[i]) <= ' '; };
    size_t i = 0;
    while (is_sep(i))
        ++i;
    while (i < n && Text[i] != 0) {
        String item;
        if (Text[i] == '"') {
            ++i;
            while (i < n) {
                if (Text[i] == '"') {
                    if (i + 1 < n && Text[i + 1] == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += Text[i++];
            }
        } else {
            while (i < n && uint8_t(Text[i]) > ' ')
                item += Text[i++];
        }
        Items.Add(item);
        while (is_sep(i))
            ++i;
        if (i < n && Text[i] == 0)
            break;
    }
}

int32_t TWebXfer::Result_Code(const TStringList& Items)
{
    for (int i = 0; i < Items.Count(); ++i) {
        const String up = upper(Items[i]);
        const size_t at = up.find("RESULTCODE:");
        if (at == String::npos)
            continue;
        String rest = trim(String(up).erase(at, 11));
        if (up.find("RESULTMESSAGE:") != String::npos) {
            size_t blank = rest.find(' ');
            if (blank != String::npos)
                rest = trim(rest.substr(0, blank));
        }
        return Str_To_Number(rest, 0);
    }
    return -1;
}

// ---- statistics and status ----

void TWebXfer::Stats_Reset()
{
    m_start_ms = XferSocket::Now_Ms();
    m_items_done = 0;
    m_bytes_sent = 0;
    m_item_start = 0;
    m_block_done = 0;
    m_bytes_taken = 0;
    m_bytes_total = 0;
    m_status = TXferStatus{};
    m_status.Time_Elapsed = 30;
    m_status.Time_Remain = 30;
}

int64_t TWebXfer::Bytes_Taken()
{
    // What the system still holds of the bytes handed to it has not reached the server: counted, it would
    // run the bar to its end while the shop still waits for the last part of the order. What the server
    // took never shrinks within an attempt, though the held bytes include the request's head and closing
    // part, which the count leaves out.
    const int64_t handed = m_bytes_sent + m_block_done;
    const int64_t held = m_socket ? m_socket->Unsent() : 0;
    m_bytes_taken =
        std::clamp(std::max(m_bytes_taken, handed - held), m_item_start, std::max(handed, m_item_start));
    return m_bytes_taken;
}

void TWebXfer::Stats_Update()
{
    const double elapsed_s = double(XferSocket::Now_Ms() - m_start_ms) / 1000.0;
    int32_t elapsed = int32_t(elapsed_s);
    if (elapsed <= 0)
        elapsed = 1;
    const int64_t taken = Bytes_Taken();
    m_status.Time_Elapsed = elapsed;
    m_status.Speed = int32_t(double(taken) / 1024.0 / elapsed);
    double pct = m_bytes_total > 0 ? double(taken) / double(m_bytes_total) * 100.0 : 0.0;
    m_status.Percent = std::clamp(int32_t(pct), 0, 100);
    if (taken <= 0 || m_status.Percent < 2) {
        m_status.Time_Remain = 30;
    } else {
        double remain = double(elapsed) * double(m_bytes_total) / double(taken) - elapsed;
        m_status.Time_Remain = remain < 0 ? 0 : int32_t(remain);
    }
}

void TWebXfer::Do_Status(uint8_t State, const String& Msg)
{
    if (!OnStatus)
        return;
    const int32_t old = m_status.Percent;
    Stats_Update();
    if (State != 2 || m_status.Percent != old) {
        m_status.State = State;
        m_status.Msg = Msg;
        if (XferStatusEvent)
            Ui_Post([this, status = m_status] {
                m_ui_status = status;
                // Through a copy: a handler that deletes the component deletes OnStatus with it.
                if (const TOnStatus handler = OnStatus)
                    handler(status);
            });
    }
}

void TWebXfer::Wait(int32_t N)
{
    for (int32_t i = 0; i <= N && !m_cancel; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// ---- transfer ----

bool TWebXfer::Xfer_Start()
{
    // A handler that the running transfer raises may not start another on the same component: its thread
    // owns the socket and the statistics until it ends.
    if (m_busy)
        return false;
    struct BusyFlag
    {
        bool* flag;
        explicit BusyFlag(bool& f) : flag(&f) { *flag = true; }
        ~BusyFlag()
        {
            if (flag)
                *flag = false;
        }
        void Forget() { flag = nullptr; }
    } busy(m_busy);
    m_cancel = false;
    Application_ProcessMessages();
    Stats_Reset();
    m_ui_status = m_status;
    const char* kind = "Files,Stream";
    switch (XferType) {
    case xtFiles:
        m_bytes_total = Files_Size(XferFiles);
        break;
    case xtStream: {
        m_bytes_total = XferStream.Size();
        String first = XferFiles.Count() ? XferFiles[0] : String("Stream");
        XferFiles.Clear();
        XferFiles.Add(first);
        break;
    }
    case xtPost:
        XferFiles.Clear();
        XferFiles.Add("Post");
        kind = "Post";
        break;
    case xtRaw:
        XferFiles.Clear();
        XferFiles.Add("Raw");
        kind = "Raw";
        break;
    }
    // The settings store belongs to the interface thread.
    m_upload_server = Net_Setting("UploadServer", Default_Upload_Server);
    bool ok = false;
    TWorkRelay relay;
    String raised;
    {
        TRelayUse use(m_relay, relay);
        try {
            // The entries as they stand now: a handler that changes the list meanwhile changes no running
            // transfer.
            const TStringList items = XferFiles;
            relay.Run([&] { ok = Run_Items(kind, items); });
        } catch (const std::exception& e) {
            raised = e.what();
        } catch (...) {
            raised = "unknown exception";
        }
    }
    if (relay.Abandoned()) {
        busy.Forget(); // the component is gone
        return false;
    }
    // Nothing leaves as an exception. What a handler raised does not undo what the transfer did (an order the
    // shop took stays taken), so the result stays the transfer's and the log names the exception; with no
    // thread to run on the transfer fails.
    if (!raised.empty())
        WebXfer_Log_Write("[Xfer] Error : " + raised);
    m_ui_status = m_status;
    return ok;
}

bool TWebXfer::Run_Items(const char* Kind, const TStringList& Items)
{
    try {
        const int count = Items.Count();
        for (int index = 0; index < count; ++index) {
            int32_t failures = 0;
            for (;;) {
                m_status.File_Name = Items[index];
                m_item_start = m_bytes_taken = m_bytes_sent;
                Do_Status(1, "전송 시작");
                if (XferLog)
                    Log(String("[Xfer] ") + Kind + " Start (Cnt:" + std::to_string(index) + "/" +
                        std::to_string(count - 1) + ")");
                bool ok = false;
                if (XferType == xtFiles || XferType == xtStream)
                    ok = Send_File(Items[index]);
                else if (XferType == xtPost)
                    ok = Send_Post();
                else
                    ok = Send_Raw(XferStream);
                if (ok) {
                    Do_Status(3, "전송 완료");
                    if (XferLog)
                        Log("[Xfer] Completed");
                    ++m_items_done;
                    break;
                }
                ++failures;
                // A stopped transfer is not tried again.
                if (m_cancel) {
                    m_socket->Abort();
                    return false;
                }
                if (failures < Retry_Max) {
                    const String n = std::to_string(failures) + "/" + std::to_string(Retry_Max);
                    Do_Status(4, "재시도:" + n);
                    if (XferLog)
                        Log("[Xfer] Retry : " + n);
                    continue;
                }
                return false;
            }
        }
        return true;
    } catch (const std::exception& e) {
        m_socket->Close();
        Log(String("[Xfer] Error : ") + e.what());
        return false;
    } catch (...) {
        m_socket->Close();
        Log("[Xfer] Error : unknown exception");
        return false;
    }
}

bool TWebXfer::Host_Needs_Tls(const THostParts& Parts, const String& Configured)
{
    if (Parts.Tls)
        return true;
    // The request carries the user's identity: a host the settings name with https is never spoken to in the
    // clear, whatever scheme the address at hand was written with.
    const String configured = trim(Configured);
    if (!starts_with_ci(configured, "HTTPS://"))
        return false;
    return upper(Host_Split(configured).Host) == upper(Parts.Host);
}

bool TWebXfer::Connect_Host(const THostParts& Parts)
{
    m_socket->Close();
    const bool tls = Host_Needs_Tls(Parts, m_upload_server);
    return m_socket->Open(Parts.Host, Parts.Port, tls, Retry_TimeOut);
}

bool TWebXfer::Send_File(const String& Entry)
{
    const int64_t remembered = m_bytes_sent;
    auto fail = [&]() {
        m_socket->Close();
        m_bytes_sent = remembered;
        return false;
    };
    TStringList fields = XferParams;
    const String file_name = Item_File_Name(trim(Entry), &fields);
    const int64_t size = XferType == xtFiles ? file_size(file_name) : XferStream.Size();

    const THostParts parts = Host_Split(Host);
    Send_Deadline_Start(size);
    if (!Connect_Host(parts)) {
        Do_Status(5, "[접속 오류] 서버 접속 오류");
        return fail();
    }
    // The caller's handlers and the settings see the request on the calling thread.
    // A handler that deletes the component lets this thread go on at once (to its stop): from then on the
    // hand-over writes nothing of this thread's, which may have ended.
    String head;
    Ui_Call([&, relay = m_relay] {
        String head_name = file_name;
        TStringList head_fields = fields;
        if (const TOnHeader handler = OnHeader)
            handler(head_name);
        if (Gone(relay))
            return;
        String built = Build_Multipart_Head(parts.Host, parts.Port, head_fields, size, head_name, Param_File,
                                            Agent, parts.Path);
        if (!Gone(relay))
            head = std::move(built);
    });
    Send_Deadline_Start(int64_t(head.size()) + size + Xfer_Closing_Part_Size);
    {
        TMemoryStream text(std::vector<uint8_t>(head.begin(), head.end()));
        int64_t private_counter = m_bytes_sent;
        if (!Send_Stream(text, private_counter))
            return fail();
    }
    if (XferType == xtFiles) {
        TFileStream file(file_name, fmOpenRead | fmShareDenyNone);
        if (!file.IsOpen()) {
            Do_Status(5, "[파일 오류] 열기 오류");
            return fail();
        }
        if (!Send_Stream(file, m_bytes_sent))
            return fail();
    } else {
        if (!Send_Stream(XferStream, m_bytes_sent))
            return fail();
    }
    Wait(2);
    {
        TMemoryStream closing(std::vector<uint8_t>(Closing_Part, Closing_Part + Xfer_Closing_Part_Size));
        int64_t private_counter = m_bytes_sent;
        if (!Send_Stream(closing, private_counter))
            return fail();
    }
    bool ok = true;
    if (XferCheck) {
        Wait(2);
        TStringList reply;
        ok = Read_Response(reply) && Result_Code(reply) > 0;
        Ui_Post([this, reply] { m_results = reply; });
        Do_Status(5, join_lines(reply));
    }
    m_socket->Close();
    if (!ok)
        m_bytes_sent = remembered;
    return ok;
}

bool TWebXfer::Finish_Check(bool IsPost)
{
    (void)IsPost;
    if (XferLog)
        Log("[Xfer] Post : OK, Before Check");
    if (!XferCheck)
        return true; // the connection stays open until the next connect
    TStringList reply;
    const bool ok = Read_Response(reply) && Result_Code(reply) >= 0;
    Ui_Post([this, reply] { m_results = reply; });
    if (XferLog && reply.Count())
        Log_List("[Xfer] Post : Result ", reply);
    else if (XferLog)
        Log("[Xfer] Post : Result : Null");
    m_socket->Close();
    return ok;
}

bool TWebXfer::Send_Post()
{
    const THostParts parts = Host_Split(Host);
    Send_Deadline_Start(0);
    if (!Connect_Host(parts)) {
        Do_Status(5, "서버 접속 실패");
        return false;
    }
    String text;
    Ui_Call([&, relay = m_relay] {
        String built = Build_Form_Post(parts.Host, parts.Port, parts.Path);
        if (!Gone(relay))
            text = std::move(built);
    });
    Send_Deadline_Start(int64_t(text.size()));
    // The field text carries key identifiers and the user's identity: only the head goes to the log.
    if (XferLog)
        Log("[Xfer] Post : " + text.substr(0, text.find("\r\n\r\n") + 4));
    TMemoryStream body(std::vector<uint8_t>(text.begin(), text.end()));
    int64_t private_counter = 0;
    if (!Send_Stream(body, private_counter)) {
        if (XferLog)
            Log("[Xfer] Post : Error");
        m_socket->Close();
        return false;
    }
    return Finish_Check(true);
}

bool TWebXfer::Send_Raw(TMemoryStream& Stream)
{
    const THostParts parts = Host_Split(Host);
    Send_Deadline_Start(Stream.Size());
    if (!Connect_Host(parts)) {
        Do_Status(5, "서버 접속 실패");
        return false;
    }
    if (XferLog)
        Log("[Xfer] Raw : ");
    int64_t private_counter = 0;
    if (!Send_Stream(Stream, private_counter)) {
        if (XferLog)
            Log("[Xfer] Post : Error");
        m_socket->Close();
        return false;
    }
    return Finish_Check(false);
}

void TWebXfer::Send_Deadline_Start(int64_t Bytes)
{
    m_send_deadline = 0;
    if (Send_Min_Rate > 0)
        m_send_deadline = XferSocket::Now_Ms() + std::max<int32_t>(Retry_TimeOut, 0) +
                          std::max<int64_t>(Bytes, 0) * 1000 / Send_Min_Rate;
}

bool TWebXfer::Send_Stream(TStream& Stream, int64_t& Counter)
{
    Stream.SetPosition(0);
    if (XferLog)
        Log("[Xfer] Stream Size : " + std::to_string(Stream.Size()));
    const int64_t start = Counter;
    uint8_t* buf = m_buffer.get();
    // Only the file's bytes count for the progress; a block is counted as its bytes go out.
    const bool counted = &Counter == &m_bytes_sent;
    auto give_up = [&](const String& why) {
        Do_Status(5, "[전송 오류]" + why);
        if (XferLog)
            Log("[Xfer] Stream (Send < Read) , Error" + why);
        Counter = start;
        m_block_done = 0;
        return false;
    };
    for (;;) {
        const int64_t n = Stream.Read(buf, Xfer_Block_Size);
        if (n <= 0) {
            Do_Status(2, "");
            return true;
        }
        // The block goes out in time-limited sends, the stop looked at between them. A send
        // that takes part of what it was asked is completed from the first byte not taken; a server that
        // takes nothing for Retry_TimeOut, or an attempt past its overall deadline, fails the attempt.
        int64_t done = 0;
        int32_t resends = 0;
        bool error_resent = false;
        int64_t last_progress = XferSocket::Now_Ms();
        while (done < n) {
            if (m_cancel) {
                m_socket->Abort();
                return give_up(" Stop");
            }
            const int64_t asked = n - done;
            int64_t r = m_socket->Send(buf + done, asked);
            if (r < 0) {
                if (error_resent)
                    return give_up("");
                error_resent = true;
                Do_Status(4, "[전송 오류] 재전송");
                if (XferLog)
                    Log("[Xfer] Stream Send Error , Wait 500[ms]");
                Wait(500);
                r = 0;
            }
            const int64_t now = XferSocket::Now_Ms();
            if (r > 0) {
                done += r;
                if (counted)
                    m_block_done = done;
                last_progress = now;
                if (done < n) {
                    const String numbers = std::to_string(resends++) + " Block:" + std::to_string(r) + "/" +
                                           std::to_string(asked);
                    Do_Status(4, "[전송 오류] Retry:" + numbers);
                    if (XferLog)
                        Log("[Xfer] Stream (Send < Read) , Retry:" + numbers);
                }
            } else if (now - last_progress > Retry_TimeOut) {
                return give_up(" TimeOut");
            }
            if (m_send_deadline && now > m_send_deadline)
                return give_up(" TimeOut");
            Do_Status(2, "");
        }
        Counter += n;
        m_block_done = 0;
        Do_Status(2, "");
    }
}

bool TWebXfer::Read_Response(TStringList& Lines)
{
    Lines.Clear();
    String text;
    int64_t last = XferSocket::Now_Ms();
    size_t cl_at = String::npos, blank_at = String::npos, body_at = 0;
    int64_t length = -1;
    char buf[16384];
    auto finish = [&](bool ok) {
        Split_Items(ok ? text.substr(body_at) : text, Lines);
        // The code page converter is shared with the interface thread.
        if (XferEncoding != xcUTF8)
            Ui_Call([&] {
                for (auto& line : Lines.Strings)
                    line = Decode_Item(line);
            });
        if (ok && XferLog)
            Log_List("[Xfer] Read Completed", Lines);
        return ok;
    };
    const int64_t deadline = Reply_Deadline > 0 ? XferSocket::Now_Ms() + Reply_Deadline : 0;
    for (;;) {
        // The last part of the request still reaches the server meanwhile.
        Do_Status(2, "");
        if (m_cancel) {
            m_socket->Abort();
            return false;
        }
        const int64_t silent = XferSocket::Now_Ms() - last;
        if (silent > Retry_TimeOut || (deadline && XferSocket::Now_Ms() > deadline))
            break;
        const int ready = m_socket->Wait_Readable(int32_t(std::min<int64_t>(20, Retry_TimeOut - silent + 1)));
        if (ready < 0)
            break;
        if (ready == 0)
            continue;
        const int64_t n = m_socket->Recv(buf, sizeof buf);
        if (n == -2)
            continue;
        if (n <= 0)
            return false; // closed before the reply was complete: nothing more can come
        text.append(buf, size_t(n));
        last = XferSocket::Now_Ms();
        if (length < 0) {
            if (text.size() > 10 && text.compare(0, 5, "HTTP/") != 0)
                return finish(false);
            if (cl_at == String::npos)
                cl_at = Content_Length_Find(text);
            if (blank_at == String::npos)
                blank_at = text.find("\r\n\r\n");
            if (cl_at != String::npos && blank_at != String::npos) {
                if (cl_at > blank_at)
                    return false; // the head ended without a length
                // Only a reply the server calls a success counts, whatever its body says: an error page
                // that happens to carry "ResultCode:1" is an error.
                const int32_t status = Status_Code(text);
                if (status < 200 || status > 299) {
                    if (XferLog)
                        Log("[Xfer] Read : Fail (Status " + std::to_string(status) + ")");
                    return false;
                }
                const int32_t value = Content_Length_Value(text.substr(cl_at));
                if (value <= 0 || value > Max_Reply_Body)
                    return false;
                length = value;
                body_at = blank_at + 4;
            } else if (text.size() > Max_Reply_Head) {
                return false;
            }
        }
        if (length >= 0 && int64_t(text.size() - body_at) >= length)
            return finish(true);
        if (length >= 0 && text.size() - body_at > size_t(Max_Reply_Body))
            return false;
    }
    if (XferLog)
        Log("[Xfer] Read : Fail (TimeOut)");
    return false;
}

} // namespace VCL_WebXfer
