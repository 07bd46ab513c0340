// What the list picker and the colour picker buttons share: a face bitmap of three states (normal, over,
// pressed) stacked vertically, a face rendered again only when dirty, and the press / move / release
// handling that opens the popup under the button.
//
// The popup is a Qt popup window: while it is open it receives every mouse and key event in its own
// coordinates, which is what the capture window of the original design forwarded to it.
#pragma once

#include <QWidget>

#include "Graphics.h"
#include "Types.h"

class TPickerButton : public QWidget
{
public:
    explicit TPickerButton(QWidget* Owner);
    ~TPickerButton() override;

    // 0 normal, 1 over, 2 pressed; normal also clears the pressed flag.
    void Set_Face_State(int S);
    int Face_State() const { return m_state; }
    void SetBtnBmp(const TBitmap& Bmp);
    const TBitmap& BtnBmp() const { return m_btn; }
    const TBitmap& Face() const { return m_face; }
    bool Released_Inside() const { return m_released_inside; }
    void Mark_Dirty();

    // The mouse-down event raised before the button's own handling.
    std::function<void(QObject* Sender, int X, int Y)> OnMouseDown;

protected:
    // Draws the state's face into Face(); the derived control adds its caption or sample.
    virtual void Draw_Content(TBitmap& Face) = 0;
    // Places and shows the popup (pressed, starting at the current selection).
    virtual void Open_Popup() = 0;

    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

    TBitmap m_btn;

private:
    void Render();

    TBitmap m_face;
    int m_state = 0;
    bool m_pressed = false;
    bool m_released_inside = false;
    bool m_dirty = true;
    bool m_captured = false;
};

// The popup window's flags: a borderless top-level tool window that stays on top and takes the mouse.
Qt::WindowFlags Picker_Popup_Flags();
