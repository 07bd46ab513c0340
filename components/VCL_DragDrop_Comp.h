// A drag of a picture, a text, a number and a file list from any control to any control of the program's
// visible windows, carried by a floating window that follows the cursor. The owner is asked whether the
// control under the cursor accepts, and told where the drag was dropped.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

#include "Classes.h"
#include "Forms.h"
#include "Graphics.h"
#include "Types.h"

class TDragForm;

struct TDragDrop_Source
{
    QWidget* Control = nullptr;
    int Value = 0;
    String Text;
    TStringList* Files = nullptr; // owned by the component
};

// One per component; handlers get a pointer to it.
struct TDragDrop_Info
{
    bool Active = false;
    int StartX = 0; // screen point where the picture's top-left corner began
    int StartY = 0;
    int Left = 0; // the floating window's screen position now
    int Top = 0;
    int OffsetX = 0; // start point minus the source control's client origin on the screen
    int OffsetY = 0;
    bool Dragging = false; // the floating window holds the mouse
    int CursorX = 0;       // the cursor when the floating window took the mouse
    int CursorY = 0;
    TDragDrop_Source Source;
    TDragForm* Form = nullptr;
};
using pDragDrop_Info = TDragDrop_Info*;

using TDragDrop_OnDebug = std::function<void(const String& Msg)>;
using TDragDrop_OnDragOver =
    std::function<void(pDragDrop_Info pInfo, QWidget* Target, TPoint TargetXY, bool& Accept)>;
using TDragDrop_OnDrop = std::function<void(pDragDrop_Info pInfo, QWidget* Target, TPoint TargetXY)>;

// The floating window: a borderless, always-on-top tool window showing the dragged picture, with the
// colour $800080 see-through.
class TDragForm : public TForm
{
public:
    explicit TDragForm(QWidget* Owner = nullptr);
    ~TDragForm() override;

    void Set_Picture(const TBitmap& Picture);
    const TBitmap* Picture() const { return m_picture; }
    // 0..255, as the window's opacity.
    void SetAlphaBlendValue(int Value);
    int AlphaBlendValue() const { return m_alpha; }
    // Takes the mouse as a left-button press would, from the event loop.
    void Post_Mouse_Down();
    // Ends a drag without a drop: the picture hides and the mouse and cursor are given back.
    void Drag_Cancel();

    TDragDrop_Info* Info = nullptr;
    TDragDrop_OnDebug OnDebug;
    TDragDrop_OnDragOver OnDragOver;
    TDragDrop_OnDrop OnDrop;

protected:
    void paintEvent(QPaintEvent* e) override;
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void Mouse_Down(QPoint Screen);
    void Mouse_Move(QPoint Screen);
    void Mouse_Up(QPoint Screen);
    void Set_Screen_Cursor(bool Drag);

    TBitmap* m_picture = nullptr;
    int m_alpha = 200;
    bool m_override_cursor = false;
};

class TDragDrop_Comp : public QObject
{
public:
    explicit TDragDrop_Comp(QObject* Owner = nullptr);
    ~TDragDrop_Comp() override;

    // Starts a drag from Control at the cursor; Files may be nil.
    void Drag_Start(QWidget* Control, const TBitmap& Picture, int Value, const String& Text,
                    const TStringList* Files);

    // Ends the drag in progress without raising OnDrop (another way of dropping took it).
    void Drag_Cancel();

    TDragDrop_Info& Info() { return m_info; }
    TDragForm* Form() { return m_form.get(); }

    TDragDrop_OnDebug OnDebug;
    TDragDrop_OnDragOver OnDragOver;
    TDragDrop_OnDrop OnDrop;

private:
    TDragDrop_Info m_info;
    TStringList m_files;
    std::unique_ptr<TDragForm> m_form;
};

// The deepest visible control of the program's windows (the floating window left out) under the screen
// point, edges included; nil over none.
QWidget* DragDrop_Find_Target(QPoint Screen, const QWidget* Skip);
