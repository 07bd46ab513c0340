// The zoom slider of the editor canvas: a title picture, a bar filled up to the value, a knob, the value as
// text with "%" and a fit button, all blended over a background cut from a larger picture. The value
// mapping below is shared with the property-panel slider (VCL_TraceBarEx).
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>

#include "Graphics.h"
#include "Types.h"

enum TTBOption : uint8_t
{
    tboShowBack = 0x01,
    tboShowValue = 0x02,
    tboShowFit = 0x04
};
using TTBOptions = uint8_t; // TTBOption bits

enum TTraceBarBtn : uint8_t
{
    tbbNone,
    tbbLeft,
    tbbRight,
    tbbCtl,
    tbbBar
};

// Value mapping of both sliders (Trunc rounds toward 0).
// Knob centre x of V; 0 when Max = Min.
int TraceBar_Ctl_X(int V, int Min, int Max, int XMin, int XMax);
// Filled width of a bar BarWidth wide, within 0..BarWidth; 0 when Max = Min.
int TraceBar_Fill_Width(int V, int Min, int Max, int BarWidth);
// Value under x, within Min..Max; Min when XMin = XMax.
int TraceBar_Value_At(int X, int Min, int Max, int XMin, int XMax);
// (V div Snap) * Snap within Min..Max; a snap below 1 counts as 1.
int TraceBar_Snap(int V, int Snap, int Min, int Max);
// The two-row bar (filled row on top) as shown for a filled width: the empty row with the filled row
// copied over its left part.
void TraceBar_Bar_Picture(TBitmap& Bar, int FillWidth, TBitmap& Out);

class TTraceBarBase : public QWidget
{
public:
    using TOnChange = std::function<void(QObject* Sender, int Value)>;
    using TOnDebug = std::function<void(QObject* Sender, const String& Msg)>;

    explicit TTraceBarBase(QWidget* Owner = nullptr);
    ~TTraceBarBase() override;

    // Copies the picture and sizes the control to it.
    void SetBmpBack(const TBitmap& Bmp);
    const TBitmap& BmpBack() const { return m_back; }
    // BmpBack becomes the control's size, taken from Bmp at (X, Y).
    void BmpBack_Clip(TBitmap& Bmp, int X, int Y);

    void SetMin(int V);
    int Min() const { return m_min; }
    void SetMax(int V);
    int Max() const { return m_max; }
    void SetValue(int V);
    int Value() const { return m_value; }
    void SetValueSnap(int V);
    int ValueSnap() const { return m_snap; }
    void SetCtlXmin(int V);
    int CtlXmin() const { return m_ctl_xmin; }
    void SetCtlXmax(int V);
    int CtlXmax() const { return m_ctl_xmax; }
    void SetCtlY(int V);
    int CtlY() const { return m_ctl_y; }
    void SetOptions(TTBOptions V);
    TTBOptions Options() const { return m_options; }

    // Part under a point: 0 none, 1 knob, 2 bar, 3 title, 4 fit button.
    int Part_At(int X, int Y) const;

    TOnChange OnChange;
    TOnDebug OnDebug;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void Render();
    void Change(int V);
    void Debug(const char* Msg);

    TBitmap m_back;
    TBitmap m_title, m_bar, m_ctl, m_fit;
    TBitmap m_surface;
    int m_min = 50, m_max = 400, m_value = 100, m_snap = 4;
    int m_ctl_xmin = 82, m_ctl_xmax = 191, m_ctl_y = 5;
    TTBOptions m_options = tboShowBack | tboShowValue;
    bool m_pressed = false;
    int m_part = 0;
};
