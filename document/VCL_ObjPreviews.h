// The page-preview strip under the editor's canvas: one thumbnail per page in a horizontally scrolling
// panel, each labelled with its printed page number or the cover and end-page texts. The user picks a page
// by mouse or keyboard, drags a page onto another to swap or move them, copies and pastes a page by
// keyboard and asks for pages to be inserted or deleted; the strip keeps only pictures and page facts and
// tells its owner through events, who changes the document.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Controls.h"
#include "DragDrop.h"
#include "Forms.h"
#include "Graphics.h"
#include "Qvr_File.h"
#include "Types.h"
#include "VCL_DivIvivad_Base.h"
#include "VCL_DragDropImg.h"
#include "VCL_ScrollBarEx.h"

enum TPvOption : uint8_t
{
    poUI_CoverText,
    poUI_ThumbScale,
    poLock_Cover,
    poLock_EndPage,
    poPage_Del,
    poPage_Ins,
    poPage_Swap,
    poPage_Move
};
// A set of TPvOption, one bit per value.
using TPvOptions = uint16_t;
constexpr TPvOptions Pv(TPvOption o)
{
    return TPvOptions(1u << o);
}

enum TSwapMove : uint8_t
{
    smNone,
    smSwap,
    smMove
};
enum TDeleteInfo : uint8_t
{
    diBefore,
    diAfter
};
enum TPVCopyPaste : uint8_t
{
    pvActCopy,
    pvActPaste
};

using TOnSelect = std::function<void(int Page)>;
using TOnPrevent = std::function<void(int Page)>;
using TOnSwapMove = std::function<void(TSwapMove SwapMove, int iSrc, int iTgt)>;
using TOnInsert = std::function<void(QObject* Sender)>;
// Delete is True: the strip has removed the thumbnail already.
using TOnDelete = std::function<void(int Page, TDeleteInfo DeleteInfo, bool Delete)>;
using TOnCopyPaste = std::function<void(TPVCopyPaste Act, int CopyPage)>;

// One thumbnail, in a doubly linked list owned by the strip.
struct TPvThumb
{
    int Page = -1;
    String Name; // at most 32 characters
    TPxPageAttr Kind = ppaPageSingle;
    float PageWidth = 0;
    float PageHeight = 0;
    TRect Rect; // panel coordinates before scrolling; set by the layout
    TBitmap* Picture = nullptr;
    TPvThumb* Prev = nullptr;
    TPvThumb* Next = nullptr;
};

// The strip is also what the document file writes its page previews from and reads them into.
class TObjPreviews : public QWidget, public TQvrPreviews
{
public:
    explicit TObjPreviews(QWidget* Owner = nullptr);
    ~TObjPreviews() override;

    // The document file's side: page Index's own preview (nil without), a page read from a file, and the
    // repaint after loading.
    TBitmap* Get_Thumb_Bitmap(int32_t Index) override;
    void Set_Thumb(int32_t Index, const String& Name, const TBitmap& Preview, TFloatPoint SizePx,
                   TPxPageAttr Kind) override;
    void Repaint() override { Redraw(1); }

    bool Set_Thumb(int Page, const String& Name, const TBitmap* Picture, float PageWidth, float PageHeight,
                   TPxPageAttr Kind);
    bool Insert_Thumb(int Page, const String& Name, const TBitmap* Picture, float PageWidth, float PageHeight,
                      TPxPageAttr Kind);
    bool Delete_Thumb(int Page);
    void Clear();
    bool Select_Page(int Page);
    void Set_Cover_Labels(const std::u16string& Cover, const std::u16string& EndPage);
    // The entry's own picture, not a copy.
    bool Get_Thumb_Bitmap(int Page, TBitmap*& Picture);
    bool Get_Thumb(int Page, String& Name, TBitmap*& Picture, TPoint& Displayed, TFloatPoint& PageSize,
                   TPxPageAttr& Kind);
    int Hit_Test(TPoint P) const;
    // Mode 0 marks the picture dirty and invalidates, mode 1 paints at once.
    void Redraw(int Mode);
    void Renumber();
    int Thumb_Count() const;

    void Select_Last();
    void Select_First();
    void Select_Prev();
    void Select_Next();
    void Scroll_Into_View(int Page);
    // 0 none, 1 left, 2 right.
    int Edge_Zone(int X) const;
    void Auto_Scroll();
    void Swap_Thumbs(int Source, int Target);
    void Move_Thumb(int Source, int Target);
    void Layout();
    // The labels of the thumbnails that are drawn, in list order, as Render writes them.
    std::vector<String> Labels();

    void SetclBackGround(TColor Value) { Store_Colour(m_cl_background, Value); }
    TColor clBackGround() const { return m_cl_background; }
    void SetclThumbBack(TColor Value) { Store_Colour(m_cl_thumb_back, Value); }
    TColor clThumbBack() const { return m_cl_thumb_back; }
    void SetclThumbSelected(TColor Value) { Store_Colour(m_cl_thumb_selected, Value); }
    TColor clThumbSelected() const { return m_cl_thumb_selected; }
    void SetclTextBase(TColor Value) { Store_Colour(m_cl_text_base, Value); }
    TColor clTextBase() const { return m_cl_text_base; }
    void SetclTextNormal(TColor Value) { Store_Colour(m_cl_text_normal, Value); }
    TColor clTextNormal() const { return m_cl_text_normal; }
    void SetclTextSelected(TColor Value) { Store_Colour(m_cl_text_selected, Value); }
    TColor clTextSelected() const { return m_cl_text_selected; }
    void SetOffsetXY(int Value) { m_offset_xy = Value; }
    int OffsetXY() const { return m_offset_xy; }
    void SetOffsetX(int Value) { m_offset_x = Value; }
    int OffsetX() const { return m_offset_x; }
    void SetThumbRatio(float Value) { m_thumb_ratio = Value; }
    float ThumbRatio() const { return m_thumb_ratio; }
    int ThumbWidth() const { return m_thumb_width; }
    int ThumbHeight() const { return m_thumb_height; }
    TScrollBarEx* ScrollBar() const { return m_scroll_bar; }
    // False (and the old value kept) when the range would be empty.
    bool SetHeightMin(int Value);
    int HeightMin() const { return m_height_min; }
    bool SetHeightMax(int Value);
    int HeightMax() const { return m_height_max; }
    void SetOptions(TPvOptions Value);
    TPvOptions Options() const { return m_options; }
    int PageSelected() const { return m_page_selected; }
    int CurrentPage() const { return m_current; }
    int CopiedPage() const { return m_copied; }
    int Scroll_Offset() const { return m_offset; }
    int Content_Width() const { return m_content_width; }
    bool Overflow() const { return m_overflow; }
    bool Auto_Scroll_Running() const { return m_timer.Enabled(); }
    TPvThumb* First() const { return m_first; }
    TDragDropImg* DragDrop() const { return m_drag.get(); }
    void SetAlign(TAlign Value) { Ctl_Set_Align(this, Value); }

    TOnDebug OnInfo;
    TOnCopyPaste OnCopyPaste;
    TOnPrevent OnPrevent;
    TOnSelect OnSelect;
    TOnSwapMove OnSwapMove;
    TOnDelete OnDelete;
    TOnInsert OnInsert;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    TPvThumb* Find(int Page) const;
    void Store_Colour(TColor& Slot, TColor Value);
    TPvThumb* Last() const;
    void Thumb_Box();
    void Render();
    void Draw_Label(QPainter& P, const TPvThumb& E, int Counter, int X);
    String Label_Text(const TPvThumb& E, int Counter) const;
    static int Next_Counter(TPxPageAttr Kind, int Counter);
    bool Drawn(const TPvThumb& E) const;
    void Update_ScrollBar();
    void Report(const String& Info);
    void Start_Drag(TDragObject*& DragObject);
    void Drag_Over(QDragMoveEvent* E);
    void Set_Entry(TPvThumb* E, const String& Name, const TBitmap* Picture, float PageWidth, float PageHeight,
                   TPxPageAttr Kind);
    void Change_Current(int Page, bool Raise);

    TPvThumb* m_first;
    TColor m_cl_background = 0xE2DEDC;
    TColor m_cl_thumb_back = 0xE2DEDC;
    TColor m_cl_thumb_selected = 0x4A423E;
    TColor m_cl_text_base = 0xFFFFFF;
    TColor m_cl_text_normal = 0x707070;
    TColor m_cl_text_selected = 0x202020;
    int m_offset_xy = 6;
    int m_offset_x = 12;
    float m_thumb_ratio = 2.0f;
    int m_thumb_width = 0;
    int m_thumb_height = 0;
    int m_height_min = 40;
    int m_height_max = 150;
    TPvOptions m_options;

    int m_current = 0;
    bool m_pressed = false;
    TPoint m_press_point;
    int m_page_selected = 0;
    bool m_lock_cover = false;
    bool m_lock_end_page = false;
    bool m_skip_select = false;
    bool m_focused = false;
    int m_offset = 0;
    int m_content_width = 0;
    bool m_overflow = false;
    bool m_dirty = true;
    int m_auto_dir = 0;
    int m_copied = -1;
    std::u16string m_cover_text = u"Cover";
    std::u16string m_end_page_text = u"FlyLeaf";
    TBitmap m_back;
    TBitmap* m_shadow_cd = nullptr;
    TBitmap* m_shadow_bd = nullptr;
    TBitmap* m_shadow_bs = nullptr;
    TTimer m_timer;
    TScrollBarEx* m_scroll_bar;
    std::unique_ptr<TDragDropImg> m_drag;
};
