/*
 * Draws the size-code cells and runs the picker made of them. The button's face and the grid are
 * both composed by LookUp_Cell_Draw into bitmaps, which the paint events copy to the screen, so a
 * state change has to redraw its bitmap first. A left press on the button opens the grid, which
 * holds the mouse grab until a click closes it. A pick travels back through Force_Next,
 * SetLookUpInx and Fire_Change, and the last of these calls OnChange.
 */
#include "VCL_LookUpBtn.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

String trimmed(const String& s)
{
    const size_t a = s.find_first_not_of(" \t");
    if (a == String::npos)
        return String();
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

bool same_text_no_case(const String& a, const String& b)
{
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

// TColor keeps red in its low byte, so 0x07C6F5 becomes red F5, green C6, blue 07.
QColor qt_colour(TColor c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

} // namespace

void LookUp_Cell_Draw(TCanvas* Canvas, TBrowserMode Mode, TPoint Point, const String& Text,
                      TLookUpState State)
{
    const TRect cell{Point.X, Point.Y, Point.X + LookUp_Cell_W, Point.Y + LookUp_Cell_H};
    // Blank text gives the same flat grey as a disabled cell, so the " " that Item_Text returns
    // for a bad index shows as an empty cell.
    if (State == lsDisable || trimmed(Text).empty()) {
        Canvas->FillRect(cell, 0x808080);
        return;
    }
    const TColor fill = Mode == bmImage ? 0xB4EDFA : 0xF9EDD7;
    const TColor frame = Mode == bmImage ? 0x07C6F5 : 0xEBC57C;
    Canvas->FillRect(cell, fill);
    QPainter* p = Canvas->Painter();
    p->save();
    p->setPen(qt_colour(frame));
    p->setBrush(Qt::NoBrush);
    // A one-pixel outline covers one pixel more than the size given; the -1 keeps it inside the
    // cell.
    p->drawRect(cell.Left, cell.Top, LookUp_Cell_W - 1, LookUp_Cell_H - 1);
    QFont f("Arial");
    f.setPointSize(8);
    p->setFont(f);
    p->setPen(Qt::black);
    const QFontMetrics fm(f);
    const QString t = QString::fromStdString(Text);
    // Halves round to the even number: text 20 wide leaves (33 - 20) / 2 = 6.5 and starts 6 pixels
    // in.
    const int tx =
        cell.Left + static_cast<int>(std::nearbyint((LookUp_Cell_W - fm.horizontalAdvance(t)) / 2.0));
    const int ty = cell.Top + static_cast<int>(std::nearbyint((LookUp_Cell_H - fm.height()) / 2.0));
    // drawText places the baseline, so the ascent is added to get there from the top of the text.
    p->drawText(tx, ty + fm.ascent(), t);
    if (State == lsMousePos || State == lsPressed) {
        QPen pen(State == lsMousePos ? Qt::red : Qt::black);
        pen.setWidth(2);
        pen.setStyle(Qt::DotLine);
        p->setPen(pen);
        p->drawRect(cell.Left + 1, cell.Top + 1, LookUp_Cell_W - 2, LookUp_Cell_H - 2);
    }
    p->restore();
}

// ---- the grid ----

TPopUpWin::TPopUpWin(TLookUpBtn* Button)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_button(Button)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

int TPopUpWin::item_count() const
{
    return static_cast<int>(m_button->LookUpList().size());
}

// Sizes the bitmap and the window together. Rows round up: 12 items in 4 columns give (12 - 1) / 4
// + 1 = 3 rows, or 132 x 45 pixels. Both minimums of 1 guard against a division by zero and an
// empty bitmap; cells past the last item stay grey.
void TPopUpWin::Grid_Draw()
{
    const int cols = std::max(1, LookUpColumn);
    const int n = std::max(1, item_count());
    m_grid.SetPixelFormat(pf32bit);
    m_grid.SetSize(cols * LookUp_Cell_W, ((n - 1) / cols + 1) * LookUp_Cell_H);
    TCanvas* c = m_grid.Canvas();
    c->FillRect(TRect{0, 0, m_grid.Width(), m_grid.Height()}, 0x808080);
    resize(m_grid.Width(), m_grid.Height());
    for (int i = 0; i < item_count(); ++i)
        LookUp_Cell_Draw(c, m_button->BrowserMode(),
                         TPoint{(i % cols) * LookUp_Cell_W, (i / cols) * LookUp_Cell_H},
                         m_button->Item_Text(i), lsNormal);
    if (LookUpInx >= 0 && LookUpInx < item_count())
        LookUp_Cell_Draw(c, m_button->BrowserMode(),
                         TPoint{(LookUpInx % cols) * LookUp_Cell_W, (LookUpInx / cols) * LookUp_Cell_H},
                         m_button->Item_Text(LookUpInx), lsMousePos);
    c->Release();
    update();
}

void TPopUpWin::Popup_At(int Index)
{
    LookUpInx = Index;
    Grid_Draw();
    const int cols = std::max(1, LookUpColumn);
    const QPoint corner = m_button->mapToGlobal(QPoint(-1, m_button->height()));
    // The corner is at the button's bottom edge, hence the extra cell height. Index 5 in 4 columns
    // is column 1, row 1, so the window goes 33 pixels left and 15 + 15 up.
    move(corner.x() - (Index % cols) * LookUp_Cell_W,
         corner.y() - (Index / cols) * LookUp_Cell_H - LookUp_Cell_H);
    show();
    raise();
    // With the grab, clicks outside the grid arrive here too and can close it.
    grabMouse();
}

void TPopUpWin::Grid_Close()
{
    releaseMouse();
    hide();
}

void TPopUpWin::Grid_Mouse_Move(int X, int Y)
{
    if (X < 0 || Y < 0 || X >= width() || Y >= height())
        return;
    const int i = X / LookUp_Cell_W + (Y / LookUp_Cell_H) * std::max(1, LookUpColumn);
    // Cells after the last item keep the old highlight, and an unchanged index saves a redraw.
    if (i < 0 || i >= item_count() || i > 255 || i == LookUpInx)
        return;
    LookUpInx = i;
    Grid_Draw();
}

// Picks LookUpInx, the item highlighted by the last move, and uses X and Y just to tell inside
// from outside. The grid closes first, so the mouse is released before OnChange runs.
void TPopUpWin::Grid_Click(int X, int Y)
{
    Grid_Close();
    if (X < 0 || Y < 0 || X >= width() || Y >= height())
        return;
    if (trimmed(m_button->Item_Text(LookUpInx)).empty())
        return;
    // Without this, picking the code reported last would not be reported again.
    m_button->Force_Next();
    m_button->SetLookUpInx(LookUpInx);
    m_button->Fire_Change();
}

void TPopUpWin::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, m_grid.Image());
}

void TPopUpWin::mouseMoveEvent(QMouseEvent* e)
{
    Grid_Mouse_Move(static_cast<int>(e->position().x()), static_cast<int>(e->position().y()));
}

void TPopUpWin::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        Grid_Click(static_cast<int>(e->position().x()), static_cast<int>(e->position().y()));
    else if (!rect().contains(e->position().toPoint()))
        Grid_Close();
}

bool TPopUpWin::event(QEvent* e)
{
    if (e->type() == QEvent::ApplicationDeactivate && isVisible())
        Grid_Close();
    return QWidget::event(e);
}

// ---- the button ----

TLookUpBtn::TLookUpBtn(QWidget* Owner) : QWidget(Owner), m_popup(new TPopUpWin(this))
{
    setFixedSize(LookUp_Cell_W, LookUp_Cell_H);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_face.SetPixelFormat(pf32bit);
    m_face.SetSize(LookUp_Cell_W, LookUp_Cell_H);
    face_draw(lsNormal);
}

// The grid is a top-level window without a parent, so Qt does not delete it along with the button.
TLookUpBtn::~TLookUpBtn()
{
    delete m_popup;
}

String TLookUpBtn::Item_Text(int Index) const
{
    return Index >= 0 && Index < static_cast<int>(m_list.size()) ? m_list[static_cast<size_t>(Index)]
                                                                 : String(" ");
}

void TLookUpBtn::face_draw(TLookUpState State)
{
    m_state = State;
    LookUp_Cell_Draw(m_face.Canvas(), m_mode, TPoint{0, 0}, m_text == "??" ? m_text : Item_Text(m_inx),
                     State);
    m_face.Canvas()->Release();
    update();
}

void TLookUpBtn::SetLookUpList(const std::vector<String>& Value)
{
    m_list = Value;
    // An empty list keeps the one blank item a new button starts with.
    if (m_list.empty())
        m_list.push_back(" ");
    m_inx = 0;
    m_text = m_list.front();
    face_draw(m_state);
}

void TLookUpBtn::SetLookUpTxt(const String& Value)
{
    const auto it = std::find_if(m_list.begin(), m_list.end(),
                                 [&](const String& s) { return same_text_no_case(s, Value); });
    if (it == m_list.end()) {
        m_inx = 0;
        m_text = "??";
    } else {
        m_inx = static_cast<int>(it - m_list.begin());
        m_text = Value;
    }
    face_draw(m_state);
}

// Leaves m_text as it was; Fire_Change brings it in line with the index.
void TLookUpBtn::SetLookUpInx(int Value)
{
    m_inx = Value;
    face_draw(m_state);
}

void TLookUpBtn::SetLookUpState(TLookUpState Value)
{
    face_draw(Value);
}

void TLookUpBtn::SetLookUpColumn(int Value)
{
    m_column = Value;
    m_popup->LookUpColumn = Value;
    face_draw(m_state);
}

void TLookUpBtn::SetBrowserMode(TBrowserMode Value)
{
    m_mode = Value;
    face_draw(m_state);
}

void TLookUpBtn::Fire_Change()
{
    m_text = Item_Text(m_inx);
    face_draw(m_state);
    // m_force starts true, so the first call reports whatever the index. Both fields are updated
    // before the handler runs, so a nested call with the same index does not report twice.
    if (OnChange && (m_inx != m_reported || m_force)) {
        m_force = false;
        m_reported = m_inx;
        OnChange(this, m_inx, Item_Text(m_inx));
    }
    update();
}

void TLookUpBtn::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, m_face.Image());
}

void TLookUpBtn::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || InputProtect)
        return;
    setFocus();
    face_draw(lsNormal);
    m_popup->LookUpInx = m_inx;
    m_popup->Popup_At(m_inx);
}

void TLookUpBtn::mouseMoveEvent(QMouseEvent* e)
{
    if (InputProtect || m_popup->isVisible())
        return;
    const QPoint p = e->position().toPoint();
    // The outermost pixel on each side counts as outside: for a width of 33, x must lie in 1 to
    // 31.
    const bool inside = p.x() > 0 && p.y() > 0 && p.x() < width() - 1 && p.y() < height() - 1;
    if (inside && !m_released_inside && m_state != lsMousePos)
        face_draw(lsMousePos);
    else if (!inside) {
        m_released_inside = false;
        if (m_state != lsNormal)
            face_draw(lsNormal);
    }
}

// After a release inside, the hover frame stays off until the pointer has left the button;
// mouseMoveEvent and leaveEvent clear the flag.
void TLookUpBtn::mouseReleaseEvent(QMouseEvent* e)
{
    m_released_inside = rect().contains(e->position().toPoint());
    face_draw(lsNormal);
}

void TLookUpBtn::leaveEvent(QEvent*)
{
    m_released_inside = false;
    if (m_state != lsNormal)
        face_draw(lsNormal);
}
