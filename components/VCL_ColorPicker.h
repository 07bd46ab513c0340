// The two-part colour tool button and its drop-down popup. The main part behaves as a speed button (glyph,
// caption, grouping, flat hot-tracking) and carries an indicator of SelectionColor; the drop-down part at
// the right edge opens TColorPopup under the button: an optional default button, 160 named colours, the 25
// system colours on request, and an optional custom button that enlarges the popup with a hexagonal comb
// of 127 colours, 17 grey cells and a brightness bar.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

#include "ActnList.h"
#include "Font.h"
#include "Graphics.h"
#include "Types.h"

enum TButtonLayout : uint8_t
{
    blGlyphLeft,
    blGlyphRight,
    blGlyphTop,
    blGlyphBottom
};

enum TIndicatorBorder : uint8_t
{
    ibNone,
    ibFlat,
    ibSunken,
    ibRaised
};

enum TButtonState : uint8_t
{
    bsUp,
    bsDisabled,
    bsDown,
    bsExclusive
};

using THintEvent = std::function<void(QObject* Sender, int Cell, String& Hint)>;
using TDropChangingEvent = std::function<void(QObject* Sender, bool& Allowed)>;
using TPickerNotify = std::function<void(QObject* Sender)>;

constexpr int ColorPopup_Cells = 185;  // 160 named colours, then the 25 system colours
constexpr int ColorPopup_Custom = -2;  // the custom button as an item
constexpr int ColorPopup_Default = -3; // the default button as an item

struct TColorPopupEntry
{
    const char* Name;
    TColor Color;
};
extern const TColorPopupEntry ColorPopup_Table[ColorPopup_Cells];

struct TCombCell
{
    int X, Y;
    TColor Color;
};
using TCombArray = std::vector<TCombCell>;

class QShortcut;
class TColorPicker;

class TColorPopup : public QWidget
{
public:
    explicit TColorPopup(TColorPicker* Button);
    ~TColorPopup() override;

    // Stores the colour and selects its item by the colour-to-item rule.
    void Set_Color(TColor C);
    void Show_Below();
    void Close_Popup(bool Apply);
    void Layout();

    void SetDefaultText(const String& T);
    void SetCustomText(const String& T);
    void SetShowSystemColors(bool B);
    void SetSpacing(int V);
    const String& DefaultText() const { return m_default_text; }
    const String& CustomText() const { return m_custom_text; }
    bool ShowSystemColors() const { return m_show_sys; }
    int Spacing() const { return m_spacing; }

    int Selected() const { return m_selected; }
    int Hovered() const { return m_hovered; }
    void Set_Hovered(int I) { m_hovered = I; }
    // The item under a point of the popup: a cell, -1, or the custom (-2) or default (-3) button.
    int Item_At(QPoint P) const;
    QRect Cell_Rect(int I) const;
    QRect Default_Rect() const { return m_default_rect; }
    QRect Custom_Rect() const { return m_custom_rect; }
    QRect Comb_Rect() const { return m_comb_rect; }
    QRect Grey_Rect() const { return m_grey_rect; }
    QRect Bar_Rect() const { return m_bar_rect; }
    QRect Bounds() const { return m_bounds; }
    int Comb_Radius() const { return m_r; }
    int Hex_Size() const { return m_s; }
    const TCombArray& Comb();
    const TCombArray& Greys();
    float Brightness() const { return m_brightness; }
    // 0 none, k + 1 comb cell k, -(j + 1) grey cell j.
    int Custom_Pick() const { return m_pick; }
    TColor Custom_Color() const;
    // The hint text for a point of the popup (empty where none is shown).
    String Hint_At(QPoint P);
    // Handles a key as the key-down notification does; false for keys it does not handle.
    bool Key(int Key, bool Alt = false, QChar Letter = QChar());

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void Build_Comb();
    void Custom_Area(QPoint P, bool LeftDown);
    void Select(int Item);
    int Index_Of(int Row, int Col) const;
    int Last_Cell() const { return m_show_sys ? ColorPopup_Cells - 1 : 159; }
    int Top_Exit() const;
    int Navigate(int Key) const;
    void Paint_Item_Look(QPainter& P, const QRect& R, int Item);
    void Paint_Custom_Area(QPainter& P);
    bool Custom_Mode() const { return m_selected == ColorPopup_Custom; }

    TColorPicker* m_button;
    String m_default_text, m_custom_text;
    bool m_show_sys = false;
    int m_spacing = 8;
    int m_e = 2;
    int m_selected = -1, m_hovered = -1;
    TColor m_color = 0;
    QRect m_bounds, m_default_rect, m_custom_rect, m_sample_rect, m_comb_rect, m_grey_rect, m_bar_rect;
    int m_levels = 7, m_r = 66, m_s = 11;
    TCombArray m_comb, m_greys;
    float m_centre[3] = {1, 1, 1};
    float m_brightness = 1.0f;
    int m_pick = 0;
    int m_drag = 0;
    bool m_left_down = false;
};

class TColorPicker : public QWidget
{
public:
    explicit TColorPicker(QWidget* Owner = nullptr);
    ~TColorPicker() override;

    void SetSelectionColor(TColor C);
    TColor SelectionColor() const { return m_color; }
    void Set_Dropped_Down(bool B);
    bool Dropped_Down() const { return m_dropped; }
    virtual void DoDefaultEvent();

    void SetCaption(const QString& T);
    const QString& Caption() const { return m_caption; }
    void SetCustomText(const String& T);
    void SetDefaultText(const String& T);
    void SetShowSystemColors(bool B);
    void SetPopupSpacing(int V);
    void SetDown(bool B);
    bool Down() const { return m_down; }
    void SetGroupIndex(int V) { m_group = V; }
    int GroupIndex() const { return m_group; }
    void SetAllowAllUp(bool B) { m_allow_all_up = B; }
    bool AllowAllUp() const { return m_allow_all_up; }
    void SetDropDownArrowColor(TColor C);
    void SetDropDownWidth(int V);
    int DropDownWidth() const { return m_drop_width; }
    void SetFlat(bool B);
    bool Flat() const { return m_flat; }
    void SetTransparent(bool B);
    void SetGlyph(const TBitmap& Bmp);
    const TBitmap& Glyph() const { return m_glyph; }
    // Links the button to an action (nil unlinks): the action's caption, hint and state show on the button,
    // a click runs it unless OnClick is set, and an action with a picture in its list's images gives the
    // button its glyph when the button has none.
    void SetAction(TBasicAction* Action);
    TBasicAction* Action() const { return m_action; }
    // Takes the linked action's properties again after they changed.
    void ActionChange();
    void SetNumGlyphs(int V);
    void SetLayout(TButtonLayout L);
    void SetMargin(int V);
    void SetSpacing(int V);
    void SetIndicatorBorder(TIndicatorBorder B);
    void SetShowHint(bool B) { m_show_hint = B; }
    bool ShowHint() const { return m_show_hint; }
    void SetHint(const String& H) { m_hint = H; }
    const String& Hint() const { return m_hint; }
    void SetEnabled(bool B);
    TButtonState State() const { return m_state; }
    TColorPopup* Popup() { return m_popup; }

    // Where the indicator and the arrow are drawn for the current state and layout.
    QRect Indicator_Rect() const;
    QPoint Arrow_Origin() const;

    TPickerNotify OnChange;
    TPickerNotify OnDefaultSelect;
    TDropChangingEvent OnDropChanging;
    TPickerNotify OnDropChanged;
    THintEvent OnHint;
    TPickerNotify OnClick;
    TPickerNotify OnDblClick;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    friend class TColorPopup;
    void Layout_Content(QRect Client, QPoint Offset, QRect& GlyphRect, QRect& TextRect) const;
    void Release_Group();
    void Click_By_Accelerator();
    void Click();

    TColorPopup* m_popup;
    QShortcut* m_accelerator = nullptr;
    TColor m_color = 0;
    QString m_caption;
    bool m_dropped = false;
    bool m_down = false;
    int m_group = 0;
    bool m_allow_all_up = false;
    TColor m_arrow_color = 0;
    int m_drop_width = 15;
    bool m_flat = false;
    bool m_transparent = true;
    TBitmap m_glyph;
    TBasicAction* m_action = nullptr;
    int m_num_glyphs = 1;
    TButtonLayout m_layout = blGlyphLeft;
    int m_margin = -1;
    int m_spacing = 4;
    TIndicatorBorder m_border = ibFlat;
    bool m_show_hint = false;
    String m_hint;
    bool m_enabled = true;
    TButtonState m_state = bsUp;
    bool m_dragging = false;
    bool m_mouse_in = false;
    bool m_arrow_press = false;
};
