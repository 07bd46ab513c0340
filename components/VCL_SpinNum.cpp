/*
 * A small number field with two arrow buttons, drawn into m_surface, and a QLineEdit child for
 * typing. Pressing a button sets m_pressed and starts the timer, Timer_Tick steps the value
 * through SetValue, and releasing it stops the timer and reports through OnChange. Typed text goes
 * through Edit_Change, which limits it to m_min and m_max and reports according to m_change_by.
 * Render redraws the surface from these fields and writes the value back into the edit with its
 * signals blocked.
 */
#include "VCL_SpinNum.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>

#include <cmath>

#include "Controls.h"
#include "Ui_Control_Pictures.h"
#include "_xSysUtils.h"

namespace {

// Marks text that does not parse. The edit takes four characters and "-9999" needs five, so typing
// cannot produce it.
constexpr double Not_A_Number = -9999;
// The first step follows a press almost at once; Timer_Tick then switches to the slower repeat.
constexpr int First_Step_Ms = 5;
constexpr int Repeat_Ms = 200;

// All four edges count as inside, so the up rectangle (0 to 9) and the down rectangle (8 onward)
// share rows 8 and 9.
bool in_rect(const TRect& r, int x, int y)
{
    return x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom;
}

// Pen lines with the end point excluded, as the platform draws them; all of ours are horizontal.
void arrow(TBitmap& b, TColor back, TColor pen, bool up)
{
    b.SetPixelFormat(pf32bit);
    b.SetSize(5, 3);
    b.Canvas()->FillRect(Rect(0, 0, 5, 3), back);
    struct Line
    {
        int x0, x1, y;
    };
    // Row 0 is empty and skipped, row 1 fills pixels 1 and 2, row 2 fills 0 to 3; the down arrow
    // is the mirror image.
    const Line up_lines[3] = {{2, 2, 0}, {1, 3, 1}, {0, 4, 2}};
    const Line dn_lines[3] = {{0, 4, 0}, {1, 3, 1}, {2, 2, 2}};
    for (const Line& l : up ? up_lines : dn_lines)
        if (l.x1 > l.x0)
            b.Canvas()->FillRect(Rect(l.x0, l.y, l.x1, l.y + 1), pen);
}

} // namespace

TSpinNum::TSpinNum(QWidget* Owner) : QWidget(Owner)
{
    // paintEvent covers the whole widget, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    resize(45, 17);
    // 28 by 15 pixels, exactly the inside of the 30 by 17 frame that Render draws.
    m_text_rect = Rect(1, 1, 29, height() - 1);
    m_up_rect = Rect(32, 0, width(), 9);
    m_dn_rect = Rect(32, 8, width(), height());
    m_surface.SetPixelFormat(pf32bit);
    m_surface.SetSize(width(), height());
    Ui_Control_Picture_Load("SpinNum_Up_DarkSky", m_up_normal);
    Ui_Control_Picture_Load("SpinNum_Up_LightSky", m_up_press);
    Ui_Control_Picture_Load("SpinNum_Dn_DarkSky", m_dn_normal);
    Ui_Control_Picture_Load("SpinNum_Dn_LightSky", m_dn_press);
    Make_Arrows();
    m_edit = new QLineEdit(this);
    m_edit->setFrame(false);
    m_edit->setMaxLength(4);
    TFont f;
    f.Name = "Arial";
    f.Height = -10;
    m_edit->setFont(f.QtFont());
    m_edit->setGeometry(m_text_rect.Left, m_text_rect.Top, m_text_rect.Right - m_text_rect.Left,
                        m_text_rect.Bottom - m_text_rect.Top);
    m_edit->setTextMargins(0, 0, 0, 0);
    m_edit->installEventFilter(this);
    QObject::connect(m_edit, &QLineEdit::textChanged, [this] { Edit_Change(); });
    m_timer.SetEnabled(false);
    m_timer.SetInterval(Repeat_Ms);
    m_timer.OnTimer = [this] { Timer_Tick(); };
    Render();
}

TSpinNum::~TSpinNum() = default;

// The colours are baked into the bitmaps, so a change of button colour must run this before
// Render.
void TSpinNum::Make_Arrows()
{
    arrow(m_up_normal, m_btn_back, m_btn_normal, true);
    arrow(m_dn_normal, m_btn_back, m_btn_normal, false);
    arrow(m_up_press, m_btn_back, m_btn_press, true);
    arrow(m_dn_press, m_btn_back, m_btn_press, false);
}

// A maximum below the minimum is ignored, so order matters: to go from 0..10 to 20..30 set the
// maximum first, as SetMin(20) would be refused while the maximum is 10.
void TSpinNum::SetMax(double V)
{
    if (V < m_min)
        return;
    m_max = V;
}

// Going down, the minimum comes first: from 20..30 to 0..10, SetMax(10) would be refused.
void TSpinNum::SetMin(double V)
{
    if (V > m_max)
        return;
    m_min = V;
}

// Does not call OnChange; Render updates the edit with its signals blocked.
void TSpinNum::SetValue(double V)
{
    m_value = V <= m_min ? m_min : (V >= m_max ? m_max : V);
    Render();
    update();
}

void TSpinNum::SetclTextBack(TColor C)
{
    m_text_back = C;
    Render();
    update();
}

void TSpinNum::SetclOutLine(TColor C)
{
    m_outline = C;
    Render();
    update();
}

void TSpinNum::SetclBack(TColor C)
{
    m_back = C;
    Render();
    update();
}

void TSpinNum::SetclBtnBack(TColor C)
{
    m_btn_back = C;
    Make_Arrows();
    Render();
    update();
}

void TSpinNum::SetclBtnNormal(TColor C)
{
    m_btn_normal = C;
    Make_Arrows();
    Render();
    update();
}

void TSpinNum::SetclBtnPress(TColor C)
{
    m_btn_press = C;
    Make_Arrows();
    Render();
    update();
}

QString TSpinNum::Display_Text() const
{
    // Limited again because SetMin and SetMax leave m_value untouched.
    const double v = m_value <= m_min ? m_min : (m_value >= m_max ? m_max : m_value);
    if (m_delta >= 1)
        return QString::number(static_cast<long long>(std::nearbyint(v)));
    // Pads to four characters, so 2.5 becomes " 2.5"; Edit_Change trims the blank before parsing.
    return QString::asprintf("%4.1f", v);
}

void TSpinNum::Render()
{
    TCanvas* c = m_surface.Canvas();
    c->FillRect(Rect(0, 0, m_surface.Width(), m_surface.Height()), m_back);
    QPainter* p = c->Painter();
    auto frame = [&](const TRect& r) {
        // Red sits in the low byte: 0x336699 gives red 0x99, green 0x66 and blue 0x33.
        p->setPen(QColor(m_outline & 0xFF, (m_outline >> 8) & 0xFF, (m_outline >> 16) & 0xFF));
        p->setBrush(QColor(m_btn_back & 0xFF, (m_btn_back >> 8) & 0xFF, (m_btn_back >> 16) & 0xFF));
        // drawRect reaches one pixel past the size it is given, hence the -1: the up button covers
        // x 32 to 44 and y 0 to 8, sharing its bottom line with the down button.
        p->drawRect(r.Left, r.Top, r.Right - r.Left - 1, r.Bottom - r.Top - 1);
    };
    frame(Rect(0, 0, 30, height()));
    frame(m_up_rect);
    frame(m_dn_rect);
    c->Release();
    // Centres the 5 by 3 arrow in the 13 by 9 button: (13 - 5) / 2 = 4 and (9 - 3) / 2 = 3.
    c->Draw(m_up_rect.Left + 4, m_up_rect.Top + 3, m_pressed == 1 ? m_up_press : m_up_normal);
    c->Draw(m_dn_rect.Left + 4, m_dn_rect.Top + 3, m_pressed == 2 ? m_dn_press : m_dn_normal);
    if (!m_edit)
        return;
    {
        // Without this, setText would run Edit_Change and could report a change nobody typed.
        const QSignalBlocker quiet(m_edit);
        m_edit->setText(Display_Text());
    }
    // Render runs on each paint, so the style sheet is set only when the colour differs from the
    // last one applied.
    if (m_styled != m_text_back) {
        m_styled = m_text_back;
        m_edit->setStyleSheet(
            QStringLiteral("QLineEdit { border: none; background: %1; }").arg(Ui_Css_Colour(m_text_back)));
    }
}

void TSpinNum::paintEvent(QPaintEvent*)
{
    Render();
    Ui_Paint_Bitmap(this, m_surface);
}

void TSpinNum::mousePressEvent(QMouseEvent* e)
{
    const QPoint p = Ctl_Mouse_Pos(e);
    if (in_rect(m_up_rect, p.x(), p.y())) {
        if (m_value >= m_max)
            return; // even where the down button overlaps
        m_pressed = 1;
        m_timer.SetInterval(First_Step_Ms);
        m_timer.SetEnabled(true);
    }
    // In the shared rows this replaces the up press just set, unless the value is at its minimum;
    // then up stays.
    if (in_rect(m_dn_rect, p.x(), p.y()) && m_value > m_min) {
        m_pressed = 2;
        m_timer.SetInterval(First_Step_Ms);
        m_timer.SetEnabled(true);
    }
    update();
}

void TSpinNum::Timer_Tick()
{
    m_timer.SetInterval(Repeat_Ms);
    // A step past the limit is cut by SetValue: 9.5 plus 1 with a maximum of 10 gives 10.
    if (m_pressed == 1 && m_value < m_max)
        SetValue(m_value + m_delta);
    else if (m_pressed == 2 && m_value > m_min)
        SetValue(m_value - m_delta);
    update();
}

void TSpinNum::mouseReleaseEvent(QMouseEvent*)
{
    m_pressed = 0;
    // Must be tested before the timer is stopped: a running timer means a button was held, and the
    // whole press gives one report.
    if (m_timer.Enabled() && OnChange)
        OnChange(m_inx, m_value);
    m_timer.SetEnabled(false);
    update();
}

void TSpinNum::Report()
{
    if (OnChange)
        OnChange(m_inx, m_value);
}

void TSpinNum::Edit_Change()
{
    const QString t = m_edit->text().trimmed();
    // Empty text keeps the old value, so the user can clear the field and type anew.
    if (!t.isEmpty()) {
        const double v = Str_To_Float_Def(t.toStdString(), static_cast<float>(Not_A_Number));
        if (v != Not_A_Number) {
            m_value = v <= m_min ? m_min : (v >= m_max ? m_max : v);
            // With a maximum of 50, typing 70 sets "50"; the nested run sets "50" again, which
            // emits no signal, and the recursion ends.
            m_edit->setText(Display_Text()); // runs this handler again when the text changes
        }
    }
    if (m_change_by == cbByPress || m_enter)
        Report();
}

bool TSpinNum::eventFilter(QObject* o, QEvent* e)
{
    if (o != m_edit)
        return QWidget::eventFilter(o, e);
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            // Makes Edit_Change report even under cbByEnter; the next key release clears it.
            m_enter = true;
            Edit_Change();
            return true;
        }
    } else if (e->type() == QEvent::KeyRelease) {
        auto* k = static_cast<QKeyEvent*>(e);
        m_enter = false;
        // A held key also sends auto-repeat releases, which are skipped here.
        if (!k->isAutoRepeat() &&
            (k->key() == Qt::Key_Backspace || (k->key() >= Qt::Key_1 && k->key() <= Qt::Key_9)))
            Report();
    } else if (e->type() == QEvent::FocusOut) {
        // Leaving the field counts as confirming under cbByEnter; under cbByPress the edits were
        // reported as they were made.
        if (!m_edit->text().trimmed().isEmpty() && m_change_by == cbByEnter)
            Report();
    }
    return QWidget::eventFilter(o, e);
}
