// Page geometry and view mapping of the document model: placing the current page on the editor canvas (fit
// or fixed percentage), panning and scrolling, guide lines, the canvas outline of objects, resizing objects
// and photo windows by their eight handles, cover quads for images, unit conversion and the mapping between
// page and canvas coordinates.
//
// Angles are degrees (positive turns clockwise with the canvas Y axis pointing down), scale factors percent
// (100 = unchanged), coordinates float. Intermediate results are computed in extended precision.
// The view mapping every converter keeps: a page point D (page unit) lies on the canvas at
//   Rendered.TopLeft + Zoom / 100 * Px75(D - Visible.TopLeft)
// where Px75 converts into pixels at 75 dpi (one inch of the page is 75 canvas pixels at 100 %); a Zoom of 0
// counts as 100.
#pragma once

#include <cstdint>
#include <vector>

#include "Types.h"
#include "VCL_DivIvivad_Base.h"
#include "XCL_Types.h"
#include "_xTypes.h"

class TBitmap;

// zsZoomInFix fits the page into the canvas; zsZoomPercent shows it at a fixed percentage.
enum TZoomStyle : uint8_t
{
    zsZoomInFix,
    zsZoomPercent
};

constexpr float Doc_Screen_Dpi = 75.0f; // canvas pixels per page inch at 100 %

// The editor canvas's view record. The canvas owns it; the fields it alone uses sit among the ones this unit
// reads and writes, in the order the canvas keeps them. The canvas's render bitmaps live beside it.
struct TPxView
{
    uint8_t State = 0;     // canvas state
    float CanvasWidth = 0; // client size in pixels
    float CanvasHeight = 0;
    float ScreenDpi = Doc_Screen_Dpi; // canvas state: pixels per inch at 100 %
    TPxPageSize Page{};               // copy of the current page's unit block
    TZoomStyle ZoomStyle = zsZoomInFix;
    float Zoom = 100;          // percent
    uint8_t RulerShown = 0;    // canvas state
    uint8_t RulerUnit = unPix; // canvas state
    uint8_t ScrollV = 0;       // the page is taller than its visible part
    uint8_t ScrollH = 0;       // the page is wider than its visible part
    TPxPageAttr PageKind = ppaNone;
    int32_t Guides[13] = {}; // canvas state: the positions of Page_Guide_Lines
    TFloatRect Rendered{};   // canvas rectangle (pixels) showing the visible part of the page
    TFloatRect Visible{};    // visible part of the page in page units
};

// The drag in progress inside the editor; the editor fills the source, name, items and picture.
struct TDragInfo
{
    void* Source = nullptr; // the control the drag started from
    String Kind;            // kind keyword
    String SourceName;
    std::vector<String> Items;
    int32_t Value = 0;
    TBitmap* Picture = nullptr; // not owned
};

// View and page.
// Copies the active page's kind of Doc_Current into PageKind, then lays the page out: ZoomStyle 0 fits it
// (LayoutFlag 1 reserves 54 pixels below the page, any other value 64), 1 shows it at Percent.
void Doc_Update_Zoom(TPxView& View, uint8_t LayoutFlag, float Percent);
// Shifts Visible so that the page point Grip comes under the canvas point Mouse, per axis only where that
// axis scrolls, clamped to the page.
void Doc_Pan_View(TPxView& View, TFloatPoint Mouse, TFloatPoint Grip);
// Visible := Saved shifted by the drag from Start to Current (canvas points), clamped.
void Doc_Pan_View_From(TPxView& View, TFloatPoint Start, TFloatPoint Current, const TFloatRect& Saved);
// Axis 0 vertical, 1 horizontal (others do nothing); Range is the bar's maximum (a Range of 0 counts as
// position 0).
void Doc_Scroll_View(TPxView& View, uint8_t Axis, float Position, float Range);
// The canvas's form, with the bar's maximum and its new position as the bar keeps them. A record and not two
// more numbers, so that it cannot be mistaken for the form above, whose numbers come the other way round.
struct TScrollBarPos
{
    int32_t Max = 0;
    int32_t Position = 0;
};
void Doc_Scroll_View(TPxView& View, uint8_t Axis, const TScrollBarPos& Bar);
// Canvas x of the left page edge, left margin, left fold band, left spine edge, centre, right spine edge,
// right fold band, right margin, right page edge; then y of the top edge, top margin, bottom margin, bottom.
void Page_Guide_Lines(const TPxPageSize& Page, const TFloatRect& Rendered, const TFloatRect& Visible,
                      const TPxMargins& Margins, int32_t (&Lines)[13]);
// True when the object need not be drawn.
bool Obj_Out_Of_View(const TPxView& View, const TPxObj& Obj);
// Point bounds of the object on the canvas, edges rounded; empty for an index outside the page's slots.
TRect Obj_Screen_Rect(const TPxView& View, const TPxPage& Page, int32_t Index);
// The object's outline corners on the canvas (four zero points mapped for kinds without an outline).
void Obj_Screen_Corners(const TPxView& View, const TPxPage& Page, int32_t Index, TFloatPoint (&Corners)[4]);
// 300 x image pixels / window area in 300-dpi pixels; negative for a quad wound the other way.
float Obj_PiP_Dpi(const TPxQuad& Quad, uint8_t Unit, TFloatPoint ImageSize);
void Doc_Size_To_Px(const TPxPageSize& Size, int32_t& W, int32_t& H);
TFloatPoint Page_Get_Dim(const TPxPageSize& Size);
void Page_Set_Margins(uint8_t Unit, TPxMargins& Margins, float Left, float Top, float Right, float Bottom,
                      float Spine, float Fold);
void Page_Set_Colors(uint8_t Flag, TColor C1, TColor C2, TColor C3, TPxPageColors& Block);

// Objects and handles. Handle codes are TSelRgn values: srObj_Pt0..srObj_Pt3 the corners, srObj_Pt01..
// srObj_Pt30 the midpoints of the top, right, bottom and left edges.
// Scale (both axes alike, percent) of dragging the handle to Mouse and the new quad centre; for any other
// code only OldCentre is written.
void Shp_Handle_Scale(const TPxQuad& Quad, uint8_t Handle, TFloatPoint Mouse, TFloatPoint& OldCentre,
                      TFloatPoint& NewCentre, TFloatPoint& Scale);
// An object at or below MinSize may grow but not shrink.
bool Obj_Resize_Test(uint8_t Handle, TFloatPoint Mouse, const TPxObj& Obj, float MinSize);
void Obj_Resize_Pts(uint8_t Handle, TFloatPoint Mouse, TPxPts& Pts, float Angle);
// Resizes an image object's frame quad and the two quads of its windows 1 .. LastPiP.
void Obj_Resize_Quad(uint8_t Handle, TFloatPoint Mouse, TPxQuad& Frame, TPxObj& Obj);
void Obj_Resize_PiP(uint8_t Handle, TFloatPoint Mouse, TPxQuad& Quad);
// The bounding quad of the points in the frame turned by Angle about the centre of their bounds.
void Shp_Oriented_Quad(const TPxPts& Pts, TPxQuad& Quad, float Angle);
// Every point P becomes NewCentre + (P - OldCentre) * scale / 100 per axis; Out may be Pts.
void Shp_Map_Points(const TPxPts& Pts, TPxPts& Out, TFloatPoint OldCentre, float XScale, float YScale,
                    TFloatPoint NewCentre);
// Quad of the image scaled by Factor beyond covering the bounds of the points, centred on them.
void Shp_Cover_Quad(const TPxPts& Pts, TFloatPoint ImageSize, TPxQuad& Quad, float Factor);
void Shp_Cover_Cell_Quad(const TPxQuad& Cell, TFloatPoint ImageSize, TPxQuad& Quad, float Factor);
// Largest rectangle of Shape's aspect centred in Outer; sizes that are not positive count as 1.
void Shp_Fit_Rect(const TFloatRect& Outer, const TFloatRect& Shape, TFloatRect& Out);
// Largest whole size of Shape's aspect inside Box (sizes as points).
void Shp_Fit_Size(TPoint Box, TPoint Shape, TPoint& Out);
// The last point cannot be deleted this way; a list of more than 100 points is left alone.
void Shp_Delete_Point(TPxPts& Pts, int32_t Index);
// Drops a last point repeating the first, then near-duplicate neighbours; returns how many went.
int32_t Shp_Drop_Near_Points(TPxPts& Pts, float Tolerance);
bool Shp_Points_Near(TFloatPoint A, TFloatPoint B, float Tolerance);
// 0 <= result < 360; a value that is not finite gives 0.
float Shp_Norm_Angle(float Angle);
// The angle snapped toward zero to a multiple of Step; a step that rounds below 1 leaves it rounded.
int32_t Shp_Snap_Angle(float Angle, float Step);

// Small helpers.
void Shp_Swap_XY(TFloatPoint& P);
TFloatRect Shp_Rect_Around(TFloatPoint P, float R);
TFloatRect Shp_Square_At(TFloatPoint TopLeft, int32_t N, float Size);
TFloatRect Shp_Scale_Rect(const TFloatRect& R, float Factor);
TFloatRect Shp_Inflate_Rect(const TFloatRect& R, float Margin);
TPoint Shp_Rect_Center(const TRect& R);
TFloatPoint Shp_Rect_Center_F(const TFloatRect& R);
void Shp_Rect_Aspect(const TFloatRect& R, float& W, float& H, float& Aspect);
void Shp_Aspect_Of(float Width, float Height, float& W, float& H, float& Aspect);
TRect Shp_Offset_Rect(const TRect& R, TPoint Delta);
TFloatRect Shp_Offset_Rect_F(const TFloatRect& R, TFloatPoint Delta);
TPxQuad Shp_Rect_Corners(const TFloatRect& R);
// Overlapping or touching on both axes.
bool Shp_Rect_Overlap(const TFloatRect& A, const TFloatRect& B);
TFloatPoint Shp_Point_F(float X, float Y);
// Copies Src into Dst, creating a 10 x 10 bitmap first when Dst is nil (free it with Bmp_Free).
void Rnd_Assign_Bitmap(TBitmap*& Dst, const TBitmap* Src);
void Doc_Set_Drag_Info(TDragInfo& Info, const String& Kind, int32_t Value);
// DateTime: days since 1899-12-30; a value outside the years 1..9999 gives a zero stamp.
void Doc_Set_Stamp(TPxStamp& Stamp, double DateTime);
void Doc_Set_Touch_Mode(bool On);
bool Doc_Get_Touch_Mode();
void Doc_Set_Gesture(bool On);
bool Doc_Get_Gesture();
// 2 while touch input is on, else 1; the hit test multiplies its handle boxes by it.
int32_t Doc_Handle_Factor();

// Units, bounds and canvas mapping.
void Obj_Set_Outline(uint8_t Shown, TColor Colour, float Width, TPxOutLine& OutLine);
// Image kinds: bounds of window 0's ImgQuad; others: bounds of the points.
void Obj_Bounds(const TPxObj& Obj, TFloatRect& Bounds);
// 2.54 cm an inch, 10 mm a cm; a unit outside 0..3 gives 0.
float Doc_Convert_Unit(uint8_t From, uint8_t To, float Dpi, float Value);
TFloatPoint Doc_Convert_Point(uint8_t From, uint8_t To, TFloatPoint Point, float Dpi);
// pixel -> cm -> mm -> inch -> pixel.
void Doc_Next_Ruler_Unit(uint8_t& Unit);
TFloatPoint Page_Size_Px(const TPxPage& Page);
TFloatPoint Doc_Screen_To_Doc(TFloatPoint ScreenPt, TFloatPoint RenderedTopLeft, TFloatPoint VisibleTopLeft,
                              uint8_t Unit, float Zoom);
// DocPt in Unit, Visible in the view's page unit, both converted at Dpi (the canvas passes 75); Direct gives
// the size conversion: no offsets, zoom 100.
TFloatPoint Doc_To_Screen(const TPxView& View, uint8_t Unit, TFloatPoint DocPt, float Dpi, bool Direct);
// Count kept, unused entries zero.
void Doc_Pts_To_Screen(const TPxView& View, uint8_t Unit, const TPxPts& Pts, TPxPts& Out, float Dpi,
                       bool Direct);
void Doc_Quad_To_Screen(const TPxView& View, uint8_t Unit, const TPxQuad& Quad, TPxQuad& Out, float Dpi,
                        bool Direct);
