/*
 * Window-level helpers on Qt widgets that place, cover, disable and move forms, cut text to a
 * width and forward mouse input. Covers, the embedded progress dialog and busy mode work in pairs:
 * the first call leaves what the second needs in the caller's record or pointer, in a property of
 * the widget or in the one BusyState kept here. Both kinds of cover choose their form through
 * Sys_Parent_Form_Or_Self, so an embedded form is covered without its host window. Modal showing
 * and busy mode share Sys_Disable_Task_Windows, whose list has to go back to
 * Sys_Enable_Task_Windows.
 */
#include "_xSystem_Win_Forms.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVariant>
#include <QWindow>

#include <cmath>

#include "Controls.h"
#include "Font.h"
#include "Forms.h"
#include "Graphics.h"
#include "_xGraphics.h"
#include "_xSystem_Win.h"

namespace {

constexpr int Place_Bottom_Gap = 40;
constexpr int Place_Side_Gap = 20;
constexpr int Parent_Walk_Limit = 101;
constexpr uint8_t Shade_Alpha = 100;
constexpr int Window_Text_Max = 255;
constexpr int Label_Fit_Margin = 16;
constexpr const char* Tag_Parent = "qn_embed_parent"; // the property that keeps an embedded dialog's parent

// The shade over an embedded form: its half-transparent colour painted over what lies below it.
class ShadeCover : public QWidget
{
public:
    explicit ShadeCover(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The alpha comes from the palette colour Sys_Shade_Show sets; window opacity has no
        // effect on a child widget, so the blending has to happen here.
        p.fillRect(rect(), palette().color(QPalette::Window));
    }
};
constexpr const char* Auto_Scroll = "AutoScroll";

// Under the default rounding mode a half goes to the even neighbour: 49.5 gives 50, and so does
// 50.5.
int round_even(double v)
{
    return static_cast<int>(std::nearbyint(v));
}

// Each flag guards one step of Sys_Busy_Mode, so a repeated call neither stacks a second wait
// cursor nor replaces the list of disabled windows. The QPointer turns null if the focused widget
// is destroyed meanwhile.
struct BusyState
{
    QPointer<QWidget> focus;
    TTaskWindowList tasks;
    bool holding_tasks = false;
    bool cursor = false;
};

BusyState& busy()
{
    static BusyState b;
    return b;
}

// Without a widget or its screen the primary screen counts, and 768 when there is no screen at
// all.
int screen_height_of(QWidget* w)
{
    const QScreen* s = w && w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 768;
}

Qt::MouseButton qt_button(TMouseButton b)
{
    switch (b) {
    case mbRight:
        return Qt::RightButton;
    case mbMiddle:
        return Qt::MiddleButton;
    default:
        return Qt::LeftButton;
    }
}

} // namespace

// Compares whole windows, so a control on an embedded form counts as active whenever the host
// window is.
bool Sys_Form_Active(QWidget* Control)
{
    if (!Control)
        return false;
    QWidget* form = Control->window();
    return form && form == QApplication::activeWindow();
}

// A test of geometry alone: a control 100 wide accepts x 0 to 99, even where another widget covers
// it.
bool Sys_Cursor_In_Control(QWidget* Control)
{
    if (!Control)
        return false;
    const QPoint p = Control->mapFromGlobal(QCursor::pos());
    return p.x() >= 0 && p.x() < Control->width() && p.y() >= 0 && p.y() < Control->height();
}

QWidget* Sys_Parent_Form_Or_Self(QWidget* Control)
{
    if (!Control)
        return nullptr;
    // A form embedded in another window (the editor in the main window) is the form of its controls: a
    // cover over it leaves the rest of the window, its bar and its close button, answering.
    for (QWidget* w = Control; w; w = w->parentWidget())
        if (dynamic_cast<TForm*>(w) || w->isWindow())
            return w;
    return Control->window();
}

// With C at (100, 100), a control of 400 x 300 and a form of 200 x 100, the centre is (300, 250)
// and the form goes to (200, 200). Mode 1 makes left 120, mode 2 makes it 280; top is the same in
// all modes. On a screen 300 high, 200 + 100 + 40 passes the bottom, so top becomes 160.
QPoint Sys_Form_Place_Pos(QPoint C, QSize Control, QSize Form, int ScreenHeight, uint8_t Mode)
{
    const int cx = round_even(C.x() + Control.width() / 2.0), cy = round_even(C.y() + Control.height() / 2.0);
    int left = round_even(cx - Form.width() / 2.0);
    int top = round_even(cy - Form.height() / 2.0);
    if (top + Form.height() + Place_Bottom_Gap > ScreenHeight)
        top = ScreenHeight - Form.height() - Place_Bottom_Gap;
    if (Mode == 1)
        left = C.x() + Place_Side_Gap;
    else if (Mode == 2)
        left = C.x() + Control.width() - Form.width() - Place_Side_Gap;
    return QPoint(left, top);
}

void Sys_Form_Place_Over(QWidget* Control, QWidget* Form, uint8_t Mode)
{
    if (!Control || !Form)
        return;
    const QPoint c = Control->mapToGlobal(QPoint(0, 0));
    // The frame geometry includes the title bar and borders, so the gap at the bottom is kept for
    // the whole window.
    Form->move(Sys_Form_Place_Pos(c, Control->size(), Form->frameGeometry().size(), screen_height_of(Control),
                                  Mode));
}

TTaskWindowList Sys_Disable_Task_Windows(QWidget* Skip)
{
    TTaskWindowList list;
    // Windows that are already disabled stay out of the list, so enabling it later does not wake a
    // window that something else had disabled.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != Skip && w->isVisible() && w->isEnabled()) {
            w->setEnabled(false);
            list.emplace_back(w);
        }
    return list;
}

void Sys_Enable_Task_Windows(TTaskWindowList& List)
{
    // A window destroyed in the meantime reads as null here and is skipped.
    for (const QPointer<QWidget>& w : List)
        if (w)
            w->setEnabled(true);
    List.clear();
}

int Sys_Show_Modal_On_Top(TForm* Form)
{
    if (!Form)
        return 0;
    const uint8_t os = Sys_Info.OS;
    const bool disable = os == 9 || os == 11 || os == 12 || os == 13;
    TTaskWindowList list;
    if (disable)
        list = Sys_Disable_Task_Windows(nullptr);
    const Qt::WindowFlags style = Form->windowFlags();
    // Changing the flags hides a visible widget in Qt, so this comes before ShowModal and the old
    // flags return only after it.
    Form->setWindowFlags(style | Qt::WindowStaysOnTopHint);
    const int result = Form->ShowModal();
    Form->setWindowFlags(style);
    if (disable)
        Sys_Enable_Task_Windows(list);
    return result;
}

// Climbs through parents across window borders, so for an owned dialog the topmost owner is
// raised, not the dialog's own window. The step limit ends the walk on very deep chains, and then
// nothing is raised.
void Sys_Bring_To_Front(QWidget* Control)
{
    QWidget* w = Control;
    for (int i = 0; w && w->parentWidget() && i < Parent_Walk_Limit; ++i)
        w = w->parentWidget();
    if (!w || w->parentWidget())
        return; // no top reached
    w->activateWindow();
    w->raise();
}

void Sys_Freeze_Picture(QWidget* Control, TBitmap& Bmp)
{
    Bmp.SetImage(Control->grab().toImage().convertToFormat(QImage::Format_ARGB32));
    Bmp_Force32(&Bmp);
    Bmp_Tint_Rect(&Bmp, Rect(0, 0, Bmp.Width() - 1, Bmp.Height() - 1), 0x808080);
}

void Sys_Freeze_Show(TFreezeRecord& Rec, QWidget* Control)
{
    if (!Control)
        return;
    QWidget* form = Sys_Parent_Form_Or_Self(Control);
    TBitmap bmp;
    // The picture is taken before the cover exists; otherwise the cover would be in it.
    Sys_Freeze_Picture(form, bmp);
    auto* cover = new QWidget(form);
    cover->setWindowFlags(Qt::Widget | Qt::FramelessWindowHint);
    auto* image = new QLabel(cover);
    image->setPixmap(QPixmap::fromImage(bmp.Image()));
    image->setGeometry(0, 0, form->width(), form->height());
    cover->setGeometry(0, 0, form->width(), form->height());
    Rec.Cover = cover;
    Rec.Image = image;
    // The setting is saved and switched off while the form is covered; Sys_Freeze_Hide puts it
    // back.
    Rec.AutoScroll = form->property(Auto_Scroll).toBool();
    form->setProperty(Auto_Scroll, false);
    cover->show();
    cover->raise();
}

void Sys_Freeze_Hide(TFreezeRecord& Rec)
{
    if (!Rec.Cover)
        return;
    // The image is a child of the cover, so it goes first: deleting the cover would delete it too.
    // The form is likewise reached through the cover, so its setting is restored before the cover
    // is deleted.
    delete Rec.Image;
    Rec.Image = nullptr;
    if (QWidget* form = Rec.Cover->parentWidget())
        form->setProperty(Auto_Scroll, Rec.AutoScroll);
    delete Rec.Cover;
    Rec.Cover = nullptr;
}

void Sys_Shade_Show(QWidget*& Cover, QWidget* Control)
{
    if (!Control)
        return;
    QWidget* form = Sys_Parent_Form_Or_Self(Control);
    if (!form->isWindow()) {
        // An embedded form is shaded inside its window, which goes on answering around it.
        Cover = new ShadeCover(form);
        QPalette pal = Cover->palette();
        pal.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80, Shade_Alpha));
        Cover->setPalette(pal);
        Cover->setGeometry(form->rect());
        Cover->show();
        Cover->raise();
        return;
    }
    // A top-level form gets a separate window without a parent, laid over its client area. Its
    // colour is opaque and the window opacity, 100 / 255 or about 0.39, makes it translucent.
    Cover = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    // Closing the window must not free it, because the caller's pointer stays in use until
    // Sys_Shade_Hide deletes it.
    Cover->setAttribute(Qt::WA_DeleteOnClose, false);
    Cover->setAutoFillBackground(true);
    QPalette pal = Cover->palette();
    pal.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    Cover->setPalette(pal);
    Cover->setWindowOpacity(Shade_Alpha / 255.0);
    Cover->setGeometry(form->geometry().left(), form->geometry().top(), form->width(), form->height());
    Cover->show();
}

void Sys_Shade_Hide(QWidget*& Cover)
{
    delete Cover;
    Cover = nullptr;
}

// Mode 0 depends on an earlier mode 1, which stores the former parent in a property of Progress.
// Without a stored parent, Progress becomes a top-level window.
void Sys_Embed_Progress(QWidget* Host, QWidget* Progress, uint8_t Mode, bool NoShow)
{
    if (!Host || !Progress)
        return;
    if (Mode == 1) {
        Progress->setProperty(Tag_Parent,
                              QVariant::fromValue(static_cast<QObject*>(Progress->parentWidget())));
        // Reparenting hides the widget in Qt, so it has to be shown explicitly afterwards.
        Progress->setParent(Host, Qt::Widget | Qt::FramelessWindowHint);
        Progress->move(round_even((Host->width() - Progress->width()) / 2.0),
                       round_even((Host->height() - Progress->height()) / 2.0));
        if (!NoShow)
            Progress->show();
    } else if (Mode == 0) {
        Progress->move(-10000, Progress->y());
        Progress->hide();
        auto* parent = qobject_cast<QWidget*>(Progress->property(Tag_Parent).value<QObject*>());
        Progress->setParent(parent, parent ? Qt::Widget : Qt::Window);
    }
}

// Direct children are enough, since Qt passes the disabled state down to their descendants. No
// earlier state is recorded: Enabled true turns on each child that passes the test.
void Sys_Enable_Children(QWidget* Control, bool Enabled)
{
    if (!Control)
        return;
    for (QWidget* c : Control->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!c->isHidden() && !c->isWindow()) // the controls whose Visible is set
            c->setEnabled(Enabled);
}

// Calls do not nest: one mode 0 ends the busy state however often mode 1 ran. Mode 0 needs the
// same DisableTasks as mode 1, because the windows are released only under the same condition.
void Sys_Busy_Mode(QWidget* Form, uint8_t Mode, bool DisableTasks)
{
    BusyState& b = busy();
    const bool tasks = Sys_Info.IE == 3 || DisableTasks;
    if (Mode == 1) {
        if (!b.cursor) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            b.cursor = true;
        }
        // Read before the children are disabled, as a disabled widget loses the focus.
        b.focus = QApplication::focusWidget();
        Sys_Enable_Children(Form, false);
        if (tasks && !b.holding_tasks) {
            b.tasks = Sys_Disable_Task_Windows(nullptr);
            b.holding_tasks = true;
        }
    } else if (Mode == 0) {
        if (b.cursor) {
            QApplication::restoreOverrideCursor();
            b.cursor = false;
        }
        if (tasks && b.holding_tasks) {
            Sys_Enable_Task_Windows(b.tasks);
            b.holding_tasks = false;
        }
        Sys_Enable_Children(Form, true);
        // Only an enabled widget can take the focus, so this follows the enabling of windows and
        // children.
        if (b.focus)
            b.focus->setFocus();
        b.focus = nullptr;
    }
}

bool Sys_Busy_Active()
{
    return busy().cursor;
}

void Sys_Window_State(QWidget* Form, TWindowStateRecord& Rec, uint8_t Mode)
{
    if (!Form)
        return;
    switch (Mode) {
    case 0:
        Rec.Kind = 0;
        Form->showNormal();
        break;
    case 1:
        Rec.Kind = 1;
        Form->window()->showMinimized();
        break;
    case 2: {
        const QRect g = Form->geometry();
        // Right and bottom are exclusive: left 10 and width 100 store 110, where QRect::right()
        // would give 109. The bounds are read before maximising changes them.
        Rec.Bounds = Rect(g.left(), g.top(), g.left() + g.width(), g.top() + g.height());
        Rec.Kind = 2;
        Form->showMaximized();
        break;
    }
    default:
        break;
    }
}

// The available geometry leaves out panels and docks; without any screen the result is an empty
// rectangle.
QRect Sys_Monitor_Work_Area(QWidget* Window)
{
    const QScreen* s = Window && Window->screen() ? Window->screen() : QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect();
}

void Sys_Drag_Window(QWidget* Form)
{
    if (!Form)
        return;
    // A widget still holding the mouse grab would keep the pointer events from the window system's
    // move.
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    // The handle is null until the native window has been created, and then nothing moves.
    if (QWindow* w = Form->window()->windowHandle())
        w->startSystemMove();
}

String Sys_Window_Text(QWidget* Window)
{
    // The limit counts UTF-16 units before the conversion, so the UTF-8 result can have more than
    // 255 bytes.
    return Window ? Window->windowTitle().left(Window_Text_Max).toStdString() : String();
}

QWidget* Sys_Top_Window(QWidget* Window)
{
    return Window ? Window->window() : nullptr;
}

QSize Sys_Text_Extent_W(const QFont& Font, const QString& Text)
{
    const QFontMetrics fm(Font);
    return QSize(fm.horizontalAdvance(Text), fm.height());
}

// With characters 10 wide and Width 35, "ABCDEF" first overflows at "ABCD"; the last fitting
// prefix "ABC" loses its C and the result is "AB..". If the first or second character already
// overflows, only ".." remains. The width of the dots is not measured.
QString Sys_Text_Fit(const QFont& Font, const QString& Text, int Width)
{
    const QFontMetrics fm(Font);
    if (fm.horizontalAdvance(Text) < Width)
        return Text;
    // Prefixes grow by whole characters: a surrogate pair is one character and is never split.
    std::vector<int> ends;
    for (int i = 0; i < Text.size(); ++i) {
        if (Text[i].isHighSurrogate() && i + 1 < Text.size())
            ++i;
        // Holds the end of each prefix in UTF-16 units: one letter, a surrogate pair and another
        // letter give 1, 3 and 4.
        ends.push_back(i + 1);
    }
    for (size_t k = 0; k < ends.size(); ++k)
        if (fm.horizontalAdvance(Text.left(ends[k])) > Width) {
            const int keep = k >= 2 ? ends[k - 2] : 0; // the previous prefix less its last character
            return Text.left(keep) + QStringLiteral("..");
        }
    return Text;
}

void Sys_Text_Out_Fit(TCanvas* Canvas, const TFont& Font, TPoint Point, int Width, const String& Text,
                      uint8_t Align)
{
    if (!Canvas)
        return;
    const QFont qf = Font.QtFont();
    const QFontMetrics fm(qf);
    const QString text = QString::fromStdString(Text);
    const int tw = fm.horizontalAdvance(text);
    QString shown = text;
    int x = Point.X;
    // Align matters only for text narrower than Width; for 60 in 100, x is 40 right-aligned and 20
    // centred. Other text goes through Sys_Text_Fit and starts at Point.X.
    if (tw < Width) {
        if (Align == 1)
            x = Width - tw;
        else if (Align == 2)
            x = round_even((Width - tw) / 2.0);
    } else {
        shown = Sys_Text_Fit(qf, text, Width);
    }
    QPainter* p = Canvas->Painter();
    p->setFont(qf);
    p->setPen(Font.QtColor());
    // drawText takes the baseline, so the ascent is added to make Point.Y the top of the line.
    p->drawText(x, Point.Y + fm.ascent(), shown);
    Canvas->Release();
}

String Sys_Label_Text_Fit(QLabel* Label, const String& Text)
{
    if (!Label)
        return Text;
    const QString t = QString::fromStdString(Text);
    // A label narrower than the margin gives a negative limit, and any text with visible width
    // then becomes "..".
    const int limit = Label->width() - Label_Fit_Margin;
    if (QFontMetrics(Label->font()).horizontalAdvance(t) < limit)
        return Text;
    return Sys_Text_Fit(Label->font(), t, limit).toStdString();
}

// Clears Target as well, so the target has to be set after this call; until then Sys_Mouse_Relay
// forwards nothing.
void Sys_Mouse_Relay_Init(TMouseRelay& Relay)
{
    Relay = TMouseRelay{};
}

// X and Y are in the target's own coordinates. A move or release is forwarded only after a press
// has set Captured.
bool Sys_Mouse_Relay(uint8_t Kind, TMouseButton Button, TShiftState Shift, int X, int Y, TMouseRelay& Relay)
{
    if (!Relay.Target)
        return false;
    Qt::KeyboardModifiers mods;
    if (Shift & ssShift)
        mods |= Qt::ShiftModifier;
    if (Shift & ssCtrl)
        mods |= Qt::ControlModifier;
    if (Shift & ssAlt)
        mods |= Qt::AltModifier;
    const Qt::MouseButton b = qt_button(Button);
    const QPointF at(X, Y);
    const QPointF global = Relay.Target->mapToGlobal(at);
    switch (Kind) {
    case 0: {
        // sendEvent runs the target's handler before it returns, so Captured is already up to date
        // for a handler that calls back into the relay.
        Relay.Captured = true;
        QMouseEvent e(QEvent::MouseButtonPress, at, global, b, b, mods);
        QApplication::sendEvent(Relay.Target, &e);
        return true;
    }
    case 1: {
        if (!Relay.Captured)
            return false;
        // Qt expects no causing button on a move, only the held one; on a release the causing
        // button is given and none is held.
        QMouseEvent e(QEvent::MouseMove, at, global, Qt::NoButton, b, mods);
        QApplication::sendEvent(Relay.Target, &e);
        return true;
    }
    case 2: {
        if (!Relay.Captured)
            return false;
        Relay.Captured = false;
        QMouseEvent e(QEvent::MouseButtonRelease, at, global, b, Qt::NoButton, mods);
        QApplication::sendEvent(Relay.Target, &e);
        return true;
    }
    default:
        return false;
    }
}

// The band lies at the left edge, centred vertically in the area, with its borders included. A
// band of 40 x 60 in an area 100 high starts at d = 20 and takes x 0 to 40 and y 20 to 80.
bool Sys_Point_In_Left_Band(TPoint P, TPoint Band, TPoint Area)
{
    const int d = round_even((Area.Y - Band.Y) / 2.0);
    return P.X >= 0 && P.X <= Band.X && P.Y >= d && P.Y <= d + Band.Y;
}
