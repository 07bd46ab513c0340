/*
 * Reads and writes whole QVR document files: header, session record, thumbnail, pages, images and
 * trailer, in that order. Qvr_Save writes the sections through a FileSink into a locked temporary
 * file, which replaces the target only once it is complete. Qvr_Load works the other way: it finds
 * the version from the first four bytes, reads the sections into a Staged object and changes the
 * caller's document and image store only after the last section has been read. Page coding and
 * decoding run on worker threads, while file access, messages and the shared error text stay on
 * the calling thread.
 */
#include "Qvr_File.h"

#include "Host.h"
#include "Image_Limits.h"
#include "MessageBox.h"
#include "Qvr_File_Private.h"
#include "VCL_DivIvivad_Base_Geo.h"
#include "VCL_DivIvivad_Base_Hit.h"
#include "VCL_DivIvivad_Base_Ops.h"
#include "VCL_Lang.h"
#include "VCL_ObjFileDB.h"
#include "VCL_ProgressOSX.h"
#include "_xGraphics.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>

// clang-format off
const TDocVerRow Qvr_Versions[Qvr_Version_Rows] = {
    {{'Q', 'V', 'R', 13},  dvVer_06, 0, {}, {}, {}, 0},
    {{'Q', 'V', 'R', 'E'}, dvVer_08, 0, {}, {}, {}, 0},
    {{'Q', 'V', 'R', '1'}, dvVer_10, 0, {}, {}, {}, 0},
    {{'Q', 'V', 'R', '2'}, dvVer_12, 0, {}, {}, {}, 0},
    {{'Q', 'V', 'R', '3'}, dvVer_14, 0, {}, {}, {}, 0},
    {{'Q', 'V', 'R', '4'}, dvVer_16, 0, {}, {}, {}, 0},
    {{'Q', 'V', 'R', '5'}, dvVer_18, 0, {}, {}, {}, 0},
    {{'Q', 'V', 'R', '6'}, dvVer_20, 0, {}, {}, {}, 0},
    {{'Q', 'V', 'R', '7'}, dvVer_22, 0, {}, {}, {}, 0},
    {{'Q', 'V', 'R', '8'}, dvVer_24, 0, {}, {}, {}, 0},
    {{'Q', 'V', 'R', '9'}, dvVer_26, 0, {}, {}, {}, 0},
    {{'Q', 'V', 'R', 'x'}, dvVer_30, 0, {}, {}, {}, 0},
    {{'Q', 'V', 'R', 'a'}, dvVer_31, 1, {}, {}, {}, 0},
};
// clang-format on

namespace {

// The texts of the rows, filled into the table once: ShortStr has no constant constructor.
const char* const Row_Texts[Qvr_Version_Rows][3] = {
    {"v0.6", "QVR ", "2008.07.20"}, {"v0.8", "QVRE", "2008.08.20"}, {"v1.0", "QVR1", "2008.10.27"},
    {"v1.2", "QVR2", "2008.11.01"}, {"v1.4", "QVR3", "2008.11.08"}, {"v1.6", "QVR4", "2009.02.09"},
    {"v1.8", "QVR5", "2009.03.27"}, {"v2.0", "QVR6", "2010.01.13"}, {"v2.2", "QVR7", "2010.09.30"},
    {"v2.4", "QVR8", "2013.11.10"}, {"v2.6", "QVR9", "2014.02.01"}, {"v3.0", "QVRx", "2022.09.19"},
    {"v3.1", "QVRa", "2022.10.25"},
};

// Returns a copy, so the constant table keeps its empty texts. The index must be a valid row, as
// it is not checked here.
TDocVerRow full_row(int i)
{
    TDocVerRow r = Qvr_Versions[i];
    r.VersionText.SetRaw(Row_Texts[i][0]);
    r.MagicText.SetRaw(Row_Texts[i][1]);
    r.Date.SetRaw(Row_Texts[i][2]);
    return r;
}

// Compares exactly four bytes, so the magic needs no terminator; an unknown magic gives -1. The
// row index found here also leads to the version, through the Version field of the same row.
int row_of_magic(const char* magic)
{
    for (int i = 0; i < Qvr_Version_Rows; ++i)
        if (std::memcmp(Qvr_Versions[i].Magic, magic, 4) == 0)
            return i;
    return -1;
}

// One string for the whole program, without a lock. Code that runs inside parallel_for must not
// set it: decode_page leaves its text in DecodedPage::Why and write_pages keeps a flag per page,
// and the calling thread turns them into the error text afterwards.
String g_error;

void set_error(const String& text)
{
    g_error = text;
}

// The smallest image section: marker, ID, name field, kind, frame length and mask length with both
// blocks empty, 273 bytes in all. read_header uses it to limit the image count by the file size.
constexpr int32_t Image_Section_Min = 4 + 4 + 256 + 1 + 4 + 4;
constexpr TColor Silver = 0x00C0C0C0;

// ---- sections --------------------------------------------------------------------------------------------

using qvr::Bmp_Head;
using qvr::Body;
using qvr::decode_body;
using qvr::encode_body;
using qvr::FileSink;
using qvr::put_body;
using qvr::read_body;
using qvr::Reader;

// ---- header ----------------------------------------------------------------------------------------------

struct Header
{
    // Stays null until read_header has found a layout; header_product dereferences it, so call
    // that only after read_header succeeded.
    const qvr::HeaderLayout* L = nullptr;
    std::vector<uint8_t> Bytes;
    int32_t Pages = 0, Images = 0;
    uint8_t Compression = 0;
};

// Leaves the stream just behind the header, where the next section starts. The counts it accepts
// are used later to size vectors, so the range checks here have to come before any use of them.
bool read_header(Reader& in, TDocVersion version, Header& h)
{
    h.L = qvr::Header_Layout(version);
    if (!h.L) {
        set_error("header: unknown version");
        return false;
    }
    in.s.SetPosition(0);
    if (!in.block(h.Bytes, h.L->Size)) {
        set_error("header: the file is shorter than its header");
        return false;
    }
    // The stored bytes must be inverted back before any field is taken out. In the v3.1 layout the
    // counts at 213 and 217 and the compression byte at 1,827 all lie inside the inverted range.
    Qvr_Invert_Block(h.Bytes.data(), h.L->Invert, 2);
    h.Pages = qvr::rd32(&h.Bytes[h.L->Pages]);
    h.Images = qvr::rd32(&h.Bytes[h.L->Images]);
    h.Compression = h.Bytes[h.L->Compression];
    if (h.Pages < 0 || h.Pages > Doc_Max_Pages) {
        set_error("header: page count " + std::to_string(h.Pages) + " outside 0..100");
        return false;
    }
    // A damaged count would otherwise make Qvr_Load allocate for images that cannot exist. A file
    // of 2,730 bytes may claim at most 2,730 / 273 = 10 images.
    if (h.Images < 0 || h.Images > in.size / Image_Section_Min) {
        set_error("header: image count " + std::to_string(h.Images) + " larger than the file can hold");
        return false;
    }
    // 0, 1 and 2 are the values Decode_Section has a branch for: plain bytes, run-length code and
    // LZHUF.
    if (h.Compression > 2) {
        set_error("header: unknown compression " + std::to_string(h.Compression));
        return false;
    }
    return true;
}

// Swaps 0 and 2 and leaves other values alone, so applying it twice gives the first value back.
uint8_t remap_unit(uint8_t u)
{
    return u == 0 ? 2 : u == 2 ? 0 : u;
}

// The product and vendor data the version's header holds, as the reader takes them.
void header_product(const Header& h, TPxProduct& product, TPxVendor& vendor, uint8_t& kind)
{
    const qvr::HeaderLayout& L = *h.L;
    const uint8_t* b = h.Bytes.data();
    // Both records are cleared first because the older layouts fill only some of their fields; the
    // rest must read as zero.
    std::memset(static_cast<void*>(&product), 0, sizeof(product));
    std::memset(static_cast<void*>(&vendor), 0, sizeof(vendor));
    kind = 66;
    // A negative offset means the layout has no such field. Layouts with a product offset hold
    // both records whole, so the vendor offset is used without a check of its own.
    if (L.Product >= 0) {
        std::memcpy(static_cast<void*>(&product), b + L.Product, sizeof(product));
        std::memcpy(static_cast<void*>(&vendor), b + L.Vendor, sizeof(vendor));
        kind = product.ProductKind;
        return;
    }
    // No product data in this header at all: the kind falls back to 66 and the size and code stay
    // zero.
    if (L.Kind < 0) {
        product.ProductKind = 66;
        return;
    }
    product.ProductKind = kind = b[L.Kind];
    // The length byte comes from the file, so it is capped at 10 characters before the copy: a
    // stored length of 200 copies 10 bytes.
    const uint8_t n = std::min<uint8_t>(b[L.Code], 10);
    product.ProductCode.Len = n;
    std::memcpy(product.ProductCode.Data, b + L.Code + 1, n);
    product.ProductWidth = qvr::rd32(b + L.Width);
    product.ProductHeight = qvr::rd32(b + L.Height);
    product.ProductUnit = static_cast<TUnit>(L.RemapUnit ? remap_unit(b[L.Unit]) : b[L.Unit]);
    if (L.Vendor >= 0)
        std::memcpy(static_cast<void*>(&vendor), b + L.Vendor, sizeof(vendor));
}

// ---- sessions ------------------------------------------------------------------------------------------

// Reads a session section of Size bytes (389 or 385) into Rec; the bytes produced (message 535 when that is
// not Size), -1 when the section itself is damaged.
int32_t read_session(Reader& in, uint8_t comp, int32_t size, std::vector<uint8_t>& rec)
{
    int32_t marker = 0, len = 0;
    std::vector<uint8_t> code;
    if (!in.i32(marker) || marker != Qvr_Marker_Session) {
        set_error("session: wrong marker");
        return -1;
    }
    if (!in.i32(len) || !in.block(code, len)) {
        set_error("session: length past the end of the file");
        return -1;
    }
    int32_t got;
    if (comp == 0) {
        // A plain section longer than the record is cut to the record's size without a message; a
        // shorter one falls through to the mismatch message below.
        got = std::min(len, size);
        rec.assign(code.begin(), code.begin() + got);
    } else {
        got = qvr::Decode_Section(comp, code.data(), len, rec, size);
    }
    if (got != size)
        Lang_Message_Box(535, 533, MB_OK | MB_ICONERROR);
    // Makes the record exactly Size bytes whatever was decoded, so callers can copy a full record
    // out of it. After a decoder failure it is all zeros.
    rec.resize(static_cast<size_t>(size), 0);
    // A decoder result of -1 becomes 0 here, because callers take a negative value for a damaged
    // section and stop.
    return std::max(got, 0);
}

// ---- pages -----------------------------------------------------------------------------------------------

struct RawPage
{
    // Both parts are kept as stored, still coded, so reading can go on in file order while
    // decoding is left to the worker threads.
    Body Preview;
    std::vector<uint8_t> Record;
};

// Reads marker, stored page number, preview and length-prefixed record without decoding. The
// stored number is only stepped over; the caller's index names the page in error texts.
bool read_page_raw(Reader& in, RawPage& raw, int32_t index)
{
    int32_t marker = 0, stored = 0, len = 0;
    const String where = "page " + std::to_string(index + 1) + ": ";
    if (!in.i32(marker) || marker != Qvr_Marker_Page) {
        set_error(where + "wrong marker");
        return false;
    }
    if (!in.i32(stored) || !read_body(in, raw.Preview)) {
        set_error(where + "preview past the end of the file");
        return false;
    }
    if (!in.i32(len) || !in.block(raw.Record, len)) {
        set_error(where + "record past the end of the file");
        return false;
    }
    return true;
}

// The outcome of one page, filled by a worker and read by the calling thread after the join. Why
// carries the error text because the shared one cannot be set from a worker.
struct DecodedPage
{
    bool Ok = false;
    bool WrongSize = false; // a current-layout record of another length
    String Why;
    TBitmap Preview;
    bool HasPreview = false;
};

// Runs on worker threads, so it touches only its arguments and shows no message. A preview that
// does not decode only clears HasPreview; the page itself succeeds or fails by its record.
void decode_page(TDocVersion version, uint8_t comp, const RawPage& raw, TPxPage& page, DecodedPage& out)
{
    std::memset(static_cast<void*>(&page), 0, sizeof(page));
    out.HasPreview = decode_body(raw.Preview, comp, out.Preview);
    const int32_t max = qvr::Page_Record_Max(version);
    std::vector<uint8_t> rec;
    int32_t got;
    // An uncompressed record is converted straight from the raw bytes, which saves a copy, but it
    // needs its own length check because Decode_Section is not there to apply the limit.
    if (comp == 0) {
        got = static_cast<int32_t>(raw.Record.size());
        if (got > max) {
            out.Why = "record larger than its layout";
            return;
        }
        out.Ok = qvr::Convert_Page(version, raw.Record.data(), got, page, out.Why);
    } else {
        got = qvr::Decode_Section(comp, raw.Record.data(), static_cast<int32_t>(raw.Record.size()), rec, max);
        if (got < 0) {
            out.Why = "record does not decode";
            return;
        }
        out.Ok = qvr::Convert_Page(version, rec.data(), got, page, out.Why);
    }
    // Set only when a record was decoded but Convert_Page refused it in a v3.0 or v3.1 file. The
    // early returns above leave it false, so a record over the limit or one that does not decode
    // fails without message 537.
    out.WrongSize = !out.Ok && (version == dvVer_30 || version == dvVer_31) && got >= 0;
}

// Null means the version's pages can be read. Qvr_Load uses the result unchecked for each layout
// that is not Convertible, so such a version needs a case here.
const char* unreadable_text(TDocVersion v)
{
    switch (v) {
    case dvVer_08:
        return "QVR v0.8 Found.";
    case dvVer_16:
        return "QVR v1.6 Found.";
    case dvVer_18:
        return "QVR v1.8 Found.";
    case dvVer_20:
        return "QVR v2.0 Found.";
    default:
        return nullptr;
    }
}

bool is_cover(uint8_t attr)
{
    return attr == ppaCoverSingle || attr == ppaCoverDouble;
}

// Hands a page read to the strip, or counts it as dropped.
void place_page(const TPxPage& page, const DecodedPage& dec, int32_t& skipped, bool skip_cover,
                TQvrLastPage* last, int32_t index, TQvrPreviews* previews)
{
    // Covers are dropped only when there is a preview strip: without one, skip_cover has no effect
    // and the count stays as it is. Dropped pages close the gap, so with page 0 dropped, pages 1
    // and 2 take the places 0 and 1.
    if (previews) {
        if (skip_cover && is_cover(page.Attr)) {
            ++skipped;
        } else {
            previews->Set_Thumb(index - skipped, page.Name.Get(), dec.Preview, Page_Size_Px(page), page.Attr);
            previews->Repaint();
        }
    }
    // Filled for a dropped cover as well, since this does not depend on the strip.
    if (last) {
        last->Bitmap.Assign(dec.Preview);
        last->Name = page.Name;
        last->Kind = page.Attr;
    }
}

// ---- images ----------------------------------------------------------------------------------------------

struct RawImage
{
    int32_t ID = 0;
    TFormat Kind = fmtJpg;
    std::string Name; // code page 949 as stored
    std::vector<uint8_t> Frame, Mask;
};

// -1 for a wrong marker; 0 for a damaged section; 1 read.
int read_image_raw(Reader& in, RawImage& img, bool invert, int32_t index)
{
    int32_t marker = 0, f = 0, m = 0;
    uint8_t name[256], kind = 0;
    const String where = "image " + std::to_string(index + 1) + ": ";
    if (!in.i32(marker))
        return set_error(where + "past the end of the file"), 0;
    if (marker != Qvr_Marker_Image)
        return set_error(where + "wrong marker"), -1;
    if (!in.i32(img.ID) || !in.bytes(name, 256) || !in.bytes(&kind, 1) || !in.i32(f) ||
        !in.block(img.Frame, f) || !in.i32(m) || !in.block(img.Mask, m))
        return set_error(where + "block length past the end of the file"), 0;
    // The name field is a length byte followed by 255 bytes, so even the largest length, 255,
    // stays inside the 256-byte buffer.
    img.Name.assign(reinterpret_cast<const char*>(name + 1), name[0]);
    // A kind byte past the last known format becomes fmtEtc instead of an enum value that does not
    // exist.
    img.Kind = kind <= fmtEtc ? static_cast<TFormat>(kind) : fmtEtc;
    // Each block is judged by its own length: a frame of 5,000 bytes has its first 300 inverted, a
    // mask of 200 bytes stays as read. The caller passes false for v0.6 files.
    if (invert) {
        Qvr_Invert_Block(img.Frame.data(), f, 2);
        Qvr_Invert_Block(img.Mask.data(), m, 2);
    }
    // An image without a frame is a damaged section, while an empty mask is normal.
    if (img.Frame.empty())
        return set_error(where + "no frame data"), 0;
    return 1;
}

// An ID is taken after each Next_ID call, including the one that returns false, because that call
// may still deliver the last ID; -1 stands for no ID and is left out. The ID set by First_ID
// itself is not collected.
std::vector<int32_t> store_ids(TObjFileDB& store)
{
    std::vector<int32_t> ids;
    int32_t id = -1;
    bool more = store.First_ID(id);
    while (more) {
        more = store.Next_ID(id);
        if (id != -1)
            ids.push_back(id);
    }
    return ids;
}

// 0 lets worker_count choose by the machine's cores, limited to 16. A count set through
// Qvr_Set_Threads is used as it is and may go up to 64.
unsigned g_threads = 0;

unsigned worker_count()
{
    return g_threads > 0 ? g_threads : std::clamp(Host_Usable_Cores(), 1u, 16u);
}

// Runs job(i) for i in [0, n) on the cores; each index is handled by exactly one thread.
template <class Job> void parallel_for(int32_t n, Job job)
{
    // No more threads than jobs are started. A zero or negative n gives 0 threads and the plain
    // loop below, which then does nothing.
    const unsigned threads = std::min<unsigned>(worker_count(), static_cast<unsigned>(std::max(n, 0)));
    if (threads <= 1) {
        for (int32_t i = 0; i < n; ++i)
            job(i);
        return;
    }
    std::atomic<int32_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            // fetch_add hands out each index once without a lock. Every thread draws one index
            // past the end before it stops: with 4 threads and 10 jobs the counter finishes at 14.
            for (int32_t i; (i = next.fetch_add(1)) < n;)
                job(i);
        });
    for (auto& th : pool)
        th.join();
}

// Writes the complete file to a temporary file in the target's folder and renames it over the target.
struct TempFile
{
    String Path;
    int Fd = -1;
    // Runs on every way out of a save. After a success replace_target has reset both members and
    // nothing happens; after a failure the descriptor is closed and the unfinished file removed,
    // so the old target is left as it was.
    ~TempFile()
    {
        if (Fd >= 0)
            ::close(Fd);
        if (!Path.empty())
            ::unlink(Path.c_str());
    }
};

// A save writes "<name>.save-XXXXXX" beside its target (mkstemp's six letters and digits), a name no user
// gives a file of their own.
constexpr char Save_Temp_Infix[] = ".save-";

// The temporary files of earlier saves of Name (of any design when Name is empty) that a killed program
// left in Folder: regular files of this user with the save's name that no running save holds locked. A save
// holds the lock on its own file for as long as it writes, so a second program saving the same design keeps
// its file.
void remove_stale_saves(const std::filesystem::path& Folder, const std::string& Name)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const size_t infix = std::strlen(Save_Temp_Infix);
    for (fs::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string leaf = it->path().filename().string();
        // Without a given name, whatever stands before the 12 characters of infix and suffix
        // counts as the name: "a.qvr.save-Ab12Cd" has 17 characters, so the name is the first 5. A
        // leaf of 12 characters or fewer gives 0 and is passed over.
        const size_t name_len = Name.empty() ? leaf.size() - std::min(leaf.size(), infix + 6) : Name.size();
        // The length test has to come first: the comparisons and the iterator arithmetic after it
        // rely on the leaf having exactly name, infix and six characters.
        if (name_len == 0 || leaf.size() != name_len + infix + 6 ||
            (!Name.empty() && leaf.compare(0, name_len, Name) != 0) ||
            leaf.compare(name_len, infix, Save_Temp_Infix) != 0 ||
            !std::all_of(leaf.begin() + long(name_len + infix), leaf.end(),
                         [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }))
            continue;
        const std::string file = it->path().string();
        // The lock test needs an open descriptor. O_NOFOLLOW refuses a symbolic link with a
        // matching name, and O_NONBLOCK keeps the open from hanging on a pipe with no writer.
        const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st
        {
        };
        // The checks go through the descriptor, not the name, so they describe the file that was
        // opened. LOCK_NB makes the lock of a running save show up as a failure instead of a wait,
        // and that file is kept.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(file.c_str());
        ::close(fd);
    }
}

} // namespace

void Qvr_Remove_Stale_Saves(const String& Folder)
{
    remove_stale_saves(std::filesystem::path(Folder), std::string());
}

namespace qvr {

// Undoes the coding of one section. The result is the number of bytes in Out, at most Max; -1
// leaves Out empty. Unlike read_session, a plain section longer than Max is refused and not cut.
int32_t Decode_Section(uint8_t Compression, const uint8_t* Code, int32_t Len, std::vector<uint8_t>& Out,
                       int32_t Max)
{
    Out.clear();
    if (Len < 0 || Max < 0)
        return -1;
    if (Compression == 0) {
        if (Len > Max)
            return -1;
        Out.assign(Code, Code + Len);
        return Len;
    }
    if (Compression == 1) {
        // Rle_Decode writes straight into the vector, so it gets its full size first and is cut to
        // the produced length afterwards; a failure cuts it to nothing.
        Out.resize(static_cast<size_t>(Max));
        const int32_t got = Rle_Decode(Code, Out.data(), Len, Max);
        Out.resize(static_cast<size_t>(std::max(got, 0)));
        return got;
    }
    if (Compression == 2) {
        // The decoder reads to the end of its input: it gets this section's bytes only.
        TMemoryStream in(std::vector<uint8_t>(Code, Code + Len)), out;
        TLZH lzh;
        lzh.InStream = &in;
        lzh.OutStream = &out;
        int32_t got;
        // Exceptions from the coder or the streams end here, because this runs on worker threads
        // for pages. Max also limits the size the stream's head may ask for, so a damaged head
        // cannot request a huge output.
        try {
            got = lzh.Decompress(Max);
        } catch (const std::exception&) {
            return -1;
        }
        if (got < 0)
            return -1;
        Out = std::move(out.Bytes());
        Out.resize(static_cast<size_t>(got));
        return got;
    }
    return -1;
}

// The counterpart of Decode_Section, also called on worker threads, so it reports only by its
// result and leaves the error text to the caller. With LZHUF an empty input is a success with an
// empty Out.
bool Encode_Section(uint8_t Compression, const uint8_t* Data, int32_t Len, std::vector<uint8_t>& Out)
{
    Out.clear();
    if (Compression == 0) {
        Out.assign(Data, Data + Len);
        return true;
    }
    if (Compression == 1) {
        // Rle_Encode refuses a buffer below this bound, even if the real code would fit, so the
        // worst case is allocated and the rest cut off.
        Out.resize(static_cast<size_t>(Rle_Encode_Bound(Len)));
        const int32_t n = Rle_Encode(Data, Out.data(), Len, static_cast<int64_t>(Out.size()));
        Out.resize(static_cast<size_t>(std::max(n, 0)));
        return n >= 0;
    }
    if (Compression == 2) {
        TMemoryStream in(std::vector<uint8_t>(Data, Data + Len)), out;
        TLZH lzh;
        lzh.InStream = &in;
        lzh.OutStream = &out;
        try {
            if (lzh.Compress(Len) < 0)
                return false;
        } catch (const std::exception&) {
            return false;
        }
        Out = std::move(out.Bytes());
        return true;
    }
    return false;
}

} // namespace qvr

const char Qvr_Banner_Text[] = "QVR document format (qvr)";
const char Qvr_Trailer_Text[] = "End of QVR document data, format version 2.2 ";
// The part of the trailer text without the version number. Qvr_Has_Trailer searches for this, so
// files with another number in their trailer are recognised too.
const char Qvr_Trailer_Prefix[] = "End of QVR document data, format version ";

// Counts over 64 are cut to 64, and 0 goes back to the automatic choice. The value is read without
// a lock, so set it while no load or save is running.
void Qvr_Set_Threads(unsigned Count)
{
    g_threads = std::min(Count, 64u);
}

// Refers to the shared text, which the next failing or starting operation overwrites; copy it if
// it is needed longer. Go by the functions' results and not by this text: a load that skipped an
// undecodable thumbnail can succeed with a text left here.
const String& Qvr_Last_Error()
{
    return g_error;
}

// Makes a white picture in the page's proportions with the longer side 120 pixels: 6 by 4 gives
// 120 by 80. A zero, negative or non-finite size gives 120 by 120, and the shorter side is at
// least 1 pixel for very long pages.
void Qvr_Blank_Preview(const TPxPage& Page, TBitmap& Bmp)
{
    const double w = Page.Size.Width, h = Page.Size.Height;
    int32_t pw = 120, ph = 120;
    if (std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0) {
        if (w >= h)
            ph = std::clamp(static_cast<int32_t>(std::nearbyint(120.0 * h / w)), 1, 120);
        else
            pw = std::clamp(static_cast<int32_t>(std::nearbyint(120.0 * w / h)), 1, 120);
    }
    Bmp.SetPixelFormat(pf32bit);
    Bmp.SetSize(pw, ph);
    // Sets all four bytes of each pixel to 255, opaque white, going through ScanLine so that
    // nothing is assumed about how the rows lie in memory.
    for (int32_t y = 0; y < ph; ++y)
        std::memset(Bmp.ScanLine(y), 0xFF, static_cast<size_t>(pw) * 4);
}

// Looks only at the magic, so a true result says nothing about the rest of the file. Row is all
// zeros when the file cannot be opened, is shorter than four bytes or has an unknown magic.
bool Qvr_Get_Version(const String& FileName, TDocVerRow& Row)
{
    std::memset(static_cast<void*>(&Row), 0, sizeof(Row));
    TFileStream f(FileName, fmOpenRead | fmShareDenyNone);
    char magic[4];
    if (!f.IsOpen() || !f.ReadBuffer(magic, 4))
        return false;
    const int i = row_of_magic(magic);
    if (i < 0)
        return false;
    Row = full_row(i);
    return true;
}

// The last row of the table has to be the version Qvr_Save writes. write_header puts its magic
// "QVRa" in as a literal, so a new version means changing both places.
void Qvr_Current_Version(TDocVerRow& Row)
{
    Row = full_row(Qvr_Version_Rows - 1);
}

// Searches only the last 1,024 bytes and puts the stream position back, so it can be called in the
// middle of a read. A file of 1,024 bytes or less counts as having no trailer.
bool Qvr_Has_Trailer(TStream& Stream)
{
    const int64_t size = Stream.Size(), at = Stream.Position();
    if (size <= 1024)
        return false;
    std::vector<char> tail(1024);
    Stream.SetPosition(size - 1024);
    const bool read = Stream.ReadBuffer(tail.data(), 1024);
    Stream.SetPosition(at);
    if (!read)
        return false;
    // A view with an explicit length, because the tail holds zero bytes that would end a C string
    // search too early.
    const std::string_view t(tail.data(), tail.size());
    return t.find(Qvr_Trailer_Prefix) != std::string_view::npos;
}

// ---- writer ----------------------------------------------------------------------------------------------

namespace {

// The header, inverted from byte 209: the banner, the format version, the page and image counts, a byte of
// noise, the product and vendor records and the compression.
void write_header(FileSink& out, const TPxDoc& Doc, int32_t pages, int32_t n_written, uint8_t Compression)
{
    std::vector<uint8_t> head(Qvr_Header_Size, 0);
    std::memcpy(head.data(), "QVRa", 4);
    // The length field counts what follows the magic and the field itself: 1,828 - 8 = 1,820.
    const int32_t head_len = Qvr_Header_Size - 8, two = 2;
    std::memcpy(static_cast<void*>(&head[4]), &head_len, 4);
    // A length byte and 200 characters fill the offsets 8..208, so the banner ends just before the
    // inverted range and stays readable in the file.
    ShortStr<200> banner;
    banner.SetRaw(Qvr_Banner_Text);
    std::memcpy(static_cast<void*>(&head[8]), &banner, sizeof(banner));
    std::memcpy(static_cast<void*>(&head[209]), &two, 4);
    std::memcpy(static_cast<void*>(&head[213]), &pages, 4);
    std::memcpy(static_cast<void*>(&head[217]), &n_written, 4);
    // A new value from 0 to 255 for each save, so two saves of the same document can differ in
    // this byte.
    const int32_t noise = static_cast<int32_t>(std::random_device{}() & 0xFF);
    std::memcpy(static_cast<void*>(&head[221]), &noise, 4);
    // The product record has the 363 bytes from 225 to 587 and the vendor record the 1,239 bytes
    // from 588 to 1,826. A larger type would run into the next field, so the offsets here and in
    // the reader's layout belong together.
    std::memcpy(static_cast<void*>(&head[225]), &Doc.Info.Product, sizeof(TPxProduct));
    std::memcpy(static_cast<void*>(&head[588]), &Doc.Info.Vendor, sizeof(TPxVendor));
    head[1827] = Compression;
    // Has to come last: any field written after it into the range from 209 on would be stored
    // without inversion and read back wrong.
    Qvr_Invert_Block(head.data(), qhV22, 1);
    out.put(head.data(), head.size());
}

// The session record, coded as the sections are.
bool write_session(FileSink& out, const TPxDoc& Doc, uint8_t Compression)
{
    std::vector<uint8_t> code;
    // The first bytes of the Info structure are the record itself, so its member order and packing
    // are part of the file format.
    if (!qvr::Encode_Section(Compression, reinterpret_cast<const uint8_t*>(&Doc.Info),
                             Doc_Session_Record_Size, code)) {
        set_error("save: session does not encode");
        return false;
    }
    out.i32(Qvr_Marker_Session);
    out.i32(static_cast<int32_t>(code.size()));
    out.put(code.data(), code.size());
    return true;
}

// The design's thumbnail (a blank preview of the first page when none is given), framed in silver.
void write_thumbnail(FileSink& out, const TPxDoc& Doc, TBitmap* Thumbnail)
{
    TBitmap blank_thumb;
    TBitmap* thumb = Thumbnail;
    if (!thumb || thumb->Empty()) {
        Qvr_Blank_Preview(Doc.Pages[0], blank_thumb);
        thumb = &blank_thumb;
    }
    // From here on the caller's own bitmap is changed when one was given: it becomes 32-bit and
    // gets the frame drawn into its outermost pixels.
    Bmp_Force32(thumb);
    {
        const int w = thumb->Width(), h = thumb->Height();
        TCanvas* c = thumb->Canvas();
        c->FillRect(TRect{0, 0, w, 1}, Silver);
        c->FillRect(TRect{0, h - 1, w, h}, Silver);
        c->FillRect(TRect{0, 0, 1, h}, Silver);
        c->FillRect(TRect{w - 1, 0, w, h}, Silver);
        c->Release();
    }
    Body thumb_body;
    // Stored without compression whatever the document uses; Qvr_Load passes 0 when it reads the
    // thumbnail for the same reason.
    encode_body(*thumb, 0, thumb_body);
    out.i32(Qvr_Marker_Thumbnail);
    // The length covers the code and 12 more bytes, so 14,400 bytes of code give 14,412. Qvr_Load
    // uses it to step over a thumbnail that does not decode and refuses a value below 12.
    out.i32(static_cast<int32_t>(thumb_body.Code.size()) + 12);
    put_body(out, thumb_body);
}

// Every page's preview and record. Pages are coded a batch at a time on all cores and written in page order.
bool write_pages(FileSink& out, const TPxDoc& Doc, int32_t pages, uint8_t Compression, TQvrPreviews* Previews,
                 TProgressOSX* Progress, int32_t& step)
{
    // Each section is the same bytes whichever thread coded it.
    const int32_t batch = static_cast<int32_t>(worker_count());
    // One page buffer for each slot of a batch, reused by the following batches. A worker uses the
    // buffer of its slot k, so no two jobs share one.
    std::vector<TPxPage*> work(static_cast<size_t>(std::min(batch, std::max(pages, 1))));
    for (auto& p : work)
        if (!(p = Page_Alloc())) {
            for (auto& q : work)
                Page_Free(q);
            set_error("save: out of memory for the page buffers");
            return false;
        }
    std::vector<TBitmap*> previews(static_cast<size_t>(pages), nullptr);
    // Owns the generated previews while the other vector only points to them. All thumbnails are
    // fetched here on the calling thread, before any worker starts.
    std::vector<std::unique_ptr<TBitmap>> blanks(static_cast<size_t>(pages));
    for (int32_t i = 0; i < pages; ++i) {
        previews[i] = Previews ? Previews->Get_Thumb_Bitmap(i) : nullptr;
        if (!previews[i] || previews[i]->Empty()) {
            blanks[i] = std::make_unique<TBitmap>();
            Qvr_Blank_Preview(Doc.Pages[i], *blanks[i]);
            previews[i] = blanks[i].get();
        }
    }
    bool coded = true;
    // Only one batch of coded pages is in memory at a time: 20 pages with 8 workers go out as 8, 8
    // and 4. A write error also ends the loop, but this function does not report it.
    for (int32_t first = 0; first < pages && coded && out.ok(); first += batch) {
        const int32_t n = std::min(batch, pages - first);
        std::vector<Body> bodies(static_cast<size_t>(n));
        std::vector<std::vector<uint8_t>> recs(static_cast<size_t>(n));
        // A vector of char and not of bool: vector<bool> packs several flags into one byte, and
        // threads setting neighbouring flags would race.
        std::vector<char> ok(static_cast<size_t>(n), 0);
        parallel_for(n, [&](int32_t k) {
            Page_Copy_For_Save(Doc.Pages[first + k], *work[k]);
            ok[k] = encode_body(*previews[first + k], Compression, bodies[k]) &&
                    qvr::Encode_Section(Compression, reinterpret_cast<const uint8_t*>(work[k]),
                                        sizeof(TPxPage), recs[k]);
        });
        // Written strictly by index after the batch has finished, so the file does not depend on
        // which worker was faster. Pages written before a failing one do no harm, since the
        // temporary file is then thrown away.
        for (int32_t k = 0; k < n; ++k) {
            if (!ok[k]) {
                coded = false;
                set_error("save: page " + std::to_string(first + k + 1) + " does not encode");
                break;
            }
            out.i32(Qvr_Marker_Page);
            out.i32(first + k);
            put_body(out, bodies[k]);
            out.i32(static_cast<int32_t>(recs[k].size()));
            out.put(recs[k].data(), recs[k].size());
            TProgressOSX::Progress_Step(Progress, ++step, QString());
        }
    }
    for (auto& p : work)
        Page_Free(p);
    return coded;
}

// The photos the design uses, each with its frame and mask blocks (the first bytes of a long block inverted).
void write_images(FileSink& out, TObjFileDB& Store, const std::vector<int32_t>& used, TProgressOSX* Progress,
                  int32_t& step)
{
    for (int32_t id : used) {
        const TFileDB_Item* e = Store.Find(id);
        if (!e)
            continue;
        out.i32(Qvr_Marker_Image);
        out.i32(e->ID);
        out.put(&e->Name, sizeof(e->Name));
        const uint8_t kind = fmtJpg;
        out.put(&kind, 1);
        for (const std::vector<uint8_t>* block : {&e->FrameData, &e->MaskData}) {
            const int32_t len = static_cast<int32_t>(block->size());
            out.i32(len);
            // The first 300 bytes are inverted in a local copy because the store's data must stay
            // as it is. The full length is passed on, since the 300-byte test looks at it: a block
            // of 1,000 bytes goes out as 300 inverted and 700 plain bytes.
            if (len >= Qvr_Image_Invert_Len) {
                uint8_t first[Qvr_Image_Invert_Len];
                std::memcpy(first, block->data(), Qvr_Image_Invert_Len);
                Qvr_Invert_Block(first, len, 1);
                out.put(first, Qvr_Image_Invert_Len);
                out.put(block->data() + Qvr_Image_Invert_Len, block->size() - Qvr_Image_Invert_Len);
            } else {
                out.put(block->data(), block->size());
            }
        }
        TProgressOSX::Progress_Step(Progress, ++step, QString());
    }
}

// The closing ramp of 128 bytes and the trailer text.
void write_trailer(FileSink& out)
{
    uint8_t ramp[128];
    for (int i = 0; i < 128; ++i)
        ramp[i] = static_cast<uint8_t>(i);
    out.put(ramp, sizeof(ramp));
    out.put(Qvr_Trailer_Text, std::strlen(Qvr_Trailer_Text));
}

// Makes the finished temporary file the target: written through, renamed over the target, the folder synced.
bool replace_target(FileSink& out, TempFile& tmp, const String& FileName, const std::filesystem::path& folder)
{
    // The data must be on disk before the rename; otherwise a power failure could leave the
    // target's name on a file whose contents were never written.
    if (!out.flush() || ::fsync(tmp.Fd) != 0) {
        set_error("save: writing " + FileName + " failed");
        return false;
    }
    ::close(tmp.Fd);
    // Keeps the TempFile destructor from closing the number a second time, when it may already
    // belong to another open file.
    tmp.Fd = -1;
    // The temporary file lies in the target's own folder, so this is a rename within one file
    // system: other programs see either the old file or the new one. If it fails, Path is still
    // set and the destructor removes the temporary file.
    if (::rename(tmp.Path.c_str(), FileName.c_str()) != 0) {
        set_error("save: cannot replace " + FileName);
        return false;
    }
    tmp.Path.clear();
    // Makes the rename itself durable. The new file is already in place, so a failure here is
    // ignored.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace

// The sections must go out in the order Qvr_Load reads them, since there is no directory of
// offsets in the file. Each early return after the temporary file exists leaves the old target
// untouched.
bool Qvr_Save(const String& FileName, const TPxDoc& Doc, TObjFileDB& Store, bool WithImages,
              TProgressOSX* Progress, uint8_t Compression, TQvrPreviews* Previews, TBitmap* Thumbnail)
{
    set_error("");
    if (Compression > 2 || Doc.Info.PageCount < 0 || Doc.Info.PageCount > Doc_Max_Pages) {
        set_error("save: page count or compression out of range");
        return false;
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path target(FileName);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // A failure is not looked at here; it shows when the temporary file cannot be created in the
    // folder.
    fs::create_directories(folder, ec);

    std::unordered_set<int32_t> in_doc;
    Doc_Used_Images(Doc, in_doc);
    std::vector<int32_t> used;
    // Goes through the store and not through the set, whose order is unspecified, so images are
    // written in the order the store lists them. IDs the document uses but the store lacks are
    // left out of the count too.
    for (int32_t id : store_ids(Store))
        if (in_doc.count(id))
            used.push_back(id);
    const int32_t n_images = static_cast<int32_t>(used.size());
    const int32_t pages = Doc.Info.PageCount;
    // One step for each image and page, and two for the session and the thumbnail: 10 pages and 5
    // images make 17.
    TProgressOSX::Progress_Start(Progress, n_images + pages + 2, QString());
    int32_t step = 0;

    remove_stale_saves(folder, target.filename().string());
    TempFile tmp;
    std::string templ = (folder / (target.filename().string() + Save_Temp_Infix + "XXXXXX")).string();
    // mkstemp replaces the six X in the string itself, hence the writable buffer, and creates the
    // file under a name that did not exist.
    tmp.Fd = ::mkstemp(templ.data());
    if (tmp.Fd < 0) {
        set_error("save: cannot create a file in " + folder.string());
        return false;
    }
    // Set only after success, so a failed creation has nothing to remove. mkstemp gives the file
    // mode 0600, so the mode is widened below to let other users read the saved document.
    tmp.Path = templ;
    ::flock(tmp.Fd, LOCK_EX | LOCK_NB); // ours until it is renamed or removed
    ::fchmod(tmp.Fd, 0644);
    FileSink out(tmp.Fd);

    write_header(out, Doc, pages, WithImages ? n_images : 0, Compression);
    if (!write_session(out, Doc, Compression))
        return false;
    TProgressOSX::Progress_Step(Progress, ++step, QString());
    write_thumbnail(out, Doc, Thumbnail);
    TProgressOSX::Progress_Step(Progress, ++step, QString());
    if (!write_pages(out, Doc, pages, Compression, Previews, Progress, step))
        return false;
    if (WithImages)
        write_images(out, Store, used, Progress, step);
    write_trailer(out);
    if (!replace_target(out, tmp, FileName, folder))
        return false;
    TProgressOSX::Progress_End(Progress);
    return true;
}

// ---- single-section readers ------------------------------------------------------------------------------

bool Qvr_Read_Session(TStream& Stream, TPxDocInfo& Info, uint8_t Compression)
{
    Reader in(Stream);
    std::vector<uint8_t> rec;
    if (read_session(in, Compression, Doc_Session_Record_Size, rec) < 0)
        return false;
    std::memcpy(static_cast<void*>(&Info), rec.data(), Doc_Session_Record_Size);
    return true;
}

bool Qvr_Read_Thumbnail(TStream& Stream, TBitmap* Bitmap, uint8_t Compression)
{
    Reader in(Stream);
    int32_t marker = 0, skip = 0;
    if (!in.i32(marker) || marker != Qvr_Marker_Thumbnail) {
        Lang_Message_Box(536, 533, MB_OK | MB_ICONERROR);
        set_error("thumbnail: wrong marker");
        return false;
    }
    Body body;
    if (!in.i32(skip) || !read_body(in, body)) {
        set_error("thumbnail: past the end of the file");
        return false;
    }
    // Without a target bitmap the picture is still decoded, so the result tells whether the
    // section is good.
    TBitmap dropped;
    if (!decode_body(body, Compression, Bitmap ? *Bitmap : dropped)) {
        set_error("thumbnail: picture does not decode");
        return false;
    }
    return true;
}

bool Qvr_Read_Page(const char (&Magic)[4], TStream& Stream, TPxPage& Page, int32_t& Skipped, bool SkipCover,
                   uint8_t Compression, TQvrLastPage* Last, int32_t Index, TQvrPreviews* Previews)
{
    std::memset(static_cast<void*>(&Page), 0, sizeof(Page));
    const int row = row_of_magic(Magic);
    // An unknown magic is treated as the newest version instead of being refused.
    const TDocVersion version = row < 0 ? dvVer_31 : static_cast<TDocVersion>(Qvr_Versions[row].Version);
    Reader in(Stream);
    RawPage raw;
    // The whole section is read before the version is judged, so the stream stands behind this
    // page even if its version turns out to be unreadable.
    if (!read_page_raw(in, raw, Index))
        return false;
    if (const char* text = unreadable_text(version)) {
        Lang_Message_Box_Text(Utf8_To_Utf16(text), u"Error", MB_OK | MB_ICONERROR);
        set_error("page " + std::to_string(Index + 1) + ": " + text);
        return false;
    }
    DecodedPage dec;
    decode_page(version, Compression, raw, Page, dec);
    if (!dec.Ok) {
        if (dec.WrongSize)
            Lang_Message_Box(537, 533, MB_OK | MB_ICONERROR);
        set_error("page " + std::to_string(Index + 1) + ": " + dec.Why);
        // The conversion may have filled part of the page before it failed; the caller gets an
        // empty page instead.
        std::memset(static_cast<void*>(&Page), 0, sizeof(Page));
        return false;
    }
    place_page(Page, dec, Skipped, SkipCover, Last, Index, Previews);
    return true;
}

int32_t Qvr_Read_Image(TStream& Stream, int32_t NewID, TObjFileDB& Store)
{
    Reader in(Stream);
    RawImage img;
    // Blocks are taken as inverted, so this does not suit the images of a v0.6 file. The fixed
    // index makes error texts speak of image 1.
    if (read_image_raw(in, img, true, 0) != 1)
        return -1;
    // 0 keeps the ID stored in the file. The result is the ID used, or -1 when the section is
    // damaged or the store refuses the image.
    const int32_t id = NewID != 0 ? NewID : img.ID;
    return Store.Add_Raw_Blocks(id, img.Name, img.Kind, std::move(img.Frame), std::move(img.Mask)) ? id : -1;
}

namespace {

// Moves the stream: it stands at offset 4 afterwards. read_header goes back to 0 itself, so the
// order of the two calls is harmless. A stream shorter than four bytes is dvUnknown.
TDocVersion stream_version(TStream& s)
{
    char magic[4];
    s.SetPosition(0);
    if (!s.ReadBuffer(magic, 4))
        return dvUnknown;
    const int row = row_of_magic(magic);
    return row < 0 ? dvUnknown : static_cast<TDocVersion>(Qvr_Versions[row].Version);
}

// Reads the header of the layout the reader is for; the session's size follows the file's own version
// among those that share the header (a v1.8 file has a 385-byte session, a v2.0 file 389 bytes).
bool read_info(TStream& Stream, TDocVersion version, TQvrInfo& Info, TPxDocInfo& Session)
{
    const TDocVersion own = stream_version(Stream);
    const qvr::HeaderLayout* want = qvr::Header_Layout(version);
    const qvr::HeaderLayout* mine = qvr::Header_Layout(own);
    // Only a version with the same header size and inversion may replace the requested one.
    // Otherwise the header is read in the requested layout, whatever the file's magic says.
    if (mine && want && mine->Size == want->Size && mine->Invert == want->Invert)
        version = own;
    Reader in(Stream);
    Header h;
    if (!read_header(in, version, h))
        return false;
    Info.PageCount = h.Pages;
    Info.ImageCount = h.Images;
    Info.Compression = h.Compression;
    header_product(h, Info.Product, Info.Vendor, Info.ProductKind);
    if (h.L->Kind >= 0) {
        // Raw header bytes for callers that know the old form: 20 bytes from the kind on, then the
        // unit as stored, before any remapping.
        std::memcpy(Info.OldProduct, &h.Bytes[h.L->Kind], 20);
        Info.OldProduct[20] = h.Bytes[h.L->Unit];
    }
    std::vector<uint8_t> rec;
    // A layout without a session size of its own gets the current record size.
    const int32_t size = h.L->SessionSize > 0 ? h.L->SessionSize : Doc_Session_Record_Size;
    if (read_session(in, h.Compression, size, rec) < 0)
        return false;
    if (size == Doc_Old_Info_Size) {
        uint8_t old[Doc_Old_Info_Size];
        std::memcpy(old, rec.data(), Doc_Old_Info_Size);
        Doc_Info_From_Old(old, Session);
    } else {
        std::memcpy(static_cast<void*>(&Session), rec.data(), Doc_Session_Record_Size);
    }
    return true;
}

} // namespace

// This and the three readers below differ only in the layout they fall back on when the file's own
// header does not match.
bool Qvr_Read_Info_V20(TStream& Stream, TQvrInfo& Info, TPxDocInfo& Session)
{
    return read_info(Stream, dvVer_20, Info, Session);
}
bool Qvr_Read_Info_V22(TStream& Stream, TQvrInfo& Info, TPxDocInfo& Session)
{
    return read_info(Stream, dvVer_22, Info, Session);
}
bool Qvr_Read_Info_V26(TStream& Stream, TQvrInfo& Info, TPxDocInfo& Session)
{
    return read_info(Stream, dvVer_26, Info, Session);
}
bool Qvr_Read_Info_V31(TStream& Stream, TQvrInfo& Info, TPxDocInfo& Session)
{
    return read_info(Stream, dvVer_31, Info, Session);
}

bool Qvr_Read_Doc_Info(const String& FileName, int32_t& PageCount, int32_t& ImageCount, TPxVendor& Vendor,
                       TPxProduct& Product)
{
    // These defaults remain when the file cannot be opened or its magic or header is bad: one page
    // of 4 by 6. ImageCount has no default, so use it only after a true result.
    PageCount = 1;
    std::memset(static_cast<void*>(&Product), 0, sizeof(Product));
    std::memset(static_cast<void*>(&Vendor), 0, sizeof(Vendor));
    Product.ProductKind = 66;
    Product.ProductCode.SetRaw("0000");
    Product.ProductWidth = 4;
    Product.ProductHeight = 6;
    Product.ProductUnit = static_cast<TUnit>(2);
    TFileStream f(FileName, fmOpenRead | fmShareDenyNone);
    if (!f.IsOpen())
        return false;
    const TDocVersion v = stream_version(f);
    if (v == dvUnknown)
        return false;
    Reader in(f);
    Header h;
    if (!read_header(in, v, h))
        return false;
    PageCount = h.Pages;
    ImageCount = h.Images;
    // For v0.6 the defaults are kept, because header_product would clear them first.
    if (v != dvVer_06) {
        uint8_t kind;
        header_product(h, Product, Vendor, kind);
    }
    return true;
}

// ---- loading ---------------------------------------------------------------------------------------------

namespace {

// Holds everything read until the load can no longer fail. It owns the page buffers and frees them
// on each way out; slots not yet allocated are null and go to Page_Free as well.
struct Staged
{
    TPxDocInfo Info{};
    std::vector<TPxPage*> Pages;
    std::vector<RawImage> Images;
    ~Staged()
    {
        for (auto& p : Pages)
            Page_Free(p);
    }
};

// Mode 1 drops each cover, mode 2 each cover after the first, other modes none. With covers at
// pages 0 and 5, mode 2 keeps page 0 and drops page 5.
bool skip_cover_for(uint8_t mode, bool cover_seen)
{
    return mode == 1 || (mode == 2 && cover_seen);
}

} // namespace

namespace {
// Tells a false result of Qvr_Load with a loaded document from a real failure. Each load resets it
// at its start.
bool last_load_incomplete = false;
}

bool Qvr_Last_Load_Incomplete()
{
    return last_load_incomplete;
}

// A false result usually means that document and store are unchanged. The exception is a file from
// v2.2 on without its trailer: its contents are loaded in full, the result is still false, and
// Qvr_Last_Load_Incomplete returns true.
bool Qvr_Load(const String& FileName, TPxDoc& Doc, TObjFileDB& Store, uint8_t Mode, uint8_t& ProductKind,
              TProgressOSX* Progress, TQvrPreviews* Previews, TBitmap* Thumbnail)
{
    last_load_incomplete = false;
    ProductKind = 66;
    set_error("");
    TFileStream f(FileName, fmOpenRead | fmShareDenyNone);
    if (!f.IsOpen()) {
        set_error("open: " + FileName + " cannot be read");
        return false;
    }
    const TDocVersion v = stream_version(f);
    if (v == dvUnknown) {
        Lang_Message_Box(534, 533, MB_OK | MB_ICONERROR);
        set_error("header: not a document file");
        return false;
    }
    // Used without a null check, so each version in the table needs a header layout.
    const qvr::HeaderLayout* layout = qvr::Header_Layout(v);
    // Versions whose page records have no known layout are refused whole: opened as empty pages, the next
    // save would write over the user's document.
    if (!layout->Convertible) {
        Lang_Message_Box_Text(Utf8_To_Utf16(unreadable_text(v)), u"Error", MB_OK | MB_ICONERROR);
        set_error(String("pages: ") + unreadable_text(v) + " Its page records cannot be read.");
        return false;
    }
    bool complete = true;
    // Files before v2.0 are not checked for a trailer. A v2.0 file without one is refused here,
    // while later ones are still loaded and reported at the end.
    if (v >= dvVer_20) {
        complete = Qvr_Has_Trailer(f);
        if (v == dvVer_20 && !complete) {
            set_error("trailer: the file is incomplete");
            return false;
        }
    }
    Reader in(f);
    Header h;
    if (!read_header(in, v, h))
        return false;

    Staged st;
    // Starts from the present values, so members that neither the header nor the session record
    // covers keep what the document had.
    st.Info = Doc.Info;
    uint8_t kind = 66;
    header_product(h, st.Info.Product, st.Info.Vendor, kind);
    st.Info.PageCount = h.Pages;

    // The session record.
    if (v == dvVer_06) {
        // The v0.6 session lies inside the header. It is converted into a copy and only the
        // session part is taken back, so the members behind it keep what header_product and the
        // document gave them.
        TPxDocInfo tmp = st.Info;
        uint8_t old[Doc_Old_Info_Size];
        std::memcpy(old, &h.Bytes[layout->Session], Doc_Old_Info_Size);
        Doc_Info_From_Old(old, tmp);
        std::memcpy(static_cast<void*>(&st.Info), &tmp, Doc_Session_Record_Size);
    } else {
        std::vector<uint8_t> rec;
        if (read_session(in, h.Compression, layout->SessionSize, rec) < 0)
            return false;
        if (layout->SessionSize == Doc_Old_Info_Size) {
            uint8_t old[Doc_Old_Info_Size];
            std::memcpy(old, rec.data(), Doc_Old_Info_Size);
            Doc_Info_From_Old(old, st.Info);
        } else {
            std::memcpy(static_cast<void*>(&st.Info), rec.data(), Doc_Session_Record_Size);
        }
    }

    TBitmap thumb;
    bool have_thumb = false;
    if (v != dvVer_06) {
        // Qvr_Read_Thumbnail may stop anywhere in the section, so the start is kept for reading
        // the marker and length again.
        const int64_t at = f.Position();
        have_thumb = Qvr_Read_Thumbnail(f, &thumb, 0);
        if (!have_thumb) {
            int32_t marker = 0;
            f.SetPosition(at);
            // A thumbnail that is there but does not decode is skipped; a missing one is a damaged file.
            int32_t skip = 0;
            // The length must hold at least the 12 bytes counted with the code and must not reach
            // past the end; only then can the section be skipped and the pages found behind it.
            if (!in.i32(marker) || marker != Qvr_Marker_Thumbnail || !in.i32(skip) || skip < 12 ||
                skip > in.left()) {
                set_error("thumbnail: section damaged");
                return false;
            }
            f.Seek(skip, soCurrent);
        }
    }

    TProgressOSX::Progress_Start(Progress, h.Pages + h.Images, QString());
    int32_t step = 0;

    // Page sections are read in file order, decoded on all cores, then placed in order.
    std::vector<RawPage> raws(static_cast<size_t>(h.Pages));
    for (int32_t i = 0; i < h.Pages; ++i)
        if (!read_page_raw(in, raws[i], i))
            return false;
    st.Pages.assign(static_cast<size_t>(h.Pages), nullptr);
    // All buffers are allocated before the workers start, so running out of memory is reported on
    // the calling thread, and Staged frees what was allocated.
    for (auto& p : st.Pages)
        if (!(p = Page_Alloc())) {
            set_error("pages: out of memory");
            return false;
        }
    std::vector<DecodedPage> decs(static_cast<size_t>(h.Pages));
    parallel_for(h.Pages, [&](int32_t i) {
        decode_page(v, h.Compression, raws[i], *st.Pages[i], decs[i]);
        // Frees the coded bytes as soon as the page is decoded, so the raw and decoded forms of
        // all pages are not held together to the end.
        raws[i] = RawPage();
    });
    // Checked in page order after the join, so the error names the first bad page whichever worker
    // finished first. One bad page refuses the whole load.
    for (int32_t i = 0; i < h.Pages; ++i)
        if (!decs[i].Ok) {
            if (decs[i].WrongSize)
                Lang_Message_Box(537, 533, MB_OK | MB_ICONERROR);
            set_error("page " + std::to_string(i + 1) + ": " + decs[i].Why);
            return false;
        }

    // Images.
    st.Images.resize(static_cast<size_t>(h.Images));
    for (int32_t i = 0; i < h.Images; ++i)
        if (read_image_raw(in, st.Images[i], v != dvVer_06, i) != 1)
            return false;

    // Everything is read: the document and the store change from here on.
    Doc_Clear_PiPs(Doc);
    Store.Clear();
    Doc_Reset_Mouse(Doc_Mouse, false);
    // Set only now; a load that failed earlier leaves the caller with 66.
    ProductKind = kind;
    Doc.Info = st.Info;
    int32_t skipped = 0;
    bool cover_seen = false;
    for (int32_t i = 0; i < h.Pages; ++i) {
        TPxPage& page = *st.Pages[i];
        // Page records of v1.2 to v1.6 can come without a resolution; those pages get 300 dpi.
        if (v == dvVer_12 || v == dvVer_14 || v == dvVer_16)
            if (page.Size.Dpi < 0.001f)
                page.Size.Dpi = 300.0f;
        const int32_t before = skipped;
        place_page(page, decs[i], skipped, skip_cover_for(Mode, cover_seen), nullptr, i, Previews);
        // An unchanged count means the page was kept. With a preview strip, mode 1 and covers at 0
        // and 3 of four pages, pages 1 and 2 go to places 0 and 1.
        if (skipped == before)
            std::memcpy(&Doc.Pages[i - skipped], &page, sizeof(TPxPage));
        // Set after the page was placed, so that in mode 2 the first cover is judged as not yet
        // seen and is kept.
        if (is_cover(page.Attr))
            cover_seen = true;
        TProgressOSX::Progress_Step(Progress, ++step, QString());
    }
    // Replaces any count the session record brought along: four pages with two dropped covers
    // leave 2.
    Doc.Info.PageCount = h.Pages - skipped;
    for (RawImage& img : st.Images) {
        Store.Add_Raw_Blocks(img.ID, img.Name, img.Kind, std::move(img.Frame), std::move(img.Mask));
        TProgressOSX::Progress_Step(Progress, ++step, QString());
    }
    Store.Reset_Counter();
    if (Thumbnail && have_thumb)
        Thumbnail->Assign(thumb);
    TProgressOSX::Progress_End(Progress);
    if (!complete) {
        set_error("trailer: the file is incomplete");
        last_load_incomplete = v >= dvVer_22;
    }
    // Without the trailer the result is false although the document has been replaced, so a caller
    // has to ask Qvr_Last_Load_Incomplete before treating it as a failed load.
    return v >= dvVer_22 ? complete : true;
}

void Page_Load_Images(TPxDoc& Doc, TObjFileDB& Store, int32_t PageIndex, TProgressOSX* Progress)
{
    if (PageIndex < 0 || PageIndex >= Doc.Info.PageCount || PageIndex >= Doc_Max_Pages)
        return;
    TPxPage& page = Doc.Pages[PageIndex];
    // Written back into the page, so a damaged count is also corrected for later users of the page
    // and the loops below stay inside the object array.
    page.ObjCount = std::clamp(page.ObjCount, 0, Page_Repair_Max_Objs);
    // Calls fn for each window that has an image. It is run twice, once to count for the progress
    // bar and once to load, so both passes select the same windows.
    auto windows = [&](auto fn) {
        for (int32_t o = 0; o < page.ObjCount; ++o) {
            TPxObj& obj = page.Objs[o];
            // LastPiP is an index and not a count: 2 visits the windows 0, 1 and 2. A negative
            // value is raised to 0, so the first window is still looked at.
            const int32_t last = std::clamp(obj.LastPiP, 0, Obj_Max_PiPs - 1);
            for (int32_t w = 0; w <= last; ++w)
                if (obj.PiPs[w].ImgID != -1)
                    fn(obj.PiPs[w]);
        }
    };
    int32_t total = 0;
    windows([&](TPxPiP&) { ++total; });
    TProgressOSX::Progress_Start(Progress, total, QString());
    int32_t step = 0;
    windows([&](TPxPiP& pip) {
        TBitmap* bmp = Bmp_Handle_Get(pip.Bitmap);
        TBitmap* mask = nullptr;
        // Noted before Get_Bitmap, which may supply the bitmap: only a window that had none needs
        // a new handle, an existing bitmap keeps its own.
        const bool fresh = bmp == nullptr;
        bool has_mask = false;
        String name;
        Store.Get_Bitmap(pip.ImgID, name, bmp, mask, pip.Efts, pip.DimWH, has_mask);
        if (fresh)
            pip.Bitmap = Bmp_Handle_New(bmp);
        // The old mask goes in any case, as the image loaded now may have none.
        Bmp_Handle_Free(pip.Mask);
        if (mask)
            pip.Mask = Bmp_Handle_New(mask);
        std::string upper = name;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // A JPEG carries no alpha channel, so without a mask the bitmap is made fully opaque. The
        // name is compared in upper case and ".JP" matches both "photo.jpg" and "photo.JPEG".
        if (upper.find(".JP") != std::string::npos && !mask)
            Bmp_Set_Alpha(bmp, 255);
        TProgressOSX::Progress_Step(Progress, ++step, QString());
    });
    TProgressOSX::Progress_End(Progress);
}
