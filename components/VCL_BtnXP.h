// The owner-drawn check box and radio button: a frame of a vertical strip of state pictures followed by a
// one-line caption. Radio buttons exclude each other by group number across the whole form, whatever
// panel they sit on. A button may borrow the strip of another (hidden master) button.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>

#include "Font.h"
#include "Graphics.h"
#include "Types.h"

enum TBtnXPState : uint8_t
{
    bxUnChk,
    bxUnChkMoving,
    bxUnChkDown,
    bxChk,
    bxChkMoving,
    bxChkDown,
    bxDisable
};

enum TBtnXPStyle : uint8_t
{
    bsCheck,
    bsRadio
};

class TBtnXP : public QWidget
{
public:
    using TOnFocused = std::function<void(QObject* Sender)>;
    using TOnSelect = std::function<void(QObject* Sender, bool& Action)>;
    using TOnSelectDone = std::function<void(QObject* Sender)>;
    using TOnMouseMove = std::function<void(QObject* Sender, uint16_t Shift, int X, int Y)>;

    explicit TBtnXP(QWidget* Owner = nullptr);
    ~TBtnXP() override;

    void SetBtnStyle(TBtnXPStyle V) { m_style = V; }
    TBtnXPStyle BtnStyle() const { return m_style; }
    // Copies the strip; Height = strip height / BtnImgCnt, Width = strip width + caption width + 8 (a side
    // of 0 becomes 30).
    void SetBtnBitmap(const TBitmap& Bmp);
    const TBitmap& BtnBitmap() const { return m_bitmap; }
    // Borrows Src's strip (which must outlive this button); the own strip is released.
    void SetBtnBitmapSrc(TBtnXP* Src);
    TBtnXP* BtnBitmapSrc() const { return m_src; }
    void SetBtnState(TBtnXPState V);
    TBtnXPState BtnState() const { return m_state; }
    void SetBtnGroup(int V) { m_group = V; }
    int BtnGroup() const { return m_group; }
    void SetBtnEnable(bool V);
    bool BtnEnable() const { return m_enable; }
    void SetBtnImgCnt(int V);
    int BtnImgCnt() const { return m_img_cnt; }
    void SetBtnBackColor(TColor C);
    TColor BtnBackColor() const { return m_back; }
    void SetBtnFont(const TFont& F);
    const TFont& BtnFont() const { return m_font; }
    bool Checked() const { return m_checked; }
    // Loads a setting into the button: no event; repaints only when the state changed.
    void SetChecked(bool V);
    void SetCaption(const QString& T);
    const QString& Caption() const { return m_caption; }
    void SetFocusRect(bool V);
    bool FocusRect() const { return m_focus_rect; }

    TOnFocused OnFocused;
    TOnSelect OnSelect;
    TOnSelectDone OnSelectDone;
    TOnMouseMove OnMouseMove;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    const TBitmap& Strip() const;
    int Frame_Height() const;
    int Caption_Width() const;
    void Size_From_Strip(bool Fallback);
    void Do_Down();
    void Do_Move(int X, int Y, uint16_t Shift);
    void Do_Up();
    void Group_Release();
    void Capture(bool On);

    TBtnXPStyle m_style = bsCheck;
    TBitmap m_bitmap;
    TBtnXP* m_src = nullptr;
    TBtnXPState m_state = bxUnChk;
    int m_group = 0;
    bool m_enable = true;
    int m_img_cnt = 6;
    TColor m_back = 0xFFFFFF;
    TFont m_font;
    bool m_checked = false;
    QString m_caption;
    bool m_focus_rect = true;

    bool m_pressed = false;
    bool m_focused = false;
    bool m_captured = false;
};
