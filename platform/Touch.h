// Touch and gesture messages of the window layer, made from Qt's touch and gesture events.
//
// A WM_GESTURE message carries a handle to one gesture record in its LParam; a WM_TOUCH message carries the
// number of touch points in the low word of its WParam and a handle to them in its LParam. The records wait
// in the layer until their handle is closed; reading a closed or unknown handle fails.
#pragma once

#include <cstdint>
#include <vector>

#include "Types.h"
#include "WndProc.h"

class QGestureEvent;
class QTouchEvent;

constexpr uint32_t GID_BEGIN = 1;
constexpr uint32_t GID_END = 2;
constexpr uint32_t GID_ZOOM = 3;
constexpr uint32_t GID_PAN = 4;
constexpr uint32_t GID_ROTATE = 5;
constexpr uint32_t GID_TWOFINGERTAP = 6;
constexpr uint32_t GID_PRESSANDTAP = 7;

constexpr uint32_t GF_BEGIN = 1;
constexpr uint32_t GF_INERTIA = 2;
constexpr uint32_t GF_END = 4;

// One gesture step. Location is in screen pixels. Arguments: for a zoom the distance between the fingers,
// for a rotation the angle encoded as Gesture_Rotate_Argument does.
struct TGestureInfo
{
    uint32_t dwFlags = 0;
    uint32_t dwID = 0;
    TPoint ptsLocation;
    uint64_t ullArguments = 0;
};

constexpr uint32_t TOUCHEVENTF_MOVE = 0x0001;
constexpr uint32_t TOUCHEVENTF_DOWN = 0x0002;
constexpr uint32_t TOUCHEVENTF_UP = 0x0004;

// One touch point; x and y in hundredths of a screen pixel.
struct TTouchInput
{
    int32_t x = 0;
    int32_t y = 0;
    uint32_t dwID = 0;
    uint32_t dwFlags = 0;
};

// A rotation in degrees as a gesture argument: (radians + 2 pi) / (4 pi) of 65535.
uint64_t Gesture_Rotate_Argument(double Degrees);

// Stores the record and returns its handle (never 0).
intptr_t Gesture_Info_Open(const TGestureInfo& Info);
bool GetGestureInfo(intptr_t Handle, TGestureInfo& Info);
bool CloseGestureInfoHandle(intptr_t Handle);

intptr_t Touch_Input_Open(const std::vector<TTouchInput>& Inputs);
// Copies up to Count points; Size must be sizeof(TTouchInput). False for an unknown handle.
bool GetTouchInputInfo(intptr_t Handle, uint32_t Count, TTouchInput* Inputs, int Size);
bool CloseTouchInputHandle(intptr_t Handle);

// WM_TOUCH for the points of the event, released ones included (they are the last word of a finger).
TMessage Touch_Message_From_Event(const QTouchEvent* Event);
// The WM_GESTURE messages a gesture event stands for, in the order the steps happened: a pinch gives a
// zoom and a rotation stream between one begin and one end, a pan a pan stream, a tap-and-hold a
// press-and-tap. Qt recognises no two-finger tap, so none arrives from here.
std::vector<TMessage> Gesture_Messages_From_Event(QGestureEvent* Event);
