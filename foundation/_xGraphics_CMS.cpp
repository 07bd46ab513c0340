#include "_xGraphics_CMS.h"

#include <QFile>
#include <QFileInfo>
#include <lcms2.h>

#include <atomic>
#include <mutex>
#include <vector>

const char* const Cms_Profile_Names[Cms_Slot_Count] = {
    "Profile_RGB_sRGB.icc",          "Profile_RGB_AdobeRGB1998.icc", "Profile_RGB_AppleRGB.icc",
    "Profile_RGB_ColorMatchRGB.icc", "Profile_CMYK_Adobe_Swop.icc",  "Profile_CMYK_MicroSoft.icm",
};

// The resources live in this static library; the linker keeps them only when something names their
// initialiser.
static void Cms_Init_Resources()
{
    Q_INIT_RESOURCE(Cms_Profiles);
}

namespace {

// Decoders on several threads ask for colour management at once: the slots are opened under the lock by
// whichever comes first, and published by the flag. The conversions only read the slots (LittleCMS locks
// a profile while it reads its tags), each with a transform of its own.
struct CmsState
{
    std::mutex lock;
    std::atomic<bool> loaded{false};
    cmsHPROFILE slot[Cms_Slot_Count] = {};
};
CmsState g_cms;

// The profiles are closed when the program ends.
struct CmsUnit
{
    ~CmsUnit() { Cms_Done(); }
} g_cms_unit;

String Join_Path(const String& folder, const char* name)
{
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

bool Write_Resource(const String& folder, const char* name)
{
    QFile res(QString(":/cms/") + name);
    if (!res.open(QIODevice::ReadOnly))
        return false;
    QString path = QString::fromStdString(Join_Path(folder, name));
    QFileInfo fi(path);
    if (fi.exists() && fi.size() == res.size())
        return true;
    QByteArray bytes = res.readAll();
    // Written beside and renamed over, so a reader never opens a half-written profile.
    QString tmp = path + ".part";
    QFile out(tmp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    bool ok = out.write(bytes) == bytes.size();
    out.close();
    if (!ok) {
        QFile::remove(tmp);
        return false;
    }
    QFile::remove(path);
    return QFile::rename(tmp, path);
}

bool Is32(TBitmap& b)
{
    return b.PixelFormat() == pf32bit && !b.Empty();
}

// Applies the transform row by row in place; the row is staged because the input and output formats
// differ in their fourth byte.
void Apply_In_Place(TBitmap& bmp, cmsHTRANSFORM xf)
{
    const int w = bmp.Width(), h = bmp.Height();
    std::vector<uint8_t> row(size_t(w) * 4);
    for (int y = 0; y < h; ++y) {
        uint8_t* line = bmp.ScanLine(y);
        std::copy(line, line + row.size(), row.begin());
        cmsDoTransform(xf, row.data(), line, cmsUInt32Number(w));
    }
}

void Transform_To_Srgb(TBitmap& bmp, cmsHPROFILE from, cmsUInt32Number in_format)
{
    if (!from || !g_cms.slot[0] || !Is32(bmp))
        return;
    cmsHTRANSFORM xf = cmsCreateTransform(from, in_format, g_cms.slot[0], TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
    if (!xf)
        return;
    Apply_In_Place(bmp, xf);
    cmsDeleteTransform(xf);
}

} // namespace

bool Cms_Init(const String& Folder)
{
    if (g_cms.loaded.load(std::memory_order_acquire))
        return true;
    std::lock_guard<std::mutex> lock(g_cms.lock);
    if (g_cms.loaded.load(std::memory_order_relaxed))
        return true;
    Cms_Init_Resources();
    for (const char* name : Cms_Profile_Names)
        Write_Resource(Folder, name);
    g_cms.slot[0] = cmsCreate_sRGBProfile();
    for (int i = 1; i < Cms_Slot_Count; ++i)
        g_cms.slot[i] = cmsOpenProfileFromFile(Join_Path(Folder, Cms_Profile_Names[i]).c_str(), "r");
    g_cms.loaded.store(true, std::memory_order_release);
    return true;
}

// At the end only: no conversion may be running on another thread.
void Cms_Done()
{
    std::lock_guard<std::mutex> lock(g_cms.lock);
    if (!g_cms.loaded.load(std::memory_order_relaxed))
        return;
    for (cmsHPROFILE& p : g_cms.slot) {
        if (p)
            cmsCloseProfile(p);
        p = nullptr;
    }
    g_cms.loaded.store(false, std::memory_order_release);
}

bool Cms_Is_Loaded()
{
    return g_cms.loaded.load(std::memory_order_acquire);
}

bool Cms_Slot_Open(int Slot)
{
    return Slot >= 0 && Slot < Cms_Slot_Count && g_cms.slot[Slot];
}

bool Cms_To_Profile(TBitmap& Bitmap, uint8_t Intent, const String& ProfileFile)
{
    if (!g_cms.loaded || !g_cms.slot[0] || Intent == 0 || Intent > 4 ||
        ProfileFile.find_first_not_of(" \t") == String::npos)
        return false;
    Bitmap.SetPixelFormat(pf32bit);
    if (Bitmap.Empty())
        return false;
    cmsHPROFILE to = cmsOpenProfileFromFile(ProfileFile.c_str(), "r");
    if (!to)
        return false;
    cmsHTRANSFORM xf = cmsCreateTransform(g_cms.slot[0], TYPE_BGRA_8, to, TYPE_BGRA_8, Intent - 1,
                                          cmsFLAGS_BLACKPOINTCOMPENSATION);
    if (!xf) {
        cmsCloseProfile(to);
        return false;
    }
    TBitmap copy;
    copy.Assign(Bitmap);
    copy.SetPixelFormat(pf32bit);
    for (int y = 0; y < Bitmap.Height(); ++y)
        cmsDoTransform(xf, copy.ScanLine(y), Bitmap.ScanLine(y), cmsUInt32Number(Bitmap.Width()));
    cmsDeleteTransform(xf);
    cmsCloseProfile(to);
    return true;
}

void Cms_Cmyk_To_Srgb(TBitmap& Bitmap, uint8_t Code)
{
    cmsHPROFILE from = g_cms.slot[Code == 5 ? 5 : 4];
    if (!from || !g_cms.slot[0] || !Is32(Bitmap))
        return;
    cmsHTRANSFORM xf =
        cmsCreateTransform(from, TYPE_CMYK_8_REV, g_cms.slot[0], TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
    if (!xf)
        return;
    Apply_In_Place(Bitmap, xf);
    cmsDeleteTransform(xf);
    // The fourth byte held black ink; a converted photo is opaque.
    for (int y = 0; y < Bitmap.Height(); ++y) {
        uint8_t* p = Bitmap.ScanLine(y);
        for (int x = 0; x < Bitmap.Width(); ++x)
            p[4 * x + 3] = 255;
    }
}

void Cms_Slot_To_Srgb(TBitmap& Bitmap, uint8_t Slot)
{
    int s = Slot & 0x7F;
    if (s > 5)
        s = 0;
    Transform_To_Srgb(Bitmap, g_cms.slot[s], TYPE_BGRA_8);
}

void Cms_Icc_To_Srgb(TBitmap& Bitmap, TMemoryStream& Profile)
{
    Profile.SetPosition(0);
    if (Profile.Size() <= 0)
        return;
    cmsHPROFILE from = cmsOpenProfileFromMem(Profile.Memory(), cmsUInt32Number(Profile.Size()));
    if (!from)
        return;
    // An embedded profile of another colour space (a gray or CMYK profile in an RGB file) cannot describe
    // BGRA pixels.
    if (cmsGetColorSpace(from) == cmsSigRgbData)
        Transform_To_Srgb(Bitmap, from, TYPE_BGRA_8);
    cmsCloseProfile(from);
}
