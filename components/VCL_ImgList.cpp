/*
 * Keeps the entries in a doubly linked list and shows them through an off-screen bitmap. Setters
 * and scrolling end in Redraw, which marks the bitmap stale; the next paintEvent has Draw run
 * Layout, render the entries and then copies the result to the widget. Layout works in content
 * coordinates, which ignore scrolling: Draw subtracts m_offset and the press test adds it. Scroll
 * bar, wheel, gestures and touch all scroll by changing m_offset, and paintEvent passes it back to
 * the bar.
 */
#include "VCL_ImgList.h"

#include <QDragEnterEvent>
#include <QFontMetrics>
#include <QGestureEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "Touch.h"
#include "_xTouch.h"

namespace {

// Both coordinates of a filtered-out entry. It lies far enough left of and above the content that
// the view and press tests miss pictures of ordinary thumbnail size, so no separate visibility
// flag is needed.
constexpr int Hidden = -1000;
constexpr int Bar_Width = 10;
// The low byte is red, as qt_colour unpacks it: red 0x36, green 0x76, blue 0xDE, a blue frame.
constexpr TColor Pressed_Frame = 0xDE7636;
constexpr int Touch_Decide_Moves = 3;

QColor qt_colour(TColor c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

String trimmed(const String& s)
{
    return QString::fromStdString(s).trimmed().toStdString();
}

bool same_text_ci(const String& a, const String& b)
{
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

// A missing picture counts as 0 wide, so the layout and the box tests need no null check of their
// own.
int pic_w(const TImg_Data& e)
{
    return e.Picture ? e.Picture->Width() : 0;
}

int pic_h(const TImg_Data& e)
{
    return e.Picture ? e.Picture->Height() : 0;
}

} // namespace

// The list starts with one placeholder entry, so m_first is never null and the walks over the list
// need no empty case.
TImgList::TImgList(QWidget* Owner) : QWidget(Owner), m_first(new TImg_Data)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_AcceptTouchEvents);
    grabGesture(Qt::PanGesture);
    setAcceptDrops(true); // a drag-over handler that accepts every drag
    setFocusPolicy(Qt::ClickFocus);
    m_back.SetPixelFormat(pf32bit);
    m_scroll_bar = new TScrollBarEx(this);
    m_scroll_bar->SetKind(sbVertical);
    m_scroll_bar->SetUIStyle(sbuRect);
    m_scroll_bar->SetCtl3d(false);
    m_scroll_bar->SetTabStop(false);
    m_scroll_bar->SetBackGround(m_color);
    m_scroll_bar->setGeometry(width() - Bar_Width, 0, Bar_Width, height());
    m_scroll_bar->hide();
    m_scroll_bar->OnScroll = [this](QObject* s, TScrollCode c, int& p) { Scrolled(s, c, p); };
}

// Frees the entries and their picture copies; the scroll bar is a child widget and Qt deletes it.
TImgList::~TImgList()
{
    for (TImg_Data* e = m_first; e;) {
        TImg_Data* next = e->Next;
        delete e->Picture;
        delete e;
        e = next;
    }
}

int TImgList::Item_Add(uint8_t Kind, const String& Group, int Number, const String& Name, const String& File,
                       const TBitmap* Picture, int FilterValue)
{
    // One height serves all rows and only grows: the tallest picture ever added sets the row
    // spacing, even while a filter hides it.
    if (Picture && !Picture->Empty())
        m_row_height = std::max(m_row_height, Picture->Height());
    // The tail is found by walking the list, so adding an entry takes time in proportion to the
    // entries already there.
    TImg_Data* last = m_first;
    while (last->Next)
        last = last->Next;
    TImg_Data* e = last;
    if (last->Number != -1) {
        e = new TImg_Data;
        e->Prev = last;
        last->Next = e;
    }
    e->Kind = Kind;
    e->Group = Group;
    e->Number = Number;
    e->Name = trimmed(Name);
    e->File = File;
    e->FilterValue = FilterValue;
    delete e->Picture;
    e->Picture = nullptr;
    if (Picture && !Picture->Empty()) {
        e->Picture = new TBitmap;
        e->Picture->Assign(*Picture);
    }
    Redraw(0);
    return 1;
}

// ---- properties ----

#define QN_STORE_AND_REDRAW(setter, member, type)                                                            \
    void TImgList::setter(type Value)                                                                        \
    {                                                                                                        \
        member = Value;                                                                                      \
        Redraw(0);                                                                                           \
    }
QN_STORE_AND_REDRAW(SetilOfs_iX, m_ofs_ix, int)
QN_STORE_AND_REDRAW(SetilOfs_iY, m_ofs_iy, int)
QN_STORE_AND_REDRAW(SetilOfs_dX, m_ofs_dx, int)
QN_STORE_AND_REDRAW(SetilOfs_dY, m_ofs_dy, int)
QN_STORE_AND_REDRAW(SetilOfs_dT, m_ofs_dt, int)
QN_STORE_AND_REDRAW(SetilTitleTShow, m_title_tshow, bool)
QN_STORE_AND_REDRAW(SetilTitleTColor, m_title_tcolor, TColor)
QN_STORE_AND_REDRAW(SetilTitleLShow, m_title_lshow, bool)
QN_STORE_AND_REDRAW(SetilTitleLColor, m_title_lcolor, TColor)
QN_STORE_AND_REDRAW(SetilItemTShow, m_item_tshow, bool)
QN_STORE_AND_REDRAW(SetilItemTColor, m_item_tcolor, TColor)
#undef QN_STORE_AND_REDRAW

void TImgList::SetilColor(TColor Value)
{
    m_color = Value;
    m_scroll_bar->SetBackGround(Value);
    Redraw(0);
}

// The value is trimmed before the comparison, so a change in outer blanks alone does nothing. A
// real change returns to the top, because the old offset belonged to a content of another height.
void TImgList::SetilFilter(const String& Value)
{
    const String v = trimmed(Value);
    if (v == m_filter)
        return;
    m_filter = v;
    m_offset = 0;
    Redraw(0);
}

void TImgList::SetilFilterSkip(const String& Value)
{
    const String v = trimmed(Value);
    if (v == m_filter_skip)
        return;
    m_filter_skip = v;
    m_offset = 0;
    Redraw(0);
}

void TImgList::SetilFilterCnt(int Value)
{
    if (Value == m_filter_cnt)
        return;
    m_filter_cnt = Value;
    m_offset = 0;
    Redraw(0);
}

void TImgList::SetUIScrollBar(TsbrUIStyle Value)
{
    m_scroll_bar->SetUIStyle(Value);
}

void TImgList::SetTabStop(bool Value)
{
    m_tab_stop = Value;
    setFocusPolicy(Value ? Qt::StrongFocus : Qt::ClickFocus);
}

// Only this sets m_dirty; a bare update(), as on a focus change, reuses the finished bitmap. Mode
// 1 paints before it returns, which Mouse_Down relies on to show the pressed frame before OnSelect
// runs.
void TImgList::Redraw(int Mode)
{
    m_dirty = true;
    if (Mode == 1)
        repaint();
    else
        update();
}

void TImgList::Report(const String& Info)
{
    if (OnDbgMsg)
        OnDbgMsg(this, Info);
}

// ---- layout and drawing ----

bool TImgList::Passes(const TImg_Data& e) const
{
    // Both tests must pass. An empty group filter and a count of -1 each let everything through,
    // and the group is compared without case.
    return (m_filter.empty() || same_text_ci(m_filter, e.Group)) &&
           (m_filter_cnt == -1 || e.FilterValue == m_filter_cnt);
}

// Fills rows from left to right. With the default offsets, a list 200 wide and pictures of 40 by
// 40, the limit is 190 and each picture takes 55: three stand at x 10, 65 and 120, and the fourth
// wraps because 175 + 55 exceeds 190. Its row starts at y 10 + 40 + 15 + 13 = 78. A head entry
// without a picture leaves all positions and the content height as they were.
void TImgList::Layout()
{
    if (!m_first->Picture)
        return;
    const int t = T();
    const int view_w = width() - Bar_Width;
    int x = m_ofs_ix, y = m_ofs_iy;
    std::unordered_set<String> shown;
    TImg_Data* first = m_first;
    first->X = x;
    first->Y = y;
    // A head entry that the group filter rejects must not claim its file name, or a later entry
    // with the same file would be hidden as a duplicate.
    if (m_filter_unique) {
        shown.insert(first->File);
        if (!m_filter.empty() && !same_text_ci(m_filter, first->Group))
            shown.clear();
    }
    // The head is placed outside the loop because no row precedes it: as a title it moves y down
    // by the title height only, and it keeps its place whatever the filters say.
    if (first->Kind == 2) {
        y += t;
    } else if (Passes(*first)) {
        x += pic_w(*first) + m_ofs_dx;
    } else {
        first->X = first->Y = Hidden;
    }
    for (TImg_Data* e = first->Next; e; e = e->Next) {
        if (!Passes(*e)) {
            e->X = e->Y = Hidden;
            continue;
        }
        if (e->Kind == 1) {
            if (m_filter_unique && !shown.insert(e->File).second) {
                e->X = e->Y = Hidden;
                continue;
            }
            if (x + pic_w(*e) + m_ofs_dx > view_w) {
                x = m_ofs_ix;
                y += m_row_height + m_ofs_dy + (m_item_tshow ? t : 0);
            }
            e->X = x;
            e->Y = y;
            x += pic_w(*e) + m_ofs_dx;
        } else if (e->Kind == 2) {
            // A title closes the current row. After a row at y 10 with row height 40, item texts
            // shown and the default title height of 13, it lands at 10 + 40 + 26 = 76 and the
            // pictures below it at 89.
            x = m_ofs_ix;
            y += m_row_height + (m_item_tshow ? 2 * t : t);
            e->X = x;
            e->Y = y;
            y += m_ofs_dt;
        }
    }
    // Here y is the top of the last row, so the row's height, a text strip and the bottom gap are
    // added.
    m_content_height = m_row_height + y + t + m_ofs_dy;
}

// Finds the entry Draw starts from: the first in list order whose box, text strip included, meets
// the visible part of the content. Later titles are passed over; a title at the head is tested as
// a single pixel at its position.
TImg_Data* TImgList::First_Visible() const
{
    const TRect view = Rect(0, m_offset, width() - Bar_Width, m_offset + height());
    TRect common;
    for (TImg_Data* e = m_first; e; e = e->Next) {
        if (e != m_first && e->Kind != 1)
            continue;
        TRect box = Rect(e->X, e->Y, e->X + pic_w(*e), e->Y + pic_h(*e) + T());
        if (e == m_first && e->Kind == 2)
            box = Rect(e->X, e->Y, e->X + 1, e->Y + 1);
        if (Geo_Rect_Intersect(box, view, common))
            return e;
    }
    return nullptr;
}

void TImgList::Draw()
{
    m_back.SetSize(std::max(1, width()), std::max(1, height()));
    m_back.Canvas()->FillRect(Rect(0, 0, m_back.Width(), m_back.Height()), m_color);
    if (!m_first->Picture)
        return;
    Layout();
    TImg_Data* start = First_Visible();
    if (!start)
        return;
    QPainter* p = m_back.Canvas()->Painter();
    const QFont font = m_font.QtFont();
    p->setFont(font);
    const QFontMetrics fm(font);
    const int clip_right = m_back.Width();
    for (TImg_Data* e = start; e; e = e->Next) {
        // Unlike the group filter, this comparison heeds case. Reaching the named title ends the
        // drawing, so neither it nor anything after it is painted.
        if (e->Kind == 2 && !m_filter_skip.empty() && e->Name == m_filter_skip)
            break;
        const int x = e->X, y = e->Y - m_offset;
        const QString name = QString::fromStdString(e->Name);
        if (e->Kind == 1) {
            if (e->Picture) {
                p->setCompositionMode(QPainter::CompositionMode_SourceOver);
                p->drawImage(x, y, e->Picture->Image());
                if (e == m_pressed_item) {
                    const QColor c = qt_colour(Pressed_Frame);
                    const int w = pic_w(*e), h = pic_h(*e);
                    // Four strips, 2 pixels thick, lie just outside the picture and cover none of
                    // it: a 40 by 30 picture gets a frame of 44 by 34.
                    p->fillRect(x - 2, y - 2, w + 4, 2, c);
                    p->fillRect(x - 2, y + h, w + 4, 2, c);
                    p->fillRect(x - 2, y, 2, h, c);
                    p->fillRect(x + w, y, 2, h, c);
                }
            }
            if (m_item_tshow) {
                p->setPen(qt_colour(m_item_tcolor));
                p->drawText(x, y + pic_h(*e) + fm.ascent(), name);
            }
        } else if (e->Kind == 2 && m_title_lshow) {
            int line_from = x;
            if (m_title_tshow) {
                p->setPen(qt_colour(m_title_tcolor));
                // Centres the text on the title line: with a font height of 16 and an ascent of
                // 12, y 100 gives baseline 104 and text from 92 to 108. The line then starts where
                // the text ends.
                p->drawText(x, y - fm.height() / 2 + fm.ascent(), name);
                line_from = x + fm.horizontalAdvance(name);
            }
            p->setPen(qt_colour(m_title_lcolor));
            // Repeats the left indent before the scroll bar: 200 wide with x 10 ends the line at
            // 180.
            p->drawLine(line_from, y, clip_right - x - Bar_Width, y);
        }
    }
    m_back.Canvas()->Release();
}

void TImgList::paintEvent(QPaintEvent*)
{
    // Draw must come first, as its layout sets the content height that decides below whether the
    // bar is shown.
    if (m_dirty) {
        Draw();
        m_dirty = false;
    }
    QPainter p(this);
    const bool bar = height() < m_content_height;
    m_scroll_bar->setVisible(bar);
    if (!bar) {
        m_offset = 0;
    } else {
        m_scroll_bar->setGeometry(width() - m_scroll_bar->width(), 0, m_scroll_bar->width(), height());
        m_scroll_bar->SetMax(m_content_height);
        m_scroll_bar->SetPageSize(height());
        m_scroll_bar->SetPosition(m_offset);
        p.setClipRect(QRect(0, 0, width() - m_scroll_bar->width(), height()));
    }
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, m_back.Image());
}

// Both the bitmap's size and the row wrapping depend on the widget's size, so the picture is made
// anew.
void TImgList::resizeEvent(QResizeEvent*)
{
    Redraw(0);
}

// ---- scrolling ----

void TImgList::Scrolled(QObject*, TScrollCode, int& ScrollPos)
{
    const int limit = m_scroll_bar->Max() - m_scroll_bar->PageSize();
    if (ScrollPos > limit)
        ScrollPos = limit + 1;
    m_offset = ScrollPos;
    Report("Scroll : " + std::to_string(ScrollPos));
    Redraw(0);
    setFocus();
}

// Moves by half of Delta, towards the top when it is positive: a usual wheel notch of 120 scrolls
// 60 pixels. The early return also keeps std::clamp valid, since its upper bound would be negative
// for content shorter than the widget.
void TImgList::Scroll_By_Delta(int Delta)
{
    if (m_content_height <= height())
        return;
    m_offset -= static_cast<int>(std::nearbyint(Delta / 2.0));
    m_offset = std::clamp(m_offset, 0, m_content_height - height());
    Redraw(0);
}

void TImgList::wheelEvent(QWheelEvent* e)
{
    Scroll_By_Delta(e->angleDelta().y());
    e->accept();
}

void TImgList::WMGesture(TMessage& Message)
{
    TGesture_Data g;
    Touch_Decode_Gesture(Message, g);
    const QPoint at = mapFromGlobal(QPoint(g.Location.X, g.Location.Y));
    if (g.Phase == 1) {
        Report("WMGesture:Begin->MouseDown");
        Mouse_Down(mbLeft, false, at.x(), at.y());
        m_gesture_offset = m_offset;
        m_gesture_y = at.y();
    } else if (g.Phase == 2 && g.Kind == GID_PAN) {
        // Each step starts again from the offset at the gesture's begin and applies the whole
        // distance, so rounding does not add up. A pan 20 pixels down from offset 100 gives delta
        // 60, hence offset 70.
        m_offset = m_gesture_offset;
        Scroll_By_Delta(3 * (at.y() - m_gesture_y));
    } else if (g.Phase == 3) {
        Mouse_Up();
    }
}

bool TImgList::event(QEvent* e)
{
    // The platform's own handling of a gesture runs as well.
    if (e->type() == QEvent::Gesture)
        for (TMessage& m : Gesture_Messages_From_Event(static_cast<QGestureEvent*>(e)))
            WMGesture(m);
    return QWidget::event(e);
}

// ---- mouse ----

TImg_Data* TImgList::Entry_At(int X, int Y) const
{
    // Takes content coordinates. The first match in list order wins, and the text strip under a
    // picture counts as part of it.
    for (TImg_Data* e = m_first; e; e = e->Next) {
        if (!e->Picture)
            continue;
        if (Geo_Point_In_Rect(Point(X, Y), Rect(e->X, e->Y, e->X + pic_w(*e), e->Y + pic_h(*e) + T())))
            return e;
    }
    return nullptr;
}

void TImgList::Mouse_Down(TMouseButton, bool Double, int X, int Y)
{
    setFocus();
    // The touch state is set before the entry is looked up, so a touch scroll can also start on
    // empty ground.
    m_touch_offset = m_offset;
    m_touch_y = Y;
    m_touch_last = Point(X, Y);
    m_touch_sum = TPoint{};
    m_touch_moves = 0;
    m_touch_active = m_device == udTouch;
    m_pressed_item = Entry_At(X, Y + m_offset);
    if (!m_pressed_item)
        return;
    m_pressed = true;
    m_press_point = Point(X, Y);
    Report("MouseDown");
    Redraw(1);
    if (Double) {
        // Ending the press before the handler is called keeps later moves from starting a drag.
        m_pressed = false;
        if (OnSelect)
            OnSelect(this);
    }
}

void TImgList::Mouse_Move(TShiftState Shift, int X, int Y)
{
    Report("MouseMove");
    if (m_touch_active && (Shift & ssLeft)) {
        Touch_Point_Offset(m_touch_sum, Touch_Point_Delta(Point(X, Y), m_touch_last));
        m_touch_last = Point(X, Y);
        // From the fourth move on, a sum that is larger in X than in Y gives up scrolling, and the
        // same move goes on to the drag test below.
        if (++m_touch_moves > Touch_Decide_Moves && m_touch_sum.Y < m_touch_sum.X)
            m_touch_active = false;
        if (m_touch_active) {
            m_offset = m_touch_offset;
            Scroll_By_Delta(4 * (Y - m_touch_y));
            return;
        }
    }
    if (!m_pressed)
        return;
    const int dx = X - m_press_point.X, dy = Y - m_press_point.Y;
    // The margin is compared with the squared distance: at the default 20, a move of (4, 2) gives
    // 20 and does not drag, while (4, 3) gives 25 and does.
    if (dx * dx + dy * dy > m_drag_margin) {
        // The drag takes the button's release, so the press ends with it.
        m_pressed = false;
        Ctl_Begin_Drag(this, OnStartDrag);
    }
}

void TImgList::Mouse_Up()
{
    Report("MouseUp");
    m_pressed = false;
    m_touch_active = false;
}

void TImgList::mousePressEvent(QMouseEvent* e)
{
    const QPoint p = Ctl_Mouse_Pos(e);
    Mouse_Down(Ctl_Mouse_Button(e), false, p.x(), p.y());
}

// Qt sends the second press of a double click as this event instead of a press, so it must do all
// the press work too.
void TImgList::mouseDoubleClickEvent(QMouseEvent* e)
{
    const QPoint p = Ctl_Mouse_Pos(e);
    Mouse_Down(Ctl_Mouse_Button(e), true, p.x(), p.y());
}

void TImgList::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = Ctl_Mouse_Pos(e);
    Mouse_Move(Ctl_Shift_State(e), p.x(), p.y());
}

void TImgList::mouseReleaseEvent(QMouseEvent*)
{
    Mouse_Up();
}

void TImgList::focusInEvent(QFocusEvent*)
{
    m_focused = true;
    update();
}

void TImgList::focusOutEvent(QFocusEvent*)
{
    m_focused = false;
    update();
}

// Qt sends no drag moves to a widget that leaves the enter event unaccepted.
void TImgList::dragEnterEvent(QDragEnterEvent* e)
{
    e->acceptProposedAction();
}

void TImgList::dragMoveEvent(QDragMoveEvent* e)
{
    e->acceptProposedAction();
}
