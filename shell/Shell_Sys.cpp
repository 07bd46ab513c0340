#include "Shell_Sys.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <curl/curl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "Registry.h"
#include "SharedCounter.h"
#include "Version.h"

namespace shell_sys {

namespace {

String g_log_file;
std::vector<String> g_mirror;
TSharedCounter g_instances;
int32_t g_shop_id = 0;

String with_slash(String s)
{
    if (!s.empty() && s.back() != '/')
        s += '/';
    return s;
}

void mirror_add(const String& line)
{
    if (g_mirror.size() > 500)
        g_mirror.erase(g_mirror.begin());
    g_mirror.push_back(line);
}

void append_line(const String& line)
{
    mirror_add(line);
    if (g_log_file.empty())
        return;
    // The log stays small: past 10 KB the oldest lines go at once.
    QFile f(QString::fromStdString(g_log_file));
    if (f.size() > 10240 && f.open(QIODevice::ReadOnly)) {
        QList<QByteArray> lines = f.readAll().split('\n');
        f.close();
        qsizetype drop = lines.size() > 99 ? qsizetype(lines.size() * 0.9) : lines.size();
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            for (qsizetype i = drop; i < lines.size(); ++i)
                if (!lines[i].isEmpty())
                    f.write(lines[i] + '\n');
            f.close();
        }
    }
    if (f.open(QIODevice::Append)) {
        f.write(QByteArray::fromStdString(line) + "\r\n");
        f.close();
    }
}

size_t write_to_string(char* data, size_t size, size_t n, void* user)
{
    static_cast<String*>(user)->append(data, size * n);
    return size * n;
}

size_t write_to_file(char* data, size_t size, size_t n, void* user)
{
    return std::fwrite(data, size, n, static_cast<FILE*>(user)) * size;
}

struct CurlDeleter
{
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

std::unique_ptr<CURL, CurlDeleter> make_curl(const String& url)
{
    static bool inited = (curl_global_init(CURL_GLOBAL_DEFAULT), true);
    (void)inited;
    std::unique_ptr<CURL, CurlDeleter> c(curl_easy_init());
    if (!c)
        return c;
    curl_easy_setopt(c.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(c.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c.get(), CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c.get(), CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    curl_easy_setopt(c.get(), CURLOPT_TIMEOUT_MS, 60000L);
    curl_easy_setopt(c.get(), CURLOPT_USERAGENT, "Pelworth");
    curl_easy_setopt(c.get(), CURLOPT_NOSIGNAL, 1L);
    return c;
}

bool http_ok(CURL* c, CURLcode rc)
{
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    return rc == CURLE_OK && code >= 200 && code < 300;
}

void split_lines(const String& text, std::vector<String>& lines)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        String line = text.substr(pos, nl == String::npos ? String::npos : nl - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        if (nl == String::npos)
            break;
        pos = nl + 1;
    }
}

} // namespace

void Log_Open(const String& file_name)
{
    g_log_file = file_name;
    append_line("");
    append_line("### Log Start (" +
                QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss").toStdString() +
                ")  ##################");
}

void Log_Write(const String& msg)
{
    append_line(QDateTime::currentDateTime().toString("hh:mm:ss.zzz ").toStdString() + msg);
}

const std::vector<String>& Log_Mirror() { return g_mirror; }

String Path_Root()
{
    String base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
    if (base.empty())
        base = QDir::homePath().toStdString() + "/.local/share";
    return with_slash(base) + "Pelworth/";
}

String Path_Common() { return Path_Root() + "Common/"; }

String Program_Path() { return Ver_Module_Path(); }

String Program_Folder()
{
    return with_slash(std::filesystem::path(Program_Path()).parent_path().string());
}

bool Reg_Value_Exists(const String& key, const String& name)
{
    TRegistry r(HKEY_CURRENT_USER);
    if (!r.OpenKeyReadOnly(key) || !r.ValueExists(name))
        return false;
    return !QString::fromStdString(r.ReadString(name)).trimmed().isEmpty();
}

String Reg_Read(const String& key, const String& name)
{
    TRegistry r(HKEY_CURRENT_USER);
    return r.OpenKeyReadOnly(key) ? r.ReadString(name) : String();
}

void Reg_Write(const String& key, const String& name, const String& value)
{
    TRegistry r(HKEY_CURRENT_USER);
    if (r.OpenKey(key, true))
        r.WriteString(name, value);
}

int32_t Instance_Register()
{
    try {
        return g_instances.Register(Shm_Counter_Name(Program_Path()), 0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "instance counter: %s\n", e.what());
        return 0;
    }
}

int32_t Instance_Count() { return g_instances.Count(); }

int32_t Env_Shop_ID() { return g_shop_id; }
void Env_Set_Shop_ID(int32_t id) { g_shop_id = id; }

int32_t App_Build()
{
    TVersionWords v;
    return Ver_Read_File(Program_Path(), v) ? v.Build : 0;
}

String App_Build_Text() { return std::to_string(App_Build()); }

bool Kill_Process(const String& exe_name)
{
    bool killed = false;
    QDir proc("/proc");
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        long n = pid.toLong(&ok);
        if (!ok || n == getpid())
            continue;
        QString exe = QFileInfo("/proc/" + pid + "/exe").symLinkTarget();
        if (exe.isEmpty())
            continue;
        QString want = QString::fromStdString(exe_name);
        if (QFileInfo(exe).fileName().compare(want, Qt::CaseInsensitive) == 0 ||
            exe.compare(want, Qt::CaseInsensitive) == 0)
            killed = ::kill(pid_t(n), SIGTERM) == 0;
    }
    return killed;
}

bool Run(const String& file, const std::vector<String>& args)
{
    QStringList a;
    for (const String& s : args)
        a << QString::fromStdString(s);
    return QProcess::startDetached(QString::fromStdString(file), a);
}

bool Desktop_Shortcut(const String& target, const String& name)
{
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty() || !QDir().mkpath(desktop))
        return false;
    QString path = QDir(desktop).filePath(QString::fromStdString(name) + ".desktop");
    QFileInfo t(QString::fromStdString(target));
    QByteArray text = "[Desktop Entry]\nType=Application\nName=" + QByteArray::fromStdString(name) +
                      "\nExec=\"" + t.absoluteFilePath().toUtf8() + "\"\nPath=" + t.absolutePath().toUtf8() +
                      "\nTerminal=false\n";
    QFile f(path + ".tmp");
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return false;
    f.close();
    QFile::remove(path);
    if (!QFile::rename(path + ".tmp", path))
        return false;
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    return true;
}

bool Shell_Open(const String& file_or_url)
{
    QString s = QString::fromStdString(file_or_url);
    QUrl url = s.contains("://") ? QUrl(s) : QUrl::fromLocalFile(s);
    return QDesktopServices::openUrl(url);
}

bool File_Move(const String& source, const String& target)
{
    std::error_code ec;
    if (std::filesystem::exists(target, ec))
        return false;
    std::filesystem::rename(source, target, ec);
    if (ec)
        return false;
    std::filesystem::permissions(target, std::filesystem::perms::owner_write, std::filesystem::perm_options::add, ec);
    std::filesystem::last_write_time(target, std::filesystem::file_time_type::clock::now(), ec);
    return true;
}

bool File_Delete(const String& file)
{
    std::error_code ec;
    std::filesystem::remove(file, ec);
    return !std::filesystem::exists(file, ec);
}

bool File_Copy(const String& source, const String& target)
{
    std::error_code ec;
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, ec);
    return !ec;
}

bool File_Exists(const String& file)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(file, ec);
}

bool Dir_Ensure(const String& folder) { return QDir().mkpath(QString::fromStdString(folder)); }

bool Http_Get_Lines(const String& url, std::vector<String>& lines)
{
    auto c = make_curl(url);
    if (!c)
        return false;
    String body;
    curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, write_to_string);
    curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &body);
    if (!http_ok(c.get(), curl_easy_perform(c.get())))
        return false;
    lines.clear();
    split_lines(body, lines);
    return true;
}

bool Http_Get_File(const String& url, const String& file_name)
{
    auto c = make_curl(url);
    if (!c)
        return false;
    FILE* f = std::fopen(file_name.c_str(), "wb");
    if (!f)
        return false;
    curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, write_to_file);
    curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, f);
    bool ok = http_ok(c.get(), curl_easy_perform(c.get()));
    ok = (std::fclose(f) == 0) && ok;
    if (!ok)
        std::remove(file_name.c_str());
    return ok;
}

bool Http_Post_Form(const String& url, const std::vector<String>& form, std::vector<String>& reply)
{
    auto c = make_curl(url);
    if (!c)
        return false;
    String body;
    for (size_t i = 0; i < form.size(); ++i)
        body += (i ? "&" : "") + form[i];
    String answer;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
    curl_easy_setopt(c.get(), CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c.get(), CURLOPT_POST, 1L);
    curl_easy_setopt(c.get(), CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c.get(), CURLOPT_POSTFIELDSIZE, long(body.size()));
    curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, write_to_string);
    curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &answer);
    bool ok = http_ok(c.get(), curl_easy_perform(c.get()));
    curl_slist_free_all(headers);
    if (!ok)
        return false;
    reply.clear();
    split_lines(answer, reply);
    while (!reply.empty() && reply.back().empty())
        reply.pop_back();
    return true;
}

} // namespace shell_sys
