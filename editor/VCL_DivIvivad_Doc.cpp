// Document and page operations of the canvas: the undo ring of the current page, showing and stepping
// pages, page insertion, copy, deletion, swap and move, the layout read from another design file, page
// rendering and thumbnails, and saving and loading the document through the QVR file.
//
// Only the shown page keeps decoded photos: every Page_Show frees them on all pages first. Page buffers are
// allocated per operation (a page record is nearly 2 MB) and freed at its end.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "Application.h"
#include "VCL_DivIvivad.h"
#include "VCL_DivIvivad_Base_Comp.h"
#include "VCL_DivIvivad_Base_Ops.h"
#include "VCL_DivIvivad_Base_Param.h"
#include "VCL_DivIvivad_Base_Tpl.h"
#include "VCL_Lang.h"
#include "VCL_ProgressOSX.h"
#include "_xGraphics.h"

namespace {

// Keeps the canvas's document in order while its pages are shown, edited, rearranged, rendered,
// saved and loaded. Pages lie in a fixed array and are moved as raw bytes, so each bitmap handle
// must end up with exactly one owner: copies have their handles cleared, moved pages take them
// along. Page_Show is the hub: it sets the active page and the view, decodes the photos and
// records the undo step, and most operations that change the page order or content end in it or
// rely on a later call. Photos themselves live in m_file_db and windows refer to them by ImgID,
// with -1 for none.
constexpr int32_t Max_Collected_Images = 10501;

// The hourglass for the length of one long operation.
struct BusyCursor
{
    // Qt stacks override cursors, so an operation that calls another one with its own BusyCursor
    // gets its hourglass back when the inner one ends.
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    // A copy would restore the cursor a second time and take away the hourglass of an outer
    // operation.
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// A page buffer that goes with the scope.
struct PageBuffer
{
    // The allocation can fail and leave null here, so users test Page before they touch it.
    TPxPage* Page = Page_Alloc();
    ~PageBuffer() { Page_Free(Page); }
    PageBuffer() = default;
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;
};

bool single_window_frame(TPxAttr a)
{
    return (a >= paPoly1 && a <= paPoly9) || a == paIDPhoto;
}

// The result is an inclusive index. Loops over photo windows run from 1 to it, so a LastPiP of 0
// or less gives no windows.
int32_t last_pip(const TPxObj& o)
{
    return std::clamp(o.LastPiP, 0, Obj_Max_PiPs - 1);
}

// Lets the operations take an optional progress window without testing it each time.
void show_progress(TProgressOSX* p, bool on)
{
    if (p)
        p->setVisible(on);
}

// For " ab \r\n" the first kept index is 1 and the last 2, so two characters remain. Text of
// blanks alone becomes empty, which the callers use as their test for a missing value.
String trim(const String& s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == String::npos)
        return String();
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

} // namespace

// Undo ring.

void TDivIvivad::Undo_Report()
{
    // The second number is what lies after the current entry: with 5 entries and Current at 2 it
    // is 5 - 2 - 1 = 2 steps to redo.
    if (OnUndoRedo && Doc_Undo_Ring)
        OnUndoRedo(this, Doc_Undo_Ring->Current, Doc_Undo_Ring->Count - Doc_Undo_Ring->Current - 1);
}

// Records the current page as it is now, so a change must be complete before the call. False can
// mean that undo is off, that there is no page, or that the ring took no new entry.
bool TDivIvivad::Undo_Push()
{
    if (!(EditOptions & eoSet(eoUndo)) || !Doc_Undo_Ring)
        return false;
    TPxPage* page = Current_Page();
    if (!page)
        return false;
    const bool added = Doc_Undo_Push(*page);
    // The ring is passed along with the document because an undo step may still refer to a picture
    // that the page no longer has.
    if (added)
        m_file_db->Purge_Unused(*Doc_Current, *Doc_Undo_Ring);
    Undo_Report();
    return added;
}

bool TDivIvivad::Undo_Pop(uint8_t Direction)
{
    if (!(EditOptions & eoSet(eoUndo)) || !Doc_Undo_Ring)
        return false;
    TPxPage* page = Current_Page();
    if (!page || !Doc_Undo_Step(*page, Direction))
        return false;
    // The page's objects have just been replaced, so mouse state from before the step may no
    // longer fit them.
    Doc_Reset_Mouse(Doc_Mouse, false);
    Redraw(0);
    Undo_Report();
    return true;
}

// Showing pages.

void TDivIvivad::View_Set_Page(const TPxPage& Page)
{
    // Starts from zoom 100 with the whole page visible, measured in the page's own unit.
    m_view.CanvasWidth = float(width());
    m_view.CanvasHeight = float(height());
    m_view.ScreenDpi = Doc_Screen_Dpi;
    m_view.Page = Page.Size;
    m_view.Zoom = 100;
    m_view.RulerShown = m_show_ruler ? 1 : 0;
    m_view.Visible = TFloatRect{0, 0, Page.Size.Width, Page.Size.Height};
}

// Frees the old photos, switches the active page, sets up the view, decodes and then records an
// undo step. Mode 1 starts a new undo history; with other modes the step is added to the existing
// one. The index is checked against the array and not against PageCount. With NoLoad the page is
// shown without decoding its photos.
void TDivIvivad::Page_Show(int32_t Index, bool NoLoad, uint8_t Mode, TProgressOSX* Progress, QLabel* Label)
{
    if (!Doc_Current || Index < 0 || Index >= Doc_Max_Pages)
        return;
    BusyCursor busy;
    if (Label) {
        Label->setText(QString::fromStdU16String(Lang_Get_Text(539)));
        Label->repaint();
    }
    show_progress(Progress, true);
    Doc_Clear_PiPs(*Doc_Current);
    Doc_Current->Info.ActivePage = Index;
    TPxPage& page = Doc_Current->Pages[Index];
    // A page without a resolution gets 300, so that later conversions to pixels have a usable
    // value.
    if (page.Size.Dpi < 0.01f)
        page.Size.Dpi = 300;
    if (page.Size.Width * page.Size.Height == 0) {
        // A page that never had a size takes the one of the page shown before.
        page.Size.Unit = m_view.Page.Unit;
        // m_view still describes the former page at this point; View_Set_Page below overwrites it,
        // so this must stay ahead of that call.
        page.Size.Width = m_view.Page.Width;
        page.Size.Height = m_view.Page.Height;
        page.Colors = Doc_Default_Colors;
    }
    View_Set_Page(page);
    if (!NoLoad)
        Page_Load_Images(*Doc_Current, *m_file_db, Index, Progress);
    show_progress(Progress, false);
    Doc_Reset_Mouse(Doc_Mouse, false);
    if (!NoLoad) {
        SetRulerUnit(unInch);
        m_dirty = true;
    }
    if (Label)
        Label->setText(QString());
    if (Mode == 1) {
        // Undo steps are written into whatever page is current. Without the reset, undoing after a
        // page change would put the former page's content onto this one.
        Doc_Undo_Reset();
        if (Doc_Undo_Ring)
            m_file_db->Purge_Unused(*Doc_Current, *Doc_Undo_Ring);
    }
    // Makes the page as shown the starting entry, so that the first edit has a state to go back
    // to.
    Undo_Push();
    Redraw(0);
    Application_ProcessMessages();
}

bool TDivIvivad::Page_Prev(TProgressOSX* Progress)
{
    if (!Doc_Current || Doc_Current->Info.ActivePage <= 0)
        return false;
    Page_Show(Doc_Current->Info.ActivePage - 1, false, 1, Progress);
    Redraw(0);
    return true;
}

bool TDivIvivad::Page_Next(TProgressOSX* Progress)
{
    // Page indexes start at 0: with 10 pages, index 9 is the last and the step is refused there.
    if (!Doc_Current || Doc_Current->Info.ActivePage >= Doc_Current->Info.PageCount - 1)
        return false;
    Page_Show(Doc_Current->Info.ActivePage + 1, false, 1, Progress);
    Redraw(0);
    return true;
}

// Without a document the result is 0, the same as for the first page.
int32_t TDivIvivad::Page_Current() const
{
    return Doc_Current ? Doc_Current->Info.ActivePage : 0;
}

TPxPageAttr TDivIvivad::Page_Current_Kind() const
{
    const int32_t a = Page_Current();
    if (!Doc_Current || a < 0 || a >= Doc_Max_Pages)
        return ppaNone;
    return Doc_Current->Pages[a].Attr;
}

// Unlike Page_Current_Kind, this also refuses slots beyond PageCount, which may hold leftovers of
// earlier pages.
TPxPageAttr TDivIvivad::Page_Kind(int32_t Index) const
{
    if (!Doc_Current || Index < 0 || Index >= Doc_Current->Info.PageCount || Index >= Doc_Max_Pages)
        return ppaNone;
    return Doc_Current->Pages[Index].Attr;
}

int32_t TDivIvivad::Page_Count(int32_t Mode) const
{
    return Doc_Current ? Doc_Count_Sides(*Doc_Current, Mode) : 0;
}

// The outputs are zeroed first, so a bad index yields zeros and not the caller's old values.
void TDivIvivad::Page_Size_Get(int32_t Index, uint8_t& Unit, float& Width, float& Height, float& Dpi) const
{
    Unit = 0;
    Width = Height = Dpi = 0;
    if (!Doc_Current || Index < 0 || Index >= Doc_Max_Pages)
        return;
    const TPxPageSize& s = Doc_Current->Pages[Index].Size;
    Unit = s.Unit;
    Width = s.Width;
    Height = s.Height;
    Dpi = s.Dpi;
}

void TDivIvivad::Page_Back_Color(int32_t Index, TColor Colour)
{
    if (!Doc_Current || Index < 0 || Index >= Doc_Max_Pages)
        return;
    Doc_Current->Pages[Index].Colors.Flag = 1;
    Doc_Current->Pages[Index].Colors.Color[0] = Colour;
    Redraw(0);
}

// Page insertion, copy and deletion.

bool TDivIvivad::Page_Add(TObjPreviews* Strip)
{
    // The new page takes the kind, size, margins, colours and flags of the current one but none of
    // its objects.
    TPxPage* cur = Current_Page();
    if (!cur)
        return false;
    PageBuffer buf;
    if (!buf.Page)
        return false;
    TPxPage& p = *buf.Page;
    Page_Init(p, true);
    p.Attr = cur->Attr;
    p.Name.Set("copy " + cur->Name.Get());
    p.Size = cur->Size;
    p.Margins = cur->Margins;
    p.Colors = cur->Colors;
    p.PageFlag = cur->PageFlag;
    p.PageScale = cur->PageScale;
    p.ObjCount = 0;
    TBitmap thumb;
    thumb.SetPixelFormat(pf24bit);
    thumb.SetSize(10, 10);
    const bool ok = Page_Insert_After(p, Doc_Current->Info.ActivePage, thumb, Strip);
    // Page_Insert_After has moved ActivePage to the new page. If it refused, ActivePage is
    // unchanged and the old page is shown again.
    Page_Show(Doc_Current->Info.ActivePage, false, 1);
    return ok;
}

// Copies Page byte by byte, handles included, so the caller must pass a page without live bitmap
// handles or two pages would own them. An Index at or beyond the last page appends.
bool TDivIvivad::Page_Insert_After(const TPxPage& Page, int32_t Index, const TBitmap& Thumb,
                                   TObjPreviews* Strip)
{
    if (!Doc_Current || Index < 0 || Index > Doc_Max_Pages - 2)
        return false;
    TPxDocInfo& info = Doc_Current->Info;
    const int32_t count = std::clamp(info.PageCount, 1, Doc_Max_Pages);
    // A page more than the repair after loading keeps would be lost on the next open.
    if (count >= Doc_Repair_Max_Pages)
        return false;
    if (Index + 1 < count) {
        info.PageCount = count + 1;
        // Runs from the end so that no page is overwritten before it is moved. With 5 pages and
        // Index 1, pages 4, 3 and 2 go to 5, 4 and 3, and the new page takes slot 2.
        for (int32_t i = count - 1; i >= Index + 1; --i)
            std::memcpy(static_cast<void*>(&Doc_Current->Pages[i + 1]), &Doc_Current->Pages[i],
                        sizeof(TPxPage));
        std::memcpy(static_cast<void*>(&Doc_Current->Pages[Index + 1]), &Page, sizeof(TPxPage));
        info.ActivePage = Index + 1;
        if (Strip) {
            const TFloatPoint px = Page_Size_Px(Page);
            Strip->Insert_Thumb(Index, Page.Name.Get(), &Thumb, px.X, px.Y, Page.Attr);
        }
    } else {
        info.PageCount = count + 1;
        std::memcpy(static_cast<void*>(&Doc_Current->Pages[count]), &Page, sizeof(TPxPage));
        info.ActivePage = count;
    }
    DocModified = true;
    return true;
}

bool TDivIvivad::Page_Copy(TObjPreviews* Strip, int32_t Index)
{
    if (!Doc_Current || Index < 0 || Index >= Doc_Max_Pages || Doc_Current->Info.PageCount > 98)
        return false;
    PageBuffer buf;
    if (!buf.Page)
        return false;
    TPxPage& p = *buf.Page;
    std::memcpy(static_cast<void*>(&p), &Doc_Current->Pages[Index], sizeof(TPxPage));
    // The handles still belong to the source page. They are dropped here without being freed, or
    // both pages would free the same bitmaps later.
    Page_Clear_Bitmap_Refs(p);
    const int32_t n = std::clamp(p.ObjCount, 0, Page_Max_Objs);
    // Each photo gets its own store entry. Page_Delete and Page_Remove_Images delete entries by
    // ID, so with shared IDs emptying one page would take the photos from the other.
    for (int32_t i = 0; i < n; ++i)
        for (TPxPiP& w : p.Objs[i].PiPs)
            if (w.ImgID != -1)
                w.ImgID = m_file_db->Duplicate(w.ImgID);
    TBitmap thumb;
    Qvr_Blank_Preview(p, thumb);
    Page_Insert_After(p, Index, thumb, Strip);
    Page_Show(Doc_Current->Info.ActivePage, false, 1);
    DocModified = true;
    return true;
}

// Releases the page's store entries and bitmaps, then closes the gap. No page is shown here, so
// the view keeps its former setup until the next Page_Show.
bool TDivIvivad::Page_Delete(int32_t Index)
{
    if (!Doc_Current || Index < 0 || Index >= Doc_Max_Pages)
        return false;
    TPxDocInfo& info = Doc_Current->Info;
    TPxPage& page = Doc_Current->Pages[Index];
    // Goes through all object slots, not just the first ObjCount, because the bytes are
    // overwritten below and a handle left in any slot would be lost.
    for (TPxObj& o : page.Objs)
        for (TPxPiP& w : o.PiPs) {
            if (w.ImgID != -1)
                Image_Release(w.ImgID);
            Bmp_Handle_Free(w.Bitmap);
            Bmp_Handle_Free(w.Mask);
            w.ImgID = -1;
        }
    TPxPageAttr kind = ppaNone;
    TPxPageSize size{};
    // Kind and size must be saved before the shift, which overwrites slot 0.
    const bool only = Index == 0 && info.PageCount == 1;
    if (only) {
        kind = page.Attr;
        size = page.Size;
    }
    // Shifts every slot down, beyond PageCount too, so unused slots keep their order.
    for (int32_t i = Index; i < Doc_Max_Pages - 1; ++i)
        std::memcpy(static_cast<void*>(&Doc_Current->Pages[i]), &Doc_Current->Pages[i + 1], sizeof(TPxPage));
    // The last slot's handles now belong to the slot below it.
    Page_Clear_Bitmap_Refs(Doc_Current->Pages[Doc_Max_Pages - 1]);
    // Only deleting the last page moves ActivePage: with 5 pages, Index 4 and page 4 active, it
    // becomes 3. Otherwise the index stays as it is.
    if (info.PageCount == Index + 1 && Index > 0 && info.ActivePage > 0)
        --info.ActivePage;
    // PageCount never drops below 1, so that a document has at least one page.
    if (info.PageCount < 2) {
        info.PageCount = 1;
        if (Index == 0) {
            TPxPage& first = Doc_Current->Pages[0];
            if (only) {
                // Deleting the only page leaves one empty page of its kind and size.
                Page_Init(first, true);
                first.Attr = kind;
                first.Size = size;
            }
        }
    } else
        --info.PageCount;
    Doc_Reset_Mouse(Doc_Mouse, false);
    DocModified = true;
    return true;
}

// Whole records change places, so each decoded bitmap stays with its page and has one owner
// throughout. ActivePage is set to B, where the page from A now is.
bool TDivIvivad::Page_Swap(int32_t A, int32_t B)
{
    if (!Doc_Current || A == B)
        return false;
    const int32_t count = std::min(Doc_Current->Info.PageCount, Doc_Max_Pages);
    if (A < 0 || B < 0 || A >= count || B >= count)
        return false;
    PageBuffer buf;
    if (!buf.Page)
        return false;
    TPxPage* pages = Doc_Current->Pages;
    std::memcpy(static_cast<void*>(buf.Page), &pages[A], sizeof(TPxPage));
    std::memcpy(static_cast<void*>(&pages[A]), &pages[B], sizeof(TPxPage));
    std::memcpy(static_cast<void*>(&pages[B]), buf.Page, sizeof(TPxPage));
    Doc_Current->Info.ActivePage = B;
    return true;
}

// The pages between the two positions shift by one to close the gap. From 4 to 1, pages 1 to 3 go
// to 2 to 4; from 1 to 4, pages 2 to 4 go to 1 to 3. The ranges overlap, hence memmove.
bool TDivIvivad::Page_Move(int32_t From, int32_t To)
{
    if (!Doc_Current || From == To)
        return false;
    const int32_t count = std::min(Doc_Current->Info.PageCount, Doc_Max_Pages);
    if (From < 0 || To < 0 || From >= count || To >= count)
        return false;
    PageBuffer buf;
    if (!buf.Page)
        return false;
    TPxPage* pages = Doc_Current->Pages;
    std::memcpy(static_cast<void*>(buf.Page), &pages[From], sizeof(TPxPage));
    if (From > To)
        std::memmove(static_cast<void*>(&pages[To + 1]), &pages[To], sizeof(TPxPage) * size_t(From - To));
    else
        std::memmove(static_cast<void*>(&pages[From]), &pages[From + 1], sizeof(TPxPage) * size_t(To - From));
    std::memcpy(static_cast<void*>(&pages[To]), buf.Page, sizeof(TPxPage));
    Doc_Current->Info.ActivePage = To;
    return true;
}

// Layouts from other design files.

bool TDivIvivad::Doc_Read_Page(const String& FileName, TPxPage& Page)
{
    // Reads just the first page of the file. The stream is read in sequence, so info, thumbnail
    // and page must be taken in this order even though only the page is wanted.
    TDocVerRow row{};
    if (!std::filesystem::exists(FileName) || !Qvr_Get_Version(FileName, row))
        return false;
    TFileStream f(FileName, fmOpenRead | fmShareDenyNone);
    if (!f.IsOpen())
        return false;
    TQvrInfo info;
    // The file's document data goes into this local record, so the open document stays untouched.
    TPxDocInfo session{};
    bool ok = false;
    switch (row.Version) {
    case dvVer_31:
        ok = Qvr_Read_Info_V31(f, info, session);
        break;
    case dvVer_20:
        ok = Qvr_Read_Info_V20(f, info, session);
        break;
    case dvVer_22:
    case dvVer_24:
        ok = Qvr_Read_Info_V22(f, info, session);
        break;
    case dvVer_26:
        ok = Qvr_Read_Info_V26(f, info, session);
        break;
    default:
        return false;
    }
    // The document thumbnail is stored without compression whatever the file's mode.
    if (!ok || info.PageCount < 1 || !Qvr_Read_Thumbnail(f, nullptr, 0))
        return false;
    int32_t skipped = 0;
    if (!Qvr_Read_Page(row.Magic, f, Page, skipped, false, info.Compression, nullptr, 0, nullptr))
        return false;
    // Handle values read from a file belong to no bitmap here, so they are cleared and not freed.
    Page_Clear_Bitmap_Refs(Page);
    return true;
}

// The order of the IDs, by object and then by window, decides which frame each photo gets in
// Page_Refill_Frames. Pictures that are not in frames are left out, and IDs beyond
// Max_Collected_Images are dropped.
void TDivIvivad::Page_Collect_Images(const TPxPage& Page, std::vector<int32_t>& IDs)
{
    IDs.clear();
    const int32_t n = std::clamp(Page.ObjCount, 0, Page_Max_Objs);
    auto take = [&](int32_t id) {
        if (id != -1 && int32_t(IDs.size()) < Max_Collected_Images)
            IDs.push_back(id);
    };
    for (int32_t i = 0; i < n; ++i) {
        const TPxObj& o = Page.Objs[i];
        if (single_window_frame(o.Attr))
            take(o.PiPs[0].ImgID);
        else if (o.Attr == paImgM)
            for (int32_t k = 1; k <= last_pip(o); ++k)
                take(o.PiPs[k].ImgID);
    }
}

// Builds the new page in a buffer: background objects of the old page, the layout's frames scaled
// to the page, then the old texts and pictures. Objects are drawn in this order, so the last group
// ends up on top. Finally the old photos are put into the new frames; if there are fewer frames
// than photos, the rest are not placed.
bool TDivIvivad::Page_Apply_Layout(int32_t Index, const TPxPage& Layout)
{
    if (!Doc_Current || Index < 0 || Index >= std::min(Doc_Current->Info.PageCount, Doc_Max_Pages))
        return false;
    PageBuffer buf;
    if (!buf.Page)
        return false;
    TPxPage& target = Doc_Current->Pages[Index];
    // The bitmaps must go before the page is copied, or the buffer and the page would both hold
    // the same handles.
    Page_Free_Bitmaps(target);
    TPxPage& p = *buf.Page;
    std::memcpy(static_cast<void*>(&p), &target, sizeof(TPxPage));
    Page_Init(p, false);
    std::vector<int32_t> ids;
    // Must happen before the page is overwritten below, since afterwards the old frames and their
    // IDs are gone.
    Page_Collect_Images(target, ids);

    // Returns null once the page holds Page_Repair_Max_Objs objects, so the caller must test the
    // result before using it. The copy starts without handles, as the original may still own them.
    auto append = [&p](const TPxObj& o) {
        if (p.ObjCount >= Page_Repair_Max_Objs)
            return static_cast<TPxObj*>(nullptr);
        TPxObj* d = &p.Objs[p.ObjCount++];
        std::memcpy(static_cast<void*>(d), &o, sizeof(TPxObj));
        for (TPxPiP& w : d->PiPs)
            w.Bitmap = w.Mask = 0;
        return d;
    };
    const int32_t tn = std::clamp(target.ObjCount, 0, Page_Max_Objs);
    for (int32_t i = 0; i < tn; ++i)
        if (target.Objs[i].Attr == paImgB)
            append(target.Objs[i]);
    const int32_t ln = std::clamp(Layout.ObjCount, 0, Page_Max_Objs);
    for (int32_t i = 0; i < ln; ++i) {
        const TPxObj& o = Layout.Objs[i];
        if (o.Attr < paPoly1 || o.Attr > paText)
            continue;
        if (TPxObj* d = append(o)) {
            // The layout's frames arrive empty; the page's photos go into them below.
            for (TPxPiP& w : d->PiPs)
                w.ImgID = -1;
            // The layout may come from a page of another size, so its coordinates are converted to
            // the size of this page.
            Obj_Scale_XY(*d, target.Size, Layout.Size);
        }
    }
    for (int32_t i = 0; i < tn && p.ObjCount < Page_Max_Objs - 1; ++i) {
        const TPxAttr a = target.Objs[i].Attr;
        if (a == paText || a == paImgS || a == paImgC)
            append(target.Objs[i]);
    }
    std::memcpy(static_cast<void*>(&target), &p, sizeof(TPxPage));
    // Page_Refill_Frames places photos through the view of the target page.
    Doc_Current->Info.ActivePage = Index;
    View_Set_Page(target);
    Doc_Update_Zoom(m_view, m_show_doc_info ? 1 : 0, m_view.Zoom);
    Page_Refill_Frames(target, ids);
    // Mode 0 keeps the undo history, so the layout change becomes one more step in it.
    Page_Show(Index, false, 0);
    Redraw(0);
    DocModified = true;
    return true;
}

// Places the photos in order into windows without a bitmap, through the view, which must already
// be set to this page. A page whose frames are all filled, or that has none, is left alone.
void TDivIvivad::Page_Refill_Frames(TPxPage& Page, const std::vector<int32_t>& IDs)
{
    int32_t counter = 0;
    if (Page_Frames_Filled(Page, counter))
        return;
    size_t next = 0;
    // Each call uses up one ID without checking for the end, so both loops test next before they
    // call it.
    auto place = [&](TFloatPoint doc_pt, uint8_t unit, int32_t cell) {
        const TFloatPoint s = Doc_To_Screen(m_view, unit, doc_pt, Doc_Screen_Dpi, false);
        Image_ID_Place(Page, TPoint{int(std::nearbyint(s.X)), int(std::nearbyint(s.Y))}, IDs[next++], cell);
        Redraw(0);
        Application_ProcessMessages();
    };
    const int32_t n = std::clamp(Page.ObjCount, 0, Page_Max_Objs);
    for (int32_t i = 0; i < n && next < IDs.size(); ++i) {
        TPxObj& o = Page.Objs[i];
        if (single_window_frame(o.Attr)) {
            if (o.PiPs[0].Bitmap == 0) {
                // The middle of the surrounding rectangle serves as the drop point: with Left 2
                // and Right 6, X is 4.
                const TFloatRect b = Geo_Polygon_Bounds(o.Pts);
                place(TFloatPoint{(b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2}, o.Unit, -1);
            }
        } else if (o.Attr == paImgM) {
            for (int32_t k = 1; k <= last_pip(o) && next < IDs.size(); ++k)
                if (o.PiPs[k].Bitmap == 0) {
                    const TPxQuad& q = o.PiPs[k].FrameQuad;
                    TFloatPoint c{0, 0};
                    // The average of the four corners also suits a rotated or skewed window.
                    // Corners at X 0, 4, 4 and 0 add 0 + 1 + 1 + 0 = 2.
                    for (const TFloatPoint& v : q.Pt) {
                        c.X += v.X / 4;
                        c.Y += v.Y / 4;
                    }
                    place(c, o.PiPs[k].Unit, k);
                }
        }
    }
}

// Rendering.

void TDivIvivad::Page_Render(int32_t Index, TProgressOSX* Progress, const String& Text, TBitmap* Bmp,
                             float Dpi)
{
    if (!Doc_Current || !Bmp || Index < 0 || Index >= Doc_Max_Pages)
        return;
    // The page is rendered with zoom 100 and the user's zoom is put back at the end, so an early
    // return added in between would have to restore it.
    const float zoom = m_view.Zoom;
    m_view.Zoom = 100;
    show_progress(Progress, true);
    TPxPage& page = Doc_Current->Pages[Index];
    // The page on the canvas keeps the photos its view decoded: freeing them would make the next repaint
    // decode the whole page again. The render draws with the same pictures as before and frees only those
    // it decoded itself, once it is done.
    const bool shown = Index == Doc_Current->Info.ActivePage;
    std::vector<uint8_t> had;
    if (shown) {
        // One flag per window, stored object after object: window 3 of object 2 is at 2 *
        // Obj_Max_PiPs + 3.
        had.resize(size_t(Page_Max_Objs) * Obj_Max_PiPs);
        for (int32_t o = 0; o < Page_Max_Objs; ++o)
            for (int32_t w = 0; w < Obj_Max_PiPs; ++w)
                had[size_t(o) * Obj_Max_PiPs + w] = page.Objs[o].PiPs[w].Bitmap != 0;
    }
    // Set only for the length of this one call, so that other renders keep their usual handling of
    // photos.
    m_render_keeps = shown;
    Page_To_Bitmap(Bmp, Progress, m_view, page, Dpi, Text);
    m_render_keeps = false;
    if (shown)
        for (int32_t o = 0; o < Page_Max_Objs; ++o)
            for (int32_t w = 0; w < Obj_Max_PiPs; ++w) {
                TPxPiP& pip = page.Objs[o].PiPs[w];
                // Decoded during this render and not there before, so it is this method's to free,
                // together with its mask.
                if (!had[size_t(o) * Obj_Max_PiPs + w] && pip.Bitmap) {
                    Bmp_Handle_Free(pip.Bitmap);
                    Bmp_Handle_Free(pip.Mask);
                }
            }
    m_view.Zoom = zoom;
    show_progress(Progress, false);
}

// The longer side of Size decides the scale; the other side follows from the page's proportions.
// If Bmp is null a new bitmap is created and left to the caller, but on an early return Bmp stays
// as it was.
void TDivIvivad::Page_Thumb(TPoint Size, TBitmap*& Bmp)
{
    TPxPage* page = Current_Page();
    if (!page)
        return;
    const TFloatPoint dim = Page_Get_Dim(page->Size);
    const TFloatPoint at30 = Doc_Convert_Point(page->Size.Unit, unPix, dim, 30);
    const float page_max = std::max(at30.X, at30.Y);
    // Written this way round so that a NaN from a damaged size is refused as well.
    if (!(page_max > 0))
        return;
    // The page is measured at 30 pixels per inch and the resolution scaled from that. A page of 10
    // by 8 inches is 300 by 240 there; for a Size of 200 by 200, s is 200 * 30 / 300 = 20, which
    // gives 200 by 160.
    const float s = float(std::max(Size.X, Size.Y)) * 30 / page_max;
    const TFloatPoint px = Doc_Convert_Point(page->Size.Unit, unPix, dim, s);
    const int w = std::max(1, int(std::nearbyint(px.X))), h = std::max(1, int(std::nearbyint(px.Y)));
    if (w > 30000 || h > 30000)
        return;
    const TPxView saved = m_view;
    if (!Bmp)
        Bmp = new TBitmap();
    Bmp->SetPixelFormat(pf32bit);
    Bmp->SetSize(w, h);
    // TColor has red in its lowest byte while the bitmap wants blue there, so the two are swapped
    // and full opacity is added: 0x0000FF becomes 0xFFFF0000.
    Bmp_Fill_Rect(Bmp, Rect(0, 0, w - 1, h - 1), 0xFF000000u | Bmp_Swap_Rb(TColor(Color) & 0xFFFFFF));
    if (SmartRender)
        Rnd_Set_Smooth(3);
    // Page_To_Bitmap draws the page whole at s pixels per inch: its background, the background objects,
    // then the others in object order. The thumbnail follows every repaint of the page being edited, so the
    // page keeps its decoded photos: freeing them would leave its frames looking empty to auto-fill.
    Page_To_Bitmap(Bmp, nullptr, m_view, *page, s, String(), 0);
    if (SmartRender)
        Rnd_Set_Smooth(2);
    m_view = saved;
}

// Renders the current page at 30 pixels per inch and resamples it to fit a square of Box pixels.
// Bmp is left untouched when there is no page or the render gives nothing.
void TDivIvivad::Doc_Thumb_Render(int32_t Box, TBitmap* Bmp)
{
    TPxPage* page = Current_Page();
    if (!page || !Bmp || Box <= 0)
        return;
    TBitmap full;
    const float zoom = m_view.Zoom;
    m_view.Zoom = 100;
    Page_To_Bitmap(&full, nullptr, m_view, *page, 30, String());
    m_view.Zoom = zoom;
    if (full.Empty())
        return;
    TPoint fitted{};
    Shp_Fit_Size(TPoint{Box, Box}, TPoint{full.Width(), full.Height()}, fitted);
    Bmp->SetPixelFormat(pf32bit);
    // A very long, narrow page could round to a side of 0, so each side is at least 1.
    Bmp->SetSize(std::max(1, fitted.X), std::max(1, fitted.Y));
    Bmp_Fill_Rect(Bmp, Rect(0, 0, Bmp->Width() - 1, Bmp->Height() - 1), 0xFFFFFFFFu);
    Rnd_Resample_Bilinear(&full, Bmp);
}

// Saving and loading.

void TDivIvivad::Doc_Product_Info()
{
    // Brings the option texts in the document up to date with the product list before a save.
    // Without a code or a matching block, the texts already stored remain.
    if (!Doc_Current)
        return;
    TPxDocInfo& info = Doc_Current->Info;
    TStringList block;
    Tpl_Get_Session_Block(System_Env.Product_Lines, info.Product.ProductKind, block);
    const String key = trim(info.Vendor.OptionCode.Get());
    info.Vendor.OptionCode.Set(key);
    if (key.empty() || block.Count() == 0)
        return;
    ShortStr<20> text20{};
    ShortStr<10> text10{};
    int32_t number = 0;
    Tpl_Find_Session_Line(block, key, text20, number, text10);
    // Both texts are replaced by the lookup's result, which starts out empty, while the old number
    // survives unless a positive one was found.
    info.Vendor.OptionText20 = text20;
    info.Vendor.OptionText10 = text10;
    if (number > 0)
        info.Vendor.OptionNumber = number;
}

// Saving also ends the undo history. The thumbnail shows the current page, whichever that is.
bool TDivIvivad::Doc_Save(const String& FileName, TObjPreviews* Strip, bool WithImages,
                          TProgressOSX* Progress, uint8_t Compression)
{
    if (!Doc_Current)
        return false;
    BusyCursor busy;
    if (Progress) {
        Progress->SetProgress(0);
        Progress->show();
    }
    Application_ProcessMessages();
    TBitmap thumb;
    Doc_Thumb_Render(300, &thumb);
    TPxDocInfo& info = Doc_Current->Info;
    // Only a document without a creation date gets one, so later saves change just Modified.
    if (info.Created.Year == 0 && info.Created.Month == 0 && info.Created.Day == 0)
        info.Created = Doc_Stamp_Now();
    info.Modified = Doc_Stamp_Now();
    // The name is recorded at the first save; saving under another name later does not replace it.
    if (trim(info.Product.FileName.Get()).empty())
        info.Product.FileName.Set(std::filesystem::path(FileName).filename().string());
    Doc_Product_Info();
    // The undo steps go first, so that pictures used only by them can be purged and do not end up
    // in the file.
    Doc_Undo_Reset();
    if (Doc_Undo_Ring)
        m_file_db->Purge_Unused(*Doc_Current, *Doc_Undo_Ring);
    const bool ok = Qvr_Save(FileName, *Doc_Current, *m_file_db, WithImages, Progress, Compression, Strip,
                             thumb.Empty() ? nullptr : &thumb);
    show_progress(Progress, false);
    // The flag tells whether the user's work is on disk; a failed write leaves it set.
    if (ok)
        DocModified = false;
    return ok;
}

// The result can be false although the document has been replaced, namely for a file without its
// trailer. No page is shown here; that takes a Page_Show afterwards.
bool TDivIvivad::Doc_Load(const String& FileName, TBitmap* Thumb, uint8_t Mode, uint8_t& Status, int32_t,
                          TProgressOSX* Progress, TObjPreviews* Strip)
{
    if (!Doc_Current)
        return false;
    BusyCursor busy;
    show_progress(Progress, true);
    Application_ProcessMessages();
    // The reader replaces the store's entries; the decoded photos of the old document go first.
    Doc_Clear_PiPs(*Doc_Current);
    const bool ok = Qvr_Load(FileName, *Doc_Current, *m_file_db, Mode, Status, Progress, Strip, Thumb);
    show_progress(Progress, false);
    // A file without its trailer is read all the same and reported as a failure: the document then holds it
    // and gets the steps of a load, or it would be shown unrepaired under the former file's name.
    if (!ok && !Qvr_Last_Load_Incomplete())
        return false;
    // The parameter hides the member of the same name, hence this->.
    this->FileName = FileName;
    Doc_Repair(*Doc_Current);
    Doc_Undo_Reset();
    Image_List_Report();
    DocModified = false;
    return ok;
}

void TDivIvivad::Doc_New(bool Show)
{
    FileName = "pelworth01.qvr";
    if (!Doc_Current)
        return;
    // Must come before Doc_Init, which resets the records that hold the handles; freed later, they
    // could no longer be found.
    Doc_Clear_PiPs(*Doc_Current);
    Doc_Init(*Doc_Current);
    m_file_db->Clear();
    Doc_Reset_Mouse(Doc_Mouse, false);
    Doc_Undo_Reset();
    // Gives the new history the blank page as its first entry.
    Undo_Push();
    if (Show)
        Image_List_Report();
}

// Looks through all page slots, not only those within PageCount. A document with several pages but
// no objects still counts as empty.
bool TDivIvivad::Doc_Is_Empty() const
{
    if (!Doc_Current)
        return true;
    for (const TPxPage& p : Doc_Current->Pages) {
        if (p.ObjCount != 0)
            return false;
        for (const TPxObj& o : p.Objs)
            for (const TPxPiP& w : o.PiPs)
                if (w.Bitmap != 0)
                    return false;
    }
    return true;
}

// Empties the photo windows but keeps the frames. Pictures, backgrounds and texts that stand
// outside frames are not touched.
void TDivIvivad::Page_Remove_Images(TPxPage& Page, bool Feedback)
{
    const int32_t n = std::clamp(Page.ObjCount, 0, Page_Max_Objs);
    auto remove = [&](int32_t i, int32_t w) {
        TPxPiP& pip = Page.Objs[i].PiPs[w];
        // Emptying the window forgets its ID; the store entry goes by the ID it had.
        const int32_t id = pip.ImgID;
        Obj_PiP_Clear(Page, i, w, 0);
        Image_Release(id);
        pip.ImgID = -1;
        if (Feedback) {
            Redraw(0);
            Application_ProcessMessages();
            Sound_Play(9);
        }
    };
    for (int32_t i = 0; i < n; ++i) {
        TPxObj& o = Page.Objs[i];
        if (single_window_frame(o.Attr)) {
            if (o.PiPs[0].ImgID != -1)
                remove(i, 0);
        } else if (o.Attr == paImgM)
            for (int32_t k = 1; k <= last_pip(o); ++k)
                if (o.PiPs[k].ImgID != -1)
                    remove(i, k);
    }
}

// Shows each page with Mode 1 before emptying it, so its undo history starts anew and the user can
// follow the work. OnChange gets each page index and, once page 0 is shown again, the page count
// as a closing call.
void TDivIvivad::Images_Clear_All(TProgressOSX* Progress, bool Feedback)
{
    if (!Doc_Current)
        return;
    const int32_t count = std::clamp(Doc_Current->Info.PageCount, 0, Doc_Max_Pages);
    if (Progress)
        Progress->SetMaxValue(count);
    for (int32_t p = 0; p < count; ++p) {
        if (Progress)
            Progress->SetProgress(p);
        Page_Show(p, false, 1);
        Page_Remove_Images(Doc_Current->Pages[p], Feedback);
        if (OnChange)
            OnChange(p);
        Application_ProcessMessages();
    }
    Page_Show(0, false, 1);
    if (OnChange)
        OnChange(count);
    Application_ProcessMessages();
    Doc_Reset_Mouse(Doc_Mouse, false);
    Redraw(0);
}

// Header accessors and the image store.

void TDivIvivad::Doc_Props_Get(uint8_t& ProductCode, int32_t& Width, int32_t& PageCount, uint8_t& Unit,
                               int32_t& Height) const
{
    // Reads Doc_Current without a test, so a document must exist; this also holds for the header
    // and protection accessors below.
    const TPxDocInfo& info = Doc_Current->Info;
    ProductCode = info.Product.ProductKind;
    Width = info.Product.ProductWidth;
    PageCount = info.PageCount;
    Unit = info.Product.ProductUnit;
    Height = info.Product.ProductHeight;
}

void TDivIvivad::Doc_Header_Get(TPxVendor& Vendor) const
{
    std::memcpy(static_cast<void*>(&Vendor), &Doc_Current->Info.Vendor, sizeof(TPxVendor));
}

void TDivIvivad::Doc_Header_Set(const TPxVendor& Vendor)
{
    std::memcpy(static_cast<void*>(&Doc_Current->Info.Vendor), &Vendor, sizeof(TPxVendor));
}

void TDivIvivad::Doc_Protect_Get(String& Text, uint8_t& Flag1, uint8_t& Flag2) const
{
    const TPxDocInfo& info = Doc_Current->Info;
    Text = info.Password.Get();
    Flag1 = info.PassFlag1;
    Flag2 = info.PassFlag2;
}

int32_t TDivIvivad::Image_Add_File(const String& FileName, bool& HasMask, TPxFrameWins& Wins, TBitmap*& Mask,
                                   TBitmap*& Bmp)
{
    HasMask = false;
    return m_file_db->Add_File(FileName, Bmp, Mask, Wins, HasMask);
}

int32_t TDivIvivad::Image_Add_Stream(TStream& Stream, const String& Name, bool& HasMask, TPxFrameWins& Wins,
                                     TBitmap*& Mask, TBitmap*& Bmp)
{
    HasMask = false;
    // The store is handed a private copy, read from the very start whatever the caller's position
    // was. The caller's stream is not put back to its old position, and the copy ends with this
    // method.
    TMemoryStream copy;
    Stream.SetPosition(0);
    copy.CopyFrom(Stream, Stream.Size());
    copy.SetPosition(0);
    return m_file_db->Add_Stream(&copy, Name, Bmp, Mask, Wins, HasMask);
}

// An ID of -1 is ignored, so the ID of an empty window can be passed without a test. Other windows
// with the same ID lose their photo too.
void TDivIvivad::Image_Release(int32_t ID)
{
    if (ID != -1)
        m_file_db->Delete(ID);
}
