// An image fitted into the control, with two editing modes: vmLeg marks a horizontal band of a person photo
// with two lines and stretches it by dragging a handle; vmTrim shows a crop frame of a fixed ratio that the
// mouse moves and the wheel resizes. The control renders into a back buffer of its own size and copies it to
// the screen in one piece.
#pragma once

#include "Graphics.h"
#include "Types.h"

#include <QWidget>

enum TView_Mode : uint8_t
{
    vmView,
    vmLeg,
    vmTrim
};

struct TViewFrac
{
    double Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// The source scaled to width W, then its band (u, l) stretched so that it ends at l' (fractions of the
// height); the parts above and below keep their size.
void Leg_Stretch(TBitmap* Source, int32_t W, double U, double L, TBitmap* Target, double U2, double L2);

class TView : public QWidget
{
public:
    explicit TView(QWidget* Owner = nullptr);
    ~TView() override;

    TBitmap Image;
    TBitmap Image_Orig;
    TBitmap Image_Auto;

    int Show_Bitmap(TBitmap* Bitmap);
    bool Load_File(const String& Path);
    bool Save_File(const String& Path);
    bool Save_Trim(const String& Path, TPoint Size);
    bool Has_Image() const { return m_has_image; }
    void Set_Trim_Ratio(int32_t Width, int32_t Height);
    void Set_Trim_Edit(bool Flag);
    void Redraw();
    TPoint Get_Image_Size() const { return Point(Image_Orig.Width(), Image_Orig.Height()); }

    TColor Color() const { return m_color; }
    void SetColor(TColor C);
    TView_Mode Mode() const { return m_mode; }
    void SetMode(TView_Mode M);
    int32_t Margin() const { return m_margin; }
    void SetMargin(int32_t M);

    // State the owner and tests read.
    TViewFrac Crop() const { return m_crop; }
    double Band_Upper() const { return m_band_u; }
    double Band_Lower() const { return m_band_l; }
    TRect Image_Rect() const { return m_rect; }
    const TBitmap& Back_Buffer() const { return m_back; }
    // Renders the back buffer when it is dirty (what a paint does first).
    void Render_Now();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void Refresh(int How);
    void Render();
    void Render_View();
    void Render_Leg();
    void Render_Trim();
    void Resample_Display();
    int Leg_Hit(int X, int Y) const;
    TViewFrac To_Screen(const TViewFrac& F) const;
    TViewFrac From_Screen(const TViewFrac& S) const;

    bool m_dirty = true;
    TBitmap m_back;
    TBitmap m_display;
    TBitmap m_spot[4]; // red, green, blue, orange
    int m_leg_part = 0;
    bool m_leg_drag = false;
    int m_press_y = 0;
    int m_last_y = 0;
    double m_band_u = 0.5, m_band_l = 0.9;
    double m_prev_u = 0.5, m_prev_l = 0.9;
    bool m_crop_drag = false;
    TPoint m_press;
    TViewFrac m_crop_press;
    bool m_crop_set = false;
    bool m_crop_edit = true;
    float m_ratio_w = 0, m_ratio_h = 0;
    TViewFrac m_crop;
    TView_Mode m_mode = vmView;
    TRect m_rect;
    bool m_has_image = false;
    bool m_changed = false;
    bool m_keep_width = false;
    int32_t m_margin = 5;
    TColor m_color = clSilver;
};
