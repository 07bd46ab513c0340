// The tree's namespace: two virtual folders over the file system, the special folders mapped to XDG places,
// the clipboard's cut files and the copies a paste or a drop makes.
#include "VCL_ShellTree.h"

#include "MessageBox.h"
#include "_xSystem_Win_Services.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <unistd.h>

const TItemIDList Pidl_Desktop = "::desktop";
const TItemIDList Pidl_Computer = "::computer";

const TRootSpecialRow Root_Special_Table[30] = {
    {rsDesktop, "rsDesktop", 0},
    {rsInternet, "rsInternet", 1},
    {rsPrograms, "rsPrograms", 2},
    {rsControls, "rsControls", 3},
    {rsPrinters, "rsPrinters", 4},
    {rsPersonal, "rsPersonal", 5},
    {rsFavorites, "rsFavorites", 6},
    {rsStartUp, "rsStartUp", 7},
    {rsRecent, "rsRecent", 8},
    {rsSendTo, "rsSendTo", 9},
    {rsBitBucket, "rsBitBucket", 10},
    {rsStartMenu, "rsStartMenu", 11},
    {rsDesktopDirectory, "rsDesktopDirectory", 16},
    {rsDrives, "rsDrives", 17},
    {rsNetWork, "rsNetWork", 18},
    {rsNetHood, "rsNetHood", 19},
    {rsFonts, "rsFonts", 20},
    {rsTemplates, "rsTemplates", 21},
    {rsCommonStartMenu, "rsCommonStartMenu", 22},
    {rsCommonPrograms, "rsCommonPrograms", 23},
    {rsCommonStartUp, "rsCommonStartUp", 24},
    {rsCommonDesktopDirectory, "rsCommonDesktopDirectory", 25},
    {rsAppData, "rsAppData", 26},
    {rsPrintHood, "rsPrintHood", 27},
    {rsAltStartUp, "rsAltStartUp", 29},
    {rsCommonAltStartUp, "rsCommonAltStartUp", 30},
    {rsCommonFavorites, "rsCommonFavorites", 31},
    {rsInternetCache, "rsInternetCache", 32},
    {rsCookies, "rsCookies", 33},
    {rsHistory, "rsHistory", 34},
};

// 17 is never offered; without the full menu the deleting and editing commands go too.
const TShellCommand Shell_Menu_Table[8] = {
    {1, "open", "Open"},    {17, "link", "Create Link"}, {25, "cut", "Cut"},       {26, "copy", "Copy"},
    {36, "paste", "Paste"}, {18, "delete", "Delete"},    {19, "rename", "Rename"}, {40, "properties", ""},
};

namespace {

// Captions by verb in the language tables' order: English, simplified Chinese, traditional Chinese,
// Japanese, Korean.
struct Command_Captions
{
    const char* Verb;
    const char* Text[5];
};
const Command_Captions Command_Caption_Table[] = {
    {"open", {"Open", "打开", "開啟", "開く", "열기"}},
    {"link", {"Create Link", "创建快捷方式", "建立捷徑", "ショートカットの作成", "바로 가기 만들기"}},
    {"cut", {"Cut", "剪切", "剪下", "切り取り", "잘라내기"}},
    {"copy", {"Copy", "复制", "複製", "コピー", "복사"}},
    {"paste", {"Paste", "粘贴", "貼上", "貼り付け", "붙여넣기"}},
    {"delete", {"Delete", "删除", "刪除", "削除", "삭제"}},
    {"rename", {"Rename", "重命名", "重新命名", "名前の変更", "이름 바꾸기"}},
};

bool is_virtual(const TItemIDList& a)
{
    return a.rfind("::", 0) == 0;
}

String clean(const QString& p)
{
    return QDir::cleanPath(p).toStdString();
}

String std_path(QStandardPaths::StandardLocation l)
{
    QString p = QStandardPaths::writableLocation(l);
    return p.isEmpty() ? String() : clean(p);
}

String home()
{
    return clean(QDir::homePath());
}

bool is_dir(const String& p)
{
    return !p.empty() && QFileInfo(QString::fromStdString(p)).isDir();
}

// The places "Computer" shows before its volumes, as the desktop's file managers list them.
std::vector<String> places()
{
    std::vector<String> out{home()};
    for (auto l : {QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation,
                   QStandardPaths::DownloadLocation, QStandardPaths::MusicLocation,
                   QStandardPaths::PicturesLocation, QStandardPaths::MoviesLocation}) {
        String p = std_path(l);
        if (is_dir(p) && p != home() && std::find(out.begin(), out.end(), p) == out.end())
            out.push_back(p);
    }
    return out;
}

bool under_media(const String& p)
{
    return p.rfind("/media/", 0) == 0 || p.rfind("/run/media/", 0) == 0;
}

// Real volumes: the root and what is mounted from a device under the media folders or /mnt.
std::vector<String> volumes()
{
    std::vector<String> out;
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
        if (!v.isValid() || !v.isReady())
            continue;
        String root = clean(v.rootPath());
        bool device = v.device().startsWith("/dev/");
        if (root == "/" || (device && (under_media(root) || root.rfind("/mnt/", 0) == 0)))
            if (std::find(out.begin(), out.end(), root) == out.end())
                out.push_back(root);
    }
    if (out.empty() || out.front() != "/") {
        out.erase(std::remove(out.begin(), out.end(), String("/")), out.end());
        out.insert(out.begin(), "/");
    }
    return out;
}

bool is_volume_root(const String& p)
{
    if (p == "/")
        return true;
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes())
        if (clean(v.rootPath()) == p)
            return true;
    return false;
}

} // namespace

bool Pidl_Equal(const TItemIDList& A, const TItemIDList& B)
{
    return A == B;
}

bool Pidl_Is_Desktop(const TItemIDList& A)
{
    return A == Pidl_Desktop;
}

bool Pidl_Is_Under(const TItemIDList& A, const TItemIDList& Parent)
{
    if (A.empty() || Parent.empty())
        return false;
    if (A == Parent || Parent == Pidl_Desktop)
        return true;
    if (Parent == Pidl_Computer)
        return !is_virtual(A);
    if (is_virtual(A) || is_virtual(Parent))
        return false;
    if (Parent == "/")
        return A.front() == '/';
    return A.size() > Parent.size() && A.compare(0, Parent.size(), Parent) == 0 && A[Parent.size()] == '/';
}

std::vector<TItemIDList> Pidl_Split(const TItemIDList& A)
{
    std::vector<TItemIDList> out{Pidl_Desktop};
    if (A.empty() || A == Pidl_Desktop)
        return A.empty() ? std::vector<TItemIDList>{} : out;
    out.push_back(Pidl_Computer);
    if (A == Pidl_Computer)
        return out;
    out.push_back("/");
    for (size_t i = 1; i <= A.size(); ++i)
        if (i == A.size() || A[i] == '/')
            out.push_back(A.substr(0, i));
    if (out.back() == "/" && A != "/")
        out.pop_back();
    return out;
}

TItemIDList Shell_Special_Pidl(TRootSpecial Value)
{
    String p;
    switch (Value) {
    case rsDesktop:
        return Pidl_Desktop;
    case rsDrives:
        return Pidl_Computer;
    case rsPersonal:
        p = std_path(QStandardPaths::DocumentsLocation);
        break;
    case rsDesktopDirectory:
    case rsCommonDesktopDirectory:
        p = std_path(QStandardPaths::DesktopLocation);
        break;
    case rsFonts:
        p = std_path(QStandardPaths::FontsLocation);
        break;
    case rsTemplates:
        p = home() + "/Templates";
        break;
    case rsAppData:
        p = std_path(QStandardPaths::GenericConfigLocation);
        break;
    case rsInternetCache:
        p = std_path(QStandardPaths::GenericCacheLocation);
        break;
    case rsBitBucket:
        p = std_path(QStandardPaths::GenericDataLocation) + "/Trash/files";
        break;
    case rsPrograms:
    case rsStartMenu:
        p = std_path(QStandardPaths::ApplicationsLocation);
        break;
    case rsCommonPrograms:
    case rsCommonStartMenu:
        p = "/usr/share/applications";
        break;
    case rsStartUp:
    case rsAltStartUp:
        p = std_path(QStandardPaths::GenericConfigLocation) + "/autostart";
        break;
    case rsCommonStartUp:
    case rsCommonAltStartUp:
        p = "/etc/xdg/autostart";
        break;
    default:
        break;
    }
    return is_dir(p) ? p : TItemIDList();
}

TItemIDList Shell_Parse(const String& Text)
{
    if (Text.empty())
        return {};
    if (Text == Pidl_Desktop || Text == Pidl_Computer)
        return Text;
    QString t = QString::fromStdString(Text);
    if (t.compare("Desktop", Qt::CaseInsensitive) == 0)
        return Pidl_Desktop;
    if (t.compare("Computer", Qt::CaseInsensitive) == 0)
        return Pidl_Computer;
    QFileInfo fi(t);
    if (!fi.isAbsolute() || !fi.isDir())
        return {};
    return clean(fi.absoluteFilePath());
}

String Shell_Path(const TItemIDList& A)
{
    return is_virtual(A) ? String() : A;
}

String Shell_Display_Name(const TItemIDList& A)
{
    if (A == Pidl_Desktop)
        return "Desktop";
    if (A == Pidl_Computer)
        return "Computer";
    if (A == home())
        return "Home";
    if (A == "/")
        return "File System";
    if (is_volume_root(A)) {
        QString n = QStorageInfo(QString::fromStdString(A)).displayName();
        if (!n.isEmpty() && n != QString::fromStdString(A))
            return n.toStdString();
    }
    size_t slash = A.rfind('/');
    return slash == String::npos ? A : A.substr(slash + 1);
}

String Shell_Type_Name(const TItemIDList& A)
{
    if (is_virtual(A))
        return "System Folder";
    if (Shell_Is_Drive_Root(A))
        return "Local Disk";
    return "File folder";
}

String Shell_Parsing_Name(const TItemIDList& A)
{
    return is_virtual(A) ? Shell_Display_Name(A) : A;
}

bool Shell_Item_Exists(const TItemIDList& A)
{
    return is_virtual(A) ? (A == Pidl_Desktop || A == Pidl_Computer) : is_dir(A);
}

bool Shell_Is_Drive_Root(const TItemIDList& A)
{
    return !is_virtual(A) && is_volume_root(A);
}

bool Shell_Is_FileSys_Folder(const TItemIDList& A)
{
    return is_dir(Shell_Path(A));
}

bool Shell_Under_MyDocs(const TItemIDList& A)
{
    String docs = std_path(QStandardPaths::DocumentsLocation);
    return !docs.empty() && Pidl_Is_Under(A, docs);
}

std::vector<TItemIDList> Shell_Volumes()
{
    return volumes();
}

bool Shell_Is_Removable(const TItemIDList& A)
{
    return !is_virtual(A) && under_media(A) && is_volume_root(A);
}

bool Shell_Enum_Folders(const TItemIDList& A, std::vector<TItemIDList>& Out)
{
    Out.clear();
    if (A == Pidl_Desktop) {
        Out = {home(), Pidl_Computer};
        String desk = std_path(QStandardPaths::DesktopLocation);
        std::vector<TItemIDList> inner;
        if (is_dir(desk) && desk != home() && Shell_Enum_Folders(desk, inner))
            Out.insert(Out.end(), inner.begin(), inner.end());
        return true;
    }
    if (A == Pidl_Computer) {
        Out = places();
        for (const String& v : volumes())
            Out.push_back(v);
        return true;
    }
    QDir dir(QString::fromStdString(A));
    if (!dir.exists() || !dir.isReadable())
        return false;
    // Without read permission the listing is empty although the folder exists; that is a failure.
    if (::access(A.c_str(), R_OK | X_OK) != 0)
        return false;
    const QFileInfoList list = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& fi : list)
        Out.push_back(clean(fi.absoluteFilePath()));
    return true;
}

bool Shell_Has_Sub_Folders(const TItemIDList& A)
{
    if (is_virtual(A))
        return true;
    QDirIterator it(QString::fromStdString(A), QDir::Dirs | QDir::NoDotAndDotDot);
    return it.hasNext();
}

uint32_t Shell_Dos_Time(const String& Path)
{
    QFileInfo fi(QString::fromStdString(Path));
    if (!fi.exists())
        return 0;
    QDateTime t = fi.lastModified();
    QDate d = t.date();
    QTime tm = t.time();
    if (d.year() < 1980 || d.year() > 2107)
        return 0;
    uint32_t date = uint32_t((d.year() - 1980) << 9 | d.month() << 5 | d.day());
    uint32_t time = uint32_t(tm.hour() << 11 | tm.minute() << 5 | tm.second() / 2);
    return date << 16 | time;
}

// The desktop's file managers mark cut files with this format; a plain uri-list is a copy.
static const char* const kCopiedFiles = "x-special/gnome-copied-files";

bool Shell_Clipboard_Files(std::vector<String>& Paths, bool& Cut)
{
    Paths.clear();
    Cut = false;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return false;
    QList<QUrl> urls;
    if (data->hasFormat(kCopiedFiles)) {
        QStringList lines = QString::fromUtf8(data->data(kCopiedFiles)).split('\n', Qt::SkipEmptyParts);
        if (!lines.isEmpty()) {
            Cut = lines.front().trimmed() == "cut";
            for (int i = 1; i < lines.size(); ++i)
                urls.push_back(QUrl(lines[i].trimmed()));
        }
    } else if (data->hasUrls())
        urls = data->urls();
    for (const QUrl& u : urls)
        if (u.isLocalFile())
            Paths.push_back(clean(u.toLocalFile()));
    return !Paths.empty();
}

void Shell_Clipboard_Set(const std::vector<String>& Paths, bool Cut)
{
    auto* data = new QMimeData;
    QList<QUrl> urls;
    QByteArray marked = Cut ? "cut" : "copy";
    for (const String& p : Paths) {
        QUrl u = QUrl::fromLocalFile(QString::fromStdString(p));
        urls.push_back(u);
        marked += "\n" + u.toEncoded();
    }
    data->setUrls(urls);
    data->setData(kCopiedFiles, marked);
    QGuiApplication::clipboard()->setMimeData(data);
}

bool Shell_Transfer(const std::vector<String>& Paths, const String& Folder, bool Move, String& Error)
{
    namespace fs = std::filesystem;
    bool all = true;
    Error.clear();
    for (const String& src : Paths) {
        String name = fs::path(src).filename().string();
        String dst = Folder + "/" + name;
        std::error_code ec;
        if (fs::exists(fs::symlink_status(dst, ec))) {
            Error = "\"" + name + "\" already exists in " + Folder;
            all = false;
            continue;
        }
        if (Move && Sys_File_Rename(src, dst))
            continue;
        if (Move && errno != EXDEV) {
            Error = "Cannot move \"" + name + "\": " + std::strerror(errno);
            all = false;
            continue;
        }
        fs::copy(src, dst, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
        if (ec) {
            Error = "Cannot copy \"" + name + "\": " + ec.message();
            all = false;
            continue;
        }
        if (Move)
            fs::remove_all(src, ec);
    }
    return all;
}

String Shell_Command_Caption(const TShellCommand& Command)
{
    const uint8_t lang = Msg_Box_Language();
    for (const Command_Captions& c : Command_Caption_Table)
        if (std::strcmp(c.Verb, Command.Verb) == 0)
            return c.Text[lang < 5 ? lang : 0];
    return Command.Caption;
}
