#include "VCL_heif.h"

#include "Image_Limits.h"
#include "_xSystem_Win.h"

#include <libheif/heif.h>

#include <dlfcn.h>

#include <mutex>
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

template <typename F> bool bind(void* lib, const char* name, F& f)
{
    f = reinterpret_cast<F>(dlsym(lib, name));
    return f != nullptr;
}

// Opened once per process and never closed (the codecs' own threads may outlive a context).
const HeifApi* heif_api()
{
    static const HeifApi* api = []() -> const HeifApi* {
        const std::string name = "libheif.so." + std::to_string(LIBHEIF_NUMERIC_VERSION >> 24);
        void* lib = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return nullptr;
        static HeifApi a;
        if (!bind(lib, "heif_context_alloc", a.context_alloc) ||
            !bind(lib, "heif_context_free", a.context_free) ||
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

// What a load records. The library itself stays open once it is opened; every query has a libheif context
// of its own, so queries from several threads (the photo browser's workers size photos) never share one.
struct HeifUnit
{
    std::mutex lock;
    bool loaded = false; // under lock
    String folder;       // under lock
} g_heif;

// The query's own context, freed when the query ends.
struct HeifContext
{
    const HeifApi& api;
    heif_context* ctx;
    explicit HeifContext(const HeifApi& a) : api(a), ctx(a.context_alloc()) {}
    ~HeifContext()
    {
        if (ctx)
            api.context_free(ctx);
    }
    HeifContext(const HeifContext&) = delete;
    HeifContext& operator=(const HeifContext&) = delete;
};

} // namespace

bool Heif_Load_Library(const String& Folder)
{
    if (!heif_api())
        return false;
    std::lock_guard<std::mutex> g(g_heif.lock);
    if (!g_heif.loaded) {
        g_heif.folder = Folder;
        g_heif.loaded = true;
    }
    return true;
}

void Heif_Unload()
{
    std::lock_guard<std::mutex> g(g_heif.lock);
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
    const HeifApi& h = *heif_api();
    // A fresh context reads this file alone; it is freed before the buffer it reads from.
    const HeifContext c(h);
    if (!c.ctx)
        return false;
    heif_error err = h.read_from_memory(c.ctx, data.data(), data.size(), nullptr);
    if (err.code != heif_error_Ok)
        return false;
    int count = h.top_level_count(c.ctx);
    bool ok = false;
    if (count >= 1) {
        std::vector<heif_item_id> ids(static_cast<size_t>(count));
        h.top_level_ids(c.ctx, ids.data(), count);
        heif_image_handle* handle = nullptr;
        err = h.image_handle(c.ctx, ids[0], &handle);
        if (err.code == heif_error_Ok && handle) {
            Size.X = h.handle_width(handle);
            Size.Y = h.handle_height(handle);
            ok = true;
        }
        if (handle)
            h.handle_release(handle);
    }
    return ok;
}

bool Heif_Get_Size(const String& FileName, TPoint& Size)
{
    TFileStream f(FileName, fmOpenRead | fmShareDenyNone);
    if (!f.IsOpen())
        return false;
    return Heif_Get_Size_Stream(f, Size);
}
