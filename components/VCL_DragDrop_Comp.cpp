/*
 * Carries a drag in a small floating window that holds the mouse and follows the cursor.
 * Drag_Start fills the shared TDragDrop_Info, shows the window and posts an event; when that event
 * arrives the window grabs the mouse, and from then on its mouse handlers move it, ask OnDragOver
 * about the control below and finally raise OnDrop. Info->Dragging gates the move and release
 * steps and is set by the press, not by Drag_Start.
 */
#include "VCL_DragDrop_Comp.h"

#include <QApplication>
#include <QBitmap>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>

#include "_xGraphics.h"
#include "_xTypes.h"

namespace {

constexpr int Corner_Offset = 10;
constexpr int Alpha_Accept = 200;
constexpr int Alpha_Refuse = 80;
constexpr QRgb See_Through = 0xFF800080; // $800080 as a pixel: red and blue 0x80

QEvent::Type post_down_type()
{
    // registerEventType reserves a new number on each call, so the static keeps one value for both
    // the post and the comparison in event().
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool holds(const QRect& r, QPoint p)
{
    // QRect::right() is left + width - 1, so the far edges are built from the size instead.
    return Geo_Point_In_Rect(Point(p.x(), p.y()),
                             Rect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height()));
}

// p in w's parent's client coordinates.
QWidget* deepest(QWidget* w, QPoint p)
{
    const QPoint inside = p - w->pos();
    const QObjectList& kids = w->children();
    // Qt keeps raised children last in the list, so walking backwards meets the topmost sibling
    // first; the search then goes down into that one alone.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        auto* c = qobject_cast<QWidget*>(*it);
        if (!c || c->isWindow() || !c->isVisible() || !holds(c->geometry(), inside))
            continue;
        return deepest(c, inside);
    }
    return w;
}

} // namespace

QWidget* DragDrop_Find_Target(QPoint Screen, const QWidget* Skip)
{
    QWidget* found = nullptr;
    const QWidget* active = QApplication::activeWindow();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // The floating window lies under the cursor during a drag, so without Skip it could be
        // found itself.
        if (w == Skip || !w->isVisible() || !w->isWindow() || w->windowType() == Qt::Popup ||
            w->windowType() == Qt::ToolTip)
            continue;
        if (!holds(w->frameGeometry(), Screen))
            continue;
        // No stacking order is known here: the active window wins, otherwise the newest.
        if (!found || found != active)
            found = w;
    }
    if (!found)
        return nullptr;
    // The window's children are placed in its client area.
    const QPoint client = found->mapFromGlobal(Screen);
    // A point on the frame, or on client area without a child, yields the window itself.
    QWidget* result = found;
    const QObjectList& kids = found->children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        auto* c = qobject_cast<QWidget*>(*it);
        if (!c || c->isWindow() || !c->isVisible() || !holds(c->geometry(), client))
            continue;
        result = deepest(c, client);
        break;
    }
    return result;
}

// ---- TDragForm ----

TDragForm::TDragForm(QWidget* Owner)
    : TForm(Owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("DragForm"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Showing the window leaves the program's active window active, which DragDrop_Find_Target
    // prefers among overlapping ones.
    setAttribute(Qt::WA_ShowWithoutActivating);
    Bmp_New(m_picture);
    SetAlphaBlendValue(Alpha_Accept);
}

TDragForm::~TDragForm()
{
    // The override cursor belongs to the whole application and would outlive this window.
    if (m_override_cursor)
        QApplication::restoreOverrideCursor();
    Bmp_Free(m_picture);
}

void TDragForm::Set_Picture(const TBitmap& Picture)
{
    m_picture->Assign(Picture);
    Bmp_Force32(m_picture);
    const QImage& img = m_picture->Image();
    // Format_RGB32 gives pixels alpha 0xFF, which See_Through carries as well, so equal colours
    // match; the matching pixels are cut out of the window's shape.
    if (!img.isNull())
        setMask(QBitmap::fromImage(
            img.convertToFormat(QImage::Format_RGB32).createMaskFromColor(See_Through, Qt::MaskInColor)));
    update();
}

void TDragForm::SetAlphaBlendValue(int Value)
{
    m_alpha = std::clamp(Value, 0, 255);
    setWindowOpacity(m_alpha / 255.0);
}

void TDragForm::Post_Mouse_Down()
{
    QCoreApplication::postEvent(this, new QEvent(post_down_type()));
}

void TDragForm::Drag_Cancel()
{
    if (Info)
        Info->Dragging = false;
    // A cancel can come before the posted press has grabbed the mouse, and then there is nothing
    // to release.
    if (mouseGrabber() == this)
        releaseMouse();
    hide();
    Set_Screen_Cursor(false);
}

void TDragForm::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_picture && !m_picture->Empty())
        p.drawImage(0, 0, m_picture->Image());
}

bool TDragForm::event(QEvent* e)
{
    if (e->type() == post_down_type()) {
        // A drag cancelled before its press arrived stays over.
        if (!isVisible())
            return true;
        // The drag began in another control, so the window must grab the mouse to receive the
        // moves and the release.
        grabMouse();
        Mouse_Down(QCursor::pos());
        return true;
    }
    return TForm::event(e);
}

void TDragForm::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        Mouse_Down(e->globalPosition().toPoint());
}

void TDragForm::mouseMoveEvent(QMouseEvent* e)
{
    Mouse_Move(e->globalPosition().toPoint());
}

void TDragForm::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        Mouse_Up(e->globalPosition().toPoint());
}

void TDragForm::Set_Screen_Cursor(bool Drag)
{
    // Qt stacks override cursors and Mouse_Move calls this repeatedly; the flag keeps at most one
    // entry of this window on the stack.
    if (Drag && !m_override_cursor) {
        QApplication::setOverrideCursor(Qt::DragCopyCursor);
        m_override_cursor = true;
    } else if (!Drag && m_override_cursor) {
        QApplication::restoreOverrideCursor();
        m_override_cursor = false;
    }
}

void TDragForm::Mouse_Down(QPoint Screen)
{
    if (!Info)
        return;
    Info->Dragging = true;
    Info->CursorX = Screen.x();
    Info->CursorY = Screen.y();
    Set_Screen_Cursor(true);
    if (OnDebug)
        OnDebug("MouseDown");
}

void TDragForm::Mouse_Move(QPoint Screen)
{
    if (!Info || !Info->Dragging)
        return;
    // The window moves by the cursor's distance from the press point: with StartX 290 and the
    // press at 300, a cursor at 340 gives 290 + 340 - 300 = 330.
    Info->Left = Info->StartX + Screen.x() - Info->CursorX;
    Info->Top = Info->StartY + Screen.y() - Info->CursorY;
    move(Info->Left, Info->Top);
    QWidget* target = DragDrop_Find_Target(Screen, this);
    if (!target) {
        SetAlphaBlendValue(Alpha_Refuse);
        Set_Screen_Cursor(false);
        return;
    }
    // Acceptance is the default, so without a handler a found control accepts.
    bool accept = true;
    const QPoint at = target->mapFromGlobal(Screen);
    if (OnDragOver)
        OnDragOver(Info, target, Point(at.x(), at.y()), accept);
    SetAlphaBlendValue(accept ? Alpha_Accept : Alpha_Refuse);
    Set_Screen_Cursor(accept);
}

void TDragForm::Mouse_Up(QPoint Screen)
{
    if (!Info || !Info->Dragging)
        return;
    // The mouse, the window and the cursor are given back before OnDrop runs, so the handler does
    // not work under a grabbed mouse.
    Info->Dragging = false;
    releaseMouse();
    hide();
    Set_Screen_Cursor(false);
    QWidget* target = DragDrop_Find_Target(Screen, this);
    TPoint at;
    if (target) {
        const QPoint p = target->mapFromGlobal(Screen);
        at = Point(p.x(), p.y());
    }
    // Raised with a null target over no window, and also after OnDragOver refused, so the handler
    // must check for both.
    if (OnDrop)
        OnDrop(Info, target, at);
}

// ---- TDragDrop_Comp ----

TDragDrop_Comp::TDragDrop_Comp(QObject* Owner) : QObject(Owner), m_form(std::make_unique<TDragForm>())
{
    // The window points to m_info, and m_info to m_files. m_form is declared last and so destroyed
    // first, while both still exist.
    m_info.Source.Files = &m_files;
    m_info.Form = m_form.get();
    m_form->Info = &m_info;
    // These callbacks look up the component's handlers when they run, so handlers may be assigned
    // after construction.
    m_form->OnDebug = [this](const String& m) {
        if (OnDebug)
            OnDebug(m);
    };
    m_form->OnDragOver = [this](pDragDrop_Info p, QWidget* t, TPoint xy, bool& a) {
        if (OnDragOver)
            OnDragOver(p, t, xy, a);
    };
    m_form->OnDrop = [this](pDragDrop_Info p, QWidget* t, TPoint xy) {
        if (OnDrop)
            OnDrop(p, t, xy);
    };
}

TDragDrop_Comp::~TDragDrop_Comp()
{
    m_info.Active = false;
}

void TDragDrop_Comp::Drag_Start(QWidget* Control, const TBitmap& Picture, int Value, const String& Text,
                                const TStringList* Files)
{
    const QPoint cursor = QCursor::pos();
    const QPoint start = cursor - QPoint(Corner_Offset, Corner_Offset);
    // Without a Control the origin is (0, 0), and the offsets equal the start point.
    const QPoint origin = Control ? Control->mapToGlobal(QPoint(0, 0)) : QPoint();
    m_info.Active = true;
    m_info.StartX = m_info.Left = start.x();
    m_info.StartY = m_info.Top = start.y();
    m_info.OffsetX = start.x() - origin.x();
    m_info.OffsetY = start.y() - origin.y();
    m_info.Dragging = false;
    m_info.CursorX = start.x();
    m_info.CursorY = start.y();
    m_info.Source.Control = Control;
    m_info.Source.Value = Value;
    m_info.Source.Text = Text;
    // A copy, so the caller's list need not outlive this call.
    m_files = Files ? *Files : TStringList();
    m_form->Set_Picture(Picture);
    // An empty picture still gets a 1x1 window, which can be shown and grab the mouse.
    m_form->resize(std::max(1, Picture.Width()), std::max(1, Picture.Height()));
    m_form->move(start);
    m_form->show();
    // Posted after show(), because event() drops the press while the window is hidden.
    m_form->Post_Mouse_Down();
}

void TDragDrop_Comp::Drag_Cancel()
{
    m_form->Drag_Cancel();
    m_info.Active = false;
}
