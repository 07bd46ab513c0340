// The interactive side of the document model that the editor canvas drives on every mouse event: the hit
// test (which object, window, handle or canvas region lies under the mouse), the decision table and the
// drawing of a photo dragged from one window or object to another, the three-step undo ring of the current
// page, and a few small shared routines (mouse-record reset, badge counter, debug lines, colour alpha, decode
// switches). The canvas executes the actions; this unit decides and draws.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "Classes.h"
#include "Types.h"
#include "VCL_DivIvivad_Base.h"
#include "VCL_DivIvivad_Base_Geo.h"
#include "XCL_Types.h"

class TBitmap;

// The hit record: what lies under the mouse. The hit test writes DocPt, HandlePt (the rotation handle's
// canvas position when one was hit) and the tail from Region on; the canvas keeps the current points and
// the angles of a drag in the fields between.
struct TPxHit
{
    TFloatPoint DocPt;    // document point of the press
    TFloatPoint HandlePt; // current canvas point
    TFloatPoint CurDocPt; // current document point
    float AngleStart = 0; // angle at the press, degrees
    float AngleNow = 0;
    float AngleDelta = 0;
    TSelRgn Region = srNone;
    uint8_t SubKind = 0;   // the Lock of the object hit
    uint8_t EdgeHover = 0; // 1 near an edge of the selected object
    int32_t ObjIndex = -1;
    int32_t PiPIndex = -1;
};

// The canvas's mouse-action record. The hit tail is the canvas's current selection.
struct TPxMouse
{
    uint8_t State = 0;     // 0 none, 1 move, 2 resize, 4 rotate with the knob, 5 region drag
    uint8_t PrevState = 0; // the state at the last release
    uint8_t ButtonDown = 0;
    uint8_t SpotOff = 0;   // spots suppressed
    uint8_t AfterXfer = 0; // the last release completed a transfer
    TFloatPoint PressPt;   // canvas pixels
    uint8_t DragStarted = 0;
    TPxHit Hit;
};

// A photo dragged between windows. Indices are -1 while unset.
struct TPxXfer
{
    uint8_t State = 0; // active
    int32_t DstObj = -1, DstPiP = -1;
    int32_t SrcObj = -1, SrcPiP = -1;     // the first source of the drag (set at its first push)
    int32_t PressObj = -1, PressPiP = -1; // where the button went down
    TPxPiP FloatPiP{};                    // its Bitmap is the floating image
};

// Transfer actions of Obj_Xfer_Action.
enum TXferAction : uint8_t
{
    xaNone = 0,
    xaExit = 1,
    xaCreateXfer = 2,
    xaXferPush = 7,
    xaXferPushD = 8,
    xaSkip = 9
};

// The one mouse record and transfer record of the canvas.
extern TPxMouse Doc_Mouse;
extern TPxXfer Doc_Xfer;

// Hit-test sizes in pixels, set by the canvas from its handle pictures.
extern int32_t Doc_Handle_Size;   // half the corner knob's width
extern int32_t Doc_Rota_Size;     // half the rotation knob's width
extern int32_t Doc_Rota_Distance; // the rotation knob's width + 3: its distance from the object's centre
extern int32_t Doc_Edge_Distance; // 30

// LookThrough 1 looks through a single image or clip-art under the point to the object below.
void Page_Hit_Test(TPoint ScreenPt, const TPxView& View, const TPxPage& Page, TPxHit& Hit,
                   uint8_t LookThrough);
void Doc_Set_Hit(TPxHit& Hit, uint8_t Region, uint8_t SubKind, int32_t PiPIndex, int32_t ObjIndex);
void Doc_Get_Hit(const TPxHit& Hit, int32_t& ObjIndex, int32_t& PiPIndex);
void Doc_SelRgn_Name(uint8_t Region, String& Text);
String Doc_SelRgn_Name(uint8_t Region);

// Action code 0..9 of dragging (SrcObj, SrcPiP) onto (DstObj, DstPiP), and a debug text. Reads Doc_Xfer's
// floating image.
int32_t Obj_Xfer_Action(const TPxPage& Page, int32_t SrcObj, int32_t SrcPiP, int32_t DstObj, int32_t DstPiP,
                        String& Text);
// Codes outside 0..9 leave Text as it was.
void Obj_Xfer_Action_Name(int32_t Code, String& Text);
void Obj_Xfer_Reset(TPxXfer& Xfer);
// Empties Doc_Xfer.
void Obj_Xfer_Reset();

// Draws window W's image into the canvas bitmap through its clip outline. Centre and Dpi come back as
// (-1000, -1000) and -1 when nothing was placed. Flags bit 0 outlines the image quad, bit 1 the frame cell.
// Direct 1 renders for output (no outlines).
void Obj_Draw_PiP(TBitmap* Target, const TPxView& View, int32_t W, const TPxObj& Obj, TPoint& Centre,
                  float& Dpi, uint8_t Flags, uint8_t Direct, float Dpi75);
// The screen drawing keeps the clip masks of the last outlines it drew (up to 16 MB) and reuses them while
// an outline stays as it was relative to its mask; this frees them.
void Obj_Masks_Release();
// The floating image clipped to the target object of the active page of Doc_Current.
void Obj_Draw_Xfer_Image(TBitmap* Target, const TPxView& View, const TPxXfer& Xfer, uint8_t Direct,
                         float Dpi75);

// The undo ring (Doc_Undo_Ring) of the current page. Snapshots never own decoded bitmaps.
void Doc_Undo_Reset();
// False when the page equals the current snapshot.
bool Doc_Undo_Push(const TPxPage& Page);
// Direction 0 back, 1 forward. False at either end or on an empty ring (the page is then untouched);
// else the page's decoded bitmaps are freed and the snapshot copied in with empty bitmap references.
bool Doc_Undo_Step(TPxPage& Page, uint8_t Direction);
bool Doc_Or_Undo_Uses_Image(const TPxDoc& Doc, const TPxUndoRing& Ring, int32_t ID);
// Every image ID the document or the ring's stored snapshots hold, in one pass.
void Doc_Or_Undo_Used_Images(const TPxDoc& Doc, const TPxUndoRing& Ring, std::unordered_set<int32_t>& Used);

// Small shared routines.
// The action state, button and spot flags, press point and drag flag go to 0; the previous state and the
// after-transfer flag stay. Unless KeepPoints, the hit record's points go to (-1000, -1000), its angles to 0
// and its tail to (srNone, 0, object -1, window -1).
void Doc_Reset_Mouse(TPxMouse& Mouse, bool KeepPoints);
// Resets Doc_Mouse.
void Doc_Reset_Mouse(bool KeepPoints);
// Op 0 resets, 1 increments; the counter afterwards.
int32_t Rnd_Counter(uint8_t Op);
// Lines go to the attached list (the canvas's debug memo), each after the clock time and a blank.
void Doc_Debug_Attach(TStringList* Lines);
void Doc_Debug_Line(const String& Text);
void Doc_Debug_Detach();
uint32_t Rnd_Set_Alpha(uint32_t Colour, uint8_t Alpha);
uint8_t Rnd_Get_Alpha(uint32_t Colour);
bool Rnd_Alpha_Full(uint32_t Colour);
