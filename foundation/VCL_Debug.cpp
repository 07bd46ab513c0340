#include "VCL_Debug.h"

#include "Codepage.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sys/stat.h>

namespace {

using Clock = std::chrono::system_clock;

struct LogState
{
    String FileName;
    String DefaultFolder; // where "debug.log" goes before Log_Open; empty is the current folder
    TLogLines* Mirror = nullptr;
    Clock::time_point LastStamp = Clock::now();
    TLogClock Now;
    TLogLines Work;
} g_log;

Clock::time_point now()
{
    return g_log.Now ? g_log.Now() : Clock::now();
}

// The milliseconds from the previous stamp to t; a clock set back restarts the count.
String elapsed_field(Clock::time_point t)
{
    if (t < g_log.LastStamp)
        g_log.LastStamp = t;
    double ms = std::chrono::duration<double, std::milli>(t - g_log.LastStamp).count();
    g_log.LastStamp = t;
    return " +" + Log_Zero_Pad(static_cast<int64_t>(std::nearbyint(ms)), 6) + " ";
}

String time_text(Clock::time_point t, bool with_date)
{
    std::time_t secs = Clock::to_time_t(t);
    // to_time_t may round up; keep the second the time point lies in.
    if (Clock::from_time_t(secs) > t)
        --secs;
    std::tm tm{};
    localtime_r(&secs, &tm);
    char buf[80];
    if (with_date)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    else
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

bool is_blank(const String& s)
{
    for (unsigned char c : s)
        if (c > ' ')
            return false;
    return true;
}

bool file_exists(const String& name)
{
    struct stat st
    {
    };
    return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A control character inside a line (a lone LF, a CR that did not end a line, ESC) would let a logged value
// start a line of its own that reads like one of ours; each is written as a visible escape instead.
String escape_controls(const String& line)
{
    static const char hex[] = "0123456789ABCDEF";
    String out;
    out.reserve(line.size());
    for (unsigned char c : line) {
        if (c >= 0x20 && c != 0x7F) {
            out += char(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Appends lines (UTF-8) as code page 949 lines with CR LF, mirroring each. The mirror takes them even
// where the file cannot be written (a debug.log of another user's in the current folder): the debug window
// still shows what happened.
bool append_lines(const String& file, const TLogLines& raw_lines)
{
    TLogLines lines;
    lines.reserve(raw_lines.size());
    for (const String& l : raw_lines) {
        lines.push_back(escape_controls(l));
        Log_Mirror_Add(lines.back());
    }
    std::ofstream out(file, std::ios::binary | std::ios::app);
    if (!out)
        return false;
    for (const String& l : lines)
        out << Utf8_To_Cp949(l) << "\r\n";
    out.flush();
    return static_cast<bool>(out);
}

String current_file()
{
    return g_log.FileName.empty() ? g_log.DefaultFolder + "debug.log" : g_log.FileName;
}

} // namespace

void Log_Set_Clock(TLogClock Clock)
{
    g_log.Now = std::move(Clock);
}

String Log_Zero_Pad(int64_t Number, int Width)
{
    String s = std::to_string(Number);
    if (static_cast<int>(s.size()) < Width)
        s.insert(0, static_cast<size_t>(Width) - s.size(), '0');
    return s;
}

String Log_Stamp()
{
    const Clock::time_point t = now(); // one reading for the time shown and the interval
    return time_text(t, false) + elapsed_field(t);
}

String Log_Stamp_Long()
{
    const Clock::time_point t = now(); // one reading for the time shown and the interval
    return time_text(t, true) + elapsed_field(t);
}

void Log_Split_Lines(const String& Message, TLogLines& Out)
{
    Out.clear();
    String piece;
    auto flush = [&] {
        if (!is_blank(piece))
            Out.push_back(piece);
        piece.clear();
    };
    for (size_t i = 0; i < Message.size(); ++i) {
        if (Message[i] == '\r') {
            if (i + 1 < Message.size() && Message[i + 1] == '\n')
                ++i;
            flush();
        } else {
            piece += Message[i];
        }
    }
    flush();
}

void Log_Trim(const String& FileName, int64_t Limit)
{
    struct stat st
    {
    };
    if (::stat(FileName.c_str(), &st) != 0 || st.st_size <= Limit)
        return;
    std::ifstream in(FileName, std::ios::binary);
    if (!in)
        return;
    String all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // Lines end at CR LF, LF or a lone CR, as a string list loads them.
    std::vector<String> lines;
    String cur;
    for (size_t i = 0; i < all.size(); ++i) {
        char c = all[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < all.size() && all[i + 1] == '\n')
                ++i;
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        lines.push_back(cur);
    size_t drop = lines.size() > 99 ? lines.size() * 9 / 10 : lines.size();
    String rest;
    for (size_t i = drop; i < lines.size(); ++i)
        rest += lines[i] + "\r\n";
    std::ofstream out(FileName, std::ios::binary | std::ios::trunc);
    out << rest;
}

void Log_Mirror_Add(const String& Line)
{
    if (!g_log.Mirror)
        return;
    if (g_log.Mirror->size() > 500)
        g_log.Mirror->erase(g_log.Mirror->begin());
    g_log.Mirror->push_back(Line);
}

void Log_Set_Default_Folder(const String& Folder)
{
    g_log.DefaultFolder = Folder.empty() || Folder.back() == '/' ? Folder : Folder + "/";
}

void Log_Set_Mirror(TLogLines* Mirror)
{
    g_log.Mirror = Mirror;
}

bool Log_Open(const String& FileName, TLogLines* Mirror)
{
    g_log.FileName = FileName;
    g_log.Mirror = Mirror;
    g_log.LastStamp = now();
    return append_lines(current_file(),
                        {String(), "### Log Start (" + Log_Stamp_Long() + ")  ##################"});
}

void Log_Reset()
{
    g_log.FileName.clear();
    g_log.DefaultFolder.clear();
    g_log.Mirror = nullptr;
    g_log.Now = nullptr;
}

bool Log_At_Start()
{
    return g_log.FileName.empty() && g_log.DefaultFolder.empty() && !g_log.Mirror && !g_log.Now;
}

bool Log_Write(const String& Message)
{
    const String file = current_file();
    if (file_exists(file))
        Log_Trim(file, Log_Trim_Limit);
    Log_Split_Lines(Message, g_log.Work);
    TLogLines out;
    if (g_log.Work.size() > 1) {
        out.push_back(Log_Stamp() + g_log.Work[0]);
        for (size_t i = 1; i < g_log.Work.size(); ++i)
            out.push_back(String(Log_Indent, ' ') + g_log.Work[i]);
    } else {
        out.push_back(Log_Stamp() + Message);
    }
    return append_lines(file, out);
}

bool Log_Write_List(const String& Message, const TLogLines* Lines)
{
    if (!Lines)
        return true;
    bool ok = Log_Write(Message);
    TLogLines out;
    for (const String& l : *Lines)
        out.push_back(String(Log_Indent, ' ') + l);
    return append_lines(current_file(), out) && ok;
}
