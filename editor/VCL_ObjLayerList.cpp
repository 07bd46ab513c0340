/*
 * Keeps a doubly linked chain of rows, paints it into a back buffer and turns mouse, key, wheel
 * and drag input into changes of the selection, the row flags or the row order, reported through
 * OnChange. Rows carry a 1-based Seq that Renumber rewrites after an insert or delete; m_top and
 * m_selected hold such numbers, not pointers. Changes call Redraw, which marks the buffer dirty,
 * and the next paintEvent rebuilds it and then sets the scroll bar. Drawing and Hit_Test share the
 * same 58-pixel band geometry, so a change to one must be made in the other.
 */
#include "VCL_ObjLayerList.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "DragDrop.h"
#include "Resources.h"

// Stands at global scope because Q_INIT_RESOURCE must not be used inside a namespace.
static void init_layer_list_resources()
{
    Q_INIT_RESOURCE(VCL_ObjLayerList);
}

namespace {

// The icon pictures in the order of the list's icon table: four for ordinary rows, then the same four for
// the selected row.
constexpr const char* Icon_Names[8] = {
    "icon_key_base_lock", "icon_key_base_unlock", "icon_eye_base_enable", "icon_eye_base_disable",
    "icon_key_sel_lock",  "icon_key_sel_unlock",  "icon_eye_sel_enable",  "icon_eye_sel_disable"};
// Offsets into Icon_Names and m_icons. The offset for a selected row is added to the state: an
// open eye on a selected row is 4 + 2 = 6, icon_eye_sel_enable.
enum
{
    Icon_Lock,
    Icon_Unlock,
    Icon_Eye_On,
    Icon_Eye_Off,
    Icon_Sel_Offset = 4
};

constexpr TColor Frame_Colour = 39422; // $0099FE
constexpr TColor Line_Colour = 0x454545;
constexpr TColor Bar_Thumb = 14737632;
constexpr TColor Bar_Thumb_Pressed = 10526880;
constexpr int Bar_Width = 10;
// Pixels the pointer must exceed on either axis before a press becomes a drag: a move of 10 does
// nothing yet, 11 starts it.
constexpr int Drag_Start_Move = 10;
constexpr int Key_Repeat_Home_End = 100;
constexpr const char* Drag_Source_Text = "CompName:Img";

// TColor keeps red in its lowest byte and blue in the third. Frame_Colour 0x0099FE therefore
// becomes red 254, green 153, blue 0.
QColor qt_colour(TColor c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// Cut to the first Layer_Name_Max characters, never inside a character.
String cut_name(const String& s)
{
    // Counting is done in code points, not in UTF-8 bytes: 30 Hangul syllables take 90 bytes and
    // still pass uncut.
    const QList<uint> chars = QString::fromStdString(s).toUcs4();
    if (static_cast<size_t>(chars.size()) <= Layer_Name_Max)
        return s;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()),
                             static_cast<qsizetype>(Layer_Name_Max))
        .toStdString();
}

bool in(int v, int lo, int hi)
{
    return v >= lo && v <= hi;
}

} // namespace

TObjLayerList::TObjLayerList(QWidget* Owner)
    : QWidget(Owner), m_first(new TLayerRow), m_drag_drop(std::make_unique<TDragDropImg>())
{
    // Several lists may be created in one process; the resource needs registering just once.
    static std::once_flag once;
    std::call_once(once, init_layer_list_resources);
    // The whole list comes from the back buffer, so Qt must not erase it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    resize(140, 232);
    m_back.SetPixelFormat(pf32bit);
    for (int i = 0; i < 8; ++i) {
        QByteArray data;
        QImage img;
        // A picture that is not found or does not decode leaves its slot unset, and Draw_Rows
        // tests each slot with Empty() before drawing it.
        if (Res_Load("Bitmap", Icon_Names[i], data) && img.loadFromData(data))
            m_icons[i].SetImage(img.convertToFormat(QImage::Format_ARGB32));
    }
    m_scroll_bar = new TScrollBarEx(this);
    m_scroll_bar->SetKind(sbVertical);
    m_scroll_bar->SetUIStyle(sbuRect);
    m_scroll_bar->SetBackGround(7368816);
    m_scroll_bar->SetScrollNormal(Bar_Thumb);
    m_scroll_bar->SetScrollPress(Bar_Thumb_Pressed);
    m_scroll_bar->SetTabStop(false);
    m_scroll_bar->setGeometry(width() - 11, 1, Bar_Width, height() - 2);
    m_scroll_bar->OnScroll = [this](QObject* s, TScrollCode c, int& p) { Scrolled(s, c, p); };
}

TObjLayerList::~TObjLayerList()
{
    // Free_Rows keeps the first record as the placeholder, so that one has to be deleted
    // separately.
    Free_Rows();
    delete m_first;
}

// ---- rows ----

int TObjLayerList::Row_Count() const
{
    if (m_first->Seq == -1)
        return 0;
    int n = 0;
    for (const TLayerRow* r = m_first; r; r = r->Next)
        ++n;
    return n;
}

TLayerRow* TObjLayerList::Row_At(int Seq) const
{
    // Keeps -1 from matching the placeholder, whose Seq is -1. Callers can thus pass the Seq of a
    // missed hit straight in and get null.
    if (Seq < 1)
        return nullptr;
    for (TLayerRow* r = m_first; r; r = r->Next)
        if (r->Seq == Seq)
            return r;
    return nullptr;
}

TLayerRow* TObjLayerList::Row_Of_Layer(int LayerID) const
{
    // Without this test a search for layer -1 would return the placeholder as if it were a row.
    if (m_first->Seq == -1)
        return nullptr;
    for (TLayerRow* r = m_first; r; r = r->Next)
        if (r->LayerID == LayerID)
            return r;
    return nullptr;
}

void TObjLayerList::Renumber()
{
    // The placeholder must keep Seq -1, since that value is how the other methods recognise an
    // empty list.
    if (m_first->Seq == -1 && !m_first->Next)
        return;
    int n = 1;
    for (TLayerRow* r = m_first; r; r = r->Next)
        r->Seq = n++;
}

// Leaves only the placeholder.
void TObjLayerList::Free_Rows()
{
    // The first record is reset in place instead of freed, so m_first is never null and needs no
    // null test elsewhere.
    for (TLayerRow* r = m_first->Next; r;) {
        TLayerRow* next = r->Next;
        delete r;
        r = next;
    }
    m_first->Next = nullptr;
    m_first->Seq = -1;
    m_first->LayerID = -1;
    m_first->Name.clear();
    m_first->Kind.clear();
    m_first->Lock = m_first->Visible = 0;
    m_first->Icon.reset();
}

bool TObjLayerList::Row_Add(int LayerID, const String& LayerName, const String& KindText, bool Lock,
                            bool Visible, const TBitmap* Icon)
{
    // An empty list reuses the placeholder for its first row; later rows go in front. Adding A, B
    // and C gives C = 1, B = 2, A = 3. m_selected is a number and is not adjusted, so the
    // selection moves to whichever row now has that number.
    TLayerRow* r = m_first;
    if (m_first->Seq != -1) {
        r = new TLayerRow;
        r->Next = m_first;
        m_first->Prev = r;
        m_first = r;
    }
    r->Seq = 0; // numbered below
    r->LayerID = LayerID;
    r->Name = cut_name(LayerName);
    r->Kind = cut_name(KindText);
    r->Lock = Lock ? 1 : 0;
    r->Visible = Visible ? 1 : 0;
    r->Icon.reset();
    if (Icon && !Icon->Empty()) {
        r->Icon = std::make_unique<TBitmap>();
        r->Icon->Assign(*Icon);
    }
    // Works for a reused placeholder only because Seq was set to 0 above; with -1 Renumber would
    // return at once and the row would stay invisible.
    Renumber();
    Redraw(0);
    return true;
}

// Unlinks the row and closes the gap in the numbers; an unknown Seq is ignored. m_top and
// m_selected are left as they are: Key_Delete adjusts them around its call.
void TObjLayerList::Row_Delete(int Seq)
{
    TLayerRow* r = Row_At(Seq);
    if (!r)
        return;
    // The last remaining record must not be deleted, so it turns back into the placeholder.
    if (!r->Prev && !r->Next) {
        Free_Rows();
    } else {
        if (r->Prev)
            r->Prev->Next = r->Next;
        else
            m_first = r->Next;
        if (r->Next)
            r->Next->Prev = r->Prev;
        delete r;
        Renumber();
    }
    Redraw(0);
}

bool TObjLayerList::Rows_Clear()
{
    Free_Rows();
    m_top = 1;
    m_selected = 1;
    // Sent after the rows are gone, so the handler already sees an empty list. It does not pass
    // through Report and is not muted by m_change_events.
    if (OnChange)
        OnChange(lcClear, TLayerName(), -1, -1, false, false);
    Redraw(0);
    return true;
}

void TObjLayerList::Row_Select(int Seq)
{
    if (!Row_At(Seq))
        return;
    m_selected = Seq;
    Redraw(0);
}

void TObjLayerList::Row_Select_Layer(int LayerID)
{
    const TLayerRow* r = Row_Of_Layer(LayerID);
    // The steps are counted from row 1, so the target is reached when the selection starts there,
    // as Rows_Clear leaves it: seq 4 takes three steps, 1 to 4. Going through Press_Key also
    // scrolls m_top along.
    const int seq = r ? r->Seq : Row_Count();
    m_change_events = false;
    for (int i = 1; i < seq; ++i)
        Press_Key(Qt::Key_Down);
    m_change_events = true;
}

// ---- properties ----

void TObjLayerList::SetColor_Base(TColor Value)
{
    m_color_base = Value;
    Redraw(0);
}

void TObjLayerList::SetColor_Sel(TColor Value)
{
    m_color_sel = Value;
    Redraw(0);
}

void TObjLayerList::SetTabStop(bool Value)
{
    m_tab_stop = Value;
    // ClickFocus takes the list out of the Tab order but still lets a click give it the keyboard.
    setFocusPolicy(Value ? Qt::StrongFocus : Qt::ClickFocus);
}

void TObjLayerList::Redraw(int Mode)
{
    if (Mode != 0 && Mode != 1)
        return;
    // The flag makes paintEvent rebuild the buffer; a plain repaint by the system just copies it
    // again. With update(), several changes in a row cost one rebuild.
    m_dirty = true;
    if (Mode == 1)
        repaint();
    else
        update();
}

// ---- drawing ----

void TObjLayerList::Draw_Rows()
{
    m_back.SetSize(std::max(1, width()), std::max(1, height()));
    m_back.Canvas()->FillRect(Rect(0, 0, m_back.Width(), m_back.Height()), m_color_base);
    if (OnDebug)
        OnDebug("Seq:" + std::to_string(m_top));
    if (m_first->Seq == -1)
        return;
    QPainter* p = m_back.Canvas()->Painter();
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(10);
    p->setFont(font);
    const int ascent = QFontMetrics(font).ascent();
    const int w = m_back.Width();
    int y = 4;
    // y is the top of a row's content, 4 pixels into its band. The first band runs from 1 to 58:
    // the selection fill covers 1 to 57 and the separator lies at y + 54 = 58. The loop ends at
    // the first band that starts below the widget.
    for (const TLayerRow* r = Row_At(m_top); r && y - 3 < m_back.Height(); r = r->Next, y += Row_Pitch) {
        const bool sel = r->Seq == m_selected;
        if (sel)
            p->fillRect(QRect(0, y - 3, w, 57), qt_colour(m_color_sel));
        if (r->Icon) {
            p->drawImage(20, y, r->Icon->Image());
            if (sel) {
                const QColor c = qt_colour(Frame_Colour);
                p->setPen(c);
                p->setBrush(Qt::NoBrush);
                const int iw = r->Icon->Width(), ih = r->Icon->Height();
                // A one-pixel pen draws a rectangle one pixel wider and higher than its size,
                // hence the - 1. The second rectangle inside makes the frame two pixels thick and
                // is left out for icons too small to hold it.
                p->drawRect(20, y, iw - 1, ih - 1);
                if (iw > 2 && ih > 2)
                    p->drawRect(21, y + 1, iw - 3, ih - 3);
            }
        }
        const int set = sel ? Icon_Sel_Offset : 0;
        const TBitmap& lock = m_icons[set + (r->Lock ? Icon_Lock : Icon_Unlock)];
        const TBitmap& eye = m_icons[set + (r->Visible ? Icon_Eye_On : Icon_Eye_Off)];
        if (!lock.Empty())
            p->drawImage(2, y + 9, lock.Image());
        if (!eye.Empty())
            p->drawImage(2, y + 34, eye.Image());
        p->setPen(Qt::white);
        p->drawText(74, y + ascent, QString::fromStdString(r->Kind));
        p->drawText(74, y + 15 + ascent, QString::fromStdString(r->Name));
        p->drawText(74, y + 30 + ascent, QStringLiteral("Layer %1").arg(r->LayerID + 1));
        p->setPen(qt_colour(Line_Colour));
        p->drawLine(0, y + 54, w, y + 54);
    }
    m_back.Canvas()->Release();
}

void TObjLayerList::Update_Scroll_Bar()
{
    const int rows = Row_Count();
    // At height 232 four rows need 4 * 58 = 232 and the bar stays hidden; a fifth needs 290 and
    // shows it, with a page of 4.
    const bool shown = height() < rows * Row_Pitch;
    m_scroll_bar->setVisible(shown);
    if (!shown)
        return;
    m_scroll_bar->SetMax(rows);
    m_scroll_bar->SetPageSize(static_cast<int>(std::nearbyint(height() / static_cast<double>(Row_Pitch))));
    // The bar counts from 0 and m_top from 1; Scrolled adds the 1 back.
    m_scroll_bar->SetPosition(m_top - 1);
}

void TObjLayerList::paintEvent(QPaintEvent*)
{
    if (m_dirty) {
        Draw_Rows();
        m_dirty = false;
        // Set by a press on the text, lock or eye zone, the flag leaves the bar untouched until
        // Press_Key clears it.
        if (!m_keep_scroll_bar)
            Update_Scroll_Bar();
    }
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, m_back.Image());
}

void TObjLayerList::resizeEvent(QResizeEvent*)
{
    m_scroll_bar->setGeometry(width() - 11, 1, Bar_Width, std::max(0, height() - 2));
    Redraw(0);
}

void TObjLayerList::Scrolled(QObject*, TScrollCode, int& ScrollPos)
{
    setFocus();
    // The upper limit is at least 1, so an empty list gives row 1 and std::clamp never gets a
    // limit below its lower one. Scrolling moves the view and leaves the selection alone.
    const int top = std::clamp(ScrollPos + 1, 1, std::max(1, Row_Count()));
    if (top == m_top)
        return;
    m_top = top;
    Redraw(0);
}

// ---- hit test and mouse ----

TLayerHit TObjLayerList::Hit_Test(int X, int Y) const
{
    TLayerHit hit;
    if (Y < 0)
        return hit;
    // A point on the border of two bands belongs to the upper one.
    const int k = Y == 0 ? 0 : (Y - 1) / Row_Pitch;
    const TLayerRow* r = Row_At(m_top + k);
    if (!r || r->LayerID == -1)
        return hit;
    // Y relative to its own band. With Y = 70, k = 69 / 58 = 1 and y = 12, so X = 10 hits the lock
    // of the second visible row. The zones below do not overlap, so the order of the tests does
    // not matter.
    const int y = Y - k * Row_Pitch;
    hit.Seq = r->Seq;
    hit.LayerID = r->LayerID;
    hit.Zone = lzRow;
    if (in(X, 2, 18) && in(y, 9, 25))
        hit.Zone = lzLock;
    if (in(X, 2, 18) && in(y, 34, 50))
        hit.Zone = lzEye;
    if (in(X, 20, 70) && in(y, 4, 54))
        hit.Zone = lzThumb;
    if (in(X, 75, 125) && in(y, 21, 34))
        hit.Zone = lzText;
    return hit;
}

void TObjLayerList::mousePressEvent(QMouseEvent* e)
{
    const QPoint at = Ctl_Mouse_Pos(e);
    if (OnMouseDown)
        OnMouseDown(this, Ctl_Mouse_Button(e), Ctl_Shift_State(e), at.x(), at.y());
    if (!(e->buttons() & Qt::LeftButton))
        return;
    setFocus();
    // Tested after OnMouseDown, so it sees the rows as that handler left them.
    const TLayerHit hit = Hit_Test(at.x(), at.y());
    TLayerRow* r = Row_At(hit.Seq);
    if (hit.LayerID == -1 || !r)
        return;
    m_selected = hit.Seq;
    if (hit.Zone == lzLock)
        r->Lock = r->Lock ? 0 : 1;
    if (hit.Zone == lzEye)
        r->Visible = r->Visible ? 0 : 1;
    m_press_zone = hit.Zone;
    m_pressed = true;
    if (hit.Zone == lzText || hit.Zone == lzLock || hit.Zone == lzEye)
        m_keep_scroll_bar = true;
    // Remembered by layer id, not by Seq, and kept after the release: Start_Drag and dropEvent
    // look the row up again with it.
    m_press_layer = hit.LayerID;
    m_press_point = Point(at.x(), at.y());
    // Lock and eye clicks go out as lcSelect with the flags already toggled. r is not touched
    // after this call, because the owner may refill the rows in its handler.
    if (OnChange)
        OnChange(hit.Zone == lzText ? lcRename : lcSelect, r->Name, r->LayerID, -1, r->Lock != 0,
                 r->Visible != 0);
    Redraw(0);
}

void TObjLayerList::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint at = Ctl_Mouse_Pos(e);
    if (OnMouseMove)
        OnMouseMove(this, Ctl_Shift_State(e), at.x(), at.y());
    if (!(e->buttons() & Qt::LeftButton))
        return;
    setCursor(Qt::ArrowCursor);
    // Lock, eye and text presses never start a drag, and a single row has nothing to change places
    // with.
    if ((m_press_zone == lzRow || m_press_zone == lzThumb) && m_pressed && Row_Count() >= 2 && m_layer_move &&
        (std::abs(at.x() - m_press_point.X) > Drag_Start_Move ||
         std::abs(at.y() - m_press_point.Y) > Drag_Start_Move))
        Start_Drag();
}

void TObjLayerList::mouseReleaseEvent(QMouseEvent*)
{
    m_pressed = false;
}

void TObjLayerList::Start_Drag()
{
    // The drag takes the button's release, so the press ends with it.
    m_pressed = false;
    const TLayerRow* r = Row_Of_Layer(m_press_layer);
    TDragDropImgSrc* src = m_drag_drop->DragSource_Create(
        this, Drag_Source_Text, m_press_layer, r ? r->Icon.get() : nullptr, Point(10, 10), nullptr, 0);
    // Hands out the component's own source object, which dropEvent later compares with to
    // recognise a drag from this list.
    Ctl_Begin_Drag(this, [src](QObject*, TDragObject*& obj) { obj = src; });
}

bool TObjLayerList::Drag_Over(QObject* Source, int X, int Y)
{
    if (OnDebug) {
        const char* source_class = !Source                                  ? ""
                                   : dynamic_cast<TDragDropImgSrc*>(Source) ? "TDragDropImgSrc"
                                                                            : "TDragObject";
        OnDebug(String("Dbg::TObjLayerList,") + source_class + " " + std::to_string(X) + "," +
                std::to_string(Y));
    }
    // The source plays no part in the answer, only in the debug text; dropEvent does the filtering
    // by source.
    return Hit_Test(X, Y).LayerID != -1;
}

void TObjLayerList::dragEnterEvent(QDragEnterEvent* e)
{
    const QPoint at = e->position().toPoint();
    if (Drag_Over(Drag_Object_Of(e->mimeData()), at.x(), at.y()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void TObjLayerList::dragMoveEvent(QDragMoveEvent* e)
{
    const QPoint at = e->position().toPoint();
    if (Drag_Over(Drag_Object_Of(e->mimeData()), at.x(), at.y()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void TObjLayerList::dropEvent(QDropEvent* e)
{
    // Only a row dragged from this list exchanges rows: the pressed layer id means nothing to another drag.
    TDragObject* obj = Drag_Object_Of(e->mimeData());
    if (!obj || obj != m_drag_drop->Source())
        return;
    const QPoint at = e->position().toPoint();
    const TLayerHit hit = Hit_Test(at.x(), at.y());
    TLayerRow* dst = Row_At(hit.Seq);
    TLayerRow* src = Row_Of_Layer(m_press_layer);
    if (hit.LayerID == -1 || hit.LayerID == m_press_layer || !dst || !src)
        return;
    e->acceptProposedAction();
    // Saved first, because the swap overwrites dst->LayerID. Both records keep their links and Seq
    // while icon, id, name and flags cross over, so no renumbering is needed.
    const int dst_layer = dst->LayerID;
    std::swap(src->Icon, dst->Icon);
    std::swap(src->LayerID, dst->LayerID);
    std::swap(src->Name, dst->Name);
    std::swap(src->Lock, dst->Lock);
    std::swap(src->Visible, dst->Visible);
    // dst now holds the dragged layer, so the selection follows it.
    Row_Select(dst->Seq);
    // Layer 5 dropped on layer 2 reports source 5 and target 2. Name and flags are read from src
    // after the swap and so belong to layer 2.
    if (OnChange)
        OnChange(lcSwap, src->Name, m_press_layer, dst_layer, src->Lock != 0, src->Visible != 0);
}

// ---- keys ----

void TObjLayerList::Report(TLayerChg Change, int Seq)
{
    const TLayerRow* r = Row_At(Seq);
    if (!m_change_events || !r || !OnChange)
        return;
    OnChange(Change, r->Name, r->LayerID, -1, r->Lock != 0, r->Visible != 0);
}

bool TObjLayerList::Move_Up()
{
    if (m_selected <= 1)
        return false;
    // The view scrolls only when the selection sits on its first row.
    if (m_selected == m_top && m_top > 1)
        --m_top;
    --m_selected;
    return true;
}

bool TObjLayerList::Move_Down()
{
    if (m_selected >= Row_Count())
        return false;
    // The next row would be the first one below the fully visible rows.
    if (m_selected + 1 == m_top + height() / Row_Pitch)
        ++m_top;
    ++m_selected;
    return true;
}

// Reports before deleting, so the handler can still read the row. Moving m_top back first keeps a
// row in view: with 5 rows and both top and selection at 5, the top becomes 4, the row goes and
// the selection becomes 4. Deleting row 3 of 5 leaves 3 selected, the former row 4.
void TObjLayerList::Key_Delete()
{
    if (!m_layer_delete || Row_Count() == 0)
        return;
    if (m_selected == m_top && m_top > 1)
        --m_top;
    Report(lcDelete, m_selected);
    // The report may have changed the rows; the selection is looked up again.
    if (!Row_At(m_selected))
        return;
    const bool was_last = m_selected == Row_Count();
    Row_Delete(m_selected);
    if (was_last && m_selected > 1)
        --m_selected;
    Redraw(0);
}

void TObjLayerList::Press_Key(int Key)
{
    switch (Key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        Key == Qt::Key_Up ? Move_Up() : Move_Down();
        Report(lcSelect, m_selected);
        break;
    case Qt::Key_Home:
    case Qt::Key_End:
        // Steps past either end do nothing, and one report follows the whole run. From row 1, End
        // gets no further than row 101.
        for (int i = 0; i < Key_Repeat_Home_End; ++i)
            Key == Qt::Key_Home ? Move_Up() : Move_Down();
        Report(lcSelect, m_selected);
        break;
    case Qt::Key_Delete:
        Key_Delete();
        // Key_Delete reports and redraws by itself, and m_keep_scroll_bar stays as it was.
        return;
    default:
        return;
    }
    m_keep_scroll_bar = false;
    Redraw(0);
}

void TObjLayerList::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Delete:
        Press_Key(e->key());
        e->accept();
        return;
    default:
        QWidget::keyPressEvent(e);
    }
}

void TObjLayerList::wheelEvent(QWheelEvent* e)
{
    // One event moves one row whatever its size: a delta of 120 goes up, -120 or 0 goes down.
    Press_Key(e->angleDelta().y() < 1 ? Qt::Key_Down : Qt::Key_Up);
    e->accept();
}
