// The JPEG codec: library plumbing, decoding with scale and orientation, the error picture and encoding.
#include "VCL_JpegTurbo.h"

#include "Host.h"
#include "SafeFile.h"
#include "VCL_JpegTurbo_Lib.h"
#include "_xGraphics.h"
#include "_xGraphics_CMS.h"
#include "_xSystem_Win.h"

#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <jerror.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

// The error, the kind and the pseudo-RGBA request are kept per thread, so pictures decoded at the
// same time on different threads do not overwrite each other's results.
thread_local TJpegError Jpg_Last_Error;
// The outcome of this thread's last decode: 0 for a failure, 1 for a gray picture, 2 for colour
// (converted CMYK included), 3 for four-channel data left as it was decoded.
thread_local int32_t Jpg_Last_Kind = 0;
std::atomic<TJpegTOrient> Jpg_Orient_Request{jtoAuto};

const char Jpg_Comment_Plain[] = "Pelworth Jpeg Optimizer v1.0";
const char Jpg_Comment_Pseudo_Rgba[] = "Pelworth Jpeg Optimizer v1.0 ColorSpace:PseudoRGBA";
// Both sizes count the closing zero byte, which Jpg_Encode writes into the comment marker too. The
// assertion stops a build in which an edited text has changed length.
static_assert(sizeof(Jpg_Comment_Plain) == 29 && sizeof(Jpg_Comment_Pseudo_Rgba) == 51);

namespace {

// By the path's bytes: a file name that is not UTF-8 has no exact QString.
bool is_file(const String& FileName)
{
    // A link to a regular file passes because stat follows links; folders, devices and missing
    // names are refused before a stream is opened on them.
    struct stat st;
    return ::stat(FileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The binding starts under this lock, once, whichever thread decodes first; the flag lets every later call
// pass without taking it.
std::mutex g_load_mutex;
std::atomic<bool> g_loaded{false};
// A request for one call only: Jpg_Set_Pseudo_Rgba sets it and the next decode or encode on the
// same thread clears it.
thread_local bool g_pseudo_rgba = false;
const bool g_cms_wanted = true;

// In the default rounding mode a half goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int Round_Int(double v)
{
    return int(std::nearbyint(v));
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// library plumbing

namespace jpgx {

// Damaged entropy data is a warning (the rows read so far stand); a broken progression, an unusable ICC
// chain and every other message the library adds are errors.
int Message_Class(int code)
{
    // The result is 0 for messages to ignore, 1 for trace output, 2 for a warning and 3 for an
    // error. Warnings are listed one by one, so one that is missing from the list counts as an
    // error.
    switch (code) {
    case 0:
    case JMSG_COPYRIGHT:
    case JMSG_VERSION:
    case JWRN_TOO_MUCH_DATA:
        return 0;
    case JWRN_ADOBE_XFORM:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_JFIF_MAJOR:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
        return 2;
    default:
        break;
    }
    // The trace codes form one unbroken run in jerror.h between these two names, so a range test
    // covers them.
    if (code >= JTRC_16BIT_TABLES && code <= JTRC_XMS_OPEN)
        return 1;
    return 3;
}

void Clear_Error()
{
    Jpg_Last_Error.Code = 0;
    Jpg_Last_Error.Text.clear();
}

void Record_Error(int code, const String& text)
{
    Jpg_Last_Error.Code = code;
    Jpg_Last_Error.Text = text;
}

static String Format_Message(j_common_ptr c)
{
    char buf[JMSG_LENGTH_MAX] = {};
    (*c->err->format_message)(c, buf);
    return buf;
}

// The library requires that this handler does not return. The message is saved first, then the
// object is reset by jpeg_abort, and the jump goes to the buffer kept beside the public part. The
// cast works only while pub is the first member of ErrorMgr. longjmp runs no destructors, so no
// object that owns memory may be alive at the jump; the temporary text is already gone by then.
static void On_Error_Exit(j_common_ptr c)
{
    Record_Error(c->err->msg_code, Format_Message(c));
    jpeg_abort(c);
    std::longjmp(reinterpret_cast<ErrorMgr*>(c->err)->jump, 1);
}

// Keeps the first message, since later ones are often consequences of it; Clear_Error has to run
// before a new one can be recorded here. When stop_on_warning is set, the changed state makes the
// next jpeg_read_scanlines fail with a bad-state error, and that ends the row loop.
static void On_Output_Message(j_common_ptr c)
{
    if (Jpg_Last_Error.Code == 0 && Jpg_Last_Error.Text.empty())
        Record_Error(c->err->msg_code, Format_Message(c));
    if (reinterpret_cast<ErrorMgr*>(c->err)->stop_on_warning)
        c->global_state = 210; // the decompressor's stopping state
}

static void On_Reset(j_common_ptr c)
{
    c->err->num_warnings = 0;
    c->err->msg_code = 0;
}

// jpeg_std_error fills in every handler, so it must run before the three replacements. Message
// formatting and counting stay the library's own; at trace level 0 its standard emit_message hands
// on only the first warning of a picture.
void Install_Errors(ErrorMgr& em)
{
    jpeg_std_error(&em.pub);
    em.pub.error_exit = On_Error_Exit;
    em.pub.output_message = On_Output_Message;
    em.pub.reset_error_mgr = On_Reset;
    em.pub.trace_level = 0;
    em.pub.num_warnings = 0;
}

// The memory manager is set up by the library's create call, so this may run only after that call
// has succeeded.
void Limit_Memory(j_common_ptr c)
{
    c->mem->max_memory_to_use = long(Jpg_Max_Memory);
}

// Set when a source ran out before the library was done with it: the data ended before the picture did.
static thread_local bool g_src_ran_out = false;

// Source: refills from the stream; past the end it supplies a fake end-of-image marker.
static void Src_Init(j_decompress_ptr) {}
// A read that returns zero or less counts as the end of the data. The two marker bytes FF D9 then
// let the library finish as if the picture had ended, and g_src_ran_out tells Jpg_Decode_Whole
// that it did not. TRUE is returned even then, because this source never suspends.
static boolean Src_Fill(j_decompress_ptr d)
{
    Source* s = reinterpret_cast<Source*>(d->src);
    int64_t n = s->stream->Read(s->buffer, kStreamBuffer);
    if (n <= 0) {
        s->at_end = true;
        g_src_ran_out = true;
        WARNMS(d, JWRN_JPEG_EOF);
        s->buffer[0] = 0xFF;
        s->buffer[1] = JPEG_EOI;
        n = 2;
    }
    s->pub.next_input_byte = s->buffer;
    s->pub.bytes_in_buffer = size_t(n);
    return TRUE;
}
// A skip may reach past the buffer. With 100 bytes left and a count of 250, the 100 are dropped,
// the buffer is refilled and the remaining 150 are taken from the new bytes. A count of zero or
// less does nothing.
static void Src_Skip(j_decompress_ptr d, long count)
{
    if (count <= 0)
        return;
    Source* s = reinterpret_cast<Source*>(d->src);
    while (count > long(s->pub.bytes_in_buffer)) {
        count -= long(s->pub.bytes_in_buffer);
        (void)Src_Fill(d);
        if (s->at_end) // nothing left to skip over but the fake end marker
            return;
    }
    s->pub.next_input_byte += count;
    s->pub.bytes_in_buffer -= size_t(count);
}
static void Src_Term(j_decompress_ptr) {}

// Starting with no bytes in the buffer makes the library's first read go through Src_Fill, from
// wherever the stream stands, so the caller positions it beforehand. The source and the stream are
// only borrowed and must outlive the decompressor's use of them. The callbacks cast d->src back to
// Source, which needs pub to be its first member.
void Attach_Source(j_decompress_ptr d, Source& src, TStream& stream)
{
    src.stream = &stream;
    src.at_end = false;
    src.pub.init_source = Src_Init;
    src.pub.fill_input_buffer = Src_Fill;
    src.pub.skip_input_data = Src_Skip;
    src.pub.resync_to_restart = jpeg_resync_to_restart;
    src.pub.term_source = Src_Term;
    src.pub.bytes_in_buffer = 0;
    src.pub.next_input_byte = nullptr;
    d->src = &src.pub;
}

static void Dst_Init(j_compress_ptr c)
{
    Dest* d = reinterpret_cast<Dest*>(c->dest);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = kStreamBuffer;
}
// The library calls this when the buffer is full and expects all of it to be written, whatever the
// pointer and the free count say at that moment.
static boolean Dst_Empty(j_compress_ptr c)
{
    Dest* d = reinterpret_cast<Dest*>(c->dest);
    if (!d->stream->WriteBuffer(d->buffer, kStreamBuffer))
        ERREXIT(c, JERR_FILE_WRITE);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = kStreamBuffer;
    return TRUE;
}
// Writes the part of the last buffer that was filled, which is its size less the free bytes. It
// runs from jpeg_finish_compress, so an encode that stops earlier leaves these bytes unwritten.
static void Dst_Term(j_compress_ptr c)
{
    Dest* d = reinterpret_cast<Dest*>(c->dest);
    int64_t n = int64_t(kStreamBuffer - d->pub.free_in_buffer);
    if (n > 0 && !d->stream->WriteBuffer(d->buffer, n))
        ERREXIT(c, JERR_FILE_WRITE);
}

void Attach_Dest(j_compress_ptr c, Dest& dst, TStream& stream)
{
    dst.stream = &stream;
    dst.pub.init_destination = Dst_Init;
    dst.pub.empty_output_buffer = Dst_Empty;
    dst.pub.term_destination = Dst_Term;
    c->dest = &dst.pub;
}

} // namespace jpgx

using namespace jpgx;

// The brand's common folder, where the colour profiles are written out: the system information's when its
// start-up has run, else the same folder derived from the data home.
static String Common_Folder()
{
    if (!Sys_Info.Path_Common.empty())
        return Sys_Info.Path_Common;
    // A slash is added only to a non-empty base; an empty data home therefore gives a path
    // relative to the current folder.
    String base = Host_Data_Home();
    if (!base.empty() && base.back() != '/')
        base += '/';
    return base + "Pelworth/Common/";
}

namespace {
// The unit's end frees the library binding and with it the colour management it started.
struct JpegUnit
{
    ~JpegUnit() { Jpg_Free_Library(); }
} g_jpeg_unit;
} // namespace

bool Jpg_Load_Library()
{
    if (g_loaded.load(std::memory_order_acquire))
        return true;
    std::lock_guard<std::mutex> lock(g_load_mutex);
    // Asked again under the lock, because another thread may have finished the start-up while this
    // one was waiting.
    if (g_loaded.load(std::memory_order_relaxed))
        return true;
    // The folder is created before the colour management starts, since its profiles are written
    // there.
    String folder = Common_Folder();
    QDir().mkpath(QString::fromStdString(folder));
    if (g_cms_wanted)
        Cms_Init(folder);
    // Set last and with release order, so a thread that sees true through the acquire load above
    // also sees the finished start-up.
    g_loaded.store(true, std::memory_order_release);
    return true;
}

// Only at the end of the program (or of a test): no decode may be running on another thread.
void Jpg_Free_Library()
{
    std::lock_guard<std::mutex> lock(g_load_mutex);
    if (!g_loaded.load(std::memory_order_relaxed))
        return;
    Cms_Done();
    g_loaded.store(false, std::memory_order_release);
}

// Changes what happens to four-channel data in the next call on this thread: a decode leaves CMYK
// values unconverted, and an encode of a pf32bit bitmap stores its alpha as the fourth channel.
void Jpg_Set_Pseudo_Rgba()
{
    g_pseudo_rgba = true;
}

// ---------------------------------------------------------------------------------------------------------
// the error picture

TBitmap& Jpg_Error_Picture()
{
    // Drawn once, on first use, and never deleted, so the reference stays valid until the program
    // ends. All callers share this one bitmap: copy it before drawing on it, as Draw_Error_Picture
    // does.
    static TBitmap* pic = [] {
        TBitmap* b = new TBitmap();
        b->SetPixelFormat(pf32bit);
        b->SetSize(Jpg_Error_Width, Jpg_Error_Height);
        QPainter p(&b->Image());
        p.fillRect(0, 0, Jpg_Error_Width, Jpg_Error_Height, QColor(0xF4, 0xF4, 0xF4));
        p.setPen(QColor(0xB0, 0xB0, 0xB0));
        p.drawRect(0, 0, Jpg_Error_Width - 1, Jpg_Error_Height - 1);
        p.drawRect(6, 6, Jpg_Error_Width - 13, Jpg_Error_Height - 13);
        // a torn photo: a frame with a jagged cut
        p.setPen(QPen(QColor(0xC8, 0xC8, 0xC8), 2));
        p.drawRect(60, 160, 80, 60);
        const QPoint cut[] = {{60, 190}, {80, 180}, {95, 200}, {115, 178}, {130, 196}, {140, 186}};
        p.drawPolyline(cut, 6);
        p.end();
        return b;
    }();
    return *pic;
}

// Writes the code and text of Jpg_Last_Error over a copy of the shared frame, so the error must be
// recorded before the call. If the canvas gives no painter, the frame stays without text.
static void Draw_Error_Picture(TBitmap& bmp)
{
    bmp.Assign(Jpg_Error_Picture());
    bmp.SetPixelFormat(pf32bit);
    QPainter* p = bmp.Canvas()->Painter();
    if (!p)
        return;
    QFont font("Arial");
    font.setPixelSize(20);
    p->setFont(font);
    p->setBrush(Qt::NoBrush);
    p->setPen(QColor(0xFF, 0, 0));
    p->drawText(QRect(15, 20, Jpg_Error_Width - 15, 40), Qt::AlignLeft | Qt::AlignTop,
                QString("Jpeg Err #%1").arg(Jpg_Last_Error.Code));
    p->setPen(QColor(0x80, 0x80, 0x80));
    p->drawText(QRect(15, 77, 185 - 15, 240 - 77), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                QString::fromStdString(Jpg_Last_Error.Text));
    bmp.Canvas()->Release();
}

// ---------------------------------------------------------------------------------------------------------
// decoding

namespace {

// Places one decoded row r (of a W x H decode) into the bitmap by the EXIF orientation code.
template <int Bpp> void Place_Row(TBitmap& bmp, const uint8_t* src, int r, int W, int H, int orient)
{
    auto px = [&](int x, int y) { return bmp.ScanLine(y) + size_t(x) * Bpp; };
    // Codes 1 to 4 keep rows as rows: 2 mirrors left to right, 4 top to bottom, and 3 does both, a
    // half turn. Codes 5 to 8 turn each row into a column, so the bitmap must be H wide and W
    // high.
    switch (orient) {
    case 1:
        std::memcpy(bmp.ScanLine(r), src, size_t(W) * Bpp);
        break;
    case 2:
    case 3: {
        uint8_t* d = bmp.ScanLine(orient == 2 ? r : H - 1 - r);
        for (int i = 0; i < W; ++i)
            std::memcpy(d + size_t(W - 1 - i) * Bpp, src + size_t(i) * Bpp, Bpp);
        break;
    }
    case 4:
        std::memcpy(bmp.ScanLine(H - 1 - r), src, size_t(W) * Bpp);
        break;
    case 5:
    case 6:
    case 7:
    case 8: {
        // With W = 3, H = 2 and code 6, row 0 becomes column 1 and is filled from the top down,
        // which is a quarter turn clockwise. Code 8 puts row 0 into column 0 from the bottom up.
        const int x = (orient == 5 || orient == 8) ? r : H - 1 - r;
        const bool up = orient == 7 || orient == 8; // pixel i goes to row W-1-i
        const int stride = bmp.BytesPerLine();
        uint8_t* base = px(x, 0);
        for (int i = 0; i < W; ++i)
            std::memcpy(base + ptrdiff_t(up ? W - 1 - i : i) * stride, src + size_t(i) * Bpp, Bpp);
        break;
    }
    default:
        break;
    }
}

// Keeps the decompressor together with the error manager and the source it points to, so they
// share one lifetime and each early return of Jpg_Decode frees the library's memory. Because of
// those inner pointers it must not be copied or moved once set up.
struct Decoder
{
    jpeg_decompress_struct d;
    ErrorMgr em;
    Source src;
    bool created = false;
    Decoder() { std::memset(&d, 0, sizeof d); }
    ~Decoder()
    {
        if (created)
            jpeg_destroy_decompress(&d);
    }
};

// The platform decoder, for the streams whose header gives no size.
bool Decode_Fallback(TBitmap& bmp, TStream& s)
{
    // The whole stream is held in memory here, hence the refusal of an empty one and of one above
    // 512 MB.
    int64_t size = s.Size();
    if (size <= 0 || size > int64_t(512) << 20)
        return false;
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    s.SetPosition(0);
    if (!s.ReadBuffer(bytes.data(), size))
        return false;
    QImage img;
    if (!img.loadFromData(bytes, "JPG") || int64_t(img.width()) * img.height() > Jpg_Max_Pixels)
        return false;
    // Gray pictures stay at 8 bits and everything else becomes 32 bits, from which Jpg_Decode
    // derives the kind 1 or 2.
    bmp.SetImage(img.format() == QImage::Format_Grayscale8 ? img
                                                           : img.convertToFormat(QImage::Format_ARGB32));
    return !bmp.Empty();
}

// The bitmap is filled although the result is false, so a caller that ignores the result, such as
// Jpg_Decode_Fit, still has something to show. A failure cannot be recognised by an empty bitmap.
bool Fail_With_Picture(TBitmap& bmp)
{
    Draw_Error_Picture(bmp);
    return false;
}

} // namespace

// Stricter than Jpg_Decode, which returns true for a colour photo that ends early and keeps the
// rows read so far. Here missing data turns the result into a failure with the error picture and
// kind 0.
bool Jpg_Decode_Whole(TBitmap& Bitmap, TStream& Stream, TJpegTOrient Orient, int32_t Scale)
{
    // Src_Fill only ever sets this flag and Jpg_Decode does not clear it, so without this line an
    // earlier short stream would fail the present one.
    jpgx::g_src_ran_out = false;
    if (!Jpg_Decode(Bitmap, Stream, Orient, Scale))
        return false;
    if (!jpgx::g_src_ran_out)
        return true;
    Jpg_Last_Kind = 0;
    jpgx::Record_Error(JWRN_JPEG_EOF, "Premature end of JPEG file");
    Draw_Error_Picture(Bitmap);
    return false;
}

// Works in stages: read the photo's description, choose orientation and scale, set up the library,
// size the bitmap, read the rows and convert the colours. Damage in the rows fails a gray or CMYK
// picture, while a colour photo keeps what was read and returns true.
bool Jpg_Decode(TBitmap& Bitmap, TStream& Stream, TJpegTOrient Orient, int32_t Scale)
{
    if (!g_loaded)
        Jpg_Load_Library();
    Jpg_Last_Kind = 0;
    bool pseudo = g_pseudo_rgba;
    g_pseudo_rgba = false; // consumed by every decode, whatever its outcome

    TJpegTInfo info;
    std::vector<uint8_t> profile; // this photo's own, whatever other threads parse meanwhile
    // Refused only when the description cannot be read and the stream also fails the start and end
    // marker test; passing either one lets the library try.
    if (!jpgx::Read_Info(Stream, info, false, profile) && !Jpg_Has_Soi_Eoi(Stream)) {
        Record_Error(Jpg_Not_Jpeg_Code, "Not Jpeg File");
        return Fail_With_Picture(Bitmap);
    }
    int orient = Orient;
    if (Orient == jtoAuto) {
        // Automatic orientation also replaces the caller's Scale for very large photos. A photo of
        // 16000 x 9000 gets scale 2, a quarter of each side, and comes out as 4000 x 2250. Up to
        // 7000 pixels the caller's Scale stands.
        int m = std::max(info.Width, info.Height);
        if (m >= 7001 && m <= 14000)
            Scale = 1;
        else if (m >= 14001 && m <= 21000)
            Scale = 2;
        else if (m >= 21001 && m <= 99999)
            Scale = 3;
        orient = info.OrientFound ? info.Orientation : jtoNormal;
    }

    // On_Output_Message records only into an empty error, so what an earlier picture left behind
    // has to go first.
    Clear_Error();
    // Reading the description may have moved the stream, and the library must start at its first
    // byte.
    Stream.SetPosition(0);
    Decoder dec;
    Install_Errors(dec.em);
    dec.d.err = &dec.em.pub;
    jpeg_decompress_struct* d = &dec.d;
    if (!Lib_Call(dec.em, [&] { jpeg_CreateDecompress(d, JPEG_LIB_VERSION, sizeof(*d)); })) {
        return Fail_With_Picture(Bitmap);
    }
    dec.created = true;
    Limit_Memory(reinterpret_cast<j_common_ptr>(d));
    Attach_Source(d, dec.src, Stream);
    if (!Lib_Call(dec.em, [&] { jpeg_read_header(d, TRUE); }) || Error_Recorded())
        return Fail_With_Picture(Bitmap);
    Clear_Error();

    if (d->image_width == 0 || d->image_height == 0) {
        bool ok = Decode_Fallback(Bitmap, Stream);
        Jpg_Last_Kind = ok ? (Bitmap.PixelFormat() == pf8bit ? 1 : 2) : 0;
        return ok;
    }

    // This is the output space the library proposes after the header, not the one stored in the
    // file: YCbCr photos appear as RGB and YCCK ones as CMYK.
    const J_COLOR_SPACE in_space = d->out_color_space;
    const bool gray = in_space == JCS_GRAYSCALE;
    const bool cmyk = in_space == JCS_CMYK || in_space == JCS_YCCK;
    if (gray)
        orient = jtoNormal; // gray photos are never turned
    // BGRA rows have the byte order of a pf32bit bitmap. CMYK rows also take four bytes per pixel,
    // so both kinds share the row loop and Place_Row<4> below.
    if (!gray && !cmyk)
        d->out_color_space = JCS_EXT_BGRA;
    // Scales 0 to 3 mean 1/1, 1/2, 1/4 and 1/8. Another value leaves the library's full size.
    if (Scale >= 0 && Scale <= 3) {
        d->scale_num = 1;
        d->scale_denom = 1u << Scale;
    }
    d->dct_method = JDCT_IFAST;
    d->do_fancy_upsampling = TRUE;
    d->do_block_smoothing = TRUE;

    if (!Lib_Call(dec.em, [&] { jpeg_calc_output_dimensions(d); }))
        return Fail_With_Picture(Bitmap);
    // Tests the size after scaling, so a huge photo can still pass when it is reduced, and does so
    // before jpeg_start_decompress allocates its working memory.
    if (int64_t(d->output_width) * d->output_height > Jpg_Max_Pixels) {
        Record_Error(JERR_IMAGE_TOO_BIG, "Image too big to decode");
        return Fail_With_Picture(Bitmap);
    }
    if (!Lib_Call(dec.em, [&] { jpeg_start_decompress(d); }) || Error_Recorded())
        return Fail_With_Picture(Bitmap);
    Clear_Error();

    const int W = int(d->output_width), H = int(d->output_height);
    Bitmap.SetPixelFormat(gray ? pf8bit : pf32bit);
    if (orient >= 5 && orient <= 8)
        Bitmap.SetSize(H, W);
    else if (orient >= 1 && orient <= 4)
        Bitmap.SetSize(W, H);
    if (orient >= 1 && orient <= 8 && Bitmap.Empty()) {
        Record_Error(JERR_OUT_OF_MEMORY, "Insufficient memory for the picture");
        return Fail_With_Picture(Bitmap);
    }
    if (gray) {
        // The pixels of a pf8bit bitmap are palette indexes; this ramp makes index i show as gray
        // level i.
        QList<QRgb> ramp(256);
        for (int i = 0; i < 256; ++i)
            ramp[i] = qRgb(i, i, i);
        Bitmap.SetPalette(ramp);
    }
    const bool place = orient >= 1 && orient <= 8;
    // Set only now, for the pixel rows: the first warning ends the reading, so no rows made up
    // after the damage reach the picture.
    dec.em.stop_on_warning = true;

    if (gray) {
        volatile int row = 0;
        bool ok = Lib_Call(dec.em, [&] {
            while (int(d->output_scanline) < H) {
                JSAMPROW rp = Bitmap.ScanLine(row);
                if (jpeg_read_scanlines(d, &rp, 1) != 1)
                    break;
                row = row + 1;
            }
        });
        // For gray pictures a recorded warning is enough to fail, even when all rows have arrived.
        if (!ok || Jpg_Last_Error.Code != 0)
            return Fail_With_Picture(Bitmap);
        // Every row is already in the bitmap, so trouble met while finishing is dropped and does
        // not count against the picture.
        Lib_Call(dec.em, [&] { jpeg_finish_decompress(d); });
        Clear_Error();
        Jpg_Last_Kind = 1;
        return true;
    }

    // Rows of the unturned case go straight into the bitmap; turned rows go through a small buffer.
    const int batch = std::max(1, int(d->rec_outbuf_height));
    // Both vectors are created outside the call below: a library error leaves it by longjmp, which
    // would skip their destructors.
    std::vector<uint8_t> buf(size_t(W) * 4 * size_t(batch));
    std::vector<JSAMPROW> rows(static_cast<size_t>(batch));
    bool ok = Lib_Call(dec.em, [&] {
        while (int(d->output_scanline) < H) {
            const int r0 = int(d->output_scanline);
            // Keeps the last group inside the picture: 10 rows in batches of 4 are asked for as 4,
            // 4 and 2. The library may deliver fewer than asked, and the next pass continues from
            // output_scanline.
            const int want = std::min(batch, H - r0);
            const bool direct = orient == 1;
            for (int k = 0; k < want; ++k)
                rows[size_t(k)] = direct ? Bitmap.ScanLine(r0 + k) : buf.data() + size_t(k) * size_t(W) * 4;
            const int got = int(jpeg_read_scanlines(d, rows.data(), JDIMENSION(want)));
            if (got <= 0)
                break;
            if (!direct && place)
                for (int k = 0; k < got; ++k)
                    Place_Row<4>(Bitmap, rows[size_t(k)], r0 + k, W, H, orient);
        }
    });

    if (cmyk) {
        if (!ok || Jpg_Last_Error.Code != 0)
            return Fail_With_Picture(Bitmap);
        Lib_Call(dec.em, [&] { jpeg_finish_decompress(d); });
        Clear_Error();
        // The mark in the file counts as much as the caller's request, so such a picture is
        // recognised without Jpg_Set_Pseudo_Rgba.
        if (info.PseudoRGBA)
            pseudo = true;
        // Pseudo-RGBA data only borrows the CMYK channels to carry colour and alpha, so an ink
        // conversion would spoil it. Kind 3 tells the caller that the channels are as stored.
        if (!pseudo)
            Cms_Cmyk_To_Srgb(Bitmap, info.ColorInfo.Code == 6 ? 5 : 4);
        Jpg_Last_Kind = pseudo ? 3 : 2;
        return true;
    }

    // A damaged colour photo keeps the rows read so far.
    if (ok && !Error_Recorded()) {
        Lib_Call(dec.em, [&] { jpeg_finish_decompress(d); });
        if (Cms_Is_Loaded()) {
            const TJpegTColorInfo& ci = info.ColorInfo;
            // Code 1 uses the photo's own profile, but only when as many bytes were collected as
            // IccSize gives; otherwise the pixels stay as they are. Codes 2 to 4 select the slots
            // 1 to 3, so code 3 uses slot 2, and the remaining codes use slot 1.
            if (ci.Code == 1) {
                if (ci.IccSize > 0 && size_t(ci.IccSize) == profile.size()) {
                    TMemoryStream icc(std::move(profile));
                    Cms_Icc_To_Srgb(Bitmap, icc);
                }
            } else if (ci.Code >= 2 && ci.Code <= 4) {
                Cms_Slot_To_Srgb(Bitmap, uint8_t(ci.Code - 1));
            } else {
                Cms_Slot_To_Srgb(Bitmap, 1);
            }
        }
    }
    // A damaged colour photo arrives here too, without colour conversion and with its message
    // still in Jpg_Last_Error. Jpg_Load_Thumb looks at that code to refuse such a picture.
    Jpg_Last_Kind = 2;
    return true;
}

bool Jpg_Load(TBitmap& Bitmap, const String& FileName, TJpegTOrient Orient, int32_t Scale)
{
    // When the file is missing or cannot be opened, false is returned with the bitmap untouched; a
    // failed decode may instead leave the error picture in it.
    if (!is_file(FileName))
        return false;
    TFileStream f(FileName, fmOpenRead | fmShareDenyNone);
    if (!f.IsOpen())
        return false;
    return Jpg_Decode(Bitmap, f, Orient, Scale);
}

// ---------------------------------------------------------------------------------------------------------
// fitting

bool Jpg_Decode_Fit(TBitmap& Bitmap, TStream& Stream, int32_t Long, TJpegTOrient Orient)
{
    // Returns true on every path, even after a failed decode, whose error picture is then fitted
    // like a photo. Jpg_Last_Kind, 0 after a failure, tells the two apart.
    TJpegTInfo info;
    Jpg_Read_Info_Stream(Stream, info, false);
    const int m = std::max(info.Width, info.Height);
    if (Long == m) {
        Jpg_Decode(Bitmap, Stream, jtoAuto, 0);
        Bitmap.SetPixelFormat(pf32bit);
        return true;
    }
    // Picks the strongest library reduction that still leaves the long side at least as long as
    // wanted. For 4000 pixels and Long 600, an eighth (500) is too small, so a quarter (1000) is
    // decoded and then resampled down to 600.
    const int d8 = m / 8, d4 = m / 4, d2 = m / 2;
    int scale = 0;
    if (Long < 0 || Long > d2)
        scale = 0;
    else if (Long > d4)
        scale = 1;
    else if (Long > d8)
        scale = 2;
    else
        scale = 3;
    TBitmap temp;
    Jpg_Decode(temp, Stream, Orient, scale);
    temp.SetPixelFormat(pf32bit);
    if (temp.Empty() || Long <= 0) {
        Bitmap.SetPixelFormat(pf32bit);
        Bitmap.SetSize(0, 0);
        return true;
    }
    int w, h;
    // Measured on the decoded picture, after it was turned. A 1000 x 750 picture with Long 600
    // becomes 600 x 450.
    if (temp.Height() <= temp.Width()) {
        w = Long;
        h = Round_Int(double(temp.Height()) / temp.Width() * Long);
    } else {
        h = Long;
        w = Round_Int(double(Long) * temp.Width() / temp.Height());
    }
    Bitmap.SetPixelFormat(pf32bit);
    // A very narrow picture could round to a side of 0, so each side is kept at 1 or more.
    Bmp_Resample(&temp, &Bitmap, std::max(1, w), std::max(1, h), 0);
    return true;
}

bool Jpg_Load_Fit(TBitmap& Bitmap, const String& FileName, int32_t Long, TJpegTOrient Orient)
{
    if (!is_file(FileName))
        return false;
    TFileStream f(FileName, fmOpenRead | fmShareDenyNone);
    if (!f.IsOpen())
        return false;
    return Jpg_Decode_Fit(Bitmap, f, Long, Orient);
}

bool Jpg_Decode_Square(TBitmap& Bitmap, TStream& Stream, int32_t Side)
{
    TJpegTInfo info;
    Jpg_Read_Info_Stream(Stream, info, false);
    const double W = std::max(1, info.Width), H = std::max(1, info.Height);
    // The long side that makes the short side fill the square: 3000 x 2000 with Side 200 gives
    // 300. The fitted 300 x 200 picture is then drawn at x = -50, which cuts 50 pixels off each
    // end. Turning the photo does not change this ratio, so the unturned size will do.
    const int fit = W < H ? Round_Int(Side * H / W) : Round_Int(Side * W / H);
    TBitmap fitted;
    Jpg_Decode_Fit(fitted, Stream, fit, jtoAuto);
    // A fresh square: what the caller's bitmap held must not show where the picture falls short by rounding.
    Bitmap.SetPixelFormat(pf32bit);
    Bitmap.SetSize(0, 0);
    Bitmap.SetSize(std::max(0, Side), std::max(0, Side));
    if (Bitmap.Empty() || fitted.Empty())
        return true;
    Bitmap.Canvas()->Draw(Round_Int((Side - fitted.Width()) / 2.0), Round_Int((Side - fitted.Height()) / 2.0),
                          fitted);
    return true;
}

bool Jpg_Load_Square(TBitmap& Bitmap, const String& FileName, int32_t Side, uint8_t /*Flag*/)
{
    if (!is_file(FileName))
        return false;
    TFileStream f(FileName, fmOpenRead | fmShareDenyNone);
    if (!f.IsOpen())
        return false;
    return Jpg_Decode_Square(Bitmap, f, Side);
}

bool Jpg_Load_Thumb(const String& FileName, TJpegTInfo& Info, TBitmap& Bitmap, TJpegTOrient Orient)
{
    // The bitmap is replaced only on success. Info may already be filled when false is returned,
    // for instance for a photo that has no thumbnail.
    if (!is_file(FileName))
        return false;
    TFileStream f(FileName, fmOpenRead | fmShareDenyNone);
    if (!f.IsOpen() || !Jpg_Read_Info_Stream(f, Info, false) || !Info.ThumbFound)
        return false;
    const int64_t size = f.Size();
    // Offset and length come from the file, so they are checked before memory is reserved. The sum
    // is formed in 64 bits, where two 32-bit values cannot overflow.
    if (Info.ThumbOffset <= 0 || Info.ThumbLength < 4 || Info.ThumbLength > Jpg_Max_Thumb_Bytes ||
        int64_t(Info.ThumbOffset) + Info.ThumbLength > size)
        return false;
    std::vector<uint8_t> bytes(size_t(Info.ThumbLength));
    if (f.Seek(Info.ThumbOffset, soBeginning) != Info.ThumbOffset ||
        !f.ReadBuffer(bytes.data(), Info.ThumbLength))
        return false;
    // The thumbnail carries no orientation of its own: its rows are stored like the photo's, so the photo's
    // orientation places them.
    TJpegTOrient orient = Orient;
    if (orient == jtoAuto || orient > jtoL90)
        orient = Info.OrientFound ? TJpegTOrient(Info.Orientation) : jtoNormal;
    TMemoryStream thumb(bytes);
    TBitmap decoded;
    // A thumbnail is small; a damaged one is refused whole, so that the caller decodes the photo instead.
    if (!Jpg_Decode(decoded, thumb, orient, 0) || Jpg_Last_Error.Code != 0 || decoded.Empty())
        return false;
    // Gray thumbnails decode to 8 bits; after widening them the alpha is set to 255 so that they
    // are opaque.
    if (decoded.PixelFormat() != pf32bit) {
        decoded.SetPixelFormat(pf32bit);
        Bmp_Set_Alpha(&decoded, 255);
    }
    Bitmap.Assign(decoded);
    return true;
}

bool Jpg_Load_Thumb(const String& FileName, TBitmap& Bitmap)
{
    TJpegTInfo info;
    return Jpg_Load_Thumb(FileName, info, Bitmap, jtoAuto);
}

// ---------------------------------------------------------------------------------------------------------
// encoding

namespace {
// The counterpart of Decoder: the compressor lives beside the error manager and destination it
// points to, and is destroyed on each return path. Destroying it writes nothing; the last bytes go
// out through Dst_Term.
struct Encoder
{
    jpeg_compress_struct c;
    ErrorMgr em;
    Dest dst;
    bool created = false;
    Encoder() { std::memset(&c, 0, sizeof c); }
    ~Encoder()
    {
        if (created)
            jpeg_destroy_compress(&c);
    }
};
} // namespace

// Writes from the start of the stream, over what is there. A failure part way leaves the stream
// partly overwritten, which is why write_beside lets it work on a separate file.
bool Jpg_Encode(TBitmap& Bitmap, TStream& Stream, int32_t Quality)
{
    if (!g_loaded)
        Jpg_Load_Library();
    const bool pseudo = g_pseudo_rgba;
    // Cleared before the bitmap is checked, so a refused bitmap uses up the request as well.
    g_pseudo_rgba = false;
    const TPixelFormat pf = Bitmap.PixelFormat();
    if ((pf != pf8bit && pf != pf24bit && pf != pf32bit) || Bitmap.Empty())
        return false;
    const bool keep_alpha = pf == pf32bit && pseudo;

    if (Stream.Seek(0, soBeginning) != 0)
        return false;
    Encoder enc;
    Install_Errors(enc.em);
    enc.c.err = &enc.em.pub;
    jpeg_compress_struct* c = &enc.c;
    if (!Lib_Call(enc.em, [&] { jpeg_CreateCompress(c, JPEG_LIB_VERSION, sizeof(*c)); }))
        return false;
    enc.created = true;
    Limit_Memory(reinterpret_cast<j_common_ptr>(c));
    Attach_Dest(c, enc.dst, Stream);
    c->image_width = JDIMENSION(Bitmap.Width());
    c->image_height = JDIMENSION(Bitmap.Height());
    switch (pf) {
    case pf8bit:
        c->input_components = 1;
        c->in_color_space = JCS_GRAYSCALE;
        break;
    case pf24bit:
        c->input_components = 3;
        c->in_color_space = JCS_EXT_BGR;
        break;
    default:
        c->input_components = 4;
        // As CMYK the library stores all four bytes of a pixel, alpha included. As BGRA it takes
        // only the three colours and ignores the fourth byte.
        c->in_color_space = keep_alpha ? JCS_CMYK : JCS_EXT_BGRA;
        break;
    }
    const char* comment = keep_alpha ? Jpg_Comment_Pseudo_Rgba : Jpg_Comment_Plain;
    const unsigned comment_len = keep_alpha ? sizeof(Jpg_Comment_Pseudo_Rgba) : sizeof(Jpg_Comment_Plain);
    const int H = Bitmap.Height();
    const size_t row_bytes = size_t(Bitmap.Width()) * size_t(c->input_components);
    std::vector<uint8_t> row(row_bytes);
    bool ok = Lib_Call(enc.em, [&] {
        // The order matters. The defaults depend on the input colour space set above and would
        // overwrite density and quality if they came later, and the comment marker has to be
        // written after the start but before the first row.
        jpeg_set_defaults(c);
        // Unit 1 means dots per inch, so each file is marked as 300 dpi, whatever the bitmap's
        // size.
        c->density_unit = 1;
        c->X_density = 300;
        c->Y_density = 300;
        jpeg_set_quality(c, Quality, TRUE);
        jpeg_start_compress(c, TRUE);
        jpeg_write_marker(c, JPEG_COM, reinterpret_cast<const JOCTET*>(comment), comment_len);
        for (int y = 0; y < H; ++y) {
            std::memcpy(row.data(), Bitmap.ScanLine(y), row_bytes);
            JSAMPROW rp = row.data();
            jpeg_write_scanlines(c, &rp, 1);
        }
        jpeg_finish_compress(c);
    });
    if (!ok)
        return false;
    // A stream that held a longer file must not keep its old tail.
    int64_t end = Stream.Position();
    if (end >= 0 && Stream.Size() > end)
        Stream.SetSize(end);
    return true;
}

namespace {

// Encodes into a file beside the target and renames it over the target only when the encoder succeeded,
// so a bitmap that cannot be encoded (or a full disk) leaves the old file as it was.
bool write_beside(const String& FileName, const std::function<bool(TStream&)>& Encode)
{
    const String part = Safe_Temp_Beside(FileName);
    if (part.empty())
        return false;
    bool ok = false;
    {
        // The inner block closes the file before it is renamed or discarded.
        TFileStream f(part, fmCreate);
        ok = f.IsOpen() && Encode(f);
    }
    if (!ok) {
        Safe_Discard(part);
        return false;
    }
    return Safe_Commit(part, FileName);
}

} // namespace

bool Jpg_Save(TBitmap* Bitmap, const String& FileName, int32_t Quality)
{
    if (!Bitmap)
        return false;
    return write_beside(FileName, [&](TStream& f) { return Jpg_Encode(*Bitmap, f, Quality); });
}

// ---------------------------------------------------------------------------------------------------------
// reduced copies

bool Jpg_Reduce_Stream(TStream& Src, TStream& Dst, int32_t Long, TJpegTOrient Orient)
{
    // With a Long of zero or less the fitted bitmap is empty, and Jpg_Encode then refuses it with
    // false.
    TBitmap temp;
    Jpg_Decode_Fit(temp, Src, Long, Orient);
    return Jpg_Encode(temp, Dst, 98);
}

bool Jpg_Reduce_File(const String& FileName, TStream& Dst, int32_t Long, TJpegTOrient Orient)
{
    if (!is_file(FileName))
        return false;
    TFileStream f(FileName, fmOpenRead | fmShareDenyNone);
    if (!f.IsOpen())
        return false;
    return Jpg_Reduce_Stream(f, Dst, Long, Orient);
}

bool Jpg_Make_Reduced_Copy(const String& SrcFile, const String& DstFile, int32_t MaxSide, int64_t MaxBytes)
{
    TJpegTInfo info;
    if (!Jpg_Read_Info(SrcFile, info, false))
        return false;
    const int code = info.ColorInfo.Code;
    // Photos with these colour codes are decoded and saved anew whatever their size, so that the
    // colour handling of Jpg_Decode goes into the copy.
    if (code >= 2 && code <= 6) {
        TBitmap bmp;
        return Jpg_Load(bmp, SrcFile, jtoAuto, 0) && Jpg_Save(&bmp, DstFile, 98);
    }
    // The limits only decide whether a copy is made; its long side is 3000 in any case. With
    // MaxSide 5000, a 6000 x 4000 photo becomes 3000 x 2000. It must also carry a camera model or
    // a valid date.
    const bool oversized = std::max(info.Width, info.Height) > MaxSide || info.FileSize > MaxBytes;
    if (oversized && (!info.Model.empty() || info.DateValid)) {
        // With an error code the call does not throw. If the folder could not be made, creating
        // the file in write_beside fails and gives false.
        std::error_code ec; // the folder's bytes as they are: its name need not be UTF-8
        std::filesystem::create_directories(std::filesystem::path(DstFile).parent_path(), ec);
        return write_beside(DstFile,
                            [&](TStream& dst) { return Jpg_Reduce_File(SrcFile, dst, 3000, jtoAuto); });
    }
    // False also means that no copy was needed, so a caller cannot take it as an error by itself.
    return false;
}
