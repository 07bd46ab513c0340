#include "VCL_heif.h"

#include "Image_Limits.h"
#include "_xSystem_Win.h"

#include <libheif/heif.h>

#include <dlfcn.h>

#include <string>
#include <vector>

namespace {

// libheif and the codec libraries it pulls in (several of them large) are opened at the first HEIF file,
// not when the program is loaded: most runs never see one, and loading them cost every start its time.
struct HeifApi
{
    decltype(&heif_context_alloc) context_alloc = nullptr;
    decltype(&heif_context_free) context_free = nullptr;
    decltype(&heif_context_read_from_memory_without_copy) read_from_memory = nullptr;
    decltype(&heif_context_get_number_of_top_level_images) top_level_count = nullptr;
    decltype(&heif_context_get_list_of_top_level_image_IDs) top_level_ids = nullptr;
    decltype(&heif_context_get_image_handle) image_handle = nullptr;
    decltype(&heif_image_handle_get_width) handle_width = nullptr;
    decltype(&heif_image_handle_get_height) handle_height = nullptr;
    decltype(&heif_image_handle_release) handle_release = nullptr;
};

template <typename F>
bool bind(void* lib, const char* name, F& f)
{
    f = reinterpret_cast<F>(dlsym(lib, name));
    return f != nullptr;
}

// Opened once per process and never closed (the codecs' own threads may outlive a context).
const HeifApi* heif_api()
{
    static const HeifApi* api = [] () -> const HeifApi* {
        const std::string name = "libheif.so." + std::to_string(LIBHEIF_NUMERIC_VERSION >> 24);
        void* lib = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return nullptr;
        static HeifApi a;
        if (!bind(lib, "heif_context_alloc", a.context_alloc) || !bind(lib, "heif_context_free", a.context_free) ||
            !bind(lib, "heif_context_read_from_memory_without_copy", a.read_from_memory) ||
            !bind(lib, "heif_context_get_number_of_top_level_images", a.top_level_count) ||
            !bind(lib, "heif_context_get_list_of_top_level_image_IDs", a.top_level_ids) ||
            !bind(lib, "heif_context_get_image_handle", a.image_handle) ||
            !bind(lib, "heif_image_handle_get_width", a.handle_width) ||
            !bind(lib, "heif_image_handle_get_height", a.handle_height) ||
            !bind(lib, "heif_image_handle_release", a.handle_release))
            return nullptr;
        return &a;
    }();
    return api;
}

struct HeifUnit
{
    bool loaded = false;
    String folder;
    const HeifApi* api = nullptr;
    heif_context* ctx = nullptr;
    ~HeifUnit()
    {
        if (ctx)
            api->context_free(ctx);
    }
} g_heif;

} // namespace

bool Heif_Load_Library(const String& Folder)
{
    if (g_heif.loaded)
        return true;
    g_heif.api = heif_api();
    if (!g_heif.api)
        return false;
    g_heif.ctx = g_heif.api->context_alloc();
    if (!g_heif.ctx)
        return false;
    g_heif.folder = Folder;
    g_heif.loaded = true;
    return true;
}

void Heif_Unload()
{
    if (g_heif.ctx)
        g_heif.api->context_free(g_heif.ctx);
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
    const HeifApi& h = *g_heif.api;
    // A context that has read one file keeps its images; every query starts from a fresh one.
    h.context_free(g_heif.ctx);
    g_heif.ctx = h.context_alloc();
    if (!g_heif.ctx) {
        g_heif.loaded = false;
        return false;
    }
    heif_error err =
        h.read_from_memory(g_heif.ctx, data.data(), data.size(), nullptr);
    if (err.code != heif_error_Ok)
        return false;
    int count = h.top_level_count(g_heif.ctx);
    bool ok = false;
    if (count >= 1) {
        std::vector<heif_item_id> ids(static_cast<size_t>(count));
        h.top_level_ids(g_heif.ctx, ids.data(), count);
        heif_image_handle* handle = nullptr;
        err = h.image_handle(g_heif.ctx, ids[0], &handle);
        if (err.code == heif_error_Ok && handle) {
            Size.X = h.handle_width(handle);
            Size.Y = h.handle_height(handle);
            ok = true;
        }
        if (handle)
            h.handle_release(handle);
    }
    // The context must not point at the buffer after it goes away.
    h.context_free(g_heif.ctx);
    g_heif.ctx = h.context_alloc();
    return ok;
}

bool Heif_Get_Size(const String& FileName, TPoint& Size)
{
    TFileStream f(FileName, fmOpenRead | fmShareDenyNone);
    if (!f.IsOpen())
        return false;
    return Heif_Get_Size_Stream(f, Size);
}
