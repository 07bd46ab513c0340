/*
 * Builds the thumbnail browser from its helper widgets and keeps the photo table that they act on.
 * Photos sit in m_db->Slots from index 1 to Count, and selection, counting and removal work
 * directly on those records. Setters that affect which photos are listed read the folder again
 * through Rescan or Get_ScreenDir, while those that affect the look go through Refresh_View, which
 * renders and then updates the status strip. The information bar floats over one thumbnail, so
 * operations that shift or reload the photos hide it first.
 */
#include "VCL_Photo_Browser.h"

#include "Brw_Text.h"

#include "Brw_Pictures.h"
#include "VCL_DragDropImg.h"
#include "VCL_Lang.h"
#include "_xSysUtils.h"
#include "_xSystem_Win_Services.h"

#include <QDateTime>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace {

// The stamp of a debug line counts from the previous line of any browser of the program.
std::mutex g_debug_mutex;
// Milliseconds within the hour; -1 means no line has been written yet.
int64_t g_debug_last = -1;

} // namespace

// ---- status strip ----

TBrwStatus::TBrwStatus(QWidget* Owner) : QWidget(Owner), m_progress(new QProgressBar(this))
{
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(false);
    m_progress->hide();
    // This text is never painted: paintEvent draws the first three panels, and the progress bar
    // takes the place of the fourth.
    m_panels[3] = "PGB";
    setFixedHeight(20);
}

void TBrwStatus::SetPanel(int Index, const String& Text)
{
    // Unchanged text returns early, so status_counts can run at each refresh without repainting
    // the strip.
    if (Index < 0 || Index > 3 || m_panels[Index] == Text)
        return;
    m_panels[Index] = Text;
    update();
}

void TBrwStatus::resizeEvent(QResizeEvent*)
{
    // The progress bar covers the fourth panel, one pixel larger on each side.
    const int left = 60 + 60 + 340;
    // A strip 800 wide and 20 high puts the bar at x 459, y -1, with size 342 x 22.
    m_progress->setGeometry(left - 1, -1, std::max(0, width() - left) + 2, height() + 2);
}

void TBrwStatus::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(240, 240, 240));
    // These widths must add up to the left edge used in resizeEvent, or the progress bar would
    // cover a panel or leave a gap.
    const int widths[3] = {60, 60, 340};
    int x = 0;
    p.setPen(QColor(64, 64, 64));
    for (int i = 0; i < 3; ++i) {
        p.drawText(QRect(x + 3, 0, widths[i] - 6, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QString::fromStdString(m_panels[i]));
        p.drawLine(x + widths[i] - 1, 2, x + widths[i] - 1, height() - 3);
        x += widths[i];
    }
}

// ---- construction ----

TPhoto_Browser::TPhoto_Browser(QWidget* Owner) : QWidget(Owner), m_db(std::make_unique<TImgDB>())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setAcceptDrops(true);

    m_dsp = new TDSP_Effect(this);
    // The lambda looks up OnDebugDSP at the time of the call, so a handler assigned after
    // construction still gets the lines.
    m_dsp->OnDspDbg = [this](QObject*, const String& s) {
        if (OnDebugDSP)
            OnDebugDSP(this, s);
    };
    m_cache = new TCacheDB(this);
    m_cache->OnDbgCache = [this](QObject*, const String& s) {
        if (OnDebugCache)
            OnDebugCache(this, s);
    };

    m_infobar = new TInfoBar(this);
    // Parked far outside the widget until it is moved over a thumbnail.
    m_infobar->move(-1000, -1000);
    m_infobar->SetColorFixMax(99);
    m_infobar->SetLookUpList(
        {"3x5", "D3", "4x6", "D4", "5x7", "D5", "8x10", "D8", "10x15", "D10", "A4", "DA4"});
    // Has to follow SetLookUpList, which puts the picker back on its first item.
    m_infobar->SetLookUpTxt("D4");
    m_infobar->SetLookUpColumn(4);
    m_infobar->SetColor(0xFFFFFF);
    m_infobar->SetBrowserMode(bmImage);

    m_scroll = new TScrollBarEx(this);
    m_scroll->setGeometry(width() - 10, 0, 10, height());
    m_scroll->SetSmallChange(1);
    m_scroll->SetKind(sbVertical);
    m_scroll->SetUIStyle(sbuRect);
    m_scroll->SetCtl3d(false);
    m_scroll->SetTabStop(false);
    m_scroll->OnScroll = [this](QObject*, TScrollCode, int& Pos) {
        int p = Pos;
        // Keeps the last page full: with Max 100 and PageSize 10, position 95 becomes 91, so 91 to
        // 100 are in view. If the page is larger than the range, the result is negative and m_top
        // is held at 0.
        if (p + m_scroll->PageSize() > m_scroll->Max())
            p = m_scroll->Max() - m_scroll->PageSize() + 1;
        setFocus();
        m_top = std::max(0, p);
        m_redraw_all = true;
        update();
    };
    m_scroll->hide();

    m_drop = new TDragDropImg(this);
    TStringList ext;
    for (const char* e : {".JPG", ".JPEG", ".PNG", ".WEBP", ".HEIF"})
        ext.Add(e);
    m_drop->SetFilterEXT(ext);

    m_menu = new QMenu(this);
    // The order matters twice: the pi constants index m_items, and Lang_Update assigns text 243 +
    // i to item i.
    const char* captions[8] = {"원본보기", "Exif 정보보기", "선택",          "해제",
                               "삭제",     "전체 선택(&A)", "전체 해제(&E)", "새로 고침(&R)"};
    for (int i = 0; i < 8; ++i)
        m_items.push_back(m_menu->addAction(QString::fromUtf8(captions[i])));
    connect(m_items[piSelect], &QAction::triggered, this, [this] {
        // Read when the menu item is triggered, not when it is connected. The range check skips a
        // Current of 0 or one past the end of the table.
        const int c = m_db->Current;
        if (c >= 1 && c <= m_db->Count) {
            m_db->Slots[c].Selected = 1;
            // In image mode the copy count goes with the selection: selecting sets PrintNo,
            // unselecting sets 0.
            if (m_mode == bmImage)
                m_db->Slots[c].Count = PrintNo;
        }
        Refresh_View();
    });
    connect(m_items[piUnselect], &QAction::triggered, this, [this] {
        const int c = m_db->Current;
        if (c >= 1 && c <= m_db->Count) {
            m_db->Slots[c].Selected = 0;
            if (m_mode == bmImage)
                m_db->Slots[c].Count = 0;
        }
        Refresh_View();
    });
    connect(m_items[piSelectAll], &QAction::triggered, this, [this] {
        Select_All();
        Refresh_View();
    });
    connect(m_items[piUnselectAll], &QAction::triggered, this, [this] {
        Unselect_All();
        Refresh_View();
    });
    connect(m_items[piRefresh], &QAction::triggered, this, [this] { popup_refresh(); });

    m_status = new TBrwStatus(this);

    // Gets its interval here but is not started, unlike the hover timer below.
    m_cmd_timer = new QTimer(this);
    m_cmd_timer->setInterval(10);
    connect(m_cmd_timer, &QTimer::timeout, this, [this] { Run_Deferred(); });
    m_hover_timer = new QTimer(this);
    m_hover_timer->setInterval(20);
    connect(m_hover_timer, &QTimer::timeout, this, [this] { hover_timer(); });
    m_hover_timer->start();

    // Reads the height of the information bar, so the bar must exist by now.
    set_geometry(145);
    Brw_Picture("Dummy_Base", m_placeholder_pic);
    Brw_Picture("Info", m_info_icon);
    SetIconDPI(idIconDPI_Old);
    m_default_cmyd = Prn_CMYD_Pack(3, 3, 3, 5);
    m_scroll->SetPageSize(0);
    m_scroll->SetPosition(0);
    m_scroll->SetMax(100000);
    setFocusPolicy(Qt::StrongFocus);
    // Zeroes the table before the first Refresh_View reads Count.
    Clear_Table();
    Refresh_View();
    Item_Ops_Connect();
}

void TPhoto_Browser::debug(const String& Text)
{
    // Without a listener the stamp does not advance, so the next gap counts from the last line
    // that was really delivered.
    if (!OnDebugInfo)
        return;
    const QTime now = QTime::currentTime();
    const int64_t ms = now.minute() * 60000 + now.second() * 1000 + now.msec();
    int64_t gap;
    {
        std::lock_guard<std::mutex> lock(g_debug_mutex);
        gap = g_debug_last < 0 ? 0 : ms - g_debug_last;
        // The clock value restarts each hour: from 3599900 to 100 the difference is -3599800, and
        // adding 3600000 gives 200 ms. Gaps longer than an hour lose their whole hours.
        if (gap < 0)
            gap += 3600000;
        g_debug_last = ms;
    }
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%05lld[mS]", static_cast<long long>(gap));
    // Called after the lock is released, so a handler that itself writes a debug line does not
    // deadlock.
    OnDebugInfo(this, String(stamp) + ":" + Text);
}

void TPhoto_Browser::set_geometry(int Size)
{
    m_thumb_size = Size;
    m_bar_h = m_infobar->height();
}

// Puts a dot before the cache name unless it has one. Nothing is inserted between the parts, so
// Folder must end with its separator.
String TPhoto_Browser::cache_path(const String& Folder) const
{
    return Folder + (CacheFile.starts_with('.') ? CacheFile : "." + CacheFile);
}

// ---- properties ----

void TPhoto_Browser::SetColor(TColor Value)
{
    m_color = Value;
    m_scroll->SetBackGround(Value);
    m_infobar->SetColor(Value);
    Refresh_View();
}

void TPhoto_Browser::SetBrowserMode(TBrowserMode Value)
{
    m_mode = Value;
    m_infobar->SetBrowserMode(Value);
    if (!m_directory.empty())
        Get_ScreenDir(m_directory);
}

void TPhoto_Browser::SetFilter_Size(TPaper_Size Value)
{
    if (Value == m_filter_size)
        return;
    m_filter_size = Value;
    Rescan();
}

void TPhoto_Browser::SetFilter_Paper(TPaperMaterial Value)
{
    m_filter_paper = Value;
    // Rescan returns early when the folder is gone; with the count already at 0, photos chosen by
    // the old filter do not stay listed.
    m_db->Count = 0;
    Rescan();
}

void TPhoto_Browser::SetFilter_PrintStyle(TPrintStyle Value)
{
    m_filter_style = Value;
    m_db->Count = 0;
    Rescan();
}

// Protection takes Delete out of the popup items. Switching it off puts Delete in, whatever the
// set held before.
void TPhoto_Browser::SetInputProtect(bool Value)
{
    m_input_protect = Value;
    if (Value)
        PopUpItems &= static_cast<TPopUpItems>(~Pi(piDelete));
    else
        PopUpItems |= Pi(piDelete);
}

void TPhoto_Browser::SetRetouch_Active(bool Value)
{
    m_retouch_active = Value;
    m_infobar->SetRetouch(Value);
    Refresh_View();
}

void TPhoto_Browser::SetCMYD_Active(bool Value)
{
    m_cmyd_active = Value;
    m_infobar->SetColorFix(Value);
    // Takes over the bar's height again, in case SetColorFix changed it.
    set_geometry(m_thumb_size);
    Refresh_View();
    Scroll_By(0, 120);
    // Pending events are handled inside this setter, so other handlers can run before it returns.
    Application_ProcessMessages();
    Scroll_By(1, 120);
    Application_ProcessMessages();
}

void TPhoto_Browser::SetCacheActive(bool Value)
{
    m_cache->SetActive(Value);
    m_cache_active = Value;
}

void TPhoto_Browser::SetThumbSize(int Value)
{
    // An unchanged size stops here, because going on means loading the folder again through
    // SetDirectory.
    if (Value == m_thumb_size)
        return;
    m_infobar->resize(Value, m_infobar->height());
    m_scroll->SetSmallChange(Value);
    set_geometry(Value);
    m_thumb_size_changed = true;
    SetDirectory(m_directory);
}

// Reorders the table already in memory; Set_Sort reads the folder again instead.
void TPhoto_Browser::SetSortItem(TSortItem Value)
{
    m_sort_item = Value;
    Sort_Table(m_sort_item, m_sort_style);
    Refresh_View();
}

void TPhoto_Browser::SetSortStyle(TSortStyle Value)
{
    m_sort_style = Value;
    Sort_Table(m_sort_item, m_sort_style);
    Refresh_View();
}

void TPhoto_Browser::SetSmartHelpSize(bool Value)
{
    m_smart_size = Value;
    Refresh_View();
}

void TPhoto_Browser::SetSmartHelpDPI(bool Value)
{
    m_smart_dpi = Value;
    Refresh_View();
}

void TPhoto_Browser::SetShowStatus(bool Value)
{
    m_show_status = Value;
    m_status->setVisible(Value);
    // Called directly because showing or hiding the strip does not resize the browser. The handler
    // ignores its argument, so null is fine.
    resizeEvent(nullptr);
    Rescan();
}

void TPhoto_Browser::SetIconDPI(TIconDPI Value)
{
    const char* names[2][3] = {{"DPI_Good", "DPI_Normal", "DPI_Bad"},
                               {"DPI_Good2", "DPI_Normal2", "DPI_Bad2"}};
    for (int i = 0; i < 3; ++i)
        Brw_Picture(names[Value == idIconDPI_New][i], m_dpi_icons[i]);
    m_icon_dpi = Value;
}

void TPhoto_Browser::SetUIScrollBar(TsbrUIStyle Value)
{
    m_scroll->SetUIStyle(Value);
}

// ---- public operations ----

void TPhoto_Browser::Rescan()
{
    FileStat st;
    if (m_directory.empty() || !GetFileStat(m_directory, st) || !st.IsDir)
        return;
    m_infobar->Bar_Hide();
    Get_ScreenDir(m_directory);
}

void TPhoto_Browser::Set_Sort(TSortItem Item, TSortStyle Style)
{
    // Stop comes before the sort fields change, and the folder is then read in the new order.
    Stop();
    m_sort_style = Style;
    m_sort_item = Item;
    m_infobar->Bar_Hide();
    if (!m_directory.empty())
        Get_ScreenDir(m_directory);
}

void TPhoto_Browser::Get_Selected_Files(TStringList* List) const
{
    if (!List)
        return;
    List->Clear();
    // Joins m_directory to the file part of each name, so m_directory must end with a separator.
    for (int i = 1; i <= m_db->Count; ++i)
        if (m_db->Slots[i].Selected)
            List->Add(m_directory + Brw_File_Part(m_db->Slots[i].FileName.Get()));
}

void TPhoto_Browser::Get_All_Files(TStringList* List) const
{
    if (!List)
        return;
    List->Clear();
    for (int i = 1; i <= m_db->Count; ++i)
        List->Add(m_directory + Brw_File_Part(m_db->Slots[i].FileName.Get()));
}

void TPhoto_Browser::Get_Drag_Files(TStringList* List, TBitmap*& Picture, TColor Background)
{
    if (!List)
        return;
    Get_Selected_Files(List);
    // The picture is made for at least 150 pixels: thumbnails of 145 still ask for 150. A null
    // list returns earlier and leaves Picture untouched.
    Drag_Picture(*List, Picture, Background, std::max(150, m_thumb_size));
}

void TPhoto_Browser::Set_Used_List(const TStringList* List)
{
    if (!List)
        return;
    m_used = *List;
    Refresh_View();
}

void TPhoto_Browser::Lang_Update()
{
    for (int i = 0; i < 8; ++i)
        m_items[static_cast<size_t>(i)]->setText(QString::fromStdString(Brw_Lang(243 + i)));
}

// ---- selection ----

void TPhoto_Browser::Select_All()
{
    m_infobar->Bar_Hide();
    // Copy counts are left alone, unlike with the single-photo menu item. Nothing is repainted
    // here; callers follow up with Refresh_View.
    for (int i = 1; i <= m_db->Count; ++i)
        m_db->Slots[i].Selected = 1;
}

// Image mode also clears the copy counts, and the information bar is set to 0 so that it agrees
// with the table. The caller repaints.
void TPhoto_Browser::Unselect_All()
{
    for (int i = 1; i <= m_db->Count; ++i) {
        m_db->Slots[i].Selected = 0;
        if (m_mode == bmImage) {
            m_db->Slots[i].RubberBand = 0;
            m_db->Slots[i].Count = 0;
        }
    }
    if (m_mode == bmImage) {
        m_infobar->Bar_Hide();
        m_infobar->Set_Copy_Quiet(0);
    }
}

// Works in either direction: anchor 7 and cursor 3 select 3 to 7. Ends outside the table are
// clamped to it, and photos selected earlier stay selected.
void TPhoto_Browser::Select_Range()
{
    const int lo = std::max(1, std::min(m_anchor, m_cursor));
    const int hi = std::min(m_db->Count, std::max(m_anchor, m_cursor));
    for (int i = lo; i <= hi; ++i)
        m_db->Slots[i].Selected = 1;
}

// First receives the lowest selected index, or 0 when nothing is selected, which no photo uses.
int TPhoto_Browser::Count_Selected(int& First) const
{
    First = 0;
    int n = 0;
    for (int i = 1; i <= m_db->Count; ++i)
        if (m_db->Slots[i].Selected) {
            if (n++ == 0)
                First = i;
        }
    return n;
}

// Code is a bit set: 1 for pictures, 2 for documents, 3 for both. Selected files of other formats
// are left out, so the result can be lower than that of Count_Selected.
int TPhoto_Browser::Count_Selected_Kinds(int& Code) const
{
    static constexpr TFormats pictures{fmtJpg, fmtMPO, fmtBmp, fmtPNG, fmtTif, fmtPSD};
    static constexpr TFormats documents{fmtPDF, fmtPS, fmtEPS, fmtAI, fmtIndd, fmtPPT, fmtXLS, fmtQVR};
    int pics = 0, docs = 0;
    for (int i = 1; i <= m_db->Count; ++i) {
        const TImgInfo& s = m_db->Slots[i];
        if (!s.Selected)
            continue;
        const TFormat f = static_cast<TFormat>(s.Format);
        pics += pictures.Has(f);
        docs += documents.Has(f);
    }
    Code = (pics > 0 ? 1 : 0) | (docs > 0 ? 2 : 0);
    return pics + docs;
}

void TPhoto_Browser::status_counts()
{
    m_status->SetPanel(0, std::to_string(m_db->Count) + " " + Brw_Lang(242));
    int64_t total = 0;
    for (int i = 0; i <= m_db->Count; ++i)
        total += static_cast<uint32_t>(m_db->Slots[i].FileSize);
    char text[32];
    // Bytes to binary megabytes: 5242880 shows as 5.00MB.
    std::snprintf(text, sizeof text, "%4.2f", static_cast<double>(total) / 1048576.0);
    m_status->SetPanel(1, String(text) + "MB");
}

void TPhoto_Browser::Refresh_View()
{
    Render_View();
    status_counts();
    // Only what the drawing changed is painted again; a scroll bar shown or hidden moves everything.
    if (m_view_dirty.isEmpty() || m_scroll_needed != m_scroll->isVisible())
        update();
    else if (!m_view_dirty.isNull())
        update(m_view_dirty);
}

// Mode 0 clears and hides the bar; other modes show a percentage. Halves round to even, so 1 of 8
// (12.5) gives 12. A Total of 0 gives 0, and 5 of 4 is clamped to 100.
void TPhoto_Browser::Progress_Set(int Mode, int Total, int Done)
{
    QProgressBar* bar = m_status->Progress();
    if (Mode == 0) {
        bar->setValue(0);
        bar->hide();
        return;
    }
    int pos = 0;
    if (Total != 0)
        pos = static_cast<int>(std::nearbyint(std::abs(static_cast<double>(Done)) /
                                              std::abs(static_cast<double>(Total)) * 100.0));
    bar->setValue(std::clamp(pos, 0, 100));
    bar->show();
}

void TPhoto_Browser::Remove_Item(int Index)
{
    m_infobar->Bar_Hide();
    if (Index < 1 || Index > m_db->Count)
        return;
    // Closes the gap by moving each later photo down one slot: removing 2 of 4 copies 3 to 2 and 4
    // to 3. Going upward matters, since each step overwrites the slot before it. The removed
    // photo's picture ends up under the key of the last slot.
    for (int k = Index + 1; k <= m_db->Count; ++k) {
        TImgInfo& prev = m_db->Slots[k - 1];
        TImgInfo& cur = m_db->Slots[k];
        // The pictures move with the photos; each slot keeps its own key. The keys are read out of the
        // packed records first.
        const int32_t key = prev.CellKey, next_key = cur.CellKey;
        m_cells.Swap(key, next_key);
        prev = cur;
        prev.CellKey = key;
    }
    // The old last record keeps its data but now lies past Count, where the loops do not go.
    --m_db->Count;
}

void TPhoto_Browser::Clear_Table()
{
    m_dates.reset();
    m_composed.clear();
    // Zeroes Count, Current and each slot in one go, which requires TImgDB to stay a plain record
    // without owning members. The cell pictures are cleared too, since the zeroed slots no longer
    // hold their keys.
    std::memset(static_cast<void*>(m_db.get()), 0, sizeof(TImgDB));
    m_cells.Clear();
}

const TBitmap* TPhoto_Browser::Cell_Picture(int Key) const
{
    return m_cells.Picture(Key);
}

void TPhoto_Browser::resizeEvent(QResizeEvent*)
{
    m_infobar->Bar_Hide();
    // A hidden strip takes no height. At height 600 the scroll bar gets 580 with the strip and 600
    // without it.
    const int sh = m_show_status ? m_status->height() : 0;
    m_status->setGeometry(0, height() - sh, width(), sh);
    m_scroll->setGeometry(width() - 10, 0, 10, std::max(0, height() - sh));
    debug("Resize ScrollBar.Max " + std::to_string(m_scroll->Max()));
    debug("Resize ScrollBar.PageSize " + std::to_string(m_scroll->PageSize()));
    m_redraw_all = true;
    update();
}
