// The file list beside the folder tree and its inotify watcher.
#include "VCL_ShellTree.h"

#include "DragDrop.h"
#include "Process.h"
#include "_xSystem_Win_Services.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QDrag>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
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
    m_stop_fd = ::eventfd(0, EFD_CLOEXEC);
}

TFileNotifyThread::~TFileNotifyThread()
{
    Stop();
    if (m_stop_fd >= 0)
        ::close(m_stop_fd);
}

void TFileNotifyThread::Start()
{
    if (m_thread.joinable() || m_stop_fd < 0)
        return;
    // The watch is set before Start returns: a change made right after it is never missed.
    m_inotify_fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    const uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_CLOSE_WRITE |
                          IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF;
    if (m_inotify_fd >= 0 && ::inotify_add_watch(m_inotify_fd, m_path.c_str(), mask) < 0) {
        ::close(m_inotify_fd);
        m_inotify_fd = -1;
    }
    if (m_inotify_fd >= 0 && m_sub_folders) {
        QDir dir(QString::fromStdString(m_path));
        for (const QFileInfo& fi : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
            ::inotify_add_watch(m_inotify_fd, fi.absoluteFilePath().toLocal8Bit().constData(), mask);
    }
    m_running = true;
    m_thread = std::thread([this] { Run(); });
}

void TFileNotifyThread::Stop()
{
    m_alive->store(false);
    if (m_thread.joinable()) {
        uint64_t one = 1;
        if (::write(m_stop_fd, &one, sizeof one) < 0) {
            // The eventfd cannot be full after one write; a failure here leaves join to the thread's own end.
        }
        m_thread.join();
    }
    m_running = false;
}

void TFileNotifyThread::Run()
{
    const int fd = std::exchange(m_inotify_fd, -1);
    const bool ok = fd >= 0;
    // One refresh waits on the user-interface thread at a time; later changes are seen by that refresh.
    auto pending = std::make_shared<std::atomic<bool>>(false);
    while (ok) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_stop_fd, POLLIN, 0}};
        int r = ::poll(fds, 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || (fds[1].revents & POLLIN) || !m_alive->load())
            break;
        alignas(inotify_event) char buf[4096];
        while (::read(fd, buf, sizeof buf) > 0) {
        }
        if (!QFileInfo(QString::fromStdString(m_path)).isDir())
            break;
        if (!pending->exchange(true)) {
            auto alive = m_alive;
            auto cb = m_callback;
            QMetaObject::invokeMethod(
                m_context,
                [alive, pending, cb] {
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
    int64_t kb = Size <= 0 ? 0 : std::max<int64_t>(1, Size / 1024);
    QLocale loc;
    loc.setNumberOptions(loc.numberOptions() & ~QLocale::OmitGroupSeparator);
    return QString("%1 KB").arg(loc.toString(qlonglong(kb))).toStdString();
}

// ---- the list ----

namespace {

constexpr int kRowRole = Qt::UserRole;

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

// Local time through a packed DOS date and time, as days since 1899-12-30; -1 outside the DOS years.
double dos_local_date(const QDateTime& t)
{
    QDate d = t.date();
    if (!t.isValid() || d.year() < 1980 || d.year() > 2107)
        return -1;
    QTime tm = t.time();
    QDateTime dos(d, QTime(tm.hour(), tm.minute(), tm.second() / 2 * 2));
    qint64 secs = QDateTime(QDate(1899, 12, 30), QTime(0, 0)).secsTo(dos);
    return double(secs) / 86400.0;
}

QDateTime from_days(double days)
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0)).addSecs(qint64(std::llround(days * 86400.0)));
}

const char* const kCaptions[4] = {"Name", "Size", "Type", "Date Modified"};

} // namespace

TCustomShellList::TCustomShellList(QWidget* parent) : QTreeWidget(parent)
{
    setColumnCount(4);
    setHeaderLabels({kCaptions[0], kCaptions[1], kCaptions[2], kCaptions[3]});
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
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
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* it, int c) {
        if (c != 0 || m_busy || !(it->flags() & Qt::ItemIsEditable))
            return;
        it->setFlags(it->flags() & ~Qt::ItemIsEditable);
        int row = it->data(0, kRowRole).toInt();
        String typed = it->text(0).toStdString();
        if (row >= 0 && row < int(m_items.size()) && typed != m_items[size_t(row)].Name)
            Rename_Row(row, typed);
    });
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [this] { Clipboard_Changed(); });
    headerItem()->setIcon(0, arrow_picture(true));
}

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

void TCustomShellList::Start_Watch()
{
    if (Watching())
        return;
    String path = Pidl_Is_Desktop(m_folder) ? Shell_Special_Pidl(rsDesktopDirectory) : Shell_Path(m_folder);
    if (path.empty())
        return;
    m_notify = std::make_unique<TFileNotifyThread>(
        path, [this] { Refresh_From_Tree(); }, this, false);
    m_notify->Start();
}

void TCustomShellList::Refresh_From_Tree()
{
    TItemIDList shown = m_folder;
    if (m_tree && !m_tree->Selected_IDList().empty())
        shown = m_tree->Selected_IDList();
    Show_Folder(shown);
}

void TCustomShellList::Show_Folder(const TItemIDList& IDList)
{
    if (m_busy || state() == QAbstractItemView::EditingState)
        return;
    m_busy = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::vector<String> keep_selected;
    String keep_focused;
    if (IDList == m_folder && !IDList.empty()) {
        for (QTreeWidgetItem* it : selectedItems())
            keep_selected.push_back(it->text(0).toStdString());
        if (currentItem())
            keep_focused = currentItem()->text(0).toStdString();
    } else {
        Stop_Watch();
        m_folder = IDList;
    }
    m_items.clear();
    bool listed = false;
    String path = Pidl_Is_Desktop(m_folder) ? Shell_Special_Pidl(rsDesktopDirectory) : Shell_Path(m_folder);
    if (!path.empty() && ::access(path.c_str(), R_OK | X_OK) == 0) {
        QDir dir(QString::fromStdString(path));
        static QMimeDatabase mimes;
        for (const QFileInfo& fi : dir.entryInfoList(QDir::Files | QDir::System, QDir::NoSort)) {
            if (fi.isSymLink() || fi.isDir())
                continue;
            if (!ExtFilter.empty()) {
                QString name = fi.fileName();
                int dot = name.lastIndexOf('.');
                QString ext = dot < 0 ? QString() : name.mid(dot + 1);
                bool hit = false;
                for (const String& f : ExtFilter)
                    hit =
                        hit || (dot >= 0 && ext.compare(QString::fromStdString(f), Qt::CaseInsensitive) == 0);
                if (!hit)
                    continue;
            }
            TShellItem item;
            item.ID = fi.fileName().toStdString();
            item.Name = item.ID;
            item.Size = fi.size();
            item.TypeName = mimes.mimeTypeForFile(fi).comment().toStdString();
            item.Modified = dos_local_date(fi.lastModified());
            String full = path + "/" + item.ID;
            item.Cut = path == m_cut_folder &&
                       std::find(m_cut_list.begin(), m_cut_list.end(), full) != m_cut_list.end();
            m_items.push_back(std::move(item));
        }
        listed = true;
    } else if (!path.empty())
        m_last_error = "The folder \"" + path + "\" cannot be read.";
    Sort_Items();
    Fill_Rows();
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* it = topLevelItem(i);
        String name = it->text(0).toStdString();
        if (std::find(keep_selected.begin(), keep_selected.end(), name) != keep_selected.end())
            it->setSelected(true);
        if (!keep_focused.empty() && name == keep_focused) {
            setCurrentItem(it, 0, QItemSelectionModel::NoUpdate);
            scrollToItem(it);
        }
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
        const TShellItem& a = desc ? y : x;
        const TShellItem& b = desc ? x : y;
        int r = 0;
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
            return QString::localeAwareCompare(QString::fromStdString(a.Name),
                                               QString::fromStdString(b.Name)) < 0;
        return QString::localeAwareCompare(QString::fromStdString(x.Name), QString::fromStdString(y.Name)) <
               0;
    });
}

void TCustomShellList::Fill_Rows()
{
    bool was = m_busy;
    m_busy = true;
    clear();
    static QFileIconProvider icons;
    String path = Pidl_Is_Desktop(m_folder) ? Shell_Special_Pidl(rsDesktopDirectory) : Shell_Path(m_folder);
    QList<QTreeWidgetItem*> rows;
    for (size_t i = 0; i < m_items.size(); ++i) {
        const TShellItem& s = m_items[i];
        auto* it = new QTreeWidgetItem;
        it->setText(0, QString::fromStdString(s.Name));
        it->setData(0, kRowRole, int(i));
        it->setIcon(0, icons.icon(QFileInfo(QString::fromStdString(path + "/" + s.ID))));
        if (s.Cut)
            it->setForeground(0, palette().brush(QPalette::Disabled, QPalette::Text));
        it->setText(1, QString::fromStdString(Shell_Size_Text(s.Size)));
        it->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        it->setText(2, QString::fromStdString(s.TypeName));
        if (s.Modified >= 0)
            it->setText(3, QLocale().toString(from_days(s.Modified), QLocale::ShortFormat));
        it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        rows.push_back(it);
    }
    addTopLevelItems(rows);
    m_busy = was;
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
    std::vector<String> keep;
    for (QTreeWidgetItem* it : selectedItems())
        keep.push_back(it->text(0).toStdString());
    Sort_Items();
    Fill_Rows();
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (std::find(keep.begin(), keep.end(), topLevelItem(i)->text(0).toStdString()) != keep.end())
            topLevelItem(i)->setSelected(true);
    for (int c = 0; c < 4; ++c)
        headerItem()->setIcon(c, c == m_sort_column ? arrow_picture(!m_descending) : QIcon());
}

bool TCustomShellList::Show_Column(int Column, bool Shown)
{
    if (Column <= 0 || Column > 3)
        return false;
    if (!Shown && !isColumnHidden(Column)) {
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
    if (QAction* a = menu.exec(header()->mapToGlobal(At)))
        Show_Column(a->data().toInt(), a->isChecked());
}

std::vector<String> TCustomShellList::Selected_Paths() const
{
    std::vector<String> out;
    String path = Pidl_Is_Desktop(m_folder) ? Shell_Special_Pidl(rsDesktopDirectory) : Shell_Path(m_folder);
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->isSelected())
            out.push_back(path + "/" + m_items[size_t(topLevelItem(i)->data(0, kRowRole).toInt())].ID);
    return out;
}

bool TCustomShellList::Open_Row(int Row)
{
    if (Row < 0 || Row >= int(m_items.size()))
        return false;
    String path = Pidl_Is_Desktop(m_folder) ? Shell_Special_Pidl(rsDesktopDirectory) : Shell_Path(m_folder);
    QString before = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(path));
    bool ok = Shell_Open_Default(path + "/" + m_items[size_t(Row)].ID);
    QDir::setCurrent(before);
    if (!ok)
        m_last_error = "No program opens \"" + m_items[size_t(Row)].Name + "\".";
    return ok;
}

bool TCustomShellList::Rename_Row(int Row, const String& NewName)
{
    if (Row < 0 || Row >= int(m_items.size()))
        return false;
    TShellItem& item = m_items[size_t(Row)];
    String path = Pidl_Is_Desktop(m_folder) ? Shell_Special_Pidl(rsDesktopDirectory) : Shell_Path(m_folder);
    bool ok = !NewName.empty() && NewName.find('/') == String::npos && NewName != "." && NewName != "..";
    Stop_Watch();
    if (ok && !Sys_File_Rename(path + "/" + item.ID, path + "/" + NewName)) {
        m_last_error = "Cannot rename \"" + item.Name + "\": " + std::strerror(errno);
        ok = false;
    } else if (!ok)
        m_last_error = "\"" + NewName + "\" is not a valid file name.";
    if (ok) {
        item.ID = NewName;
        item.Name = NewName;
        static QMimeDatabase mimes;
        item.TypeName =
            mimes.mimeTypeForFile(QString::fromStdString(path + "/" + NewName)).comment().toStdString();
    }
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* it = topLevelItem(i);
        if (it->data(0, kRowRole).toInt() != Row)
            continue;
        bool was = m_busy;
        m_busy = true;
        it->setText(0, QString::fromStdString(item.Name));
        it->setText(2, QString::fromStdString(item.TypeName));
        m_busy = was;
    }
    Start_Watch();
    return ok;
}

QMimeData* TCustomShellList::Drag_Data() const
{
    auto* data = new QMimeData;
    Set_Local_Files(data, Selected_Paths());
    return data;
}

void TCustomShellList::keyPressEvent(QKeyEvent* e)
{
    if (state() == QAbstractItemView::EditingState) {
        QTreeWidget::keyPressEvent(e);
        return;
    }
    bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!(e->modifiers() & Qt::AltModifier))
            for (QTreeWidgetItem* it : selectedItems())
                Open_Row(it->data(0, kRowRole).toInt());
        return;
    case Qt::Key_Delete:
        for (const String& p : Selected_Paths())
            Shell_Move_To_Trash(p);
        Refresh_From_Tree();
        return;
    case Qt::Key_F2:
        if (QTreeWidgetItem* it = currentItem()) {
            it->setFlags(it->flags() | Qt::ItemIsEditable);
            editItem(it, 0);
        }
        return;
    case Qt::Key_Backspace:
    case Qt::Key_Insert:
    case Qt::Key_F5:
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
    QTreeWidget::keyPressEvent(e);
}

void TCustomShellList::mouseDoubleClickEvent(QMouseEvent*)
{
    if (OnDblClick) {
        OnDblClick();
        return;
    }
    for (QTreeWidgetItem* it : selectedItems())
        Open_Row(it->data(0, kRowRole).toInt());
}

void TCustomShellList::contextMenuEvent(QContextMenuEvent* e)
{
    if (!ShellMenu || m_folder.empty() || selectedItems().isEmpty())
        return;
    QMenu menu(this);
    for (const TShellCommand& c : Shell_Menu_Table) {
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
    if (verb.rfind("open", 0) == 0)
        for (QTreeWidgetItem* it : selectedItems())
            Open_Row(it->data(0, kRowRole).toInt());
    else if (verb == "rename" && currentItem()) {
        currentItem()->setFlags(currentItem()->flags() | Qt::ItemIsEditable);
        editItem(currentItem(), 0);
    } else if (verb == "copy" || verb == "cut")
        Shell_Clipboard_Set(Selected_Paths(), verb == "cut");
    else if (verb == "delete") {
        for (const String& p : Selected_Paths())
            Shell_Move_To_Trash(p);
        Refresh_From_Tree();
    }
}

void TCustomShellList::startDrag(Qt::DropActions)
{
    if (selectedItems().isEmpty())
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(Drag_Data());
    drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
}

void TCustomShellList::dragEnterEvent(QDragEnterEvent* e)
{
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
    String path = Pidl_Is_Desktop(m_folder) ? Shell_Special_Pidl(rsDesktopDirectory) : Shell_Path(m_folder);
    std::vector<String> files;
    Drop_Local_Files(e->mimeData(), files, 100000);
    if (path.empty() || files.empty()) {
        e->ignore();
        return;
    }
    Shell_Transfer(files, path, e->dropAction() == Qt::MoveAction, m_last_error);
    e->acceptProposedAction();
    Refresh_From_Tree();
}

void TCustomShellList::Clipboard_Changed()
{
    String old = m_cut_folder;
    std::vector<String> files;
    bool cut = false;
    m_cut_list.clear();
    m_cut_folder.clear();
    if (Shell_Clipboard_Files(files, cut) && cut) {
        m_cut_list = files;
        size_t slash = files.front().rfind('/');
        m_cut_folder = slash == 0 ? String("/") : files.front().substr(0, slash);
    }
    String shown = Shell_Path(m_folder);
    if (!shown.empty() && (old == shown || m_cut_folder == shown))
        Refresh_From_Tree();
}
