// The slider of the editor's property panels: a bar with a knob, a step button at each end that repeats
// while held and speeds up, and a translucent hint bubble with the value while dragging, whose text the
// owner may replace.
#pragma once

#include <QWidget>

#include <functional>

#include "Forms.h"
#include "Graphics.h"
#include "Types.h"
#include "VCL_TraceBarBase.h"

class TTraceBarEx : public QWidget
{
public:
    using TOnChange = std::function<void(QObject* Sender, int Value, bool MouseDown)>;
    using TOnHintText = std::function<void(QObject* Sender, int Value, String& HintStr)>;
    using TOnDebug = std::function<void(QObject* Sender, const String& Msg)>;

    explicit TTraceBarEx(QWidget* Owner = nullptr);
    ~TTraceBarEx() override;

    // Every picture setter copies the picture; the background also sizes the control to it.
    void SetBmpBack(const TBitmap& Bmp);
    void SetBmpBar(const TBitmap& Bmp);
    void SetBmpLeft(const TBitmap& Bmp);
    void SetBmpRight(const TBitmap& Bmp);
    void SetBmpCtl(const TBitmap& Bmp);
    const TBitmap& BmpBack() const { return m_back; }

    void SetMin(int V);
    int Min() const { return m_min; }
    void SetMax(int V);
    int Max() const { return m_max; }
    void SetValue(int V);
    int Value() const { return m_value; }
    void SetValueSnap(int V);
    int ValueSnap() const { return m_snap; }
    TTraceBarBtn ActiveBtn() const { return m_active; }

    void SetBmpBarX(int V) { m_bar_x = V, update(); }
    void SetBmpBarY(int V) { m_bar_y = V, update(); }
    void SetBmpBarLeftX(int V) { m_left_x = V, update(); }
    void SetBmpBarLeftY(int V) { m_left_y = V, update(); }
    void SetBmpBarRightX(int V) { m_right_x = V, update(); }
    void SetBmpBarRightY(int V) { m_right_y = V, update(); }
    void SetBmpCtlXmin(int V) { m_ctl_xmin = V, update(); }
    void SetBmpCtlXmax(int V) { m_ctl_xmax = V, update(); }
    void SetBmpCtlY(int V) { m_ctl_y = V, update(); }
    void SetBmpHintY(int V) { m_hint_y = V, update(); }
    void SetHintShow(bool V) { m_hint_show = V, update(); }
    int BmpCtlXmin() const { return m_ctl_xmin; }
    int BmpCtlXmax() const { return m_ctl_xmax; }
    bool HintShow() const { return m_hint_show; }
    // The repeat timer's next interval in ms (100 at a press, shrinking while a step button is held).
    int Repeat_Interval() const { return m_timer.Interval(); }
    bool Repeating() const { return m_timer.Enabled(); }

    TTraceBarBtn Part_At(int X, int Y) const;
    // One tick of the repeat timer, as the timer raises it.
    void Repeat_Tick();

    TOnChange OnChange;
    TOnHintText OnHintText;
    TOnDebug OnDebug;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void Render();
    void Change(bool MouseDown);
    void Debug(const char* Msg);
    void Step(int Delta);
    int Ctl_X() const;
    int Row_Of(TTraceBarBtn Part) const;

    TBitmap m_back, m_bar, m_left, m_right, m_ctl, m_hint;
    TBitmap m_surface;
    int m_min = 0, m_max = 100, m_value = 50, m_snap = 1;
    TTraceBarBtn m_active = tbbNone;
    int m_bar_x = 30, m_bar_y = 13;
    int m_left_x = 7, m_left_y = 7;
    int m_right_x = 180, m_right_y = 7;
    int m_ctl_xmin = 30, m_ctl_xmax = 165, m_ctl_y = 9;
    int m_hint_y = 10;
    bool m_hint_show = true;
    bool m_pressed = false;
    TTimer m_timer;
    int m_count = 0;
};
