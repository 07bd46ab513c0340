// GIF, PSD, raw and document-preview readers, the raw writer, File_Open_Wide and the load dispatch.
#include "_xGraphics_Image.h"

#include "ByteOrder.h"
#include "Image_Limits.h"
#include "VCL_JpegTurbo.h"
#include "VCL_Tiff.h"
#include "VCL_WebP.h"
#include "_xGraphics.h"
#include "_xSysUtils.h"

#include <gif_lib.h>

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <cmath>
#include <cstring>
#include <filesystem>

namespace {

using bytes::be16;
using bytes::be32;
using bytes::le16;
using bytes::le32;

// The error_code overload reports trouble as false instead of throwing. Directories also give
// false.
bool file_exists(const String& name)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(name, ec);
}

// ---- GIF ----

int gif_read(GifFileType* gif, GifByteType* buf, int n)
{
    // giflib hands back the pointer given to DGifOpen through UserData. A count smaller than
    // requested makes giflib report a read error, which is how a truncated file ends the decoding.
    auto* s = static_cast<TStream*>(gif->UserData);
    return static_cast<int>(s->Read(buf, n));
}

// ---- PSD ----

struct PsdHeader
{
    // The channel count is the file's own and may exceed the four that the loader reads.
    int32_t channels = 0, width = 0, height = 0;
};

// The 26-byte header of the supported subset: "8BPS", version 1, zero reserved bytes, 1 to 24 channels,
// depth 8, RGB.
bool psd_header(const uint8_t* h, PsdHeader& out)
{
    if (std::memcmp(h, "8BPS", 4) != 0 || be16(h + 4) != 1)
        return false;
    for (int i = 6; i < 12; ++i)
        if (h[i] != 0)
            return false;
    out.channels = be16(h + 12);
    out.height = static_cast<int32_t>(be32(h + 14));
    out.width = static_cast<int32_t>(be32(h + 18));
    // Sizes above INT32_MAX would turn negative in the casts above. The output may already be
    // filled when false is returned, so callers must go by the result.
    if (be32(h + 14) > INT32_MAX || be32(h + 18) > INT32_MAX)
        return false;
    return out.channels >= 1 && out.channels <= 24 && out.width > 0 && out.height > 0 && be16(h + 22) == 8 &&
           be16(h + 24) == 3;
}

// One PackBits row into width bytes; a row whose bytes run out early leaves the rest as it was.
void packbits_row(const uint8_t* src, size_t n, uint8_t* dst, int32_t width)
{
    // A control byte from 0 to 127 copies that many plus one literal bytes, a negative one repeats
    // the next byte, and -128 does nothing. The bytes 02 0A 0B 0C FE 07 unpack to 0A 0B 0C 07 07
    // 07. Both loops stop at the end of the source and at the row width, whatever the count says.
    size_t i = 0;
    int32_t o = 0;
    while (i < n && o < width) {
        int8_t c = static_cast<int8_t>(src[i++]);
        if (c >= 0) {
            int count = c + 1;
            for (int k = 0; k < count && i < n && o < width; ++k)
                dst[o++] = src[i++];
        } else if (c != -128) {
            int count = 1 - c;
            if (i >= n)
                break;
            uint8_t v = src[i++];
            for (int k = 0; k < count && o < width; ++k)
                dst[o++] = v;
        }
    }
}

// ---- raw ----

const uint8_t kRawMagic[8] = {0x44, 0x52, 0x01, 0x01, 0x20, 0x00, 0x00, 0x00};

// ---- document preview ----

bool qvr_magic(const uint8_t* m)
{
    // Reads four bytes, so the caller must have that many. The digit 0 is not accepted as the
    // fourth.
    if (m[0] != 'Q' || m[1] != 'V' || m[2] != 'R')
        return false;
    uint8_t c = m[3];
    return c == 'E' || (c >= '1' && c <= '9') || c == 'x' || c == 'a';
}

// Draws a red note in the middle of whatever the bitmap holds. drawText positions text by its
// baseline, so the ascent is added to the computed top edge.
void draw_doc_error(TBitmap* Bitmap)
{
    QPainter* p = Bitmap->Canvas()->Painter();
    if (!p)
        return;
    QFont font("Arial");
    font.setPixelSize(8);
    p->setFont(font);
    p->setPen(QColor(255, 0, 0));
    QFontMetrics fm(font);
    const QString text = QStringLiteral("Doc Error");
    double x = (Bitmap->Width() - fm.horizontalAdvance(text)) / 2.0;
    double y = (Bitmap->Height() - fm.height()) / 2.0;
    p->drawText(
        QPoint(static_cast<int>(std::nearbyint(x)), static_cast<int>(std::nearbyint(y)) + fm.ascent()), text);
    Bitmap->Canvas()->Release();
}

// Reads the preview's BMP bytes; false on any mismatch of the walk.
bool qvr_preview_bytes(TStream& s, std::vector<uint8_t>& bmp, int32_t& w, int32_t& h)
{
    int64_t size = s.Size();
    if (size < 20)
        return false;
    uint8_t b[16];
    s.SetPosition(0);
    if (!s.ReadBuffer(b, 8) || !qvr_magic(b))
        return false;
    // The lengths are kept in 64 bits so that adding two 32-bit values from the file cannot wrap.
    int64_t l1 = le32(b + 4);
    // Each block is found from the lengths before it. With l1 = 100 and l2 = 50 the second block
    // starts at 108, the third at 166, and the BMP bytes at 186, which is 36 + l1 + l2.
    s.SetPosition(8 + l1);
    if (!s.ReadBuffer(b, 8) || be32(b) != 3)
        return false;
    int64_t l2 = le32(b + 4);
    s.SetPosition(16 + l1 + l2);
    if (!s.ReadBuffer(b, 4) || be32(b) != 4)
        return false;
    if (!s.ReadBuffer(b, 16))
        return false;
    w = static_cast<int32_t>(le32(b + 4));
    h = static_cast<int32_t>(le32(b + 8));
    int64_t bytes = le32(b + 12);
    // The stored byte count must equal four bytes per pixel plus the 54 bytes of BMP headers, so a
    // 10 by 5 preview needs exactly 254.
    if (!Img_Size_Allowed(w, h) || bytes != static_cast<int64_t>(w) * h * 4 + 54)
        return false;
    // Checked before the buffer is sized, so a false length cannot cause an allocation larger than
    // the stream.
    if (36 + l1 + l2 + bytes > size)
        return false;
    bmp.resize(static_cast<size_t>(bytes));
    return s.ReadBuffer(bmp.data(), bytes);
}

// Judges the picture size from the first 26 bytes before reading the whole file into memory, so an
// oversized image is refused early. The bitmap is not touched until the decoding has succeeded.
bool load_bmp_stream(TBitmap* Bitmap, TStream& s)
{
    int64_t size = s.Size();
    uint8_t h[26];
    s.SetPosition(0);
    if (size < 26 || size > Img_Max_File_Bytes || !s.ReadBuffer(h, 26))
        return false;
    // A negative height marks a BMP stored top row first, so only its magnitude is checked.
    int64_t w = static_cast<int32_t>(le32(h + 18)), ht = std::llabs(static_cast<int32_t>(le32(h + 22)));
    if (le32(h + 14) == 12) { // OS/2 header: 16-bit width and height
        w = le16(h + 18);
        ht = le16(h + 20);
    }
    if (!Img_Size_Allowed(w, ht))
        return false;
    std::vector<uint8_t> data(static_cast<size_t>(size));
    s.SetPosition(0);
    if (!s.ReadBuffer(data.data(), size))
        return false;
    QImage img;
    if (!img.loadFromData(data.data(), static_cast<int>(data.size()), "BMP"))
        return false;
    Bitmap->SetImage(img);
    return !Bitmap->Empty();
}

} // namespace

// Returns an open stream that the caller owns, and never null: an unknown mode or a failed open
// throws EFOpenError. Mode 0 reads, 1 writes, 2 reads and writes and may create the file, and -1
// creates it.
std::unique_ptr<TFileStream> File_Open_Wide(const String& FileName, int Mode)
{
    uint16_t m;
    switch (Mode) {
    case 0:
        m = fmOpenRead | fmShareDenyNone;
        break;
    case 1:
        m = fmOpenWrite | fmShareDenyNone;
        break;
    case 2:
        m = fmOpenReadWrite | fmOpenOrCreate | fmShareDenyNone;
        break;
    case -1:
        m = fmCreate;
        break;
    default:
        throw EFOpenError("Unsupported file mode");
    }
    auto f = std::make_unique<TFileStream>(FileName, m);
    if (!f->IsOpen())
        throw EFOpenError("Cannot open file: " + FileName);
    return f;
}

// Walks the GIF records up to the first image and draws only that one. Its rows are fully decoded
// into an index buffer before the bitmap is resized, so a frame cut short returns false with the
// bitmap as it was. After a successful open each exit leads through DGifCloseFile.
bool Img_Load_Gif_Stream(TBitmap* Bitmap, TStream& Stream)
{
    if (!Bitmap)
        return false;
    Stream.SetPosition(0);
    int err = 0;
    GifFileType* gif = DGifOpen(&Stream, gif_read, &err);
    if (!gif)
        return false;
    bool ok = false;
    int transparent = -1;
    const int sw = gif->SWidth, sh = gif->SHeight;
    if (Img_Size_Allowed(sw, sh)) {
        GifRecordType rec;
        while (DGifGetRecordType(gif, &rec) == GIF_OK && rec != TERMINATE_RECORD_TYPE) {
            if (rec == EXTENSION_RECORD_TYPE) {
                int code = 0;
                GifByteType* ext = nullptr;
                if (DGifGetExtension(gif, &code, &ext) != GIF_OK)
                    break;
                // The extension data starts with its own length, so the flags are at 1 and the
                // transparent index at 4. The bytes 04 01 0A 00 05 make index 5 transparent.
                if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1))
                    transparent = ext[4];
                // The remaining sub-blocks must be read to the end before the next record can be
                // fetched. A failure here is carried out of the inner loop by setting the record
                // type to the terminator.
                while (ext) {
                    if (DGifGetExtensionNext(gif, &ext) != GIF_OK) {
                        ext = nullptr;
                        rec = TERMINATE_RECORD_TYPE;
                    }
                }
                if (rec == TERMINATE_RECORD_TYPE)
                    break;
                continue;
            }
            if (rec != IMAGE_DESC_RECORD_TYPE)
                continue;
            if (DGifGetImageDesc(gif) != GIF_OK)
                break;
            const GifImageDesc& d = gif->Image;
            // A frame's own colour table takes precedence over the shared one, and without either
            // the indices have no colours.
            const ColorMapObject* cmap = d.ColorMap ? d.ColorMap : gif->SColorMap;
            if (!cmap || d.Width <= 0 || d.Height <= 0 || !Img_Size_Allowed(d.Width, d.Height))
                break;
            std::vector<GifPixelType> line(static_cast<size_t>(d.Width));
            std::vector<uint8_t> idx(static_cast<size_t>(d.Width) * d.Height, 0);
            bool rows_ok = true;
            // Interlaced rows arrive in four passes. For a height of 10 the order is 0, 8, then 4,
            // then 2, 6, then 1, 3, 5, 7, 9; each row is stored at its final place.
            static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
            int passes = d.Interlace ? 4 : 1;
            for (int p = 0; p < passes && rows_ok; ++p)
                for (int y = d.Interlace ? kStart[p] : 0; y < d.Height; y += d.Interlace ? kStep[p] : 1) {
                    if (DGifGetLine(gif, line.data(), d.Width) != GIF_OK) {
                        rows_ok = false;
                        break;
                    }
                    std::memcpy(idx.data() + static_cast<size_t>(y) * d.Width, line.data(), line.size());
                }
            if (!rows_ok)
                break;
            // The first frame on the logical screen, the rest of the screen in the background colour.
            uint32_t bg = 0xFF000000;
            // Without a shared colour table, or with a background index outside it, the screen
            // stays opaque black.
            if (gif->SColorMap && gif->SBackGroundColor < gif->SColorMap->ColorCount) {
                const GifColorType& c = gif->SColorMap->Colors[gif->SBackGroundColor];
                bg = 0xFF000000u | (c.Red << 16) | (c.Green << 8) | c.Blue;
            }
            Bitmap->SetPixelFormat(pf32bit);
            Bitmap->SetSize(sw, sh);
            // SetSize may not deliver the requested size, and the loops below would then write
            // outside the rows.
            if (Bitmap->Width() != sw || Bitmap->Height() != sh)
                break;
            for (int y = 0; y < sh; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(Bitmap->ScanLine(y));
                for (int x = 0; x < sw; ++x)
                    row[x] = bg;
            }
            // The frame may lie partly off the screen, so each target position is tested: at Left
            // 95 on a width of 100 only the first five columns are drawn. Transparent pixels and
            // indices beyond the colour table leave the background showing.
            for (int y = 0; y < d.Height; ++y) {
                int ty = d.Top + y;
                if (ty < 0 || ty >= sh)
                    continue;
                auto* row = reinterpret_cast<uint32_t*>(Bitmap->ScanLine(ty));
                for (int x = 0; x < d.Width; ++x) {
                    int tx = d.Left + x;
                    int i = idx[static_cast<size_t>(y) * d.Width + x];
                    if (tx < 0 || tx >= sw || i == transparent || i >= cmap->ColorCount)
                        continue;
                    const GifColorType& c = cmap->Colors[i];
                    row[tx] = 0xFF000000u | (c.Red << 16) | (c.Green << 8) | c.Blue;
                }
            }
            ok = true;
            break;
        }
    }
    DGifCloseFile(gif, &err);
    return ok;
}

bool Img_Load_Gif(TBitmap* Bitmap, const String& FileName)
{
    TFileStream f(FileName, fmOpenRead | fmShareDenyNone);
    if (!f.IsOpen())
        return false;
    return Img_Load_Gif_Stream(Bitmap, f);
}

bool Img_Load_Tiff(TBitmap* Bitmap, const String& FileName)
{
    return Tiff_Load(Bitmap, FileName);
}
bool Img_Load_Webp(TBitmap* Bitmap, const String& FileName)
{
    return Webp_Load(Bitmap, FileName);
}
bool Img_Load_Heif(TBitmap*, const String&)
{
    // Sizes come from Heif_Get_Size; the bitmap stays as it was.
    return false;
}

// Checks the header, sizes and section lengths before any bitmap is created or resized, so a
// refused file leaves Bitmap alone up to that point. If Bitmap is null a new one is allocated, and
// the caller owns it even if the load then returns false.
bool Img_Load_Psd_Stream(TBitmap*& Bitmap, TStream& Stream)
{
    int64_t size = Stream.Size();
    if (size <= 25)
        return false;
    uint8_t h[26];
    Stream.SetPosition(0);
    PsdHeader ph;
    if (!Stream.ReadBuffer(h, 26) || !psd_header(h, ph))
        return false;
    if (!Img_Size_Allowed(ph.width, ph.height))
        return false;
    uint8_t b[4];
    if (!Stream.ReadBuffer(b, 4) || be32(b) != 0)
        return false;                               // colour-mode data
    for (int section = 0; section < 2; ++section) { // image resources, layers and masks
        if (!Stream.ReadBuffer(b, 4))
            return false;
        // The length counts from just after its own four bytes, where the stream now stands.
        int64_t next = Stream.Position() + be32(b);
        if (next > size)
            return false;
        Stream.SetPosition(next);
    }
    if (!Stream.ReadBuffer(b, 2))
        return false;
    // 0 is uncompressed and 1 is PackBits; the ZIP variants 2 and 3 are refused.
    int compression = be16(b);
    if (compression != 0 && compression != 1)
        return false;

    // The length table lists the rows of every channel, including those not read later, and must
    // be passed in full to reach the pixels: 5 channels of 100 rows take 1000 bytes. Uncompressed
    // data has no table, and there only the channels actually read have to be present.
    const int64_t rows = static_cast<int64_t>(ph.channels) * ph.height;
    std::vector<uint32_t> lengths;
    if (compression == 1) {
        if (Stream.Position() + rows * 2 > size)
            return false;
        std::vector<uint8_t> table(static_cast<size_t>(rows * 2));
        if (!Stream.ReadBuffer(table.data(), rows * 2))
            return false;
        lengths.resize(static_cast<size_t>(rows));
        for (int64_t i = 0; i < rows; ++i)
            lengths[static_cast<size_t>(i)] = be16(table.data() + i * 2);
    } else if (Stream.Position() + static_cast<int64_t>(std::min(ph.channels, 4)) * ph.width * ph.height >
               size)
        return false;

    if (!Bitmap)
        Bitmap = new TBitmap();
    Bitmap->SetPixelFormat(pf32bit);
    Bitmap->SetSize(ph.width, ph.height);
    if (Bitmap->Width() != ph.width || Bitmap->Height() != ph.height)
        return false;
    const int read_channels = std::min(ph.channels, 4);
    static const int kByte[4] = {2, 1, 0, 3}; // red, green, blue, alpha into B, G, R, A
    std::vector<uint8_t> row(static_cast<size_t>(ph.width)), packed;
    // The file stores one whole channel after another, so each pass fills a single byte of every
    // pixel.
    for (int c = 0; c < read_channels; ++c) {
        for (int y = 0; y < ph.height; ++y) {
            if (compression == 1) {
                // Lengths run channel by channel: with a height of 100, row 5 of the second
                // channel is entry 105.
                uint32_t n = lengths[static_cast<size_t>(c) * ph.height + y];
                packed.resize(n);
                // Both the unpacker and a short read leave the tail of the row alone, which would
                // otherwise still show the previous row. Clearing first makes missing pixels 0.
                std::fill(row.begin(), row.end(), 0);
                int64_t got = Stream.Read(packed.data(), n);
                packbits_row(packed.data(), static_cast<size_t>(got < 0 ? 0 : got), row.data(), ph.width);
            } else {
                std::fill(row.begin(), row.end(), 0);
                Stream.Read(row.data(), ph.width);
            }
            uint8_t* d = Bitmap->ScanLine(y) + kByte[c];
            for (int x = 0; x < ph.width; ++x)
                d[x * 4] = row[static_cast<size_t>(x)];
        }
    }
    // Without a fourth channel the picture is made fully opaque.
    if (read_channels < 4)
        for (int y = 0; y < ph.height; ++y) {
            uint8_t* d = Bitmap->ScanLine(y);
            for (int x = 0; x < ph.width; ++x)
                d[x * 4 + 3] = 255;
        }
    return true;
}

bool Img_Load_Psd(TBitmap*& Bitmap, const String& FileName)
{
    if (!file_exists(FileName))
        return false;
    TFileStream f(FileName, fmOpenRead | fmShareDenyNone);
    if (!f.IsOpen())
        return false;
    return Img_Load_Psd_Stream(Bitmap, f);
}

// The format is a 32-byte header with 16-bit little-endian width and height at offsets 8 and 10,
// followed by unpadded rows of red, green, blue. A 2 by 3 picture needs 32 + 18 = 50 bytes.
bool Img_Load_Raw_Stream(TBitmap* Bitmap, TStream& Stream)
{
    if (!Bitmap)
        return false;
    uint8_t h[32];
    Stream.SetPosition(0);
    if (!Stream.ReadBuffer(h, 32) || std::memcmp(h, kRawMagic, 8) != 0)
        return false;
    int w = le16(h + 8), ht = le16(h + 10);
    if (w == 0 || ht == 0 || !Img_Size_Allowed(w, ht))
        return false;
    // A short file would leave rows undefined; the pixel block must be there in full.
    if (Stream.Size() < 32 + static_cast<int64_t>(w) * ht * 3)
        return false;
    // At 24 bits a file row has the same three bytes per pixel as a bitmap row, so it is read
    // straight into place and only red and blue are swapped. The widening to 32 bits has to wait
    // until all rows are in.
    Bitmap->SetPixelFormat(pf24bit);
    Bitmap->SetSize(w, ht);
    if (Bitmap->Width() != w || Bitmap->Height() != ht)
        return false;
    for (int y = 0; y < ht; ++y) {
        uint8_t* d = Bitmap->ScanLine(y);
        if (!Stream.ReadBuffer(d, static_cast<int64_t>(w) * 3))
            return false;
        for (int x = 0; x < w; ++x)
            std::swap(d[x * 3], d[x * 3 + 2]);
    }
    Bitmap->SetPixelFormat(pf32bit);
    Bmp_Set_Alpha(Bitmap, 255);
    return true;
}

bool Img_Load_Raw(TBitmap* Bitmap, const String& FileName)
{
    if (!file_exists(FileName))
        return false;
    TFileStream f(FileName, fmOpenRead | fmShareDenyNone);
    if (!f.IsOpen())
        return false;
    return Img_Load_Raw_Stream(Bitmap, f);
}

// Writes what Img_Load_Raw_Stream reads. The header has two bytes for each dimension, hence the
// limit of 65535. A bitmap that is neither 24 nor 32 bits is itself converted to 32, and the
// fourth byte is not saved.
bool Img_Save_Raw_Stream(TBitmap* Bitmap, TMemoryStream& Stream)
{
    if (!Bitmap || Bitmap->Empty() || Bitmap->Width() > 65535 || Bitmap->Height() > 65535)
        return false;
    if (Bitmap->PixelFormat() != pf24bit && Bitmap->PixelFormat() != pf32bit)
        Bitmap->SetPixelFormat(pf32bit);
    const int w = Bitmap->Width(), h = Bitmap->Height(), bpp = Bitmap->PixelFormat() == pf24bit ? 3 : 4;
    if (!Stream.SetSize(32 + static_cast<int64_t>(w) * h * 3))
        return false;
    // Fetched only after SetSize, as the block has its final size and place from then on.
    uint8_t* out = Stream.Memory();
    std::memset(out, 0, 32);
    std::memcpy(out, kRawMagic, 8);
    // Low byte first: a width of 300 is stored as 44, 1.
    out[8] = static_cast<uint8_t>(w);
    out[9] = static_cast<uint8_t>(w >> 8);
    out[10] = static_cast<uint8_t>(h);
    out[11] = static_cast<uint8_t>(h >> 8);
    out[12] = 24;
    uint8_t* d = out + 32;
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = Bitmap->ScanLine(y);
        for (int x = 0; x < w; ++x, s += bpp, d += 3) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
        }
    }
    // Rewinds so that the caller can read or copy the stream from its beginning.
    Stream.SetPosition(0);
    return true;
}

bool Img_Save_Raw(TBitmap* Bitmap, const String& FileName)
{
    TMemoryStream m;
    if (!Img_Save_Raw_Stream(Bitmap, m))
        return false;
    m.SaveToFile(FileName);
    // Success is judged by the file being there after the save.
    return file_exists(FileName);
}

// On a failed read the result is false, but the bitmap then carries the "Doc Error" note, so it
// can still be shown.
bool Img_Load_Qvr_Preview_Stream(TBitmap* Bitmap, TStream& Stream)
{
    if (!Bitmap)
        return false;
    Bitmap->SetPixelFormat(pf32bit);
    std::vector<uint8_t> bmp;
    int32_t w = 0, h = 0;
    QImage img;
    if (qvr_preview_bytes(Stream, bmp, w, h) &&
        img.loadFromData(bmp.data(), static_cast<int>(bmp.size()), "BMP")) {
        Bitmap->SetImage(img);
        // Set again because SetImage replaces the contents; whatever format the BMP decoded to,
        // the bitmap leaves here with 32 bits and full alpha.
        Bitmap->SetPixelFormat(pf32bit);
        Bmp_Set_Alpha(Bitmap, 255);
        return true;
    }
    draw_doc_error(Bitmap);
    return false;
}

bool Img_Load_Qvr_Preview(TBitmap* Bitmap, const String& FileName)
{
    // A file that is missing or cannot be opened returns false with no note drawn, unlike one
    // whose contents are bad.
    if (!file_exists(FileName))
        return false;
    TFileStream f(FileName, fmOpenRead | fmShareDenyNone);
    if (!f.IsOpen())
        return false;
    return Img_Load_Qvr_Preview_Stream(Bitmap, f);
}

// Chooses the decoder by the stream's contents, not by a file name. Long of 0 or less loads at
// full size, and a positive value asks for a picture fitted to it.
bool Img_Load_Stream(TStream* Stream, TBitmap* Bitmap, int32_t Long)
{
    if (!Stream || !Bitmap)
        return false;
    TFormat kind;
    {
        // The adapter lives only in this block, so it is gone before a decoder starts using the
        // stream.
        TStreamIStream is(*Stream);
        kind = Fmt_Detect_Stream(is, 0);
    }
    bool ok = true;
    switch (kind) {
    case fmtJpg:
    case fmtJpgP:
    case fmtMPO:
        // Detection may have moved the position. The BMP and GIF loaders here rewind for
        // themselves.
        Stream->SetPosition(0);
        ok = Long <= 0 ? Jpg_Decode(*Bitmap, *Stream, jtoAuto, 0)
                       : Jpg_Decode_Fit(*Bitmap, *Stream, Long, jtoAuto);
        break;
    case fmtBmp:
    case fmtPNG:
    case fmtGIF: {
        TBitmap temp;
        // A picture to be fitted is decoded into a temporary, so Bitmap receives only the reduced
        // result and a failed decode does not replace its pixels.
        TBitmap* target = Long <= 0 ? Bitmap : &temp;
        if (kind == fmtBmp)
            ok = load_bmp_stream(target, *Stream);
        else if (kind == fmtPNG)
            ok = Img_Load_Png(target, *Stream, nullptr, nullptr) != 0;
        else
            ok = Img_Load_Gif_Stream(target, *Stream);
        if (ok && Long > 0) {
            Bmp_Force32(&temp);
            Bmp_Resample_Fit(&temp, Bitmap, Long, 0);
        }
        break;
    }
    case fmtEtc:
        return false;
    // These kinds return true although no pixels were read, so true alone does not prove that a
    // picture was loaded.
    default:
        break; // recognised, but not loaded here
    }
    // Runs after a failed decode as well, so past this switch the caller gets a 32-bit bitmap
    // whatever the result.
    Bmp_Force32(Bitmap);
    return ok;
}

bool Img_Load_File(const String& FileName, TBitmap* Bitmap, int32_t Long)
{
    if (!file_exists(FileName))
        return false;
    TFileStream f(FileName, fmOpenRead | fmShareDenyNone);
    if (!f.IsOpen())
        return false;
    // Img_Load_Stream tests Bitmap for null, so that case returns false only after the file has
    // been opened.
    return Img_Load_Stream(&f, Bitmap, Long);
}
