/*
 * Holds the global document and page records, the defaults they are filled from, the shared
 * drawing bitmaps and the table that ties 32-bit handles to window bitmaps. Doc_Model_Start writes
 * the defaults first, maps the big records as zeroed memory and then initialises them. Windows
 * inherit from those defaults through their object, objects through their page, and a document's
 * pages are copies of one prepared page. Doc_Model_End goes the other way: it frees bitmaps
 * through the handles stored in the records before it unmaps the records. One recursive mutex
 * serialises start and end, while the handle table and the prepared page have locks of their own.
 */
#include "VCL_DivIvivad_Base.h"

#include <emmintrin.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include <QPainter>

#include "Graphics.h"
#include "VCL_DivIvivad_Base_Comp.h"
#include "VCL_DivIvivad_Base_Param.h"

TPxDoc* Doc_Current = nullptr;
TPxDoc* Tpl_Doc = nullptr;
TPxPage* Tpl_Palette_Page = nullptr;
TPxPage* Doc_Page_Buffer = nullptr;
TPxPage* Doc_Work_Page = nullptr;
TPxUndoRing* Doc_Undo_Ring = nullptr;
float Doc_Fit_Factor = 1.04f;
uint8_t Doc_Quick_Decode = 1;
int32_t Rnd_Quick_Decode_Scale = 1;
// Red sits in the low byte, then green, then blue: 139, 203, 76 gives 0x4CCB8B.
TColor Doc_Color_Frame_Cell = 139 | (203 << 8) | (76 << 16);
TColor Doc_Color_Image = 90 | (132 << 8) | (255 << 16);
namespace {

// The defaults hold their values from the very start of the process, so that a page or an object
// initialised before the model's start-up (or after its end) still gets them; start-up writes them again.
constexpr TPxEfts kDefaultEfts{
    0, 0, TCurvePts{{TPoint{0, 0}, TPoint{128, 128}, TPoint{255, 255}}}, {0, 0, 0}, -1, 0, 0, {0, 0, 0}};
constexpr TPxPageSize kDefaultSize{unInch, {0, 0, 0}, 6.0f, 4.0f, 300.0f};
constexpr TPxMargins kDefaultMargins{unmm, {0, 0, 0}, 3.0f, 3.0f, 3.0f, 3.0f, 11.0f, 7.0f};
constexpr TPxPageColors kDefaultColors{1, {0, 0, 0}, {clWhite, clWhite, clWhite}};

} // namespace

constinit TPxEfts Doc_Default_Efts = kDefaultEfts;
constinit TPxWStr Doc_Default_Text{};
constinit TPxPageSize Doc_Default_Size = kDefaultSize;
constinit TPxMargins Doc_Default_Margins = kDefaultMargins;
constinit TPxPageColors Doc_Default_Colors = kDefaultColors;
uint8_t Doc_Default_PageFlag = 0;
float Doc_Default_PageScale = 1.0f;
TDocShared Doc_Shared;

// Obj_Attr_Info searches the rows by Attr and does not index them, so their order is free except
// for row 0, which is the answer for kinds without a row, such as paImgU.
const TAttrRec Attr_Table[Attr_Table_Rows] = {
    {paNone, "None", "", "None"},     {paPoly1, "Poly", "", "Polygon"},      {paPoly2, "Poly", "", "Polygon"},
    {paPoly3, "Poly", "", "Polygon"}, {paPoly4, "Poly", "", "Polygon"},      {paPoly5, "Poly", "", "Polygon"},
    {paPoly6, "Poly", "", "Polygon"}, {paPoly7, "Poly", "", "Polygon"},      {paPoly8, "Poly", "", "Polygon"},
    {paPoly9, "Poly", "", "Polygon"}, {paText, "Poly", "", "Text"},          {paImgS, "ImgS", "", "Image"},
    {paImgM, "ImgM", "", "Frame"},    {paIDPhoto, "IDPhoto", "", "IDPhoto"}, {paImgC, "ImgC", "", "ClipArt"},
    {paPage, "Page", "", "Page"},     {paImgB, "Back", "", "BackGround"},
};

namespace {

// Indexed directly by the TSelRgn value, so the texts must stay in the order of that enum. The
// last one belongs to srOutSide (16); Sel_Rgn_Text bounds the index by the size of this array.
const char* const kSelRgnText[] = {
    "SelRgn : None",       "SelRgn : Ruler",       "SelRgn : Obj",       "SelRgn : Obj. LT",
    "SelRgn : Obj. RT",    "SelRgn : Obj. RB",     "SelRgn : Obj. LB",   "SelRgn : Obj. Top",
    "SelRgn : Obj. Right", "SelRgn : Obj. Bottom", "SelRgn : Obj. Left", "SelRgn : PiP",
    "SelRgn : Obj. Rota",  "SelRgn : PiP. Rota",   "SelRgn : Multi Rgn", "SelRgn : Doc Info.",
    "SelRgn : OutSide",
};

// Large records come straight from the kernel as zero pages: only what is written gets committed. The
// documents are written whole at start-up, so huge pages save most of their page faults.
void* map_zeroed(size_t size)
{
    // MAP_NORESERVE keeps the kernel from setting aside swap for the whole size, which matters for
    // a document of about 190 MB.
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    // The limit is 2 MiB, 2097152 bytes. A single page record, 1907588 bytes, stays below it; a
    // document and the undo ring are above. The call is only a hint, so its result is not checked.
    if (size >= (size_t(2) << 20))
        madvise(p, size, MADV_HUGEPAGE);
    return p;
}

// Copies with streaming stores: a document is far larger than any cache, and writing it through the cache
// would first read every line of the target. Ends with a store fence, so the bytes are visible to all.
void stream_copy(void* dst, const void* src, size_t n)
{
    auto* d = static_cast<uint8_t*>(dst);
    auto* s = static_cast<const uint8_t*>(src);
    // Streaming stores need a 16-byte aligned target, so the bytes up to the next boundary are
    // copied first. The first page slot lies 1964 bytes into a document, 12 past a boundary, which
    // gives a head of 4; the next slot is aligned and gives (16 - 0) & 15 = 0. The minimum covers
    // copies shorter than the head.
    const size_t head = std::min(n, (16 - (reinterpret_cast<uintptr_t>(d) & 15)) & 15);
    std::memcpy(d, s, head);
    d += head;
    s += head;
    n -= head;
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        // Only the target is aligned by the head, so the source has to be read with unaligned
        // loads.
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 32));
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + i), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + i + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + i + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + i + 48), e);
    }
    // Fewer than 64 bytes are left here, possibly none.
    std::memcpy(d + i, s + i, n - i);
    _mm_sfence();
}

// The page every document slot starts as: a zeroed page given its defaults, made once and copied into the
// slots. It is made again when the defaults it was made from have changed since.
struct DefaultPage
{
    // Mapped on first use and kept across Doc_Model_End, so a restarted model can use it again.
    TPxPage* page = nullptr;
    TPxEfts efts{};
    TPxWStr text{};
    TPxPageSize size{};
    TPxMargins margins{};
    TPxPageColors colors{};
    uint8_t flag = 0;
    float scale = 0;

    // Compares raw bytes, padding included. A difference in padding alone merely causes a rebuild.
    template <typename T> static bool same(const T& a, const T& b)
    {
        return std::memcmp(&a, &b, sizeof(T)) == 0;
    }
    // The null test comes first, so the very first request always builds the page. A new default
    // that Page_Init or Obj_Init reads needs a copy in this struct and a comparison here, or a
    // change to it would go unnoticed.
    bool current() const
    {
        return page && same(efts, Doc_Default_Efts) && same(text, Doc_Default_Text) &&
               same(size, Doc_Default_Size) && same(margins, Doc_Default_Margins) &&
               same(colors, Doc_Default_Colors) && flag == Doc_Default_PageFlag &&
               same(scale, Doc_Default_PageScale);
    }
};

std::mutex g_default_page_lock;
DefaultPage g_default_page;

// Returns nullptr only when the page cannot be mapped; Doc_Init then builds its pages without it.
const TPxPage* default_page()
{
    std::lock_guard<std::mutex> g(g_default_page_lock);
    DefaultPage& d = g_default_page;
    if (d.current())
        return d.page;
    if (!d.page) {
        d.page = static_cast<TPxPage*>(map_zeroed(sizeof(TPxPage)));
        if (!d.page)
            return nullptr;
    } else {
        // A fresh mapping is already zero, but a page being rebuilt is not, and Page_Init leaves
        // Reserved and each object's Include_Imgs as it finds them.
        std::memset((void*)d.page, 0, sizeof(TPxPage));
    }
    Page_Init(*d.page, true);
    // Record the defaults the page was just built from, for the next call to compare with.
    d.efts = Doc_Default_Efts;
    std::memcpy((void*)&d.text, &Doc_Default_Text, sizeof(d.text));
    d.size = Doc_Default_Size;
    d.margins = Doc_Default_Margins;
    d.colors = Doc_Default_Colors;
    d.flag = Doc_Default_PageFlag;
    d.scale = Doc_Default_PageScale;
    return d.page;
}

void unmap(void* p, size_t size)
{
    if (p)
        munmap(p, size);
}

// No constructor runs: the records are plain data for which zero bytes are a valid start. Release
// them with unmap_record of the same type, because the length to unmap comes from sizeof(T).
template <typename T> T* map_record()
{
    return static_cast<T*>(map_zeroed(sizeof(T)));
}

// Accepts null and leaves null behind, so the model can be ended after a partial start or twice in
// a row.
template <typename T> void unmap_record(T*& p)
{
    unmap(p, sizeof(T));
    p = nullptr;
}

TPxQuad unit_square()
{
    return Geo_Quad(0, 0, 1, 0, 1, 1, 0, 1);
}

// A handle is (generation << 22) | (slot + 1). Slots are reused, and the generation makes a stale handle left
// in a copied record find nothing instead of another image's bitmap.
constexpr uint32_t kSlotBits = 22;
// The low 22 bits, 4194303, which is also the highest slot number a handle can carry.
constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;
// The remaining 10 bits allow generations up to 1023.
constexpr uint32_t kGenMask = (1u << (32 - kSlotBits)) - 1;

// A slot with a null bmp is free and its index is in free_slots. Its generation outlives the
// bitmap, which is how older handles are told apart.
struct BmpSlot
{
    TBitmap* bmp = nullptr;
    uint32_t gen = 1;
};

// The table's functions take the lock themselves; find does not, and expects its caller to hold
// it.
struct BmpTable
{
    std::mutex lock;
    std::vector<BmpSlot> entries;
    std::vector<uint32_t> free_slots;

    // The result points into the vector, so it holds only while the lock is held: adding an entry
    // may move them all.
    BmpSlot* find(TPxBmpHandle h)
    {
        const uint32_t idx = (h & kSlotMask);
        // Handles store the slot number plus one, so 0 in the low bits means no slot.
        if (idx == 0 || idx > entries.size())
            return nullptr;
        BmpSlot& s = entries[idx - 1];
        return (s.bmp && s.gen == (h >> kSlotBits)) ? &s : nullptr;
    }
};

// Built on first use, which the language makes thread-safe. Ending the model does not reset it, so
// generations carry on and handles from an earlier run stay stale.
BmpTable& bmp_table()
{
    static BmpTable t;
    return t;
}

TBitmap* new_bitmap(int w, int h, TPixelFormat f)
{
    auto* b = new TBitmap();
    b->SetPixelFormat(f);
    b->SetSize(w, h);
    return b;
}

// A checker of $CFCFCF and white, the grid shown behind transparent areas.
TBitmap* new_checker(int size, int cell, bool grey_first)
{
    TBitmap* b = new_bitmap(size, size, pf32bit);
    for (int y = 0; y < size; ++y) {
        uint8_t* row = b->ScanLine(y);
        for (int x = 0; x < size; ++x) {
            // Cells alternate by the parity of column plus row. With cell 5 and grey_first, pixel
            // (7, 7) gives 1 + 1 = 2 and is grey, while (3, 7) gives 0 + 1 = 1 and is white.
            const bool grey = (((x / cell) + (y / cell)) % 2 == 0) == grey_first;
            const uint8_t v = grey ? 0xCF : 0xFF;
            row[x * 4 + 0] = v;
            row[x * 4 + 1] = v;
            row[x * 4 + 2] = v;
            row[x * 4 + 3] = 0xFF;
        }
    }
    return b;
}

void free_bitmap(TBitmap*& b)
{
    delete b;
    b = nullptr;
}

// Discards whatever a previous run changed in the defaults. It must run before any page is
// initialised by the start-up, since pages take copies of these values.
void make_defaults()
{
    Doc_Default_Efts = kDefaultEfts;
    std::memset((void*)&Doc_Default_Text, 0, sizeof(Doc_Default_Text));
    Doc_Default_Size = kDefaultSize;
    Doc_Default_Margins = kDefaultMargins;
    Doc_Default_Colors = kDefaultColors;
    Doc_Default_PageFlag = 0;
    Doc_Default_PageScale = 1.0f;
    Doc_Fit_Factor = 1.04f;
    Doc_Quick_Decode = 1;
    Rnd_Quick_Decode_Scale = 1;
    Doc_Color_Frame_Cell = 139 | (203 << 8) | (76 << 16);
    Doc_Color_Image = 90 | (132 << 8) | (255 << 16);
}

// Overwrites the pointers without freeing old bitmaps, so it may run only once between two calls
// of free_shared_resources; g_env_started sees to that.
void make_shared_resources()
{
    TDocShared& s = Doc_Shared;
    s.Work16 = new_bitmap(16, 16, pf32bit);
    s.Work12x15 = new_bitmap(12, 15, pf32bit);
    s.Work10 = new_bitmap(10, 10, pf32bit);
    s.Work4 = new_bitmap(4, 4, pf32bit);
    s.Work8bit = new_bitmap(16, 16, pf8bit);
    // The empty-frame textures: grey checkers of 8 and 3 pixels, and a white one for previews.
    s.Grid64A = new_bitmap(64, 64, pf32bit);
    Rnd_Checker_Bitmap(s.Grid64A, 8, 0xCFCFCF);
    s.Grid24 = new_bitmap(24, 24, pf32bit);
    Rnd_Checker_Bitmap(s.Grid24, 3, 0xCFCFCF);
    s.Grid64B = new_bitmap(64, 64, pf32bit);
    Rnd_Checker_Bitmap(s.Grid64B, 8, clWhite);
    s.FillStyle = 1;
    s.FillColor = 0xCFCFCF;
    s.FillOpacity = 224;
    s.FillPattern = new_checker(10, 5, true);
}

void free_shared_resources()
{
    TDocShared& s = Doc_Shared;
    // Every bitmap of TDocShared has to be listed here. The pointers are reset to null, so a
    // second call does nothing.
    for (TBitmap** b : {&s.Work16, &s.Work12x15, &s.Work10, &s.Work4, &s.Work8bit, &s.Grid64A, &s.Grid24,
                        &s.Grid64B, &s.FillPattern})
        free_bitmap(*b);
}

// Goes through all 100 pages whatever PageCount says. This also works on a document that was
// mapped but never initialised, because its handles are all 0.
void free_doc_bitmaps(TPxDoc* doc)
{
    if (!doc)
        return;
    for (auto& page : doc->Pages)
        Page_Free_Bitmaps(page);
}

} // namespace

const TAttrRec& Obj_Attr_Info(uint8_t Attr)
{
    for (const auto& row : Attr_Table)
        if (row.Attr == Attr)
            return row;
    return Attr_Table[0];
}

const char* Sel_Rgn_Text(uint8_t Rgn)
{
    return Rgn < std::size(kSelRgnText) ? kSelRgnText[Rgn] : "";
}

TPxStamp Doc_Stamp_Now()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    // The reentrant form is used because start-up may run on a worker thread, where the static
    // buffer of localtime could be shared with others.
    localtime_r(&now, &tm);
    TPxStamp s{};
    // The C library counts years from 1900 and months from 0, so 100 becomes 2000 and 0 becomes
    // January.
    s.Year = static_cast<uint16_t>(tm.tm_year + 1900);
    s.Month = static_cast<uint8_t>(tm.tm_mon + 1);
    s.Day = static_cast<uint8_t>(tm.tm_mday);
    s.Hour = static_cast<uint8_t>(tm.tm_hour);
    s.Minute = static_cast<uint8_t>(tm.tm_min);
    s.Second = static_cast<uint8_t>(tm.tm_sec);
    return s;
}

void PiP_Init(TPxPiP& PiP)
{
    // Clears the padding too, so that two windows with equal fields are also equal byte for byte.
    // Handles held before are lost, so free them first if this window owns them.
    std::memset((void*)&PiP, 0, sizeof(PiP));
    PiP.ImgID = -1;
    PiP.DimWH = TFloatPoint{1.0f, 1.0f};
    PiP.PrevScale = 0.25f;
    PiP.Unit = unInch;
    PiP.ImgQuad = unit_square();
    PiP.FrameQuad = unit_square();
    PiP.Efts = Doc_Default_Efts;
    PiP.Bitmap = 0;
    PiP.Mask = 0;
}

void Obj_Init(TPxObj& Obj, bool Defaults)
{
    if (Defaults) {
        Obj.KindName.SetRaw("");
        Obj.Name.SetRaw("");
        Obj.Hint.SetRaw("Obj");
        Obj.Attr = paNone;
        Obj.Visible = 0;
        // Padding is cleared field by field, since clearing the whole object would also wipe
        // Include_Imgs.
        std::memset(Obj.Pad1, 0, sizeof(Obj.Pad1));
        Obj.Layer = 0;
        Obj.Selected = 0;
        Obj.Lock = plLockNone;
        Obj.Unit = unInch;
        Obj.Pos = TFloatPoint{0, 0};
        Obj.Angle = 0;
        Obj.Color = 0x00FFFFFF;
        std::memset((void*)&Obj.Pts, 0, sizeof(Obj.Pts));
        Obj.OutLine = TPxOutLine{};
        Obj.OutLine.Shown = 0;
        Obj.OutLine.Color = 0;
        Obj.OutLine.Width = 0.1f;
        Obj.TextTag = 2;
        Obj.FontName.SetRaw("Arial");
        std::memset(Obj.Pad2, 0, sizeof(Obj.Pad2));
        Obj.FontHeight = 20.0f;
        Obj.FontStyles = 0;
        Obj.TextAlign = ptaLeft;
        Obj.CharSpacing = 100.0f;
        Obj.LineSpacing = 100.0f;
        Obj.Text = Doc_Default_Text;
    }
    // This is an index, not a count: 0 means that window 0 is the last one, even though it is
    // still empty.
    Obj.LastPiP = 0;
    // The first window is made once and copied: 71 windows an object, 150 objects a page, 100 pages a
    // document.
    PiP_Init(Obj.PiPs[0]);
    for (int i = 1; i < Obj_Max_PiPs; ++i)
        std::memcpy((void*)&Obj.PiPs[i], &Obj.PiPs[0], sizeof(TPxPiP));
}

void Page_Init(TPxPage& Page, bool Defaults)
{
    if (Defaults) {
        Page.Session.SetRaw("Page");
        Page.Attr = ppaPageSingle;
        Page.Name.SetRaw("NoName");
        Page.Size = Doc_Default_Size;
        Page.Margins = Doc_Default_Margins;
        Page.Colors = Doc_Default_Colors;
        Page.PageFlag = Doc_Default_PageFlag;
        std::memset(Page.Pad1, 0, sizeof(Page.Pad1));
        Page.PageScale = Doc_Default_PageScale;
    }
    // No slot counts as in use, although all 150 are filled below.
    Page.ObjCount = 0;
    // Objects initialised with defaults are all alike except Include_Imgs, which Obj_Init leaves alone.
    for (auto& obj : Page.Objs) {
        // The copy below would bring in the flag of object 0, so each object's own value is saved
        // first and put back afterwards.
        const uint8_t keep = obj.Include_Imgs;
        // Object 0 has to be initialised first because the others are copied from it. Defaults is
        // passed as true whatever the page was called with, so objects are reset completely.
        if (&obj == &Page.Objs[0])
            Obj_Init(obj, true);
        else
            std::memcpy((void*)&obj, &Page.Objs[0], sizeof(TPxObj));
        obj.Include_Imgs = keep;
    }
}

void Doc_Init(TPxDoc& Doc)
{
    // Only the head is cleared here: every page slot is written whole from the default page below.
    std::memset((void*)&Doc, 0, offsetof(TPxDoc, Pages));
    TPxDocInfo& h = Doc.Info;
    h.Remarks.SetRaw("DivIvivad Document");
    h.Created = Doc_Stamp_Now();
    // Copied rather than read again, so a new document's two stamps cannot differ by a second.
    h.Modified = h.Created;
    h.PassFlag1 = 1;
    h.PassFlag2 = 1;
    h.InfoVersion = 5;
    h.ActivePage = 0;
    h.PageCount = 1;
    h.Product.ProductKind = 66;
    h.Product.ProductCode.SetRaw("0000");
    h.Product.ProductName.SetRaw("UnDefined");
    h.Product.ProductWidth = 6;
    h.Product.ProductHeight = 4;
    h.Product.ProductUnit = unInch;
    h.Product.FileName.SetRaw("noname.qvr");
    h.Vendor.VendorName.SetRaw("No Vendor");
    // Every page starts as a zeroed page with its defaults: made once, copied into each slot.
    const TPxPage* page = default_page();
    // Without the prepared page, slot 0 is built in place and copied to the rest. The clearing
    // stands in for the zeroed page, as Page_Init does not write every byte.
    if (!page) {
        std::memset((void*)&Doc.Pages[0], 0, sizeof(Doc.Pages));
        Page_Init(Doc.Pages[0], true);
        for (int i = 1; i < Doc_Max_Pages; ++i)
            std::memcpy((void*)&Doc.Pages[i], &Doc.Pages[0], sizeof(TPxPage));
        return;
    }
    // Each copy replaces the bitmap handles in its slot without freeing them, so a document that
    // owns bitmaps must release them before it is initialised again.
    for (int i = 0; i < Doc_Max_Pages; ++i)
        stream_copy(&Doc.Pages[i], page, sizeof(TPxPage));
}

// The memory comes from mmap, so it has to go back through Page_Free and not through delete or
// free.
TPxPage* Page_Alloc()
{
    return map_record<TPxPage>();
}

void Page_Free(TPxPage*& Page)
{
    unmap_record(Page);
}

namespace {
// The program starts the model on a worker thread while the rest of the start-up runs; a second caller
// waits for that start instead of racing it into a second set of records.
std::recursive_mutex g_model_mutex; // a failed start ends the model under the same lock
bool g_env_started = false;         // under g_model_mutex
} // namespace

// Can be called ahead of Doc_Model_Start or by it; in the second case the lock is taken again by
// the same thread, which a recursive mutex allows.
void Doc_Model_Env_Start()
{
    std::lock_guard<std::recursive_mutex> lock(g_model_mutex);
    if (g_env_started)
        return;
    System_Env_Reset();
    make_defaults();
    make_shared_resources();
    g_env_started = true;
}

bool Doc_Model_Start()
{
    std::lock_guard<std::recursive_mutex> lock(g_model_mutex);
    // Doc_Current doubles as the sign that the model is running: after a failed start
    // Doc_Model_End has set it back to null.
    if (Doc_Current)
        return true;
    // Must come before the Doc_Init and Page_Init calls below, which copy the defaults written
    // here.
    Doc_Model_Env_Start();

    Doc_Current = map_record<TPxDoc>();
    Tpl_Doc = map_record<TPxDoc>();
    Tpl_Palette_Page = Page_Alloc();
    Doc_Page_Buffer = Page_Alloc();
    Doc_Work_Page = Page_Alloc();
    Doc_Undo_Ring = map_record<TPxUndoRing>(); // starts empty: all zero, nothing committed
    // All records are requested before any is checked, and Doc_Model_End copes with those that are
    // null, so one test covers every failure.
    if (!Doc_Current || !Tpl_Doc || !Tpl_Palette_Page || !Doc_Page_Buffer || !Doc_Work_Page ||
        !Doc_Undo_Ring) {
        Doc_Model_End();
        return false;
    }
    // The first call builds the prepared page; the second finds it current and only copies.
    Doc_Init(*Doc_Current);
    Doc_Init(*Tpl_Doc);
    Page_Init(*Tpl_Palette_Page, true);
    Page_Init(*Doc_Page_Buffer, true);
    Page_Init(*Doc_Work_Page, true);
    return true;
}

void Doc_Model_End()
{
    std::lock_guard<std::recursive_mutex> lock(g_model_mutex);
    // The handles live inside the records, so the bitmaps have to go before the records are
    // unmapped.
    free_doc_bitmaps(Doc_Current);
    free_doc_bitmaps(Tpl_Doc);
    for (TPxPage* p : {Tpl_Palette_Page, Doc_Page_Buffer, Doc_Work_Page})
        if (p)
            Page_Free_Bitmaps(*p);
    unmap_record(Doc_Current);
    unmap_record(Tpl_Doc);
    Page_Free(Tpl_Palette_Page);
    Page_Free(Doc_Page_Buffer);
    Page_Free(Doc_Work_Page);
    unmap_record(Doc_Undo_Ring);
    free_shared_resources();
    Doc_Spots.Free();
    // Lets the next start create the shared bitmaps and write the defaults again.
    g_env_started = false;
}

// Takes over the bitmap when it returns a handle. A result of 0, for a null bitmap or a full
// table, leaves it with the caller.
TPxBmpHandle Bmp_Handle_New(TBitmap* Bmp)
{
    if (!Bmp)
        return 0;
    BmpTable& t = bmp_table();
    std::lock_guard<std::mutex> g(t.lock);
    uint32_t idx;
    if (!t.free_slots.empty()) {
        idx = t.free_slots.back();
        t.free_slots.pop_back();
    } else {
        // The index plus one must fit in 22 bits; one more slot would spill into the generation.
        if (t.entries.size() >= kSlotMask)
            return 0;
        idx = static_cast<uint32_t>(t.entries.size());
        t.entries.push_back(BmpSlot{});
    }
    BmpSlot& s = t.entries[idx];
    s.bmp = Bmp;
    // Slot index 4 in generation 2 gives 2 * 4194304 + 5 = 8388613.
    return (s.gen << kSlotBits) | (idx + 1);
}

// The table keeps ownership, and the lock covers only the lookup. The pointer must not be used
// once the handle has been freed.
TBitmap* Bmp_Handle_Get(TPxBmpHandle H)
{
    if (H == 0)
        return nullptr;
    BmpTable& t = bmp_table();
    std::lock_guard<std::mutex> g(t.lock);
    BmpSlot* s = t.find(H);
    return s ? s->bmp : nullptr;
}

void Bmp_Handle_Free(TPxBmpHandle& H)
{
    if (H == 0)
        return;
    // The bitmap is detached under the lock but deleted after it is released, so other threads do
    // not wait for the deletion.
    TBitmap* bmp = nullptr;
    {
        BmpTable& t = bmp_table();
        std::lock_guard<std::mutex> g(t.lock);
        if (BmpSlot* s = t.find(H)) {
            bmp = s->bmp;
            s->bmp = nullptr;
            // Generation 1 becomes 2, and 1023 wraps to 0 + 1 = 1.
            s->gen = (s->gen % kGenMask) + 1; // never 0, so no handle is ever 0 but "none"
            t.free_slots.push_back((H & kSlotMask) - 1);
        }
    }
    // Null for a stale handle, where the delete does nothing; the caller's handle is cleared
    // either way.
    delete bmp;
    H = 0;
}

// Visits all 150 * 71 = 10650 windows, not just those within ObjCount and LastPiP, so bitmaps left
// in unused slots are freed as well.
void Page_Free_Bitmaps(TPxPage& Page)
{
    for (auto& obj : Page.Objs)
        for (auto& pip : obj.PiPs) {
            Bmp_Handle_Free(pip.Bitmap);
            Bmp_Handle_Free(pip.Mask);
        }
}

// The bitmaps stay in the table, so another record must still hold the handles if they are to be
// freed later.
void Page_Clear_Bitmap_Refs(TPxPage& Page)
{
    for (auto& obj : Page.Objs)
        for (auto& pip : obj.PiPs) {
            pip.Bitmap = 0;
            pip.Mask = 0;
        }
}

void Rnd_Set_Quick_Decode()
{
    // Clamping comes before the narrowing: 300 becomes 255 instead of wrapping to 44, and a
    // negative level becomes 0, which means full size.
    Doc_Quick_Decode = uint8_t(std::clamp<int32_t>(Rnd_Quick_Decode_Scale, 0, 255));
}

void Rnd_Set_Full_Decode()
{
    Doc_Quick_Decode = 0;
}

int32_t Rnd_Mask_Factor()
{
    // Reads the chosen level and not Doc_Quick_Decode, so switching to full decoding does not
    // change the factor.
    switch (Rnd_Quick_Decode_Scale) {
    case 1:
        return 2;
    case 2:
        return 4;
    case 3:
        return 8;
    default:
        return 1;
    }
}
