// The folder tree beside every photo browser, its companion file list and the list's change watcher.
//
// The tree stands over a small shell namespace of our own: two virtual folders (the Desktop and the
// Computer) above the file system. An "item ID list" is a text: a virtual folder's moniker or an absolute
// path; the routines below give those texts the meanings the tree relies on (equal, is-desktop, is-under,
// the leading parts). Items whose names begin with "." are hidden, as the desktop's file managers hide them,
// and are not enumerated.
#pragma once

#include "Types.h"

#include <QTreeView>
#include <QTreeWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

class QTimer;
class TCustomShellList;
class TTreeWatch;

using TItemIDList = String;
using TRoot = String;

enum TRootSpecial : uint8_t
{
    rsDesktop,
    rsInternet,
    rsPrograms,
    rsControls,
    rsPrinters,
    rsPersonal,
    rsFavorites,
    rsStartUp,
    rsRecent,
    rsSendTo,
    rsBitBucket,
    rsStartMenu,
    rsDesktopDirectory,
    rsDrives,
    rsNetWork,
    rsNetHood,
    rsFonts,
    rsTemplates,
    rsCommonStartMenu,
    rsCommonPrograms,
    rsCommonStartUp,
    rsCommonDesktopDirectory,
    rsAppData,
    rsPrintHood,
    rsAltStartUp,
    rsCommonAltStartUp,
    rsCommonFavorites,
    rsInternetCache,
    rsCookies,
    rsHistory
};

struct TRootSpecialRow
{
    TRootSpecial Value;
    const char* Name; // the value's name, which is also the text `root` takes
    int Csidl;        // the special-folder number callers may store
};
extern const TRootSpecialRow Root_Special_Table[30];

// The folder tree's own order; the photo browser's TSortStyle is another type.
namespace ShellTree {
enum TSortStyle : uint8_t
{
    ssAlpha,
    ssDate
};
}

struct THistoryItem
{
    TRoot Root;
    TItemIDList IDList;
};

struct TNodeInfo
{
    TItemIDList IDList;
    String Path;
    uint32_t Time = 0; // last-write time as a packed DOS date (high word) and time; 0 when not found
};

// The two virtual folders.
extern const TItemIDList Pidl_Desktop;
extern const TItemIDList Pidl_Computer;

bool Pidl_Equal(const TItemIDList& A, const TItemIDList& B);
bool Pidl_Is_Desktop(const TItemIDList& A);
// A lies under Parent or is Parent.
bool Pidl_Is_Under(const TItemIDList& A, const TItemIDList& Parent);
// Every leading part of A, shortest first, as the tree walks down to it from the Desktop.
std::vector<TItemIDList> Pidl_Split(const TItemIDList& A);

// Empty when the value has no place on this system.
TItemIDList Shell_Special_Pidl(TRootSpecial Value);
// A path (made absolute, "/" joined) or a virtual folder's display name; empty when neither exists.
TItemIDList Shell_Parse(const String& Text);
String Shell_Path(const TItemIDList& A);
String Shell_Display_Name(const TItemIDList& A);
String Shell_Type_Name(const TItemIDList& A);
// The desktop's name for the item: the path of a file-system item, the display name of a virtual one.
String Shell_Parsing_Name(const TItemIDList& A);
bool Shell_Item_Exists(const TItemIDList& A);
bool Shell_Is_Drive_Root(const TItemIDList& A);
bool Shell_Is_FileSys_Folder(const TItemIDList& A);
bool Shell_Under_MyDocs(const TItemIDList& A);
// The folders a folder shows, hidden ones left out; False when it cannot be read.
bool Shell_Enum_Folders(const TItemIDList& A, std::vector<TItemIDList>& Out);
bool Shell_Has_Sub_Folders(const TItemIDList& A);
// Removable media: volumes mounted under the desktop's media folders.
bool Shell_Is_Removable(const TItemIDList& A);
// The mounted volumes "Computer" lists, the root first.
std::vector<TItemIDList> Shell_Volumes();
uint32_t Shell_Dos_Time(const String& Path);

// Commands of the context menu by number; the tree and the list take some out by number.
struct TShellCommand
{
    int Id;
    const char* Verb;
    const char* Caption;
};
extern const TShellCommand Shell_Menu_Table[8];
// The command's caption in the program's language (the message boxes' language); Caption itself is the
// English one.
String Shell_Command_Caption(const TShellCommand& Command);

class TCustomShellTree : public QTreeWidget
{
public:
    explicit TCustomShellTree(QWidget* parent = nullptr);
    ~TCustomShellTree() override;

    // False, root unchanged and Last_Error set, when the text names no folder.
    bool Setroot(const TRoot& Text);
    const TRoot& root() const { return m_root; }

    void History_Begin();
    const std::vector<THistoryItem>& History() const { return m_history; }
    String Get_Selected_Path() const;
    TItemIDList Selected_IDList() const;
    void Set_Image_Mode(int Mode);
    void Select_Path(const TItemIDList& IDList);
    void Refresh(QTreeWidgetItem* Node, bool Collapse);
    bool New_Folder(QTreeWidgetItem* Node);
    bool Invoke_Verb(const String& Verb);
    void Go_Up(QTreeWidgetItem* Node);
    QTreeWidgetItem* Node_Find(const TItemIDList& IDList, bool Expand);
    static TItemIDList Node_IDList(const QTreeWidgetItem* Node);
    // The commands the context menu offers for the selected node, in order.
    std::vector<TShellCommand> Menu_Commands() const;
    // The rename that a finished label edit asks for; False and the old name kept on failure.
    bool Rename(QTreeWidgetItem* Node, const String& NewName);
    const String& Last_Error() const { return m_last_error; }
    bool Is_Cut(const QTreeWidgetItem* Node) const;

    void Set_ShellList(TCustomShellList* List);
    TCustomShellList* ShellList() const { return m_list; }
    void Set_opSortStyle(ShellTree::TSortStyle Style);
    ShellTree::TSortStyle opSortStyle() const { return m_sort; }
    void Set_opCheckBoxes(bool On);
    bool opCheckBoxes() const { return m_check_boxes; }

    bool AutoContext = true;
    bool FullMenu = true;
    bool ReadOnly = false; // True: no label editing (F2, the menu's rename, a new folder's name)
    int ChangeDelay = 500; // milliseconds between a selection and its report

    std::function<void()> OnHistory;
    std::function<void()> OnChange;
    std::function<void(QTreeWidgetItem*)> OnRenamed;
    std::function<bool(QTreeWidgetItem*)> OnExpanding; // False refuses
    std::function<bool(QTreeWidgetItem*)> OnEditing;   // False refuses
    std::function<void(QTreeWidgetItem*, bool& CanCheck)> OnCheckChanging;
    std::function<void(QTreeWidgetItem*, bool Checked)> OnCheckChanged;

    // False, the previous root restored and Last_Error set, when the root names no folder.
    bool Rebuild();
    // A change of the mounted volumes, as the tree's two-second look at the mount table reports it: a volume
    // that came is added under a loaded "Computer" (removable or not), one that went is removed.
    void Volumes_Changed(const std::vector<TItemIDList>& Now);
    // A folder's name changed on disk from Old to New (inotify's paired moved-from and moved-to): the same
    // name elsewhere is a move (the node goes, one comes under the new parent when that is loaded); another
    // name renames every node of the folder in place, keeping its loaded sub-folders, its expansion and the
    // selection, and raises OnRenamed for each.
    void Folder_Name_Changed(const TItemIDList& Old, const TItemIDList& New);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void startDrag(Qt::DropActions actions) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    bool Root_Create();
    void Node_Init(QTreeWidgetItem* Node);
    bool Node_Populate(QTreeWidgetItem* Node);
    void Node_Refresh(QTreeWidgetItem* Node, bool Collapse);
    void Node_Remove(QTreeWidgetItem* Node, QTreeWidgetItem* Parent);
    void Root_Reset(QTreeWidgetItem* Node);
    void Sort_Children(QTreeWidgetItem* Node);
    void History_Add(const TItemIDList& IDList);
    void Report_Change();
    void Changes_Apply();
    void Node_Rename_In_Place(QTreeWidgetItem* Node, const TItemIDList& New);
    std::vector<QTreeWidgetItem*> Nodes_Of(const TItemIDList& IDList) const;
    void Watch(QTreeWidgetItem* Node);
    void Clipboard_Changed();
    void Item_Expanded(QTreeWidgetItem* Node);
    void Item_Changed(QTreeWidgetItem* Node, int Column);
    void Apply_Cut(QTreeWidgetItem* Node);
    QTreeWidgetItem* Make_Node(QTreeWidgetItem* Parent, const TItemIDList& IDList, int Index = -1);
    bool Can_Rename(const QTreeWidgetItem* Node) const;
    bool Drop_Into(const TItemIDList& Folder, const QMimeData* Data, Qt::DropAction Action);
    // The clipboard's files into Folder, or a message that says why not.
    bool Paste_Into(QTreeWidgetItem* Node, const String& Folder);

    friend class TCustomShellList;
    TRoot m_root = "rsDesktop";
    TRoot m_previous_root;
    TCustomShellList* m_list = nullptr;
    ShellTree::TSortStyle m_sort = ShellTree::ssAlpha;
    bool m_check_boxes = false;
    int m_image_mode = 0;
    bool m_history_on = false;
    std::vector<THistoryItem> m_history;
    std::vector<TItemIDList> m_cut_list;
    TItemIDList m_cut_folder;
    bool m_busy = false;
    bool m_shallow = false; // a refresh of one folder's own entries, not of its loaded sub-folders
    bool m_checking = false;
    String m_last_error;
    QTimer* m_change_timer = nullptr;
    std::unique_ptr<TTreeWatch> m_watch;
    QTimer* m_notice_timer = nullptr;
    QTreeWidgetItem* m_pending = nullptr;
    bool m_quiet =
        false; // a node moved among its siblings: the current item it loses and gets back is no change
    QTreeWidgetItem* m_editing = nullptr;
    std::vector<TItemIDList> m_volumes;
    QTimer* m_volume_timer = nullptr;
};

class TShellTree : public TCustomShellTree
{
public:
    using TCustomShellTree::TCustomShellTree;
};

// Watches one folder with inotify and calls back on the user-interface thread when its entries change.
class TFileNotifyThread
{
public:
    using TCallback = std::function<void()>;
    // Does not start; Start does. Context receives the queued calls and must outlive the thread.
    TFileNotifyThread(const String& Path, TCallback Callback, QObject* Context, bool WatchSubFolders);
    ~TFileNotifyThread();
    void Start();
    // Ends the wait and joins; the callback is not called afterwards.
    void Stop();
    bool Running() const { return m_running.load(); }

private:
    void Run();
    String m_path;
    TCallback m_callback;
    QObject* m_context;
    bool m_sub_folders;
    int m_stop_fd = -1;
    int m_inotify_fd = -1; // made by Start, handed to the thread
    std::atomic<bool> m_running{false};
    std::shared_ptr<std::atomic<bool>> m_alive;
    std::thread m_thread;
};

struct TShellItem
{
    String ID; // the file's name in the shown folder
    String Name;
    int64_t Size = 0;
    String TypeName;
    double Modified = -1; // local time as days since 1899-12-30; -1 when it cannot be converted
    bool Cut = false;
};

// Whether a drag goes on, by the keys and buttons held now.
enum TDragDecision : uint8_t
{
    ddContinue,
    ddCancel,
    ddDrop
};
struct TDropSource
{
    bool RightButton;
    explicit TDropSource(bool Right) : RightButton(Right) {}
    TDragDecision Query_Continue(bool Escape, Qt::MouseButtons Buttons) const;
};

// "%s KB" of the size in kilobytes: 0 for an empty file, else at least 1, with thousands separators.
String Shell_Size_Text(int64_t Size);

class TShellListModel;

// An owner-data list: the rows are the item records, and the view asks the model for a row's texts, icon,
// cut state and info tip only as it shows the row.
class TCustomShellList : public QTreeView
{
public:
    explicit TCustomShellList(QWidget* parent = nullptr);
    ~TCustomShellList() override;

    void Show_Folder(const TItemIDList& IDList);
    const TItemIDList& Folder() const { return m_folder; }
    void Set_Tree(TCustomShellTree* Tree);
    const std::vector<TShellItem>& Items() const { return m_items; }
    // Sorts by the column, reversing the direction on the sort column, as a header click does.
    void Column_Click(int Column);
    int Sort_Column() const { return m_sort_column; }
    bool Sort_Descending() const { return m_descending; }
    bool Open_Row(int Row);
    bool Rename_Row(int Row, const String& NewName);
    // Moves the selected items to the trash; what the trash refuses is said in one message box and kept
    // in Last_Error. False when anything was refused.
    bool Delete_Selected();
    const String& Last_Error() const { return m_last_error; }
    bool Watching() const { return m_notify && m_notify->Running(); }
    std::vector<String> Selected_Paths() const;
    QMimeData* Drag_Data() const;
    bool Show_Column(int Column, bool Shown);

    // The rows as the view shows them: count, the text of a cell, the info tip, selection.
    int Row_Count() const { return static_cast<int>(m_items.size()); }
    QString Row_Text(int Row, int Column) const;
    // The item's tip (type, size, date), empty in a window that stays on top.
    QString Row_Tip(int Row) const;
    std::vector<int> Selected_Rows() const;
    void Select_Row(int Row, bool Selected);
    // Rows the model was asked for since the list was filled (what was drawn).
    int Rows_Asked() const { return m_rows_asked; }

    std::vector<String> ExtFilter; // extensions without the dot, compared without case; empty: every file
    bool ShellMenu = true;
    bool FullMenu = true;
    std::function<void()> OnDblClick;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void startDrag(Qt::DropActions actions) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    friend class TCustomShellTree;
    friend class TShellListModel;
    void Tree_Gone()
    {
        m_tree = nullptr;
        Show_Folder({});
    }
    QVariant Row_Data(int Row, int Column, int Role) const;
    void Fill_Rows();
    void Sort_Items();
    void Stop_Watch();
    void Start_Watch();
    void Refresh_From_Tree();
    void Header_Menu(const QPoint& At);
    void Clipboard_Changed();
    void Edit_Row(int Row);
    String Shown_Path() const;
    std::vector<String> Selected_IDs() const;
    void Select_IDs(const std::vector<String>& IDs);

    TShellListModel* m_model = nullptr;
    TItemIDList m_folder;
    std::vector<TShellItem> m_items;
    int m_sort_column = 0;
    bool m_descending = false;
    int m_widths[4] = {50, 50, 50, 50};
    TCustomShellTree* m_tree = nullptr;
    std::unique_ptr<TFileNotifyThread> m_notify;
    std::vector<String> m_cut_list;
    String m_cut_folder;
    bool m_busy = false;
    int m_edit_row = -1;
    mutable int m_rows_asked = 0;
    mutable std::vector<uint8_t> m_asked; // per row: asked since the last fill
    String m_last_error;
};

// The clipboard's cut files as the desktop's file managers write them; Cut False for a copy.
bool Shell_Clipboard_Files(std::vector<String>& Paths, bool& Cut);
void Shell_Clipboard_Set(const std::vector<String>& Paths, bool Cut);
// Copies (or moves) files into a folder, never replacing an existing name; False when any failed.
bool Shell_Transfer(const std::vector<String>& Paths, const String& Folder, bool Move, String& Error);
