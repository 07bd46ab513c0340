// The scroll bar the program draws itself: flat rectangles, a thumb built from a bitmap skin, or the
// platform's own bar. All non-native drawing goes into a back bitmap the size of the control, which the
// renderer paints and Paint copies to the screen.
#pragma once

#include <QObject>
#include <QWidget>

#include <functional>

#include "Controls.h"
#include "Graphics.h"
#include "ScrollBar.h"
#include "Types.h"

enum TsbrUIStyle : uint8_t
{
    sbuNative,
    sbuRect,
    sbuBmpLT
};

class TScrollBarEx;

// Base is the whole bar, Scroll the thumb; the default drawing follows only when DefaultDraw is set True.
using TsbrCustomDraw =
    std::function<void(TScrollBarEx* ScrollBar, const TRect& Base, const TRect& Scroll, bool& DefaultDraw)>;

// Draws one bar into that bar's back bitmap and turns presses and drags into positions. It keeps its own
// copies of the bar's values; the bar hands every change on.
class TScrollBar_Render : public QObject
{
public:
    TScrollBar_Render();
    ~TScrollBar_Render() override;

    void Attach_Bar(TScrollBarEx* Bar);

    void SetStyle(TsbrUIStyle Value);
    void SetTransparent(bool Value);
    void SetPageSize(int Value);
    void SetSkinThick(int Value);
    void SetEnabled(bool Value);
    void SetMax(int Value);
    void SetBackGround(TColor Value);
    void SetScrollNormal(TColor Value);
    void SetScrollPress(TColor Value);
    void SetPosition(int Value);
    void SetKind(TScrollBarKind Value);
    void SetSmallChange(int Value);

    TsbrUIStyle Style() const { return m_style; }
    TScrollBarKind Kind() const { return m_kind; }
    int Max() const { return m_max; }
    int PageSize() const { return m_page; }
    int Position() const { return m_position; }
    int SmallChange() const { return m_small; }
    bool Pressed() const { return m_pressed; }
    // The skin of that orientation, 32 bits per pixel (empty when the picture is missing).
    const TBitmap& Skin(TScrollBarKind Kind) const { return Kind == sbVertical ? m_skin_vert : m_skin_horz; }

    void Mouse_Press(int X, int Y);
    void Mouse_Drag(int X, int Y);
    void Mouse_Release();
    void Draw_Bar();

    // Called with scTrack and the position at every press, drag step and release.
    TScrollEvent OnScroll;

private:
    void Changed();
    int Track_Length() const;
    void Draw_Skin_Thumb(const TRect& Thumb);

    TScrollBarEx* m_bar = nullptr;
    TCanvas* m_canvas = nullptr;
    TBitmap m_skin_vert;
    TBitmap m_skin_horz;
    TsbrUIStyle m_style = sbuRect;
    bool m_transparent = false;
    bool m_enabled = true;
    int m_skin_thick = 0;
    TScrollBarKind m_kind = sbVertical;
    int m_max = 100;
    int m_page = 10;
    int m_position = 30;
    int m_small = 0;
    TColor m_background = 0xFAFAFA;
    TColor m_normal = 0xB0B0B0;
    TColor m_press = 0x808080;
    bool m_pressed = false;
    int m_press_at = 0;
    int m_press_position = 0;
};

class TScrollBarEx : public QWidget
{
public:
    explicit TScrollBarEx(QWidget* Owner = nullptr);
    ~TScrollBarEx() override;

    void SetAlign(TAlign Value);
    TAlign Align() const { return Ctl_Align(this); }
    void SetCtl3d(bool Value) { m_ctl3d = Value; }
    bool Ctl3d() const { return m_ctl3d; }
    void SetTabStop(bool Value);
    bool TabStop() const { return m_tab_stop; }

    void SetEnabled(bool Value);
    bool Enabled() const { return m_enabled; }
    void SetUIStyle(TsbrUIStyle Value);
    TsbrUIStyle UIStyle() const { return m_style; }
    void SetTransparent(bool Value);
    bool Transparent() const { return m_transparent; }
    void SetSkinThick(int Value);
    int SkinThick() const { return m_skin_thick; }
    void SetKind(TScrollBarKind Value);
    TScrollBarKind Kind() const { return m_kind; }
    void SetMax(int Value);
    int Max() const { return m_max; }
    void SetPageSize(int Value);
    int PageSize() const { return m_page; }
    void SetPosition(int Value);
    int Position() const { return m_position; }
    void SetSmallChange(int Value);
    int SmallChange() const { return m_small; }
    void SetBackGround(TColor Value);
    TColor BackGround() const { return m_background; }
    void SetScrollNormal(TColor Value);
    TColor ScrollNormal() const { return m_normal; }
    void SetScrollPress(TColor Value);
    TColor ScrollPress() const { return m_press; }

    // Mode 0 marks the back bitmap dirty and invalidates; mode 1 marks it dirty and paints at once.
    void Redraw(int Mode);

    TScrollBar_Render* Render() { return &m_render; }
    TScrollBar* NativeBar() { return m_native; }
    TBitmap& BackBitmap() { return m_back; }
    bool Focused() const { return m_focused; }

    TScrollEvent OnScroll;
    TsbrCustomDraw OnCustomDraw;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void Inner_Scroll(QObject* Sender, TScrollCode ScrollCode, int& ScrollPos);
    void Resized();
    bool Mouse_Active() const { return m_enabled && m_style != sbuNative; }

    TBitmap m_back;
    TScrollBar* m_native;
    TScrollBar_Render m_render;
    bool m_dirty = true;
    bool m_focused = false;
    bool m_ctl3d = true;
    bool m_tab_stop = false;
    bool m_enabled = true;
    TsbrUIStyle m_style = sbuRect;
    bool m_transparent = false;
    int m_skin_thick = 0;
    TScrollBarKind m_kind = sbHorizontal;
    int m_max = 100;
    int m_page = 10;
    int m_position = 30;
    int m_small = 0;
    TColor m_background = 0xFAFAFA;
    TColor m_normal = 0xB0B0B0;
    TColor m_press = 0x808080;
};
