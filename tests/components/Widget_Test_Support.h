// Mouse input for the drawn controls' tests: QTest's moves carry no held buttons under the offscreen
// platform, so the events are sent as the window system would deliver them.
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

inline void send_mouse(QWidget& w, QEvent::Type type, QPoint at, Qt::MouseButtons held,
                       Qt::MouseButton button = Qt::NoButton)
{
    QMouseEvent e(type, QPointF(at), QPointF(w.mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}
inline void press_at(QWidget& w, QPoint at)
{
    send_mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
}
inline void drag_to(QWidget& w, QPoint at)
{
    send_mouse(w, QEvent::MouseMove, at, Qt::LeftButton);
}
inline void hover_at(QWidget& w, QPoint at)
{
    send_mouse(w, QEvent::MouseMove, at, Qt::NoButton);
}
inline void release_at(QWidget& w, QPoint at)
{
    send_mouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton, Qt::LeftButton);
}
inline void click_at(QWidget& w, QPoint at)
{
    press_at(w, at);
    release_at(w, at);
}
inline QImage shot(QWidget& w)
{
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}
