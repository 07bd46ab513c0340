// Value and geometry helpers: rounding, byte swaps, point and rectangle tests, float geometry of points,
// quadrilaterals and point lists, tone-curve points; the file-kind enumerations and the file-information
// record. Angles are degrees; with the canvas Y axis pointing down a positive angle turns clockwise on the
// screen. Scale factors are percentages (100 = unchanged). Intermediate results are computed in extended
// precision and stored as float.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "Types.h"
#include "XCL_Types.h"

constexpr int32_t Val_Int_Indefinite = INT32_MIN; // the result of a failed float-to-integer conversion

#pragma pack(push, 1)
// Four corners; the makers produce them top-left, top-right, bottom-right, bottom-left.
struct TPxQuad
{
    TFloatPoint Pt[4];
    TFloatPoint& operator[](int i) { return Pt[i]; }
    const TFloatPoint& operator[](int i) const { return Pt[i]; }
};
// A point list: only the first Count points are used; callers keep Count within 0..100.
constexpr int32_t Pts_Max = 100;
struct TPxPts
{
    int32_t Count = 0;
    TFloatPoint Pt[Pts_Max];
    TFloatPoint& operator[](int i) { return Pt[i]; }
    const TFloatPoint& operator[](int i) const { return Pt[i]; }
};
// The start, middle and end control points of a tone curve.
struct TCurvePts
{
    TPoint Pt[3];
    TPoint& operator[](int i) { return Pt[i]; }
    const TPoint& operator[](int i) const { return Pt[i]; }
};
#pragma pack(pop)
static_assert(sizeof(TPxQuad) == 32 && sizeof(TPxPts) == 804 && sizeof(TCurvePts) == 24);

// Length units of rulers and page sizes; stored as one byte.
enum TUnit : uint8_t
{
    unPix,
    unCm,
    unInch,
    unmm
};
// The input style a control is set to.
enum TUIDevice : uint8_t
{
    udMouse,
    udTouch
};

// File kinds; the order is part of stored data. fmtEtc is the answer of every failed detection.
enum TFormat : uint8_t
{
    fmtJpg,
    fmtJpgP,
    fmtMPO,
    fmtBmp,
    fmtPNG,
    fmtSVG,
    fmtGIF,
    fmtTif,
    fmtPSD,
    fmtRAW,
    fmtWebP,
    fmtHeif,
    fmtPDF,
    fmtPS,
    fmtEPS,
    fmtAI,
    fmtIndd,
    fmtPPT,
    fmtXLS,
    fmtQVR,
    fmtHWP,
    fmtZIP,
    fmtPLT,
    fmtDXF,
    fmtEtc
};
// A set of file kinds: bit n for ordinal n. An ordinal beyond the 32 bits (a kind byte read from a damaged
// record) is in no set and changes none.
struct TFormats
{
    uint32_t Bits = 0;
    constexpr TFormats() = default;
    constexpr TFormats(std::initializer_list<TFormat> kinds)
    {
        for (TFormat k : kinds)
            Include(k);
    }
    static constexpr uint32_t Bit(TFormat k) { return k < 32 ? 1u << k : 0u; }
    constexpr bool Has(TFormat k) const { return (Bits & Bit(k)) != 0; }
    constexpr TFormats& Include(TFormat k)
    {
        Bits |= Bit(k);
        return *this;
    }
    constexpr TFormats& Exclude(TFormat k)
    {
        Bits &= ~Bit(k);
        return *this;
    }
};

struct TFileInfo
{
    bool Exists = false;
    String FileName;     // the name the caller asked for
    int64_t Size = 0;    // bytes
    double Date = 0;     // last write, local time, days since 1899-12-30
    int32_t DosDate = 0; // the same moment packed as the file system's find functions give it
};

// Rounding to nearest with ties to even; NaN and results outside the Integer range give Val_Int_Indefinite.
int32_t Val_Round(float X);
// Truncation toward zero; NaN and out-of-range give Val_Int_Indefinite.
int32_t Val_Trunc(float X);
uint8_t Val_Round_Byte(float X);
uint16_t Val_Swap16(uint16_t V);
uint32_t Val_Swap32(uint32_t V);
void Val_Swap_Int(int32_t& A, int32_t& B);
void Val_Swap_Double(double& A, double& B);
// Afterwards A <= B.
void Val_Order_Floats(float& A, float& B);
// 1 when the first N bytes agree (also for N <= 0), else 0.
int32_t Val_Bytes_Equal(const void* A, const void* B, int32_t N);

bool Geo_Rect_In_Rect(const TRect& Outer, const TRect& Inner);
bool Geo_Float_Rect_In_Rect(const TFloatRect& Outer, const TFloatRect& Inner);
// Rectangles that only touch meet; Common is left untouched when they do not.
bool Geo_Rect_Intersect(const TRect& A, const TRect& B, TRect& Common);
bool Geo_Float_Rect_Intersect(const TFloatRect& A, const TFloatRect& B, TFloatRect& Common);
TRect Geo_Rect_Normalize(const TRect& R);
// Flag 1 moves by minus Delta, any other value adds it.
TRect Geo_Rect_Offset(const TRect& R, TPoint Delta, uint8_t Flag);
bool Geo_Point_In_Rect(TPoint P, const TRect& R);
bool Geo_Float_Point_In_Rect(TFloatPoint P, const TFloatRect& R);
// The corners are not reordered.
bool Geo_Point_In_Box(TPoint P, TPoint Corner1, TPoint Corner2);

TFloatPoint Geo_Float_Point_Same(float V);
TFloatPoint Geo_Float_Scale(float X, float Y);
TFloatPoint Geo_Add_Points(TFloatPoint A, TFloatPoint B);
TFloatPoint Geo_Sub_Points(TFloatPoint A, TFloatPoint B);
// A + B for Flag 0, A - B for Flag 1.
TFloatPoint Geo_Add_Sub_Points(TFloatPoint A, TFloatPoint B, uint8_t Flag);
TFloatPoint Geo_Mid_Point(TFloatPoint A, TFloatPoint B);
TFloatPoint Geo_Mul_Point(TFloatPoint P, float Factor);
float Geo_Distance(TFloatPoint A, TFloatPoint B);
// Origin + (P - Origin) * Scale / 100 per axis.
TFloatPoint Geo_Scale_Point(TFloatPoint P, TFloatPoint Origin, TFloatPoint Scale);
TFloatPoint Geo_Rotate_Origin(TFloatPoint P, float Angle);
TFloatPoint Geo_Rotate_Point(TFloatPoint P, TFloatPoint Centre, float Angle);
TFloatPoint Geo_Polar_Point(TFloatPoint Centre, float Angle, float Radius);
TFloatPoint Geo_Ellipse_Point(TFloatPoint Centre, float Angle, float RadiusX, float RadiusY);
// Direction From -> To in degrees, 0 <= angle < 360; a zero vector gives 45.
float Geo_Angle(TFloatPoint From, TFloatPoint To);
// Foot of the perpendicular from P onto the infinite line through A and B.
TFloatPoint Geo_Project_Point(TFloatPoint P, TFloatPoint A, TFloatPoint B);
float Geo_Segment_Distance(TFloatPoint P, TFloatPoint A, TFloatPoint B);
// Even-odd tests: a point on a left or top edge is inside, on a right or bottom edge outside.
bool Geo_Point_In_Quad(TFloatPoint P, const TPxQuad& Q);
bool Geo_Point_In_Polygon(TFloatPoint P, const TPxPts& List);

TPxQuad Geo_Quad(float X1, float Y1, float X2, float Y2, float X3, float Y3, float X4, float Y4);
void Geo_Quad_Clear(TPxQuad& Q);
TPxQuad Geo_Quad_From_Rect(TFloatPoint TopLeft, TFloatPoint Size);
TPxQuad Geo_Quad_Centered(TFloatPoint Centre, TFloatPoint Size);
TPxPts Geo_Quad_To_Polygon(const TPxQuad& Q);
void Geo_Quad_Rotate(TPxQuad& Q, TFloatPoint Centre, float Angle);
void Geo_Quad_Scale(TPxQuad& Q, TFloatPoint Origin, TFloatPoint Scale);
void Geo_Quad_Offset(TPxQuad& Q, TFloatPoint Delta, uint8_t Flag);
// Each corner C becomes Base + Scale / 100 * (C - Origin) per axis.
void Geo_Quad_Map(const TPxQuad& Q, TFloatPoint Origin, TFloatPoint Base, float XScale, float YScale,
                  TPxQuad& Out);
TFloatPoint Geo_Quad_Center(const TPxQuad& Q);
// (distance corner 1 to 2, distance corner 2 to 3)
TFloatPoint Geo_Quad_Size(const TPxQuad& Q);
float Geo_Quad_Area(const TPxQuad& Q);
// A NaN coordinate counts as 0, so an uninitialised quad still gives a rectangle.
TFloatRect Geo_Quad_Bounds(const TPxQuad& Q, float Margin);
bool Geo_Quad_Equal(const TPxQuad& Q1, const TPxQuad& Q2, float Tolerance);
bool Geo_Quad_Same_Size(const TPxQuad& Q1, const TPxQuad& Q2);

// Callers never ask for the centre of an empty list; it gives (0, 0).
TFloatPoint Geo_Polygon_Center(const TPxPts& List);
void Geo_Polygon_Offset(TPxPts& List, TFloatPoint Delta, uint8_t Flag);
void Geo_Polygon_Scale(TPxPts& List, float Factor);
void Geo_Polygon_Rotate(TPxPts& List, TFloatPoint Centre, float Angle);
TFloatRect Geo_Polygon_Bounds(const TPxPts& List);

TCurvePts Geo_Curve_Points(TPoint Start, TPoint Middle, TPoint End);
bool Geo_Curve_Equal(const TCurvePts& A, const TCurvePts& B);
