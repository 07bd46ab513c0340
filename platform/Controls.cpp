/*
 * Docks widgets along the edges of their parent and translates Qt mouse events into the layer's
 * own values. The alignment is kept as a dynamic property on the control, and a helper object
 * owned by the parent watches the parent and its aligned children through event filters. Every
 * relevant event leads to a new placement of all aligned children. Placing them raises resize
 * events that come back to the same helper, so it guards against re-entry.
 */
#include "Controls.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

const char* const ALIGN_PROPERTY = "qnAlign";

// One per parent that has aligned children: it re-docks them when the parent or one of them changes.
class Aligner : public QObject
{
public:
    explicit Aligner(QWidget* parent) : QObject(parent), m_parent(parent)
    {
        // Of finds the helper by this name. The class declares no meta-object of its own, so the
        // type alone would match other child objects.
        setObjectName(QStringLiteral("qnAligner"));
        parent->installEventFilter(this);
    }

    void Realign()
    {
        if (!m_parent)
            return;
        // A child that changes its own size while being placed (a bar taking a second row as it narrows)
        // asks again from inside the pass: the pass runs once more, or the child keeps its old edge and an
        // aligned-bottom panel grows past the window's bottom.
        if (m_busy) {
            m_again = true;
            return;
        }
        m_busy = true;
        // The limit of four rounds stops a child that changes its size at every placement from
        // looping forever; the last placement then stands.
        for (int round = 0; round < 4; ++round) {
            m_again = false;
            Place();
            if (!m_again)
                break;
        }
        m_busy = false;
    }

    // Each placed child cuts its strip off r, and later ones share what is left. In a 200 by 100
    // area, a top bar 20 high and a left panel 50 wide leave the client 150 by 80 at (50, 20).
    void Place()
    {
        QRect r = m_parent->contentsRect();
        for (TAlign pass : {alTop, alBottom, alLeft, alRight, alClient}) {
            for (QObject* o : m_parent->children()) {
                auto* w = qobject_cast<QWidget*>(o);
                // A child not yet shown is shown with its parent; only one hidden on purpose takes no room.
                if (!w || w->isWindow() || Ctl_Align(w) != pass ||
                    (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide)))
                    continue;
                switch (pass) {
                case alTop:
                    w->setGeometry(r.left(), r.top(), r.width(), w->height());
                    // The height is read again after the placement, because size limits or the
                    // child's own resize handling may have changed it.
                    r.setTop(r.top() + w->height());
                    break;
                case alBottom:
                    // QRect::bottom() is the last row inside, hence the + 1: with rows 0 to 99 and
                    // a height of 30 the child starts at 70, and the new bottom is 69.
                    w->setGeometry(r.left(), r.bottom() + 1 - w->height(), r.width(), w->height());
                    r.setBottom(r.bottom() - w->height());
                    break;
                case alLeft:
                    w->setGeometry(r.left(), r.top(), w->width(), r.height());
                    r.setLeft(r.left() + w->width());
                    break;
                case alRight:
                    w->setGeometry(r.right() + 1 - w->width(), r.top(), w->width(), r.height());
                    r.setRight(r.right() - w->width());
                    break;
                default:
                    // r is not reduced here, so several client children lie on top of each other.
                    // The sizes are held at 0 when the edge children have used up all the room.
                    w->setGeometry(r.left(), r.top(), std::max(0, r.width()), std::max(0, r.height()));
                    break;
                }
            }
        }
    }

    static Aligner* Of(QWidget* parent)
    {
        auto* a = parent->findChild<Aligner*>(QStringLiteral("qnAligner"), Qt::FindDirectChildrenOnly);
        return a ? a : new Aligner(parent);
    }

protected:
    bool eventFilter(QObject* obj, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        // Reaches the parent when a child leaves, so the others can close the gap.
        case QEvent::ChildRemoved:
            Realign();
            break;
        case QEvent::ParentChange:
            // The event arrives after the move, so parentWidget() is already the new parent. The
            // test against m_parent leaves out the watched parent itself being moved.
            if (auto* w = qobject_cast<QWidget*>(obj); w && w != m_parent && w->parentWidget()) {
                Aligner* next = Of(w->parentWidget());
                // The filter goes over to the new parent's helper, or the old one would keep
                // reacting to a child it no longer places. Then both parents are laid out again.
                w->removeEventFilter(this);
                w->installEventFilter(next);
                next->Realign();
                Realign();
            }
            break;
        default:
            break;
        }
        // The events are only observed, so they still reach their target.
        return false;
    }

private:
    // Becomes null when the widget is destroyed, which Realign checks first.
    QPointer<QWidget> m_parent;
    bool m_busy = false;
    bool m_again = false;
};

} // namespace

void Ctl_Set_Align(QWidget* control, TAlign align)
{
    if (!control)
        return;
    const TAlign old = Ctl_Align(control);
    control->setProperty(ALIGN_PROPERTY, static_cast<int>(align));
    QWidget* parent = control->parentWidget();
    if (!parent)
        return;
    Aligner* a = Aligner::Of(parent);
    // The filter changes only between aligned and not aligned; going from alTop to alLeft keeps
    // it.
    if (old == alNone && align != alNone)
        control->installEventFilter(a);
    else if (old != alNone && align == alNone)
        control->removeEventFilter(a);
    // Needed for alNone too, so that the siblings take over the freed room.
    a->Realign();
}

TAlign Ctl_Align(const QWidget* control)
{
    if (!control)
        return alNone;
    const QVariant v = control->property(ALIGN_PROPERTY);
    const int a = v.isValid() ? v.toInt() : 0;
    // A missing property or a number outside the enum reads as alNone.
    return a >= alNone && a <= alClient ? static_cast<TAlign>(a) : alNone;
}

TMouseButton Ctl_Mouse_Button(const QMouseEvent* e)
{
    switch (e->button()) {
    case Qt::RightButton:
        return mbRight;
    case Qt::MiddleButton:
        return mbMiddle;
    default:
        return mbLeft;
    }
}

TShiftState Ctl_Shift_State(const QMouseEvent* e, bool double_click)
{
    TShiftState s = 0;
    const Qt::KeyboardModifiers m = e->modifiers();
    if (m & Qt::ShiftModifier)
        s |= ssShift;
    if (m & Qt::AltModifier)
        s |= ssAlt;
    if (m & Qt::ControlModifier)
        s |= ssCtrl;
    // These are the buttons still held, so on a release the button just let go is not among them.
    const Qt::MouseButtons b = e->buttons();
    if (b & Qt::LeftButton)
        s |= ssLeft;
    if (b & Qt::RightButton)
        s |= ssRight;
    if (b & Qt::MiddleButton)
        s |= ssMiddle;
    if (double_click)
        s |= ssDouble;
    return s;
}

QPoint Ctl_Mouse_Pos(const QMouseEvent* e)
{
    const QPointF p = e->position();
    // A plain cast would turn -0.4 into 0, inside the widget; floor gives -1.
    return QPoint(static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y())));
}
