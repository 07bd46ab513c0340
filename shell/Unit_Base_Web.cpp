// The shop's web commands, the save acknowledgement and the navigation schedule.

#include "Application.h"
#include "Forms.h"
#include "Shell_Sys.h"
#include "Unit_Base.h"
#include "Unit_Base_Text.h"
#include "VCL_WebView.h"
#include "_xSysUtils.h"

using namespace base_text;

namespace {

struct TCmdMarker
{
    const char* Marker;
    TWeb_Cmd Kind;
};

// Searched in this order; the first marker found anywhere in the address decides.
constexpr TCmdMarker Cmd_Markers[] = {
    {"/PCApp/CmdType=Login", wcLogin},           {"/PCApp/CmdType=Download", wcDownload},
    {"/PCApp/CmdType=FileSave", wcFileSave},     {"/PCApp/CmdType=FileUpload", wcFileUpload},
    {"/PCApp/CmdType=PopupClose", wcPopupClose},
};

// The parameters: everything after the first "&"; false when there is none.
bool params_of(const String& url, String& params)
{
    size_t amp = url.find('&');
    if (amp == String::npos)
        return false;
    params = url.substr(amp + 1);
    return true;
}

// The value of NextURL: the text after the first "NextURL" (found without case) and one more character.
bool next_url_of(const String& text, String& value)
{
    size_t hit = Str_Upper(text).find("NEXTURL");
    if (hit == String::npos)
        return false;
    size_t start = hit + 7 + 1;
    value = start < text.size() ? text.substr(start) : String();
    return true;
}

// The first segment (up to the next "&") and the rest after it.
void first_segment(const String& params, String& first, String& rest)
{
    size_t amp = params.find('&');
    first = amp == String::npos ? params : params.substr(0, amp);
    rest = amp == String::npos ? String() : params.substr(amp + 1);
}

// "name=value" with exactly two parts and a name containing want; the value trimmed.
bool named_value(const String& piece, const char* want, String& value)
{
    std::vector<String> nv = Str_Split(piece, "=");
    if (nv.size() != 2 || !Str_Contains_CI(nv[0], want))
        return false;
    value = Str_Trim(nv[1]);
    return true;
}

String from_fourth(const String& s)
{
    return s.size() > 3 ? Str_Trim(s.substr(3)) : String();
}

} // namespace

TWeb_Cmd Base_Web_Cmd_Kind(const String& url)
{
    String up = Str_Upper(url);
    for (const TCmdMarker& m : Cmd_Markers)
        if (up.find(Str_Upper(m.Marker)) != String::npos)
            return m.Kind;
    return wcNone;
}

bool Base_Web_Cmd_Login(const String& url, TServer_Info& info)
{
    String params;
    if (!params_of(url, params)) {
        // No parameters: still a log-out, and the old identity does not stay behind.
        info.ID.clear();
        info.PW.clear();
        info.LoggedIn = false;
        return false;
    }
    String first, rest, second, tail;
    first_segment(params, first, rest);
    first_segment(rest, second, tail);
    // The page sends the values as a URL carries them; they are kept decoded and encoded again where an
    // address is filled.
    info.ID = Url_Decode_Lenient(from_fourth(first));
    info.PW = Url_Decode_Lenient(from_fourth(second));
    String next;
    bool has_next = next_url_of(params, next);
    info.LoggedIn = has_next && !info.ID.empty() && !info.PW.empty() && Str_Upper(Str_Trim(next)) == "Y";
    return info.LoggedIn;
}

bool Base_Web_Cmd_Download(const String& url, TServer_Info& info)
{
    TServer_QVR& q = info.Qvr;
    q.FileName.clear();
    q.Option.clear();
    q.Opt1.clear();
    q.Opt2.clear();
    q.Opt6.clear();
    q.SaveOption.clear();
    q.SaveNextURL.clear();
    q.Opt3 = 0;
    q.Opt4 = 0;
    q.Load_Flag = 1;
    q.Page_Limit = 99;
    q.Opt5 = 500;

    String params;
    if (!params_of(url, params))
        return false;
    std::vector<String> pieces = Str_Split(params, "&");
    if (pieces.size() < 2)
        return false;
    std::vector<String> nv = Str_Split(pieces[0], "=");
    if (nv.size() < 2 || !Str_Contains_CI(nv[0], "Option"))
        return false;
    q.Option = Str_Trim(nv[1]);
    std::vector<String> tok = Str_Split(q.Option, "::");
    if (tok.size() < 5)
        return false;
    if (!Url_Form_Decode(tok[0], q.Opt1)) {
        shell_sys::Log_Write("[App] Web:Navi.Before:Option decoding failed");
        q.Opt1.clear();
        return false;
    }
    q.Opt2 = tok[1];
    q.Opt3 = Str_Number(tok[2]);
    q.Opt4 = Str_Number(tok[3]);
    q.Opt5 = Str_Number(tok[4]);
    q.Opt6 = tok.size() > 5 ? tok[5] : String();
    if (!named_value(pieces[1], "FileName", q.FileName))
        return false;
    return !q.FileName.empty();
}

bool Base_Web_Cmd_FileSave(const String& url, TServer_Info& info)
{
    TServer_QVR& q = info.Qvr;
    q.SaveOption.clear();
    q.SaveNextURL.clear();
    String params, first, rest;
    if (!params_of(url, params))
        return false;
    first_segment(params, first, rest);
    if (!named_value(first, "Option", q.SaveOption) || q.SaveOption.empty())
        return false;
    String next;
    if (!next_url_of(rest, next))
        return false;
    q.SaveNextURL = Str_Trim(next);
    return !q.SaveNextURL.empty();
}

bool Base_Web_Cmd_FileUpload(const String& url, TServer_Info& info)
{
    TServer_QVR& q = info.Qvr;
    q.SaveOption.clear();
    q.SaveNextURL.clear();
    String params, first, rest, value;
    if (!params_of(url, params))
        return false;
    first_segment(params, first, rest);
    if (!named_value(first, "Option", value))
        return false;
    std::vector<String> tok = Str_Split(value, "::");
    if (tok.size() < 6)
        return false;
    q.Opt1 = tok[0];
    q.Opt2 = tok[1];
    q.Opt3 = Str_Number(tok[2]);
    q.Opt4 = Str_Number(tok[3]);
    q.Opt5 = Str_Number(tok[4]);
    q.Opt6 = tok[5];
    String next;
    if (!next_url_of(rest, next))
        return false;
    q.UploadNextURL = Str_Trim(next);
    return true;
}

TWeb_Cmd Base_Web_Cmd_Parse(const String& url)
{
    TWeb_Cmd kind = Base_Web_Cmd_Kind(url);
    switch (kind) {
    case wcNone:
        return wcNone;
    case wcLogin:
        return Base_Web_Cmd_Login(url, Server_Info) ? wcLogin : wcNone;
    case wcDownload:
        return Base_Web_Cmd_Download(url, Server_Info) ? wcDownload : wcNone;
    case wcFileSave:
        return Base_Web_Cmd_FileSave(url, Server_Info) ? wcFileSave : wcNone;
    case wcFileUpload:
        return Base_Web_Cmd_FileUpload(url, Server_Info) ? wcFileUpload : wcNone;
    case wcPopupClose:
        return wcPopupClose;
    }
    return wcNone;
}

bool Base_Web_Cmd_Parse_Download(const String& url)
{
    if (Base_Web_Cmd_Kind(url) != wcDownload)
        return false;
    // A cart keeps 160 characters of the address: a command cut there still names a Download, and its
    // fields are refilled as far as they parse.
    Base_Web_Cmd_Parse(url);
    return true;
}

String Base_Download_Local_Name(const String& url)
{
    String name = Url_Decode_Lenient(Url_File_Name(url, true));
    // The decoded name may carry separators of its own; only its last part is a file name.
    name = Str_Trim(Url_Last_Part(name));
    if (name.empty() || name == "." || name == ".." || name.find('\0') != String::npos)
        return String();
    return name;
}

bool Base_Save_Ack()
{
    if (!Base_Logged_In())
        return false;
    String url = Base_Page_URL(wpSaveNext);
    // The acknowledgement carries the identity; it goes to the shop's own servers only.
    if (!Base_Web_Host_Trusted(url)) {
        shell_sys::Log_Write("[App] Save_Ack: refused, not a shop address: " + Base_Log_URL(url));
        return false;
    }
    TStrings reply;
    if (!shell_sys::Http_Post_Form(url, {}, reply))
        return false;
    return Base_Save_Ack_Accepted(reply);
}

bool Base_Save_Ack_Accepted(const TStrings& reply)
{
    if (reply.size() != 1)
        return false;
    std::vector<String> parts = Str_Split(reply[0], "::");
    if (parts.size() != 2)
        return false;
    // Only an answer of yes counts: a first part such as "DENY" or "NOT_READY" holds a Y as well.
    String first = Str_Upper(Str_Trim(parts[0]));
    return first == "Y" || first == "YES";
}

void Base_Web_Schedule(TTimer& timer, int on, const String& url)
{
    if (on == 1) {
        Server_Info.Schedule = url;
        timer.SetEnabled(false); // a later schedule replaces one that has not run yet
        timer.SetEnabled(true);
    } else {
        timer.SetEnabled(false);
        Server_Info.Schedule.clear();
    }
}

String Base_Web_Go_URL(TWebView& web, const String& url)
{
    if (url.empty())
        return String();
    web.Navigate(url);
    for (int i = 0; i < 101 && web.Busy(); ++i)
        Application_ProcessMessages_Wait(1);
    return url;
}

String Base_Web_Go_Page(TWebView& web, TWeb_Page kind, int number)
{
    return Base_Web_Go_URL(web, Base_Page_URL(kind, number));
}
