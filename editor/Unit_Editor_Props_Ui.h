// What the property pages' units share: their buttons, and an event filter that hands a control's events
// to a function of the editor form (answering true eats the event) for key presses, clicks and leaving a
// control.
#pragma once

#include <QEvent>
#include <QObject>

#include <functional>

#include "Unit_Editor.h"
#include "_xGraphics.h"

// A 26-pixel high button of a property page at (X, Y); Group 0 makes a push button.
inline TBtn* Props_Button(QWidget* Parent, const char* Name, int X, int Y, int W, const char* Text,
                          int Group = 0)
{
    // The bar's picture strip is stretched to the button: its caption is centred on the strip's width.
    constexpr int H = 26;
    TBtn* b = Editor_Button(Parent, Name, W, H, Text, Group);
    TBitmap strip, stretched;
    strip.Assign(b->AB_Bitmap());
    if (!strip.Empty()) {
        Bmp_Resample(&strip, &stretched, W, 3 * H, 0);
        b->SetAB_Bitmap(stretched);
    }
    b->resize(W, H);
    b->move(X, Y);
    return b;
}

inline TBtn* Props_Toggle(QWidget* Parent, const char* Name, int X, int Y, int W, const char* Text)
{
    TBtn* b = Props_Button(Parent, Name, X, Y, W, Text);
    b->SetAB_BtnType(btToggle);
    return b;
}

class TProps_Hook : public QObject
{
public:
    TProps_Hook(QObject* Target, std::function<bool(QEvent*)> Fn) : QObject(Target), m_fn(std::move(Fn))
    {
        Target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override { return m_fn(e); }

private:
    std::function<bool(QEvent*)> m_fn;
};
