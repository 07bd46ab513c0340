// Window messages and window procedures of the window layer, over Qt's events.
//
// A control's window procedure is a chain: Ctl_WndProc_Replace puts a new procedure in front and hands back
// the one it replaced, which the new procedure calls for every message it passes on. The end of the chain is
// the control's default handling: Qt's own for the messages that mirror Qt events (WM_SIZE is a resize,
// WM_PAINT a paint, WM_LBUTTONDOWN a left press, WM_SHOWWINDOW a show or hide, WM_SIZING a window's resize),
// and the platform's for the scroll messages posted to a scroll area. A procedure that does not pass a
// mirrored message on swallows the Qt event. Every routine runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>

#include "Types.h"

class QWidget;

struct TMessage
{
    uint32_t Msg = 0;
    uintptr_t WParam = 0;
    intptr_t LParam = 0;
    intptr_t Result = 0;
};

constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_SETFOCUS = 0x0007;
constexpr uint32_t WM_KILLFOCUS = 0x0008;
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_SHOWWINDOW = 0x0018; // WParam 1 shown, 0 hidden
constexpr uint32_t WM_ERASEBKGND = 0x0014;
constexpr uint32_t WM_GETDLGCODE = 0x0087;
constexpr uint32_t WM_HSCROLL = 0x0114;
constexpr uint32_t WM_VSCROLL = 0x0115;
constexpr uint32_t WM_GESTURE = 0x0119;
constexpr uint32_t WM_GESTURENOTIFY = 0x011A;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
constexpr uint32_t WM_SIZING = 0x0214;
constexpr uint32_t WM_TOUCH = 0x0240;

// Scroll codes in the low word of WM_HSCROLL / WM_VSCROLL.
constexpr uint16_t SB_LINEUP = 0;
constexpr uint16_t SB_LINEDOWN = 1;
constexpr uint16_t SB_PAGEUP = 2;
constexpr uint16_t SB_PAGEDOWN = 3;
constexpr uint16_t SB_THUMBPOSITION = 4;
constexpr uint16_t SB_THUMBTRACK = 5;
constexpr uint16_t SB_TOP = 6;
constexpr uint16_t SB_BOTTOM = 7;

inline uint16_t LoWord(uintptr_t v)
{
    return static_cast<uint16_t>(v & 0xFFFF);
}
inline uint16_t HiWord(uintptr_t v)
{
    return static_cast<uint16_t>((v >> 16) & 0xFFFF);
}
inline uintptr_t MakeWParam(uint16_t lo, uint16_t hi)
{
    return uintptr_t(lo) | uintptr_t(hi) << 16;
}

using TWndMethod = std::function<void(TMessage& Message)>;

// Puts Proc in front of w's window procedure and returns a handle to undo it; Old becomes the procedure
// that was in place, for Proc to pass messages on to. 0 when w is nil.
uint32_t Ctl_WndProc_Replace(QWidget* w, TWndMethod Proc, TWndMethod& Old);
// Takes the procedure of that handle out of w's chain, wherever it stands; whoever called it as Old is
// linked past it. Nothing when w is gone or the handle is unknown.
void Ctl_WndProc_Restore(QWidget* w, uint32_t Handle);

// Runs the message through w's chain now and returns its result (0 when w is nil).
intptr_t Ctl_Perform(QWidget* w, uint32_t Msg, uintptr_t WParam, intptr_t LParam);
// Queues the message for w; it runs from the event loop, and not at all when w is destroyed first.
bool Ctl_PostMessage(QWidget* w, uint32_t Msg, uintptr_t WParam, intptr_t LParam);

// One native scroll bar of a scroll area as the window layer describes it: the bar's rectangle in screen
// pixels (right and bottom exclusive), its state, and its range in the platform's terms. Max is the range's
// end (the last position plus the page), so Position runs 0..Max - Page.
struct TNativeScrollBar
{
    TRect Screen;
    bool Invisible = false;   // the bar is hidden
    bool Unavailable = false; // the bar is shown but disabled
    int32_t Max = 0;
    int32_t Page = 0;
    int32_t Position = 0;
};
// False when w has no scroll bar of that orientation (it is no scroll area).
bool Ctl_Read_Scroll_Bar(QWidget* w, bool Vertical, TNativeScrollBar& Bar);
