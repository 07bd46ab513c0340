/*
 * Routes a widget's Qt events and hand-made messages through a stack of replaceable procedures. A
 * Chain, kept as a child object of the widget, filters its events, turns the mirrored ones into a
 * TMessage and runs that from the newest procedure down; a procedure calls its Old to let the
 * message go further. The path ends in default_handling, which itself acts on scroll messages
 * alone; for a mirrored event, getting there means that Qt may process the event. Ctl_Perform
 * enters the same path at once, Ctl_PostMessage later through a Poster and the event loop. Both
 * helpers are destroyed with their widget.
 */
#include "WndProc.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QWidget>

#include <vector>

namespace {

// Chain::Of finds the chain by this name alone: Chain declares no Q_OBJECT, so findChild sees it
// as a plain QObject. No other direct child of a control may carry the name.
const char* const CHAIN_NAME = "qnWndProcChain";

// The platform's own handling of the messages that mirror no Qt event.
void default_handling(QWidget* w, TMessage& m)
{
    if (m.Msg != WM_VSCROLL && m.Msg != WM_HSCROLL)
        return;
    auto* area = qobject_cast<QAbstractScrollArea*>(w);
    // When w is itself a scroll bar, either message moves it, whatever its orientation; for a
    // scroll area the message picks the bar.
    QScrollBar* bar = qobject_cast<QScrollBar*>(w);
    if (area)
        bar = m.Msg == WM_VSCROLL ? area->verticalScrollBar() : area->horizontalScrollBar();
    if (!bar)
        return;
    switch (LoWord(m.WParam)) {
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        // The high word counts from 0 while the bar counts from its minimum: with a minimum of 10,
        // position 25 sets the value 35. setValue clamps what lies outside the range.
        bar->setValue(bar->minimum() + HiWord(m.WParam));
        break;
    case SB_LINEUP:
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        break;
    case SB_LINEDOWN:
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        break;
    case SB_PAGEUP:
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        break;
    case SB_PAGEDOWN:
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        break;
    case SB_TOP:
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        break;
    case SB_BOTTOM:
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        break;
    default:
        break;
    }
}

// The replaced procedures of one control, the newest last. It watches the control (and a scroll area's
// viewport, which receives its paints and presses) to turn Qt events into the mirrored messages.
class Chain : public QObject
{
public:
    explicit Chain(QWidget* w) : QObject(w), m_widget(w)
    {
        setObjectName(QLatin1String(CHAIN_NAME));
        w->installEventFilter(this);
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
            // A scroll area paints through its viewport and its own bars; each paint is the area's.
            m_viewport = area->viewport();
            // Qt runs the filter installed last first, so this one sees the viewport's events
            // before the scroll area's own filter and can hold them back from it.
            m_viewport->installEventFilter(this);
            m_vbar = area->verticalScrollBar();
            m_hbar = area->horizontalScrollBar();
            for (QWidget* bar : {m_vbar.data(), m_hbar.data()})
                if (bar)
                    bar->installEventFilter(this);
        }
    }

    // With create false, a control that was never hooked yields null and gets no event filter.
    static Chain* Of(QWidget* w, bool create)
    {
        auto* c = w->findChild<Chain*>(QLatin1String(CHAIN_NAME), Qt::FindDirectChildrenOnly);
        return c || !create ? c : new Chain(w);
    }

    uint32_t Add(TWndMethod proc)
    {
        // The counter is shared by all chains and starts at 1, so a handle matches in one
        // control's chain at most, and 0 stays free to mean "the newest" in Call_Below.
        const uint32_t h = ++s_next_handle;
        m_procs.push_back({h, std::move(proc)});
        return h;
    }

    bool Remove(uint32_t h)
    {
        for (auto it = m_procs.begin(); it != m_procs.end(); ++it)
            if (it->handle == h) {
                m_procs.erase(it);
                return true;
            }
        return false;
    }

    // Runs the procedure below handle h (h 0: the newest one); true when the message reached the default
    // handling.
    bool Call_Below(uint32_t h, TMessage& m)
    {
        // i ends as the number of procedures still below the caller. With handles 3, 5 and 8 in
        // the list, h 0 runs 8, h 5 stops at i 2 and steps to 1, which runs 3, and h 3 steps to 0,
        // the default handling.
        size_t i = m_procs.size();
        if (h != 0) {
            while (i > 0 && m_procs[i - 1].handle != h)
                --i;
            if (i > 0)
                --i;
        }
        if (i == 0) {
            m_reached_default = true;
            default_handling(m_widget, m);
            return true;
        }
        TWndMethod proc = m_procs[i - 1].proc; // a copy: the procedure may take itself out of the chain
        proc(m);
        return false;
    }

    // The whole chain from its newest procedure; true when the default handling was reached.
    bool Dispatch(TMessage& m)
    {
        // A procedure may send another message to the same control while this one runs. The flag
        // is saved and put back so that the inner message's outcome does not pass for the outer
        // one's.
        const bool saved = m_reached_default;
        m_reached_default = false;
        QPointer<Chain> self(this);
        Call_Below(0, m);
        // A procedure may have destroyed the control and this chain with it; no member may be
        // touched after that.
        if (!self)
            return true;
        // Read from the flag, not from Call_Below's result: that tells only about the first step,
        // while the default is usually reached deeper, through the Old calls.
        const bool reached = m_reached_default;
        m_reached_default = saved;
        return reached;
    }

protected:
    bool eventFilter(QObject* obj, QEvent* e) override
    {
        // A chain whose procedures have all been removed stays installed and lets every event
        // through.
        if (m_procs.empty() || !m_widget)
            return false;
        TMessage m;
        switch (e->type()) {
        case QEvent::Resize:
            if (obj != m_widget)
                return false;
            if (m_widget->isWindow()) {
                // A window's own size change arrives while it is being sized; the layer announces it first.
                TMessage sizing;
                sizing.Msg = WM_SIZING;
                // The result is dropped: swallowing WM_SIZING does not stop the resize, only the
                // WM_SIZE below decides that.
                Dispatch(sizing);
            }
            m.Msg = WM_SIZE;
            // Width in the low word, height in the high one: 800 by 600 gives 0x02580320.
            m.LParam = static_cast<intptr_t>(MakeWParam(static_cast<uint16_t>(m_widget->width()),
                                                        static_cast<uint16_t>(m_widget->height())));
            break;
        case QEvent::Show:
        case QEvent::Hide:
            if (obj != m_widget)
                return false;
            m.Msg = WM_SHOWWINDOW;
            m.WParam = e->type() == QEvent::Show ? 1 : 0;
            break;
        case QEvent::Paint:
            if (obj != m_widget && obj != m_viewport && obj != m_vbar && obj != m_hbar)
                return false;
            m.Msg = WM_PAINT;
            break;
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(e);
            if (me->button() != Qt::LeftButton || (obj != m_widget && obj != m_viewport))
                return false;
            // A press on the viewport carries viewport coordinates; going through the global
            // position makes them relative to the control in both cases. A negative coordinate
            // wraps to 16 bits, -1 becoming 0xFFFF.
            const QPoint p = m_widget->mapFromGlobal(me->globalPosition().toPoint());
            m.Msg = WM_LBUTTONDOWN;
            m.LParam =
                static_cast<intptr_t>(MakeWParam(static_cast<uint16_t>(p.x()), static_cast<uint16_t>(p.y())));
            break;
        }
        default:
            return false;
        }
        // True tells Qt to stop the event, so a procedure that does not call its Old suppresses
        // Qt's own handling.
        return !Dispatch(m);
    }

private:
    struct Entry
    {
        uint32_t handle;
        TWndMethod proc;
    };
    QWidget* m_widget;
    // These become null when the area deletes its viewport or a bar, and a null one matches no
    // event's object.
    QPointer<QWidget> m_viewport;
    QPointer<QWidget> m_vbar;
    QPointer<QWidget> m_hbar;
    std::vector<Entry> m_procs;
    bool m_reached_default = false;
    static inline uint32_t s_next_handle = 0;
};

class PostedMessage : public QEvent
{
public:
    static QEvent::Type Kind()
    {
        // Registered once, on first use, so that every posted message carries the same type and
        // Poster can tell it from Qt's own events.
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    explicit PostedMessage(const TMessage& m) : QEvent(Kind()), message(m) {}
    TMessage message;
};

// Receives the posted messages and runs them through their control's chain.
class Poster : public QObject
{
public:
    explicit Poster(QWidget* w) : QObject(w) { setObjectName(QStringLiteral("qnPoster")); }
    static Poster* Of(QWidget* w)
    {
        auto* p = w->findChild<Poster*>(QStringLiteral("qnPoster"), Qt::FindDirectChildrenOnly);
        return p ? p : new Poster(w);
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != PostedMessage::Kind())
            return QObject::event(e);
        auto* w = qobject_cast<QWidget*>(parent());
        if (w) {
            // Copied out of the event, and nothing of this object is used after the call, since a
            // procedure may destroy the control and the Poster with it.
            TMessage m = static_cast<PostedMessage*>(e)->message;
            Ctl_Perform(w, m.Msg, m.WParam, m.LParam);
        }
        return true;
    }
};

} // namespace

uint32_t Ctl_WndProc_Replace(QWidget* w, TWndMethod Proc, TWndMethod& Old)
{
    if (!w)
        return 0;
    Chain* chain = Chain::Of(w, true);
    const uint32_t h = chain->Add(std::move(Proc));
    QPointer<Chain> guard(chain);
    // Old holds the handle, not the procedure below it, and looks the neighbour up at each call,
    // so removals further down take effect at once. After the control is gone it does nothing.
    Old = [guard, h](TMessage& m) {
        if (guard)
            guard->Call_Below(h, m);
    };
    return h;
}

void Ctl_WndProc_Restore(QWidget* w, uint32_t Handle)
{
    if (!w || Handle == 0)
        return;
    if (Chain* chain = Chain::Of(w, false))
        chain->Remove(Handle);
}

intptr_t Ctl_Perform(QWidget* w, uint32_t Msg, uintptr_t WParam, intptr_t LParam)
{
    if (!w)
        return 0;
    TMessage m;
    m.Msg = Msg;
    m.WParam = WParam;
    m.LParam = LParam;
    // A control without a chain goes straight to the default handling; Result stays 0 unless a
    // procedure sets it.
    if (Chain* chain = Chain::Of(w, false))
        chain->Dispatch(m);
    else
        default_handling(w, m);
    return m.Result;
}

bool Ctl_PostMessage(QWidget* w, uint32_t Msg, uintptr_t WParam, intptr_t LParam)
{
    if (!w)
        return false;
    TMessage m;
    m.Msg = Msg;
    m.WParam = WParam;
    m.LParam = LParam;
    // The event queue owns the message object, and Qt discards what is still queued for a Poster
    // when that is destroyed.
    QCoreApplication::postEvent(Poster::Of(w), new PostedMessage(m));
    return true;
}

bool Ctl_Read_Scroll_Bar(QWidget* w, bool Vertical, TNativeScrollBar& Bar)
{
    // Cleared first, so a false return leaves no values of an earlier reading.
    Bar = TNativeScrollBar{};
    auto* area = qobject_cast<QAbstractScrollArea*>(w);
    if (!area)
        return false;
    QScrollBar* bar = Vertical ? area->verticalScrollBar() : area->horizontalScrollBar();
    if (!bar)
        return false;
    const QPoint origin = bar->mapToGlobal(QPoint(0, 0));
    Bar.Screen = Rect(origin.x(), origin.y(), origin.x() + bar->width(), origin.y() + bar->height());
    // Asked relative to the area, so a bar does not count as hidden merely because the area or its
    // window is.
    Bar.Invisible = !bar->isVisibleTo(area);
    Bar.Unavailable = !bar->isEnabled();
    // Qt's maximum is the last position, without the page. A bar from 10 to 310 with page 100 and
    // value 130 gives Max 400, Page 100 and Position 120, a position that SB_THUMBPOSITION takes
    // back unchanged.
    Bar.Max = bar->maximum() - bar->minimum() + bar->pageStep();
    Bar.Page = bar->pageStep();
    Bar.Position = bar->value() - bar->minimum();
    return true;
}
