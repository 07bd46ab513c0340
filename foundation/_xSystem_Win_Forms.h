// Window-level helpers of the system unit shared by the shell, the editor, its dialogs and the photo
// browser: placing a dialog over a control, modal-on-top showing with the other windows disabled, the
// frozen grey snapshot and the half-transparent shade over a busy form, the embedded progress dialog, the
// busy mode with the wait cursor, window-state switching, dragging a borderless window, fitting text with
// "..", relaying mouse input and the top-level ancestor. All of them run on the user-interface thread.
#pragma once

#include <QFont>
#include <QPointer>
#include <QRect>
#include <QString>

#include <cstdint>
#include <vector>

#include "Types.h"

class QLabel;
class QWidget;
class TBitmap;
class TCanvas;
class TForm;
struct TFont;
// From Controls.h, which this header leaves out: units that include the system unit declare event types of
// their own under the platform's names.
enum TMouseButton : uint8_t;
using TShiftState = uint16_t;

// The windows disabled for a modal state; Sys_Enable_Task_Windows enables them again.
using TTaskWindowList = std::vector<QPointer<QWidget>>;

struct TFreezeRecord
{
    QWidget* Cover = nullptr; // the borderless cover over the form
    QWidget* Image = nullptr; // its image control
    bool AutoScroll = false;  // the covered form's former auto-scroll setting
};

#pragma pack(push, 1)
struct TWindowStateRecord
{
    uint8_t Kind = 0; // 0 normal, 1 minimised, 2 maximised
    TRect Bounds;     // before maximising
};
#pragma pack(pop)
static_assert(sizeof(TWindowStateRecord) == 17);

struct TMouseRelay
{
    QWidget* Target = nullptr;
    bool Captured = false;
    TPoint Point;
};

bool Sys_Form_Active(QWidget* Control);
bool Sys_Cursor_In_Control(QWidget* Control);
// The form a control is on (the nearest form among it and its parents, an embedded one included), else its
// window.
QWidget* Sys_Parent_Form_Or_Self(QWidget* Control);
// Mode 0 centred over the control, 1 at its left, 2 at its right; kept 40 pixels above the screen bottom.
void Sys_Form_Place_Over(QWidget* Control, QWidget* Form, uint8_t Mode);
// The position Sys_Form_Place_Over gives: C the control's client origin on the screen.
QPoint Sys_Form_Place_Pos(QPoint C, QSize Control, QSize Form, int ScreenHeight, uint8_t Mode);
// Disables the visible, enabled top-level windows of the program except Skip.
TTaskWindowList Sys_Disable_Task_Windows(QWidget* Skip);
void Sys_Enable_Task_Windows(TTaskWindowList& List);
// Shows Form modally and on top; on the system generations 9, 11, 12 and 13 the program's other windows
// are disabled meanwhile and enabled again in every case.
int Sys_Show_Modal_On_Top(TForm* Form);
void Sys_Bring_To_Front(QWidget* Control);
void Sys_Freeze_Show(TFreezeRecord& Rec, QWidget* Control);
void Sys_Freeze_Hide(TFreezeRecord& Rec);
// The frozen picture: the control's image tinted halfway to grey ((value + 128) >> 1 per colour byte).
void Sys_Freeze_Picture(QWidget* Control, TBitmap& Bmp);
// A half-transparent grey cover over the control's form: a window of its own over a top-level form, a child
// over an embedded one.
void Sys_Shade_Show(QWidget*& Cover, QWidget* Control);
void Sys_Shade_Hide(QWidget*& Cover);
// Mode 1 embeds Progress centred in Host (shown unless NoShow); mode 0 hides it at Left -10000 and gives
// it back its former parent. Nothing when Host is absent.
void Sys_Embed_Progress(QWidget* Host, QWidget* Progress, uint8_t Mode, bool NoShow);
void Sys_Enable_Children(QWidget* Control, bool Enabled);
// Mode 1 on (wait cursor, focus remembered, visible children disabled, and the other windows too when
// DisableTasks); mode 0 off. The calls must pair.
void Sys_Busy_Mode(QWidget* Form, uint8_t Mode, bool DisableTasks);
bool Sys_Busy_Active();
void Sys_Window_State(QWidget* Form, TWindowStateRecord& Rec, uint8_t Mode);
QRect Sys_Monitor_Work_Area(QWidget* Window);
// Lets the user drag a borderless window: the window system moves it from the current mouse position.
void Sys_Drag_Window(QWidget* Form);
// The caption, at most 255 characters.
String Sys_Window_Text(QWidget* Window);
QWidget* Sys_Top_Window(QWidget* Window);
QSize Sys_Text_Extent_W(const QFont& Font, const QString& Text);
// Text cut to Width: the longest complete prefix not wider than Width loses one more character and gets
// ".." (a text no wider than Width, or whose every prefix fits, stays whole). Characters are never split.
QString Sys_Text_Fit(const QFont& Font, const QString& Text, int Width);
// Align 0 at Point, 1 right-aligned in Width, 2 centred in Width (both measured from x 0).
void Sys_Text_Out_Fit(TCanvas* Canvas, const TFont& Font, TPoint Point, int Width, const String& Text,
                      uint8_t Align);
// The text cut to the label's width less 16.
String Sys_Label_Text_Fit(QLabel* Label, const String& Text);
void Sys_Mouse_Relay_Init(TMouseRelay& Relay);
// Kind 0 down, 1 move, 2 up; forwarded to the target's own handling. False when nothing was forwarded.
bool Sys_Mouse_Relay(uint8_t Kind, TMouseButton Button, TShiftState Shift, int X, int Y, TMouseRelay& Relay);
bool Sys_Point_In_Left_Band(TPoint P, TPoint Band, TPoint Area);
