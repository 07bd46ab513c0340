/*
 * Shows a drop-down list behind a button, each row being a line of text that may name its own font
 * face. The button owns the lines, the chosen index and the current line; the popup reads lines,
 * font and row height straight from the button whenever it paints. Hovering changes only the
 * popup's index, and a left click inside hands it to SetItemIndex and raises OnChange if the
 * choice changed. Both closing and choosing return the button to its normal face.
 */
#include "VCL_PickerList.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "Controls.h"
#include "Ui_Control_Pictures.h"
#include "_xSysUtils.h"

namespace {

// The highest row index that can be hovered or selected, however many lines the list holds.
constexpr int Max_Row = 255;
constexpr TColor Row_Hot = 0xCB6540;
constexpr TColor Popup_Frame = 0x2E2825;

String upper_trim(const String& s)
{
    return QString::fromStdString(s).trimmed().toUpper().toStdString();
}

} // namespace

// Takes a line apart at "::", the text to show first and the font face second: "Sample::Arial"
// shows Sample in Arial. When the split reports failure, the whole trimmed line is shown and Face
// is empty.
void PickerList_Split(const String& Line, String& Display, String& Face)
{
    TbpTokens t;
    if (Str_Split_Tokens(Line, t, "::")) {
        Display = t.Nth(1);
        Face = t.Count >= 2 ? t.Nth(2) : String();
    } else {
        Display = QString::fromStdString(Line).trimmed().toStdString();
        Face.clear();
    }
}

TplList::TplList(TPickerList* Button) : QWidget(nullptr, Picker_Popup_Flags()), m_button(Button)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

void TplList::SetItemIndex(int V)
{
    m_index = V;
    update();
}

QImage TplList::Rows_Image()
{
    const int w = std::max(1, width()), h = std::max(1, height());
    m_rows.SetPixelFormat(pf32bit);
    m_rows.SetSize(w, h);
    m_rows.Canvas()->FillRect(Rect(0, 0, w, h), clWhite);
    const TFont& bf = m_button->m_font;
    // Only height and style come from the button's font, and the colour is set per row. Until a
    // row names a face, the name stays at TFont's default and not the button's.
    TFont f;
    f.Height = bf.Height;
    f.Style = bf.Style;
    const int ih = m_button->m_item_height;
    for (int i = 0; i < static_cast<int>(m_button->m_items.size()); ++i) {
        String display, face;
        PickerList_Split(m_button->m_items[i], display, face);
        if (!face.empty())
            f.Name = face; // the face stays for the following rows
        const bool hot = i == m_index;
        // The fill stops one pixel short of the next row, so a white line stays visible under a
        // highlighted one.
        m_rows.Canvas()->FillRect(Rect(0, i * ih, w, (i + 1) * ih - 1), hot ? Row_Hot : clWhite);
        f.Color = hot ? clWhite : bf.Color;
        const QString text = QString::fromStdString(display);
        const int th = Ui_Text_Height(QString::fromStdString(m_button->m_items[i]), f);
        Ui_Text_Out(m_rows, 6, i * ih + (ih - th) / 2, text, f);
    }
    QPainter* p = m_rows.Canvas()->Painter();
    p->setPen(QColor(Popup_Frame & 0xFF, (Popup_Frame >> 8) & 0xFF, (Popup_Frame >> 16) & 0xFF));
    p->setBrush(Qt::NoBrush);
    // Drawn after the rows so that their fills cannot cover the frame; the - 1 keeps its right and
    // bottom lines inside the bitmap.
    p->drawRect(0, 0, w - 1, h - 1);
    m_rows.Canvas()->Release();
    return m_rows.Image().convertToFormat(QImage::Format_RGB32);
}

void TplList::paintEvent(QPaintEvent*)
{
    const QImage img = Rows_Image();
    QPainter p(this);
    p.drawImage(0, 0, img);
}

void TplList::mouseMoveEvent(QMouseEvent* e)
{
    const int ih = m_button->m_item_height;
    if (ih <= 0)
        return;
    const int row = Ctl_Mouse_Pos(e).y() / ih;
    // The sign has to be tested on the position itself: division truncates toward zero, so y -5
    // with a row height of 20 would also give row 0.
    if (Ctl_Mouse_Pos(e).y() >= 0 && row < static_cast<int>(m_button->m_items.size()) && row <= Max_Row &&
        row != m_index) {
        m_index = row;
        update();
    }
}

void TplList::Hide_Popup()
{
    hide();
}

void TplList::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    if (!rect().contains(Ctl_Mouse_Pos(e))) {
        Hide_Popup();
        m_button->Set_Face_State(plsNormal);
        return;
    }
    Hide_Popup();
    // With nothing selected and no row hovered yet, the click just closes the list.
    if (m_index < 0)
        return;
    const int before = m_button->ItemIndex();
    // SetItemIndex may turn the value into -1, so the comparison and the event use what the button
    // actually stored.
    m_button->SetItemIndex(m_index);
    if (m_button->ItemIndex() != before && m_button->OnChange)
        m_button->OnChange(m_button, m_button->ItemIndex(), m_button->GetText());
    m_button->Set_Face_State(plsNormal);
}

void TplList::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        Hide_Popup();
        m_button->Set_Face_State(plsNormal);
    }
}

void TplList::hideEvent(QHideEvent*)
{
    // However the popup went (a click, Escape, another window activated), the button shows its normal face.
    m_button->Set_Face_State(plsNormal);
}

TPickerList::TPickerList(QWidget* Owner) : TPickerButton(Owner), m_popup(new TplList(this))
{
    Ui_Control_Picture_Load("PickerList_Base", m_btn);
    m_font.Name = "맑은 고딕";
    m_font.Height = -13;
    m_font.Color = 0x505050;
    m_items = {"0", "1", "2", "3"};
    m_line = "0";
    resize(110, 28);
    // Tied to the popup's lifetime: once the destructor deletes it, the lambda can no longer be
    // called.
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, m_popup,
                     [this](Qt::ApplicationState s) {
                         if (s != Qt::ApplicationActive)
                             m_popup->hide();
                     });
}

TPickerList::~TPickerList()
{
    // The popup was created without a Qt parent, so nothing else deletes it.
    delete m_popup;
}

void TPickerList::SetBtnFont(const TFont& F)
{
    m_font = F;
    Mark_Dirty();
}

void TPickerList::SetItems(const std::vector<String>& Lines)
{
    m_items = Lines;
    if (m_items.empty()) {
        m_index = -1;
        m_line.clear();
    } else {
        m_index = 0;
        m_line = m_items[0];
        const String first = upper_trim(m_items[0]);
        // Runs to the end without stopping, so among lines equal to the first, ignoring case and
        // outer spaces, the last one is selected: "A", "B", "a" gives index 2, while m_line stays
        // "A".
        for (size_t i = 0; i < m_items.size(); ++i)
            if (upper_trim(m_items[i]) == first)
                m_index = static_cast<int>(i);
    }
    Mark_Dirty();
}

// An index outside the list or above Max_Row clears the selection and the text. No event is raised
// here; OnChange comes from the popup's click.
void TPickerList::SetItemIndex(int V)
{
    m_index = (V >= 0 && V < static_cast<int>(m_items.size()) && V <= Max_Row) ? V : -1;
    if (m_index < 0) {
        m_line.clear();
    } else {
        String face;
        PickerList_Split(m_items[m_index], m_line, face);
    }
    Mark_Dirty();
}

void TPickerList::SetItemHeight(int V)
{
    m_item_height = V;
    Mark_Dirty();
}

// Compares only the display part, ignoring case and outer spaces, and takes the first match.
// Without a match the selection and text stay as they were.
void TPickerList::SetText(const String& T)
{
    const String want = upper_trim(T);
    for (size_t i = 0; i < m_items.size(); ++i) {
        String display, face;
        PickerList_Split(m_items[i], display, face);
        if (upper_trim(display) == want) {
            m_index = static_cast<int>(i);
            // Here m_line keeps the font face, whereas SetItemIndex stores the display part alone;
            // GetText splits the line again, so both read the same.
            m_line = QString::fromStdString(m_items[i]).trimmed().toStdString();
            Mark_Dirty();
            return;
        }
    }
}

String TPickerList::GetText() const
{
    String display, face;
    PickerList_Split(m_line, display, face);
    return display;
}

void TPickerList::Draw_Content(TBitmap& Face)
{
    const QString text = QString::fromStdString(GetText());
    Ui_Text_Out(Face, 6, (Face.Height() - Ui_Text_Height(text, m_font)) / 2, text, m_font);
}

TPoint TPickerList::Popup_Pos(TPoint P, int PopupW, int PopupH, int ButtonW, int ButtonH, int ButtonLeft,
                              int ScreenW, int ScreenH, bool SingleMonitor)
{
    (void)PopupW;
    // P is the button's bottom left corner. On a screen 768 high, P.Y 700 and a list 80 high need
    // 830, so with a 28-pixel button the list goes above it, at 700 - 108 = 592.
    if (ScreenH < PopupH + P.Y + 50)
        P.Y -= PopupH + ButtonH;
    // Too tall for above as well: a 720-pixel list would land at -48, so it starts at 10 and moves
    // right by the button's width, leaving the button uncovered.
    if (P.Y < 0) {
        P.Y = 10;
        P.X += ButtonW;
    }
    // With a single monitor there is nothing further right to spill onto, so the list goes to the
    // button's left.
    if (SingleMonitor && ScreenW < ButtonW + P.X)
        P.X = ButtonLeft - PopupW;
    return P;
}

void TPickerList::Open_Popup()
{
    m_popup->SetState(plsPressed);
    m_popup->SetItemIndex(m_index);
    const int pw = width(), ph = m_item_height * static_cast<int>(m_items.size());
    const QPoint bl = mapToGlobal(QPoint(0, height()));
    const QScreen* scr = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect sg = scr ? scr->geometry() : QRect(0, 0, 1024, 768);
    const TPoint p =
        Popup_Pos(Point(bl.x(), bl.y()), pw, ph, width(), height(), mapToGlobal(QPoint(0, 0)).x(), sg.width(),
                  sg.height(), QGuiApplication::screens().size() <= 1);
    // An empty list has a computed height of 0; the popup still gets one pixel.
    m_popup->setGeometry(p.X, p.Y, pw, std::max(1, ph));
    m_popup->update();
    m_popup->show();
    m_popup->raise();
}
