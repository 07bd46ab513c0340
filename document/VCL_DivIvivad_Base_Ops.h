// Page and object operations on the document records: index checks, deleting objects, image objects pulled
// out of photo windows, moving, scaling, rotating and resizing objects and windows, fitting an image into
// its frame, unit changes, page statistics, and the repair of a document after it was read from a file.
//
// All are free functions on the records and keep no state. Every index that comes from a record (a page
// count, an object count, a last-window index) is checked against the record's slots before it is used, so
// a damaged record read from a file changes nothing outside its own slots.
// Window bitmaps: Mode 0 frees the decoded bitmaps, Mode 1 only forgets them (for records whose bitmaps
// belong to another copy, such as undo snapshots).
#pragma once

#include <cstdint>
#include <unordered_set>

#include "VCL_DivIvivad_Base.h"
#include "_xTypes.h"

constexpr int32_t Doc_Insert_Dpi = 300; // inserted pictures are sized at this resolution

// Validity and access.
bool Page_Obj_Valid(const TPxPage& Page, int32_t N);
// Against Doc_Current; False while it does not exist.
bool Doc_Obj_Valid(int32_t PageIndex, int32_t N);
bool Doc_Page_Valid(int32_t PageIndex);
bool Obj_PiP_Valid(const TPxPage& Page, int32_t N, int32_t W);
// 0 when N is outside 0..149.
uint8_t Obj_Get_Lock(const TPxPage& Page, int32_t N);
// ID photos step 0 -> 1 -> 2 -> 1, others 0 <-> 1; any other value stays. N outside 0..149: 1, nothing
// changed.
uint8_t Obj_Toggle_Lock(TPxPage& Page, int32_t N);
void Obj_Attr_Info(uint8_t Kind, TAttrRec& Info);

// Window bitmaps.
bool Obj_PiP_Clear(TPxPage& Page, int32_t N, int32_t W, uint8_t Mode);
// False (nothing done) when LastPiP is outside 0..70.
bool Obj_Clear_PiPs(TPxObj& Obj, uint8_t Mode);
void Page_Clear_PiPs(TPxPage& Page, uint8_t Mode);
void Doc_Clear_PiPs(TPxDoc& Doc);

// Editing.
// 1 when object N was deleted, else 0.
int32_t Page_Delete_Obj(TPxPage& Page, int32_t N, uint8_t Mode);
void Page_Clear_Selection(TPxPage& Page);
// Appends a single-image object made from window W of object N, taking Src's decoded image when it has one
// (Src's bitmap reference is then given to the new object), else window W's. 0 when the page is full or
// neither holds a decoded image; else 1.
int32_t Obj_Create_From_PiP(TPxPage& Page, TPxPiP& Src, int32_t N, int32_t W);
// Moves Src's decoded image into Dst (Dst's own image is freed). KeepGeometry > 0 keeps Dst's FrameQuad.
bool Obj_Xfer_PiP(TPxPiP& Src, TPxPiP& Dst, int32_t KeepGeometry);
// The built-in 12-point outline in the unit square; Flag := 1.
void Shp_Default_Polygon(uint8_t& Flag, TPxPts& Pts);
void Shp_Default_Polygon(TPxPts& Pts);

// Transforms, in the object's units; percentages with 100 = unchanged.
void Obj_Offset(TPxPage& Page, int32_t N, TFloatPoint Delta);
void Obj_Zoom(TPxObj& Obj, TFloatPoint Centre, float Percent);
// Points with X at or below -5,000 are markers and stay.
void Obj_Rotate_Points(TPxObj& Obj, TFloatPoint Centre, float Angle);
void Obj_Set_Angle(TPxObj& Obj, TFloatPoint Centre, float Angle);
void Obj_Scale_XY(TPxObj& Obj, const TPxPageSize& NewSize, const TPxPageSize& OldSize);
// NewSize = (width, height) in the page's unit.
void Page_Resize(TPxPage& Page, TFloatPoint NewSize);
void Obj_PiP_Move(TPxPiP& PiP, TFloatPoint Delta);
void Obj_PiP_Rotate(TPxPiP& PiP, TFloatPoint Centre, float Angle);
void Obj_PiP_Set_Angle(TPxPiP& PiP, TFloatPoint Centre, float Angle);
void Obj_PiP_Scale(TPxPiP& PiP, TFloatPoint Centre, TFloatPoint Scale);
void Obj_PiP_Scale_Both(TPxPiP& PiP, TFloatPoint Centre, TFloatPoint Scale);
TFloatPoint Obj_PiP_Origin(const TPxPage& Page, int32_t N, int32_t W);
// Cover-fits window W's decoded image into its cell (frames) or the object's outline (others) and centres
// the object's Pos on it.
void Obj_Fit_PiP(TPxObj& Obj, int32_t W);

// Queries.
// The window under a document point, -1 for none.
int32_t Obj_PiP_At(const TPxObj& Obj, TFloatPoint Point);
bool Obj_Covers_Page(const TPxPage& Page, int32_t N);
// Guide strips the object's bounds touch: 1 left, 2 right, 4 top, 8 bottom; text objects also 32 for the
// centre line of a double page and 16 for the fold bands of a double cover.
int32_t Obj_Guide_Flags(const TPxPage& Page, int32_t N);
int32_t Page_Count_Images(const TPxPage& Page);
bool Doc_Find_Page_Kind(const TPxDoc& Doc, int32_t From, int32_t To, uint8_t Kind);
// Mode 0 pages, 1 all sides, 2 inner, 3 cover, 4 end-page, 5 printable sides; other modes 0.
int32_t Doc_Count_Sides(const TPxDoc& Doc, int32_t Mode);
int32_t Doc_Side_Number(const TPxDoc& Doc, int32_t PageIndex);
// Every one of the 100 x 150 x 71 slots, used or not; False for -1.
bool Doc_Uses_Image(const TPxDoc& Doc, int32_t ID);
// The same slots in one pass: every image ID they hold (never -1) is added to Used. Asking Doc_Uses_Image
// once per stored image walks the whole document each time, which a book of many pages and photos cannot
// afford.
void Doc_Used_Images(const TPxDoc& Doc, std::unordered_set<int32_t>& Used);

// Units.
// Converts every object's points into the page's unit at 75 dpi and refits the text objects.
void Page_Set_Unit(TPxPage& Page);
void Doc_Set_Unit(TPxDoc& Doc);
float Txt_Pt_To_Inch(float Size);
int32_t Txt_Inch_To_Pt(float Inches);

// Repair after reading, and copies for the file.
void Doc_Repair(TPxDoc& Doc);
void Page_Repair(TPxPage& Page);
void Page_Backgrounds_First(TPxPage& Page);
void Obj_Repair_Text(TPxObj& Obj);
void Obj_Repair_PiPs(TPxObj& Obj);
void Obj_Repair_Points(TPxObj& Obj);
// Dst := Src with every window's bitmap references 0 (the stored form).
void Page_Copy_For_Save(const TPxPage& Src, TPxPage& Dst);
// Old: the 385-byte session record of older files (the current one without InfoVersion).
constexpr int32_t Doc_Old_Info_Size = 385;
void Doc_Info_From_Old(const uint8_t (&Old)[Doc_Old_Info_Size], TPxDocInfo& Info);
