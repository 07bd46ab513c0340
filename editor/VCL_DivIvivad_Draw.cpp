// Drawing one object of a page into a bitmap, on screen (75 pixels per inch at the view's zoom) and for
// output (the page at a resolution, without the view's offsets), and pictures placed on the page.
#include <algorithm>
#include <cmath>

#include "VCL_DivIvivad.h"
#include "VCL_DivIvivad_Base_Render.h"
#include "_xGraphics.h"

namespace {

int rnd(float v)
{
    return static_cast<int>(std::nearbyint(v));
}

// The bounds of a quad on the target, met with the target's rectangle; false when they do not meet.
bool clip_bounds(const TPxQuad& Q, const TPxView& View, TRect& Clip)
{
    const TFloatRect b = Geo_Quad_Bounds(Q, 0);
    if (!std::isfinite(b.Left) || !std::isfinite(b.Top) || !std::isfinite(b.Right) ||
        !std::isfinite(b.Bottom))
        return false;
    Clip.Left = std::max(0, static_cast<int>(std::floor(b.Left)));
    Clip.Top = std::max(0, static_cast<int>(std::floor(b.Top)));
    Clip.Right = std::min(rnd(View.CanvasWidth), static_cast<int>(std::ceil(b.Right)) + 1);
    Clip.Bottom = std::min(rnd(View.CanvasHeight), static_cast<int>(std::ceil(b.Bottom)) + 1);
    return Clip.Right > Clip.Left && Clip.Bottom > Clip.Top;
}

// Draws Picture into the target quad Q (corner 0 the picture's top-left, 1 its top-right, 3 its
// bottom-left), turned by the angle of its first edge and scaled by its edge lengths.
void draw_into_quad(TBitmap* Bmp, TBitmap* Picture, const TPxQuad& Q, const TRect& Clip, uint8_t Opacity)
{
    if (!Picture || Picture->Empty())
        return;
    const float angle = Geo_Angle(Q[0], Q[1]);
    const TFloatPoint scale{Geo_Distance(Q[0], Q[1]) / Picture->Width() * 100.0f,
                            Geo_Distance(Q[0], Q[3]) / Picture->Height() * 100.0f};
    if (scale.X <= 0 || scale.Y <= 0)
        return;
    const TFloatPoint c = Geo_Quad_Center(Q);
    Bmp_Draw_Rotated(Bmp, Clip, Picture, Point(rnd(c.X), rnd(c.Y)), angle, scale, Opacity, 4, 1);
}

} // namespace

void TDivIvivad::Decal_Draw(TBitmap* Bmp, TBitmap* Picture, const TPxQuad& QuadInch, TPxView& View, float Dpi,
                            uint8_t Output)
{
    if (!Bmp || !Picture)
        return;
    TPxQuad q;
    Doc_Quad_To_Screen(View, unInch, QuadInch, q, Dpi, Output != 0);
    TRect clip;
    if (!clip_bounds(q, View, clip))
        return;
    draw_into_quad(Bmp, Picture, q, clip, 255);
}

void TDivIvivad::Obj_Draw(TBitmap* Bmp, TPxView& View, TPxObj& Obj, int32_t Index, float Dpi, uint8_t Output,
                          uint8_t Release)
{
    if (!Bmp || Obj_Out_Of_View(View, Obj))
        return;
    switch (Obj.Attr) {
    case paImgS:
    case paImgC:
    case paImgB: {
        // Images already decoded into their window are placed through the window's photo quad.
        TPxPiP& pip = Obj.PiPs[0];
        TBitmap* photo = Bmp_Handle_Get(pip.Bitmap);
        if (!photo)
            return;
        TPxQuad q;
        Doc_Quad_To_Screen(View, pip.Unit, pip.ImgQuad, q, Dpi, Output != 0);
        TRect clip;
        if (clip_bounds(q, View, clip))
            draw_into_quad(Bmp, photo, q, clip, static_cast<uint8_t>(255 - (Obj.Color >> 24)));
        if (Release)
            Bmp_Handle_Free(pip.Bitmap);
        return;
    }
    default:
        Obj_Draw_Shape(Bmp, View, Obj, Index, Dpi, Output, Release);
        return;
    }
}

void TDivIvivad::Obj_Draw_Shape(TBitmap* Bmp, TPxView& View, TPxObj& Obj, int32_t, float Dpi, uint8_t Output,
                                uint8_t)
{
    const int32_t n = std::clamp(Obj.Pts.Count, 0, Pts_Max_Points - 1);
    if (n < 3 || Obj.Attr == paText)
        return;
    float width = Obj.OutLine.Width;
    if (Output)
        width = width * Dpi / 75;
    else {
        width = width * View.Zoom / 100;
        if (Dpi < 75)
            width *= 4;
    }
    TPxPts screen;
    Doc_Pts_To_Screen(View, Obj.Unit, Obj.Pts, screen, Dpi, Output != 0);
    screen.Count = n + 1;
    screen.Pt[n] = screen.Pt[0];
    TPxFillStyle style;
    if ((Obj.Color >> 24) < 255) {
        Rnd_Set_Fill_Style(1, Obj.Color, 0, Obj.OutLine.Color, width, style);
        Rnd_Fill_Polygon_Styled(Bmp, screen, style, TPxFill{});
    }
    if (Obj.OutLine.Shown && (Obj.OutLine.Color >> 24) != 255) {
        Rnd_Set_Fill_Style(0, Obj.Color, 1, Obj.OutLine.Color, width, style);
        Rnd_Fill_Polygon_Styled(Bmp, screen, style, TPxFill{});
    }
}
