// The picture button: painted from a strip of three equal rows (normal, hover, down), acting as a push
// button, a toggle or a member of a group in which one button is down at a time.
#pragma once

#include <QWidget>

#include <functional>

#include "Controls.h"
#include "Font.h"
#include "Graphics.h"
#include "Types.h"

enum TTextAlign : uint8_t
{
    taManual,
    taLeft,
    taMiddle,
    taRight
};

enum TBtnType : uint8_t
{
    btToggle,
    btGroup,
    btButton
};

using TOnBtnClick = std::function<void(QObject* Sender, TBtnType BtnType, bool& Action)>;
using TOnClick = std::function<void(QObject* Sender)>;
using TOnFocused = std::function<void(QObject* Sender)>;

class TBtn : public QWidget
{
public:
    explicit TBtn(QWidget* Owner = nullptr);
    ~TBtn() override;

    // Copies the strip and sizes the control: AB_VHeight or a third of the strip's height, AB_VWidth or the
    // strip's width, 30 for a side that comes out 0.
    void SetAB_Bitmap(const TBitmap& Bmp);
    const TBitmap& AB_Bitmap() const { return m_bitmap; }
    // State row: 1 normal, 2 hover, 3 down; below 2 draws row 1, above 3 row 3. Setting raises no event.
    void SetAB_BtnInx(int Value);
    int AB_BtnInx() const { return m_inx; }
    void SetAB_BtnType(TBtnType Value);
    TBtnType AB_BtnType() const { return m_type; }
    void SetAB_BtnGroup(int Value);
    int AB_BtnGroup() const { return m_group; }
    void SetAB_Tracking(bool Value);
    bool AB_Tracking() const { return m_tracking; }
    void SetAB_Action(bool Value);
    bool AB_Action() const { return m_action; }
    void SetAB_Text_PosX(int Value);
    int AB_Text_PosX() const { return m_text_x; }
    void SetAB_Text_PosY(int Value);
    int AB_Text_PosY() const { return m_text_y; }
    void SetAB_Text_Str(const QString& Value);
    const QString& AB_Text_Str() const { return m_text; }
    void SetAB_Text_Font(const TFont& Value);
    const TFont& AB_Text_Font() const { return m_font; }
    void SetAB_Text_Align(TTextAlign Value);
    TTextAlign AB_Text_Align() const { return m_align; }
    void SetAB_Text_Focus(bool Value);
    bool AB_Text_Focus() const { return m_text_focus; }
    void SetAB_VWidth(int Value);
    int AB_VWidth() const { return m_vwidth; }
    void SetAB_VHeight(int Value);
    int AB_VHeight() const { return m_vheight; }
    void SetAB_VColor(TColor Value);
    TColor AB_VColor() const { return m_vcolor; }
    void SetFocusRect(bool Value);
    bool FocusRect() const { return m_focus_rect; }
    void SetInputProtect(bool Value);
    bool InputProtect() const { return m_protect; }
    // The button's own flag: the widget stays enabled so that presses and moves still reach OnClickPeek
    // and OnMouseMove.
    void SetEnabled(bool Value);
    bool Enabled() const { return m_enabled; }
    void SetTabStop(bool Value);
    bool TabStop() const { return m_tab_stop; }

    TOnBtnClick OnBtnClick;
    TOnClick OnClick;
    TOnClick OnClickPeek;
    TOnFocused OnFocused;
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void Make_Frame(TBitmap& frame);
    void Size_From_Strip();
    void Do_Mouse_Down(TMouseButton button, TShiftState shift, int x, int y);
    void Do_Mouse_Move(TShiftState shift, int x, int y, bool raise_event);
    void Do_Mouse_Up(TMouseButton button, TShiftState shift, int x, int y);
    void Release_Handling(int x, int y);
    bool Inside(int x, int y) const;
    void Group_Release_Others();

    TBitmap m_bitmap;
    int m_inx = 1;
    TBtnType m_type = btGroup;
    int m_group = 1;
    bool m_tracking = false;
    bool m_action = false;
    int m_text_x = 3;
    int m_text_y = 3;
    QString m_text;
    TFont m_font;
    TTextAlign m_align = taManual;
    bool m_text_focus = false;
    int m_vwidth = 0;
    int m_vheight = 0;
    TColor m_vcolor = 0xFFFFFF;
    bool m_focus_rect = true;
    bool m_protect = false;
    bool m_enabled = true;
    bool m_tab_stop = true;

    bool m_pressed = false;
    bool m_clicked_inside = false;
    bool m_focused = false;
};
