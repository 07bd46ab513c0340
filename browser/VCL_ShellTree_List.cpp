// The file list beside the folder tree and its inotify watcher.
#include "VCL_ShellTree.h"

#include "DragDrop.h"
#include "FileInfo.h"
#include "MessageBox.h"
#include "Process.h"
#include "_xSystem_Win_Services.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDrag>
#include <QFileIconProvider>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

// ---- the watcher ----

TFileNotifyThread::TFileNotifyThread(const String& Path, TCallback Callback, QObject* Context,
                                     bool WatchSubFolders)
    : m_path(Path), m_callback(std::move(Callback)), m_context(Context), m_sub_folders(WatchSubFolders),
      m_alive(std::make_shared<std::atomic<bool>>(true))
{
    // The eventfd is the stop signal: Stop writes to it and Run polls it beside the inotify
    // descriptor. When it cannot be made, Start returns at once, since a thread without it could
    // not be woken to end.
    m_stop_fd = ::eventfd(0, EFD_CLOEXEC);
}

// The thread must be joined before the stop descriptor is closed, because Run is still polling
// that descriptor until it leaves its loop. The inotify descriptor is not closed here; Run takes
// it over and closes it itself.
TFileNotifyThread::~TFileNotifyThread()
{
    Stop();
    if (m_stop_fd >= 0)
        ::close(m_stop_fd);
}

void TFileNotifyThread::Start()
{
    // A joinable thread means Start was already called, so a second call changes nothing. Stop
    // leaves m_alive False and the eventfd signalled, and nothing resets them, so a stopped
    // watcher is replaced by a new object, as Stop_Watch and Start_Watch do.
    if (m_thread.joinable() || m_stop_fd < 0)
        return;
    // The watch is set before Start returns: a change made right after it is never missed.
    m_inotify_fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // The mask covers names that come and go, changed contents and attributes, and the folder
    // itself being deleted or moved. The last two wake the thread so that it can notice its folder
    // is gone.
    const uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_CLOSE_WRITE |
                          IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF;
    if (m_inotify_fd >= 0 && ::inotify_add_watch(m_inotify_fd, m_path.c_str(), mask) < 0) {
        ::close(m_inotify_fd);
        // With -1 the thread still starts, but Run skips its loop and sets m_running to False. The
        // list then sees Watching() as False and tries again the next time it shows the folder.
        m_inotify_fd = -1;
    }
    // One inotify watch covers one directory without its sub-folders, so each visible sub-folder
    // gets its own on the same descriptor. These are the sub-folders present at this moment; one
    // that cannot be watched is passed over.
    if (m_inotify_fd >= 0 && m_sub_folders) {
        std::vector<String> names;
        ListVisibleFolders(m_path, names);
        for (const String& n : names)
            ::inotify_add_watch(m_inotify_fd, (m_path + "/" + n).c_str(), mask);
    }
    // Set before the thread exists: a Run that ends at once writes False, and setting True after
    // the start could overwrite that and report a dead thread as running.
    m_running = true;
    m_thread = std::thread([this] { Run(); });
}

void TFileNotifyThread::Stop()
{
    // Cleared before the wake-up and the join, so a callback already queued on the user-interface
    // thread finds False when its turn comes and does nothing. The queued call holds its own share
    // of this flag and can outlive the watcher.
    m_alive->store(false);
    if (m_thread.joinable()) {
        uint64_t one = 1;
        if (::write(m_stop_fd, &one, sizeof one) < 0) {
            // The eventfd cannot be full after one write; a failure here leaves join to the thread's own end.
        }
        // Must not be reached from the watching thread itself, which would wait for its own end.
        // The callback runs on Context's thread, so it may stop or destroy the watcher.
        m_thread.join();
    }
    m_running = false;
}

// The thread's body: it sleeps until the folder changes or Stop signals, empties the event queue
// without looking at the events, and queues one callback. What changed is left to the callback,
// which reads the folder anew.
void TFileNotifyThread::Run()
{
    // The thread takes the descriptor out of the member and owns it from here, closing it on the
    // way out.
    const int fd = std::exchange(m_inotify_fd, -1);
    const bool ok = fd >= 0;
    // One refresh waits on the user-interface thread at a time; later changes are seen by that refresh.
    auto pending = std::make_shared<std::atomic<bool>>(false);
    while (ok) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_stop_fd, POLLIN, 0}};
        // No timeout is set: the thread uses no time while nothing happens, and the eventfd is
        // what ends the wait when Stop is called in a quiet folder.
        int r = ::poll(fds, 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || (fds[1].revents & POLLIN) || !m_alive->load())
            break;
        // The kernel writes inotify_event records into this buffer, hence the alignment. The loop
        // below reads until nothing is left and relies on IN_NONBLOCK: on a blocking descriptor
        // the last read would hang and Stop could not end the thread.
        alignas(inotify_event) char buf[4096];
        while (::read(fd, buf, sizeof buf) > 0) {
        }
        // A folder that was deleted, or renamed so that m_path no longer names it, ends the watch
        // here.
        FileStat st;
        if (!GetFileStat(m_path, st) || !st.IsDir)
            break;
        // exchange returns the former value, so only the change that turns the flag from False to
        // True queues a call. A copy of 500 files that wakes the thread many times before the
        // interface gets its turn leads to one refresh.
        if (!pending->exchange(true)) {
            auto alive = m_alive;
            // The callback is copied because it may lead to the watcher's destruction: a refresh
            // that moves the list to another folder resets m_notify while this call is still
            // running.
            auto cb = m_callback;
            QMetaObject::invokeMethod(
                m_context,
                [alive, pending, cb] {
                    // Cleared before the callback runs, not after: a change that arrives while the
                    // folder is being read then queues another refresh instead of being lost.
                    pending->store(false);
                    if (alive->load())
                        cb();
                },
                Qt::QueuedConnection);
        }
    }
    if (fd >= 0)
        ::close(fd);
    m_running = false;
}

// A drag belongs to the button that began it. With RightButton set, Right alone continues, Right
// and Left together cancel, and no button at all drops. Cancelling is tested first, so Escape wins
// even when the button is released at the same moment.
TDragDecision TDropSource::Query_Continue(bool Escape, Qt::MouseButtons Buttons) const
{
    Qt::MouseButton own = RightButton ? Qt::RightButton : Qt::LeftButton;
    Qt::MouseButtons others = (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton) & ~Qt::MouseButtons(own);
    if (Escape || (Buttons & others))
        return ddCancel;
    return (Buttons & own) ? ddContinue : ddDrop;
}

String Shell_Size_Text(int64_t Size)
{
    // Whole kilobytes, rounded down but not to 0 for a file with content: 0 gives 0, 500 gives 1,
    // 1536 gives 1, and 5000000 gives 4882, shown as "4,882 KB" in an English locale.
    int64_t kb = Size <= 0 ? 0 : std::max<int64_t>(1, Size / 1024);
    QLocale loc;
    loc.setNumberOptions(loc.numberOptions() & ~QLocale::OmitGroupSeparator);
    return QString("%1 KB").arg(loc.toString(qlonglong(kb))).toStdString();
}

// ---- the list ----

namespace {

QIcon arrow_picture(bool up)
{
    QPixmap pm(9, 9);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x60, 0x60, 0x60));
    QPolygonF tri =
        up ? QPolygonF{{0.5, 7.0}, {8.5, 7.0}, {4.5, 2.0}} : QPolygonF{{0.5, 2.0}, {8.5, 2.0}, {4.5, 7.0}};
    p.drawPolygon(tri);
    return QIcon(pm);
}

// A packed DOS date and time (local) as days since 1899-12-30; -1 for 0 (outside the DOS years).
double dos_days(int32_t dos)
{
    if (dos == 0)
        return -1;
    // The high word packs year since 1980, month and day as 7, 4 and 5 bits; the low word hours,
    // minutes and half seconds as 5, 6 and 5 bits. 0x582163C5 splits into 0x5821, which is
    // 2024-01-01, and 0x63C5, which is 12:30:10, and gives about 45292.521. Times are therefore
    // even seconds.
    const uint32_t d = static_cast<uint32_t>(dos) >> 16, t = static_cast<uint32_t>(dos) & 0xFFFF;
    const QDate date(int(d >> 9) + 1980, int(d >> 5 & 15), int(d & 31));
    const QTime time(int(t >> 11), int(t >> 5 & 63), int(t & 31) * 2);
    // Bits can spell a date that does not exist, such as month 0 or 15. The result is then the
    // same -1 as for no date, which cannot be mistaken for a real one because dates from 1980 on
    // are positive.
    if (!date.isValid() || !time.isValid())
        return -1;
    return double(QDate(1899, 12, 30).daysTo(date)) + time.msecsSinceStartOfDay() / 86400000.0;
}

QDateTime from_days(double days)
{
    // Rounded to the nearest second, since a time of day as a binary fraction may fall just short
    // of the second it stands for and truncating would show the one before.
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0)).addSecs(qint64(std::llround(days * 86400.0)));
}

const char* const kCaptions[4] = {"Name", "Size", "Type", "Date Modified"};

// For showing, sorting and type lookup. Paths are built from the raw bytes in TShellItem::ID,
// because decoded text need not lead back to the same file.
QString text_of(const String& bytes)
{
    return QString::fromStdString(File_Name_Display(bytes));
}

// The type and icon of a file come from its name's ending (its bytes need not be UTF-8, and a QFileInfo
// of decoded text would name no file).
QMimeType mime_of(const String& name)
{
    static QMimeDatabase mimes;
    return mimes.mimeTypeForFile(text_of(name), QMimeDatabase::MatchExtension);
}

QIcon icon_of(const String& name)
{
    // One icon per MIME type for the life of the program, so a folder of a thousand pictures of
    // one type searches the theme once. Used while drawing, on the user-interface thread; the map
    // has no lock.
    static std::map<QString, QIcon> cache;
    const QMimeType mime = mime_of(name);
    auto it = cache.find(mime.name());
    if (it != cache.end())
        return it->second;
    // Three attempts, from the type's own icon through its general class to a plain file, so that
    // a theme without the exact icon still yields something to draw.
    QIcon icon = QIcon::fromTheme(mime.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(mime.genericIconName());
    if (icon.isNull())
        icon = QFileIconProvider().icon(QFileIconProvider::File);
    return cache.emplace(mime.name(), icon).first->second;
}

} // namespace

// A thin adapter between the view and the list's own records. It holds no rows, so after m_items
// is refilled or reordered Reset must be called, or the view goes on with its former row count and
// selection. The list is its parent and outlives it.
class TShellListModel : public QAbstractTableModel
{
public:
    explicit TShellListModel(TCustomShellList* List) : QAbstractTableModel(List), m_list(List) {}
    int rowCount(const QModelIndex& Parent) const override
    {
        return Parent.isValid() ? 0 : m_list->Row_Count();
    }
    int columnCount(const QModelIndex& Parent) const override { return Parent.isValid() ? 0 : 4; }
    QVariant data(const QModelIndex& Index, int Role) const override
    {
        return Index.isValid() ? m_list->Row_Data(Index.row(), Index.column(), Role) : QVariant();
    }
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override
    {
        if (Orientation != Qt::Horizontal || Section < 0 || Section > 3)
            return {};
        if (Role == Qt::DisplayRole)
            return QString::fromLatin1(kCaptions[Section]);
        // The sort arrow is drawn as the section's icon, pointing up for ascending order. This is
        // why the constructor turns the header's own indicator off.
        if (Role == Qt::DecorationRole && Section == m_list->m_sort_column)
            return arrow_picture(!m_list->m_descending);
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& Index) const override
    {
        if (!Index.isValid())
            return Qt::NoItemFlags;
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
        // A cell is editable only while Edit_Row has marked its row, and only in the name column;
        // without this flag the view refuses to open an editor.
        if (Index.column() == 0 && Index.row() == m_list->m_edit_row)
            f |= Qt::ItemIsEditable;
        return f;
    }
    bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override
    {
        if (Role != Qt::EditRole || Index.column() != 0 || Index.row() != m_list->m_edit_row)
            return false;
        // The mark is taken back whatever the outcome, so the permission Edit_Row gave covers a
        // single edit.
        m_list->m_edit_row = -1;
        const String typed = Value.toString().toStdString();
        const int row = Index.row();
        // Compared with the displayed name, because that is the text the editor was given. Closing
        // the editor on an unchanged name that is not valid UTF-8 thus leaves the file alone
        // instead of renaming it to its decoded form.
        if (row >= 0 && row < m_list->Row_Count() && !typed.empty() &&
            typed != File_Name_Display(m_list->m_items[size_t(row)].Name))
            return m_list->Rename_Row(row, typed);
        return false;
    }
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }
    void Row_Changed(int Row) { emit dataChanged(index(Row, 0), index(Row, 3)); }
    void Header_Changed() { emit headerDataChanged(Qt::Horizontal, 0, 3); }

private:
    TCustomShellList* m_list;
};

TCustomShellList::TCustomShellList(QWidget* parent) : QTreeView(parent)
{
    m_model = new TShellListModel(this);
    setModel(m_model);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // No key or click opens an editor by itself; Edit_Row is the way in, which leaves the double
    // click free to open files.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Lets the view work out positions from one row's height instead of measuring each row, which
    // would ask the model for the whole list and defeat drawing on demand.
    setUniformRowHeights(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
    header()->setContextMenuPolicy(Qt::CustomContextMenu);
    for (int c = 0; c < 4; ++c)
        header()->resizeSection(c, m_widths[c]);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int c) { Column_Click(c); });
    connect(header(), &QHeaderView::customContextMenuRequested, this,
            [this](const QPoint& p) { Header_Menu(p); });
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [this] { Clipboard_Changed(); });
}

// The watcher is stopped first so that no refresh reaches a list being destroyed. The tree's
// pointer is then cleared directly, without Set_ShellList, so the tree does not call into this
// object again.
TCustomShellList::~TCustomShellList()
{
    Stop_Watch();
    if (m_tree)
        m_tree->m_list = nullptr;
}

void TCustomShellList::Set_Tree(TCustomShellTree* Tree)
{
    if (m_tree == Tree)
        return;
    TCustomShellTree* old = m_tree;
    // Stored before either tree is told: if Set_ShellList calls back here with the same tree, the
    // test at the top ends the round.
    m_tree = Tree;
    if (old && old->ShellList() == this)
        old->Set_ShellList(nullptr);
    if (Tree && Tree->ShellList() != this)
        Tree->Set_ShellList(this);
    if (!Tree)
        Show_Folder({});
}

void TCustomShellList::Stop_Watch()
{
    if (m_notify)
        m_notify->Stop();
    m_notify.reset();
}

// The directory whose files the list shows. The Desktop is a virtual folder, so its files come
// from the user's desktop directory. An empty result means there is nothing on disk to list, watch
// or drop into, and callers test for it.
String TCustomShellList::Shown_Path() const
{
    return Pidl_Is_Desktop(m_folder) ? Shell_Special_Pidl(rsDesktopDirectory) : Shell_Path(m_folder);
}

void TCustomShellList::Start_Watch()
{
    // False also for a watcher whose thread ended by itself. The assignment below then replaces
    // it, and the old one's destructor joins the finished thread.
    if (Watching())
        return;
    const String path = Shown_Path();
    if (path.empty())
        return;
    m_notify = std::make_unique<TFileNotifyThread>(
        path, [this] { Refresh_From_Tree(); }, this, false);
    m_notify->Start();
}

void TCustomShellList::Refresh_From_Tree()
{
    // A copy, not a reference to m_folder, since Show_Folder assigns to that member. When the tree
    // has a selection it decides the folder, so a refresh can also move the list to where the tree
    // now stands.
    TItemIDList shown = m_folder;
    if (m_tree && !m_tree->Selected_IDList().empty())
        shown = m_tree->Selected_IDList();
    Show_Folder(shown);
}

std::vector<int> TCustomShellList::Selected_Rows() const
{
    std::vector<int> rows;
    if (!selectionModel())
        return rows;
    for (const QModelIndex& i : selectionModel()->selectedRows(0))
        rows.push_back(i.row());
    // The selection model gives rows in the order of its ranges; sorting makes files open, copy
    // and delete in the order shown.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TCustomShellList::Select_Row(int Row, bool Selected)
{
    if (Row < 0 || Row >= Row_Count())
        return;
    selectionModel()->select(m_model->index(Row, 0),
                             (Selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                 QItemSelectionModel::Rows);
}

std::vector<String> TCustomShellList::Selected_IDs() const
{
    std::vector<String> ids;
    for (int r : Selected_Rows())
        ids.push_back(m_items[size_t(r)].ID);
    return ids;
}

// Adds to the selection without clearing it, and passes over names no longer listed. Selections
// are carried across a refill by name because a reset drops them and row numbers change with
// sorting.
void TCustomShellList::Select_IDs(const std::vector<String>& IDs)
{
    for (int r = 0; r < Row_Count(); ++r)
        if (std::find(IDs.begin(), IDs.end(), m_items[size_t(r)].ID) != IDs.end())
            Select_Row(r, true);
}

QString TCustomShellList::Row_Text(int Row, int Column) const
{
    return Row_Data(Row, Column, Qt::DisplayRole).toString();
}

QString TCustomShellList::Row_Tip(int Row) const
{
    return Row_Data(Row, 0, Qt::ToolTipRole).toString();
}

QVariant TCustomShellList::Row_Data(int Row, int Column, int Role) const
{
    // This test also covers the moments when m_items was emptied but the view has not yet been
    // reset and may ask for a row that is gone.
    if (Row < 0 || Row >= Row_Count() || Column < 0 || Column > 3)
        return {};
    const TShellItem& s = m_items[size_t(Row)];
    // Counts a row once, however many columns and roles are asked for. The sizes differ between
    // clearing m_items and Fill_Rows, and nothing is counted then.
    if (m_asked.size() == m_items.size() && !m_asked[size_t(Row)]) {
        m_asked[size_t(Row)] = 1;
        ++m_rows_asked;
    }
    switch (Role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        switch (Column) {
        case 0:
            return text_of(s.Name);
        case 1:
            return QString::fromStdString(Shell_Size_Text(s.Size));
        case 2:
            return QString::fromStdString(s.TypeName);
        default:
            return s.Modified >= 0 ? QLocale().toString(from_days(s.Modified), QLocale::ShortFormat)
                                   : QString();
        }
    case Qt::DecorationRole:
        return Column == 0 ? QVariant(icon_of(s.Name)) : QVariant();
    case Qt::ForegroundRole:
        return Column == 0 && s.Cut ? QVariant(palette().brush(QPalette::Disabled, QPalette::Text))
                                    : QVariant();
    case Qt::TextAlignmentRole:
        return Column == 1 ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    case Qt::ToolTipRole: {
        // The item's own tip, as the desktop's file managers show it; a window that stays on top shows
        // none, since the tip would open behind it.
        if (window() && (window()->windowFlags() & Qt::WindowStaysOnTopHint))
            return {};
        const bool korean = Msg_Box_Language() == 4;
        QString tip = QString::fromUtf8(korean ? "유형: " : "Type: ") + QString::fromStdString(s.TypeName) +
                      QString::fromUtf8(korean ? "\n크기: " : "\nSize: ") +
                      QString::fromStdString(Shell_Size_Text(s.Size));
        if (s.Modified >= 0)
            tip += QString::fromUtf8(korean ? "\n수정한 날짜: " : "\nDate modified: ") +
                   QLocale().toString(from_days(s.Modified), QLocale::ShortFormat);
        return tip;
    }
    default:
        return {};
    }
}

// Reads the folder from disk and rebuilds the rows. For the folder already shown, the watcher, the
// selection and the current row survive; for another one the old watcher is stopped first. A
// folder without a path simply leaves the list empty.
void TCustomShellList::Show_Folder(const TItemIDList& IDList)
{
    // A refresh during label editing would reset the model and close the editor under the user's
    // hands. m_busy keeps a nested call from emptying m_items while it is being filled.
    if (m_busy || state() == QAbstractItemView::EditingState)
        return;
    m_busy = true;
    // From here to the end there must be no early return: the override cursor and m_busy are
    // undone only at the bottom.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::vector<String> keep_selected;
    String keep_focused;
    if (IDList == m_folder && !IDList.empty()) {
        keep_selected = Selected_IDs();
        const QModelIndex cur = currentIndex();
        if (cur.isValid() && cur.row() < Row_Count())
            keep_focused = m_items[size_t(cur.row())].ID;
    } else {
        Stop_Watch();
        m_folder = IDList;
    }
    m_items.clear();
    bool listed = false;
    const String path = Shown_Path();
    // Reading a directory takes the read right for its names and the search right for the files'
    // details, so both are asked for.
    if (!path.empty() && ::access(path.c_str(), R_OK | X_OK) == 0) {
        // By the names' bytes: a file whose name is not UTF-8 is listed like any other.
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::directory_iterator it(path, ec);
        for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
            const String name = it->path().filename().string();
            std::error_code ec2;
            // The entry's own status, not that of a link's target: symbolic links are left out, as
            // are folders, which belong to the tree.
            const fs::file_status own = it->symlink_status(ec2);
            if (name.empty() || name[0] == '.' || ec2 || fs::is_symlink(own) || fs::is_directory(own))
                continue;
            if (!ExtFilter.empty()) {
                // What follows the last dot counts: "a.tar.gz" is tested as "gz", and "photo.JPG"
                // passes a filter of "jpg". A name without a dot passes no filter.
                const size_t dot = name.rfind('.');
                const String ext = dot == String::npos ? String() : name.substr(dot + 1);
                bool hit = false;
                for (const String& f : ExtFilter)
                    hit = hit ||
                          (dot != String::npos && QString::fromStdString(ext).compare(
                                                      QString::fromStdString(f), Qt::CaseInsensitive) == 0);
                if (!hit)
                    continue;
            }
            const String full = path + "/" + name;
            // A file can vanish between the listing and this call; it is then skipped rather than
            // shown without size and date.
            FileStat st;
            if (!GetFileStat(full, st))
                continue;
            TShellItem item;
            item.ID = name;
            item.Name = name;
            item.Size = st.Size;
            item.TypeName = mime_of(name).comment().toStdString();
            item.Modified = dos_days(DosDateTimeOf(st.WriteSec));
            item.Cut = path == m_cut_folder &&
                       std::find(m_cut_list.begin(), m_cut_list.end(), full) != m_cut_list.end();
            m_items.push_back(std::move(item));
        }
        listed = true;
    } else if (!path.empty())
        m_last_error = "The folder \"" + path + "\" cannot be read.";
    Sort_Items();
    Fill_Rows();
    Select_IDs(keep_selected);
    if (!keep_focused.empty())
        for (int r = 0; r < Row_Count(); ++r)
            if (m_items[size_t(r)].ID == keep_focused) {
                // NoUpdate moves the keyboard's current row without touching the selection just
                // restored.
                selectionModel()->setCurrentIndex(m_model->index(r, 0), QItemSelectionModel::NoUpdate);
                scrollTo(m_model->index(r, 0));
            }
    if (listed)
        Start_Watch();
    QApplication::restoreOverrideCursor();
    m_busy = false;
}

void TCustomShellList::Sort_Items()
{
    int col = m_sort_column;
    bool desc = m_descending;
    std::stable_sort(m_items.begin(), m_items.end(), [col, desc](const TShellItem& x, const TShellItem& y) {
        // Descending order swaps the two items instead of negating the result. Equal items then
        // still compare as "not less" both ways, which the sort requires.
        const TShellItem& a = desc ? y : x;
        const TShellItem& b = desc ? x : y;
        int r = 0;
        // Compared in bytes, not in the text shown: files of 100 and 900 bytes both read "1 KB"
        // but still have a fixed order. For dates, the -1 of an unknown date puts it before the
        // known ones when ascending.
        if (col == 1)
            r = a.Size < b.Size ? -1 : a.Size > b.Size ? 1 : 0;
        else if (col == 2)
            r = QString::localeAwareCompare(QString::fromStdString(a.TypeName),
                                            QString::fromStdString(b.TypeName));
        else if (col == 3)
            r = a.Modified < b.Modified ? -1 : a.Modified > b.Modified ? 1 : 0;
        if (r != 0)
            return r < 0;
        // Rows equal in the sort column keep the order of their names.
        if (col == 0)
            return QString::localeAwareCompare(text_of(a.Name), text_of(b.Name)) < 0;
        // Uses x and y, not the swapped pair, so files of equal size stay in A to Z order even
        // when the column runs descending.
        return QString::localeAwareCompare(text_of(x.Name), text_of(y.Name)) < 0;
    });
}

void TCustomShellList::Fill_Rows()
{
    // Nothing is made per row: the view asks for the rows it shows.
    m_asked.assign(m_items.size(), 0);
    // The counters are set before the reset, because the reset makes the view ask for rows again
    // and those requests are to be counted.
    m_rows_asked = 0;
    m_model->Reset();
}

void TCustomShellList::Column_Click(int Column)
{
    if (Column < 0 || Column > 3)
        return;
    if (Column == m_sort_column)
        m_descending = !m_descending;
    else {
        m_sort_column = Column;
        m_descending = false;
    }
    // Taken before sorting, while the selected row numbers still match the items.
    const std::vector<String> keep = Selected_IDs();
    Sort_Items();
    Fill_Rows();
    Select_IDs(keep);
    m_model->Header_Changed();
}

bool TCustomShellList::Show_Column(int Column, bool Shown)
{
    // The name column cannot be hidden, which would leave rows with nothing to recognise or rename
    // them by. Header_Menu shows it as a disabled entry.
    if (Column <= 0 || Column > 3)
        return false;
    if (!Shown && !isColumnHidden(Column)) {
        // The width is saved before hiding, since a hidden column reports a width of 0. Asking for
        // the state a column already has changes nothing and still returns True.
        m_widths[Column] = columnWidth(Column);
        setColumnHidden(Column, true);
    } else if (Shown && isColumnHidden(Column)) {
        setColumnHidden(Column, false);
        setColumnWidth(Column, m_widths[Column]);
    }
    return true;
}

void TCustomShellList::Header_Menu(const QPoint& At)
{
    QMenu menu(this);
    for (int c = 0; c < 4; ++c) {
        QAction* a = menu.addAction(kCaptions[c]);
        a->setCheckable(true);
        a->setChecked(!isColumnHidden(c));
        a->setEnabled(c != 0);
        a->setData(c);
    }
    // Choosing a checkable entry flips its mark before exec returns, so isChecked is already the
    // wanted state.
    if (QAction* a = menu.exec(header()->mapToGlobal(At)))
        Show_Column(a->data().toInt(), a->isChecked());
}

std::vector<String> TCustomShellList::Selected_Paths() const
{
    std::vector<String> out;
    const String path = Shown_Path();
    for (int r : Selected_Rows())
        out.push_back(path + "/" + m_items[size_t(r)].ID);
    return out;
}

bool TCustomShellList::Open_Row(int Row)
{
    if (Row < 0 || Row >= Row_Count())
        return false;
    // The working directory belongs to the whole process, so it is changed just around the launch
    // and put back at once. If the folder cannot be entered, the launch still goes ahead with the
    // file's full path.
    const String path = Shown_Path();
    // The program opened runs in the shown folder, as the shell starts it; ours keeps its own.
    const String before = std::filesystem::current_path().string();
    std::error_code ec;
    std::filesystem::current_path(path, ec);
    bool ok = Shell_Open_Default(path + "/" + m_items[size_t(Row)].ID);
    std::filesystem::current_path(before, ec);
    if (!ok)
        m_last_error = "No program opens \"" + File_Name_Display(m_items[size_t(Row)].Name) + "\".";
    return ok;
}

bool TCustomShellList::Rename_Row(int Row, const String& NewName)
{
    if (Row < 0 || Row >= Row_Count())
        return false;
    TShellItem& item = m_items[size_t(Row)];
    const String path = Shown_Path();
    // A "/" would turn the rename into a move to another folder, and "." and ".." name
    // directories.
    bool ok = !NewName.empty() && NewName.find('/') == String::npos && NewName != "." && NewName != "..";
    // Stopped so that the list's own rename does not come back as a change and refill the rows,
    // which would also invalidate the item reference. The row keeps its place until the next sort
    // or refresh.
    Stop_Watch();
    if (ok && !Sys_File_Rename(path + "/" + item.ID, path + "/" + NewName)) {
        m_last_error = "Cannot rename \"" + File_Name_Display(item.Name) + "\": " + std::strerror(errno);
        ok = false;
    } else if (!ok)
        m_last_error = "\"" + NewName + "\" is not a valid file name.";
    if (ok) {
        item.ID = NewName;
        item.Name = NewName;
        item.TypeName = mime_of(NewName).comment().toStdString();
    }
    // Sent after a failure too, so the view draws the unchanged name again.
    m_model->Row_Changed(Row);
    Start_Watch();
    return ok;
}

QMimeData* TCustomShellList::Drag_Data() const
{
    auto* data = new QMimeData;
    Set_Local_Files(data, Selected_Paths());
    return data;
}

void TCustomShellList::Edit_Row(int Row)
{
    if (Row < 0 || Row >= Row_Count())
        return;
    // Must be set before edit() is called, as the view asks the model's flags for permission
    // there.
    m_edit_row = Row;
    // The row stays selected through its label editing.
    Select_Row(Row, true);
    edit(m_model->index(Row, 0));
}

void TCustomShellList::keyPressEvent(QKeyEvent* e)
{
    // During label editing the keys go to the view's standard handling; otherwise Delete or Ctrl+A
    // would act on files.
    if (state() == QAbstractItemView::EditingState) {
        QTreeView::keyPressEvent(e);
        return;
    }
    bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!(e->modifiers() & Qt::AltModifier))
            for (int r : Selected_Rows())
                Open_Row(r);
        return;
    case Qt::Key_Delete:
        Delete_Selected();
        return;
    case Qt::Key_F2:
        if (currentIndex().isValid())
            Edit_Row(currentIndex().row());
        return;
    case Qt::Key_Backspace:
    case Qt::Key_Insert:
    case Qt::Key_F5:
        // These keys concern the folder, not the files, so the tree's own handler gets an equal
        // event.
        if (m_tree) {
            QKeyEvent copy(e->type(), e->key(), e->modifiers(), e->text());
            QCoreApplication::sendEvent(m_tree, &copy);
        }
        return;
    default:
        break;
    }
    if (ctrl && e->key() == Qt::Key_A) {
        selectAll();
        return;
    }
    if (ctrl && (e->key() == Qt::Key_C || e->key() == Qt::Key_X)) {
        Shell_Clipboard_Set(Selected_Paths(), e->key() == Qt::Key_X);
        return;
    }
    if (ctrl && e->key() == Qt::Key_V) {
        if (m_tree)
            m_tree->Invoke_Verb("paste");
        return;
    }
    QTreeView::keyPressEvent(e);
}

void TCustomShellList::mouseDoubleClickEvent(QMouseEvent*)
{
    if (OnDblClick) {
        OnDblClick();
        return;
    }
    for (int r : Selected_Rows())
        Open_Row(r);
}

void TCustomShellList::contextMenuEvent(QContextMenuEvent* e)
{
    if (!ShellMenu || m_folder.empty() || Selected_Rows().empty())
        return;
    QMenu menu(this);
    for (const TShellCommand& c : Shell_Menu_Table) {
        // Entries are dropped by command number, and three more when FullMenu is off. The verb
        // travels as the action's data, so the choice below does not depend on the caption's
        // language.
        if (c.Id == 17 || !*c.Caption || c.Id == 36)
            continue;
        if (!FullMenu && (c.Id == 18 || c.Id == 19 || c.Id == 25))
            continue;
        menu.addAction(QString::fromStdString(Shell_Command_Caption(c)))
            ->setData(QString::fromLatin1(c.Verb));
    }
    QAction* a = menu.exec(e->globalPos());
    if (!a)
        return;
    String verb = a->data().toString().toStdString();
    // A prefix test: any verb that begins with "open" opens all selected files. Renaming concerns
    // the current row alone.
    if (verb.rfind("open", 0) == 0)
        for (int r : Selected_Rows())
            Open_Row(r);
    else if (verb == "rename" && currentIndex().isValid())
        Edit_Row(currentIndex().row());
    else if (verb == "copy" || verb == "cut")
        Shell_Clipboard_Set(Selected_Paths(), verb == "cut");
    else if (verb == "delete")
        Delete_Selected();
}

bool TCustomShellList::Delete_Selected()
{
    String refused;
    // The paths are gathered once before the first file goes, so rows shifting later cannot change
    // what is deleted. One refusal does not stop the rest; the reasons are joined with a blank
    // line between them.
    for (const String& p : Selected_Paths()) {
        String why;
        if (!Shell_Move_To_Trash(p, &why))
            refused += (refused.empty() ? "" : "\r\n\r\n") + why;
    }
    // Refreshed before the message box, so the list behind it already shows what is left. With
    // nothing selected there is no refusal and the result is True.
    Refresh_From_Tree();
    if (refused.empty())
        return true;
    m_last_error = refused;
    MessageBoxW(HWND(window()->winId()), QString::fromStdString(refused).toStdU16String(),
                Msg_Box_Language() == 4 ? u"삭제" : u"Delete", MB_OK | MB_ICONWARNING);
    return false;
}

void TCustomShellList::startDrag(Qt::DropActions)
{
    if (Selected_Rows().empty())
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(Drag_Data());
    drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
}

void TCustomShellList::dragEnterEvent(QDragEnterEvent* e)
{
    // A drag begun in this list is refused, since its files already lie in the folder shown.
    if (e->mimeData()->hasUrls() && e->source() != this)
        e->acceptProposedAction();
    else
        e->ignore();
}

void TCustomShellList::dragMoveEvent(QDragMoveEvent* e)
{
    if (e->mimeData()->hasUrls() && e->source() != this && !Shell_Path(m_folder).empty())
        e->acceptProposedAction();
    else
        e->ignore();
}

void TCustomShellList::dropEvent(QDropEvent* e)
{
    const String path = Shown_Path();
    std::vector<String> files;
    Drop_Local_Files(e->mimeData(), files, 100000);
    if (path.empty() || files.empty()) {
        e->ignore();
        return;
    }
    // A failure's text goes to m_last_error without a message box. The refresh that follows shows
    // whatever did arrive without waiting for the watcher.
    Shell_Transfer(files, path, e->dropAction() == Qt::MoveAction, m_last_error);
    e->acceptProposedAction();
    Refresh_From_Tree();
}

void TCustomShellList::Clipboard_Changed()
{
    // The former cut folder is kept because both ends of a change matter: files whose cut was
    // given up must lose their grey text, and newly cut ones must gain it. Other clipboard changes
    // cause no reading of the disk.
    String old = m_cut_folder;
    std::vector<String> files;
    bool cut = false;
    m_cut_list.clear();
    m_cut_folder.clear();
    if (Shell_Clipboard_Files(files, cut) && cut) {
        m_cut_list = files;
        size_t slash = files.front().rfind('/');
        // The part before the last slash: "/home/a/x.jpg" gives "/home/a". For a file directly
        // under the root that part would be empty, so "/" is put in its place.
        m_cut_folder = slash == 0 ? String("/") : files.front().substr(0, slash);
    }
    String shown = Shell_Path(m_folder);
    if (!shown.empty() && (old == shown || m_cut_folder == shown))
        Refresh_From_Tree();
}
