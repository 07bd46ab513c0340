// A skinned button showing a colour sample; it opens a fixed palette of 112 colours (7 rows of 16) as a
// popup under itself.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>

#include "Graphics.h"
#include "Types.h"
#include "VCL_Picker_Button.h"

enum TPickerStyle : uint8_t
{
    pcsTextLarge,
    pcsTextSmall,
    pcsTextSmall2,
    pcsSolidLarge,
    pcsSolidSmall,
    pcsGuideSmall
};

enum TpcState : uint8_t
{
    pcsNormal,
    pcsOver,
    pcsPressed
};

constexpr int PickerColor_Count = 112;
extern const TColor PickerColor_Palette[PickerColor_Count];

class TPickerColor;

class TpcColor : public QWidget
{
public:
    explicit TpcColor(TPickerColor* Button);

    int SelIndex() const { return m_index; }
    void SetSelIndex(int V);
    TpcState State() const { return m_state; }
    void SetState(TpcState S) { m_state = S; }
    const TBitmap& Palette() const { return m_palette; }
    QImage Cells_Image();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    TPickerColor* m_button;
    int m_index = 111;
    TpcState m_state = pcsNormal;
    TBitmap m_palette, m_work;
};

class TPickerColor : public TPickerButton
{
public:
    using TpcOnChange = std::function<void(QObject* Sender, int Inx, TColor Color)>;

    explicit TPickerColor(QWidget* Owner = nullptr);
    ~TPickerColor() override;

    // The palette colour of SelIndex (0 above 111).
    TColor GetSelColor() const;
    // The nearest palette colour by RGB distance (system colours resolved); the lowest index among equals.
    void SetSelColor(TColor C);
    // Values outside 0..111 become 111.
    void SetSelIndex(int V);
    int SelIndex() const { return m_index; }
    void SetStyle(TPickerStyle S);
    TPickerStyle Style() const { return m_style; }
    void SetState(TpcState S) { Set_Face_State(S); }
    TpcState State() const { return static_cast<TpcState>(Face_State()); }
    TpcColor* Popup() { return m_popup; }

    static TPoint Popup_Pos(TPoint P, int ButtonW, int ButtonH, int ButtonLeft, int ScreenW, int ScreenH);

    TpcOnChange OnChange;

protected:
    void Draw_Content(TBitmap& Face) override;
    void Open_Popup() override;

private:
    friend class TpcColor;

    TpcColor* m_popup;
    int m_index = 111;
    TPickerStyle m_style = pcsTextLarge;
};
