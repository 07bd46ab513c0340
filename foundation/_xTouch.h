// Touch and gesture input: the gesture message decoded into a TGesture_Data record, and the canvas's own
// two-finger zoom-and-rotate recogniser on the raw touch points. The system's touch functions are reached
// through the platform layer (platform/Touch.h); a handle they cannot read decodes to Kind 0.
#pragma once

#include <cstdint>

#include "Types.h"
#include "WndProc.h"

class QWidget;

#pragma pack(push, 1)
struct TGesture_Data
{
    uint8_t Kind;    // 0 none, 1 begin, 2 end, 3 zoom, 4 pan, 5 rotate, 6 two-finger tap, 7 press-and-tap
    uint8_t Phase;   // 0 none, 1 begin, 2 move, 3 end
    TPoint Location; // screen coordinates
    TPoint Begin;    // the location of the last gesture begin
    TPoint Pivot;    // 2 x Location - Begin at the start of a zoom or rotation
    uint8_t Spare[2];
    float Value; // zoom: distance ratio to the zoom's begin; rotate: angle in degrees; otherwise 0
};

// The touch state of the canvas recogniser, one process-wide record passed in by the canvas.
struct TTouch_State
{
    uint8_t State; // 0 none, 1 begin, 2 move, 3 end
    uint8_t Mode;  // 0 undecided, 3 zoom, 5 rotate
    TPoint Centre;
    TPoint Point1;
    TPoint Point2;
    int32_t Count;
    uint8_t Changed;
    uint8_t Stage; // 0 no gesture, 1 two fingers down, 2 back to one finger
    TPoint StartCentre;
    float StartAngle; // direction from Point2 to Point1, 0 <= a < 360
    float StartDistance;
    TPoint LastCentre;
    float AngleDelta;
    float Ratio;
    float ZoomChange;
    float AngleChange;
};

// The canvas's gesture work record: this unit keeps the last rotation angle in it; the rest is the canvas's.
struct TGesture_Work
{
    float Angle;
    uint8_t Canvas[52];
};
#pragma pack(pop)
static_assert(sizeof(TGesture_Data) == 32);
static_assert(sizeof(TGesture_Work) == 56);

extern TGesture_Work Touch_Gesture_Work;

// The platform's gesture and touch functions. 0 (failure) when the handle cannot be read or closed.
int32_t Touch_Get_Gesture_Info(intptr_t Handle, void* Info);
int32_t Touch_Close_Gesture_Info(intptr_t Handle);
int32_t Touch_Get_Touch_Input_Info(intptr_t Handle, uint32_t Count, void* Inputs, int32_t Size);
int32_t Touch_Close_Touch_Input(intptr_t Handle);

void Touch_Decode_Gesture(const TMessage& Message, TGesture_Data& G);
// Keeps the notify structure the message points to (a TGestureNotify, or nothing) and returns its location.
TPoint Touch_Gesture_Notify(const TMessage& Message);
void Touch_Decode_Viewer(QWidget* Canvas, const TMessage& Message, TTouch_State& State);
bool Touch_Busy();
// The two last touch points in the canvas's client coordinates.
TPoint Touch_Last_Point(int Index);

TPoint Touch_Point_Delta(TPoint A, TPoint B);
void Touch_Point_Offset(TPoint& A, TPoint B);

// The gesture-notify structure: size, flags, target window, location, instance id.
#pragma pack(push, 1)
struct TGestureNotify
{
    uint32_t cbSize;
    uint32_t dwFlags;
    uint32_t hwndTarget;
    TPoint ptsLocation;
};
#pragma pack(pop)
static_assert(sizeof(TGestureNotify) == 20);

// Resets the unit (as at program start): decoder state, work record and last points.
void Touch_Reset();
