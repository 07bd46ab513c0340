/*
 * Adapts Qt's horizontal or vertical slider to a Max and PageSize model. Setters store their
 * values and recompute the Qt range, while user actions arrive through actionTriggered and become
 * OnScroll calls. SetPosition goes straight to setValue, which does not raise that signal, so it
 * never calls OnScroll.
 */
#include "ScrollBar.h"

#include <algorithm>

TScrollBar::TScrollBar(QWidget* Parent) : QScrollBar(Qt::Horizontal, Parent)
{
    Apply_Range();
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) { Action(action); });
}

void TScrollBar::SetKind(TScrollBarKind Value)
{
    m_kind = Value;
    setOrientation(Value == sbVertical ? Qt::Vertical : Qt::Horizontal);
}

void TScrollBar::SetMax(int Value)
{
    m_max = Value;
    Apply_Range();
}

void TScrollBar::SetPageSize(int Value)
{
    m_page = std::max(0, Value);
    Apply_Range();
}

void TScrollBar::SetPosition(int Value)
{
    setValue(Value);
}

void TScrollBar::SetSmallChange(int Value)
{
    setSingleStep(Value);
}

void TScrollBar::Apply_Range()
{
    // Max 100 with a page of 10 gives 0..90; a page larger than Max gives 0..0.
    setRange(0, std::max(0, m_max - m_page));
    setPageStep(std::max(1, m_page));
}

void TScrollBar::Action(int action)
{
    TScrollCode code = scTrack;
    switch (action) {
    case SliderSingleStepSub:
        code = scLineUp;
        break;
    case SliderSingleStepAdd:
        code = scLineDown;
        break;
    case SliderPageStepSub:
        code = scPageUp;
        break;
    case SliderPageStepAdd:
        code = scPageDown;
        break;
    case SliderToMinimum:
        code = scTop;
        break;
    case SliderToMaximum:
        code = scBottom;
        break;
    default:
        break;
    }
    // The slider position already holds where the action leads; the value follows it after this signal.
    int pos = sliderPosition();
    if (OnScroll) {
        OnScroll(this, code, pos);
        // Hands back the position the handler may have changed; Qt then takes the value from it.
        setSliderPosition(pos);
    }
}
