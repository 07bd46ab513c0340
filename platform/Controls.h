// Control-level concepts of the window layer that Qt has no direct name for: docking a control inside its
// parent by its Align value, the mouse-event arguments and the button-face colour.
#pragma once

#include <QPoint>
#include <cstdint>
#include <functional>

#include "Types.h"

class QObject;
class QWidget;
class QMouseEvent;

// The face colour of standard controls (the light grey of the platform's default scheme).
constexpr TColor clBtnFace = 0xF0F0F0;
// The background of edits and lists in the same scheme.
constexpr TColor clWindow = 0xFFFFFF;

enum TAlign : uint8_t
{
    alNone,
    alTop,
    alBottom,
    alLeft,
    alRight,
    alClient
};

// Docks the control inside its parent's contents rectangle. The parent places its aligned children in the
// order top, bottom, left, right, client (each group in child order) whenever it or one of them is
// resized, shown or hidden, and follows a control that moves to another parent. alNone leaves the
// control where it is.
void Ctl_Set_Align(QWidget* control, TAlign align);
TAlign Ctl_Align(const QWidget* control);

enum TMouseButton : uint8_t
{
    mbLeft,
    mbRight,
    mbMiddle
};

using TShiftState = uint16_t;
constexpr TShiftState ssShift = 0x01;
constexpr TShiftState ssAlt = 0x02;
constexpr TShiftState ssCtrl = 0x04;
constexpr TShiftState ssLeft = 0x08;
constexpr TShiftState ssRight = 0x10;
constexpr TShiftState ssMiddle = 0x20;
constexpr TShiftState ssDouble = 0x40;

enum TDragState : uint8_t
{
    dsDragEnter,
    dsDragLeave,
    dsDragMove
};

// The standard events of controls.
using TNotifyEvent = std::function<void(QObject* Sender)>;
using TMouseEvent =
    std::function<void(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(QObject* Sender, TShiftState Shift, int X, int Y)>;
// Source is the object the drag came from (none when it came from another program).
using TDragOverEvent =
    std::function<void(QObject* Sender, QObject* Source, int X, int Y, TDragState State, bool& Accept)>;
using TDragDropEvent = std::function<void(QObject* Sender, QObject* Source, int X, int Y)>;

// The button that changed in e (mbLeft when it was none of the three).
TMouseButton Ctl_Mouse_Button(const QMouseEvent* e);
// Keys and held buttons of e; double adds ssDouble.
TShiftState Ctl_Shift_State(const QMouseEvent* e, bool double_click = false);
// e's position in its widget, rounded down to whole pixels: a point a fraction left of or above the
// widget lies outside it.
QPoint Ctl_Mouse_Pos(const QMouseEvent* e);
