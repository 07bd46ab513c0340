// PNG reading and writing over libpng. libpng reports damaged data by longjmp from its error callback; each
// libpng call sequence runs inside one setjmp frame that holds no C++ object, and every buffer it fills
// belongs to the caller's frame, so a jump out never skips a destructor.
#include "_xGraphics_Image.h"

#include "ByteOrder.h"
#include "Codepage.h"
#include "Image_Limits.h"
#include "SafeFile.h"
#include "_xGraphics.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace {

// ---- registered private chunks ----

std::once_flag g_chunks_once;
// Filled once during start-up and only read afterwards, by chunk_registered from inside libpng's
// chunk callback.
std::vector<std::string> g_chunk_names;

// Must stay below g_chunks_once and g_chunk_names: objects in one source file are constructed in
// order of declaration, and this constructor already uses both.
struct ChunkStartup
{
    ChunkStartup() { Img_Png_Register_Chunks(); }
} g_chunk_startup;

// Compares four letters without regard to case, the same test Img_Png_Scan applies, so the scan
// and the decoder agree on which chunks are private. The capital E marks both as critical under
// the PNG naming rule, so without a match here libpng would refuse the whole picture.
bool chunk_registered(const png_byte* name)
{
    for (const std::string& n : g_chunk_names)
        if (strncasecmp(n.c_str(), reinterpret_cast<const char*>(name), 4) == 0)
            return true;
    return false;
}

// Accepts the registered chunks without keeping them; any other unknown chunk goes to libpng's own rule
// (ancillary ones skipped, critical ones an error).
int user_chunk(png_structp, png_unknown_chunkp chunk)
{
    return chunk_registered(chunk->name) ? 1 : 0;
}

// ---- stream glue ----

struct ReadSource
{
    // Borrowed bytes, which must outlive the decode. pos never exceeds size; read_mem relies on
    // that for its subtraction.
    const uint8_t* data;
    size_t size;
    size_t pos;
};

void read_mem(png_structp png, png_bytep out, png_size_t n)
{
    auto* src = static_cast<ReadSource*>(png_get_io_ptr(png));
    // Compares with what is left rather than adding n to pos, so a huge n cannot wrap around. With
    // size 100 and pos 90, a request for 11 bytes fails. png_error does not return, so the copy
    // below is reached only with enough data.
    if (n > src->size - src->pos)
        png_error(png, "read past the end of the data");
    std::memcpy(out, src->data + src->pos, n);
    src->pos += n;
}

void write_stream(png_structp png, png_bytep data, png_size_t n)
{
    // The io pointer is the TStream given to encode_core. A short write leaves through png_error,
    // which makes encode_core return false.
    auto* s = static_cast<TStream*>(png_get_io_ptr(png));
    if (!s->WriteBuffer(data, static_cast<int64_t>(n)))
        png_error(png, "write failed");
}
// Empty but required: with a null flush callback libpng falls back to its default, which would
// treat the io pointer as a FILE*.
void flush_stream(png_structp) {}

// Drops the message and jumps to the setjmp in decode_core or encode_core. It must not return,
// because libpng does not expect to go on after an error.
void on_error(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}
// Silences libpng, whose default handler prints warnings to stderr.
void on_warning(png_structp, png_const_charp) {}

using bytes::be32;

// What one decode hands back; filled by decode_core, owned by the caller.
struct DecodeOut
{
    // The caller must set pixels and rows before decode_core runs; ztxt may stay null when no text
    // is wanted. The numbers are valid only after a true result.
    int32_t width = 0, height = 0;
    uint8_t color_type = 0;
    size_t row_bytes = 0;
    std::vector<uint8_t>* pixels = nullptr; // filled with rows of row_bytes
    std::vector<png_bytep>* rows = nullptr;
    std::vector<std::string>* ztxt = nullptr; // "keyword : text" of every zTXt chunk, when wanted
};

// Raw = true keeps the stored row bytes (the mask image); otherwise every colour type becomes 8-bit RGBA,
// alpha 255 where the file has none.
bool decode_core(ReadSource* src, bool raw, DecodeOut* out)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // setjmp gives 0 on the first pass and 1 when on_error jumps back. png and info are assigned
    // before it and not changed afterwards, so their values are still defined here and both
    // structures can be freed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, src, read_mem);
    // The limits must be in place before png_read_info, which parses the header and the chunks
    // ahead of the picture data.
    png_set_user_limits(png, static_cast<png_uint_32>(Img_Max_Side), static_cast<png_uint_32>(Img_Max_Side));
    png_set_chunk_malloc_max(png, 64u * 1024 * 1024);
    // libpng only warns about a chunk above that limit ("chunk data is too large") and goes on to allocate
    // it; as an error, the 92-byte file with a 2 GB text chunk ends here instead.
    png_set_benign_errors(png, 0);
    png_set_read_user_chunk_fn(png, nullptr, user_chunk);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_read_info(png, info);

    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    int color_type = png_get_color_type(png, info);
    // The side limit above still admits a picture that is long on both sides, so the two sides are
    // checked together before anything is allocated for the rows.
    if (!Img_Size_Allowed(w, h))
        png_error(png, "image too large");
    if (!raw) {
        if (color_type == PNG_COLOR_TYPE_PALETTE)
            png_set_palette_to_rgb(png);
        if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
            png_set_expand_gray_1_2_4_to_8(png);
            png_set_gray_to_rgb(png);
        }
        png_set_strip_16(png);
        // The test uses the colour type stored in the file. RGB (2) has no alpha bit, so R, G, B
        // becomes R, G, B, 255; RGBA (6) keeps its own fourth byte.
        if (!(color_type & PNG_COLOR_MASK_ALPHA))
            png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        png_set_interlace_handling(png);
    } else
        png_set_interlace_handling(png);
    // Applies the transformations requested above, so they must all be set before it. Only after
    // this call does png_get_rowbytes describe the converted rows: a 100-pixel RGB row is 300
    // bytes in the file and 400 here.
    png_read_update_info(png, info);
    size_t rb = png_get_rowbytes(png, info);
    if (!raw && rb != static_cast<size_t>(w) * 4)
        png_error(png, "unexpected row layout");
    // 16-bit samples of the raw mask rows take up to 8 bytes a pixel; the block stays within the 32-bit cap.
    if (rb > static_cast<size_t>(Img_Max_Side) * 8 || rb * h > static_cast<size_t>(Img_Max_Pixels) * 4)
        png_error(png, "image too large");

    out->width = static_cast<int32_t>(w);
    out->height = static_cast<int32_t>(h);
    out->color_type = static_cast<uint8_t>(color_type);
    out->row_bytes = rb;
    // The row pointers set below point into this block, so pixels must not be resized again until
    // png_read_image has finished.
    out->pixels->assign(rb * h, 0);
    out->rows->resize(h);
    for (png_uint_32 y = 0; y < h; ++y)
        (*out->rows)[y] = out->pixels->data() + rb * y;
    png_read_image(png, out->rows->data());
    // Reads the chunks behind the picture data as well; without it, text stored at the end of the
    // file would be missing from png_get_text.
    png_read_end(png, info);

    if (out->ztxt) {
        png_textp text = nullptr;
        // The list also holds the other text chunk kinds, hence the compression test. Its strings
        // belong to info and have to be copied before the structures are destroyed.
        int n = png_get_text(png, info, &text, nullptr);
        for (int i = 0; i < n; ++i)
            if (text[i].compression == PNG_TEXT_COMPRESSION_zTXt) {
                std::string line = text[i].key ? text[i].key : "";
                line += " : ";
                if (text[i].text)
                    line.append(text[i].text, text[i].text_length);
                out->ztxt->push_back(std::move(line));
            }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Owns the row pointers and the result buffers for decode_core. On failure img and ztxt are
// emptied, so a picture decoded halfway is never handed on. row_bytes is written only on success.
bool decode(const uint8_t* data, size_t size, bool raw, TPngImage& img, std::vector<std::string>* ztxt,
            size_t* row_bytes = nullptr)
{
    ReadSource src{data, size, 0};
    std::vector<png_bytep> rows;
    DecodeOut out;
    out.pixels = &img.Pixels;
    out.rows = &rows;
    out.ztxt = ztxt;
    if (!decode_core(&src, raw, &out)) {
        img = TPngImage();
        if (ztxt)
            ztxt->clear();
        return false;
    }
    img.Width = out.width;
    img.Height = out.height;
    img.ColorType = out.color_type;
    if (row_bytes)
        *row_bytes = out.row_bytes;
    return true;
}

// Expects h row pointers, each to w * 4 bytes in R, G, B, A order. After a failure the bytes
// already written remain in the stream; discarding them is left to the caller.
bool encode_core(TStream* stream, int32_t w, int32_t h, std::vector<png_bytep>* rows)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, stream, write_stream, flush_stream);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Rows go to the compressor unfiltered, which affects size and speed but not the decoded
    // pixels.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    png_write_image(png, rows->data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Reads from the start of the stream whatever its position, so an index into out equals a stream
// position. Empty and oversized streams are refused before the buffer is allocated. The old
// position is not restored.
bool read_all(TStream& s, std::vector<uint8_t>& out)
{
    int64_t size = s.Size();
    if (size <= 0 || size > Img_Max_File_Bytes)
        return false;
    out.resize(static_cast<size_t>(size));
    s.SetPosition(0);
    return s.ReadBuffer(out.data(), size);
}

} // namespace

void Img_Png_Register_Chunks()
{
    std::call_once(g_chunks_once, [] {
        g_chunk_names.push_back(TChunkExtA::Name);
        g_chunk_names.push_back(TChunkExtS::Name);
    });
}

// Walks the chunk headers only: the data is skipped and no checksum is verified, so a nonzero Kind
// does not promise that the picture decodes.
void Img_Png_Scan(TStream& Stream, TPngScan& Scan)
{
    Scan = TPngScan();
    int64_t start = Stream.Position();
    int64_t size = Stream.Size();
    static const uint8_t sig[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    uint8_t head[8];
    Stream.SetPosition(0);
    if (Stream.ReadBuffer(head, 8) && std::memcmp(head, sig, 8) == 0) {
        Scan.Kind = 1;
        int64_t pos = 8;
        for (int i = 0; i < 30 && pos + 8 <= size; ++i) {
            uint8_t ch[8];
            Stream.SetPosition(pos);
            if (!Stream.ReadBuffer(ch, 8))
                break;
            // Held in 64 bits, because a damaged length can reach 4,294,967,295 and the sums below
            // must not overflow.
            int64_t len = be32(ch);
            int64_t data = pos + 8;
            // A private chunk that runs past the end cannot be read; it is not offered to the loader, and
            // what the chunks before it said still holds.
            const bool fits = data + len + 4 <= size;
            // The length is stored as int32_t in TPngScan, so a longer chunk is not offered even
            // when it fits.
            const bool usable = fits && len <= INT32_MAX;
            const char* type = reinterpret_cast<const char*>(ch + 4);
            if (strncasecmp(type, "zTXt", 4) == 0)
                Scan.Kind = 2;
            else if (strncasecmp(type, "ExtA", 4) == 0 && usable) {
                Scan.Kind = 3;
                Scan.HasExtA = true;
                Scan.ExtAPos = data;
                Scan.ExtALen = static_cast<int32_t>(len);
            } else if (strncasecmp(type, "ExtS", 4) == 0 && usable) {
                Scan.Kind = 3;
                Scan.HasExtS = true;
                Scan.ExtSPos = data;
                Scan.ExtSLen = static_cast<int32_t>(len);
            }
            if (!fits)
                break;
            // Steps over the data and the 4-byte checksum. The first chunk starts at 8; a 13-byte
            // IHDR has its data at 16, and the next header is at 16 + 13 + 4 = 33.
            pos = data + len + 4;
        }
    }
    Stream.SetPosition(start);
}

void Img_Png_To_Bitmap(TBitmap* Bitmap, const TPngImage& Png)
{
    if (!Bitmap)
        return;
    Bitmap->SetPixelFormat(pf32bit);
    Bitmap->SetSize(Png.Width, Png.Height);
    // The loop below writes Png.Width pixels into each of Png.Height rows, so it must not run if
    // the bitmap did not take the requested size.
    if (Bitmap->Width() != Png.Width || Bitmap->Height() != Png.Height)
        return;
    if (Png.Pixels.size() < static_cast<size_t>(Png.Width) * Png.Height * 4)
        return;
    // Decided by the file's colour type, not by the buffer: a palette picture is made opaque
    // whatever its fourth bytes hold.
    bool alpha = Png.ColorType == PNG_COLOR_TYPE_GRAY_ALPHA || Png.ColorType == PNG_COLOR_TYPE_RGB_ALPHA;
    for (int y = 0; y < Png.Height; ++y) {
        const uint8_t* s = Png.Pixels.data() + static_cast<size_t>(y) * Png.Width * 4;
        uint8_t* d = Bitmap->ScanLine(y);
        for (int x = 0; x < Png.Width; ++x, s += 4, d += 4) {
            // Swaps red and blue: R, G, B = 255, 128, 0 is stored as 0, 128, 255.
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            d[3] = alpha ? s[3] : 255;
        }
    }
}

// Lines is cleared even when loading fails, while Bitmap is touched only after a successful
// decode. Both Lines and Mask may be nil.
uint8_t Img_Load_Png(TBitmap* Bitmap, TStream& Stream, TStringList* Lines, TBitmap* Mask)
{
    TPngScan scan;
    Img_Png_Scan(Stream, scan);
    if (Lines)
        Lines->Clear();
    if (scan.Kind == 0)
        return 0;

    std::vector<uint8_t> data;
    if (!read_all(Stream, data))
        return 0;
    TPngImage img;
    std::vector<std::string> ztxt;
    // The zTXt texts are not collected for Kind 3, where Lines is filled from the ExtS chunk
    // instead.
    if (!decode(data.data(), data.size(), false, img, scan.Kind == 3 || !Lines ? nullptr : &ztxt))
        return 0;
    Img_Png_To_Bitmap(Bitmap, img);
    if (scan.Kind != 3) {
        if (Lines)
            for (std::string& l : ztxt)
                Lines->Add(Cp949_To_Utf8(l));
        return scan.Kind;
    }

    // The scan has checked that both private chunks lie wholly inside the stream.
    if (scan.HasExtA && Mask) {
        // The ExtA data is itself a complete PNG, decoded straight out of the buffer already read.
        // If it is damaged, Mask stays as it was and the main picture still counts as loaded.
        TPngImage mask;
        size_t rb = 0;
        if (decode(data.data() + scan.ExtAPos, static_cast<size_t>(scan.ExtALen), true, mask, nullptr, &rb)) {
            Bmp_Make_Gray8(Mask, mask.Width, mask.Height);
            // The buffer advances by rb per row, but no more than one byte per mask pixel is
            // copied, so a wider stored row cannot run past the end of the mask's row.
            size_t n = std::min(rb, static_cast<size_t>(mask.Width));
            if (Mask->Width() == mask.Width && Mask->Height() == mask.Height)
                for (int y = 0; y < mask.Height; ++y)
                    std::memcpy(Mask->ScanLine(y), mask.Pixels.data() + rb * y, n);
        }
    }
    if (scan.HasExtS && Lines) {
        std::string text(reinterpret_cast<const char*>(data.data() + scan.ExtSPos),
                         static_cast<size_t>(scan.ExtSLen));
        Lines->SetText(Cp949_To_Utf8(text));
    }
    return 3;
}

uint8_t Img_Load_Png_File(TBitmap* Bitmap, const String& FileName, TStringList* Lines, TBitmap* Mask)
{
    TFileStream f(FileName, fmOpenRead | fmShareDenyNone);
    if (!f.IsOpen())
        return 0;
    return Img_Load_Png(Bitmap, f, Lines, Mask);
}

// A bitmap that is not 32-bit is converted in place, so the caller's object has changed
// afterwards. The pixels are then copied into a separate RGBA buffer, which leaves the bitmap's
// own byte order alone.
bool Img_Save_Png_Stream(TBitmap* Bitmap, TStream& Stream)
{
    if (!Bitmap || Bitmap->Empty())
        return false;
    if (Bitmap->PixelFormat() != pf32bit) {
        Bitmap->SetPixelFormat(pf32bit);
        Bmp_Set_Alpha(Bitmap, 255);
    }
    int w = Bitmap->Width(), h = Bitmap->Height();
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    std::vector<png_bytep> rows(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = Bitmap->ScanLine(y);
        uint8_t* d = px.data() + static_cast<size_t>(y) * w * 4;
        rows[static_cast<size_t>(y)] = d;
        for (int x = 0; x < w; ++x, s += 4, d += 4) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            d[3] = s[3];
        }
    }
    return encode_core(&Stream, w, h, &rows);
}

// Opening with mode -1 empties an existing file before encoding starts, so a failure here loses
// the old content; Img_Save_Png_Beside keeps it.
bool Img_Save_Png(TBitmap* Bitmap, const String& FileName)
{
    std::unique_ptr<TFileStream> f;
    try {
        f = File_Open_Wide(FileName, -1);
    } catch (const EFOpenError&) {
        return false;
    }
    return Img_Save_Png_Stream(Bitmap, *f);
}

bool Img_Save_Png_Beside(TBitmap* Bitmap, const String& FileName)
{
    const String temp = Safe_Temp_Beside(FileName);
    if (temp.empty())
        return false;
    bool ok = false;
    {
        // The inner block closes the stream before the temporary file is discarded or renamed.
        TFileStream f(temp, fmCreate);
        ok = f.IsOpen() && Img_Save_Png_Stream(Bitmap, f);
    }
    if (!ok) {
        Safe_Discard(temp);
        return false;
    }
    return Safe_Commit(temp, FileName);
}

bool Img_File_Written(const String& FileName)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(FileName, ec))
        return false;
    const auto size = std::filesystem::file_size(FileName, ec);
    // On an error file_size returns the largest value of its type, which would pass the size test,
    // so ec has to be checked as well.
    return !ec && size > 0;
}

// Both pictures are decoded completely and their files closed before anything is written, so
// OutFile may name one of the inputs.
bool Img_Png_Merge_Alpha(const String& PngFile, const String& MaskFile, const String& OutFile)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(PngFile, ec) || !std::filesystem::is_regular_file(MaskFile, ec))
        return false;
    TBitmap pic, mask;
    if (Img_Load_Png_File(&pic, PngFile, nullptr, nullptr) == 0)
        return false;
    if (Img_Load_Png_File(&mask, MaskFile, nullptr, nullptr) == 0)
        return false;
    // The sizes must be equal because the loop below uses the same x and y for both bitmaps;
    // nothing is scaled.
    if (pic.Width() != mask.Width() || pic.Height() != mask.Height() || pic.Empty())
        return false;
    for (int y = 0; y < pic.Height(); ++y) {
        // The loader has made both bitmaps 32-bit, so byte 0 is blue and byte 3 is alpha. A gray
        // mask is expanded to equal colours: gray 128 gives blue 128 and so alpha 128.
        uint8_t* d = pic.ScanLine(y);
        const uint8_t* m = mask.ScanLine(y);
        for (int x = 0; x < pic.Width(); ++x)
            d[x * 4 + 3] = m[x * 4];
    }
    std::filesystem::path out(OutFile);
    // A bare file name has no parent folder to create. An error from create_directories is not
    // examined here; a folder that is still absent makes the save below fail.
    if (out.has_parent_path())
        std::filesystem::create_directories(out.parent_path(), ec);
    // The caller often hands a placeholder it made beforehand, so the file existing afterwards says nothing.
    return Img_Save_Png_Beside(&pic, OutFile) && Img_File_Written(OutFile);
}
