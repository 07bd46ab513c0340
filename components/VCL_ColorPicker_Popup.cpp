// The colour popup of TColorPicker: layout, items, comb building, painting, mouse, keys and closing.
#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QScreen>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Controls.h"
#include "SysColors.h"
#include "Ui_Control_Pictures.h"
#include "VCL_ColorPicker.h"
#include "VCL_Picker_Button.h"

namespace {

// Cell is the side of a colour cell in pixels. Cols times Rows must equal Main_Cells (8 * 20 =
// 160), because Index_Of adds the system colours after Main_Cells while finding them from row Rows
// on.
constexpr int Cell = 18;
constexpr int Cols = 8;
constexpr int Rows = 20;
constexpr int Main_Cells = 160;
constexpr int Sys_Rows = 4;
constexpr TColor Checker = 0xCFCFCF;
constexpr TColor Cell_Outline = 0x808080;
constexpr double Cos30 = 0.86602540378443864676;

int round_even(double v)
{
    // In the default rounding mode nearbyint sends halves to the even neighbour: 2.5 becomes 2 and
    // 3.5 becomes 4.
    return static_cast<int>(std::nearbyint(v));
}

TColor rgb_of(float r, float g, float b)
{
    // Each channel is limited to 0..255 before packing, so a value slightly outside 0..1 cannot
    // spill into the next byte. Red goes into the low byte: (1, 0.5, 1) gives 127.5, rounded to
    // 0x80, and so 0xFF80FF.
    auto byte = [](float v) { return static_cast<TColor>(std::clamp(round_even(v * 255), 0, 255)); };
    return byte(r) | (byte(g) << 8) | (byte(b) << 16);
}

QFont gui_font()
{
    return QApplication::font();
}

// Returns the upper-case letter after a single '&', the same marker that TextShowMnemonic
// underlines when the text is painted, or a null QChar where there is none.
QChar accelerator(const String& text)
{
    const QString t = QString::fromStdString(text);
    for (int i = 0; i + 1 < t.size(); ++i)
        if (t[i] == QLatin1Char('&')) {
            if (t[i + 1] != QLatin1Char('&'))
                return t[i + 1].toUpper();
            // A doubled '&' stands for a literal one, so both are skipped: "A && &B" gives 'B'.
            ++i;
        }
    return QChar();
}

// Builds a hexagon around (x, y) with corners straight above and below the centre. b is the
// distance between opposite corners, so each corner lies b / 2 away from the centre.
QPolygon hexagon(double x, double y, double b)
{
    QPolygon poly;
    for (int i = 0; i < 6; ++i) {
        const double t = (90.0 - 60.0 * i) * std::numbers::pi / 180;
        poly << QPoint(round_even(x + b * 0.5 * std::cos(t)), round_even(y + b * 0.5 * std::sin(t)));
    }
    return poly;
}

} // namespace

// Cells 0..159 of eight colours a row, then the system colours; cell 0 is the empty (no colour) cell.
const TColorPopupEntry ColorPopup_Table[ColorPopup_Cells] = {
// The named cells' hint names ("Color001" to "Color160") are made from their index.
#define ROW(a, b, c, d, e, f, g, h)                                                                          \
    {nullptr, a}, {nullptr, b}, {nullptr, c}, {nullptr, d}, {nullptr, e}, {nullptr, f}, {nullptr, g},        \
    {                                                                                                        \
        nullptr, h                                                                                           \
    }
    ROW(0xFF000000, 0xF5DE93, 0xEDC74A, 0xE4B100, 0xBE8C00, 0xA17A03, 0x856706, 0x635115),
    ROW(0xF8E9DB, 0xE7CFB1, 0xD3AC78, 0xBF893F, 0xA86600, 0x905208, 0x793D11, 0x5C281A),
    ROW(0xEDDFE4, 0xE0C9D0, 0xD0A8B0, 0xBF8691, 0xAE6571, 0x9D4352, 0x8D2232, 0x740318),
    ROW(0xEBE0F9, 0xCDB5E2, 0xB08ACA, 0x925FB3, 0x74349B, 0x633079, 0x4D2A55, 0x3A2437),
    ROW(0xE4E0F7, 0xD1C9FA, 0xB4A7F4, 0x9684EF, 0x7862E9, 0x6952C5, 0x5B42A0, 0x482F75),
    ROW(0xDACDFC, 0xC29AF9, 0xAA68F7, 0x9135F4, 0x7902F1, 0x6601CB, 0x5401A6, 0x410080),
    ROW(0xC9D9FD, 0x98B4FC, 0x6C8CFA, 0x3C5AFA, 0x0910E2, 0x0F10BC, 0x141095, 0x180E67),
    ROW(0xBFE9FF, 0x91CBFB, 0x63AEF8, 0x3590F4, 0x397BCD, 0x3665A7, 0x334F80, 0x30395A),
    ROW(0xBEF5FF, 0x82F4FF, 0x53F3FF, 0x00F1FF, 0x4CD0EE, 0x40ADCA, 0x348AA6, 0x25617A),
    ROW(0xD1EACC, 0xA3CD88, 0x76B144, 0x489400, 0x468400, 0x3C6D08, 0x32550F, 0x253A15),
    ROW(0xD5F8ED, 0x9DE9CD, 0x66D9AC, 0x2ECA8C, 0x31AE68, 0x349143, 0x37751F, 0x295712),
    ROW(0xEFECCA, 0xD6D787, 0xBDC343, 0xA4AE00, 0x858300, 0x6D6D00, 0x545600, 0x383C0E),
    ROW(0xAAC9BB, 0x8FB1A1, 0x7A9E8C, 0x5C8469, 0x43684A, 0x335632, 0x22401B, 0x13280B),
    ROW(0xD6D5CA, 0xC1BEAE, 0xABA792, 0x969076, 0x80795A, 0x6B623E, 0x554B22, 0x3B300B),
    ROW(0xC9AFB8, 0xB698A3, 0xA4818D, 0x916A78, 0x7E5263, 0x6B3B4E, 0x592438, 0x410C21),
    ROW(0xC2ACA7, 0xAD9691, 0x98817B, 0x836B65, 0x6D564E, 0x584038, 0x432B22, 0x2E150C),
    ROW(0xBCAECE, 0xA797BC, 0x9180A9, 0x7C6997, 0x665184, 0x513A72, 0x3B235F, 0x220C45),
    ROW(0xBBB9E4, 0xA6A1D5, 0x9289C6, 0x7D71B7, 0x6858A9, 0x53409A, 0x3F288B, 0x270F74),
    ROW(0xAFD0E5, 0x97B7D4, 0x809FC3, 0x6886B2, 0x506EA1, 0x385590, 0x213D7F, 0x09246E),
    ROW(0xFFFFFF, 0xD6D6D6, 0xC5C5C5, 0xB2B2B2, 0x999999, 0x7C7C7C, 0x646464, 0x000000),
#undef ROW
    {"system color: scroll bar", 0xFF000000},
    {"system color: background", 0xFF000001},
    {"system color: active caption", 0xFF000002},
    {"system color: inactive caption", 0xFF000003},
    {"system color: menu", 0xFF000004},
    {"system color: window", 0xFF000005},
    {"system color: window frame", 0xFF000006},
    {"system color: menu text", 0xFF000007},
    {"system color: window text", 0xFF000008},
    {"system color: caption text", 0xFF000009},
    {"system color: active border", 0xFF00000A},
    {"system color: inactive border", 0xFF00000B},
    {"system color: application workspace", 0xFF00000C},
    {"system color: highlight", 0xFF00000D},
    {"system color: highlight text", 0xFF00000E},
    {"system color: button face", 0xFF00000F},
    {"system color: button shadow", 0xFF000010},
    {"system color: gray text", 0xFF000011},
    {"system color: button text", 0xFF000012},
    {"system color: inactive caption text", 0xFF000013},
    {"system color: button highlight", 0xFF000014},
    {"system color: 3D dark shadow", 0xFF000015},
    {"system color: 3D light", 0xFF000016},
    {"system color: info text", 0xFF000017},
    {"system color: info background", 0xFF000018},
};

namespace {

// The hint name of a main cell: "Color001" to "Color160".
String cell_name(int i)
{
    if (i >= Main_Cells)
        return ColorPopup_Table[i].Name;
    char b[16];
    // The index counts from 0 but the names count from 1, padded to three digits: cell 0 is
    // "Color001" and cell 159 is "Color160".
    std::snprintf(b, sizeof b, "Color%03d", i + 1);
    return b;
}

} // namespace

// The popup is a top-level window without a Qt parent. It keeps a pointer to its button, which it
// uses for placing itself, reporting the choice and closing.
TColorPopup::TColorPopup(TColorPicker* Button) : QWidget(nullptr, Picker_Popup_Flags()), m_button(Button)
{
    // Qt does not clear the background with this attribute, so paintEvent must cover the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, move events would arrive just while a button is held, and the hover look
    // and hints would not follow the mouse.
    setMouseTracking(true);
    // Parks the window off the left edge until Show_Below gives it a real position.
    move(-1000, 0);
    Layout();
    // Closes the popup without applying anything when the application stops being the active one.
    // Passing this as the context ends the connection together with the popup.
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s != Qt::ApplicationActive && isVisible())
            Close_Popup(false);
    });
}

TColorPopup::~TColorPopup() = default;

// Computes every rectangle from the texts, the spacing and the system colour switch. h is a
// running offset, so the blocks must be added in their order from top to bottom: default button,
// named cells, system cells, custom button. It must run again after a change of any of these
// inputs.
void TColorPopup::Layout()
{
    const int E = m_e, sp = m_spacing;
    int tw = 0, th = 0;
    if (!m_default_text.empty() || !m_custom_text.empty()) {
        const QFontMetrics fm(gui_font());
        const QSize d = fm.size(Qt::TextSingleLine, QString::fromStdString(m_default_text));
        const QSize c = fm.size(Qt::TextSingleLine, QString::fromStdString(m_custom_text));
        // Both buttons share the larger width and height of the two texts, so they come out equal
        // and the width fixed for the default button still holds when the custom button is placed.
        tw = std::max(d.width(), c.width()) + 2 * E;
        th = std::max(d.height(), c.height()) + 4 * E + 2;
    }
    int w = Cols * Cell + 2 * E + 2 * sp;
    int h = Rows * Cell + 4 * E;
    // Radius of the colour comb, derived from the grid width: 8 * 18 * 7 / 16 = 63 pixels.
    m_r = Cols * Cell * 7 / 16;
    // Corner-to-corner size of one comb cell. The added 0.5 keeps it from rounding below the ideal
    // size, so neighbours meet. With 7 levels: 63 / 6 + 0.5 = 11. m_levels must be at least 2, or
    // this divides by zero.
    m_s = round_even(static_cast<double>(m_r) / (m_levels - 1) + 0.5);
    m_default_rect = m_custom_rect = m_sample_rect = QRect();
    // Takes exclusive right and bottom edges, while QRect built from two points includes them,
    // hence the - 1. For the same reason other code writes right() + 1 or bottom() + 1 to get the
    // edge back.
    auto rect = [](int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r - 1, b - 1)); };
    if (!m_default_text.empty()) {
        w = std::max(w, tw);
        m_default_rect = rect(E + sp, 2 * E, w - E - sp, 2 * E + th);
        h += th + 2 * E;
    }
    if (m_show_sys)
        h += Sys_Rows * Cell + 2 * E;
    if (!m_custom_text.empty()) {
        w = std::max(w, tw);
        m_custom_rect = rect(E + sp, h, w - E - sp, h + th);
        const int sample_bottom = Cell - E - 1;
        QRect s = rect(E + 1, E + 1, Cell - E - 1, sample_bottom);
        // Moves the sample square to the right end of the custom button and centres it vertically
        // in the button's height.
        s.translate(m_custom_rect.right() + 1 - Cell - E,
                    m_custom_rect.top() + (th - sample_bottom - E - 1) / 2);
        m_sample_rect = s;
        h += th + 2 * E;
    }
    // The custom area starts at the final h but is not added to it, so it lies below m_bounds. It
    // comes into view when Show_Below makes the window taller in custom mode.
    m_comb_rect = rect(E + sp, h, E + sp + 2 * m_r, h + 2 * m_r);
    const int comb_bottom = m_comb_rect.bottom() + 1;
    // The grey strip begins 4 pixels above the bottom of the comb's square, so the two rectangles
    // overlap. Custom_Area therefore has to test the greys first.
    m_grey_rect = rect(m_comb_rect.left(), comb_bottom - 4, round_even(Cos30 * 17 * m_s / 2) + 6 * m_s,
                       comb_bottom + 2 * m_s);
    // The brightness bar is 20 pixels wide, right of the comb, and one cell size shorter than it
    // at each end.
    m_bar_rect = rect(m_comb_rect.right() + 1, m_comb_rect.top() + m_s, m_comb_rect.right() + 1 + 20,
                      comb_bottom - m_s);
    m_bounds = QRect(0, 0, w, h);
    // This is the size without the custom area; Show_Below sets the larger height afterwards when
    // it is needed.
    resize(w, h);
}

QRect TColorPopup::Cell_Rect(int I) const
{
    const int col = I % Cols, row = I / Cols;
    int top = row * Cell + 2 * m_e;
    // The default button already starts at 2 * m_e, so that margin is taken off again; the cells
    // move down by exactly the button's height.
    if (!m_default_text.empty())
        top += m_default_rect.bottom() + 1 - 2 * m_e;
    // The system cells sit 3 * m_e lower, which leaves room for the separator. Item_At takes off
    // the same gap.
    if (I >= Main_Cells)
        top += 3 * m_e;
    return QRect(col * Cell + m_e + m_spacing, top, Cell, Cell);
}

// Turns a grid position into an item number: a cell index, one of the two button codes, or -1 for
// no item. A button code counts in either argument, but just while that button has a text.
int TColorPopup::Index_Of(int Row, int Col) const
{
    if ((Row == ColorPopup_Custom || Col == ColorPopup_Custom) && !m_custom_text.empty())
        return ColorPopup_Custom;
    if ((Row == ColorPopup_Default || Col == ColorPopup_Default) && !m_default_text.empty())
        return ColorPopup_Default;
    if (Col < 0 || Col >= Cols || Row < 0)
        return -1;
    if (Row < Rows)
        return Col + Cols * Row;
    // The four system rows have 32 places but the table lists 25 system colours, so the offset is
    // checked as well as the row. The unfilled end of the last row gives -1.
    if (m_show_sys && Row < Rows + Sys_Rows) {
        const int off = Col + Cols * (Row - Rows);
        if (off < Sys_Color_Count)
            return Main_Cells + off;
    }
    return -1;
}

// Finds the item under a widget point. The buttons are tested by rectangle; for the cells the
// offsets above and left of the grid are removed and the rest is divided by the cell size.
int TColorPopup::Item_At(QPoint P) const
{
    if (!m_custom_text.empty() && m_custom_rect.contains(P))
        return ColorPopup_Custom;
    if (!m_default_text.empty() && m_default_rect.contains(P))
        return ColorPopup_Default;
    int x = P.x(), y = P.y();
    if (!m_default_text.empty())
        y -= m_default_rect.height();
    if (x <= m_spacing)
        return -1;
    x -= m_spacing;
    y -= 5 * m_e / 2;
    // Integer division rounds toward zero, so a small negative y would otherwise count as row 0.
    if (y < 0)
        return -1;
    // From row 20 on, the gap is taken off before the row is worked out again. With m_e = 2, y =
    // 363 becomes 357, which is row 19, so the point was in the gap; y = 370 becomes 364 and stays
    // in row 20.
    if (m_show_sys && y / Cell >= Rows) {
        y -= 3 * m_e;
        if (y / Cell < Rows)
            return -1; // the gap between the named and the system colours
    }
    return Index_Of(y / Cell, x / Cell);
}

// Fills both arrays from m_centre: the comb as a centre cell with hexagonal rings around it, and
// the grey strip. Comb positions count from the comb's centre, grey ones from the top left of
// m_grey_rect. The order of the entries must not depend on the colours, since m_pick stores a
// position in them and has to survive a rebuild after a brightness change.
void TColorPopup::Build_Comb()
{
    m_comb.clear();
    m_greys.clear();
    const float* c0 = m_centre;
    m_comb.push_back({0, 0, rgb_of(c0[0], c0[1], c0[2])});
    const float corner_colour[6][3] = {{1, 0, 1}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}};
    // Neighbouring centres are Cos30 times the cell size apart, because the hexagons stand on a
    // corner and are narrower than they are tall. The outermost centres therefore lie at m_r *
    // Cos30, not at m_r.
    const double d = m_r * Cos30;
    double cx[6], cy[6];
    for (int g = 0; g < 6; ++g) {
        const double a = 60.0 * g * std::numbers::pi / 180;
        cx[g] = d * std::cos(a);
        cy[g] = d * std::sin(a);
    }
    const int L1 = m_levels - 1;
    for (int g = 0; g < 6; ++g) {
        const int h = (g + 1) % 6;
        // Ring k adds k cells in each of the six sectors, so 7 levels give 1 + 6 * (1 + 2 + ... +
        // 6) = 127 cells.
        for (int k = 1; k <= L1; ++k) {
            const double f = static_cast<double>(k) / L1;
            const double ax = cx[g] * f, ay = cy[g] * f, bx = cx[h] * f, by = cy[h] * f;
            float ca[3], cb[3];
            for (int i = 0; i < 3; ++i) {
                // The colour runs from the centre to the full corner colour in step with the
                // distance. With a white centre and f = 0.5, the first corner (1, 0, 1) gives (1,
                // 0.5, 1).
                ca[i] = static_cast<float>(c0[i] + (corner_colour[g][i] - c0[i]) * f);
                cb[i] = static_cast<float>(c0[i] + (corner_colour[h][i] - c0[i]) * f);
            }
            // j stops before k because the end point is the next sector's first cell; including it
            // would store each corner cell twice.
            for (int j = 0; j < k; ++j) {
                const double t = static_cast<double>(j) / k;
                m_comb.push_back({round_even(ax + (bx - ax) * t), round_even(ay + (by - ay) * t),
                                  rgb_of(static_cast<float>(ca[0] + (cb[0] - ca[0]) * t),
                                         static_cast<float>(ca[1] + (cb[1] - ca[1]) * t),
                                         static_cast<float>(ca[2] + (cb[2] - ca[2]) * t))});
            }
        }
    }
    const int s = m_s;
    const int dx = round_even(Cos30 * s / 2), dy = round_even((0.5 + 1) * s / 2);
    // The strip starts with white and ends with black, both drawn at double size. Painting and hit
    // testing recognise them by being first and last, so nothing may be put before or after them.
    m_greys.push_back({s, s, 0xFFFFFF});
    for (int i = 1; i <= 15; ++i) {
        // The small cells go from 225 (i = 1) down to 15 (i = 15) in steps of 15. Even ones are
        // moved down by dy, which makes two interlocking rows.
        const TColor g = static_cast<TColor>((16 - i) * 15);
        m_greys.push_back(
            {3 * s + (i - 1) * dx, 3 * (s / 4) + (i % 2 == 0 ? dy : 0), g | (g << 8) | (g << 16)});
    }
    m_greys.push_back({16 * dx + 4 * s, s, 0x000000});
}

const TCombArray& TColorPopup::Comb()
{
    // An empty array marks the comb as out of date: Custom_Area clears it when the brightness
    // changes, and the next use rebuilds it.
    if (m_comb.empty())
        Build_Comb();
    return m_comb;
}

const TCombArray& TColorPopup::Greys()
{
    if (m_greys.empty())
        Build_Comb();
    return m_greys;
}

// m_pick holds the chosen cell in one number: k > 0 is comb entry k - 1, k < 0 is grey entry -k -
// 1, and 0 is no choice. So -1 is the white cell and 1 the comb's centre. Being const, this cannot
// rebuild a cleared array and then returns 0.
TColor TColorPopup::Custom_Color() const
{
    if (m_pick > 0 && m_pick <= static_cast<int>(m_comb.size()))
        return m_comb[m_pick - 1].Color;
    if (m_pick < 0 && -m_pick <= static_cast<int>(m_greys.size()))
        return m_greys[-m_pick - 1].Color;
    return 0;
}

void TColorPopup::SetDefaultText(const String& T)
{
    if (T == m_default_text)
        return;
    m_default_text = T;
    // An empty text removes the button and moves all cells, so the layout is redone. Layout also
    // resets the window size, and a visible popup must be placed again.
    Layout();
    if (isVisible()) {
        update();
        Show_Below();
    }
}

void TColorPopup::SetCustomText(const String& T)
{
    if (T == m_custom_text)
        return;
    m_custom_text = T;
    // A button that is about to vanish must not stay selected, so the selection falls back to
    // none.
    if (T.empty() && m_selected == ColorPopup_Custom)
        m_selected = -1;
    Layout();
    if (isVisible()) {
        update();
        Show_Below();
    }
}

void TColorPopup::SetShowSystemColors(bool B)
{
    if (B == m_show_sys)
        return;
    m_show_sys = B;
    Layout();
    if (isVisible()) {
        update();
        Show_Below();
    }
}

void TColorPopup::SetSpacing(int V)
{
    V = std::max(0, V);
    if (V != m_spacing) {
        m_spacing = V; // takes effect at the next layout
        update();
    }
}

// Changes the selection and schedules a repaint. Nothing is reported to the button here; that
// happens in Close_Popup(true).
void TColorPopup::Select(int Item)
{
    m_selected = Item;
    update();
}

// Finds the item that shows colour C. The order decides between equal colours: a system colour by
// its own index, then the named cells, then the system cells by their RGB value, then the greys,
// and the comb last.
void TColorPopup::Set_Color(TColor C)
{
    m_color = C;
    if (C == clNone) {
        Select(-1);
        return;
    }
    if (C == clDefault) {
        Select(ColorPopup_Default);
        return;
    }
    // System colours carry 0xFF in the top byte and their index in the low byte. They are matched
    // by index first, since two of them may resolve to the same RGB value.
    const bool system = (C & 0xFF000000u) == 0xFF000000u;
    if (m_show_sys && system && (C & 0xFF) < Sys_Color_Count) {
        Select(Main_Cells + static_cast<int>(C & 0xFF));
        return;
    }
    const TColor rgb = ColorToRGB(C);
    for (int i = 0; i < Main_Cells; ++i)
        if (ColorToRGB(ColorPopup_Table[i].Color) == rgb) {
            Select(i);
            return;
        }
    if (m_show_sys && !system)
        for (int i = Main_Cells; i < ColorPopup_Cells; ++i)
            if (ColorToRGB(ColorPopup_Table[i].Color) == rgb) {
                Select(i);
                return;
            }
    // No cell matches, so the old pick is dropped before the custom area is searched. If that
    // fails too, nothing stays selected.
    m_pick = 0;
    Select(-1);
    const TCombArray& greys = Greys();
    for (size_t j = 0; j < greys.size(); ++j)
        if (greys[j].Color == rgb) {
            // Greys are stored as negative positions: 0xE1E1E1, the first small grey at j = 1,
            // gives -2.
            m_pick = -static_cast<int>(j + 1);
            Select(ColorPopup_Custom);
            return;
        }
    const TCombArray& comb = Comb();
    for (size_t k = 0; k < comb.size(); ++k)
        if (comb[k].Color == rgb) {
            m_pick = static_cast<int>(k + 1);
            Select(ColorPopup_Custom);
            return;
        }
}

// Sizes the window for the present mode, places it under the button and shows it. It is also
// called while the popup is visible, after each change that alters its size.
void TColorPopup::Show_Below()
{
    // The frame's lower edge was painted at the old height and has to be repainted when the window
    // grows.
    update(QRect(0, height() - 3, width(), 3));
    const int h = Custom_Mode() ? 2 * m_e + m_grey_rect.bottom() + 1 : m_bounds.height();
    QPoint p = m_button->mapToGlobal(QPoint(-1, m_button->height()));
    const int button_top = m_button->mapToGlobal(QPoint(0, 0)).y();
    const QScreen* scr = m_button->screen() ? m_button->screen() : QGuiApplication::primaryScreen();
    const QRect sg = scr ? scr->geometry() : QRect(0, 0, 1024, 768);
    // Example with a screen of 768 lines, a button from 680 to 700 and a popup of 400: it does not
    // fit below and moves up to 368, which would cover the button, so it goes to 680 - 400 = 280.
    if (sg.height() < p.y() + h) {
        p.setY(sg.height() - h);
        // Overlapping the button it goes above it, where it fits there: a popup taller than the room above
        // would start off the screen and could not be reached.
        if (p.y() < button_top && button_top - h >= 0)
            p.setY(button_top - h);
    }
    if (sg.width() < p.x() + width())
        p.setX(sg.width() - width());
    // The left limit comes last and so wins: a popup wider than the screen shows its left part.
    if (p.x() < 0)
        p.setX(0);
    setGeometry(p.x(), p.y(), m_bounds.width(), h);
    show();
    raise();
}

// Ends the popup through its button. With Apply the selection is reported first: a cell or a
// picked custom colour as a colour, the default button or no selection as the default event.
// Custom without a pick reports nothing.
void TColorPopup::Close_Popup(bool Apply)
{
    if (Apply) {
        if (m_selected >= 0 && m_selected < ColorPopup_Cells)
            m_button->SetSelectionColor(ColorPopup_Table[m_selected].Color);
        else if (m_selected == -1 || m_selected == ColorPopup_Default)
            m_button->DoDefaultEvent();
        else if (m_selected == ColorPopup_Custom && m_pick != 0)
            m_button->SetSelectionColor(Custom_Color());
    }
    m_button->Set_Dropped_Down(false);
}

// Handles the mouse in the brightness bar, greys and comb. m_drag remembers where a drag began (1
// comb, 2 greys, 3 bar, 0 none), so that a drag does not change over to another part on its way.
void TColorPopup::Custom_Area(QPoint P, bool LeftDown)
{
    const bool in_bar_x = P.x() >= m_bar_rect.left() && P.x() <= m_bar_rect.right();
    // Once a bar drag has begun, just the x position is checked. The mouse may pass the upper or
    // lower end, and the clamp below keeps the brightness within 0..1.
    if ((m_bar_rect.contains(P) && m_drag == 0) || (m_drag == 3 && in_bar_x)) {
        if (LeftDown) {
            m_drag = 3;
            const double span = m_bar_rect.height();
            // The top of the bar is 1 and the value falls evenly downwards; a quarter of the way
            // down gives 0.75. It becomes the grey at the comb's centre.
            m_brightness = static_cast<float>(std::clamp(1.0 - (P.y() - m_bar_rect.top()) / span, 0.0, 1.0));
            for (float& c : m_centre)
                c = m_brightness;
            m_comb.clear(); // rebuilt at the next paint
            update();
        }
        return;
    }
    if (m_grey_rect.contains(P) && (m_drag == 0 || m_drag == 2)) {
        if (LeftDown)
            m_drag = 2;
        const TCombArray& greys = Greys();
        for (size_t j = 0; j < greys.size(); ++j) {
            // The two large cells have twice the size and so twice the reach, matching the sizes
            // used in Paint_Custom_Area.
            const double reach = (j == 0 || j == greys.size() - 1) ? m_s : m_s / 2;
            const double d = std::hypot(P.x() - (m_grey_rect.left() + greys[j].X),
                                        P.y() - (m_grey_rect.top() + greys[j].Y));
            if (d <= reach) {
                m_pick = -static_cast<int>(j + 1);
                update();
                return;
            }
        }
        return;
    }
    if (m_comb_rect.contains(P) && (m_drag == 0 || m_drag == 1)) {
        if (LeftDown)
            m_drag = 1;
        const TCombArray& comb = Comb();
        const int cx = m_comb_rect.left() + m_r, cy = m_comb_rect.top() + m_r;
        for (size_t k = 0; k < comb.size(); ++k)
            if (std::hypot(P.x() - cx - comb[k].X, P.y() - cy - comb[k].Y) <= m_s / 2) {
                m_pick = static_cast<int>(k + 1);
                update();
                return;
            }
        return;
    }
    // The mouse is outside the three parts, or in a part other than the one where the drag began:
    // the pick is dropped, and releasing there leaves the popup open. Small gaps between the cells
    // returned earlier and keep the pick.
    if (m_pick != 0) {
        m_pick = 0;
        update();
    }
}

// Updates the hovered item, carries on a drag in the custom area, and then shows the hint. The
// hint comes last because its text depends on the pick or brightness just set.
void TColorPopup::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = Ctl_Mouse_Pos(e);
    int item = Item_At(p);
    if ((item >= Main_Cells && !m_show_sys) || item >= ColorPopup_Cells)
        item = -1;
    if (item != m_hovered) {
        m_hovered = item;
        update();
    }
    if (item == -1 && (e->buttons() & Qt::LeftButton) && rect().contains(p))
        Custom_Area(p, true);
    if (m_button->ShowHint()) {
        const String h = Hint_At(p);
        if (h.empty()) {
            QToolTip::hideText();
            return;
        }
        // The hint stays while the mouse is in its area: the cell or button; elsewhere the mouse point
        // itself, so it is recomputed on every move. The brightness hint sits right of the bar.
        QRect area(p, QSize(1, 1));
        QPoint at = p;
        int hide_ms = -1;
        if (item >= 0)
            area = Cell_Rect(item);
        else if (item == ColorPopup_Custom)
            area = m_custom_rect;
        else if (item == ColorPopup_Default)
            area = m_default_rect;
        else if (Custom_Mode() && m_bar_rect.contains(p)) {
            area = QRect(QPoint(m_bar_rect.left(), p.y() - 2), QPoint(m_bar_rect.right(), p.y() + 2));
            at = QPoint(m_bar_rect.right() + 1, p.y() - 8);
            hide_ms = 5000;
        } else if (Custom_Mode() && m_pick != 0) {
            hide_ms = 5000;
        }
        QToolTip::showText(mapToGlobal(at), QString::fromStdString(h), this, area, hide_ms);
    }
}

void TColorPopup::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const QPoint p = Ctl_Mouse_Pos(e);
    // A popup also receives presses outside its own area; these close it without a choice.
    if (!rect().contains(p)) {
        Close_Popup(false);
        return;
    }
    m_left_down = true;
    // Over an item just its pressed look changes, and the choice waits for the release. Elsewhere
    // the press may start a drag in the custom area.
    if (m_hovered != -1)
        repaint();
    else
        Custom_Area(p, true);
}

void TColorPopup::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    m_left_down = false;
    // The drag kind is kept for the test at the end, but the member is reset first so that the
    // early return cannot leave a drag active.
    const int drag = m_drag;
    m_drag = 0;
    const QPoint p = Ctl_Mouse_Pos(e);
    int item = rect().contains(p) ? Item_At(p) : -1;
    if ((item >= Main_Cells && !m_show_sys) || item >= ColorPopup_Cells)
        item = -1;
    if (item == -1 && !(m_selected == ColorPopup_Custom && m_pick != 0))
        return; // nothing chosen: the popup stays open
    if (item != -1) {
        // The first click on the custom button opens the custom area instead of closing the popup.
        const bool to_custom = item == ColorPopup_Custom && m_selected != ColorPopup_Custom;
        Select(item);
        if (to_custom)
            Show_Below(); // enlarged by the custom area
    }
    // A cell or the default button finishes the choice, and so does releasing a comb or grey drag
    // with a pick. A release after a brightness drag or on the custom button keeps the popup open.
    if ((m_selected >= 0 || m_selected == ColorPopup_Default) ||
        (m_selected == ColorPopup_Custom && (drag == 1 || drag == 2)))
        Close_Popup(true);
}

// The item reached when moving up or left out of the first cells: the default button above them,
// or else a wrap to the bottom, to the custom button or the last cell.
int TColorPopup::Top_Exit() const
{
    if (!m_default_text.empty())
        return ColorPopup_Default;
    if (!m_custom_text.empty())
        return ColorPopup_Custom;
    return Last_Cell();
}

// Returns the item an arrow key leads to, without changing any state. The items form a ring:
// default button, cells, custom button, and back to the default button; a missing button is passed
// over.
int TColorPopup::Navigate(int Key) const
{
    // Moving starts at the hovered item, or at the selection while nothing is hovered.
    const int cur = m_hovered != -1 ? m_hovered : m_selected;
    const bool has_default = !m_default_text.empty(), has_custom = !m_custom_text.empty();
    const int last = Last_Cell();
    auto after_cells = [&] {
        return has_custom ? ColorPopup_Custom : (has_default ? ColorPopup_Default : 0);
    };
    if (cur == ColorPopup_Default) {
        if (Key == Qt::Key_Left || Key == Qt::Key_Up)
            return has_custom ? ColorPopup_Custom : last;
        return 0;
    }
    if (cur == ColorPopup_Custom) {
        if (Key == Qt::Key_Left || Key == Qt::Key_Up)
            return last;
        return has_default ? ColorPopup_Default : 0;
    }
    if (cur < 0)
        return (Key == Qt::Key_Left || Key == Qt::Key_Up) ? Top_Exit() : 0;
    const int row = cur / Cols, col = cur % Cols;
    switch (Key) {
    case Qt::Key_Left:
        if (cur == 0)
            return Top_Exit();
        return col > 0 ? cur - 1 : (row - 1) * Cols + Cols - 1;
    case Qt::Key_Up:
        return row > 0 ? cur - Cols : Top_Exit();
    case Qt::Key_Right: {
        // At the end of a row the next cell starts the following row: 15 leads to 16. Past the
        // last cell the ring goes on with the buttons.
        const int next = col < Cols - 1 ? cur + 1 : (row + 1) * Cols;
        return next <= last ? next : after_cells();
    }
    case Qt::Key_Down:
        // Without system colours, Down from cell 153 would be 161, past the last cell 159, so it
        // leaves the grid.
        return cur + Cols <= last ? cur + Cols : after_cells();
    default:
        return cur;
    }
}

// Returns true when the key was used; otherwise keyPressEvent passes the event on to the base
// class.
bool TColorPopup::Key(int K, bool Alt, QChar Letter)
{
    if (Alt) {
        const QChar l = Letter.toUpper();
        if (!m_default_text.empty() && l == accelerator(m_default_text)) {
            Select(ColorPopup_Default);
            Close_Popup(true);
            return true;
        }
        if (!m_custom_text.empty() && m_selected != ColorPopup_Custom && l == accelerator(m_custom_text)) {
            Select(ColorPopup_Custom);
            Show_Below();
            return true;
        }
        return false;
    }
    switch (K) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // The arrow keys move just the hover, so the hovered item becomes the selection here. With
        // nothing hovered this is -1, which Close_Popup reports as the default event.
        m_selected = m_hovered;
        Close_Popup(true);
        return true;
    case Qt::Key_Escape:
        Close_Popup(false);
        return true;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
        m_hovered = Navigate(K);
        update();
        return true;
    default:
        return false;
    }
}

void TColorPopup::keyPressEvent(QKeyEvent* e)
{
    const bool alt = e->modifiers() & Qt::AltModifier;
    // Keys such as the arrows produce no text, and reading its first character would then be out
    // of range.
    const QChar letter = e->text().isEmpty() ? QChar() : e->text()[0];
    if (!Key(e->key(), alt, letter))
        QWidget::keyPressEvent(e);
}

void TColorPopup::focusOutEvent(QFocusEvent*)
{
    // Losing the focus to another window of ours closes the popup; a popup under the mouse grab keeps it.
    if (isVisible() && !isActiveWindow() && QApplication::activePopupWidget() != this)
        Close_Popup(false);
}

// Close_Popup goes through the button; this is the way back for a hide that did not. A button that
// is no longer dropped down is left alone.
void TColorPopup::hideEvent(QHideEvent*)
{
    // The window system may close a popup on its own (another window activated): the button follows.
    if (m_button->Dropped_Down())
        m_button->Set_Dropped_Down(false);
}

// Gives the hint for a point: the cell's name, the OnHint text of a button or else the general
// hint, the brightness or the picked colour, and for other places whatever OnHint supplies for -1.
String TColorPopup::Hint_At(QPoint P)
{
    const int item = Item_At(P);
    if (item >= 0 && item < ColorPopup_Cells && (item < Main_Cells || m_show_sys))
        return cell_name(item);
    if (item == ColorPopup_Custom || item == ColorPopup_Default) {
        String h;
        if (m_button->OnHint)
            m_button->OnHint(m_button, item, h);
        return h.empty() ? m_button->Hint() : h;
    }
    if (Custom_Mode()) {
        if (m_bar_rect.contains(P)) {
            char b[32];
            std::snprintf(b, sizeof b, "Intensity: %d%%", round_even(m_brightness * 100));
            return b;
        }
        // The values describe the picked cell, not the one under the mouse, as moving without the
        // left button does not change the pick.
        if ((m_grey_rect.contains(P) || m_comb_rect.contains(P)) && m_pick != 0) {
            const TColor c = Custom_Color();
            char b[64];
            std::snprintf(b, sizeof b, "red: %d, green: %d, blue: %d", static_cast<int>(c & 0xFF),
                          static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
            return b;
        }
    }
    String h;
    if (m_button->OnHint)
        m_button->OnHint(m_button, -1, h);
    return h;
}

void TColorPopup::Paint_Item_Look(QPainter& P, const QRect& R, int Item)
{
    // An item may be both selected and hovered. The selected edge wins, but the hover takes away
    // the highlighted background.
    const bool selected = Item == m_selected, hovered = Item == m_hovered;
    P.fillRect(R, Ui_QColor(selected && !hovered ? clBtnHighlight : clSysBtnFace));
    if (selected || (hovered && m_left_down))
        Ui_Draw_Edge(P, R, true);
    else if (hovered)
        Ui_Draw_Edge(P, R, false);
}

void TColorPopup::Paint_Custom_Area(QPainter& P)
{
    const int E = m_e;
    const TCombArray& comb = Comb();
    const TCombArray& greys = Greys();
    const int top = m_comb_rect.top();
    // The area is painted into an image first, with the comb's top as y = 0, and copied to the
    // widget at the end. The XOR outline thus works on ordinary RGB pixels.
    QImage area(width(), 2 * m_r + 2 * m_s + 4 + 2 * E, QImage::Format_RGB32);
    area.fill(Ui_QColor(clSysBtnFace));
    QPainter a(&area);
    a.setPen(Qt::NoPen);
    const int cx = m_comb_rect.left() + m_r, cy = m_r;
    for (const TCombCell& c : comb) {
        a.setBrush(Ui_QColor(c.Color));
        a.drawPolygon(hexagon(cx + c.X, cy + c.Y, m_s));
    }
    QPen xor_pen(Qt::white, 2);
    auto outline = [&](const QPolygon& poly) {
        a.save();
        // XOR with white inverts the pixels below, so the outline is white on black and cyan on
        // red. The saved state is restored so that later cells are painted normally.
        a.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        a.setPen(xor_pen);
        a.setBrush(Qt::NoBrush);
        a.drawPolygon(poly);
        a.restore();
    };
    // Drawn after the whole comb, because cells painted later would cover parts of the outline.
    if (m_pick > 0 && m_pick <= static_cast<int>(comb.size()))
        outline(hexagon(cx + comb[m_pick - 1].X, cy + comb[m_pick - 1].Y, m_s));
    const int gx = m_grey_rect.left(), gy = m_grey_rect.top() - top;
    for (size_t j = 0; j < greys.size(); ++j) {
        const double size = (j == 0 || j == greys.size() - 1) ? 2 * m_s : m_s;
        a.setPen(Qt::NoPen);
        a.setBrush(Ui_QColor(greys[j].Color));
        a.drawPolygon(hexagon(gx + greys[j].X, gy + greys[j].Y, size));
        if (m_pick == -static_cast<int>(j + 1))
            outline(hexagon(gx + greys[j].X, gy + greys[j].Y, size));
    }
    const int bl = m_bar_rect.left(), bt = m_bar_rect.top() - top, h = m_bar_rect.height() - 1;
    // One line per pixel, from white at the top (k = 0) to black at k = h. The h > 0 test guards
    // the division by h.
    for (int k = 0; k <= h && h > 0; ++k) {
        const int g = round_even((h - k) * 255.0 / h);
        a.setPen(QColor(g, g, g));
        a.drawLine(bl, bt + k, bl + 9, bt + k); // the pen line to bl + 10, end excluded
    }
    // The marker's tip points at the line for the present brightness: 1 is the top line, 0 the
    // bottom one.
    const int x = bl + 11, y = bt + round_even((1 - m_brightness) * h);
    a.setPen(Qt::NoPen);
    a.setBrush(Qt::black);
    a.drawPolygon(QPolygon({QPoint(x, y), QPoint(x + 5, y - 3), QPoint(x + 5, y + 3)}));
    // Painting on the image has to be finished before it is drawn on the widget.
    a.end();
    P.drawImage(0, top, area);
}

void TColorPopup::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(gui_font());
    const int E = m_e;
    p.fillRect(rect(), Ui_QColor(clSysBtnFace));
    // The arrays must exist before the sample is painted, since Custom_Color cannot build them.
    // This also renews the comb after a brightness change.
    if (m_comb.empty() || m_greys.empty())
        Build_Comb();
    if (!m_default_text.empty()) {
        QRect r = m_default_rect.adjusted(1, 1, -1, -1);
        Paint_Item_Look(p, r, ColorPopup_Default);
        p.setPen(Ui_QColor(clBtnShadow));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(E + 1, E + 1, -E - 2, -E - 2));
        p.setPen(Qt::black);
        p.drawText(m_default_rect, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic,
                   QString::fromStdString(m_default_text));
    }
    auto paint_cell = [&](int i) {
        const QRect r = Cell_Rect(i);
        Paint_Item_Look(p, r, i);
        const QRect in = r.adjusted(E + 1, E + 1, -E - 1, -E - 1);
        p.setPen(Ui_QColor(Cell_Outline));
        p.setBrush(Ui_QColor(ColorPopup_Table[i].Color));
        // drawRect with a one-pixel pen reaches one pixel beyond the rectangle's width and height,
        // so both are reduced by one.
        p.drawRect(in.adjusted(0, 0, -1, -1));
        // Cell 0 gets a small checker pattern over its colour: white, with the upper left and
        // lower right quarters in grey.
        if (i == 0) {
            const QRect inner = in.adjusted(1, 1, -2, -2);
            p.fillRect(inner, Qt::white);
            const QPoint c = inner.center();
            p.fillRect(QRect(inner.topLeft(), c), Ui_QColor(Checker));
            p.fillRect(QRect(c + QPoint(1, 1), inner.bottomRight()), Ui_QColor(Checker));
        }
    };
    for (int i = 0; i < Main_Cells; ++i)
        paint_cell(i);
    if (m_show_sys) {
        int y = E + Rows * Cell + (m_default_text.empty() ? 0 : m_default_rect.bottom() + 1);
        p.setPen(Ui_QColor(clBtnShadow));
        p.drawLine(E + m_spacing, y, width() - E - m_spacing, y);
        p.setPen(Ui_QColor(clBtnHighlight));
        p.drawLine(E + m_spacing, y + 1, width() - E - m_spacing, y + 1);
        for (int i = Main_Cells; i < ColorPopup_Cells; ++i)
            paint_cell(i);
    }
    if (!m_custom_text.empty()) {
        p.fillRect(m_custom_rect, Ui_QColor(clSysBtnFace));
        const int y = m_custom_rect.top() - 2 * E;
        p.setPen(Ui_QColor(clBtnShadow));
        p.drawLine(m_custom_rect.left(), y, m_custom_rect.right(), y);
        p.setPen(Ui_QColor(clBtnHighlight));
        p.drawLine(m_custom_rect.left(), y + 1, m_custom_rect.right(), y + 1);
        Paint_Item_Look(p, m_custom_rect.adjusted(1, 0, -1, 0), ColorPopup_Custom);
        p.setPen(Qt::black);
        p.drawText(m_custom_rect, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic,
                   QString::fromStdString(m_custom_text));
        // The sample shows the picked custom colour; without a pick it is an unfilled outline.
        if (m_pick != 0) {
            p.setPen(Ui_QColor(Cell_Outline));
            p.setBrush(Ui_QColor(Custom_Color()));
        } else {
            p.setPen(Ui_QColor(clBtnShadow));
            p.setBrush(Qt::NoBrush);
        }
        p.drawRect(m_sample_rect.adjusted(0, 0, -1, -1));
    }
    if (Custom_Mode())
        Paint_Custom_Area(p);
    // The frame comes last, because the custom area's image is as wide as the window and would
    // paint over its sides.
    Ui_Draw_Edge(p, rect().adjusted(0, 0, -1, -1), false);
}
