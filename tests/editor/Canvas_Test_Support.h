// Fixtures of the canvas tests: objects added to a page in inches, and the canvas pixel of a page point.
#pragma once

#include "VCL_DivIvivad.h"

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

} // namespace canvastest
