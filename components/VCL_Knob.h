// A rotary knob setting an angle in whole degrees, snapped to a step. Angle 0 sits two degrees above the
// 3 o'clock position and angles grow clockwise.
#pragma once

#include <QWidget>

#include <functional>

#include "Graphics.h"
#include "Types.h"

class TKnob : public QWidget
{
public:
    using TOnChange = std::function<void(QObject* Sender, int Angle)>;
    using TOnDebug = std::function<void(QObject* Sender, const String& Str)>;

    explicit TKnob(QWidget* Owner = nullptr);
    ~TKnob() override;

    // Copies the picture; the control becomes a square of its width (30 for a width of 0).
    void SetKnobBack(const TBitmap& Bmp);
    void SetKnobBtn(const TBitmap& Bmp);
    void SetKnobTxtColor(TColor C);
    TColor KnobTxtColor() const { return m_txt_color; }
    void SetKnobRadius(int V);
    int KnobRadius() const { return m_radius; }
    // Both keep the remainder of V divided by 360 with the sign of V.
    void SetAngle(int V);
    int Angle() const { return m_angle; }
    void SetAngleSnap(int V);
    int AngleSnap() const { return m_snap; }
    // The knob's own flag: False shows the disabled marker and ignores the mouse.
    void SetEnabled(bool V);
    bool Enabled() const { return m_enabled; }
    int Marker_Frame() const { return m_frame; }

    // The snapped angle for a mouse at (X, Y); with a step of 0 the unsnapped direction.
    int Angle_At(int X, int Y) const;
    // Centre of the marker for the current angle.
    QPoint Marker_Centre() const;

    TOnChange OnChange;
    TOnDebug OnDebug;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void Render();

    TBitmap m_back, m_btn, m_surface;
    TColor m_txt_color = clSilver;
    int m_radius = 19;
    int m_angle = 0;
    int m_snap = 10;
    bool m_enabled = true;
    int m_frame = 1; // 0 pressed, 1 idle, 2 disabled
    bool m_dragging = false;
    bool m_focused = false;
};
