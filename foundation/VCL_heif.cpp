#include "VCL_heif.h"

#include "Image_Limits.h"
#include "_xSystem_Win.h"

#include <libheif/heif.h>

#include <vector>

namespace {

struct HeifUnit
{
    bool loaded = false;
    String folder;
    heif_context* ctx = nullptr;
    ~HeifUnit()
    {
        if (ctx)
            heif_context_free(ctx);
    }
} g_heif;

} // namespace

bool Heif_Load_Library(const String& Folder)
{
    if (g_heif.loaded)
        return true;
    g_heif.ctx = heif_context_alloc();
    if (!g_heif.ctx)
        return false;
    g_heif.folder = Folder;
    g_heif.loaded = true;
    return true;
}

void Heif_Unload()
{
    if (g_heif.ctx)
        heif_context_free(g_heif.ctx);
    g_heif.ctx = nullptr;
    g_heif.loaded = false;
    g_heif.folder.clear();
}

bool Heif_Get_Size_Stream(TStream& Stream, TPoint& Size)
{
    if (!Heif_Load_Library(Sys_Info.Path_Common))
        return false;
    int64_t size = Stream.Size();
    if (size < 20 || size > Img_Max_File_Bytes)
        return false;
    std::vector<uint8_t> data(static_cast<size_t>(size));
    Stream.SetPosition(0);
    if (!Stream.ReadBuffer(data.data(), size))
        return false;
    Size = TPoint{0, 0};
    // A context that has read one file keeps its images; every query starts from a fresh one.
    heif_context_free(g_heif.ctx);
    g_heif.ctx = heif_context_alloc();
    if (!g_heif.ctx) {
        g_heif.loaded = false;
        return false;
    }
    heif_error err =
        heif_context_read_from_memory_without_copy(g_heif.ctx, data.data(), data.size(), nullptr);
    if (err.code != heif_error_Ok)
        return false;
    int count = heif_context_get_number_of_top_level_images(g_heif.ctx);
    bool ok = false;
    if (count >= 1) {
        std::vector<heif_item_id> ids(static_cast<size_t>(count));
        heif_context_get_list_of_top_level_image_IDs(g_heif.ctx, ids.data(), count);
        heif_image_handle* handle = nullptr;
        err = heif_context_get_image_handle(g_heif.ctx, ids[0], &handle);
        if (err.code == heif_error_Ok && handle) {
            Size.X = heif_image_handle_get_width(handle);
            Size.Y = heif_image_handle_get_height(handle);
            ok = true;
        }
        if (handle)
            heif_image_handle_release(handle);
    }
    // The context must not point at the buffer after it goes away.
    heif_context_free(g_heif.ctx);
    g_heif.ctx = heif_context_alloc();
    return ok;
}

bool Heif_Get_Size(const String& FileName, TPoint& Size)
{
    TFileStream f(FileName, fmOpenRead | fmShareDenyNone);
    if (!f.IsOpen())
        return false;
    return Heif_Get_Size_Stream(f, Size);
}
