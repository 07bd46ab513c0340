// Fixtures of the canvas tests: objects added to a page in inches, the canvas pixel of a page point, and a
// page that holds every object kind.
#pragma once

#include <QTemporaryDir>

#include "VCL_DivIvivad.h"
#include "VCL_DivIvivad_Base_Text.h"
#include "VCL_JpegTurbo.h"
#include "_xGraphics.h"

namespace canvastest {

inline void box(TPxPts& pts, float x0, float y0, float x1, float y1)
{
    pts.Count = 4;
    pts.Pt[0] = {x0, y0};
    pts.Pt[1] = {x1, y0};
    pts.Pt[2] = {x1, y1};
    pts.Pt[3] = {x0, y1};
}

inline TPxQuad quad(float x0, float y0, float x1, float y1)
{
    return Geo_Quad(x0, y0, x1, y0, x1, y1, x0, y1);
}

// A visible object of the kind in the next slot of the page, its unit inch.
inline TPxObj& add(TPxPage& p, TPxAttr kind)
{
    TPxObj& o = p.Objs[p.ObjCount++];
    Obj_Init(o, true);
    o.Attr = kind;
    o.Visible = 1;
    o.Unit = unInch;
    return o;
}

// The current document becomes one page of that kind, W x H inches at 300 dpi, with its defaults; the page.
inline TPxPage& current_page(TPxPageAttr kind, float w, float h)
{
    Doc_Current->Info.PageCount = 1;
    Doc_Current->Info.ActivePage = 0;
    TPxPage& p = Doc_Current->Pages[0];
    Page_Init(p, true);
    p.Attr = kind;
    p.Size.Unit = unInch;
    p.Size.Width = w;
    p.Size.Height = h;
    p.Size.Dpi = 300;
    return p;
}

inline QPoint at(const TPxView& v, float x, float y)
{
    const TFloatPoint p = Doc_To_Screen(v, unInch, TFloatPoint{x, y}, Doc_Screen_Dpi, false);
    return QPoint(int(p.X), int(p.Y));
}

// A JPEG of one colour (0xRRGGBB) written to Path; True when it was written.
inline bool write_jpeg(const String& Path, uint32_t rgb, int w, int h)
{
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(w, h);
    Bmp_Fill_Rect(&b, Rect(0, 0, w - 1, h - 1), 0xFF000000u | rgb);
    return Jpg_Save(&b, Path, 90);
}

// The photo file at Path added to the canvas's image store; its ID.
inline int32_t store_file(TDivIvivad& cv, const String& Path)
{
    TBitmap* bmp = nullptr;
    TBitmap* mask = nullptr;
    TPxFrameWins wins{};
    bool has_mask = false;
    const int32_t id = cv.FileDB()->Add_File(Path, bmp, mask, wins, has_mask);
    Bmp_Free(bmp);
    Bmp_Free(mask);
    return id;
}

// The JPEG written to Path and added to the canvas's image store; its ID.
inline int32_t store_photo(TDivIvivad& cv, const String& Path, uint32_t rgb, int w = 160, int h = 120)
{
    if (!write_jpeg(Path, rgb, w, h))
        return -1;
    return store_file(cv, Path);
}

// A 600 x 400 photo with a diagonal blend from colour A to colour B (0xRRGGBB), written as JPEG file number N
// into Dir and added to the canvas's image store; its ID.
inline int32_t gradient_photo(TDivIvivad& cv, const QTemporaryDir& Dir, int n, uint32_t a, uint32_t b)
{
    TBitmap bmp;
    bmp.SetPixelFormat(pf32bit);
    bmp.SetSize(600, 400);
    for (int y = 0; y < 400; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(bmp.ScanLine(y));
        for (int x = 0; x < 600; ++x) {
            const int t = (x + y) * 255 / 1000;
            const uint32_t r = (((a >> 16) & 0xFF) * (255 - t) + ((b >> 16) & 0xFF) * t) / 255;
            const uint32_t g = (((a >> 8) & 0xFF) * (255 - t) + ((b >> 8) & 0xFF) * t) / 255;
            const uint32_t bl = ((a & 0xFF) * (255 - t) + (b & 0xFF) * t) / 255;
            row[x] = 0xFF000000u | r << 16 | g << 8 | bl;
        }
    }
    const String f = Dir.filePath(QString("p%1.jpg").arg(n)).toStdString();
    Jpg_Save(&bmp, f, 92);
    return store_file(cv, f);
}

// Window 0 of o shows the photo id in the upright rectangle (x0, y0)-(x1, y1), the object's outline too.
inline void image(TPxObj& o, int32_t id, float x0, float y0, float x1, float y1)
{
    o.LastPiP = 0;
    o.PiPs[0].ImgID = id;
    o.PiPs[0].Unit = unInch;
    o.PiPs[0].ImgQuad = quad(x0, y0, x1, y1);
    o.PiPs[0].FrameQuad = o.PiPs[0].ImgQuad;
    o.PiPs[0].DimWH = {600, 400};
    box(o.Pts, x0, y0, x1, y1);
}

// The current document becomes one 16 x 8 inch double page holding every object kind, in this order: a
// background image, a filled outlined rectangle, a triangle frame with a photo turned by 30 degrees, an
// empty frame, a photo window, a multi-window frame (masked picture, one filled and one empty cell),
// clip-art, an ID photo and a text. Its photo files go to Dir.
inline void every_kind_page(TDivIvivad& cv, const QTemporaryDir& Dir)
{
    TPxPage& p = current_page(ppaPageDouble, 16, 8);
    Page_Set_Colors(0, 0xF4F0EC, clWhite, 0xECF4F0, p.Colors);

    image(add(p, paImgB), gradient_photo(cv, Dir, 0, 0xE8EEF8, 0xF8F0E0), 8.2f, 4.6f, 15.8f, 7.8f);
    TPxObj& rect = add(p, paPoly1);
    box(rect.Pts, 0.6f, 0.6f, 3.4f, 2.6f);
    rect.Color = 0xF08040;
    rect.OutLine = TPxOutLine{1, {}, clRed, 3};
    TPxObj& tri = add(p, paPoly3);
    tri.Pts.Count = 3;
    tri.Pts.Pt[0] = {5.5f, 0.4f};
    tri.Pts.Pt[1] = {7.6f, 2.7f};
    tri.Pts.Pt[2] = {3.6f, 2.7f};
    tri.Color = 0x30A040;
    // A photo frame: the photo inside turned by 30 degrees, covering the triangle.
    tri.Include_Imgs = 1;
    tri.LastPiP = 0;
    tri.PiPs[0].ImgID = gradient_photo(cv, Dir, 4, 0x8040C0, 0x40E0A0);
    tri.PiPs[0].Unit = unInch;
    tri.PiPs[0].DimWH = {600, 400};
    tri.PiPs[0].FrameQuad = quad(3.6f, 0.4f, 7.6f, 2.7f);
    tri.PiPs[0].ImgQuad = quad(2.4f, -0.5f, 8.8f, 3.9f);
    Geo_Quad_Rotate(tri.PiPs[0].ImgQuad, TFloatPoint{5.6f, 1.7f}, 30);
    TPxObj& empty = add(p, paPoly1);
    box(empty.Pts, 0.6f, 3.0f, 3.4f, 5.2f);
    empty.Color = 0xFF000000u;
    empty.Include_Imgs = 1;
    empty.OutLine = TPxOutLine{1, {}, 0x808080, 1};
    image(add(p, paImgS), gradient_photo(cv, Dir, 1, 0x2060C0, 0xF0C040), 3.8f, 3.0f, 7.4f, 5.4f);
    TPxObj& frame = add(p, paImgM);
    frame.LastPiP = 2;
    TBitmap pic;
    pic.SetPixelFormat(pf32bit);
    pic.SetSize(400, 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x) {
            const bool hole = y >= 20 && y < 180 && ((x >= 20 && x < 190) || (x >= 210 && x < 380));
            reinterpret_cast<uint32_t*>(pic.ScanLine(y))[x] = hole ? 0 : 0xFF8B4513u;
        }
    frame.PiPs[0].ImgID = cv.Mask_Add(&pic);
    frame.PiPs[0].Unit = unInch;
    frame.PiPs[0].ImgQuad = quad(8.6f, 0.6f, 12.6f, 2.6f);
    frame.PiPs[0].FrameQuad = frame.PiPs[0].ImgQuad;
    for (int k = 1; k <= 2; ++k) {
        const float x0 = 8.6f + (k == 1 ? 0.2f : 2.1f);
        frame.PiPs[k].Unit = unInch;
        frame.PiPs[k].FrameQuad = quad(x0, 0.8f, x0 + 1.7f, 2.4f);
        frame.PiPs[k].ImgQuad = frame.PiPs[k].FrameQuad;
    }
    frame.PiPs[1].ImgID = gradient_photo(cv, Dir, 2, 0xC02040, 0x40C0F0);
    image(add(p, paImgC), gradient_photo(cv, Dir, 3, 0xFFD700, 0xFF8C00), 13.2f, 0.6f, 15.2f, 2.0f);
    TPxObj& id = add(p, paIDPhoto);
    box(id.Pts, 13.4f, 2.4f, 15.0f, 4.2f);
    id.Color = 0xFF000000u;
    id.Hint.Set("ID 3x4");
    TPxObj& t = add(p, paText);
    box(t.Pts, 0.8f, 6.0f, 7.0f, 6.8f);
    t.FontName.Set("DejaVu Sans");
    t.FontHeight = 0.45f;
    t.LineSpacing = 100;
    t.Color = 0x303030;
    Txt_WStr_To_Buffer(u"Quillon 캔버스", t.Text);
}

} // namespace canvastest
