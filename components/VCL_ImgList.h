// The thumbnail palette list: small pictures in rows under title lines, scrolled vertically by its own
// drawn scroll bar, the wheel, pan gestures or touch drags, narrowed by group and filter value, and the
// start of a drag of the item the user took.
#pragma once

#include <QWidget>

#include <functional>

#include "Controls.h"
#include "DragDrop.h"
#include "Font.h"
#include "Graphics.h"
#include "Types.h"
#include "VCL_ScrollBarEx.h"
#include "WndProc.h"
#include "_xTypes.h"

// One entry of the list, owned by it.
struct TImg_Data
{
    uint8_t Kind = 0; // 1 a picture item, 2 a group title
    String Group;
    int Number = -1; // -1: the empty placeholder the list starts with
    String Name;     // trimmed
    String File;
    int X = 0; // content coordinates from the layout; (-1000, -1000) when the filters hide the entry
    int Y = 0;
    TBitmap* Picture = nullptr;
    int FilterValue = 0;
    TImg_Data* Prev = nullptr;
    TImg_Data* Next = nullptr;
};

using TImg_DbgMsg = std::function<void(QObject* Sender, const String& Info)>;
using TImg_OnSelect = std::function<void(QObject* Sender)>;

class TImgList : public QWidget
{
public:
    explicit TImgList(QWidget* Owner = nullptr);
    ~TImgList() override;

    // Fills the placeholder (number -1) or appends; the picture is copied, the name trimmed. Returns 1.
    int Item_Add(uint8_t Kind, const String& Group, int Number, const String& Name, const String& File,
                 const TBitmap* Picture, int FilterValue);
    // The entry under the last press (kept after the release), or nil.
    TImg_Data* Item_Selected() const { return m_pressed_item; }
    TImg_Data* First() const { return m_first; }

    void SetilOfs_iX(int Value);
    int ilOfs_iX() const { return m_ofs_ix; }
    void SetilOfs_iY(int Value);
    int ilOfs_iY() const { return m_ofs_iy; }
    void SetilOfs_dX(int Value);
    int ilOfs_dX() const { return m_ofs_dx; }
    void SetilOfs_dY(int Value);
    int ilOfs_dY() const { return m_ofs_dy; }
    void SetilOfs_dT(int Value);
    int ilOfs_dT() const { return m_ofs_dt; }
    void SetilColor(TColor Value);
    TColor ilColor() const { return m_color; }
    void SetilTitleTShow(bool Value);
    bool ilTitleTShow() const { return m_title_tshow; }
    void SetilTitleTColor(TColor Value);
    TColor ilTitleTColor() const { return m_title_tcolor; }
    void SetilTitleLShow(bool Value);
    bool ilTitleLShow() const { return m_title_lshow; }
    void SetilTitleLColor(TColor Value);
    TColor ilTitleLColor() const { return m_title_lcolor; }
    void SetilItemTShow(bool Value);
    bool ilItemTShow() const { return m_item_tshow; }
    void SetilItemTColor(TColor Value);
    TColor ilItemTColor() const { return m_item_tcolor; }
    void SetilDragMargin(int Value) { m_drag_margin = Value; }
    int ilDragMargin() const { return m_drag_margin; }
    void SetilFilter(const String& Value);
    const String& ilFilter() const { return m_filter; }
    void SetilFilterSkip(const String& Value);
    const String& ilFilterSkip() const { return m_filter_skip; }
    void SetilFilterCnt(int Value);
    int ilFilterCnt() const { return m_filter_cnt; }
    void SetilFilterUnique(bool Value) { m_filter_unique = Value; }
    bool ilFilterUnique() const { return m_filter_unique; }
    void SetilRootID(const String& Value) { m_root_id = Value; }
    const String& ilRootID() const { return m_root_id; }
    TScrollBarEx* ilScrollBar() const { return m_scroll_bar; }
    void SetUIScrollBar(TsbrUIStyle Value);
    TsbrUIStyle UIScrollBar() const { return m_scroll_bar->UIStyle(); }
    void SetUIDevice(TUIDevice Value) { m_device = Value; }
    TUIDevice UIDevice() const { return m_device; }
    void SetAlign(TAlign Value) { Ctl_Set_Align(this, Value); }
    void SetTabStop(bool Value);
    bool TabStop() const { return m_tab_stop; }

    // Mode 0 marks the picture dirty and invalidates, mode 1 paints at once.
    void Redraw(int Mode);
    int Content_Height() const { return m_content_height; }
    int Scroll_Offset() const { return m_offset; }
    int Row_Height() const { return m_row_height; }
    // Runs the layout now (Paint does it whenever the picture is dirty).
    void Layout();

    // The gesture message as the window layer delivers it.
    void WMGesture(TMessage& Message);

    TStartDragEvent OnStartDrag;
    TImg_DbgMsg OnDbgMsg;
    TImg_OnSelect OnSelect;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    bool event(QEvent* e) override;

private:
    int T() const { return m_title_lshow ? m_ofs_dt : 0; }
    bool Passes(const TImg_Data& e) const;
    void Draw();
    void Report(const String& Info);
    void Scroll_By_Delta(int Delta);
    void Scrolled(QObject* Sender, TScrollCode ScrollCode, int& ScrollPos);
    void Mouse_Down(TMouseButton Button, bool Double, int X, int Y);
    void Mouse_Move(TShiftState Shift, int X, int Y);
    void Mouse_Up();
    TImg_Data* Entry_At(int X, int Y) const;
    TImg_Data* First_Visible() const;

    TImg_Data* m_first;
    int m_ofs_ix = 10, m_ofs_iy = 10, m_ofs_dx = 15, m_ofs_dy = 15, m_ofs_dt = 13;
    TColor m_color = 0xFFFFFF;
    bool m_title_tshow = true;
    TColor m_title_tcolor = clBlack;
    bool m_title_lshow = true;
    TColor m_title_lcolor = clSilver;
    bool m_item_tshow = true;
    TColor m_item_tcolor = clGray;
    int m_drag_margin = 20;
    String m_filter;
    String m_filter_skip;
    int m_filter_cnt = -1;
    bool m_filter_unique = false;
    String m_root_id;
    TScrollBarEx* m_scroll_bar;
    TUIDevice m_device = udMouse;
    bool m_tab_stop = false;
    TFont m_font;

    int m_row_height = 1;
    int m_content_height = 0;
    int m_offset = 0;
    bool m_focused = false;
    bool m_dirty = true;
    TBitmap m_back;
    TImg_Data* m_pressed_item = nullptr;
    TPoint m_press_point;
    bool m_pressed = false;
    // Touch scrolling and gesture panning.
    int m_touch_offset = 0;
    int m_touch_y = 0;
    TPoint m_touch_last;
    TPoint m_touch_sum;
    int m_touch_moves = 0;
    bool m_touch_active = false;
    int m_gesture_offset = 0;
    int m_gesture_y = 0;
};
