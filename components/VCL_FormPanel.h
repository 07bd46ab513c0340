// The frame of a borderless window: the panel paints a margin of Color round its only child (placed
// inside the margin, on ColorBack) and lets the user resize the window it sits in by dragging the 15-pixel
// zones along its edges and corners.
#pragma once

#include <QWidget>

#include <functional>

#include "Controls.h"
#include "Types.h"

class TForm;

// Other units declare event types of the same names; each keeps its own scope.
namespace VCL_FormPanel {
using TOnState = std::function<void(bool Downed, bool Resizing)>;
using TOnDebug = std::function<void(const String& Msg)>;
} // namespace VCL_FormPanel

class TFormPanel : public QWidget
{
public:
    explicit TFormPanel(QWidget* parent = nullptr);
    ~TFormPanel() override;

    // 15 pixels deep whatever the margin.
    static constexpr int ZONE_DEPTH = 15;
    // 1 top-left, 2 top, 3 top-right, 4 right, 5 bottom-right, 6 bottom, 7 bottom-left, 8 left, 9 centre,
    // 0 outside; edges belong to the zone, and the first zone in that order wins.
    static int Zone_At(int X, int Y, int Width, int Height);
    static Qt::CursorShape Zone_Cursor(int Zone);

    TAlign Align() const { return Ctl_Align(this); }
    void SetAlign(TAlign a) { Ctl_Set_Align(this, a); }
    TColor Color() const { return m_color; }
    void SetColor(TColor c);
    bool Visible() const { return isVisible(); }
    void SetVisible(bool on) { setVisible(on); }
    int Margin() const { return m_margin; }
    void SetMargin(int m);
    TColor ColorBack() const { return m_color_back; }
    void SetColorBack(TColor c);

    VCL_FormPanel::TOnDebug OnDebug; // kept for the forms that assign it; the panel never raises it
    VCL_FormPanel::TOnState OnState;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void Place_Child();

    TColor m_color = clBtnFace;
    int m_margin = 3;
    TColor m_color_back = 0xE1E1E1;
    int m_zone = 0;
    TForm* m_form = nullptr;
    QRect m_form_bounds;
    QPoint m_cursor_press, m_cursor_now;
    bool m_pressed = false;
};
