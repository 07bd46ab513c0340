// The layer list beside the editor's canvas: one 58-pixel row per object of the page, topmost first, with
// the object's thumbnail, a lock and an eye icon and three lines of text. It knows nothing of documents:
// every user action leaves through OnChange, and the owner refills the rows from the page.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "Controls.h"
#include "Graphics.h"
#include "Types.h"
#include "VCL_DragDropImg.h"
#include "VCL_ScrollBarEx.h"
#include "_xTypes.h"

enum TLayerChg : uint8_t
{
    lcSelect,
    lcSwap,
    lcDelete,
    lcClear,
    lcRename
};

// At most Layer_Name_Max characters; longer names are cut when a row is added.
using TLayerName = String;
constexpr size_t Layer_Name_Max = 30;

using TLayerChangeEvent = std::function<void(TLayerChg LayerChange, const TLayerName& LayerName,
                                             int LayerSrcID, int LayerDstID, bool Lock, bool Visible)>;
using TLayerDebugEvent = std::function<void(const String& DbgStr)>;

// One row, owned by the list. The list always holds at least one record: with no rows it is the empty
// placeholder (sequence and layer id -1, no icon), which is neither drawn nor hit nor counted.
struct TLayerRow
{
    int32_t Seq = -1;
    int32_t LayerID = -1;
    TLayerName Name;
    TLayerName Kind;
    uint8_t Lock = 0;
    uint8_t Visible = 0;
    std::unique_ptr<TBitmap> Icon;
    TLayerRow* Prev = nullptr;
    TLayerRow* Next = nullptr;
};

// Zones of a row that a point can hit.
enum TLayerZone : uint8_t
{
    lzNone = 0,
    lzRow = 1,
    lzThumb = 2,
    lzText = 3,
    lzLock = 4,
    lzEye = 5
};

struct TLayerHit
{
    int Seq = -1;
    int LayerID = -1; // -1: no row was hit
    TLayerZone Zone = lzNone;
};

class TObjLayerList : public QWidget
{
public:
    static constexpr int Row_Pitch = 58;

    explicit TObjLayerList(QWidget* Owner = nullptr);
    ~TObjLayerList() override;

    // Inserts in front of the first row and renumbers; the icon is copied. Always true.
    bool Row_Add(int LayerID, const String& LayerName, const String& KindText, bool Lock, bool Visible,
                 const TBitmap* Icon);
    void Row_Delete(int Seq);
    // Frees every row, puts the top and the selected row back to 1 and reports lcClear. Always true.
    bool Rows_Clear();
    void Row_Select(int Seq);
    // Walks the selection down as the Down key does, without change reports, to the row of LayerID (the
    // last row when it is not listed).
    void Row_Select_Layer(int LayerID);
    // 0: dirty and repaint later; 1: dirty and paint now; other modes nothing.
    void Redraw(int Mode);

    // Rows shown (the placeholder is not one), the first one shown and the selected one, all 1-based.
    int Row_Count() const;
    int Top_Row() const { return m_top; }
    int Selected_Row() const { return m_selected; }
    // The row of that sequence number, or nil.
    const TLayerRow* Row(int Seq) const { return Row_At(Seq); }
    TLayerHit Hit_Test(int X, int Y) const;

    void SetColor_Base(TColor Value);
    TColor Color_Base() const { return m_color_base; }
    void SetColor_Sel(TColor Value);
    TColor Color_Sel() const { return m_color_sel; }
    void SetLayer_Delete(bool Value) { m_layer_delete = Value; }
    bool Layer_Delete() const { return m_layer_delete; }
    void SetLayer_Move(bool Value) { m_layer_move = Value; }
    bool Layer_Move() const { return m_layer_move; }
    void SetUIScrollBar(TsbrUIStyle Value) { m_scroll_bar->SetUIStyle(Value); }
    TsbrUIStyle UIScrollBar() const { return m_scroll_bar->UIStyle(); }
    void SetUIDevice(TUIDevice Value) { m_device = Value; }
    TUIDevice UIDevice() const { return m_device; }
    void SetAlign(TAlign Value) { Ctl_Set_Align(this, Value); }
    void SetTabStop(bool Value);
    bool TabStop() const { return m_tab_stop; }

    TScrollBarEx* ScrollBar() const { return m_scroll_bar; }
    // The drag-and-drop component whose source object a row drag carries.
    TDragDropImg* DragDrop() const { return m_drag_drop.get(); }

    TLayerChangeEvent OnChange;
    TLayerDebugEvent OnDebug;
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    TLayerRow* Row_At(int Seq) const;
    TLayerRow* Row_Of_Layer(int LayerID) const;
    void Renumber();
    void Free_Rows();
    void Draw_Rows();
    void Update_Scroll_Bar();
    void Scrolled(QObject* Sender, TScrollCode ScrollCode, int& ScrollPos);
    void Report(TLayerChg Change, int Seq);
    // A key as the user pressed it (the wheel presses Up and Down too).
    void Press_Key(int Key);
    bool Move_Up();
    bool Move_Down();
    void Key_Delete();
    bool Drag_Over(QObject* Source, int X, int Y);
    void Start_Drag();

    TLayerRow* m_first;
    TBitmap m_back;
    TBitmap m_icons[8];
    TScrollBarEx* m_scroll_bar;
    std::unique_ptr<TDragDropImg> m_drag_drop;
    TColor m_color_base = 7368816;
    TColor m_color_sel = 9474192;
    bool m_layer_delete = false;
    bool m_layer_move = false;
    TUIDevice m_device = udMouse;
    bool m_tab_stop = true;

    int m_top = 1;
    int m_selected = 1;
    bool m_dirty = true;
    TLayerZone m_press_zone = lzNone;
    bool m_pressed = false;
    bool m_keep_scroll_bar = false;
    int m_press_layer = -1;
    TPoint m_press_point;
    bool m_change_events = true;
};
