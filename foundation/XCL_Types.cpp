#include "XCL_Types.h"

#include "_xTypes.h"

bool Val_In_Range(int32_t Value, int32_t Lo, int32_t Hi)
{
    return Lo <= Value && Value <= Hi;
}

bool Val_In_Range_Float(double Value, double Lo, double Hi)
{
    return Lo <= Value && Value <= Hi;
}

int32_t Val_Ensure_Range(int32_t Value, int32_t Lo, int32_t Hi)
{
    if (Value < Lo)
        return Lo;
    if (Value > Hi)
        return Hi;
    return Value;
}

double Val_Ensure_Range_Float(double Value, double Lo, double Hi)
{
    if (Value < Lo)
        return Lo;
    if (Value > Hi)
        return Hi;
    return Value;
}

uint8_t Val_Clamp_Byte(int32_t Value)
{
    if (Value > 254)
        return 255;
    if (Value < 1)
        return 0;
    return static_cast<uint8_t>(Value);
}

TPoint Geo_Point(int32_t X, int32_t Y)
{
    return TPoint{X, Y};
}
TPoint Geo_Size(int32_t X, int32_t Y)
{
    return TPoint{X, Y};
}
TPoint Geo_Point_Round(float X, float Y)
{
    return TPoint{Val_Round(X), Val_Round(Y)};
}
TPoint Geo_Size_Round(float X, float Y)
{
    return TPoint{Val_Round(X), Val_Round(Y)};
}
TPoint Geo_Float_To_Point(TFloatPoint P)
{
    return TPoint{Val_Round(P.X), Val_Round(P.Y)};
}
TPoint Geo_Point_Copy(TPoint P)
{
    return P;
}
TPoint Geo_Size_Copy(TPoint P)
{
    return P;
}
TFloatPoint Geo_Point_To_Float(TPoint P)
{
    return TFloatPoint{float(P.X), float(P.Y)};
}
TFloatPoint Geo_Float_Point(float X, float Y)
{
    return TFloatPoint{X, Y};
}
TFloatPoint Geo_Float_Size(float X, float Y)
{
    return TFloatPoint{X, Y};
}

TPoint Geo_Rect_Size(const TRect& R)
{
    return TPoint{R.Right - R.Left + 1, R.Bottom - R.Top + 1};
}

TRect Geo_Rect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom)
{
    return TRect{Left, Top, Right, Bottom};
}

TRect Geo_Rect_Round(float Left, float Top, float Right, float Bottom)
{
    return TRect{Val_Round(Left), Val_Round(Top), Val_Round(Right), Val_Round(Bottom)};
}

TRect Geo_Float_Rect_To_Rect(const TFloatRect& R)
{
    return Geo_Rect_Round(R.Left, R.Top, R.Right, R.Bottom);
}

TFloatRect Geo_Float_Rect(float Left, float Top, float Right, float Bottom)
{
    return TFloatRect{Left, Top, Right, Bottom};
}

TFloatRect Geo_Rect_To_Float(const TRect& R)
{
    return TFloatRect{float(R.Left), float(R.Top), float(R.Right), float(R.Bottom)};
}
