#include "VCL_Tiff.h"

#include "Image_Limits.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// libtiff's messages would otherwise go to stderr for every damaged file of a folder listing.
int quiet_handler(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

tmsize_t tiff_read(thandle_t h, void* buf, tmsize_t n)
{
    return static_cast<tmsize_t>(static_cast<TStream*>(h)->Read(buf, static_cast<int64_t>(n)));
}
tmsize_t tiff_write(thandle_t, void*, tmsize_t)
{
    return 0;
}
toff_t tiff_seek(thandle_t h, toff_t off, int whence)
{
    TSeekOrigin o = whence == SEEK_SET ? soBeginning : whence == SEEK_CUR ? soCurrent : soEnd;
    int64_t r = static_cast<TStream*>(h)->Seek(static_cast<int64_t>(off), o);
    return r < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(r);
}
int tiff_close(thandle_t)
{
    return 0;
}
toff_t tiff_size(thandle_t h)
{
    int64_t s = static_cast<TStream*>(h)->Size();
    return s < 0 ? 0 : static_cast<toff_t>(s);
}
int tiff_map(thandle_t, void**, toff_t*)
{
    return 0;
}
void tiff_unmap(thandle_t, void*, toff_t) {}

} // namespace

bool Tiff_Load_Stream(TBitmap* Bitmap, TStream& Stream)
{
    if (!Bitmap)
        return false;
    Stream.SetPosition(0);
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(opts, quiet_handler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, quiet_handler, nullptr);
    // No single libtiff buffer (strip, tile, directory) may exceed the pixel block we would allow.
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(Img_Max_Pixels * 4));
    TIFF* tif = TIFFClientOpenExt("stream", "rm", &Stream, tiff_read, tiff_write, tiff_seek, tiff_close,
                                  tiff_size, tiff_map, tiff_unmap, opts);
    TIFFOpenOptionsFree(opts);
    if (!tif)
        return false;

    uint32_t w = 0, h = 0;
    uint16_t extra_count = 0;
    uint16_t* extra_types = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra_types);
    const bool has_alpha = extra_count > 0;
    // libtiff's RGBA reader multiplies unassociated alpha into the colours, and dividing it out again loses
    // the colour of faint pixels. Declared associated, the stored colours pass through as they are.
    bool straight = false;
    if (has_alpha && extra_types && extra_types[0] == EXTRASAMPLE_UNASSALPHA) {
        std::vector<uint16_t> types(extra_types, extra_types + extra_count);
        types[0] = EXTRASAMPLE_ASSOCALPHA;
        straight = TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, extra_count, types.data()) == 1;
    }
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    if (!Img_Size_Allowed(w, h)) {
        TIFFClose(tif);
        return false;
    }
    Bitmap->SetPixelFormat(pf32bit);
    Bitmap->SetSize(static_cast<int>(w), static_cast<int>(h));
    if (Bitmap->Width() != static_cast<int>(w) || Bitmap->Height() != static_cast<int>(h) ||
        Bitmap->BytesPerLine() != static_cast<int>(w) * 4) {
        TIFFClose(tif);
        return false;
    }
    // Our rows are top-down, so ask libtiff for a top-left raster instead of its bottom-up default.
    auto* raster = reinterpret_cast<uint32_t*>(Bitmap->ScanLine(0));
    std::memset(raster, 0, static_cast<size_t>(w) * h * 4);
    // A layout libtiff cannot convert at all gives False; damage inside the strips leaves the rows read so
    // far.
    const bool read = TIFFReadRGBAImageOriented(tif, w, h, raster, ORIENTATION_TOPLEFT, 0) == 1;
    TIFFClose(tif);
    if (!read)
        return false;

    // libtiff gives R, G, B, A bytes with the colours multiplied by alpha (unless passed straight above);
    // the bitmap wants B, G, R, A with plain colours.
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* p = Bitmap->ScanLine(static_cast<int>(y));
        for (uint32_t x = 0; x < w; ++x, p += 4) {
            std::swap(p[0], p[2]);
            const unsigned a = p[3];
            if (has_alpha && !straight && a != 0 && a != 255)
                for (int c = 0; c < 3; ++c)
                    p[c] = static_cast<uint8_t>(std::min(255u, (p[c] * 255u + a / 2) / a));
        }
    }
    return true;
}

bool Tiff_Load(TBitmap* Bitmap, const String& FileName)
{
    TFileStream f(FileName, fmOpenRead | fmShareDenyNone);
    if (!f.IsOpen())
        return false;
    return Tiff_Load_Stream(Bitmap, f);
}
