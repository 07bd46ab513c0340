// The platform's combo box drawn with a flat one-pixel frame, a coloured button area and a small arrow.
#pragma once

#include <QComboBox>

#include <functional>

#include "SysColors.h"
#include "Types.h"

using TFLPaintEvent = std::function<void(QObject* Sender, bool& Continue)>;

class TFlatCustomComboBox : public QComboBox
{
public:
    explicit TFlatCustomComboBox(QWidget* Owner = nullptr);
    ~TFlatCustomComboBox() override;

    // clNone frames in Color and draws no divider.
    void SetBorderColor(TColor C);
    TColor BorderColor() const { return m_border; }
    void SetArrowColor(TColor C);
    void SetButtonColor(TColor C);
    void SetColor(TColor C);
    TColor Color() const { return m_color; }
    void SetCustomProperty(const String& S) { m_custom = S; }
    const String& CustomProperty() const { return m_custom; }
    // Frames painted so far and refreshes asked for by OnPaint (for the owner's diagnostics).
    int Frames_Painted() const { return m_frames; }

    TFLPaintEvent OnPaint;

protected:
    void paintEvent(QPaintEvent* e) override;
    bool event(QEvent* e) override;
    void hidePopup() override;

private:
    void Paint_Frame(QPainter& P);

    TColor m_border = clBlack;
    TColor m_arrow = clBlack;
    TColor m_button = clSysBtnFace;
    TColor m_color = 0xFFFFFF;
    String m_custom;
    int m_frames = 0;
    bool m_refreshing = false;
};

class TFlatComboBox : public TFlatCustomComboBox
{
public:
    using TFlatCustomComboBox::TFlatCustomComboBox;
};
