// The print preview of one photo on its paper, with the draggable crop centre and meta-tag texts.
#pragma once

#include "VCL_DSP_Effect.h"
#include "VCL_MetaTag.h"

#include <QWidget>

#include <functional>
#include <memory>

// A position as fractions of the spare room across and down; dragging keeps both within 0 to 1,
// and the default is the middle.
struct TRatio
{
    double X = 0.5, Y = 0.5;
};

class TViewer_Box : public QWidget
{
public:
    explicit TViewer_Box(QWidget* parent = nullptr);
    ~TViewer_Box() override;

    void SetFileName(const String& Name);
    const String& FileName() const { return m_file; }
    void SetPaperSize(TPaper_Size Id);
    TPaper_Size PaperSize() const { return m_paper; }
    // The value is a request: a render may replace it with the one the engine returns.
    void SetDPI(int32_t V);
    int32_t DPI() const { return m_dpi; }
    // 0 before the first render and 1 after Reset_View; a render sets it to the resolution it
    // ended with.
    int32_t DPICur() const { return m_dpi_cur; }
    void SetBorderStyle(TBorderStyle V);
    TBorderStyle BorderStyle() const { return m_border; }
    void SetBorderWidth(int32_t V);
    int32_t BorderWidth() const { return m_border_width; }
    void SetBorderColor(TColor V);
    TColor BorderColor() const { return m_border_color; }
    void SetRetouchType(TRetouchType V);
    TRetouchType RetouchType() const { return m_retouch; }
    void SetDateType(TPhoto_Date V);
    TPhoto_Date DateType() const { return m_date; }
    void SetFullStyle(TFullStyle V);
    TFullStyle FullStyle() const { return m_fit; }
    void SetScreenMax(int32_t V);
    // Follows the shorter side of the widget after a resize or a load, at least 1.
    int32_t ScreenMax() const { return m_screen_max; }
    // Background around the preview, with red in the low byte: 0x0000FF is red. Being a plain
    // field, it shows only at the next stale paint.
    TColor Color = 0xFFFFFF;

    void Load_With_Options(const String& Name, TPaper_Size Paper, TCMYD_Orvo CMYD, TCMYD_Orvo Strength,
                           TPhoto_Date Date, TRetouchType Retouch, TRatio Center, int32_t Dpi, TFullStyle Fit,
                           int32_t BorderW, TColor BorderC, TBorderStyle Border);
    void Load_Photo();
    void Set_CMYD(TCMYD_Orvo V);
    TCMYD_Orvo CMYD() const { return m_cmyd; }
    void Reset_View();
    TRatio Center() const { return m_center; }
    // Renders a stale preview now; the paint does this itself.
    void Render_Now();
    // Relative to the preview's corner; add Preview_Offset for widget coordinates.
    const TRect& CropArea() const { return m_crop; }
    const TRect& Spare() const { return m_spare; }
    // Which part the control point hits: 0 nothing, 1 the crop area, 2 a meta-tag text (Entry set).
    int Hit_Test(QPoint At, int& Entry) const;
    TPoint Preview_Offset() const;

    // Runs inside Render, and so normally during a paint event.
    std::function<void(int32_t CurDPI)> OnChangeDPI;
    std::function<void(TRatio)> OnMoved;
    std::function<void(const String&)> OnDbgMsg;
    std::function<void(int)> OnCanMoving;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void Refresh();
    void Clear_Drag();
    void Render();
    void Compose();

    std::unique_ptr<TDSP_Effect> m_engine;
    // In order: the composed widget picture, the decoded photo, and the engine's rendered paper.
    std::unique_ptr<TBitmap> m_screen, m_photo, m_preview;
    String m_file;
    TPaper_Size m_paper = TPaper_Size(14);
    int32_t m_dpi = 10, m_dpi_cur = 0;
    TBorderStyle m_border = bsBorderNo;
    int32_t m_border_width = 3;
    TColor m_border_color = 0;
    TRetouchType m_retouch = TRetouchType(0);
    TPhoto_Date m_date = TPhoto_Date(0);
    TFullStyle m_fit = fsPaper;
    int32_t m_screen_max = 360;
    TRatio m_center;
    // m_strength is set by Load_With_Options alone; SetFileName keeps the previous value.
    TCMYD_Orvo m_cmyd = 0, m_strength = 0;
    TPoint m_picture_size{0, 0};
    std::unique_ptr<TMeta_Block> m_meta;
    TRect m_crop, m_spare;
    bool m_pressed = false;
    QPoint m_press, m_current;
    // Centre and caption position at the press, the base for each move of the drag.
    TRatio m_press_center;
    int m_hit = 0, m_hit_entry = -1;
    int32_t m_entry_x = 0, m_entry_y = 0;
    // Starts true so that the first paint renders.
    bool m_stale = true;
};
