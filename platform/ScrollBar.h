// The platform's own scroll bar and the scroll event types of the window layer.
#pragma once

#include <QScrollBar>

#include <cstdint>
#include <functional>

class QObject;

enum TScrollBarKind : uint8_t
{
    sbHorizontal,
    sbVertical
};

enum TScrollCode : uint8_t
{
    scLineUp,
    scLineDown,
    scPageUp,
    scPageDown,
    scPosition,
    scTrack,
    scTop,
    scBottom,
    scEndScroll
};

// ScrollPos is the position the bar goes to; a handler may change it.
using TScrollEvent = std::function<void(QObject* Sender, TScrollCode ScrollCode, int& ScrollPos)>;

// A standard scroll bar. The range is 0..Max with PageSize of it visible, so Position runs
// 0..Max - PageSize; SmallChange is the step of the arrows. OnScroll is raised for every user action
// before the position is taken.
class TScrollBar : public QScrollBar
{
public:
    explicit TScrollBar(QWidget* Parent = nullptr);

    void SetKind(TScrollBarKind Value);
    TScrollBarKind Kind() const { return m_kind; }
    void SetMax(int Value);
    int Max() const { return m_max; }
    void SetPageSize(int Value);
    int PageSize() const { return m_page; }
    void SetPosition(int Value);
    int Position() const { return value(); }
    void SetSmallChange(int Value);
    int SmallChange() const { return singleStep(); }

    TScrollEvent OnScroll;

private:
    void Apply_Range();
    void Action(int action);

    TScrollBarKind m_kind = sbHorizontal;
    int m_max = 100;
    int m_page = 0;
};
