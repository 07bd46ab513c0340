// The tree's namespace: two virtual folders over the file system, the special folders mapped to XDG places,
// the clipboard's cut files and the copies a paste or a drop makes.
#include "VCL_ShellTree.h"

#include "DragDrop.h"
#include "FileInfo.h"
#include "MessageBox.h"
#include "_xSystem_Win_Services.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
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

// Gives the folder tree its items, each named by a plain string that is either a virtual id
// beginning with "::" or an absolute path. Typed text and special folder constants are first
// turned into such ids; the enumeration, naming and ancestry functions then work on the id,
// testing for a virtual one before they treat it as a path. Standard places come from
// QStandardPaths and mounts from QStorageInfo, both asked afresh on each call, so no list of them
// is kept here. Clipboard and transfer functions deal in real paths, and the clipboard reader also
// tells its caller whether the files were cut.
const TItemIDList Pidl_Desktop = "::desktop";
const TItemIDList Pidl_Computer = "::computer";

// The last column is not the row index: it skips 12 to 15 and 28, so rsDesktopDirectory sits at
// index 12 but carries 16. Look a row up by its value, not by position. The array size must follow
// the number of rows.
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
    // Key matched byte for byte against the Verb of a TShellCommand, so a verb renamed in the menu
    // table must be renamed here too.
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
    // Looks for the prefix at position 0 only. An absolute path begins with "/", so it can never
    // be taken for a virtual id.
    return a.rfind("::", 0) == 0;
}

String clean(const QString& p)
{
    return QDir::cleanPath(p).toStdString();
}

// The path's bytes with "." and ".." resolved and no trailing "/": a folder name need not be UTF-8, so the
// path never goes through QString.
String clean_bytes(const String& p)
{
    // Purely textual, with no disk access: "/a/b/../c/" becomes "/a/c/" here and "/a/c" after the
    // loop. The size test keeps "/" itself from being stripped to nothing.
    String out = std::filesystem::path(p).lexically_normal().string();
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

String std_path(QStandardPaths::StandardLocation l)
{
    QString p = QStandardPaths::writableLocation(l);
    // A location Qt cannot determine stays an empty string, which Shell_Under_MyDocs tests for.
    return p.isEmpty() ? String() : clean(p);
}

String home()
{
    return clean(QDir::homePath());
}

bool is_dir(const String& p)
{
    FileStat st;
    return GetFileStat(p, st) && st.IsDir;
}

// The places "Computer" shows before its volumes, as the desktop's file managers list them.
std::vector<String> places()
{
    std::vector<String> out{home()};
    for (auto l : {QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation,
                   QStandardPaths::DownloadLocation, QStandardPaths::MusicLocation,
                   QStandardPaths::PicturesLocation, QStandardPaths::MoviesLocation}) {
        String p = std_path(l);
        // Several locations may be set to the same folder, or to the home folder, so each one is
        // added only if it exists and is not listed yet.
        if (is_dir(p) && p != home() && std::find(out.begin(), out.end(), p) == out.end())
            out.push_back(p);
    }
    return out;
}

bool under_media(const String& p)
{
    // The closing slash in each prefix keeps out the media folder itself and names that merely
    // start alike, such as "/mediafiles".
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
        // The root is taken whatever its device is called; other mounts need a "/dev/" device and
        // a place under the media folders or /mnt, which leaves out pseudo file systems and mounts
        // such as /boot.
        if (root == "/" || (device && (under_media(root) || root.rfind("/mnt/", 0) == 0)))
            if (std::find(out.begin(), out.end(), root) == out.end())
                out.push_back(root);
    }
    // Makes "/" the first entry whatever order Qt reports: {"/mnt/d", "/"} becomes {"/",
    // "/mnt/d"}, and an empty list becomes {"/"}.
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
    // Wider than volumes(): any mount point Qt reports counts, even one that "Computer" does not
    // show.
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

// An item counts as under itself. An empty id is under nothing, and nothing is under it.
bool Pidl_Is_Under(const TItemIDList& A, const TItemIDList& Parent)
{
    if (A.empty() || Parent.empty())
        return false;
    if (A == Parent || Parent == Pidl_Desktop)
        return true;
    // Every real path hangs below "Computer", whichever volume it is on.
    if (Parent == Pidl_Computer)
        return !is_virtual(A);
    if (is_virtual(A) || is_virtual(Parent))
        return false;
    // The root needs its own test because it already ends in the separator that the general test
    // looks for after the parent.
    if (Parent == "/")
        return A.front() == '/';
    // The character after the prefix must be "/", so "/home/alice" is not under "/home/al"
    // although the text matches.
    return A.size() > Parent.size() && A.compare(0, Parent.size(), Parent) == 0 && A[Parent.size()] == '/';
}

// Lists the ancestors from the desktop down to the item, the order in which a tree has to be
// opened. "/home/u" gives the desktop, the computer, "/", "/home" and "/home/u". An empty id gives
// an empty list.
std::vector<TItemIDList> Pidl_Split(const TItemIDList& A)
{
    std::vector<TItemIDList> out{Pidl_Desktop};
    if (A.empty() || A == Pidl_Desktop)
        return A.empty() ? std::vector<TItemIDList>{} : out;
    out.push_back(Pidl_Computer);
    if (A == Pidl_Computer)
        return out;
    out.push_back("/");
    // Cuts at each slash and at the end of the string: for "/home/u" at i = 5 and i = 7. Starting
    // at 1 skips the leading slash, whose folder was pushed above.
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
    // Values without a case leave p empty, and a mapped folder need not exist on this machine;
    // callers get an empty id unless there is a real directory.
    return is_dir(p) ? p : TItemIDList();
}

TItemIDList Shell_Parse(const String& Text)
{
    if (Text.empty())
        return {};
    if (Text == Pidl_Desktop || Text == Pidl_Computer)
        return Text;
    // The QString serves only to compare with the captions; the path returned further down is made
    // from the original bytes.
    QString t = QString::fromStdString(Text);
    if (t.compare("Desktop", Qt::CaseInsensitive) == 0 || t == QStringLiteral("바탕 화면"))
        return Pidl_Desktop;
    if (t.compare("Computer", Qt::CaseInsensitive) == 0 || t == QStringLiteral("내 컴퓨터"))
        return Pidl_Computer;
    // Relative paths, files and missing folders all yield an empty id, the same answer as for
    // empty input.
    if (Text.front() != '/' || !is_dir(Text))
        return {};
    return clean_bytes(Text);
}

String Shell_Path(const TItemIDList& A)
{
    return is_virtual(A) ? String() : A;
}

String Shell_Display_Name(const TItemIDList& A)
{
    // The places in the program's language, as the desktop names them in Korean.
    if (A == Pidl_Desktop)
        return "바탕 화면";
    if (A == Pidl_Computer)
        return "내 컴퓨터";
    // Tested before the volume check, so a home folder on its own partition still gets this
    // caption and not a volume label.
    if (A == home())
        return "홈";
    if (A == "/")
        return "파일 시스템";
    if (is_volume_root(A)) {
        QString n = QStorageInfo(QString::fromStdString(A)).displayName();
        // For a volume without a label Qt returns the root path as its name; that is passed over,
        // and the last path component is shown instead.
        if (!n.isEmpty() && n != QString::fromStdString(A))
            return n.toStdString();
    }
    size_t slash = A.rfind('/');
    return File_Name_Display(slash == String::npos ? A : A.substr(slash + 1));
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
    // Only the two known virtual ids exist; any other string beginning with "::" is refused.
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
    // All three conditions must hold: a volume mounted at "/run/media/u/stick" is removable, a
    // folder inside it is not, and neither is one mounted at "/mnt/d".
    return !is_virtual(A) && under_media(A) && is_volume_root(A);
}

bool Shell_Enum_Folders(const TItemIDList& A, std::vector<TItemIDList>& Out)
{
    Out.clear();
    if (A == Pidl_Desktop) {
        Out = {home(), Pidl_Computer};
        String desk = std_path(QStandardPaths::DesktopLocation);
        std::vector<TItemIDList> inner;
        // The desktop folder's own subfolders follow the two fixed entries. If the desktop is set
        // to the home folder they are left out, as they would repeat what home shows. A desktop
        // that cannot be listed adds nothing, and the call still succeeds.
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
    // Without read permission the listing is empty although the folder exists; that is a failure.
    if (!is_dir(A) || ::access(A.c_str(), R_OK | X_OK) != 0)
        return false;
    std::vector<String> names;
    if (!ListVisibleFolders(A, names))
        return false;
    // An empty base for the root makes "/" + "etc" come out as "/etc" and not "//etc".
    const String base = A == "/" ? String() : A;
    for (const String& n : names)
        Out.push_back(base + "/" + n);
    return true;
}

bool Shell_Has_Sub_Folders(const TItemIDList& A)
{
    if (is_virtual(A))
        return true;
    // The first visible folder answers; a folder of thousands of photos is not listed for it.
    std::error_code ec;
    // The error_code overloads do not throw for an unreadable folder; the loop then ends at once
    // and the answer is false.
    std::filesystem::directory_iterator it(A, ec);
    for (const std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const String name = it->path().filename().string();
        std::error_code ec2;
        // is_directory follows links, so a link to a folder counts. Its separate error code lets
        // one unreadable entry be passed over without ending the loop.
        if (!name.empty() && name[0] != '.' && it->is_directory(ec2) && !ec2)
            return true;
    }
    return false;
}

uint32_t Shell_Dos_Time(const String& Path)
{
    FileStat st;
    // Zero stands for a path whose data cannot be read.
    if (!GetFileStat(Path, st))
        return 0;
    return static_cast<uint32_t>(DosDateTimeOf(st.WriteSec));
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
        const QList<QByteArray> lines = data->data(kCopiedFiles).split('\n');
        if (!lines.isEmpty()) {
            Cut = lines.front().trimmed() == "cut";
            for (int i = 1; i < lines.size(); ++i)
                if (!lines[i].trimmed().isEmpty())
                    urls.push_back(QUrl::fromEncoded(lines[i].trimmed()));
        }
    } else if (data->hasUrls())
        urls = data->urls();
    // Remote URLs are dropped, so a clipboard holding nothing else returns false. Cut may already
    // be set by then, so test the result first.
    for (const QUrl& u : urls)
        if (u.isLocalFile())
            Paths.push_back(clean_bytes(Local_File_Path(u)));
    return !Paths.empty();
}

void Shell_Clipboard_Set(const std::vector<String>& Paths, bool Cut)
{
    auto* data = new QMimeData;
    // Builds the layout that Shell_Clipboard_Files reads back, with the newline before each URL so
    // that none trails at the end.
    QByteArray marked = Cut ? "cut" : "copy";
    for (const String& p : Paths)
        marked += "\n" + Local_File_Url(p);
    Set_Local_Files(data, Paths);
    data->setData(kCopiedFiles, marked);
    // The clipboard takes ownership of data here; it must not be deleted or used afterwards.
    QGuiApplication::clipboard()->setMimeData(data);
}

// Handles every source even after a failure. The result is false if any failed, and Error keeps
// only the last message, since each failure overwrites the one before.
bool Shell_Transfer(const std::vector<String>& Paths, const String& Folder, bool Move, String& Error)
{
    namespace fs = std::filesystem;
    bool all = true;
    Error.clear();
    for (const String& src : Paths) {
        String name = fs::path(src).filename().string();
        String dst = Folder + "/" + name;
        std::error_code ec;
        // symlink_status looks at the link itself, so a dangling link with that name also blocks
        // the transfer, and nothing existing is overwritten.
        if (fs::exists(fs::symlink_status(dst, ec))) {
            Error = "\"" + name + "\" already exists in " + Folder;
            all = false;
            continue;
        }
        if (Move && Sys_File_Rename(src, dst))
            continue;
        // EXDEV means source and target lie on different file systems, where a rename cannot work;
        // that case alone goes on to copy and delete. errno must still be the one left by the
        // rename, so put no call between the two tests.
        if (Move && errno != EXDEV) {
            Error = "Cannot move \"" + name + "\": " + std::strerror(errno);
            all = false;
            continue;
        }
        // Folders are copied with their contents, and links are recreated as links and not
        // followed.
        fs::copy(src, dst, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
        if (ec) {
            Error = "Cannot copy \"" + name + "\": " + ec.message();
            all = false;
            continue;
        }
        // Reached only after a copy without error, so a failed move leaves its source in place.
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
