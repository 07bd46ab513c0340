/*
 * Shows a colour sample on a button and lets the user choose from a fixed grid in a popup. The
 * button holds the chosen index; Open_Popup copies it into the popup, where mouse moves change
 * only the popup's own index. A left click inside writes that index back through SetSelIndex and
 * raises OnChange if the choice differs, while a click elsewhere or Escape closes the popup
 * without choosing. Setting the colour or index from code raises no event.
 */
#include "VCL_PickerColor.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "Controls.h"
#include "SysColors.h"
#include "Ui_Control_Pictures.h"

namespace {

// Sixteen columns and seven rows of 12 pixels, plus one pixel for the closing outline: 16 * 12 + 1
// = 193 and 7 * 12 + 1 = 85.
constexpr int Popup_W = 193, Popup_H = 85;
constexpr int Cell = 12;
constexpr int Columns = 16;
constexpr int Last_Index = PickerColor_Count - 1;

// Indexed by TPickerStyle, so the order must follow that enum.
const char* const Style_Faces[] = {"PickerColor_TextL",  "PickerColor_TextS",  "PickerColor_TextS2",
                                   "PickerColor_SolidL", "PickerColor_SolidS", "PickerColor_GuideS"};

} // namespace

// Red sits in the lowest byte and blue in the third, so 0x0000FF is pure red. Positions matter:
// the index gives the cell in the grid and is what callers store and receive. Some colours occur
// twice, for example 0x241CED at 16 and 64.
const TColor PickerColor_Palette[PickerColor_Count] = {
    0x0000FF, 0x00FFFF, 0x00FF00, 0xFFFF00, 0xFF0000, 0xFF00FF, 0xFFFFFF, 0xEBEBEB, 0xE1E1E1, 0xD7D7D7,
    0xCCCCCC, 0xC2C2C2, 0xB7B7B7, 0xACACAC, 0xA0A0A0, 0x959595, 0x241CED, 0x00F2FF, 0x51A600, 0xEFAE00,
    0x92312E, 0x8C00EC, 0x898989, 0x7D7D7D, 0x707070, 0x626262, 0x555555, 0x464646, 0x363636, 0x262626,
    0x111111, 0x000000, 0x7A97F7, 0x81ADF9, 0x8AC6FD, 0x9AF7FF, 0x9BDFC4, 0x9CD3A2, 0x9DCA82, 0xC8CD7B,
    0xF6CF6E, 0xD8A77E, 0xCA9384, 0xBE8288, 0xBE87A1, 0xBF8DBC, 0xC29AF4, 0x9D98F6, 0x4F6CF2, 0x558EF6,
    0x5CAFFB, 0x67F4FF, 0x72D3AC, 0x76C57C, 0x78B83B, 0xB4BB1A, 0xF3BF00, 0xCA8C43, 0xB97455, 0xA85C60,
    0xA85F85, 0xA863A7, 0xA96EF0, 0x7D6DF2, 0x241CED, 0x2265F2, 0x1D94F7, 0x00F2FF, 0x3FC78D, 0x4AB539,
    0x51A600, 0x9DA900, 0xEFAE00, 0xBC7200, 0xA65400, 0x92312E, 0x912D66, 0x8F2792, 0x8C00EC, 0x5B14ED,
    0x0F0B9E, 0x0D41A0, 0x0962A3, 0x00A0AB, 0x278559, 0x307B1A, 0x367200, 0x6B7400, 0xA37600, 0x804B00,
    0x713400, 0x64141B, 0x620E44, 0x600463, 0x5D009E, 0x39009E, 0x000079, 0x002E7B, 0x00497D, 0x007B82,
    0x186640, 0x205E00, 0x265800, 0x525900, 0x7F5B00, 0x633600, 0x572100, 0x4C000D, 0x4B0032, 0x49004B,
    0x46007B, 0x26007A};

// The popup is a window of its own without a Qt parent, so the button has to delete it. The grid
// is drawn once here and reused by every paint.
TpcColor::TpcColor(TPickerColor* Button) : QWidget(nullptr, Picker_Popup_Flags()), m_button(Button)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    resize(Popup_W, Popup_H);
    m_palette.SetPixelFormat(pf32bit);
    m_palette.SetSize(Popup_W, Popup_H);
    m_palette.Canvas()->FillRect(Rect(0, 0, Popup_W, Popup_H), clWhite);
    QPainter* p = m_palette.Canvas()->Painter();
    p->setPen(Qt::black);
    for (int i = 0; i < PickerColor_Count; ++i) {
        const int k = i % Columns, j = i / Columns;
        p->setBrush(Ui_QColor(PickerColor_Palette[i]));
        p->drawRect(Cell * k, Cell * j, Cell, Cell); // 13 x 13 with the outline; neighbours share it
    }
    m_palette.Canvas()->Release();
}

void TpcColor::SetSelIndex(int V)
{
    m_index = V;
    update();
}

QImage TpcColor::Cells_Image()
{
    // The mark goes on a copy, so the shared grid never keeps a white frame from an earlier
    // selection.
    m_work.Assign(m_palette);
    if (m_index >= 0 && m_index <= Last_Index) {
        QPainter* p = m_work.Canvas()->Painter();
        p->setPen(Qt::white);
        p->setBrush(Qt::NoBrush);
        const int c = m_index % Columns, r = m_index / Columns;
        // A one-pixel pen makes this 12 x 12 pixels: it covers the cell's top and left outline and
        // leaves the black line on its right and bottom.
        p->drawRect(Cell * c, Cell * r, Cell - 1, Cell - 1);
        m_work.Canvas()->Release();
    }
    return m_work.Image().convertToFormat(QImage::Format_RGB32);
}

void TpcColor::paintEvent(QPaintEvent*)
{
    const QImage img = Cells_Image();
    QPainter p(this);
    p.drawImage(0, 0, img);
}

void TpcColor::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pt = Ctl_Mouse_Pos(e);
    // The closing outline at x 192 and y 84 belongs to no cell; x 192 would give column 16, which
    // is the first cell of the next row.
    if (pt.x() < 0 || pt.x() > 191 || pt.y() < 0 || pt.y() > 83)
        return;
    // At (30, 40) the row is 40 / 12 = 3 and the column 30 / 12 = 2, giving index 3 * 16 + 2 = 50.
    const int i = (pt.y() / Cell) * Columns + pt.x() / Cell;
    if (i <= Last_Index && i != m_index) {
        m_index = i;
        update();
    }
}

// Takes the index last set by mouseMoveEvent or Open_Popup, not one computed from the click point.
// The popup is hidden first, so it is already gone when the OnChange handler runs.
void TpcColor::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    hide();
    if (rect().contains(Ctl_Mouse_Pos(e))) {
        const int before = m_button->SelIndex();
        m_button->SetSelIndex(m_index);
        if (m_button->SelIndex() != before && m_button->OnChange)
            m_button->OnChange(m_button, m_button->SelIndex(), m_button->GetSelColor());
    }
    m_button->Set_Face_State(pcsNormal);
}

void TpcColor::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        hide();
        m_button->Set_Face_State(pcsNormal);
    }
}

void TpcColor::hideEvent(QHideEvent*)
{
    // Also covers closings that pass through neither the mouse nor the key handler, such as the
    // application losing focus.
    m_button->Set_Face_State(pcsNormal);
}

TPickerColor::TPickerColor(QWidget* Owner) : TPickerButton(Owner), m_popup(new TpcColor(this))
{
    Ui_Control_Picture_Load(Style_Faces[pcsTextLarge], m_btn);
    resize(m_btn.Width(), m_btn.Height() / 3);
    // The popup is the connection's context object, so deleting it in the destructor also ends the
    // connection and the lambda cannot run with a dead button.
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, m_popup,
                     [this](Qt::ApplicationState s) {
                         if (s != Qt::ApplicationActive)
                             m_popup->hide();
                     });
}

TPickerColor::~TPickerColor()
{
    delete m_popup;
}

TColor TPickerColor::GetSelColor() const
{
    return m_index >= 0 && m_index <= Last_Index ? PickerColor_Palette[m_index] : 0;
}

// Compares squared distances, which order the colours just as real distances would. A best_d of -1
// means nothing has been compared yet, and the strict test keeps the earlier of two equals, so
// 0x241CED selects 16 and not 64.
void TPickerColor::SetSelColor(TColor C)
{
    const TColor rgb = ColorToRGB(C);
    const int r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
    int best = 0;
    long best_d = -1;
    for (int i = 0; i < PickerColor_Count; ++i) {
        const TColor p = PickerColor_Palette[i];
        const long dr = r - static_cast<int>(p & 0xFF), dg = g - static_cast<int>((p >> 8) & 0xFF),
                   db = b - static_cast<int>((p >> 16) & 0xFF);
        const long d = dr * dr + dg * dg + db * db;
        if (best_d < 0 || d < best_d) {
            best_d = d;
            best = i;
        }
    }
    m_index = best;
    Mark_Dirty();
}

void TPickerColor::SetSelIndex(int V)
{
    m_index = (V < 0 || V > Last_Index) ? Last_Index : V;
    Mark_Dirty();
}

void TPickerColor::SetStyle(TPickerStyle S)
{
    m_style = S;
    // Keeps the index within Style_Faces; a value beyond the enum leaves the current picture in
    // place.
    if (S <= pcsGuideSmall)
        Ui_Control_Picture_Load(Style_Faces[S], m_btn);
    Mark_Dirty();
}

void TPickerColor::Draw_Content(TBitmap& Face)
{
    const QColor c = Ui_QColor(GetSelColor());
    QPainter* p = Face.Canvas()->Painter();
    switch (m_style) {
    case pcsTextLarge:
    case pcsTextSmall:
    case pcsTextSmall2:
        for (int i = 0; i < 3; ++i)
            p->fillRect(QRect(8, 17 + i, 22 - 8, 1), c); // a pen line from (8, y) to (22, y), end excluded
        break;
    case pcsSolidLarge:
        p->fillRect(QRect(6, 6, 34 - 6, 19 - 6), c);
        break;
    case pcsSolidSmall:
        p->fillRect(QRect(6, 6, 19 - 6, 19 - 6), c);
        break;
    case pcsGuideSmall:
        p->setPen(c);
        p->setBrush(Qt::NoBrush);
        // Three nested one-pixel frames form a border three pixels thick: they span 5 to 19, 6 to
        // 18 and 7 to 17 in both directions.
        for (int i = 0; i < 3; ++i)
            p->drawRect(5 + i, 5 + i, 20 - i - (5 + i) - 1, 20 - i - (5 + i) - 1);
        break;
    }
    Face.Canvas()->Release();
}

// P comes in as the button's bottom left corner. On a screen 768 high, P.Y 700 needs 85 + 700 + 50
// = 835, so with a 30-pixel button the popup moves to 585 and ends at 670, the button's top. If
// the width does not fit, the popup's right edge is lined up with the button's instead.
TPoint TPickerColor::Popup_Pos(TPoint P, int ButtonW, int ButtonH, int ButtonLeft, int ScreenW, int ScreenH)
{
    if (ScreenH < Popup_H + P.Y + 50)
        P.Y -= Popup_H + ButtonH;
    if (ScreenW < Popup_W + P.X + 10)
        P.X = ButtonLeft + ButtonW - Popup_W;
    return P;
}

void TPickerColor::Open_Popup()
{
    m_popup->SetState(pcsPressed);
    m_popup->SetSelIndex(m_index);
    const QPoint bl = mapToGlobal(QPoint(0, height()));
    const QScreen* scr = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect sg = scr ? scr->geometry() : QRect(0, 0, 1024, 768);
    const TPoint p = Popup_Pos(Point(bl.x(), bl.y()), width(), height(), mapToGlobal(QPoint(0, 0)).x(),
                               sg.width(), sg.height());
    // Placed before it is shown, so it does not flash up at its previous position.
    m_popup->setGeometry(p.X, p.Y, Popup_W, Popup_H);
    m_popup->update();
    m_popup->show();
    m_popup->raise();
}
