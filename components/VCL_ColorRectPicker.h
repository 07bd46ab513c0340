// An always-visible grid of colour swatches whose first and last cells show the current colour; a click on
// a cell reports its colour (only while OnColorSelect is assigned).
#pragma once

#include <QWidget>

#include <functional>

#include "Graphics.h"
#include "Types.h"

constexpr int ColorRect_Cells = 42;
constexpr TColor ColorRect_Empty = 0xFF000000; // a cell without a colour
// Cells 1..40 (cell 1 is the empty marker); cells 0 and 41 show ColorSelected.
extern const TColor ColorRect_Table[ColorRect_Cells - 2];

class TColorRectPicker : public QWidget
{
public:
    using TOnColorSelect = std::function<void(QObject* Sender, TColor Color)>;

    explicit TColorRectPicker(QWidget* Owner = nullptr);
    ~TColorRectPicker() override;

    // A system colour or the empty marker (top byte $FF) becomes $FF000000; no event.
    void SetColorSelected(TColor C);
    TColor ColorSelected() const { return m_selected; }
    void SetBackGround(TColor C);
    void SetColorWidth(int V);
    void SetColorHeight(int V);
    void SetColorCount(int V);
    // At most 41: the table has no further cells.
    void SetColorTotal(int V);
    TColor Cell_Color(int Cell) const;
    // The cell under a point, -1 for none.
    int Cell_At(int X, int Y) const;
    int Hot_Cell() const { return m_hot; }

    TOnColorSelect OnColorSelect;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void Render();

    TColor m_back = clSilver;
    int m_w = 13, m_h = 13, m_count = 15, m_total = 41;
    TColor m_selected = clGray;
    TColor m_cell0 = clGray;
    int m_hot = -1;
    bool m_pressed = false;
    TBitmap m_picture;
};
