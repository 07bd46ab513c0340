// An event filter that hands a control's events to a function of the editor form; answering true eats the
// event. The property pages use it for key presses, clicks and leaving a control.
#pragma once

#include <QEvent>
#include <QObject>

#include <functional>

class TProps_Hook : public QObject
{
public:
    TProps_Hook(QObject* Target, std::function<bool(QEvent*)> Fn) : QObject(Target), m_fn(std::move(Fn))
    {
        Target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override { return m_fn(e); }

private:
    std::function<bool(QEvent*)> m_fn;
};
