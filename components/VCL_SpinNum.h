// An owner-drawn spin field for a floating-point value: a text field and two small arrow buttons with
// auto-repeat (the first step 5 ms after the press, then one every 200 ms). Steps during a hold report
// nothing; the release reports once.
#pragma once

#include <QLineEdit>
#include <QWidget>

#include <cstdint>
#include <functional>

#include "Forms.h"
#include "Graphics.h"
#include "Types.h"

enum TChangeByType : uint8_t
{
    cbByPress,
    cbByEnter
};

using TSpinNumChange = std::function<void(int Inx, double Value)>;

class TSpinNum : public QWidget
{
public:
    explicit TSpinNum(QWidget* Owner = nullptr);
    ~TSpinNum() override;

    void SetInx(int V) { m_inx = V; }
    int Inx() const { return m_inx; }
    // Ignored below Min.
    void SetMax(double V);
    double Max() const { return m_max; }
    // Ignored above Max.
    void SetMin(double V);
    double Min() const { return m_min; }
    // Clamped into Min..Max; no OnChange.
    void SetValue(double V);
    double Value() const { return m_value; }
    void SetDelta(double V) { m_delta = V; }
    double Delta() const { return m_delta; }
    void SetSkipOnChg(bool V) { m_skip = V; }
    bool SkipOnChg() const { return m_skip; }
    void SetChangeByType(TChangeByType V) { m_change_by = V; }
    TChangeByType ChangeByType() const { return m_change_by; }
    void SetclTextBack(TColor C);
    void SetclOutLine(TColor C);
    void SetclBack(TColor C);
    void SetclBtnBack(TColor C);
    void SetclBtnNormal(TColor C);
    void SetclBtnPress(TColor C);

    // The value as the field shows it: the rounded integer when Delta >= 1, else "%4.1f".
    QString Display_Text() const;
    QLineEdit* Edit() { return m_edit; }
    const TBitmap& Surface() const { return m_surface; }
    int Pressed_Button() const { return m_pressed; }
    int Repeat_Interval() const { return m_timer.Interval(); }
    // One tick of the repeat timer, as the timer raises it.
    void Timer_Tick();

    TSpinNumChange OnChange;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void Make_Arrows();
    void Render();
    void Edit_Change();
    void Report();

    QLineEdit* m_edit = nullptr;
    TColor m_styled = 0xFFFFFFFF; // the text background the edit was last given
    TBitmap m_up_normal, m_up_press, m_dn_normal, m_dn_press;
    TBitmap m_surface;
    TTimer m_timer;
    TRect m_text_rect, m_up_rect, m_dn_rect;
    int m_inx = 0;
    double m_max = 100.0, m_min = 1.0, m_value = 1.0, m_delta = 1.0;
    bool m_skip = false;
    TChangeByType m_change_by = cbByPress;
    TColor m_text_back = 0xF7E7CA, m_outline = 0xEBC884, m_back = 0xFFFFFF, m_btn_back = 0xFFFFFF,
           m_btn_normal = 0xEBC784, m_btn_press = 0xD59409;
    int m_pressed = 0;
    bool m_enter = false;
};
