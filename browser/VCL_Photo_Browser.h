// The photo browser: the photos of one folder as a grid of thumbnail cells, each a picture with its
// information bar under it. Photos are picked by click, keys or a rubber band and dragged out as file
// lists.
//
// A folder shows at once as placeholders; then every cell picture comes from the folder's cache file or,
// on a miss, from the print engine. Misses are decoded ahead on worker threads, each with an engine of its
// own, while the user-interface thread takes the results one by one in cell order, stores them in the cache
// in that order and pumps its event loop between two photos: it never decodes a photo itself.
//
// Split by topic: VCL_Photo_Browser.cpp (state, properties, selection), _Scan (folder scan, thumbnail pass,
// waiter thread), _Draw (grid and cells), _Input (keys, mouse, band, hover, drag and drop).
#pragma once

#include "Application.h"
#include "Classes.h"
#include "FileInfo.h"
#include "Graphics.h"
#include "Types.h"
#include "VCL_CacheDB.h"
#include "VCL_DSP_Effect.h"
#include "VCL_ImageArray.h"
#include "VCL_InfoBar.h"
#include "VCL_ScrollBarEx.h"
#include "_xTypes.h"

#include <QRect>
#include <QWidget>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

class QMenu;
class QAction;
class QMimeData;
class QKeyEvent;
class QProgressBar;
class QTimer;
class TDragDropImg;
class TPhoto_Browser;
class TThumbPrefetch;
class TScanDates;
class TForm_Trim;
class TForm_Exif;

enum TSortItem : uint8_t
{
    siNameNormal,
    siNameOrigin,
    siSizeFile,
    siSizePrint,
    siDPI,
    siExifDate
};
enum TSortStyle : uint8_t
{
    ss_Asc,
    ss_Des
};
enum TSelectType : uint8_t
{
    st_Multi,
    st_Single
};
enum TImgDPIType : uint8_t
{
    idtNormal,
    idtLarge
};
enum TOpStatus : uint8_t
{
    osIdle,
    osBusy
};
enum TIconDPI : uint8_t
{
    idIconDPI_Old,
    idIconDPI_New
};
enum TPopUpItem : uint8_t
{
    piView,
    piExif,
    piSelect,
    piUnselect,
    piDelete,
    piSelectAll,
    piUnselectAll,
    piRefresh
};
using TPopUpItems = uint8_t; // bit n for TPopUpItem n
constexpr TPopUpItems Pi(TPopUpItem Item)
{
    return static_cast<TPopUpItems>(1u << Item);
}
constexpr TPopUpItems Pi_All = 0xFF;

// The sort key of one photo.
struct TVal
{
    String Text;
    int64_t Int = 0;
    double Dbl = 0;
};

struct TOperation
{
    // Written by the waiter thread before it enables the command timer; read only in Run_Deferred.
    std::atomic<bool> Pending{false};
    std::atomic<TOpStatus> Busy{osIdle};
    std::atomic<uint8_t> Stop{0};
    uint8_t Command = 0;
    int32_t Value = 0;
    String Text;
};

struct THintInfo
{
    int32_t Tick = 0;
    int32_t Delay = 5;
    uint8_t State = 0; // 0 idle, 1 just shown, 2 showing, 3 hiding
    TPoint Cursor;
    TRect Rect;
    String FileName;
    TPoint ShownPoint;
    String ShownName;
};

using TOnFileSelected = std::function<void(QObject* Sender, TShiftState Shift, const String& FileName,
                                           TPaper_Size PaperSize, TBitmap* Thumbnail)>;
using TOnHintPreview = std::function<void(QObject* Sender, TPoint XY, bool Show, const String& FileName)>;
using TOnBrwText = std::function<void(QObject* Sender, const String& Info)>;
using TOnBrwCount = std::function<void(QObject* Sender, int Count)>;
using TOnPrepare = std::function<void(QObject* Sender, int CntTotal, int CntCurrent)>;
using TOnOrderIDEvent =
    std::function<void(QObject* Sender, const TOrderID& OrderId, const String& OrderDate)>;
using TOnDragFiles = std::function<void(QObject* Sender, const TStringList& DragFiles)>;
using TOnStartDragEvent = std::function<void(QObject* Sender)>;

// The status strip under the grid: four panels, the fourth holding the progress bar.
class TBrwStatus : public QWidget
{
public:
    explicit TBrwStatus(QWidget* Owner);
    void SetPanel(int Index, const String& Text); // replaced only when it differs
    const String& Panel(int Index) const { return m_panels[static_cast<size_t>(Index)]; }
    QProgressBar* Progress() { return m_progress; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    String m_panels[4];
    QProgressBar* m_progress;
};

class TPhoto_Browser : public QWidget
{
public:
    explicit TPhoto_Browser(QWidget* Owner = nullptr);
    ~TPhoto_Browser() override;

    // ---- properties ----
    TColor Color() const { return m_color; }
    void SetColor(TColor Value);
    TColor ColorFocusOut = 0xC0C0C0;
    TColor ColorFocusIn = 0x000000;
    const String& Directory() const { return m_directory; }
    void SetDirectory(const String& Value);
    TBrowserMode BrowserMode() const { return m_mode; }
    void SetBrowserMode(TBrowserMode Value);
    TFormats FormatFilter{fmtJpg, fmtMPO, fmtBmp, fmtPNG, fmtTif, fmtPSD, fmtQVR};
    TPaper_Size Filter_Size() const { return m_filter_size; }
    void SetFilter_Size(TPaper_Size Value);
    TPaperMaterial Filter_Paper() const { return m_filter_paper; }
    void SetFilter_Paper(TPaperMaterial Value);
    TPrintStyle Filter_PrintStyle() const { return m_filter_style; }
    void SetFilter_PrintStyle(TPrintStyle Value);
    bool InputProtect() const { return m_input_protect; }
    void SetInputProtect(bool Value);
    bool DeleteProtect = false;
    bool Retouch_Active() const { return m_retouch_active; }
    void SetRetouch_Active(bool Value);
    bool CMYD_Active() const { return m_cmyd_active; }
    void SetCMYD_Active(bool Value);
    bool CacheActive() const { return m_cache_active; }
    void SetCacheActive(bool Value);
    // The cache file's name inside each browsed folder; a dot is put in front of it on disk, which hides it.
    String CacheFile = "pelworth.pel";
    TDSP_Effect* DSP() { return m_dsp; }
    void SetSplashBmp(const TBitmap& Value) { m_splash.Assign(Value); }
    bool MyDragDrop = true;
    int MyDragLen = 2;
    TStringList MyDragFiles;
    int ThumbSize() const { return m_thumb_size; }
    void SetThumbSize(int Value);
    TThumbStyle ThumbStyle = tsRatio;
    TColor ThumbSeleColorOn = 0xDE7636; // (54, 118, 222)
    TColor ThumbSeleColorOff = 0xC0C0C0;
    int ThumbSeleWidth = 2;
    TOpStatus Busy() const { return m_op.Busy.load(); }
    int PrintNo = 1;
    TSortItem SortItem() const { return m_sort_item; }
    void SetSortItem(TSortItem Value);
    TSortStyle SortStyle() const { return m_sort_style; }
    void SetSortStyle(TSortStyle Value);
    TSelectType SelectType = st_Multi;
    bool SmartHelpOn = false;
    bool SmartHelpSize() const { return m_smart_size; }
    void SetSmartHelpSize(bool Value);
    bool SmartHelpDPI() const { return m_smart_dpi; }
    void SetSmartHelpDPI(bool Value);
    TOrdStyle InfoBarStyle() const { return m_infobar->OrdStyle(); }
    void SetInfoBarStyle(TOrdStyle Value) { m_infobar->SetOrdStyle(Value); }
    TInfoBar* InfoBar() { return m_infobar; }
    int MinDPI = 0;
    int BorderWidth = 3;
    int LookUpColumn() const { return m_infobar->LookUpColumn(); }
    void SetLookUpColumn(int Value) { m_infobar->SetLookUpColumn(Value); }
    bool FileDelete = true;
    bool SkipPrint = true;
    bool SkipInfoBack() const { return m_infobar->SkipBackImg(); }
    void SetSkipInfoBack(bool Value) { m_infobar->SetSkipBackImg(Value); }
    bool ShowStatus() const { return m_show_status; }
    void SetShowStatus(bool Value);
    bool ShowUsedIcon = false;
    bool ShowSize() const { return m_infobar->ShowSize(); }
    void SetShowSize(bool Value) { m_infobar->SetShowSize(Value); }
    bool ShowFocusRect = true;
    TImgDPIType ImgDPIType = idtNormal;
    TIconDPI IconDPI() const { return m_icon_dpi; }
    void SetIconDPI(TIconDPI Value);
    TCacheDB* CacheDB() { return m_cache; }
    TJpegTOrient JpegOrient() const { return m_dsp->JpegOrient; }
    void SetJpegOrient(TJpegTOrient Value) { m_dsp->JpegOrient = Value; }
    bool JpegThumbnail() const { return m_dsp->JpegThumbnail; }
    void SetJpegThumbnail(bool Value) { m_dsp->JpegThumbnail = Value; }
    void SetUIScrollBar(TsbrUIStyle Value);
    TUIDevice UIDevice = udMouse;
    TScrollBarEx* ScrollBar() { return m_scroll; }
    TPopUpItems PopUpItems = Pi_All;
    // Worker threads that decode cache misses ahead of the pass; 0 decodes on the user-interface thread.
    int ThumbThreads = -1; // -1: one per core

    // ---- events ----
    std::function<void(QObject*, const String& Title, const String& Conts)> OnHintInfo;
    TOnHintPreview OnHintPreview;
    TOnBrwText OnDebugInfo;
    TOnBrwText OnDebugCache;
    TOnBrwText OnDebugDSP;
    TNotifyEvent OnPrintsNoChg;
    TNotifyEvent OnBrowseStart;
    TNotifyEvent OnBrowseEnd;
    TOnOrderIDEvent OnOrderID;
    TNotifyEvent OnEmpty;
    TOnFileSelected OnFileSelected;
    TOnBrwCount OnFileSelectedCnt;
    TOnDragFiles OnMyDragDrop;
    TOnPrepare OnPrepare;
    TMouseMoveEvent OnMouseMove;
    // Raised when a drag of photos starts; without it the browser drags the selected files itself.
    TOnStartDragEvent OnStartDrag;

    // ---- operations ----
    void Rescan();
    void Set_Sort(TSortItem Item, TSortStyle Style);
    int Get_Count() const { return m_db->Count; }
    void Get_Selected_Files(TStringList* List) const;
    void Get_All_Files(TStringList* List) const;
    void Get_Drag_Files(TStringList* List, TBitmap*& Picture, TColor Background);
    void Set_Used_List(const TStringList* List);
    // The names marked used, as last set.
    const TStringList& Used_List() const { return m_used; }
    void Lang_Update();
    void Stop();
    void StopNow();

    void Select_All();
    void Unselect_All();
    void Select_Range();
    int Count_Selected(int& First) const;
    int Count_Selected_Kinds(int& Code) const;
    void Refresh_View();
    void Remove_Item(int Index);
    void Clear_Table();
    void Progress_Set(int Mode, int Total, int Done);

    // Folder loading.
    void Load_Directory(const String& V);
    void Get_ScreenDir(const String& F);
    bool Get_Thumbnail(TPoint P, const String& N, int Index, int Mode);
    void Sort_Table(TSortItem Item, TSortStyle Style);
    void Defer_Command(uint8_t Code, int32_t Value, const String& Text);
    void Run_Deferred();
    void Set_Busy(const String& Operation, TOpStatus State, uint8_t StopFlag);

    // Layout and drawing.
    void Calc_Grid(int N, int W, int& Columns, int& Rows, int& ContentW, int& ContentH) const;
    void Place_Items(int Columns, int Rows);
    TPoint Visible_Size() const;
    int Hit_Test(TPoint P, int& Part) const;
    void Render_View();
    void Make_Placeholder(TBitmap& Cell);
    int CellHeight() const { return m_thumb_size + m_bar_h; }

    // Input.
    bool Nav_Key(int Key);
    void Band_Select(const TRect& R, bool Additive, int V);
    void Band_Commit();
    uint8_t Hover_Tick();
    void Hover_Reset();
    void Scroll_By(int Direction, int Amount);
    void Wheel(int D);
    void Drag_Picture(const TStringList& Files, TBitmap*& Picture, TColor Background, int S);
    // The data of a drag of the selected photos: their paths as text/uri-list.
    QMimeData* Drag_Data() const;
    void Files_Dropped(const TStringList& Files);
    void Touch_Down(int X, int Y);
    bool Touch_Move(int X, int Y);

    // ---- photo item operations (VCL_Photo_Browser_Items.cpp) ----
    // Each takes a photo index 1..count and returns the photo's new path, or empty when nothing changed.
    void OnInfoBarChange(QObject* Sender, TEventType EventType, TEventSize EventSize, const String& PaperSize,
                         int CopyCnt, TCMYD_Orvo CMYD);
    String SetCopyCntInx(int Index, int CopyCnt);
    String SetRetouch(int Index);
    String SetCMYDCntInx(int Index, TCMYD_Orvo CMYD);
    String Set_Size(int Index, TPaper_Size Id);
    void Copy_Step(bool Up);
    void Toggle_Skip();
    void CMYD_Step(TCMYD_Orvo Step);
    void CMYD_Clear();
    void CMYD_Reset();
    String Rotate_Lossless(int Index);
    String SetDelInx(int Index);
    void Delete_Selected();
    void Delete_Selected_Files();
    bool Shell_Open(int Index);
    void Exif_Show(QPoint ScreenPoint, int Index);
    void Trim_Show(int Index);
    // The size list's title to its paper id.
    TPaper_Size Size_Of_Title(const String& Title) const;
    TForm_Trim* FormTrim();
    TForm_Exif* FormExif();
    // Raised instead of the built-in trim dialog when assigned; may change any slot of the table.
    std::function<void(QObject* Sender, int Index, TImgDB& Table)> OnTrimWindow;
    bool TrimWindowOpen() const { return m_trim_open; }
    // Wires the information bar and the pop-up menu's View, Exif and Delete to the operations above.
    void Item_Ops_Connect();

    // State that tests and owners read.
    const TImgDB& ImgDB() const { return *m_db; }
    TImgDB& ImgDB() { return *m_db; }
    int Top() const { return m_top; }
    int Anchor() const { return m_anchor; }
    int Cursor() const { return m_cursor; }
    const TBitmap& View() const { return m_view; }
    const TBitmap* Cell_Picture(int Key) const;
    TBrwStatus* Status() { return m_status; }
    QMenu* PopupMenu() { return m_menu; }
    // Photos decoded by the print engine since the browser was made (cache misses).
    int Decoded() const { return m_decoded; }
    int ContentHeight() const { return m_content_h; }
    int PageHeight() const { return m_page_h; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool event(QEvent* e) override;

private:
    friend class TControl_Thread;
    void debug(const String& Text);
    void set_geometry(int Size);
    void status_counts();
    void mouse_down(TMouseButton Button, TShiftState Shift, int X, int Y, bool Double);
    void mouse_move(TShiftState Shift, int X, int Y, Qt::MouseButtons Buttons);
    void mouse_up(int X, int Y);
    void popup_open(int X, int Y, int Index, int Part);
    void begin_drag();
    void hover_timer();
    void compose_cell(int K, TBitmap& Work);
    String compose_state() const;
    void scroll_into_view(int Index, bool Down);
    void select_photo(int I, TShiftState Shift);
    void held_keys_follow(Qt::KeyboardModifiers Modifiers);
    String cache_path(const String& Folder) const;
    // Starts reading the table's dates on worker threads; take_exif_dates puts those read so far into the
    // table, or with All waits for the rest while the event loop runs.
    void read_exif_dates();
    void take_exif_dates(bool All);
    // The steps of Get_ScreenDir, in the order it takes them.
    void gather_folder(const String& F);
    void make_placeholder_cells();
    void resize_cells();
    void open_folder_cache(const String& F);
    void look_ahead(int Index, int Count);
    bool draw_thumbnails(int count);
    void show_scan_time(double elapsed, int count);
    void cache_names_from_photo(TImgInfo& Rec, const String& Photo) const;
    void popup_refresh();
    // The view event of the information bar for the current photo, as Enter and a double click raise it.
    void view_event();
    // The numeric pad's colour and copy keys; false for a key that is none of them.
    bool keypad_key(const QKeyEvent* e);

    std::unique_ptr<TImgDB> m_db;
    TDSP_Effect* m_dsp;
    TCacheDB* m_cache;
    TInfoBar* m_infobar;
    TScrollBarEx* m_scroll;
    TBrwStatus* m_status;
    TDragDropImg* m_drop;
    QMenu* m_menu;
    std::vector<QAction*> m_items;
    QTimer* m_cmd_timer;
    QTimer* m_hover_timer;
    TImageArray m_cells; // the cells' pictures by their keys
    TStringList m_used;
    struct PrefetchFree
    {
        void operator()(TThumbPrefetch* P) const;
    };
    std::unique_ptr<TThumbPrefetch, PrefetchFree> m_prefetch;
    int m_looked_up = 0; // the photos of the pass looked up in the cache so far
    struct DatesFree
    {
        void operator()(TScanDates* P) const;
    };
    // The EXIF dates of the scanned table while worker threads read them.
    std::unique_ptr<TScanDates, DatesFree> m_dates;

    TColor m_color = 0xFFFFFF;
    String m_directory;
    TBrowserMode m_mode = bmImage;
    TPaper_Size m_filter_size = psNone;
    TPaperMaterial m_filter_paper = pGlossy;
    TPrintStyle m_filter_style = prsAll;
    bool m_input_protect = false;
    bool m_retouch_active = false;
    bool m_cmyd_active = true;
    bool m_cache_active = false;
    int m_thumb_size = 145;
    int m_bar_h = 20;
    TSortItem m_sort_item = siNameNormal;
    TSortStyle m_sort_style = ss_Asc;
    bool m_smart_size = false;
    bool m_smart_dpi = false;
    bool m_show_status = true;
    TIconDPI m_icon_dpi = idIconDPI_Old;
    TCMYD_Orvo m_default_cmyd = 0;

    TOperation m_op;
    bool m_thumb_size_changed = false;
    int m_scan_depth = 0;  // Get_ScreenDir calls on the stack
    String m_rescan_after; // a scan asked for while another ran, carried out after it
    bool m_rescan_pending = false;
    int m_decoded = 0;
    int64_t m_total_size = 0;

    int m_anchor = 0, m_cursor = 0;
    bool m_shift_key = false, m_shift_band = false, m_ctrl = false;
    int m_content_w = 0, m_content_h = 0, m_page_h = 0;
    bool m_scroll_needed = false;
    int m_top = 0;
    bool m_redraw_all = true;
    bool m_focused = false;

    bool m_mouse_down = false;
    TPoint m_down_point;
    bool m_double_pending = false;
    bool m_band = false;
    TPoint m_band_a, m_band_b;
    TPoint m_popup_point;
    bool m_touch_pending = false;
    TPoint m_touch_start, m_touch_last, m_touch_moved;
    int m_touch_moves = 0;
    bool m_touch_vertical = false;
    int m_touch_top = 0, m_touch_y = 0;
    bool m_autoscroll = false;
    void band_autoscroll(bool Up);
    THintInfo m_hint;
    bool m_dragging = false;

    // Owned by the browser through Qt's parent chain; made on first use.
    TForm_Trim* m_trim = nullptr;
    TForm_Exif* m_exif = nullptr;
    bool m_trim_open = false;

    TBitmap m_view, m_placeholder_pic, m_info_icon, m_dpi_icons[3], m_splash;

    // The cells of the last view as composed, by slot: a repaint composes again only a cell whose slot,
    // picture or drawing state (compose_state) has changed since. Only the cells last shown are kept.
    struct TComposed
    {
        TImgInfo Info; // the slot as composed, its place in the grid left out
        qint64 Picture = 0;
        TBitmap Cell;
    };
    std::unordered_map<int, TComposed> m_composed;
    String m_composed_state;
    // The grid the view was last drawn for, whether it was drawn to the end and with selection frames, and
    // the part of it the last drawing changed.
    struct TRenderShape
    {
        int W, H, Top, PageH, Columns, CellW, CellH, Count;
        TColor Color;
    };
    TRenderShape m_rendered{};
    bool m_rendered_whole = false;
    bool m_rendered_outlines = false;
    QRect m_view_dirty;
};

// Cuts the browser off from the waiter threads still running for it.
void Brw_Release_Waiters(TPhoto_Browser* Browser);
