// Folder loading: the folder scan, placeholders, the thumbnail pass with its cache, the sort, the busy
// state with the stop request and the waiter thread that holds back a folder change while a scan runs.
#include "VCL_Photo_Browser.h"

#include "Brw_Text.h"
#include "Host.h"

#include "VCL_Lang.h"
#include "VCL_MetaTag.h"
#include "_xSysUtils.h"
#include "_xSystem_Win.h"
#include "_xSystem_Win_Services.h"

#include <QApplication>
#include <QCollator>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace {

int paper_rank(uint16_t Id)
{
    static const struct
    {
        TPaper_Size id;
        int rank;
    } ranks[] = {{psD03, 1},   {ps03x05, 2},  {psD04, 3},    {ps04x06, 4},  {psD05, 6},    {ps05x07, 7},
                 {ps06x08, 9}, {psD08, 10},   {psDA4, 11},   {psA4, 12},    {ps08x10, 13}, {ps10x13, 14},
                 {psD10, 15},  {ps10x15, 16}, {ps11x14, 17}, {ps12x14, 18}, {ps12x17, 19}};
    for (const auto& r : ranks)
        if (r.id == Id)
            return r.rank;
    return 21;
}

} // namespace

// ---- decoding ahead ----

// Decodes the cache misses of one pass on worker threads, each with an engine of its own, in the order the
// pass will ask for them. The pass hands the misses over as it looks them up, a stretch ahead of the photo it
// is at, so the first decode starts without waiting for the look-ups of a whole large folder. The
// user-interface thread takes each result when its turn comes.
class TThumbPrefetch
{
public:
    struct Job
    {
        int Index = 0;
        String FileName;
        TBitmap* Thumb = nullptr;
        TImgInfo Info{};
        bool Done = false;
        bool Left = false; // for the user-interface thread to load
    };
    enum class Taken
    {
        Done,
        Gave_Up,
        Left
    };

    TThumbPrefetch(int Threads, int Size, TThumbStyle Style, TJpegTOrient Orient, bool JpegThumb)
        : m_threads(std::max(1, Threads)), m_size(Size), m_style(Style), m_orient(Orient),
          m_jpeg_thumb(JpegThumb)
    {
    }
    ~TThumbPrefetch()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_cancel = true;
        }
        m_cv.notify_all();
        for (auto& w : m_workers)
            w.join();
        for (auto& j : m_jobs)
            delete j.Thumb;
    }
    void Add(int Index, const String& FileName)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            Job& j = m_jobs.emplace_back();
            j.Index = Index;
            j.FileName = FileName;
            m_by_index[Index] = m_jobs.size() - 1;
        }
        m_cv.notify_all();
        // No more workers than photos to decode.
        if (static_cast<int>(m_workers.size()) < m_threads && m_workers.size() < m_jobs.size())
            m_workers.emplace_back([this] { work(); });
    }
    // The user-interface thread alone adds jobs, so it reads the index without the lock.
    bool Has(int Index) const { return m_by_index.count(Index) != 0; }
    // Waits for the photo while the event loop runs: Done with its thumbnail and record, Gave_Up when Abort
    // ended the wait, Left when the caller must load the photo itself.
    Taken Take(int Index, TBitmap*& Thumb, TImgInfo& Info, const std::function<bool()>& Abort)
    {
        const auto it = m_by_index.find(Index);
        if (it == m_by_index.end())
            return Taken::Left;
        Job* j;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            j = &m_jobs[it->second]; // a deque keeps its elements in place as it grows
        }
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                if (m_cv.wait_for(lock, std::chrono::milliseconds(4), [&] { return j->Done; }))
                    break;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (Abort())
                return Taken::Gave_Up;
        }
        if (j->Left)
            return Taken::Left;
        // A photo the engine refused early (too short to be one) has no picture: the caller keeps its own.
        if (j->Thumb)
            std::swap(Thumb, j->Thumb);
        Info = j->Info;
        return Taken::Done;
    }

private:
    void work()
    {
        Host_Background_Thread();
        TDSP_Effect engine;
        engine.JpegOrient = m_orient;
        engine.JpegThumbnail = m_jpeg_thumb;
        for (;;) {
            Job* j;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_cv.wait(lock, [&] { return m_cancel || m_next < m_jobs.size(); });
                if (m_cancel)
                    return;
                j = &m_jobs[m_next++];
            }
            // A file of no known kind is shown with the desktop's icon, which only the user-interface thread
            // may draw: it is left to that thread.
            if (Fmt_From_File(j->FileName, 1) == fmtEtc) {
                std::lock_guard<std::mutex> lock(m_mutex);
                j->Left = true;
                j->Done = true;
                m_cv.notify_all();
                continue;
            }
            TBitmap* thumb = nullptr;
            TImgInfo info{};
            TPoint size{};
            engine.File_Load_Jpeg_Quick(j->FileName, thumb, rtNone, m_size, 0, size, info,
                                        m_style == tsSquare ? 1 : 0);
            std::lock_guard<std::mutex> lock(m_mutex);
            j->Thumb = thumb;
            j->Info = info;
            j->Done = true;
            m_cv.notify_all();
        }
    }

    std::deque<Job> m_jobs;
    std::map<int, size_t> m_by_index;
    int m_threads;
    int m_size;
    TThumbStyle m_style;
    TJpegTOrient m_orient;
    bool m_jpeg_thumb;
    size_t m_next = 0;
    bool m_cancel = false;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::thread> m_workers;
};

// Reads the EXIF dates of a freshly scanned table on worker threads, in the table's order. Reading a file's
// header takes longer than everything else the scan does with it, so the user-interface thread only lists
// the folder and then takes the dates over slice by slice, as far as they are done, serving its events in
// between.
class TScanDates
{
public:
    TScanDates(std::vector<String> Names, int Threads)
        : m_names(std::move(Names)), m_dates(m_names.size(), 0), m_done(m_names.size(), 0)
    {
        const int n = std::max(1, std::min<int>(Threads, static_cast<int>(m_names.size())));
        for (int t = 0; t < n && !m_names.empty(); ++t)
            m_workers.emplace_back([this] { work(); });
    }
    ~TScanDates()
    {
        m_cancel = true;
        for (auto& w : m_workers)
            w.join();
    }
    // How many leading dates are read: at once, or once more than Taken are or after a short wait.
    size_t Ready(size_t Taken, bool Wait)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (Wait)
            m_cv.wait_for(lock, std::chrono::milliseconds(4), [&] { return m_ready > Taken; });
        return m_ready;
    }
    double Date(size_t I) const { return m_dates[I]; }
    const String& Name(size_t I) const { return m_names[I]; }
    size_t Size() const { return m_names.size(); }
    size_t Taken = 0; // the dates the table has got

private:
    void work()
    {
        Host_Background_Thread();
        for (;;) {
            const size_t i = m_next.fetch_add(1);
            if (i >= m_names.size() || m_cancel)
                return;
            const double date = TDSP_Effect::Pfn_Scan_Exif_Date(m_names[i]);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_dates[i] = date;
            m_done[i] = 1;
            if (i == m_ready) {
                while (m_ready < m_done.size() && m_done[m_ready])
                    ++m_ready;
                m_cv.notify_all();
            }
        }
    }

    std::vector<String> m_names;
    std::vector<double> m_dates;
    std::vector<uint8_t> m_done;
    size_t m_ready = 0;
    std::atomic<size_t> m_next{0};
    std::atomic<bool> m_cancel{false};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::thread> m_workers;
};

void TPhoto_Browser::PrefetchFree::operator()(TThumbPrefetch* P) const
{
    delete P;
}

void TPhoto_Browser::DatesFree::operator()(TScanDates* P) const
{
    delete P;
}

// ---- waiter thread ----

// The browser and the waiters share this record, so a waiter that outlives its browser finds it gone.
struct TWaiterLink
{
    std::mutex Mutex;
    TPhoto_Browser* Browser = nullptr;
};

namespace {
std::mutex g_links_mutex;
std::map<const TPhoto_Browser*, std::shared_ptr<TWaiterLink>> g_links;

std::shared_ptr<TWaiterLink> link_of(TPhoto_Browser* b)
{
    std::lock_guard<std::mutex> lock(g_links_mutex);
    auto& l = g_links[b];
    if (!l) {
        l = std::make_shared<TWaiterLink>();
        l->Browser = b;
    }
    return l;
}
} // namespace

class TControl_Thread
{
public:
    // Runs detached and ends by itself.
    static void Create(TPhoto_Browser* Browser, uint8_t Code, int32_t Value, const String& Text)
    {
        std::shared_ptr<TWaiterLink> link = link_of(Browser);
        std::thread([link, Code, Value, Text] { Execute(link, Code, Value, Text); }).detach();
    }

private:
    static void Execute(const std::shared_ptr<TWaiterLink>& Link, uint8_t Code, int32_t Value,
                        const String& Text)
    {
        {
            std::lock_guard<std::mutex> lock(Link->Mutex);
            if (!Link->Browser)
                return;
        }
        post_debug(Link, "--------------- Thread.Execute.Start");
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(Link->Mutex);
                if (!Link->Browser)
                    return;
                if (Link->Browser->m_op.Busy.load() == osIdle)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        post_debug(Link, "--------------- Thread.Execute.Stop");
        std::lock_guard<std::mutex> lock(Link->Mutex);
        TPhoto_Browser* b = Link->Browser;
        if (!b)
            return;
        // The hand-off is complete before the timer can fire: Run_Deferred reads it under the same lock.
        b->m_op.Command = Code;
        b->m_op.Value = Value;
        b->m_op.Text = Text;
        b->m_op.Pending = true;
        QMetaObject::invokeMethod(b->m_cmd_timer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
    }
    static void post_debug(const std::shared_ptr<TWaiterLink>& Link, const String& Text)
    {
        std::lock_guard<std::mutex> lock(Link->Mutex);
        if (Link->Browser)
            QMetaObject::invokeMethod(
                Link->Browser,
                [link = Link, Text] {
                    if (link->Browser)
                        link->Browser->debug(Text);
                },
                Qt::QueuedConnection);
    }
};

void Brw_Release_Waiters(TPhoto_Browser* Browser)
{
    std::shared_ptr<TWaiterLink> l;
    {
        std::lock_guard<std::mutex> lock(g_links_mutex);
        const auto it = g_links.find(Browser);
        if (it == g_links.end())
            return;
        l = it->second;
        g_links.erase(it);
    }
    std::lock_guard<std::mutex> lock(l->Mutex);
    l->Browser = nullptr;
}

// Here, where the prefetch type is complete.
TPhoto_Browser::~TPhoto_Browser()
{
    m_cmd_timer->stop();
    m_hover_timer->stop();
    m_op.Stop = 1;
    m_prefetch.reset();
    m_dates.reset();
    Brw_Release_Waiters(this);
}

void TPhoto_Browser::Defer_Command(uint8_t Code, int32_t Value, const String& Text)
{
    TControl_Thread::Create(this, Code, Value, Text);
}

void TPhoto_Browser::Run_Deferred()
{
    debug("Timer ... ");
    m_cmd_timer->stop();
    uint8_t code;
    String text;
    {
        std::shared_ptr<TWaiterLink> link = link_of(this);
        std::lock_guard<std::mutex> lock(link->Mutex);
        if (!m_op.Pending)
            return;
        m_op.Pending = false;
        code = m_op.Command;
        text = m_op.Text;
    }
    if (code == 2)
        SetDirectory(text);
}

void TPhoto_Browser::Set_Busy(const String& Operation, TOpStatus State, uint8_t StopFlag)
{
    m_op.Busy = State;
    m_op.Stop = StopFlag;
    debug(Operation + (State == osBusy ? " Busy , " : " Idle , ") + (StopFlag ? "Stop" : "None"));
}

void TPhoto_Browser::Stop()
{
    debug("Stop.Start ");
    StopNow();
}

void TPhoto_Browser::StopNow()
{
    if (m_op.Busy != osBusy)
        return;
    debug("StopNow.Thread Spawn");
    m_op.Stop = 1;
    m_op.Command = 0;
    TControl_Thread::Create(this, 0, 0, String());
}

// ---- loading a folder ----

void TPhoto_Browser::SetDirectory(const String& Value)
{
    if (m_op.Busy == osIdle)
        Load_Directory(Value);
    else
        Defer_Command(2, 0, Value);
}

void TPhoto_Browser::Load_Directory(const String& V)
{
    debug("SetDirectory.Started");
    SetCacheActive(false);
    SetCacheActive(true);
    if (V.empty()) {
        m_directory.clear();
        Refresh_View();
        SetCacheActive(false);
        debug("SetDirectory.Directory Nul");
        return;
    }
    FileStat st;
    if ((V.find('/') == String::npos && !m_thumb_size_changed) || !GetFileStat(V, st) || !st.IsDir)
        return;
    String dir = V;
    if (dir.back() != '/')
        dir += '/';
    Application_ProcessMessages();
    m_directory = dir;
    m_dsp->BorderWidth = BorderWidth;
    if (m_mode == bmOrder) {
        TOrderID id;
        String date;
        m_dsp->Pfn_Convert_Folder(m_directory, id, date);
        if (!id.empty() && OnOrderID)
            OnOrderID(this, id, date);
        debug("SetDirectory.Directory " + m_directory);
    }
    m_infobar->Bar_Hide();
    m_scroll->SetPageSize(0);
    m_scroll->SetPosition(0);
    m_scroll->SetMax(100000);
    m_top = 0;
    debug("SetDirectory.Started");
    if (m_op.Busy != osBusy) {
        Get_ScreenDir(m_directory);
        debug("SetDirectory.Stop");
    }
}

void TPhoto_Browser::Get_ScreenDir(const String& F)
{
    // A scan asked for from inside a running one (through the pumped event loop) would work on the same
    // table: the running scan stops at its next step and this one runs after it.
    if (m_scan_depth > 0) {
        m_rescan_after = F;
        m_rescan_pending = true;
        m_op.Stop = 1;
        return;
    }
    ++m_scan_depth;
    debug("Get_ScreenDir.Started");
    if (OnBrowseStart)
        OnBrowseStart(this);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QElapsedTimer watch;
    watch.start();
    Set_Busy("Get_ScreenDir", osBusy, 0);
    Application_ProcessMessages();
    m_top = 0;
    if (m_db->Count == 0)
        m_thumb_size_changed = false;

    if (!m_thumb_size_changed)
        gather_folder(F);
    else
        debug("Get_ScreenDir.FChgThumbSize True");

    status_counts();
    Progress_Set(1, 100, 0);
    if (m_db->Count == 0 && OnEmpty)
        OnEmpty(this);
    debug("Get_ScreenDir.Before Dummy Thumb");

    if (!m_thumb_size_changed)
        make_placeholder_cells();
    else
        resize_cells();
    debug("Get_ScreenDir.After Dummy Thumb");
    m_thumb_size_changed = false;
    QApplication::restoreOverrideCursor();
    // The placeholders show before the first photo is read.
    m_redraw_all = true;
    Refresh_View();
    Application_ProcessMessages();

    open_folder_cache(F);
    const int count = m_db->Count;

    debug("################ Now Get_Thumbnail");
    m_looked_up = 0;
    const bool stopped = !draw_thumbnails(count);
    m_prefetch.reset();
    // The table is whole, every date in it, when the scan ends, stopped or not.
    take_exif_dates(true);
    debug("Get_ScreenDir.Repeat End");
    if (stopped)
        debug("Get_ScreenDir.Repeat.Stop");

    show_scan_time(static_cast<double>(watch.elapsed()), count);
    if (m_db->Count == 0 && OnEmpty)
        OnEmpty(this);
    if (OnBrowseEnd)
        OnBrowseEnd(this);
    Progress_Set(0, 0, 0);
    Refresh_View();
    Set_Busy("Get_ScreenDir", osIdle, 0);
    --m_scan_depth;
    if (m_rescan_pending) {
        m_rescan_pending = false;
        const String again = m_rescan_after;
        QTimer::singleShot(0, this, [this, again] { Get_ScreenDir(again); });
    }
}

// Fills the table with the folder's photos, their dates and sizes, and sorts it.
void TPhoto_Browser::gather_folder(const String& F)
{
    Clear_Table();
    m_status->SetPanel(2, "Gathering File Info.");
    Progress_Set(0, 0, 0);
    int64_t total = 0;
    if (m_mode == bmImage)
        m_dsp->Pfn_Scan_Folder(F, 0, *m_db, total, FormatFilter, prsAll, pDnCare, m_filter_size, false);
    else
        m_dsp->Pfn_Scan_Folder(F, 1, *m_db, total, FormatFilter, m_filter_style, m_filter_paper,
                               m_filter_size, false);
    m_total_size = total;
    // Reading a photo's header takes longer than everything else the scan does with it. Only a sort by
    // date needs the dates before the grid shows; otherwise they are read while the thumbnails are made.
    const bool sorted = m_db->Count < 1500;
    if (sorted && m_sort_item == siExifDate) {
        read_exif_dates();
        take_exif_dates(true);
    }
    if (sorted)
        Sort_Table(m_sort_item, m_sort_style);
    if (!m_dates)
        read_exif_dates();
    debug("Get_ScreenDir.FChgThumbSize False");
}

// Gives every photo a placeholder cell, so the grid shows before the first photo is read.
void TPhoto_Browser::make_placeholder_cells()
{
    m_status->SetPanel(2, "Making Initial Thumbnail");
    Progress_Set(1, 100, 0);
    TBitmap placeholder;
    Make_Placeholder(placeholder);
    for (int i = 1; i <= m_db->Count; ++i) {
        m_db->Slots[i].CellKey = i;
        auto cell = std::make_unique<TBitmap>();
        // The cells share the placeholder's pixels until one is drawn on; a folder of thousands of
        // photos would otherwise copy it thousands of times before the first screen shows.
        cell->SetImage(placeholder.Image());
        m_cells.Put(i, std::move(cell));
        if (i % 200 == 0) {
            Progress_Set(1, m_db->Count, i);
            Application_ProcessMessages();
        }
        if (m_op.Stop == 1) {
            debug("Get_ScreenDir.Dummy Thumb.Stop");
            break;
        }
    }
    Progress_Set(0, 0, 0);
}

// A new cell size keeps the cells already drawn, scaled to the new size.
void TPhoto_Browser::resize_cells()
{
    for (int i = 1; i <= m_db->Count && m_op.Stop != 1; ++i) {
        TBitmap* stored = m_cells.Picture(i);
        if (!stored)
            continue;
        TBitmap& old = *stored;
        old.SetHeight(old.Width());
        auto fresh = std::make_unique<TBitmap>();
        fresh->SetPixelFormat(pf32bit);
        fresh->SetSize(m_thumb_size, m_thumb_size);
        fresh->Canvas()->CopyRect(TRect{0, 0, m_thumb_size, m_thumb_size}, old,
                                  TRect{0, 0, old.Width(), old.Height()});
        fresh->Canvas()->Release();
        m_cells.Put(i, std::move(fresh));
    }
}

// Opens the folder's thumbnail cache, starting it afresh when it has grown far past the folder.
void TPhoto_Browser::open_folder_cache(const String& F)
{
    if (m_cache->Active()) {
        m_cache->SetActive(false);
        debug("Get_ScreenDir.FCacheDB:False");
    }
    m_cache->CacheTypeW = m_mode == bmImage ? 1 : 0;
    m_cache->SetFileName(cache_path(F));
    debug("Get_ScreenDir.Cache DB : " + m_cache->FileName());
    m_cache->SetActive(true);
    debug("Get_ScreenDir.Cache DB Active");
    // Opening reads the cache's whole index.
    Application_ProcessMessages();
    const int count = m_db->Count;
    // A type other than 0 and 1 belongs to neither mode.
    const bool foreign_type = m_cache->CacheTypeR() != (m_mode == bmImage ? 1 : 0);
    if (count > 5000 && (m_cache->Count() >= 5 * count || foreign_type)) {
        m_cache->SetActive(false);
        m_cache->CacheTypeW = m_mode == bmImage ? 1 : 0;
        Sys_File_Delete(cache_path(F), 1);
        m_cache->SetActive(true);
    }
}

// Workers read ahead the thumbnails the cache does not hold: the photos up to Index are looked up, and a
// slice of those behind it as long as the look-ups are not far enough ahead. Each look-up asks the file
// system about the photo, so a large folder's list is looked up in parts, between the photos of the pass.
void TPhoto_Browser::look_ahead(int Index, int Count)
{
    constexpr int Ahead = 512, Slice = 64;
    const int threads = ThumbThreads < 0 ? static_cast<int>(Host_Usable_Cores()) : ThumbThreads;
    if (m_mode != bmImage || threads <= 0)
        return;
    const int until = std::min(Count, std::max(Index, std::min(Index + Ahead, m_looked_up + Slice)));
    for (; m_looked_up < until; ++m_looked_up) {
        const int i = m_looked_up + 1;
        const String n = m_db->Slots[i].FileName.Get();
        TCacheDBFind found;
        m_cache->DB_Find(n, m_thumb_size, found);
        if (found.Found)
            continue;
        if (!m_prefetch)
            m_prefetch.reset(new TThumbPrefetch(threads, m_thumb_size, ThumbStyle, m_dsp->JpegOrient,
                                                m_dsp->JpegThumbnail));
        m_prefetch->Add(i, n);
    }
}

// Returns false when a stop request ended the pass early.
bool TPhoto_Browser::draw_thumbnails(int count)
{
    // The grid is laid out again only when its shape changed (a resize, or a new cell size while the
    // loop's messages ran): every photo of a pass falls in the same grid.
    int placed_cols = -1, placed_cell_w = -1, placed_cell_h = -1;
    for (int i = 1; i <= count; ++i) {
        if (m_op.Stop == 1)
            return false;
        look_ahead(i, count);
        const TImgInfo& s = m_db->Slots[i];
        Get_Thumbnail(TPoint{s.CellX, s.CellY}, s.FileName.Get(), i, 1);
        Progress_Set(1, count, i);
        int cols, rows;
        Calc_Grid(count, width() - m_scroll->width(), cols, rows, m_content_w, m_content_h);
        if (cols != placed_cols || m_thumb_size != placed_cell_w || CellHeight() != placed_cell_h) {
            Place_Items(cols, rows);
            placed_cols = cols;
            placed_cell_w = m_thumb_size;
            placed_cell_h = CellHeight();
        }
        const TPoint vis = Visible_Size();
        const auto in_band = [&](int k) {
            const int y = m_db->Slots[k].CellY;
            return y + CellHeight() >= m_top && y <= m_top + vis.Y;
        };
        // Every fourth photo of the visible band repaints the view, and so does the band's last photo:
        // without it the last cells of a screen would wait for the end of the whole pass.
        if (in_band(i) && (i % 4 == 0 || i == count || !in_band(i + 1)))
            Refresh_View();
        if (OnPrepare)
            OnPrepare(this, count, i);
        take_exif_dates(false);
        Application_ProcessMessages();
    }
    return true;
}

// The status bar's last panel tells how long the pass took, in all and per photo.
void TPhoto_Browser::show_scan_time(double elapsed, int count)
{
    char avg[32];
    std::snprintf(avg, sizeof avg, "%4.2F", count > 0 ? elapsed / count : 0.0);
    m_status->SetPanel(2, Brw_Lang(255) + " : " + std::to_string(static_cast<int64_t>(elapsed)) + "ms, " +
                              Brw_Lang(256) + " : " + avg + "ms");
}

void TPhoto_Browser::read_exif_dates()
{
    std::vector<String> names;
    names.reserve(static_cast<size_t>(std::max(m_db->Count, 0)));
    for (int i = 1; i <= m_db->Count; ++i)
        names.push_back(m_db->Slots[i].FileName.Get());
    const int threads = ThumbThreads < 0 ? static_cast<int>(Host_Usable_Cores()) : ThumbThreads;
    m_dates.reset(new TScanDates(std::move(names), threads));
}

void TPhoto_Browser::take_exif_dates(bool All)
{
    if (!m_dates)
        return;
    TScanDates& dates = *m_dates;
    // A stop request waits for the rest too, as it waited for the scan that read them itself: the sort and
    // the owner read them from the table.
    while (dates.Taken < dates.Size()) {
        const size_t ready = dates.Ready(dates.Taken, All);
        for (; dates.Taken < ready; ++dates.Taken) {
            // The dates were asked for in the table's order; a row removed while they were read moved the
            // rows behind it, so a row that no longer holds the photo finds it by name.
            const String& name = dates.Name(dates.Taken);
            const int row = static_cast<int>(dates.Taken) + 1;
            int at = row <= m_db->Count && m_db->Slots[row].FileName.Get() == name ? row : 0;
            for (int k = std::min(row, m_db->Count); k >= 1 && at == 0; --k)
                if (m_db->Slots[k].FileName.Get() == name)
                    at = k;
            if (at > 0)
                m_db->Slots[at].ExifDate = dates.Date(dates.Taken);
        }
        if (!All)
            return;
        Application_ProcessMessages();
        if (m_dates.get() != &dates)
            return; // the table was cleared meanwhile
    }
    m_dates.reset();
}

// A tile found in the cache is named after the photo that was looked up, as a fresh one is: the names a
// record stores are the cache file's word, and the tile's name is what deleting, renaming and rotating act
// on.
void TPhoto_Browser::cache_names_from_photo(TImgInfo& Rec, const String& Photo) const
{
    Rec.FileName.Set(Photo);
    Rec.FileName2.Set(m_mode == bmOrder ? m_dsp->Pfn_Normalize(Photo, 1) : Photo);
}

bool TPhoto_Browser::Get_Thumbnail(TPoint P, const String& N, int Index, int Mode)
{
    if (Index < 1 || Index > m_db->Count)
        return false;
    TImgInfo& slot = m_db->Slots[Index];
    int copies = Mode == 0 ? slot.Count : 0;
    TRetouchType retouch = rtSharpen;
    TCMYD_Orvo cmyd = 0;
    bool result = true;

    auto cell = std::make_unique<TBitmap>();
    cell->SetPixelFormat(pf32bit);
    cell->SetSize(m_thumb_size, CellHeight());
    cell->Canvas()->FillRect(TRect{0, 0, m_thumb_size, CellHeight()}, m_color);
    TBitmap* thumb = new TBitmap();
    thumb->SetPixelFormat(pf32bit);
    thumb->SetSize(m_thumb_size, m_thumb_size);
    thumb->Canvas()->FillRect(TRect{0, 0, m_thumb_size, m_thumb_size}, m_color);
    thumb->Canvas()->Release();

    TImgInfo rec = slot;
    TEditOptions opt;
    FileStat st;
    if (GetFileStat(N, st)) {
        TCacheDBFind found;
        if (m_mode == bmImage) {
            m_cache->DB_Find(N, m_thumb_size, found);
            // A record the cache refuses (one naming another file) is made afresh, as a missing one is.
            bool cached = false;
            if (found.Found) {
                debug("Get_Thumbnail : Cache : DB_Find -> True ");
                cached = m_cache->DB_Get(N, thumb, rec, m_thumb_size);
                if (cached) {
                    cache_names_from_photo(rec, N);
                    copies = rec.Count;
                }
            } else {
                debug("Get_Thumbnail : Cache : DB_Find -> False ");
            }
            if (!cached) {
                TPoint size{};
                const bool left = !m_prefetch || !m_prefetch->Has(Index) ||
                                  m_prefetch->Take(Index, thumb, rec, [this] { return m_op.Stop == 1; }) ==
                                      TThumbPrefetch::Taken::Left;
                if (left)
                    m_dsp->File_Load_Jpeg_Quick(N, thumb, rtNone, m_thumb_size, 0, size, rec,
                                                ThumbStyle == tsSquare ? 1 : 0);
                ++m_decoded;
                rec.Count = copies;
                if (!found.Found)
                    result = m_cache->DB_Add(N, thumb, rec, m_thumb_size);
            }
        } else {
            m_dsp->Pfn_Parse(m_dsp->Pfn_Normalize(N, 0), opt);
            retouch = opt.RetouchType;
            cmyd = opt.CMYD;
            copies = opt.Count;
            m_cache->DB_Find(N, m_thumb_size, found);
            const bool cached = found.Found && m_cache->DB_Get(N, thumb, rec, m_thumb_size);
            if (cached) {
                cache_names_from_photo(rec, N);
            } else {
                TMeta_Block meta{};
                const bool has_meta = Meta_Read(N, meta);
                TInput input;
                Prn_Make_Input(input, 0, nullptr, N);
                TRect crop, spare;
                int16_t cursor = 0;
                int32_t dpi = opt.DPI;
                m_dsp->Prn_Render_Preview(input, thumb, false, has_meta ? &meta : nullptr, m_color,
                                          m_default_cmyd, opt.CMYD, crop, spare, cursor, rec, dpi,
                                          opt.CenterX, opt.CenterY, opt.FullStyle, opt.BorderColor,
                                          opt.BorderWidth, opt.BorderStyle, opt.PaperSize, m_thumb_size,
                                          opt.DateType, opt.RetouchType);
                ++m_decoded;
                rec.FileName.Set(N);
                rec.FileName2.Set(m_dsp->Pfn_Normalize(N, 1));
                rec.DPI = opt.DPI;
                rec.PaperSize = opt.PaperSize;
                rec.Count = opt.Count;
                rec.Selected = slot.Selected;
                if (!found.Found)
                    result = m_cache->DB_Add(N, thumb, rec, m_thumb_size);
            }
        }
    }

    // A file that could not be read (an empty one) comes back without its names; its tile keeps them.
    if (rec.FileName.Get().empty()) {
        rec.FileName = slot.FileName;
        rec.FileName2 = slot.FileName2;
    }
    const uint8_t selected = slot.Selected;
    const double exif_date = slot.ExifDate;
    const int32_t file_size = slot.FileSize;
    const int32_t dos_date = slot.DosDate;
    slot = rec;
    slot.Selected = selected;
    slot.ExifDate = exif_date;
    slot.FileSize = file_size;
    slot.DosDate = dos_date;
    slot.Count = copies;
    slot.CellKey = Index;
    slot.CellX = P.X;
    slot.CellY = P.Y;
    slot.RetouchType = m_mode == bmOrder ? retouch : 0;
    slot.CMYD = m_mode == bmOrder ? cmyd : 0;
    if (m_mode == bmOrder) {
        // The print preview fills the cell's square, so all of it is the picture a click selects; the
        // preview's record leaves the thumbnail's place empty.
        slot.ThumbX = slot.ThumbY = 0;
        slot.ThumbW = slot.ThumbH = m_thumb_size;
    }

    const TPrnQuality quality = m_dsp->Prn_Quality(m_dsp->Pfn_Get_Size(N), TPoint{slot.Width, slot.Height});
    if (selected) {
        m_infobar->TextColor = 0xDE7636;
        m_infobar->TextBold = true;
    }
    m_infobar->Item_Draw(cell->Canvas(), TPoint{0, m_thumb_size}, slot.FileName.Get(),
                         static_cast<TFormat>(slot.Format), slot.Count, TPoint{slot.Width, slot.Height},
                         slot.PaperSize, static_cast<TRetouchType>(slot.RetouchType), quality, slot.CMYD);
    m_infobar->TextColor = 0x808080;
    m_infobar->TextBold = false;
    if (!thumb->Empty()) {
        // Laid over the cell's ground rather than copied: the see-through parts of a PNG and the part of a
        // JPEG that was never decoded show the ground, and the cell stays opaque over whatever the tile
        // showed before (its placeholder).
        const QPoint at = m_mode == bmImage ? QPoint(slot.ThumbX, slot.ThumbY) : QPoint(0, 0);
        if (QPainter* p = cell->Canvas()->Painter()) {
            p->setCompositionMode(QPainter::CompositionMode_SourceOver);
            p->drawImage(at, thumb->Image());
        }
    }
    cell->Canvas()->Release();
    m_cells.Put(Index, std::move(cell));
    delete thumb;
    return result;
}

void TPhoto_Browser::Sort_Table(TSortItem Item, TSortStyle Style)
{
    const int n = m_db->Count;
    if (n < 2)
        return;
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseSensitive);
    const auto key_of = [&](const TImgInfo& s) {
        TVal v;
        switch (Item) {
        case siNameNormal:
            v.Text = s.FileName.Get();
            break;
        case siNameOrigin:
            v.Text = m_dsp->Pfn_Normalize(s.FileName.Get(), 1);
            break;
        case siSizeFile:
            v.Int = static_cast<uint32_t>(s.FileSize);
            break;
        case siSizePrint:
            v.Int = paper_rank(s.PaperSize);
            break;
        case siDPI:
            v.Int = s.DPI;
            break;
        case siExifDate:
            v.Dbl = Sys_Date_Number(s.ExifDate);
            break;
        }
        return v;
    };
    const bool text = Item == siNameNormal || Item == siNameOrigin;
    std::vector<TVal> keys;
    std::vector<QCollatorSortKey> text_keys;
    keys.reserve(static_cast<size_t>(n));
    for (int i = 1; i <= n; ++i) {
        keys.push_back(key_of(m_db->Slots[i]));
        if (text)
            text_keys.push_back(collator.sortKey(QString::fromStdString(keys.back().Text)));
    }
    // Negative: row a before row b.
    const auto compare = [&](int a, int b) -> int {
        if (text)
            return text_keys[static_cast<size_t>(a)].compare(text_keys[static_cast<size_t>(b)]);
        const TVal &x = keys[static_cast<size_t>(a)], &y = keys[static_cast<size_t>(b)];
        if (Item == siExifDate)
            return x.Dbl < y.Dbl ? -1 : x.Dbl > y.Dbl ? 1 : 0;
        return x.Int < y.Int ? -1 : x.Int > y.Int ? 1 : 0;
    };
    // The exchange sort is followed step by step, because its exchanges decide the order of equal keys, but
    // on row numbers; the 1,373-byte rows move once at the end.
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        order[static_cast<size_t>(i)] = i;
    for (int p = 0; p < n; ++p)
        for (int j = p; j < n; ++j) {
            const int c = compare(order[static_cast<size_t>(p)], order[static_cast<size_t>(j)]);
            if ((Style == ss_Asc && c > 0) || (Style == ss_Des && c < 0))
                std::swap(order[static_cast<size_t>(p)], order[static_cast<size_t>(j)]);
        }
    std::vector<TImgInfo> rows(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        rows[static_cast<size_t>(i)] = m_db->Slots[order[static_cast<size_t>(i)] + 1];
    for (int i = 0; i < n; ++i)
        m_db->Slots[i + 1] = rows[static_cast<size_t>(i)];
}
