#include "VCL_WebP.h"

#include "ByteOrder.h"
#include "Image_Limits.h"
#include "_xSystem_Win.h"

#include <webp/decode.h>
#include <webp/types.h>

#include <cstring>
#include <filesystem>

namespace {

using bytes::le16;
using bytes::le24;
using bytes::le32;

struct WebpUnit
{
    bool loaded = false;
    String folder;
    ~WebpUnit() { loaded = false; }
} g_webp;

} // namespace

bool Webp_Load_Library(const String& Folder)
{
    if (g_webp.loaded)
        return true;
    g_webp.folder = Folder;
    g_webp.loaded = true;
    return true;
}

void Webp_Unload()
{
    g_webp.loaded = false;
    g_webp.folder.clear();
}

bool Webp_Loaded()
{
    return g_webp.loaded;
}

bool Webp_Get_Size_Stream(TStream& Stream, TPoint& Size)
{
    int64_t size = Stream.Size();
    if (size < 16)
        return false;
    Size = TPoint{0, 0};
    uint8_t h[16];
    Stream.SetPosition(0);
    if (!Stream.ReadBuffer(h, 16))
        return false;
    if (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WEBP", 4) != 0)
        return false;
    if (static_cast<int64_t>(le32(h + 4)) + 8 != size)
        return false;
    uint8_t c[14];
    if (std::memcmp(h + 12, "VP8 ", 4) == 0) {
        if (!Stream.ReadBuffer(c, 14))
            return false;
        // chunk length (4), frame tag (3), start code (3), width (2), height (2)
        Size.X = le16(c + 10) & 0x3FFF;
        Size.Y = le16(c + 12) & 0x3FFF;
        return true;
    }
    if (std::memcmp(h + 12, "VP8X", 4) == 0) {
        if (!Stream.ReadBuffer(c, 14))
            return false;
        // chunk length (4), flags (1), reserved (3), canvas width - 1 (3), canvas height - 1 (3)
        Size.X = static_cast<int32_t>(le24(c + 8)) + 1;
        Size.Y = static_cast<int32_t>(le24(c + 11)) + 1;
        return true;
    }
    return false;
}

bool Webp_Get_Size(const String& FileName, TPoint& Size)
{
    TFileStream f(FileName, fmOpenRead | fmShareDenyNone);
    if (!f.IsOpen() || f.Size() < 16)
        return false;
    return Webp_Get_Size_Stream(f, Size);
}

bool Webp_Decode(TBitmap* Bitmap, TMemoryStream& Stream)
{
    if (!Bitmap || !Webp_Load_Library(Sys_Info.Path_Common))
        return false;
    const auto& data = Stream.Bytes();
    if (data.empty())
        return false;
    int w = 0, h = 0;
    // The header check is cheap and keeps an absurd canvas from reaching the allocation below.
    if (!WebPGetInfo(data.data(), data.size(), &w, &h) || !Img_Size_Allowed(w, h))
        return false;
    uint8_t* px = WebPDecodeBGRA(data.data(), data.size(), &w, &h);
    if (!px)
        return false;
    bool ok = false;
    if (Img_Size_Allowed(w, h)) {
        Bitmap->SetPixelFormat(pf32bit);
        Bitmap->SetSize(w, h);
        if (Bitmap->Width() == w && Bitmap->Height() == h) {
            for (int y = 0; y < h; ++y)
                std::memcpy(Bitmap->ScanLine(y), px + static_cast<size_t>(y) * w * 4,
                            static_cast<size_t>(w) * 4);
            ok = true;
        }
    }
    WebPFree(px);
    return ok;
}

bool Webp_Load(TBitmap* Bitmap, const String& FileName)
{
    TFileStream f(FileName, fmOpenRead | fmShareDenyNone);
    if (!f.IsOpen())
        return false;
    int64_t size = f.Size();
    if (size <= 0 || size > Img_Max_File_Bytes)
        return false;
    TMemoryStream m;
    if (!m.LoadFromStream(f))
        return false;
    return Webp_Decode(Bitmap, m);
}
