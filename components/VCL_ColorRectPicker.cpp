/*
 * Draws a grid of colour swatches into an off-screen bitmap and turns a press, drag and release of
 * the mouse into a colour choice. The mouse handlers keep the cell under the cursor in m_hot,
 * which Render outlines in white; the release makes that cell's colour the current one and reports
 * it. Render and Cell_At rely on the same layout, cell = column + row * m_count, so the two must
 * change together.
 */
#include "VCL_ColorRectPicker.h"

#include <QMouseEvent>
#include <QPainter>

#include "Controls.h"
#include "Ui_Control_Pictures.h"

namespace {

constexpr TColor Checker = 0xCFCFCF;

} // namespace

const TColor ColorRect_Table[ColorRect_Cells - 2] = {
    0xFF000000, 0xFFFFFF, 0x00CEFF, 0x0069FF, 0x0000FF, 0x5F00D3, 0x9F0FE5, 0xBF27B7, 0xA9034F, 0xA81900,
    0xC35A00,   0x9DB000, 0x3A7E00, 0x00B976, 0x7F7F7F, 0x00DFFF, 0x4286FF, 0x6060FF, 0x9A4DF3, 0xB040EF,
    0xD165CA,   0xB54883, 0xBD4700, 0xDD9200, 0xB6C200, 0x39AB00, 0x00D387, 0x000000, 0x61E7F6, 0xA0BFFF,
    0xC0C0FF,   0xCC9FFA, 0xDBA7F7, 0xE5BFE3, 0xD999BB, 0xD87E54, 0xE8B461, 0xD8DD7B, 0xB0E087, 0x85E9CD};

TColorRectPicker::TColorRectPicker(QWidget* Owner) : QWidget(Owner)
{
    // Render fills the whole bitmap before drawing cells, so Qt need not erase the widget first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    // The size is fixed here from the construction values; the geometry setters later only repaint.
    const int rows = m_total / m_count + (m_total % m_count ? 1 : 0);
    // Initially 41 / 15 leaves a remainder, giving 3 rows and a size of 15 * 13 + 1 = 196 by 3 *
    // 13 + 1 = 40; the extra pixel holds the last border.
    resize(m_w * m_count + 1, rows * m_h + 1);
    m_picture.SetPixelFormat(pf32bit);
    m_picture.SetSize(width(), height());
}

TColorRectPicker::~TColorRectPicker() = default;

TColor TColorRectPicker::Cell_Color(int Cell) const
{
    if (Cell == 0)
        return m_cell0;
    if (Cell == ColorRect_Cells - 1)
        return m_selected;
    // The table starts at cell 1, so cell 2 reads entry 1, 0xFFFFFF.
    if (Cell > 0 && Cell < ColorRect_Cells - 1)
        return ColorRect_Table[Cell - 1];
    return ColorRect_Empty;
}

void TColorRectPicker::SetColorSelected(TColor C)
{
    if ((C & 0xFF000000u) == 0xFF000000u)
        C = ColorRect_Empty;
    m_cell0 = C;
    m_selected = C;
    update();
}

void TColorRectPicker::SetBackGround(TColor C)
{
    m_back = C;
    update();
}

void TColorRectPicker::SetColorWidth(int V)
{
    m_w = V;
    update();
}

void TColorRectPicker::SetColorHeight(int V)
{
    m_h = V;
    update();
}

void TColorRectPicker::SetColorCount(int V)
{
    m_count = V;
    update();
}

void TColorRectPicker::SetColorTotal(int V)
{
    // This is the highest cell index, not a count: -1 leaves the grid empty and 41 gives 42 cells.
    m_total = std::clamp(V, -1, ColorRect_Cells - 1);
    update();
}

int TColorRectPicker::Cell_At(int X, int Y) const
{
    // The size checks also keep the divisions below from dividing by zero.
    if (X < 0 || Y < 0 || m_w <= 0 || m_h <= 0)
        return -1;
    // With 13-pixel cells and 15 columns, point (30, 20) gives 2 + 1 * 15 = 17.
    const int cell = X / m_w + (Y / m_h) * m_count;
    return cell > m_total ? -1 : cell;
}

void TColorRectPicker::Render()
{
    m_picture.Canvas()->FillRect(Rect(0, 0, m_picture.Width(), m_picture.Height()), m_back);
    QPainter* p = m_picture.Canvas()->Painter();
    for (int i = 0; i <= m_total && m_count > 0; ++i) {
        const int x = (i % m_count) * m_w, y = (i / m_count) * m_h;
        const TColor c = Cell_Color(i);
        const bool empty = c == ColorRect_Empty;
        p->setPen(i == m_hot ? Qt::white : Qt::black);
        p->setBrush(empty ? QColor(Qt::white) : Ui_QColor(c));
        p->drawRect(x, y, m_w, m_h); // Rect(x, y, x + w + 1, y + h + 1): neighbours share their edges
        if (empty) {
            // A colourless cell gets two grey quarters on white. At 13 pixels both halves are 6,
            // so the grey covers offsets 1 to 6 and 7 to 12, inside the border.
            const int hw = m_w / 2, hh = m_h / 2;
            p->fillRect(QRect(QPoint(x + 1, y + 1), QPoint(x + hw, y + hh)), Ui_QColor(Checker));
            p->fillRect(QRect(QPoint(x + hw + 1, y + hh + 1), QPoint(x + m_w - 1, y + m_h - 1)),
                        Ui_QColor(Checker));
        }
    }
    m_picture.Canvas()->Release();
}

void TColorRectPicker::paintEvent(QPaintEvent*)
{
    Render();
    Ui_Paint_Bitmap(this, m_picture);
}

void TColorRectPicker::mousePressEvent(QMouseEvent* e)
{
    m_pressed = true;
    const QPoint p = Ctl_Mouse_Pos(e);
    m_hot = Cell_At(p.x(), p.y());
    if (m_hot >= 0 && OnColorSelect)
        update();
}

void TColorRectPicker::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_pressed)
        return;
    const QPoint p = Ctl_Mouse_Pos(e);
    m_hot = Cell_At(p.x(), p.y());
    if (m_hot >= 0 && OnColorSelect)
        update();
}

void TColorRectPicker::mouseReleaseEvent(QMouseEvent*)
{
    m_pressed = false;
    // m_hot is -1 when the mouse was let go off the cells, so dragging away abandons the choice.
    // Both colour fields change before the call, so the handler already reads the new
    // ColorSelected.
    if (m_hot >= 0 && OnColorSelect) {
        const TColor c = Cell_Color(m_hot);
        m_selected = c;
        m_cell0 = c;
        OnColorSelect(this, c);
    }
    m_hot = -1;
    update();
}

void TColorRectPicker::focusInEvent(QFocusEvent*)
{
    update();
}

void TColorRectPicker::focusOutEvent(QFocusEvent*)
{
    update();
}
