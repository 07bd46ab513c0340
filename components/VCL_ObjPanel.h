// The picture panel: a double-buffered panel that paints its colour, a background picture placed by
// BackAlign, optional pictures on its right and bottom edges and whatever OnDraw adds. In the two scroll
// modes a drag with the mouse scrolls the background and the panel's children with it.
//
// The top bar's own pictures are resources of this unit: ":/Panel/OP_Top_Back.png" (the bar's background,
// 3,840 x 41) and ":/Panel/OP_Top_Right.png" (96 x 41, the right end behind the window buttons); they are
// available once a panel exists.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <future>
#include <memory>
#include <vector>

#include "Controls.h"
#include "Graphics.h"
#include "Picture.h"
#include "Types.h"

enum TBackAlign : uint8_t
{
    baLeft,
    baMiddle,
    baRight,
    baCenter,
    baScrollH,
    baScrollV
};

// Other units declare event types of the same names; each keeps its own scope.
namespace VCL_ObjPanel {
using TOnDraw = std::function<void(QObject* Sender, TBitmap* Back)>;
using TOnDestroy = std::function<void(QObject* Sender)>;
} // namespace VCL_ObjPanel

class TObjPanel : public QWidget
{
public:
    explicit TObjPanel(QWidget* parent = nullptr);
    ~TObjPanel() override;
    // Decodes pictures of the panels' own resources (":/Panel/...") on a worker, ahead of the panel that
    // shows them (TPicture::Preload).
    static std::future<void> Pictures_Preload(std::vector<String> FileNames);

    TAlign Align() const { return Ctl_Align(this); }
    void SetAlign(TAlign a) { Ctl_Set_Align(this, a); }
    TColor Color() const { return m_color; }
    void SetColor(TColor c);
    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool on) { setEnabled(on); }
    bool Visible() const { return isVisible(); }
    void SetVisible(bool on) { setVisible(on); }
    // The back bitmap's canvas: what OnDraw draws on. Drawing on it outside OnDraw is lost at the next paint.
    TCanvas* Canvas() { return m_back.Canvas(); }

    TBackAlign BackAlign() const { return m_back_align; }
    void SetBackAlign(TBackAlign a);
    const TPicture& BackPicture() const { return m_pic_back; }
    void SetBackPicture(const TPicture& p);
    const TPicture& BackPictureRight() const { return m_pic_right; }
    void SetBackPictureRight(const TPicture& p);
    const TPicture& BackPictureBottom() const { return m_pic_bottom; }
    void SetBackPictureBottom(const TPicture& p);

    // The current scroll offset of the two scroll modes.
    TPoint ScrollOffset() const { return m_scroll; }

    VCL_ObjPanel::TOnDraw OnDraw;
    TNotifyEvent OnResize;
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;
    TDragOverEvent OnDragOver;
    TDragDropEvent OnDragDrop;
    VCL_ObjPanel::TOnDestroy OnDestroy; // kept for the forms that assign it; the panel never raises it

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void Press(QMouseEvent* e, bool double_click);
    void Draw_Picture(TBitmap& into, const TPicture& p, bool plain);

    struct ChildPos
    {
        QPointer<QWidget> Control; // a child deleted since the snapshot is skipped
        TPoint Pos;
    };

    TColor m_color = clBtnFace;
    TBackAlign m_back_align = baLeft;
    TPicture m_pic_back, m_pic_right, m_pic_bottom;
    TBitmap m_back;       // 32-bit, the panel's size clipped to the screen
    TBitmap m_copy_back;  // 32-bit copy of the background picture, alpha kept
    TBitmap m_copy_right; // plain copies
    TBitmap m_copy_bottom;
    bool m_pressed = false;
    TPoint m_press_pt, m_cur_pt;
    TPoint m_scroll, m_scroll_at_press;
    bool m_children_taken = false;
    std::vector<ChildPos> m_children; // at most 100
};
