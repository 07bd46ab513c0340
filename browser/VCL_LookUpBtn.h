// The print-size picker of the information bar: a 33 x 15 button showing a size code, and the borderless
// grid of all codes it opens, laid so that the current code's cell lies exactly over the button.
#pragma once

#include "Graphics.h"
#include "Types.h"
#include "VCL_DSP_Effect.h"

#include <QWidget>

#include <functional>
#include <vector>

enum TLookUpState : uint8_t
{
    lsNormal,
    lsMousePos,
    lsPressed,
    lsDisable
};

constexpr int LookUp_Cell_W = 33;
constexpr int LookUp_Cell_H = 15;

// One cell of the button's face, of the grid and of a drawn information bar.
void LookUp_Cell_Draw(TCanvas* Canvas, TBrowserMode Mode, TPoint Point, const String& Text,
                      TLookUpState State);

class TLookUpBtn;

class TPopUpWin : public QWidget
{
public:
    explicit TPopUpWin(TLookUpBtn* Button);

    int LookUpInx = 0;
    TLookUpState LookUpState = lsNormal;
    int LookUpColumn = 2;

    void Grid_Draw();
    void Popup_At(int Index);
    // Grid coordinates; a move outside the grid leaves the highlight.
    void Grid_Mouse_Move(int X, int Y);
    // Inside: picks the highlighted item; outside: only closes.
    void Grid_Click(int X, int Y);
    void Grid_Close();
    const TBitmap& Picture() const { return m_grid; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    bool event(QEvent* e) override;

private:
    int item_count() const;
    TLookUpBtn* m_button;
    TBitmap m_grid;
};

class TLookUpBtn : public QWidget
{
public:
    using TOnChange = std::function<void(QObject* Sender, int LookUpInx, const String& LookUpText)>;

    explicit TLookUpBtn(QWidget* Owner = nullptr);
    ~TLookUpBtn() override;

    const std::vector<String>& LookUpList() const { return m_list; }
    void SetLookUpList(const std::vector<String>& Value);
    const String& LookUpTxt() const { return m_text; }
    void SetLookUpTxt(const String& Value);
    int LookUpInx() const { return m_inx; }
    void SetLookUpInx(int Value);
    TLookUpState LookUpState() const { return m_state; }
    void SetLookUpState(TLookUpState Value);
    int LookUpColumn() const { return m_column; }
    void SetLookUpColumn(int Value);
    TBrowserMode BrowserMode() const { return m_mode; }
    void SetBrowserMode(TBrowserMode Value);
    bool InputProtect = false;
    TOnChange OnChange;

    // The list item of an index, " " at or beyond the list's end.
    String Item_Text(int Index) const;
    void Fire_Change();
    void Force_Next() { m_force = true; }
    TPopUpWin* PopUp() { return m_popup; }
    const TBitmap& Face() const { return m_face; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    void face_draw(TLookUpState State);

    std::vector<String> m_list{" "};
    String m_text;
    int m_inx = 0;
    TLookUpState m_state = lsNormal;
    int m_column = 2;
    TBrowserMode m_mode = bmOrder;
    TBitmap m_face;
    TPopUpWin* m_popup;
    int m_reported = 1;
    bool m_force = true;
    bool m_released_inside = false;
};
