#include "Unit_Base.h"

#include <QUrl>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <future>

#include "Application.h"
#include "Shell_Sys.h"
#include "Unit_Base_Text.h"
#include "_xSysUtils.h"

using namespace base_text;

TServer_Info Server_Info;

namespace {

String g_first_arg;

constexpr const char* Config_Path = "/vodudi/_quilloneditor/config/";
// The shop's own servers; sites and tests point the program elsewhere through the environment or the
// settings store.
constexpr const char* Config_Host_Default = "https://config.pelworth.example";
constexpr const char* Config_Host_Debug_Default = "https://config-test.pelworth.example";

String host_setting(const char* env, const char* reg_name, const char* def)
{
    const char* v = std::getenv(env);
    if (v && *v)
        return v;
    String r = Str_Trim(shell_sys::Reg_Read("Bramel\\Quillon\\Servers", reg_name));
    return r.empty() ? String(def) : r;
}

// Fills every occurrence of name (compared without case) with name + value.
String fill(const String& url, const String& name, const String& value)
{
    String out;
    String up = Str_Upper(url), upname = Str_Upper(name);
    size_t pos = 0;
    while (true) {
        size_t hit = up.find(upname, pos);
        if (hit == String::npos) {
            out += url.substr(pos);
            break;
        }
        out += url.substr(pos, hit - pos);
        out += name;
        out += value;
        pos = hit + name.size();
    }
    return out;
}

String fill_id_pw(const String& url)
{
    // Percent-encoded so that a "&" or "#" in a password cannot add or cut parameters.
    return fill(fill(url, "id=", Url_Encode_Component(Server_Info.ID)),
                "pw=", Url_Encode_Component(Server_Info.PW));
}

} // namespace

void Base_Server_Info_Reset()
{
    Server_Info = TServer_Info();
}

void Base_Set_Command_Line(const TStrings& args)
{
    g_first_arg = args.empty() ? String() : args[0];
}

String Base_Config_Server(bool debug)
{
    String host = debug ? host_setting("QN_CONFIG_SERVER_DEBUG", "Config_Debug", Config_Host_Debug_Default)
                        : host_setting("QN_CONFIG_SERVER", "Config", Config_Host_Default);
    while (!host.empty() && host.back() == '/')
        host.pop_back();
    return host + Config_Path;
}

bool Base_Config_Match_Key(const String& key, const String& value, const String& name, String& field)
{
    if (!Str_Contains_CI(key, name))
        return false;
    field = value;
    return true;
}

void Base_Config_Parse(const TStrings& lines, TServer_Info& info)
{
    // URL_OrderInfo comes before URL_Order: a key holding the first also holds the second.
    const std::pair<const char*, String TServer_Info::*> names[] = {
        {"Name", &TServer_Info::Name},
        {"URL_Version_Quillon", &TServer_Info::URL_Version_Quillon},
        {"URL_Version_Remover", &TServer_Info::URL_Version_Remover},
        {"URL_Resources", &TServer_Info::URL_Resources},
        {"URL_Login", &TServer_Info::URL_Login},
        {"URL_Home", &TServer_Info::URL_Home},
        {"URL_Point", &TServer_Info::URL_Point},
        {"URL_Agent", &TServer_Info::URL_Agent},
        {"URL_OrderInfo", &TServer_Info::URL_OrderInfo},
        {"URL_Notice", &TServer_Info::URL_Notice},
        {"URL_Asking", &TServer_Info::URL_Asking},
        {"URL_Order", &TServer_Info::URL_Order},
        {"URL_Message", &TServer_Info::URL_Message},
        {"URL_ServiceApp", &TServer_Info::URL_ServiceApp},
        {"URL_Upload", &TServer_Info::URL_Upload},
        {"URL_QvrSize", &TServer_Info::URL_QvrSize},
    };
    for (const String& line : lines) {
        TStrings parts = Str_Split(line, "::");
        if (parts.size() != 2)
            continue;
        for (const auto& [name, field] : names)
            if (Base_Config_Match_Key(parts[0], parts[1], name, info.*field))
                break;
    }
}

bool Base_Config_Complete(const TServer_Info& i)
{
    for (const String* f :
         {&i.URL_Version_Quillon, &i.URL_Version_Remover, &i.URL_Resources, &i.URL_Home, &i.URL_Point,
          &i.URL_Agent, &i.URL_Notice, &i.URL_Asking, &i.URL_Order, &i.URL_OrderInfo, &i.URL_Message,
          &i.URL_ServiceApp, &i.URL_Upload, &i.URL_QvrSize})
        if (f->empty())
            return false;
    return true;
}

namespace {

struct Config_Fetch
{
    String url;
    bool ok = false;
    TStrings lines;
};

Config_Fetch config_fetch(const String& url)
{
    Config_Fetch f;
    f.url = url;
    f.ok = Base_Http_Get_Lines(url, f.lines, "URL_Notice");
    return f;
}

std::future<Config_Fetch> g_config_early; // the main thread's alone

} // namespace

void Base_Config_Prefetch()
{
    if (!g_config_early.valid())
        g_config_early = std::async(std::launch::async, config_fetch, Base_Page_URL(wpConfig));
}

void Base_Config_Prefetch_End()
{
    if (g_config_early.valid())
        g_config_early.get();
}

int Base_Config_Load(TServer_Info& info)
{
    const String url = Base_Page_URL(wpConfig);
    Config_Fetch f;
    if (g_config_early.valid()) {
        // The window still answers while the early fetch ends, as it does during a fetch of its own.
        while (g_config_early.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready)
            Application_ProcessMessages();
        f = g_config_early.get();
    }
    // An early fetch of another address (the settings changed since) answers nothing.
    if (f.url != url)
        f = config_fetch(url);
    // A failed fetch counts as a failed attempt even when an earlier one left complete values behind.
    if (!f.ok)
        return 0;
    const TStrings& lines = f.lines;
    Base_Config_Parse(lines, info);
    return Base_Config_Complete(info) ? 1 : 0;
}

int Base_Config_Get()
{
    return Base_Config_Load(Server_Info);
}

bool Base_Logged_In()
{
    return Server_Info.LoggedIn;
}

String Base_Option_Encode(const String& list)
{
    TStrings parts = Str_Split(list, "::");
    String out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += "::";
        out += Str_Is_Ascii_Text(parts[i]) ? parts[i] : Url_Form_Encode(parts[i]);
    }
    return out;
}

String Base_Page_URL(TWeb_Page kind, int number)
{
    const TServer_Info& s = Server_Info;
    switch (kind) {
    case wpConfig:
        return Base_Config_Server(g_first_arg == "debug");
    case wpVersion_App:
        return s.URL_Version_Quillon;
    case wpVersion_Remover:
        return s.URL_Version_Remover;
    case wpResources:
        return s.URL_Resources;
    case wpLogin:
        return s.URL_Login + "&shopid=" + std::to_string(shell_sys::Env_Shop_ID());
    case wpHome:
        return fill_id_pw(s.URL_Home);
    case wpPoint:
        return fill_id_pw(s.URL_Point);
    case wpAgent:
        return fill_id_pw(s.URL_Agent);
    case wpNotice:
        return s.URL_Notice;
    case wpAsking:
        return s.URL_Asking;
    case wpOrder:
        return fill(fill(fill_id_pw(s.URL_Order), "option=", Base_Option_Encode(s.Qvr.Option)),
                    "totalpage=", std::to_string(number));
    case wpOrderInfo:
        return fill_id_pw(s.URL_OrderInfo);
    case wpMessage:
        return fill_id_pw(s.URL_Message);
    case wpServiceApp:
        return fill(fill_id_pw(s.URL_ServiceApp), "option=", "unknown");
    case wpUpload: {
        const TServer_QVR& q = s.Qvr;
        String opts = q.Opt1 + "::" + q.Opt2 + "::" + std::to_string(q.Opt3) + "::" + std::to_string(q.Opt4) +
                      "::" + std::to_string(q.Opt5) + "::" + q.Opt6;
        return fill(fill_id_pw(s.URL_Upload), "option=", opts);
    }
    case wpQvrSize: {
        String name = s.Qvr.FileName;
        return Str_Trim(s.URL_QvrSize) + Url_File_Name(name, true);
    }
    case wpSaveNext:
        return fill(fill_id_pw(s.Qvr.SaveNextURL), "Option=", s.Qvr.SaveOption);
    }
    return String();
}

String Base_Log_URL(const String& url)
{
    String out;
    String up = Str_Upper(url);
    size_t pos = 0;
    while (pos < url.size()) {
        size_t a = up.find("ID=", pos), b = up.find("PW=", pos);
        size_t hit = std::min(a, b);
        if (hit == String::npos) {
            out += url.substr(pos);
            break;
        }
        out += url.substr(pos, hit + 3 - pos);
        size_t end = url.find_first_of("&#", hit + 3);
        pos = end == String::npos ? url.size() : end;
    }
    return out;
}

bool Base_Http_Get_Lines(const String& url, TStrings& lines, const String& marker)
{
    String upmarker = Str_Upper(marker);
    for (int attempt = 0; attempt < 3; ++attempt) {
        TStrings got;
        if (!shell_sys::Http_Get_Lines(url, got))
            continue;
        String all;
        for (const String& l : got)
            all += l;
        if (marker.empty() || Str_Upper(all).find(upmarker) != String::npos) {
            lines = std::move(got);
            return true;
        }
    }
    return false;
}

bool Base_Http_Get_Text(const String& url, TStrings& lines)
{
    lines.clear();
    return shell_sys::Http_Get_Lines(url, lines) && !lines.empty();
}

bool Base_Http_Get_File(const String& url, const String& file_name, int64_t max_bytes)
{
    return shell_sys::Http_Get_File(url, file_name, max_bytes);
}

bool Base_Web_Host_Trusted(const String& url)
{
    // The shop is known by its host names only: a page served over https, or on another port of the same
    // host, is still the shop; a page of any other scheme (file:, data:) is not.
    QUrl u(QString::fromStdString(url));
    const QString scheme = u.scheme().toLower();
    if (!u.isValid() || u.host().isEmpty() || (scheme != "http" && scheme != "https"))
        return false;
    auto same = [&](const String& other) {
        if (other.empty())
            return false;
        QUrl o(QString::fromStdString(Str_Trim(other)));
        return o.isValid() && !o.host().isEmpty() && o.host().compare(u.host(), Qt::CaseInsensitive) == 0;
    };
    const TServer_Info& s = Server_Info;
    if (same(Base_Page_URL(wpConfig)))
        return true;
    for (const String* f :
         {&s.URL_Version_Quillon, &s.URL_Version_Remover, &s.URL_Resources, &s.URL_Login, &s.URL_Home,
          &s.URL_Point, &s.URL_Agent, &s.URL_Notice, &s.URL_Asking, &s.URL_Order, &s.URL_OrderInfo,
          &s.URL_Message, &s.URL_ServiceApp, &s.URL_Upload, &s.URL_QvrSize})
        if (same(*f))
            return true;
    return false;
}
