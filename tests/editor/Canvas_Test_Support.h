// Fixtures of the canvas tests: objects added to a page in inches, and the canvas pixel of a page point.
#pragma once

#include "VCL_DivIvivad.h"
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

// The JPEG written to Path and added to the canvas's image store; its ID.
inline int32_t store_photo(TDivIvivad& cv, const String& Path, uint32_t rgb, int w = 160, int h = 120)
{
    if (!write_jpeg(Path, rgb, w, h))
        return -1;
    TBitmap* bmp = nullptr;
    TBitmap* mask = nullptr;
    TPxFrameWins wins{};
    bool has_mask = false;
    const int32_t id = cv.FileDB()->Add_File(Path, bmp, mask, wins, has_mask);
    Bmp_Free(bmp);
    Bmp_Free(mask);
    return id;
}

} // namespace canvastest
