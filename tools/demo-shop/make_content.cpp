// The demo shop's generated content, made by our own writer: designs to open (a photo book, a calendar, a
// card), the resource index with its twelve category lists, thumbnails and items (layouts are design files).
//   demo_shop_content <output folder>           writes designs/ and resources/ under the folder
//   demo_shop_content --check <design.qvr>      prints "pages N" of a design file read back by our reader
//   demo_shop_content --large <folder> <MB>     writes only designs/large_book.qvr, a photo book of about
//                                               MB megabytes (photos of noise, which JPEG cannot shrink),
//                                               for transfers that take a while
//   demo_shop_content --remover <output folder> writes only rmbg/ (also part of the whole content): the
//                                               background-removal package rmbg_b1.7z holding the stand-in
//                                               tool rmbg (rmbg_standin, built beside this program) and its
//                                               published digest rmbg_b1.7z.sha256
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>

#include <archive.h>
#include <archive_entry.h>

#include "VCL_DivIvivad.h"
#include "VCL_DivIvivad_Base_Ops.h"
#include "VCL_JpegTurbo.h"
#include "VCL_Lang.h"
#include "_xGraphics.h"
#include "_xSystem_Win.h"

namespace {

QTemporaryDir* g_tmp;

constexpr int Photo_Width = 480, Photo_Height = 320;

int32_t photo(TDivIvivad& cv, int n, uint32_t rgb)
{
    TBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(Photo_Width, Photo_Height);
    Bmp_Fill_Rect(&bmp, Rect(0, 0, Photo_Width - 1, Photo_Height - 1), 0xFF000000u | rgb);
    Bmp_Fill_Rect(&bmp, Rect(40, 40, 200, 280), 0xFFFFFFFFu);
    const String f = g_tmp->filePath(QString("p%1.jpg").arg(n)).toStdString();
    Jpg_Save(&bmp, f, 90);
    TBitmap* b = nullptr;
    TBitmap* mask = nullptr;
    TPxFrameWins wins{};
    bool has_mask = false;
    const int32_t id = cv.Image_Add_File(f, has_mask, wins, mask, b);
    Bmp_Free(b);
    Bmp_Free(mask);
    return id;
}

void frame(TPxPage& p, float x0, float y0, float x1, float y1, int32_t image, float pw = Photo_Width,
           float ph = Photo_Height)
{
    TPxObj& o = p.Objs[p.ObjCount++];
    Obj_Init(o, true);
    o.Attr = paPoly1;
    o.Visible = 1;
    o.Unit = unInch;
    o.Pts.Count = 4;
    o.Pts.Pt[0] = {x0, y0};
    o.Pts.Pt[1] = {x1, y0};
    o.Pts.Pt[2] = {x1, y1};
    o.Pts.Pt[3] = {x0, y1};
    o.Include_Imgs = 1;
    o.LastPiP = 0;
    o.PiPs[0].Unit = unInch;
    o.PiPs[0].FrameQuad = Geo_Quad(x0, y0, x1, y0, x1, y1, x0, y1);
    o.PiPs[0].ImgID = image;
    if (image >= 0) {
        // Placed as the editor places a photo in a frame: the photo's quad covers the frame, with its pixel
        // size. A window with an image but no quad would count as filled and show nothing.
        const TFloatPoint size{pw, ph};
        Shp_Cover_Quad(o.Pts, size, o.PiPs[0].ImgQuad, Doc_Fit_Factor);
        o.PiPs[0].DimWH = size;
        o.PiPs[0].PrevScale = 100;
        o.PiPs[0].Efts = Doc_Default_Efts;
    }
}

// A design of n pages w x h inches; page i has background colours[i % count] and `frames` photo frames.
bool design(TDivIvivad& cv, const String& file, int n, float w, float h, const std::vector<TColor>& colours,
            int frames, int& photos)
{
    cv.Doc_New(false);
    Doc_Init(*Doc_Current);
    for (int i = 0; i < n; ++i) {
        TPxPage& p = Doc_Current->Pages[i];
        Page_Init(p, true);
        p.Attr = i == 0 ? ppaCoverSingle : ppaPageSingle;
        p.Size = TPxPageSize{unInch, {}, w, h, 300};
        p.Name.Set(i == 0 ? "Cover" : "Page " + std::to_string(i));
        for (int k = 0; k < frames; ++k) {
            const float cell = w / float(frames);
            ++photos;
            const uint32_t colour = 0x2080C0 + uint32_t(photos * 0x1F3D) % 0x7F7F7F;
            frame(p, k * cell + 0.4f, h * 0.25f, (k + 1) * cell - 0.4f, h * 0.75f, photo(cv, photos, colour));
        }
    }
    Doc_Current->Info.PageCount = n;
    for (int i = 0; i < n; ++i)
        cv.Page_Back_Color(i, colours[size_t(i) % colours.size()]);
    cv.Page_Show(0, false, 1);
    return cv.Doc_Save(file, nullptr, true, nullptr, 2);
}

// A photo book of about megabytes: one frame a page, each holding a photo of noise of about a megabyte.
int large(const QString& out, int megabytes)
{
    if (megabytes < 1 || megabytes > 200)
        return 2;
    TDivIvivad cv;
    cv.resize(800, 600);
    cv.SoundEffect = false;
    QDir root(out);
    root.mkpath("designs");
    cv.Doc_New(false);
    Doc_Init(*Doc_Current);
    const int w = 800, h = 560;
    uint32_t seed = 12345;
    int pages = 0;
    int64_t bytes = 0;
    while (bytes < int64_t(megabytes) << 20 && pages < 99) {
        TBitmap bmp;
        bmp.SetPixelFormat(pf24bit);
        bmp.SetSize(w, h);
        for (int y = 0; y < h; ++y) {
            auto* row = static_cast<uint8_t*>(bmp.ScanLine(y));
            for (int x = 0; x < w * 3; ++x) {
                seed = seed * 1664525u + 1013904223u;
                row[x] = uint8_t(seed >> 24);
            }
        }
        const String f = g_tmp->filePath(QString("n%1.jpg").arg(pages)).toStdString();
        Jpg_Save(&bmp, f, 90);
        bytes += QFileInfo(QString::fromStdString(f)).size();
        TBitmap* b = nullptr;
        TBitmap* mask = nullptr;
        TPxFrameWins wins{};
        bool has_mask = false;
        const int32_t id = cv.Image_Add_File(f, has_mask, wins, mask, b);
        Bmp_Free(b);
        Bmp_Free(mask);
        TPxPage& p = Doc_Current->Pages[pages];
        Page_Init(p, true);
        p.Attr = pages == 0 ? ppaCoverSingle : ppaPageSingle;
        p.Size = TPxPageSize{unInch, {}, 8, 6, 300};
        p.Name.Set(pages == 0 ? "Cover" : "Page " + std::to_string(pages));
        frame(p, 0.5f, 0.5f, 7.5f, 5.5f, id, float(w), float(h));
        ++pages;
    }
    Doc_Current->Info.PageCount = pages;
    for (int i = 0; i < pages; ++i)
        cv.Page_Back_Color(i, 0x0080FF);
    cv.Page_Show(0, false, 1);
    return cv.Doc_Save(root.filePath("designs/large_book.qvr").toStdString(), nullptr, true, nullptr, 2) ? 0
                                                                                                         : 1;
}

bool png(const QString& file, QColor colour, const QString& text, int w = 120, int h = 80)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    QPainter p(&img);
    p.setPen(Qt::white);
    p.drawText(img.rect(), Qt::AlignCenter, text);
    p.end();
    return img.save(file, "PNG");
}

bool text(const QString& file, const QStringList& lines)
{
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write((lines.join("\r\n") + "\r\n").toUtf8());
    return true;
}

// The background-removal package of the configuration's URL_Version_Remover, with its digest beside it.
bool remover_package(const QString& out)
{
    QFile tool(QCoreApplication::applicationDirPath() + "/rmbg_standin");
    if (!tool.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "the stand-in tool rmbg_standin is not built beside this program\n");
        return false;
    }
    const QByteArray bytes = tool.readAll();
    QDir root(out);
    root.mkpath("rmbg");
    const QString package = root.filePath("rmbg/rmbg_b1.7z");
    archive* a = archive_write_new();
    archive_write_set_format_7zip(a);
    bool ok = archive_write_open_filename(a, package.toLocal8Bit().constData()) == ARCHIVE_OK;
    if (ok) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, "rmbg");
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0755);
        archive_entry_set_size(e, la_int64_t(bytes.size()));
        ok = archive_write_header(a, e) == ARCHIVE_OK &&
             archive_write_data(a, bytes.constData(), size_t(bytes.size())) == la_ssize_t(bytes.size());
        archive_entry_free(e);
        ok = archive_write_close(a) == ARCHIVE_OK && ok;
    }
    archive_write_free(a);
    QFile made(package);
    if (!ok || !made.open(QIODevice::ReadOnly))
        return false;
    const QByteArray digest = QCryptographicHash::hash(made.readAll(), QCryptographicHash::Sha256).toHex();
    return text(root.filePath("rmbg/rmbg_b1.7z.sha256"), {QString::fromLatin1(digest) + "  rmbg_b1.7z"});
}

int make(const QString& out)
{
    TDivIvivad cv;
    cv.resize(800, 600);
    cv.SoundEffect = false;
    QDir root(out);
    root.mkpath("designs");
    int photos = 0;
    bool ok = true;
    // Saturated backgrounds, so a picture of the canvas shows which page is open.
    ok &= design(cv, root.filePath("designs/photo_book.qvr").toStdString(), 8, 8, 6,
                 {0x0080FF, 0xC08000, 0x00A000, 0x8000C0}, 2, photos);
    ok &= design(cv, root.filePath("designs/calendar.qvr").toStdString(), 13, 6, 8, {0x3050D0, 0x30A0A0}, 1,
                 photos);
    ok &= design(cv, root.filePath("designs/card.qvr").toStdString(), 2, 7, 5, {0x6060E0}, 1, photos);
    // The small design the unattended upload run opens and sends as its order.
    ok &= design(cv, root.filePath("designs/sample_book.qvr").toStdString(), 2, 6, 4, {0x808080}, 1, photos);

    // The resource index names one list per category; each list sits in its own folder with its files.
    struct Category
    {
        const char* Word;
        const char* Folder;
        QColor Colour;
    };
    const Category cats[] = {{"Font", "font", QColor(90, 90, 90)},
                             {"Frame", "frame", QColor(200, 80, 40)},
                             {"Line", "line", QColor(40, 120, 200)},
                             {"Symbol", "symbol", QColor(160, 60, 160)},
                             {"Shape", "shape", QColor(40, 160, 90)},
                             {"Layout", "layout", QColor(220, 150, 30)},
                             {"Product", "product", QColor(120, 90, 60)},
                             {"Icon", "icon", QColor(30, 150, 160)},
                             {"InfoGraph", "infograph", QColor(200, 60, 90)},
                             {"Vector", "vector", QColor(90, 60, 200)},
                             {"BackGround", "background", QColor(60, 110, 60)},
                             {"Photo", "photo", QColor(150, 150, 40)}};
    QStringList index{"// Demo Photo Shop resources"};
    for (const Category& c : cats) {
        const QString folder = QString("resources/") + c.Folder;
        root.mkpath(folder);
        index << QString("%1 :: %2/list.txt").arg(c.Word, c.Folder);
        QStringList list{"// id :: name :: order :: theme :: ..."};
        const QString word = c.Word;
        for (int i = 1; i <= 4; ++i) {
            const QString theme = i <= 2 ? "Basic" : "Party";
            const QString name = QString("%1_%2").arg(c.Folder).arg(i);
            const QString thumb = name + "_t.png", item = name + ".png";
            if (word == "Font") {
                list << QString("f%1 :: Demo Font %1 :: %1 :: Sans :: 400 :: fonts/demo%1.ttf").arg(i);
                continue;
            }
            if (word == "Layout") {
                // Layouts are design files of one page with i photo frames.
                const QString qvr = name + ".qvr";
                ok &= design(cv, root.filePath(folder + "/" + qvr).toStdString(), 1, 8, 6, {0xFFFFFF}, i,
                             photos);
                ok &=
                    png(root.filePath(folder + "/" + thumb), c.Colour, QString("%1 photos").arg(i), 160, 120);
                list << QString("l%1 :: Page :: %1 :: %2 :: %3 :: %4 :: - :: - :: %1 :: -")
                            .arg(i)
                            .arg(theme, thumb, qvr);
                continue;
            }
            if (word == "BackGround") {
                const QString sub = i <= 2 ? "cover" : "page";
                root.mkpath(folder + "/" + sub);
                ok &= png(root.filePath(folder + "/" + sub + "/" + thumb), c.Colour.lighter(100 + 20 * i),
                          name);
                ok &= png(root.filePath(folder + "/" + sub + "/" + item), c.Colour.lighter(100 + 20 * i),
                          name, 1200, 800);
                list << QString("b%1 :: %2 :: %1 :: %3 :: %4 :: %5 :: %6 :: -")
                            .arg(i)
                            .arg(i <= 2 ? "Cover" : "Page", theme, sub, thumb, item);
                continue;
            }
            ok &= png(root.filePath(folder + "/" + thumb), c.Colour, name);
            ok &= png(root.filePath(folder + "/" + item), c.Colour, name, 480, 320);
            if (word == "Frame")
                list << QString("fr%1 :: %2 :: %1 :: %3 :: %4 :: %5 :: - :: -")
                            .arg(i)
                            .arg(name, theme, thumb, item);
            else if (word == "Icon" || word == "Photo")
                list << QString("%1%2 :: %3 :: %2 :: %4 :: - :: %5 :: %6 :: -")
                            .arg(c.Folder)
                            .arg(i)
                            .arg(word == "Photo" ? (i <= 2 ? "Cover" : "Page") : name, theme, thumb, item);
            else
                list << QString("%1%2 :: %3 :: %2 :: %4 :: %5 :: %6")
                            .arg(c.Folder)
                            .arg(i)
                            .arg(name, theme, thumb, item);
        }
        ok &= text(root.filePath(folder + "/list.txt"), list);
    }
    ok &= text(root.filePath("resources/index.txt"), index);
    // The layouts the editor fetches for n photos dropped on a page without frames: p0101.qvr .. p1001.qvr.
    root.mkpath("template_layout");
    for (int n = 1; n <= 10; ++n) {
        cv.Doc_New(false);
        Doc_Init(*Doc_Current);
        TPxPage& p = Doc_Current->Pages[0];
        Page_Init(p, true);
        p.Attr = ppaPageSingle;
        p.Size = TPxPageSize{unInch, {}, 8, 6, 300};
        const int columns = n <= 5 ? n : (n + 1) / 2, rows = n <= 5 ? 1 : 2;
        for (int k = 0; k < n; ++k) {
            const float cw = 8.0f / float(columns), rh = 6.0f / float(rows);
            const float x = float(k % columns) * cw, y = float(k / columns) * rh;
            frame(p, x + 0.3f, y + 0.3f, x + cw - 0.3f, y + rh - 0.3f, -1);
        }
        Doc_Current->Info.PageCount = 1;
        cv.Page_Show(0, false, 1);
        const QString name = QString("template_layout/p%1.qvr").arg(n * 100 + 1, 4, 10, QChar('0'));
        ok &= cv.Doc_Save(root.filePath(name).toStdString(), nullptr, false, nullptr, 2);
    }
    ok &= remover_package(out);
    std::printf("%s\n", ok ? "made" : "failed");
    return ok ? 0 : 1;
}

int check(const QString& file)
{
    TDivIvivad cv;
    TBitmap thumb;
    uint8_t status = 0;
    if (!cv.Doc_Load(file.toStdString(), &thumb, 0, status, 0, nullptr, nullptr)) {
        std::printf("unreadable\n");
        return 1;
    }
    std::printf("pages %d\n", int(Doc_Current->Info.PageCount));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: demo_shop_content <folder> | --check <design.qvr>\n");
        return 2;
    }
    QTemporaryDir tmp;
    g_tmp = &tmp;
    // The system generation the program's start sets: the photo store keeps its working copies in the
    // user's data folder, as in the program. The rest of that start (the instance counter, the brand's
    // folders, the log) is the program's own and stays out of a tool.
    Sys_Info.OS = Sys_OS_Version();
    if (!Doc_Model_Start())
        return 1;
    Lang_Load(langKR);
    if (QString(argv[1]) == "--check")
        return argc > 2 ? check(argv[2]) : 2;
    if (QString(argv[1]) == "--large")
        return argc > 3 ? large(argv[2], QString(argv[3]).toInt()) : 2;
    if (QString(argv[1]) == "--remover")
        return argc > 2 && remover_package(argv[2]) ? 0 : 1;
    return make(argv[1]);
}
