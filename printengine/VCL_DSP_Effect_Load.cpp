// Photo loading: the full-picture loader for printing, the quick loaders that fill the photo record and make
// a thumbnail as fast as the file kind allows, the product-document preview, the fixed and system icons,
// and the folder scan into the photo browser's table.
#include "VCL_DSP_Effect.h"

#include "Pfn_Text.h"
#include "Resources.h"
#include "VCL_DSP_Effect_Retouch.h"
#include "_xGraphics.h"
#include "_xGraphics_Image.h"
#include "_xSysUtils.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileIconProvider>
#include <QFont>
#include <QFontMetrics>
#include <QLocale>
#include <QMimeDatabase>
#include <QPainter>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The file loaders refuse smaller files before trying to decode them.
constexpr int64_t Min_File_Bytes = 100;

// Turns a count of days since 30 December 1899, with the time of day as its fraction, into a date:
// 1.5 is noon on 31 December 1899. Rounding to whole milliseconds absorbs the error of the
// floating-point fraction.
QDateTime date_time_of(double days)
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0))
        .addMSecs(static_cast<qint64>(std::llround(days * 86400000.0)));
}

void fill_file_fields(TImgInfo& info, const String& path, const TFileInfo& fi)
{
    // The field has 32 bits, so larger files are recorded as INT32_MAX instead of wrapping to a
    // negative size.
    info.FileSize = static_cast<int32_t>(std::min<int64_t>(fi.Size, INT32_MAX));
    info.FileName.Set(path);
    info.FileName2.Set(path);
    const QDateTime dt = date_time_of(fi.Date);
    info.DateText.Set(QLocale::system().toString(dt.date(), QLocale::ShortFormat).toStdString());
    info.TimeText.Set(QLocale::system().toString(dt.time(), QLocale::LongFormat).toStdString());
    info.DosDate = fi.DosDate;
}

void set_size(TImgInfo& info, int32_t w, int32_t h)
{
    info.Width = w;
    info.Height = h;
    // 2 stands for upright; square and empty pictures count as 1, like lying ones.
    info.Orientation = w < h ? 2 : 1;
}

// These kinds are shown by a fixed icon. The list has to agree with the cases of Doc_Icon_Load, or
// a kind named just here ends up with an empty picture.
bool is_document_kind(TFormat k)
{
    return k == fmtIndd || k == fmtPPT || k == fmtXLS || k == fmtHWP || k == fmtZIP;
}

// The colour presets of the print names on a thumbnail.
void apply_preset(TBitmap* b, TRetouchType preset)
{
    // Indexed by the distance from rtSF1, so the eight entries must follow the order of rtSF1 to
    // rtSF8. rtSF3, for example, takes the third entry, 5.
    static constexpr int32_t sf_rows[] = {1, 4, 5, 6, 7, 9, 10, 14};
    switch (preset) {
    case rtSharpen:
        Fx_Sharpen(b, 1);
        break;
    case rtPerfect:
    case rtAll:
        Fx_Auto_Retouch(b, 0);
        break;
    case rtCurve:
        Fx_Curve_Apply(b, Geo_Curve_Points({0, 0}, {116, 137}, {255, 255}));
        break;
    default:
        if (preset >= rtSF0 && preset <= rtSF9) {
            // The automatic retouch comes before the colour row; rtSF0 and rtSF9 have no row and
            // stop here.
            Fx_Auto_Retouch(b, 0);
            if (preset >= rtSF1 && preset <= rtSF8)
                Fx_Color_Preset(b, sf_rows[preset - rtSF1]);
        }
        break;
    }
}

// Reads the little-endian 32-bit value at Pos; false when the file is shorter.
bool read_le32(TFileStream& f, int64_t pos, uint32_t& v)
{
    uint8_t b[4];
    f.SetPosition(pos);
    if (pos < 0 || !f.ReadBuffer(b, 4))
        return false;
    // Assembling the value byte by byte makes it independent of the machine's byte order: 78 56 34
    // 12 becomes 0x12345678.
    v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

// A tag is four bytes with the value in the last, the reverse of the byte order read_le32 uses. A
// position outside the file counts as no match.
bool tag_at(TFileStream& f, int64_t pos, uint8_t tag)
{
    uint8_t b[4];
    f.SetPosition(pos);
    return pos >= 0 && f.ReadBuffer(b, 4) && b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == tag;
}

// The print-order masks are matched without case; "?" is one character, "*" any run.
bool mask_match(const pfn::Text& name, size_t i, const pfn::Text& mask, size_t j)
{
    while (j < mask.size()) {
        if (mask[j] == U'*') {
            // A run of stars means the same as one, and skipping it here avoids a level of
            // recursion for each.
            while (j < mask.size() && mask[j] == U'*')
                ++j;
            if (j == mask.size())
                return true;
            // Tries each possible length for the star, including the one that uses up the name.
            // For "A*C" on "ABBC" the rest, "C", fails at the two Bs and fits at the end.
            for (size_t k = i; k <= name.size(); ++k)
                if (mask_match(name, k, mask, j))
                    return true;
            return false;
        }
        // The comparison itself is exact; both texts must already be in upper case, as
        // Pfn_Scan_Folder passes them.
        if (i >= name.size() || (mask[j] != U'?' && mask[j] != name[i]))
            return false;
        ++i;
        ++j;
    }
    // The whole name has to be used up, so a mask without a closing star does not accept a longer
    // name.
    return i == name.size();
}

} // namespace

// ---- single-kind loaders ----

void TDSP_Effect::Doc_Draw_Error(TBitmap* Bitmap)
{
    // The message is drawn onto the picture as it stands, so a bitmap without pixels shows
    // nothing. A caller who wants to see it must give the bitmap a size first.
    if (!Bitmap || Bitmap->Empty())
        return;
    QPainter* p = Bitmap->Canvas()->Painter();
    if (!p)
        return;
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(8);
    const QString text = QStringLiteral("Doc Error");
    const QFontMetrics fm(font);
    const TRect clip = Bitmap->Canvas()->ClipRect();
    const int left =
        static_cast<int>(std::nearbyint((clip.Right - clip.Left - fm.horizontalAdvance(text)) / 2.0));
    const int top = static_cast<int>(std::nearbyint((clip.Bottom - clip.Top - fm.height()) / 2.0));
    p->save();
    p->setFont(font);
    p->setPen(QColor(255, 0, 0));
    // drawText at a point takes the baseline, hence the ascent added to the top edge.
    p->drawText(QPoint(left, top + fm.ascent()), text);
    p->restore();
    Bitmap->Canvas()->Release();
}

// Walks a chain of blocks: magic, length l1, l1 bytes, tag 3, length l2, l2 bytes, tag 4, then a
// header with width, height and byte count, followed by a BMP. With l1 = 10 and l2 = 20, tag 3 is
// at 18, l2 at 22, tag 4 at 46, base is 50 and the BMP starts at 66.
bool TDSP_Effect::Doc_Load_Preview(TBitmap* Bitmap, const String& FileName)
{
    if (!Bitmap)
        return false;
    std::error_code ec;
    if (!fs::is_regular_file(FileName, ec))
        return false;
    TFileStream f(FileName, fmOpenRead | fmShareDenyNone);
    if (!f.IsOpen())
        return false;
    static constexpr const char* magics[] = {"QVRE", "QVR1", "QVR2", "QVR3", "QVR4", "QVR5",
                                             "QVR6", "QVR7", "QVR8", "QVR9", "QVRx", "QVRa"};
    // Draws the message and yields false, so that a failed check can report and leave in one
    // statement.
    const auto error = [&] {
        Doc_Draw_Error(Bitmap);
        return false;
    };
    const int64_t size = f.Size();
    char magic[4];
    if (size < 20 || !f.ReadBuffer(magic, 4) ||
        std::none_of(std::begin(magics), std::end(magics),
                     [&](const char* m) { return std::memcmp(m, magic, 4) == 0; }))
        return error();
    uint32_t l1 = 0, l2 = 0;
    if (!read_le32(f, 4, l1) || !tag_at(f, 8 + int64_t(l1), 3))
        return false;
    if (!read_le32(f, 12 + int64_t(l1), l2) || !tag_at(f, 16 + int64_t(l1) + l2, 4))
        return error();
    // The offsets are 64-bit because l1 and l2 come from the file and could overflow 32 bits when
    // added.
    const int64_t base = 20 + int64_t(l1) + l2;
    uint32_t w = 0, h = 0, s = 0;
    if (!read_le32(f, base + 4, w) || !read_le32(f, base + 8, h) || !read_le32(f, base + 12, s))
        return error();
    // The byte count must be that of a complete 32-bit BMP of the stated size, and it must be in the file.
    // The sides are checked first: two 32-bit sides from the file overflow the product.
    if (w == 0 || h == 0 || w > 65535 || h > 65535 || int64_t(s) != int64_t(w) * h * 4 + 54 ||
        base + 16 + int64_t(s) > size)
        return error();
    // The checks above have bounded s by the file's size, so a damaged header cannot ask for more
    // memory than the file itself takes.
    QByteArray bmp(static_cast<qsizetype>(s), '\0');
    f.SetPosition(base + 16);
    QImage img;
    if (!f.ReadBuffer(bmp.data(), s) || !img.loadFromData(bmp, "BMP"))
        return error();
    // The caller's bitmap is replaced after decoding has succeeded, so until then it keeps its
    // size for the error message.
    Bitmap->SetImage(img);
    Bitmap->SetPixelFormat(pf32bit);
    return !Bitmap->Empty();
}

namespace {

// The desktop's icon for the file's kind, judged by its name's ending: the name's bytes need not be UTF-8,
// and a QFileInfo of its decoded text would name no file.
QIcon file_kind_icon(const String& FileName)
{
    const size_t slash = FileName.rfind('/');
    const String name = slash == String::npos ? FileName : FileName.substr(slash + 1);
    // MatchExtension goes by the name alone and does not open the file.
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(
        QString::fromUtf8(name.data(), qsizetype(name.size())), QMimeDatabase::MatchExtension);
    // Goes from the specific to the general: the theme's icon for the exact type, then for its
    // family, then the plain file icon of the icon provider.
    QIcon icon = QIcon::fromTheme(mime.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(mime.genericIconName());
    if (icon.isNull())
        icon = QFileIconProvider().icon(QFileIconProvider::File);
    return icon;
}

} // namespace

bool TDSP_Effect::Shell_Icon_Load(TBitmap* Bitmap, const String& FileName)
{
    if (!Bitmap)
        return false;
    // The desktop's icons (the theme's look-ups, the style, pixmaps) belong to the user-interface thread;
    // any other thread, like a program without widgets, draws the plain sheet.
    QPixmap pm;
    // The cast fails for an application object without widgets, and the thread test keeps worker
    // threads out; in both cases pm stays null.
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && qobject_cast<const QApplication*>(app) && QThread::currentThread() == app->thread())
        pm = file_kind_icon(FileName).pixmap(32, 32);
    QImage img(32, 32, QImage::Format_ARGB32);
    // The pixmap can come in another size than the one asked for, so the image takes its size from
    // it.
    if (!pm.isNull())
        img = QImage(pm.size(), QImage::Format_ARGB32);
    // Icons have transparent areas; the white ground shows through them and replaces the image's
    // uninitialised pixels.
    img.fill(Qt::white);
    QPainter p(&img);
    if (!pm.isNull())
        p.drawPixmap(0, 0, pm);
    else { // no icon theme: a plain sheet
        p.setPen(QColor(0x80, 0x80, 0x80));
        p.setBrush(QColor(0xF4, 0xF4, 0xF4));
        p.drawRect(7, 3, 17, 25);
    }
    // The painter has to finish before the image is handed on, as an image should not be copied
    // while it is being painted.
    p.end();
    Bitmap->SetImage(img);
    Bitmap->SetPixelFormat(pf32bit);
    return true;
}

// Outside the unnamed namespace: Q_INIT_RESOURCE declares the resource's initialiser where it stands.
static bool doc_icon(TBitmap* Bitmap, const char* Name)
{
    if (!Bitmap)
        return false;
    // Registers the compiled-in resources before the icon is looked up.
    Q_INIT_RESOURCE(VCL_DSP_Effect);
    QByteArray data;
    QImage img;
    if (!Res_Load("Bitmap", Name, data) || !img.loadFromData(data, "PNG"))
        return false;
    // Reached after a successful decode, so on failure the caller's bitmap is unchanged.
    Bitmap->SetImage(img);
    Bitmap->SetPixelFormat(pf32bit);
    return true;
}

namespace {

// Kinds handed to Doc_Load_Pdf by both load_full and File_Load_Jpeg_Quick.
bool is_page_description_kind(TFormat k)
{
    return k == fmtPDF || k == fmtPS || k == fmtEPS || k == fmtAI;
}

} // namespace

bool TDSP_Effect::Doc_Icon_PowerPoint(TBitmap* Bitmap)
{
    return doc_icon(Bitmap, "ICN_PowerPoint");
}

bool TDSP_Effect::Doc_Icon_Excel(TBitmap* Bitmap)
{
    return doc_icon(Bitmap, "ICN_Excel");
}

bool TDSP_Effect::Doc_Icon_HWP(TBitmap* Bitmap)
{
    return doc_icon(Bitmap, "ICN_HWP");
}

bool TDSP_Effect::Doc_Icon_InDesign(TBitmap* Bitmap)
{
    return doc_icon(Bitmap, "ICN_InDesign");
}

bool TDSP_Effect::Doc_Icon_Zip(TBitmap* Bitmap)
{
    return doc_icon(Bitmap, "ICN_Zip");
}

bool TDSP_Effect::Doc_Icon_Load(TBitmap* Bitmap, TFormat Kind)
{
    switch (Kind) {
    case fmtPPT:
        return Doc_Icon_PowerPoint(Bitmap);
    case fmtXLS:
        return Doc_Icon_Excel(Bitmap);
    case fmtHWP:
        return Doc_Icon_HWP(Bitmap);
    case fmtIndd:
        return Doc_Icon_InDesign(Bitmap);
    case fmtZIP:
        return Doc_Icon_Zip(Bitmap);
    default:
        return false;
    }
}

bool TDSP_Effect::Doc_Load_Pdf(TBitmap*, const String&)
{
    return false;
}

bool TDSP_Effect::Bmp_Load_File(TBitmap* Bitmap, const String& FileName)
{
    return Bitmap && Img_Load_File(FileName, Bitmap, 0) && !Bitmap->Empty();
}

bool TDSP_Effect::Jpg_Load_Full(TBitmap*& Bitmap, const String& FileName)
{
    bool unused = false;
    // Zero for both lengths selects the full-size branch of Thumbnail_Quick. That branch returns
    // true even if decoding failed, so success is judged by the bitmap instead; a null Bitmap is
    // created on the way.
    Thumbnail_Quick(FileName, Bitmap, unused, 0, 0);
    return Bitmap && !Bitmap->Empty();
}

// ---- dispatchers ----

bool TDSP_Effect::Thumbnail_Quick(const String& FileName, TBitmap*& Bitmap, bool&, int32_t Long,
                                  int32_t Wanted)
{
    // Picks the strongest reduction that still leaves the long side at least as long as Wanted.
    // For Long = 4000, a Wanted of 400 gives scale 3, 800 gives 2, 1500 gives 1 and 2500 gives 0,
    // which is no reduction.
    const int32_t d8 = Long / 8, d4 = Long / 4, d2 = Long / 2;
    int32_t scale = 0;
    if (Wanted != 0 && Long != 0) {
        if (Wanted <= d8)
            scale = 3;
        else if (Wanted <= d4)
            scale = 2;
        else if (Wanted <= d2)
            scale = 1;
    }
    // A bitmap created here goes back through the reference and belongs to the caller.
    if (!Bitmap)
        Bmp_New(Bitmap);
    Dsp_Debug("* Before Jpg_Load[fl_maxthumb]");
    if (Wanted == 0 && Long == 0) {
        Dsp_Debug("* Before Jpg_Load");
        // A failed full load writes its message into the picture, provided the canvas has a
        // painter.
        if (!Jpg_Load(*Bitmap, FileName, JpegOrient, 0)) {
            QPainter* p = Bitmap->Canvas()->Painter();
            if (p) {
                p->setPen(QColor(0, 0, 0));
                p->drawText(QPoint(0, QFontMetrics(p->font()).ascent()), QStringLiteral("File Error"));
                Bitmap->Canvas()->Release();
            }
        }
        Dsp_Debug("* After Jpg_Load");
        return true;
    }
    // With embedded thumbnails switched off, the main image is decoded at the reduced scale and
    // the result of that is returned.
    if (!JpegThumbnail)
        return Jpg_Load(*Bitmap, FileName, JpegOrient, scale);
    TJpegTInfo info;
    // The thumbnail stored in the file is the fastest source. If there is none, the main image is
    // decoded and false is returned even when that works, so callers should look at the bitmap.
    if (Jpg_Load_Thumb(FileName, info, *Bitmap, JpegOrient))
        return true;
    Jpg_Load(*Bitmap, FileName, JpegOrient, scale);
    return false;
}

bool TDSP_Effect::File_Load(const String& FileName, TBitmap*& Bitmap, TImgInfo& Info)
{
    // Without Keep32 the finished picture is converted to 24 bits.
    return load_full(FileName, Bitmap, Info, false);
}

// Info is reset first and then filled as far as the work gets: a file that cannot be decoded still
// leaves its name, date, size and kind there, though the result is false. A missing or too small
// file returns before Bitmap is touched.
bool TDSP_Effect::load_full(const String& FileName, TBitmap*& Bitmap, TImgInfo& Info, bool Keep32)
{
    Info = TImgInfo{};
    TFileInfo fi;
    if (!File_Get_Info(FileName, fi) || fi.Size < Min_File_Bytes)
        return false;
    fill_file_fields(Info, FileName, fi);
    const TFormat kind = Fmt_From_File(FileName, 1);
    Info.Format = kind;
    if (!Bitmap)
        Bmp_New(Bitmap);
    Bitmap->SetPixelFormat(pf32bit);
    // Emptying the bitmap keeps an earlier picture from being taken for the result when a reader
    // fails, since success is judged by the pixel count below.
    Bitmap->SetSize(0, 0);
    switch (kind) {
    case fmtJpg:
        Jpg_Load_Full(Bitmap, FileName);
        break;
    case fmtMPO:
        // Multi-picture files are turned by jtoAuto, while plain JPEGs follow the JpegOrient
        // setting.
        Jpg_Load(*Bitmap, FileName, jtoAuto, 0);
        break;
    case fmtBmp:
        Bmp_Load_File(Bitmap, FileName);
        break;
    case fmtPNG:
        Img_Load_Png_File(Bitmap, FileName, nullptr, nullptr);
        break;
    case fmtGIF:
        Img_Load_Gif(Bitmap, FileName);
        break;
    case fmtTif:
        Img_Load_Tiff(Bitmap, FileName);
        break;
    case fmtPSD:
        Img_Load_Psd(Bitmap, FileName);
        break;
    case fmtRAW:
        Img_Load_Raw(Bitmap, FileName);
        break;
    case fmtWebP:
        Img_Load_Webp(Bitmap, FileName);
        break;
    case fmtHeif:
        Img_Load_Heif(Bitmap, FileName);
        break;
    case fmtQVR:
        Doc_Load_Preview(Bitmap, FileName);
        break;
    default:
        if (is_document_kind(kind))
            Doc_Icon_Load(Bitmap, kind);
        else if (is_page_description_kind(kind))
            Doc_Load_Pdf(Bitmap, FileName);
        break; // unread kinds: an empty picture
    }
    if (!Bitmap)
        return false;
    // The renderer works on 32-bit pixels; converting a camera picture to 24 bits and back would cost it
    // two passes over every pixel.
    Bitmap->SetPixelFormat(Keep32 ? pf32bit : pf24bit);
    if (int64_t(Bitmap->Width()) * Bitmap->Height() >= 1) {
        set_size(Info, Bitmap->Width(), Bitmap->Height());
        return true;
    }
    return false;
}

// Size works both ways: on entry it is the thumbnail size wanted for ResampleMode 1, on return the
// picture's own size. The steps are file data, dimensions, decoding into a work bitmap, scaling
// into Thumb, then the preset. A missing or too small file returns false with Thumb and Size
// unchanged; an unreadable picture still returns true with a blank thumbnail.
bool TDSP_Effect::File_Load_Jpeg_Quick(const String& FileName, TBitmap*& Thumb, TRetouchType Preset,
                                       int32_t Wanted, uint8_t ResampleMode, TPoint& Size, TImgInfo& Info,
                                       uint8_t DecodeMode)
{
    Info = TImgInfo{};
    Dsp_Debug("* before MakeThumb");
    const TFormat kind = Fmt_From_File(FileName, 1);
    Info.Format = kind;
    Dsp_Debug("* After File_Format :" + Fmt_Row(kind).Ext());
    TFileInfo fi;
    if (!File_Get_Info(FileName, fi) || fi.Size < Min_File_Bytes)
        return false;
    fill_file_fields(Info, FileName, fi);
    Dsp_Debug("* Before GetDim ");
    TPoint dim;
    // The dimensions are needed before decoding, as the long side decides how far a JPEG may be
    // reduced.
    Img_Get_Size(FileName, dim);
    Dsp_Debug("* After GetDim ");
    // These kinds get icon-sized dimensions in place of whatever was read.
    if (kind == fmtPDF || kind == fmtEtc)
        dim = {32, 32};
    set_size(Info, dim.X, dim.Y);
    Info.PaperSize = kind == fmtEtc ? ps04x06 : Paper_By_Pixels(dim);
    const int32_t L = std::max(dim.X, dim.Y);

    // The intermediate picture is owned here and deleted at the end. It goes to Thumbnail_Quick as
    // a reference to the pointer, which is why it is tested for null later.
    TBitmap* work = new TBitmap();
    work->SetPixelFormat(pf32bit);
    bool unused = false;
    // A JPEG may be decoded reduced or taken from its embedded thumbnail, so the work bitmap's
    // size says nothing about the photo. The flag keeps the dimensions read earlier in that case.
    const bool jpeg = kind == fmtJpg || kind == fmtMPO;
    if (jpeg) {
        Dsp_Debug("* TQ_ImgInfo.Format");
        // The square loader serves plain JPEGs alone; multi-picture files take the usual way
        // whatever DecodeMode says.
        if (kind == fmtJpg && DecodeMode == 1)
            Jpg_Load_Square(*work, FileName, Wanted, 0);
        else
            Thumbnail_Quick(FileName, work, unused, L, Wanted);
        Dsp_Debug("* TQ_ImgInfo.Format End " + std::to_string(work->Width()));
    } else
        switch (kind) {
        case fmtBmp:
            Bmp_Load_File(work, FileName);
            break;
        case fmtPNG:
            Img_Load_Png_File(work, FileName, nullptr, nullptr);
            break;
        case fmtTif:
            Img_Load_Tiff(work, FileName);
            break;
        case fmtPSD:
            Img_Load_Psd(work, FileName);
            break;
        case fmtRAW:
            Img_Load_Raw(work, FileName);
            break;
        case fmtWebP:
            Img_Load_Webp(work, FileName);
            break;
        case fmtHeif:
            Img_Load_Heif(work, FileName);
            break;
        case fmtGIF:
            work->SetSize(60, 60);
            Img_Load_Gif(work, FileName);
            break;
        case fmtQVR:
            // The preview loader writes its error message into the existing picture, so it needs
            // some area to draw on.
            work->SetSize(60, 60);
            Doc_Load_Preview(work, FileName);
            break;
        case fmtEtc:
            Shell_Icon_Load(work, FileName);
            break;
        default:
            if (is_document_kind(kind))
                Doc_Icon_Load(work, kind);
            else if (is_page_description_kind(kind))
                Doc_Load_Pdf(work, FileName);
            break;
        }
    // A picture that was loaded tells its own size; kinds without a reader keep the header's.
    if (!jpeg && kind != fmtEtc && work && !work->Empty())
        set_size(Info, work->Width(), work->Height());

    if (!Thumb)
        Bmp_New(Thumb);
    if (kind == fmtEtc) {
        // An icon is copied unscaled, whatever size was asked for.
        Thumb->Assign(*work);
        Thumb->SetPixelFormat(pf32bit);
        Info.ThumbW = Thumb->Width();
        Info.ThumbH = Thumb->Height();
    } else {
        Info.ThumbW = Size.X;
        Info.ThumbH = Size.Y;
        if (!work || work->Empty()) {
            // No reader for this kind, or nothing readable: a blank thumbnail of the wanted size.
            const int32_t w = ResampleMode == 1 ? Size.X : Wanted, h = ResampleMode == 1 ? Size.Y : Wanted;
            Bmp_Resize_Fill(Thumb, std::max(w, 1), std::max(h, 1), 0xFFFFFFFF);
        } else if (ResampleMode == 1)
            Bmp_Resample(work, Thumb, std::max(Size.X, 1), std::max(Size.Y, 1), 0, 0);
        else if (Wanted > 0)
            Bmp_Resample_Fit(work, Thumb, Wanted, 0);
        else {
            // Wanted of 0 or less means no scaling: the thumbnail is a full copy.
            Thumb->Assign(*work);
            Thumb->SetPixelFormat(pf32bit);
        }
        // The finished bitmap is measured, because a thumbnail fitted to Wanted can differ from
        // the requested Size.
        Info.ThumbW = Thumb->Width();
        Info.ThumbH = Thumb->Height();
    }
    // Must come after the scaling above, which still reads the requested size from this parameter.
    Size = TPoint{Info.Width, Info.Height};
    // The preset is applied to the small picture, where it has far fewer pixels to work through
    // than on the original.
    apply_preset(Thumb, Preset);
    // Centres the thumbnail in a square cell of side Wanted: a width of 150 in 200 gives 25. A
    // thumbnail larger than the cell gives a negative offset.
    Info.ThumbX = (Wanted - Info.ThumbW) / 2;
    Info.ThumbY = (Wanted - Info.ThumbH) / 2;
    delete work;
    return true;
}

// The counterpart of File_Load_Jpeg_Quick for a picture already in memory. Size is likewise the
// request on entry and the source's size on return, and Source stays the caller's.
bool TDSP_Effect::File_Load_Bitmap_Quick(TBitmap* Source, TBitmap*& Thumb, TImgInfo& Info, TPoint& Size,
                                         uint8_t ResampleMode, int32_t Wanted, TRetouchType Preset)
{
    Info = TImgInfo{};
    Info.Format = fmtBmp;
    // A null Source counts as 0 x 0; it leads to a white thumbnail and still to true.
    const int32_t w = Source ? Source->Width() : 0, h = Source ? Source->Height() : 0;
    set_size(Info, w, h);
    Info.PaperSize = Paper_By_Pixels({w, h});
    Info.ThumbW = Size.X;
    Info.ThumbH = Size.Y;
    if (!Thumb)
        Bmp_New(Thumb);
    if (!Source || Source->Empty())
        Bmp_Resize_Fill(Thumb, std::max(ResampleMode == 1 ? Size.X : Wanted, 1),
                        std::max(ResampleMode == 1 ? Size.Y : Wanted, 1), 0xFFFFFFFF);
    else if (ResampleMode == 1)
        Bmp_Resample(Source, Thumb, std::max(Size.X, 1), std::max(Size.Y, 1), 0, 0);
    else if (Wanted > 0)
        Bmp_Resample_Fit(Source, Thumb, Wanted, 0);
    else {
        Thumb->Assign(*Source);
        Thumb->SetPixelFormat(pf32bit);
    }
    // Overwritten after the last use of the requested size.
    Size = TPoint{w, h};
    apply_preset(Thumb, Preset);
    Info.ThumbX = (Wanted - Info.ThumbW) / 2;
    Info.ThumbY = (Wanted - Info.ThumbH) / 2;
    return true;
}

// ---- folder scan ----

double TDSP_Effect::Pfn_Scan_Exif_Date(const String& FileName)
{
    TJpegTInfo jinfo;
    // 0 stands for no date, be it that the file could not be read or that its date is not valid.
    return Jpg_Read_Info(FileName, jinfo, false) && jinfo.DateValid ? jinfo.Date : 0;
}

// Appends one photo; false means the table is full and nothing was added.
bool TDSP_Effect::Pfn_Scan_Add(TImgDB& Table, const String& FullName, int64_t& TotalSize, bool ReadExif)
{
    // A negative count is treated as an empty table, which keeps the index below within the array.
    if (Table.Count < 0)
        Table.Count = 0;
    if (Table.Count >= ImgDB_Capacity)
        return false;
    // A path longer than the record's name field goes to the long-name store, whole.
    TImgInfo& slot = Table.Slots[Table.Count + 1];
    // Slots are counted from 1: the first photo goes to Slots[1], and Slots[Count] is the last one
    // in use. The slot is cleared because it may still hold a record from an earlier scan.
    slot = TImgInfo{};
    slot.FileName.Set(FullName);
    ++Table.Count;
    TFileInfo fi;
    File_Get_Info(FullName, fi);
    slot.FileSize = static_cast<int32_t>(std::min<int64_t>(fi.Size, INT32_MAX));
    slot.DosDate = fi.DosDate;
    if (ReadExif)
        slot.ExifDate = Pfn_Scan_Exif_Date(FullName);
    // The total adds the true 64-bit size, not the limited one stored in the slot.
    TotalSize += fi.Size;
    return true;
}

// Lists the matching files of one folder, without its subfolders, and returns how many this call
// added. They go behind the entries Table already holds; Count is cleared here just when Folder is
// no directory, whereas TotalSize starts from zero each time.
int32_t TDSP_Effect::Pfn_Scan_Folder(const String& Folder, uint8_t Mode, TImgDB& Table, int64_t& TotalSize,
                                     TFormats Filter, TPrintStyle Category, TPaperMaterial Finish,
                                     TPaper_Size Id, bool ReadExif)
{
    TotalSize = 0;
    std::error_code ec;
    if (!fs::is_directory(Folder, ec)) {
        Table.Count = 0;
        return 0;
    }
    String folder = Folder;
    // Trailing slashes go, since one is put before each name below; the root folder keeps its own.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();

    String mask;
    const String tail = Paper_File_Code(Id) + "?" + Pfn_Finish_Code(Finish);
    // In Mode 0, any finish with any paper leaves the mask empty, and the star added below then
    // accepts each name.
    if (Mode == 0)
        mask = Finish == pDnCare && Id == psAll ? String() : "?????P????" + tail;
    else {
        // All heads are ten characters long, so the paper code in tail starts at the eleventh.
        // Album covers and pages share the ordinary Photo head and are told apart by their paper
        // further down.
        const char* head = Category == prsNormal    ? "?????Photo"
                           : Category == prsPremium ? "?????PhotP"
                           : Category == prsSmart   ? "?????PhotS"
                           : Category == prsAll     ? "?????P????"
                                                    : "?????Photo";
        mask = head + tail;
    }
    // Raising both mask and name to upper case makes the match ignore case. The closing star
    // covers the rest of the name with its ending.
    const pfn::Text pattern = pfn::Upper(pfn::Decode(mask + "*"));

    int32_t added = 0, seen = 0;
    // With an error code the iterator does not throw: a folder that cannot be opened yields no
    // entries, and an error while advancing ends the loop.
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const String name = it->path().filename().string();
        // Names starting with a dot are hidden files on Unix systems; they are skipped together
        // with folders and other entries that are no regular files.
        if (name.empty() || name[0] == '.' || !it->is_regular_file(ec))
            continue;
        // The mask needs nothing but the name, so it comes before the costlier steps, the last of
        // which reads the file's data in Pfn_Scan_Add.
        if (!mask_match(pfn::Upper(pfn::Decode(name)), 0, pattern, 0))
            continue;
        if (!Filter.Has(Fmt_From_File(name, 0)))
            continue;
        const String full = folder + "/" + name;
        if (Mode == 1) {
            // Lets the program handle its events after every 200 candidates, so that windows stay
            // responsive in large folders. Event handlers can therefore run in mid-scan and meet a
            // partly filled table.
            if (++seen % 200 == 0 && QCoreApplication::instance())
                QCoreApplication::processEvents();
            if (!Pfn_Is_Print_Name(Pfn_Normalize(full, 0)))
                continue;
            // The paper is worked out from the print name, as the mask could not separate the
            // album categories.
            if (Category == prsAlbumCover && !Paper_Is_Album_Cover(Paper_Id_Of_Print_Name(full)))
                continue;
            if (Category == prsAlbumPage && !Paper_Is_Album_Page(Paper_Id_Of_Print_Name(full)))
                continue;
        }
        // The table has room for 3,500 photos; the rest of a larger folder is not listed.
        if (!Pfn_Scan_Add(Table, full, TotalSize, ReadExif))
            break;
        ++added;
    }
    return added;
}
