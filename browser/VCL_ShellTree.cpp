// The folder tree: lazy filling, refreshing from disk, history, context menu, renaming, new folders, drag and
// drop, the clipboard's cut marks and check boxes.
#include "VCL_ShellTree.h"

#include "DragDrop.h"
#include "FileInfo.h"
#include "MessageBox.h"
#include "Process.h"
#include "_xSystem_Win_Services.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFileIconProvider>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QSocketNotifier>
#include <QTimer>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

// The inotify watches of every folder the tree shows, by the paths' bytes. A folder renamed inside a watched
// folder arrives as IN_MOVED_FROM and IN_MOVED_TO with one cookie; the pair is handed over as a move of the
// old path to the new one, so the tree can rename its node instead of dropping it and adding another.
class TTreeWatch
{
public:
    // Context owns the notifier and receives its signal, so it must outlive this object's use of
    // both. If the kernel gives no inotify descriptor, m_fd stays -1, Add returns at once and the
    // tree simply works without change reports.
    explicit TTreeWatch(QObject* Context, std::function<void()> OnEvents) : m_on_events(std::move(OnEvents))
    {
        // Non-blocking mode is what ends the loop in Read: once the queue is drained, read()
        // returns -1 instead of waiting. Close-on-exec keeps the descriptor out of programs
        // started from here.
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0)
            return;
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, Context);
        QObject::connect(m_notifier, &QSocketNotifier::activated, Context, [this] { Read(); });
    }
    // The notifier goes before the descriptor is closed, so the event loop doesn't poll a closed
    // or reused number. Deleting it here also takes it off its parent's child list, so Context
    // doesn't delete it again.
    ~TTreeWatch()
    {
        delete m_notifier;
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Two copies would close one descriptor twice.
    TTreeWatch(const TTreeWatch&) = delete;
    TTreeWatch& operator=(const TTreeWatch&) = delete;

    // Calling this again for a watched path costs only a lookup, so callers need not ask first. An
    // empty path, as of a folder with no place on disk, is ignored, and so is a refusal by the
    // kernel: that folder then goes unwatched.
    void Add(const String& Path)
    {
        if (m_fd < 0 || Path.empty() || m_by_path.count(Path))
            return;
        // The mask covers entries that appear, vanish or move and the fate of the folder itself,
        // but not writes to files. IN_ONLYDIR makes the kernel refuse a path that is not a folder.
        const int wd = ::inotify_add_watch(m_fd, Path.c_str(),
                                           IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                               IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
        if (wd < 0)
            return;
        // One folder reached by another path keeps one watch, under the path given last.
        const auto old = m_by_wd.find(wd);
        if (old != m_by_wd.end())
            m_by_path.erase(old->second);
        m_by_wd[wd] = Path;
        m_by_path[Path] = wd;
    }
    // The kernel still queues an IN_IGNORED for the removed watch. By then its number is gone from
    // m_by_wd, so Read passes over it.
    void Remove(const String& Path)
    {
        const auto it = m_by_path.find(Path);
        if (it == m_by_path.end())
            return;
        ::inotify_rm_watch(m_fd, it->second);
        m_by_wd.erase(it->second);
        m_by_path.erase(it);
    }
    // Changed and Moves are left as they are; Changes_Apply drops the paths for which the tree has
    // no node any more.
    void Clear()
    {
        for (const auto& [wd, path] : m_by_wd)
            ::inotify_rm_watch(m_fd, wd);
        m_by_wd.clear();
        m_by_path.clear();
    }
    // The watches of Old and of the folders inside it now stand for New: a rename keeps their inodes.
    void Renamed(const String& Old, const String& New)
    {
        // The test for '/' after the prefix keeps neighbours out. With Old "/a/b" and New "/a/x",
        // "/a/b/c" becomes "/a/x" + "/c", while "/a/bc" is skipped. The old key leaves m_by_path
        // before path is overwritten, because path is that key.
        for (auto& [wd, path] : m_by_wd) {
            if (path != Old && !(path.size() > Old.size() && path.compare(0, Old.size(), Old) == 0 &&
                                 path[Old.size()] == '/'))
                continue;
            m_by_path.erase(path);
            path = New + path.substr(Old.size());
            m_by_path[path] = wd;
        }
    }

    // Being a set, it turns many events in one folder into a single refresh. Read fills it and
    // Changes_Apply empties it.
    std::set<String> Changed;                     // folders whose entries changed
    // The order of arrival is kept, since a folder renamed twice must be followed step by step: a
    // to b, then b to c.
    std::vector<std::pair<String, String>> Moves; // folders moved or renamed: old path, new path

private:
    // Drains the whole queue, sorts what it finds into Changed and Moves, and calls the owner back
    // once at the end rather than once per event.
    void Read()
    {
        // The bytes are read as inotify_event records in place, so the buffer needs that type's
        // alignment.
        alignas(inotify_event) char buf[16384];
        bool any = false;
        for (;;) {
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n <= 0)
                break;
            // Records vary in length: a fixed header, then ev->len bytes of name. The position
            // moves on before the record is judged, so each continue below already stands at the
            // next one.
            for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
                at += ssize_t(sizeof(inotify_event)) + ev->len;
                // An overflow report carries no valid watch number, so it has to be caught before
                // the lookup, which would throw it away.
                if (ev->mask & IN_Q_OVERFLOW) {
                    // Lost events: every watched folder is looked at again.
                    for (const auto& [wd, path] : m_by_wd)
                        Changed.insert(path);
                    any = true;
                    continue;
                }
                // Events queued before a watch was removed may still arrive; their number is
                // unknown by now.
                const auto w = m_by_wd.find(ev->wd);
                if (w == m_by_wd.end())
                    continue;
                // A copy, because erasing the entry below destroys the string it came from.
                const String dir = w->second;
                // The kernel has dropped this watch, as happens when the folder is deleted or its
                // file system unmounted. Both entries go, so that Add can set a new watch on the
                // same path, and the folder is reported so that Changes_Apply checks whether it
                // still exists.
                if (ev->mask & IN_IGNORED) {
                    m_by_path.erase(dir);
                    m_by_wd.erase(w);
                    Changed.insert(dir);
                    any = true;
                    continue;
                }
                any = true;
                Changed.insert(dir);
                // Only a named sub-folder can be half of a folder rename. Files need no more than
                // the refresh noted above, and events about the watched folder itself carry no
                // name.
                if (!(ev->mask & IN_ISDIR) || ev->len == 0)
                    continue;
                // ev->len counts the zero bytes that pad the name, so the real length is measured.
                const String name(ev->name, ::strnlen(ev->name, ev->len));
                // The root already ends in a slash: "/" and "usr" give "/usr", not "//usr".
                const String path = dir == "/" ? "/" + name : dir + "/" + name;
                if (ev->mask & IN_MOVED_FROM)
                    m_from[ev->cookie] = path;
                else if (ev->mask & IN_MOVED_TO) {
                    // The first half may have come in an earlier read, which is why m_from is a
                    // member. Without a first half the folder came from an unwatched place, and
                    // the refresh of dir adds it as new.
                    const auto from = m_from.find(ev->cookie);
                    if (from != m_from.end()) {
                        Moves.emplace_back(from->second, path);
                        m_from.erase(from);
                    }
                }
            }
        }
        // A moved-from without its moved-to left the watched folders; the folder's refresh removes it.
        if (m_from.size() > 64)
            m_from.clear();
        if (any && m_on_events)
            m_on_events();
    }

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    std::function<void()> m_on_events;
    // This map and m_by_path mirror each other and must be changed together: events arrive with
    // the watch number, while the tree asks by path.
    std::map<int, String> m_by_wd;
    std::map<String, int> m_by_path;
    std::map<uint32_t, String> m_from; // moved-from halves waiting for their moved-to, by cookie
};

namespace {

// Data roles of each node: the folder's ID as raw bytes, from which Node_Init derives icon, text
// and flags.
constexpr int kIdRole = Qt::UserRole;
// Whether the children were read from disk. It is kept apart from the child count, so an empty
// folder once read is not read again at each opening.
constexpr int kLoadedRole = Qt::UserRole + 1;
// Whether the node is shown as cut; Apply_Cut sets it and Is_Cut reads it.
constexpr int kCutRole = Qt::UserRole + 2;

bool same_text_ci(const String& a, const String& b)
{
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

// The one folder picture of image mode 1, drawn here so the program carries no picture file for it.
QIcon folder_picture()
{
    // Drawn with a one-pixel pen, a rectangle covers one pixel more than its width and height: the
    // body of 13 by 8 at (1, 5) reaches from x 1 to 14 and y 5 to 13, inside the 16 by 16 picture.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(0x9A, 0x73, 0x1C));
    p.setBrush(QColor(0xE8, 0xC0, 0x5A));
    p.drawRect(1, 3, 6, 2);
    p.setBrush(QColor(0xF6, 0xD2, 0x6E));
    p.drawRect(1, 5, 13, 8);
    return QIcon(pm);
}

// Every node is a folder, so the icon needs no look at the file (whose name need not be UTF-8).
QIcon system_icon(const TItemIDList& id)
{
    // Made at the first call, when the application object exists, and then shared by all nodes.
    // The special places are tested before the plain folder, which is the fallback.
    static QFileIconProvider provider;
    if (id == Pidl_Desktop)
        return provider.icon(QFileIconProvider::Desktop);
    if (id == Pidl_Computer)
        return provider.icon(QFileIconProvider::Computer);
    if (Shell_Is_Drive_Root(id))
        return provider.icon(QFileIconProvider::Drive);
    return provider.icon(QFileIconProvider::Folder);
}

// Looks only at the last four bytes, in any letter case: "/a/x.Zip" gives ".ZIP" and matches.
// Node_Populate uses it to leave such entries out of the tree.
bool zip_or_cab(const String& path)
{
    if (path.size() < 4)
        return false;
    String tail = path.substr(path.size() - 4);
    // toupper is undefined for negative values, and the bytes of a non-ASCII name can be negative
    // as char, hence the cast.
    for (char& c : tail)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return tail == ".CAB" || tail == ".ZIP";
}

// lstat does not follow links, so a link whose target is gone still counts as a taken name.
bool exists_at(const String& path)
{
    struct stat st
    {
    };
    return ::lstat(path.c_str(), &st) == 0;
}

// "/a/b" gives "/a", "/a" gives "/", and an ID without a slash gives an empty string, which Rename
// takes as a folder that cannot be renamed.
String parent_path(const String& p)
{
    size_t slash = p.rfind('/');
    if (slash == String::npos)
        return {};
    return slash == 0 ? String("/") : p.substr(0, slash);
}

// Whether two folders of one parent bear the same name in the sense of the tree: their shown names equal
// ignoring letter case. A name shown through the Korean code page, or with stand-ins for bytes no decoder
// takes, can look like another name that is not it (사진 in code page 949 and in UTF-8, two names of
// undecodable bytes), so such names are the same only byte for byte, letter case of ASCII aside.
bool same_folder_name(const TItemIDList& a, const TItemIDList& b)
{
    // For an ID without a slash rfind gives npos, and adding 1 wraps to 0, so the whole ID is
    // taken as the name.
    const String x = a.substr(a.rfind('/') + 1), y = b.substr(b.rfind('/') + 1);
    // A name whose shown form equals its stored bytes was not altered for display, so what the
    // user sees can be compared.
    if (File_Name_Display(x) == x && File_Name_Display(y) == y)
        return same_text_ci(Shell_Display_Name(a), Shell_Display_Name(b));
    return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](char l, char r) {
        return std::tolower(static_cast<unsigned char>(l)) == std::tolower(static_cast<unsigned char>(r));
    });
}

} // namespace

TCustomShellTree::TCustomShellTree(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    // No click or key opens an editor by itself. New_Folder and Invoke_Verb make one node editable
    // and call editItem, and Item_Changed picks up the result.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setAutoExpandDelay(1000);
    setAutoScrollMargin(20);
    m_change_timer = new QTimer(this);
    // Each new selection restarts the single shot, so running through the tree with the arrow keys
    // reports only the folder where the user stops.
    m_change_timer->setSingleShot(true);
    connect(m_change_timer, &QTimer::timeout, this, [this] { Report_Change(); });
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* cur, QTreeWidgetItem*) {
        // Node_Rename_In_Place takes the current node out and puts it back; neither step is a
        // choice of the user.
        if (m_quiet)
            return;
        m_pending = cur;
        // With no delay the report happens within this very call. Rebuild, Select_Path and others
        // set ChangeDelay to 0 for a moment to get that.
        if (ChangeDelay <= 0)
            Report_Change();
        else
            m_change_timer->start(ChangeDelay);
    });
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* n) { Item_Expanded(n); });
    // Qt sends this signal for changes made by the program too; m_checking tells Item_Changed to
    // ignore those.
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* n, int c) { Item_Changed(n, c); });
    // A burst of changes (an unpacked archive, a copy) is taken in one pass.
    m_notice_timer = new QTimer(this);
    m_notice_timer->setSingleShot(true);
    m_notice_timer->setInterval(100);
    // A running timer is not restarted, so a steady stream of events cannot put the pass off for
    // ever: it comes 100 ms after the first.
    m_watch = std::make_unique<TTreeWatch>(this, [this] {
        if (!m_notice_timer->isActive())
            m_notice_timer->start();
    });
    connect(m_notice_timer, &QTimer::timeout, this, [this] { Changes_Apply(); });
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [this] { Clipboard_Changed(); });
    // The mount table has no change signal that reaches us; a look every two seconds stands in for the
    // system's drive-added and drive-removed reports.
    m_volumes = Shell_Volumes();
    m_volume_timer = new QTimer(this);
    m_volume_timer->setInterval(2000);
    connect(m_volume_timer, &QTimer::timeout, this, [this] { Volumes_Changed(Shell_Volumes()); });
    m_volume_timer->start();
    // Last, because the root is filled through the itemExpanded signal connected above and its
    // nodes are entered in m_watch.
    Rebuild();
}

// The list was handed this tree by Set_ShellList, so it is told before the tree goes.
TCustomShellTree::~TCustomShellTree()
{
    if (m_list)
        m_list->Tree_Gone();
}

// The old root is remembered first, since Root_Create returns to it when the new one cannot be
// shown. A name that differs only in letter case counts as the same root and rebuilds nothing.
bool TCustomShellTree::Setroot(const TRoot& Text)
{
    if (same_text_ci(Text, m_root))
        return true;
    m_previous_root = m_root;
    m_root = Text;
    return Rebuild();
}

// Returns false without doing anything while another change of the tree is running. When
// Root_Create fails, the old nodes are still there and the top one is selected.
bool TCustomShellTree::Rebuild()
{
    if (m_busy)
        return false;
    m_busy = true;
    setUpdatesEnabled(false);
    bool ok = Root_Create();
    m_busy = false;
    // The zero delay makes selecting the root report at once, to OnChange, the history and the
    // list; the caller's delay is put back afterwards.
    int delay = ChangeDelay;
    ChangeDelay = 0;
    if (topLevelItemCount() > 0)
        setCurrentItem(topLevelItem(0));
    ChangeDelay = delay;
    setUpdatesEnabled(true);
    return ok;
}

// A name from the special table wins over a path. The ID is settled before anything is torn down,
// so a failure leaves the nodes, the watches and the selection untouched.
bool TCustomShellTree::Root_Create()
{
    TItemIDList id;
    bool special = false;
    for (const TRootSpecialRow& r : Root_Special_Table)
        if (same_text_ci(r.Name, m_root)) {
            id = Shell_Special_Pidl(r.Value);
            special = true;
            break;
        }
    if (!special)
        id = Shell_Parse(m_root);
    if (id.empty()) {
        m_last_error = "The folder \"" + m_root + "\" cannot be shown.";
        m_root = m_previous_root.empty() ? TRoot("rsDesktop") : m_previous_root;
        return false;
    }
    // m_pending points at a node that clear() deletes, and the timer would still report it, so
    // both are dropped first.
    m_pending = nullptr;
    m_change_timer->stop();
    m_watch->Clear();
    clear();
    setRootIsDecorated(!Pidl_Is_Desktop(id));
    QTreeWidgetItem* node = Make_Node(nullptr, id);
    addTopLevelItem(node);
    // Opening the node sends itemExpanded, and Item_Expanded reads the children. The node must
    // already be in the tree, or there is no view to open it in.
    node->setExpanded(true);
    return true;
}

// Creates one unloaded node. A negative Index appends; without a Parent the caller has to add the
// node to the tree itself.
QTreeWidgetItem* TCustomShellTree::Make_Node(QTreeWidgetItem* Parent, const TItemIDList& IDList, int Index)
{
    auto* node = new QTreeWidgetItem;
    // The ID keeps the path's bytes: a folder name need not be UTF-8.
    node->setData(0, kIdRole, QByteArray::fromStdString(IDList));
    node->setData(0, kLoadedRole, false);
    // The node joins its parent before Node_Init runs, because Node_Init takes the check state,
    // and Apply_Cut the cut mark, with the parent in view.
    if (Parent) {
        if (Index < 0)
            Parent->addChild(node);
        else
            Parent->insertChild(Index, node);
    }
    Node_Init(node);
    // Every folder the tree shows is watched, collapsed or not: a new sub-folder gives it its expand button.
    Watch(node);
    return node;
}

// A null node gives an empty ID, so callers may ask first and test the node afterwards.
TItemIDList TCustomShellTree::Node_IDList(const QTreeWidgetItem* Node)
{
    return Node ? Node->data(0, kIdRole).toByteArray().toStdString() : TItemIDList();
}

// Derives all that is shown from the node's ID, so it is called again after a rename. The former
// value of m_checking is put back rather than false, since callers may hold it set across the
// call.
void TCustomShellTree::Node_Init(QTreeWidgetItem* Node)
{
    TItemIDList id = Node_IDList(Node);
    bool was = m_checking;
    m_checking = true;
    Node->setIcon(0, m_image_mode == 1 ? folder_picture() : system_icon(id));
    Node->setText(0, QString::fromStdString(Shell_Display_Name(id)));
    // The arrow is shown although no child has been read yet; opening the node is what loads them.
    Node->setChildIndicatorPolicy(Shell_Has_Sub_Folders(id)
                                      ? QTreeWidgetItem::ShowIndicator
                                      : QTreeWidgetItem::DontShowIndicatorWhenChildless);
    Qt::ItemFlags f =
        Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    // A sub-folder loaded late takes its parent's state. Together with the loop in Item_Changed
    // this carries a check down to folders that had no node when the box was ticked.
    if (m_check_boxes) {
        f |= Qt::ItemIsUserCheckable;
        QTreeWidgetItem* p = Node->parent();
        Node->setCheckState(0, p ? p->checkState(0) : Qt::Unchecked);
    }
    // Replaces all flags, so a node made editable for a rename is no longer editable after it.
    Node->setFlags(f);
    Apply_Cut(Node);
    m_checking = was;
}

// A node is marked when its ID is on the cut list and it stands under the folder it was cut from.
// If "/u/Docs" is cut, the node under "/u" is greyed, while a second node for it under the desktop
// keeps its colour. A top node is judged by the list alone.
void TCustomShellTree::Apply_Cut(QTreeWidgetItem* Node)
{
    TItemIDList id = Node_IDList(Node);
    bool cut = std::find(m_cut_list.begin(), m_cut_list.end(), id) != m_cut_list.end();
    if (cut && Node->parent())
        cut = Pidl_Equal(Node_IDList(Node->parent()), m_cut_folder);
    // Every clipboard change runs this for every node; most have nothing to change and stop here.
    // A role never set reads as false.
    if (Node->data(0, kCutRole).toBool() == cut)
        return;
    bool was = m_checking;
    m_checking = true;
    Node->setData(0, kCutRole, cut);
    Node->setForeground(0, cut ? palette().brush(QPalette::Disabled, QPalette::Text) : QBrush());
    m_checking = was;
}

bool TCustomShellTree::Is_Cut(const QTreeWidgetItem* Node) const
{
    return Node && Node->data(0, kCutRole).toBool();
}

void TCustomShellTree::Item_Expanded(QTreeWidgetItem* Node)
{
    // Closes the node again when the handler refuses. It stays unloaded, so the next opening asks
    // again.
    if (OnExpanding && !OnExpanding(Node)) {
        Node->setExpanded(false);
        return;
    }
    if (!Node->data(0, kLoadedRole).toBool()) {
        // A folder that cannot be read is closed and keeps its unloaded mark, so opening it once
        // more is a new attempt.
        if (!Node_Populate(Node)) {
            Node->setExpanded(false);
            return;
        }
        if (Node->childCount() == 0)
            Node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
    }
    // Make_Node has asked for this watch already; the second request matters when the first failed
    // or the kernel dropped the watch since.
    Watch(Node);
}

// Appends without looking for nodes already there, so it is meant for a node not yet loaded. On
// failure it adds nothing and leaves the loaded mark alone.
bool TCustomShellTree::Node_Populate(QTreeWidgetItem* Node)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::vector<TItemIDList> items;
    bool ok = Shell_Enum_Folders(Node_IDList(Node), items);
    if (ok) {
        // While m_busy is set, Rebuild, Changes_Apply and Volumes_Changed keep away from the
        // half-filled node.
        bool was = m_busy;
        m_busy = true;
        for (const TItemIDList& id : items) {
            if (Shell_Is_Removable(id) || zip_or_cab(id))
                continue;
            Make_Node(Node, id);
        }
        Node->setData(0, kLoadedRole, true);
        Sort_Children(Node);
        m_busy = was;
    }
    QApplication::restoreOverrideCursor();
    return ok;
}

void TCustomShellTree::Sort_Children(QTreeWidgetItem* Node)
{
    // The virtual folders list their places in a fixed order, as the desktop shows them.
    TItemIDList id = Node_IDList(Node);
    if (id == Pidl_Desktop || id == Pidl_Computer)
        return;
    // Taking the children out makes the view forget which of them were open or current. A caller
    // that needs this kept must restore it, as Node_Rename_In_Place does. The sorts are stable, so
    // equal entries keep their order.
    QList<QTreeWidgetItem*> kids = Node->takeChildren();
    if (m_sort == ShellTree::ssAlpha)
        std::stable_sort(kids.begin(), kids.end(), [](QTreeWidgetItem* a, QTreeWidgetItem* b) {
            return QString::localeAwareCompare(a->text(0).toLower(), b->text(0).toLower()) < 0;
        });
    else
        std::stable_sort(kids.begin(), kids.end(), [](QTreeWidgetItem* a, QTreeWidgetItem* b) {
            return Shell_Dos_Time(Node_IDList(a)) < Shell_Dos_Time(Node_IDList(b));
        });
    Node->addChildren(kids);
}

void TCustomShellTree::Set_opSortStyle(ShellTree::TSortStyle Style)
{
    if (m_sort == Style)
        return;
    m_sort = Style;
    // Walks the nodes that exist with its own stack. Folders loaded later are sorted by
    // Node_Populate, which uses the new m_sort.
    QList<QTreeWidgetItem*> stack;
    for (int i = 0; i < topLevelItemCount(); ++i)
        stack.push_back(topLevelItem(i));
    while (!stack.isEmpty()) {
        QTreeWidgetItem* n = stack.takeLast();
        Sort_Children(n);
        for (int i = 0; i < n->childCount(); ++i)
            stack.push_back(n->child(i));
    }
}

void TCustomShellTree::Set_opCheckBoxes(bool On)
{
    if (m_check_boxes == On)
        return;
    m_check_boxes = On;
    // Each change below sends itemChanged, which would otherwise look like a click on a check box.
    m_checking = true;
    QTreeWidgetItemIterator it(this);
    for (; *it; ++it) {
        Qt::ItemFlags f = (*it)->flags();
        // Taking away the flag alone does not hide a box: Qt draws one as long as the check role
        // holds a value, so the role is emptied too.
        if (On) {
            (*it)->setFlags(f | Qt::ItemIsUserCheckable);
            (*it)->setCheckState(0, Qt::Unchecked);
        } else {
            (*it)->setFlags(f & ~Qt::ItemIsUserCheckable);
            (*it)->setData(0, Qt::CheckStateRole, QVariant());
        }
    }
    m_checking = false;
}

// Three things end up here: changes by the program, stopped by m_checking; the end of a name edit
// begun by the tree, known by m_editing; and a box the user clicked.
void TCustomShellTree::Item_Changed(QTreeWidgetItem* Node, int)
{
    if (m_checking)
        return;
    if (Node == m_editing) {
        // Cleared first, so that one edit leads to one rename. A name left as it was touches
        // nothing on disk.
        m_editing = nullptr;
        String typed = Node->text(0).toStdString();
        if (typed != Shell_Display_Name(Node_IDList(Node)))
            Rename(Node, typed);
        return;
    }
    if (!m_check_boxes)
        return;
    // A check box the user changed.
    if (!OnCheckChanging)
        return;
    // The node already bears the new state when this runs, so a refusal has to turn it back.
    // Without a handler the click stands for this node alone and is not passed down. can starts as
    // false: a handler that says nothing refuses.
    bool checked = Node->checkState(0) == Qt::Checked;
    bool can = false;
    OnCheckChanging(Node, can);
    m_checking = true;
    if (!can) {
        Node->setCheckState(0, checked ? Qt::Unchecked : Qt::Checked);
        m_checking = false;
        return;
    }
    QList<QTreeWidgetItem*> stack;
    for (int i = 0; i < Node->childCount(); ++i)
        stack.push_back(Node->child(i));
    while (!stack.isEmpty()) {
        QTreeWidgetItem* n = stack.takeLast();
        n->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
        for (int i = 0; i < n->childCount(); ++i)
            stack.push_back(n->child(i));
    }
    // Released before OnCheckChanged is called, when all loaded folders below have the new state.
    m_checking = false;
    if (OnCheckChanged)
        OnCheckChanged(Node, checked);
}

// Reached from the timer, from a selection without delay and from a mouse press. OnChange comes
// first, then the history, then the list.
void TCustomShellTree::Report_Change()
{
    m_change_timer->stop();
    QTreeWidgetItem* node = m_pending;
    // Emptied before OnChange, so that a handler selecting another folder can leave its own
    // pending node.
    m_pending = nullptr;
    // The pointer is only compared until it proves to be the current node, so one left over from a
    // deleted node is not followed.
    if (!node || node != currentItem())
        return;
    if (OnChange)
        OnChange();
    History_Add(Node_IDList(node));
    if (m_list)
        m_list->Show_Folder(Node_IDList(node));
}

// Nothing is recorded before this call; the current folder then becomes the first entry.
void TCustomShellTree::History_Begin()
{
    if (m_history_on)
        return;
    m_history_on = true;
    if (currentItem())
        History_Add(Node_IDList(currentItem()));
}

void TCustomShellTree::History_Add(const TItemIDList& IDList)
{
    if (!m_history_on)
        return;
    // Only a repeat of the last entry is dropped: A, A, B, A is kept as A, B, A. The same folder
    // seen under another root is a new entry.
    if (!m_history.empty() && same_text_ci(m_history.back().Root, m_root) &&
        Pidl_Equal(m_history.back().IDList, IDList))
        return;
    m_history.push_back({m_root, IDList});
    if (OnHistory)
        OnHistory();
}

String TCustomShellTree::Get_Selected_Path() const
{
    QTreeWidgetItem* n = currentItem();
    return n ? Shell_Parsing_Name(Node_IDList(n)) : String();
}

TItemIDList TCustomShellTree::Selected_IDList() const
{
    return Node_IDList(currentItem());
}

// Any value but 1 means the system icons.
void TCustomShellTree::Set_Image_Mode(int Mode)
{
    m_image_mode = Mode == 1 ? 1 : 0;
    QTreeWidgetItemIterator it(this);
    for (; *it; ++it)
        (*it)->setIcon(0, m_image_mode == 1 ? folder_picture() : system_icon(Node_IDList(*it)));
}

// Walks down from the root and returns the deepest node on the way to IDList, which may be only an
// ancestor of it. Callers that need the exact folder must compare the ID, as Volumes_Changed does.
// Null means an empty tree or a folder outside its root.
QTreeWidgetItem* TCustomShellTree::Node_Find(const TItemIDList& IDList, bool Expand)
{
    if (topLevelItemCount() == 0)
        return nullptr;
    QTreeWidgetItem* node = topLevelItem(0);
    if (!Pidl_Is_Under(IDList, Node_IDList(node)))
        return nullptr;
    for (;;) {
        if (Pidl_Equal(Node_IDList(node), IDList))
            return node;
        // Opening loads the children through Item_Expanded; without Expand only nodes already read
        // are searched.
        if (Expand && !node->data(0, kLoadedRole).toBool())
            node->setExpanded(true);
        QTreeWidgetItem* best = nullptr;
        size_t best_len = 0;
        for (int i = 0; i < node->childCount(); ++i) {
            TItemIDList c = Node_IDList(node->child(i));
            if (!Pidl_Is_Under(IDList, c))
                continue;
            // The longest path wins. For "/home/u/Docs/x" a child "/home/u/Docs" scores 13, a
            // child "/" scores 2 and one with an empty path 1. On a tie the first child stays.
            size_t len = Shell_Path(c).size() + 1; // a virtual folder is the weakest match
            if (!best || len > best_len) {
                best = node->child(i);
                best_len = len;
            }
        }
        if (!best)
            return node;
        if (Expand)
            node->setExpanded(true);
        node = best;
    }
}

// Selects the folder, or the nearest ancestor the tree can show, or the root if the folder lies
// outside it. The report goes out at once.
void TCustomShellTree::Select_Path(const TItemIDList& IDList)
{
    QTreeWidgetItem* node = Node_Find(IDList, true);
    if (!node && topLevelItemCount() > 0)
        node = topLevelItem(0);
    if (!node)
        return;
    int delay = ChangeDelay;
    ChangeDelay = 0;
    // Selecting the current node again sends no signal, so the report is made by hand.
    if (currentItem() == node) {
        m_pending = node;
        Report_Change();
    } else
        setCurrentItem(node);
    ChangeDelay = delay;
    scrollToItem(node);
}

void TCustomShellTree::Refresh(QTreeWidgetItem* Node, bool Collapse)
{
    if (!Node)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A folder that is gone cannot be refreshed, so the nearest ancestor still on disk is, and its
    // refresh drops the lost branch. If not even the root exists, the tree starts again from the
    // desktop.
    QTreeWidgetItem* n = Node;
    while (n && !Shell_Item_Exists(Node_IDList(n)))
        n = n->parent();
    if (n) {
        Node_Refresh(n, Collapse);
        if (m_list && currentItem())
            m_list->Show_Folder(Node_IDList(currentItem()));
    } else
        Root_Reset(Node);
    QApplication::restoreOverrideCursor();
}

// Brings a node in line with the disk and keeps the nodes that are still valid. With Collapse,
// closed nodes lose their children and are read anew when opened; without it, closed but loaded
// nodes are brought up to date as well. m_shallow limits the work to this one level.
void TCustomShellTree::Node_Refresh(QTreeWidgetItem* Node, bool Collapse)
{
    TItemIDList id = Node_IDList(Node);
    bool loaded = Node->data(0, kLoadedRole).toBool();
    if (Node->isExpanded() || (!Collapse && loaded)) {
        // Runs backwards because Node_Remove shortens the list.
        for (int i = Node->childCount() - 1; i >= 0; --i) {
            QTreeWidgetItem* c = Node->child(i);
            if (!Shell_Item_Exists(Node_IDList(c)))
                Node_Remove(c, Node);
            else if (!m_shallow)
                Node_Refresh(c, Collapse);
        }
        std::vector<TItemIDList> items;
        bool added = false;
        // If the folder cannot be listed, the children found above stay and the loaded mark is not
        // changed.
        if (Shell_Enum_Folders(id, items)) {
            for (const TItemIDList& item : items) {
                bool known = false;
                for (int i = 0; i < Node->childCount() && !known; ++i)
                    known = Pidl_Equal(Node_IDList(Node->child(i)), item);
                if (!known) {
                    Make_Node(Node, item);
                    added = true;
                }
            }
            Node->setData(0, kLoadedRole, true);
        }
        // Sorting takes all children out of the view, so it is done only when there is a new one
        // to place.
        if (added)
            Sort_Children(Node);
    }
    if (Collapse && !Node->isExpanded()) {
        qDeleteAll(Node->takeChildren());
        Node->setData(0, kLoadedRole, false);
    }
    if (Node->childCount() == 0)
        Node->setChildIndicatorPolicy(Shell_Has_Sub_Folders(id) ? QTreeWidgetItem::ShowIndicator
                                                                : QTreeWidgetItem::DontShowIndicator);
}

// Frees the node with everything below it, so the caller must not use it afterwards. A node
// without a parent is the root and is left to Root_Reset.
void TCustomShellTree::Node_Remove(QTreeWidgetItem* Node, QTreeWidgetItem* Parent)
{
    if (!Parent)
        return;
    bool selected = false;
    // Looks from the current node upwards, so a selection deep inside the removed branch is found
    // too. It moves to the parent while the branch still exists.
    for (QTreeWidgetItem* c = currentItem(); c; c = c->parent())
        selected = selected || c == Node;
    if (selected)
        setCurrentItem(Parent);
    if (Parent->childCount() == 1)
        qDeleteAll(Parent->takeChildren());
    else
        delete Node;
}

void TCustomShellTree::Root_Reset(QTreeWidgetItem* Node)
{
    // The ID is copied first because Root_Create deletes Node. Root_Create is called directly,
    // since Rebuild would refuse while Changes_Apply holds m_busy.
    TItemIDList keep = Node_IDList(Node);
    m_root = "rsDesktop";
    Root_Create();
    Select_Path(keep);
}

void TCustomShellTree::Watch(QTreeWidgetItem* Node)
{
    m_watch->Add(Shell_Path(Node_IDList(Node)));
}

// Looks through every node of the tree. The pointers hold only until a node is removed, which is
// why the removing loops call this again after each step.
std::vector<QTreeWidgetItem*> TCustomShellTree::Nodes_Of(const TItemIDList& IDList) const
{
    // A folder can stand in several places (under Home, under Pictures, under the root volume): each of
    // its nodes follows the disk.
    std::vector<QTreeWidgetItem*> out;
    for (QTreeWidgetItemIterator it(const_cast<TCustomShellTree*>(this)); *it; ++it)
        if (Pidl_Equal(Node_IDList(*it), IDList))
            out.push_back(*it);
    return out;
}

void TCustomShellTree::Changes_Apply()
{
    // A refresh could delete the node being edited, so the pass is tried again 100 ms later; until
    // then the changes stay collected in m_watch.
    if (m_busy || state() == QAbstractItemView::EditingState) {
        m_notice_timer->start();
        return;
    }
    // Renames first: the refresh of their folders then finds every node in place.
    const auto moves = std::exchange(m_watch->Moves, {});
    for (const auto& [old_id, new_id] : moves)
        Folder_Name_Changed(old_id, new_id);
    const std::set<String> changed = std::exchange(m_watch->Changed, {});
    for (const String& id : changed) {
        std::vector<QTreeWidgetItem*> nodes = Nodes_Of(id);
        // The folder has left the tree, for example with a closed branch, and its watch is given
        // back.
        if (nodes.empty()) {
            m_watch->Remove(id);
            continue;
        }
        m_busy = true;
        if (Shell_Item_Exists(id)) {
            // Only the folder's own entries changed; its sub-folders report their own changes.
            m_shallow = true;
            for (QTreeWidgetItem* n : nodes)
                Node_Refresh(n, false);
            m_shallow = false;
        } else {
            m_watch->Remove(id);
            // Each pass removes one node of the folder; the root's removal rebuilds the whole tree.
            for (nodes = Nodes_Of(id); !nodes.empty(); nodes = Nodes_Of(id)) {
                QTreeWidgetItem* parent = nodes.front()->parent();
                if (!parent) {
                    Root_Reset(nodes.front());
                    break;
                }
                // Refreshing the parent also takes away its arrow if the last sub-folder went.
                Node_Remove(nodes.front(), parent);
                Node_Refresh(parent, false);
            }
        }
        m_busy = false;
    }
}

// "/a/Docs" to "/a/Papers" is a rename, and the nodes stay open. "/a/Docs" to "/b/Docs" is a move,
// and so is "/a/Docs" to "/a/docs": the node is taken out and the new parent is read again.
void TCustomShellTree::Folder_Name_Changed(const TItemIDList& Old, const TItemIDList& New)
{
    if (m_busy || Old.empty() || New.empty() || Pidl_Equal(Old, New))
        return;
    // A rename keeps the folder where it was; the same name, or another folder, makes it a move.
    const bool move =
        (parent_path(Old) != parent_path(New) || same_folder_name(Old, New)) && !Shell_Is_Drive_Root(Old);
    m_busy = true;
    if (move) {
        for (std::vector<QTreeWidgetItem*> nodes = Nodes_Of(Old); !nodes.empty(); nodes = Nodes_Of(Old)) {
            QTreeWidgetItem* parent = nodes.front()->parent();
            if (!parent) {
                // This way out skips the release at the end, so the flag is cleared here.
                m_busy = false;
                Root_Reset(nodes.front());
                return;
            }
            Node_Remove(nodes.front(), parent);
        }
        m_watch->Remove(Old);
        m_shallow = true;
        // A loaded parent gets the new node now. One not yet read needs only its arrow, as opening
        // it will find the folder.
        for (QTreeWidgetItem* p : Nodes_Of(parent_path(New)))
            if (p->data(0, kLoadedRole).toBool())
                Node_Refresh(p, false);
            else
                p->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        m_shallow = false;
    } else {
        // The tree's own Rename comes back here as a watch event. It changed just the node that
        // was edited, so this pass renames the folder's other nodes.
        m_watch->Renamed(Old, New);
        for (QTreeWidgetItem* n : Nodes_Of(Old))
            Node_Rename_In_Place(n, New);
    }
    m_busy = false;
}

void TCustomShellTree::Node_Rename_In_Place(QTreeWidgetItem* Node, const TItemIDList& New)
{
    const TItemIDList old = Node_IDList(Node);
    // The node and its loaded sub-folders take the new path; they stay loaded and open as they were.
    QList<QTreeWidgetItem*> stack{Node};
    while (!stack.isEmpty()) {
        QTreeWidgetItem* n = stack.takeLast();
        const TItemIDList id = Node_IDList(n);
        // The new path replaces the old prefix: with old "/a/b" and New "/a/x", the child "/a/b/c"
        // becomes "/a/x" + "/c".
        n->setData(0, kIdRole, QByteArray::fromStdString(New + id.substr(old.size())));
        for (int i = 0; i < n->childCount(); ++i)
            stack.push_back(n->child(i));
    }
    m_checking = true;
    Node_Init(Node);
    m_checking = false;
    QTreeWidgetItem* parent = Node->parent();
    if (parent) {
        // Sorting takes the children out and puts them back: what is open and what is current comes back.
        QTreeWidgetItem* current = currentItem();
        std::vector<QTreeWidgetItem*> open;
        for (QTreeWidgetItemIterator it(this); *it; ++it)
            if ((*it)->isExpanded())
                open.push_back(*it);
        // Keeps the selection changes caused by sorting from being reported as the user's choice.
        m_quiet = true;
        const bool was_busy = m_busy;
        m_busy = true;
        Sort_Children(parent);
        // Each of these runs Item_Expanded again, but the nodes are marked as loaded, so the disk
        // is not read.
        for (QTreeWidgetItem* n : open)
            n->setExpanded(true);
        setCurrentItem(current);
        m_busy = was_busy;
        m_quiet = false;
        if (current)
            scrollToItem(current);
    }
    if (OnRenamed)
        OnRenamed(Node);
    // The current node is still the same object, so no selection signal tells the list that its
    // folder has a new path.
    bool selected = false;
    for (QTreeWidgetItem* c = currentItem(); c; c = c->parent())
        selected = selected || c == Node;
    if (selected && m_list)
        m_list->Show_Folder(Node_IDList(currentItem()));
}

// Shows the same folder in a tree rooted at the desktop; under that root there is nothing above to
// go to. The ID is copied before Rebuild deletes Node.
void TCustomShellTree::Go_Up(QTreeWidgetItem* Node)
{
    if (!Node || Pidl_Is_Desktop(Node_IDList(topLevelItem(0))))
        return;
    TItemIDList keep = Node_IDList(Node);
    m_previous_root = m_root;
    m_root = "rsDesktop";
    Rebuild();
    Select_Path(keep);
}

// Both the folder and its parent must be real folders, which rules out places listed by a virtual
// folder as well as drive roots and the tree's own root. OnEditing is asked last; without a
// handler the answer is yes.
bool TCustomShellTree::Can_Rename(const QTreeWidgetItem* Node) const
{
    if (!Node || ReadOnly)
        return false;
    TItemIDList id = Node_IDList(Node);
    if (Pidl_Is_Desktop(id) || !Shell_Is_FileSys_Folder(id) || Shell_Is_Drive_Root(id) || !Node->parent())
        return false;
    if (!Shell_Is_FileSys_Folder(Node_IDList(Node->parent())))
        return false;
    return !OnEditing || OnEditing(const_cast<QTreeWidgetItem*>(Node));
}

// Renames on disk first and changes the node only after that has worked. On failure the typed text
// is replaced by the old name and m_last_error says why.
bool TCustomShellTree::Rename(QTreeWidgetItem* Node, const String& NewName)
{
    TItemIDList old = Node_IDList(Node);
    String folder = parent_path(old);
    bool ok = !NewName.empty() && NewName.find('/') == String::npos && NewName != "." && NewName != ".." &&
              !folder.empty();
    String target = folder == "/" ? "/" + NewName : folder + "/" + NewName;
    if (ok && !Sys_File_Rename(old, target)) {
        m_last_error = "Cannot rename \"" + Shell_Display_Name(old) + "\": " + std::strerror(errno);
        ok = false;
    } else if (!ok)
        m_last_error = "\"" + NewName + "\" is not a valid folder name.";
    m_checking = true;
    if (!ok) {
        Node->setText(0, QString::fromStdString(Shell_Display_Name(old)));
        m_checking = false;
        return false;
    }
    // The watches follow the new path at once, so events from the folder arrive under the ID its
    // node now has.
    m_watch->Renamed(old, target);
    Node->setData(0, kIdRole, QByteArray::fromStdString(target));
    // The children's lists carry the old path; they are read again when the node opens.
    qDeleteAll(Node->takeChildren());
    Node->setData(0, kLoadedRole, false);
    Node_Init(Node);
    m_checking = false;
    if (Node->parent())
        Sort_Children(Node->parent());
    // Sorting took the node out of the view, so it is selected again, and the zero delay reports
    // the new path immediately.
    int delay = ChangeDelay;
    ChangeDelay = 0;
    setCurrentItem(Node);
    ChangeDelay = delay;
    scrollToItem(Node);
    if (OnRenamed)
        OnRenamed(Node);
    return true;
}

bool TCustomShellTree::New_Folder(QTreeWidgetItem* Node)
{
    TItemIDList id = Node_IDList(Node);
    if (!Node || !Shell_Is_FileSys_Folder(id)) {
        QApplication::beep();
        return false;
    }
    // The root contributes an empty base, giving "/New Folder (1)" without a double slash. The
    // loop takes the first free number: with (1) and (2) present, it is (3).
    String base = id == "/" ? String() : id;
    String path;
    for (unsigned n = 1;; ++n) {
        path = base + "/" + QString::asprintf("%s (%u)", "New Folder", n).toStdString();
        if (!exists_at(path))
            break;
    }
    // Opened before the folder is made, so that reading the children cannot already list it;
    // otherwise Make_Node below would add a second node for it.
    Node->setExpanded(true);
    if (::mkdir(path.c_str(), 0777) != 0) {
        m_last_error = "Cannot create the folder \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    m_busy = true;
    // Placed at the top, unsorted, until a rename sorts it in. The watch event for the new folder
    // later finds this node and adds no other.
    QTreeWidgetItem* child = Make_Node(Node, path, 0);
    Node->setData(0, kLoadedRole, true);
    m_busy = false;
    Node->setExpanded(true);
    // The folder exists by now; the edit only offers to change its name. Leaving the text as it is
    // keeps the numbered name.
    if (!ReadOnly) {
        child->setFlags(child->flags() | Qt::ItemIsEditable);
        m_editing = child;
        editItem(child, 0);
    }
    return true;
}

std::vector<TShellCommand> TCustomShellTree::Menu_Commands() const
{
    std::vector<TShellCommand> out;
    QTreeWidgetItem* n = currentItem();
    if (!n || !Shell_Is_FileSys_Folder(Node_IDList(n)))
        return out;
    // Entry 17 and entries without a caption never appear, four more only with FullMenu, and entry
    // 19 only if the folder may be renamed. An empty result means no menu is shown.
    for (const TShellCommand& c : Shell_Menu_Table) {
        if (c.Id == 17 || !*c.Caption)
            continue;
        if (!FullMenu && (c.Id == 18 || c.Id == 36 || c.Id == 19 || c.Id == 25))
            continue;
        if (c.Id == 19 && !Can_Rename(n))
            continue;
        out.push_back(c);
    }
    return out;
}

// Keys and the context menu both come through here and act on the current node. An unknown verb
// returns false.
bool TCustomShellTree::Invoke_Verb(const String& Verb)
{
    QTreeWidgetItem* n = currentItem();
    if (!n)
        return false;
    TItemIDList id = Node_IDList(n);
    // The desktop node is virtual; pasting needs the real directory behind it.
    if (Verb == "paste" && Pidl_Is_Desktop(id))
        id = Shell_Special_Pidl(rsDesktopDirectory);
    String path = Shell_Path(id);
    if (path.empty()) {
        QApplication::beep();
        return false;
    }
    if (Verb == "open")
        return Shell_Open_Default(path);
    if (Verb == "copy" || Verb == "cut") {
        Shell_Clipboard_Set({path}, Verb == "cut");
        return true;
    }
    if (Verb == "rename") {
        if (!Can_Rename(n))
            return false;
        // editItem works only on an editable node. True means that the editor was opened; the
        // rename itself follows in Item_Changed.
        n->setFlags(n->flags() | Qt::ItemIsEditable);
        m_editing = n;
        editItem(n, 0);
        return true;
    }
    if (Verb == "paste")
        return Paste_Into(n, path);
    if (Verb == "delete") {
        const bool korean = Msg_Box_Language() == 4;
        String why;
        if (!n->parent())
            why = korean ? "\"" + File_Name_Display(path) +
                               "\"은(는) 트리의 맨 위 폴더여서 휴지통으로 옮기지 않습니다."
                         : "\"" + File_Name_Display(path) +
                               "\" is the tree's top folder; it is not moved to the trash.";
        else if (Shell_Move_To_Trash(path, &why)) {
            // The folder is gone, so Refresh climbs to its parent, which drops the node.
            Refresh(n, false);
            return true;
        }
        m_last_error = why;
        MessageBoxW(HWND(window()->winId()), QString::fromStdString(why).toStdU16String(),
                    korean ? u"삭제" : u"Delete", MB_OK | MB_ICONWARNING);
        return false;
    }
    if (Verb == "link") {
        // For "/a/Docs" the link is "/a/Link to Docs". symlink does not overwrite, so an existing
        // name makes this return false.
        String link = parent_path(path) + "/Link to " + Shell_Display_Name(id);
        return ::symlink(path.c_str(), link.c_str()) == 0;
    }
    return false;
}

// Every file is checked before the first is transferred, so one conflict leaves the whole paste
// undone.
bool TCustomShellTree::Paste_Into(QTreeWidgetItem* Node, const String& Folder)
{
    const bool korean = Msg_Box_Language() == 4;
    // Stores and shows the reason and returns false, so a caller can end with it in one statement.
    auto refuse = [&](const String& Why) {
        m_last_error = Why;
        MessageBoxW(HWND(window()->winId()), QString::fromStdString(Why).toStdU16String(),
                    korean ? u"붙여넣기" : u"Paste", MB_OK | MB_ICONWARNING);
        return false;
    };
    std::vector<String> files;
    bool cut = false;
    if (!Shell_Clipboard_Files(files, cut))
        return refuse(korean ? "클립보드에 붙여넣을 폴더나 파일이 없습니다.\r\n먼저 복사(Ctrl+C)하거나 "
                               "잘라내기(Ctrl+X)하세요."
                             : "The clipboard holds no folder or file to paste.\r\nCopy (Ctrl+C) or cut "
                               "(Ctrl+X) one first.");
    for (const String& f : files) {
        const String name = std::filesystem::path(f).filename().string();
        if (Pidl_Is_Under(Folder, f))
            return refuse(korean ? "\"" + name +
                                       "\" 폴더를 그 폴더 자신이나 그 안의 폴더에 붙여넣을 수 없습니다."
                                 : "\"" + name + "\" cannot be pasted into itself or a folder inside it.");
        // symlink_status looks at the entry itself, so a link with a missing target also counts as
        // an existing name.
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(Folder + "/" + name, ec)))
            return refuse(
                korean ? "\"" + Folder + "\" 안에 \"" + name + "\"이(가) 이미 있어 붙여넣지 않았습니다."
                       : "\"" + name + "\" already exists in \"" + Folder + "\"; nothing was pasted.");
    }
    String error;
    const bool ok = Shell_Transfer(files, Folder, cut, error);
    // The files have left their old place, so the paths on the clipboard are spent. Clearing it
    // also makes Clipboard_Changed remove the cut marks.
    if (ok && cut)
        QApplication::clipboard()->clear();
    // Done after a failure too, since some of the files may have been transferred before it.
    Refresh(Node, false);
    if (!ok)
        return refuse((korean ? "붙여넣지 못했습니다.\r\n" : "Paste failed.\r\n") + error);
    return true;
}

void TCustomShellTree::keyPressEvent(QKeyEvent* e)
{
    // While a name is being typed, Delete, Backspace and the rest belong to the editor.
    if (state() == QAbstractItemView::EditingState) {
        QTreeWidget::keyPressEvent(e);
        return;
    }
    bool ctrl = e->modifiers() & Qt::ControlModifier;
    QTreeWidgetItem* n = currentItem();
    switch (e->key()) {
    // Plain Backspace works only on the top node, Ctrl+Backspace on any.
    case Qt::Key_Backspace:
        if (n && (ctrl || !n->parent()))
            Go_Up(n);
        return;
    case Qt::Key_Insert:
        New_Folder(n);
        return;
    case Qt::Key_Delete:
        Invoke_Verb("delete");
        return;
    case Qt::Key_F2:
        Invoke_Verb("rename");
        return;
    // F5 refreshes from the root, Ctrl+F5 from the current folder. Alt asks for the collapsing
    // kind, which forgets the children of closed folders.
    case Qt::Key_F5:
        Refresh(ctrl ? n : topLevelItem(0), e->modifiers() & Qt::AltModifier);
        return;
    case Qt::Key_C:
    case Qt::Key_V:
    case Qt::Key_X:
        // Without Ctrl the letters go on to Qt's search by typed text.
        if (ctrl) {
            Invoke_Verb(e->key() == Qt::Key_C ? "copy" : e->key() == Qt::Key_V ? "paste" : "cut");
            return;
        }
        break;
    default:
        break;
    }
    QTreeWidget::keyPressEvent(e);
}

void TCustomShellTree::mousePressEvent(QMouseEvent* e)
{
    // A press acts on the folder the user sees as chosen, so a waiting report goes out first.
    if (!m_check_boxes && m_change_timer->isActive())
        Report_Change();
    QTreeWidget::mousePressEvent(e);
}

void TCustomShellTree::contextMenuEvent(QContextMenuEvent* e)
{
    if (!AutoContext) {
        QTreeWidget::contextMenuEvent(e);
        return;
    }
    // The menu and its verbs work on the current node, so the clicked one is made current first,
    // and reported without delay.
    if (QTreeWidgetItem* at = itemAt(e->pos())) {
        int delay = ChangeDelay;
        ChangeDelay = 0;
        setCurrentItem(at);
        ChangeDelay = delay;
    }
    std::vector<TShellCommand> cmds = Menu_Commands();
    if (cmds.empty())
        return;
    QMenu menu(this);
    // The verb travels as the action's data, so the choice does not depend on the caption's
    // language.
    for (const TShellCommand& c : cmds)
        menu.addAction(QString::fromStdString(Shell_Command_Caption(c)))
            ->setData(QString::fromLatin1(c.Verb));
    QAction* chosen = menu.exec(e->globalPos());
    if (chosen)
        Invoke_Verb(chosen->data().toString().toStdString());
}

void TCustomShellTree::startDrag(Qt::DropActions)
{
    QTreeWidgetItem* n = currentItem();
    String path = Shell_Path(Node_IDList(n));
    // The tree's top folder and places without a path are not dragged.
    if (!n || path.empty() || !n->parent())
        return;
    auto* data = new QMimeData;
    Set_Local_Files(data, {path});
    // Moving takes the entry out of its parent folder, so it is offered only if that folder can be
    // written to.
    Qt::DropActions allowed = Qt::CopyAction | Qt::LinkAction;
    if (::access(parent_path(path).c_str(), W_OK) == 0)
        allowed |= Qt::MoveAction;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(allowed, Qt::CopyAction);
}

// Decides only whether the data can be of use; dragMoveEvent judges the folder under the pointer.
void TCustomShellTree::dragEnterEvent(QDragEnterEvent* e)
{
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
    else
        e->ignore();
}

void TCustomShellTree::dragMoveEvent(QDragMoveEvent* e)
{
    // Qt's own handling is wanted for scrolling, opening folders and the drop mark. Its verdict is
    // then replaced by the one below.
    QTreeWidget::dragMoveEvent(e);
    QTreeWidgetItem* n = itemAt(e->position().toPoint());
    TItemIDList id = Node_IDList(n);
    if (Pidl_Is_Desktop(id))
        id = Shell_Special_Pidl(rsDesktopDirectory);
    if (n && e->mimeData()->hasUrls() && Shell_Is_FileSys_Folder(id))
        e->acceptProposedAction();
    else
        e->ignore();
}

// The base class is not called, as it would move tree items itself; here the files are transferred
// and the node is read again.
void TCustomShellTree::dropEvent(QDropEvent* e)
{
    QTreeWidgetItem* n = itemAt(e->position().toPoint());
    TItemIDList id = Node_IDList(n);
    if (Pidl_Is_Desktop(id))
        id = Shell_Special_Pidl(rsDesktopDirectory);
    if (!n || !Drop_Into(id, e->mimeData(), e->dropAction())) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    Refresh(n, false);
}

// Says whether the transfer worked. The reason of a failed transfer goes to m_last_error, and no
// message is shown, unlike in Paste_Into.
bool TCustomShellTree::Drop_Into(const TItemIDList& Folder, const QMimeData* Data, Qt::DropAction Action)
{
    String folder = Shell_Path(Folder);
    if (folder.empty() || !Data)
        return false;
    std::vector<String> files;
    if (!Drop_Local_Files(Data, files, 100000))
        return false;
    if (files.empty())
        return false;
    return Shell_Transfer(files, folder, Action == Qt::MoveAction, m_last_error);
}

void TCustomShellTree::Clipboard_Changed()
{
    std::vector<String> files;
    bool cut = false;
    m_cut_list.clear();
    m_cut_folder.clear();
    if (Shell_Clipboard_Files(files, cut) && cut) {
        m_cut_list = files;
        m_cut_folder = parent_path(files.front());
    }
    // All nodes are visited, not just the newly cut ones, because the marks of the former cut have
    // to go.
    QTreeWidgetItemIterator it(this);
    for (; *it; ++it)
        Apply_Cut(*it);
}

void TCustomShellTree::Set_ShellList(TCustomShellList* List)
{
    if (m_list == List)
        return;
    TCustomShellList* old = m_list;
    // Emptied before the old list is told, so that a call back from it finds no list here. In the
    // same way m_list is set before Set_Tree, and a call back with the same list ends at the first
    // test.
    m_list = nullptr;
    if (old)
        old->Set_Tree(nullptr);
    m_list = List;
    if (m_list) {
        m_list->Set_Tree(this);
        if (currentItem())
            m_list->Show_Folder(Node_IDList(currentItem()));
    }
}

void TCustomShellTree::Volumes_Changed(const std::vector<TItemIDList>& Now)
{
    // While the tree is busy m_volumes keeps its old value, so the difference is seen again at the
    // next look.
    if (m_busy || Now == m_volumes)
        return;
    std::vector<TItemIDList> before = m_volumes;
    m_volumes = Now;
    // Node_Find may return just an ancestor, hence the comparison. If the node is missing or not
    // yet read, nothing is to be done: opening it reads the drives of that moment.
    QTreeWidgetItem* computer = Node_Find(Pidl_Computer, false);
    if (!computer || !Pidl_Equal(Node_IDList(computer), Pidl_Computer) ||
        !computer->data(0, kLoadedRole).toBool())
        return;
    m_busy = true;
    for (const TItemIDList& v : before)
        if (std::find(Now.begin(), Now.end(), v) == Now.end())
            for (int i = computer->childCount() - 1; i >= 0; --i)
                if (Pidl_Equal(Node_IDList(computer->child(i)), v)) {
                    Node_Remove(computer->child(i), computer);
                    break;
                }
    for (const TItemIDList& v : Now) {
        if (std::find(before.begin(), before.end(), v) != before.end())
            continue;
        // A refresh may have added the drive already. A new one goes to the end, as this folder is
        // not sorted.
        bool known = false;
        for (int i = 0; i < computer->childCount() && !known; ++i)
            known = Pidl_Equal(Node_IDList(computer->child(i)), v);
        if (!known)
            Make_Node(computer, v);
    }
    m_busy = false;
}
