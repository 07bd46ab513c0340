/*
 * Combines a numeric edit, a spin button and a painted unit text into one field that holds an int.
 * Changes go through the edit: typing, spin clicks and SetValue alter its text, and its
 * textChanged signal runs Edit_Change, which refreshes the cached m_value and raises OnChange.
 * m_quiet holds back that report for a change made by code. Render also sets the edit's width, so
 * code that alters the font, the unit or the size has to run it before repainting.
 */
#include "VCL_SpinNumEdit.h"

#include <QEvent>
#include <QPainter>

#include "Ui_Control_Pictures.h"

namespace {

void set_edit_colour(QLineEdit* e, TColor c)
{
    e->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: %1; }").arg(Ui_Css_Colour(c)));
}

} // namespace

TSpinNumEdit::TSpinNumEdit(QWidget* Owner) : QWidget(Owner)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_font.Name = "굴림";
    m_font.Height = -11;
    resize(43, 16);
    m_edit = new TNumEdit(this);
    m_edit->setFrame(false);
    m_edit->setMaxLength(3);
    set_edit_colour(m_edit, 0xD8D8D8);
    m_edit->setFont(m_font.QtFont());
    m_edit->setText(QString::number(m_min)); // before the change handler is wired: the cache stays 0
    QObject::connect(m_edit, &QLineEdit::textChanged, [this] { Edit_Change(); });
    m_edit->installEventFilter(this);
    m_spin = new TSpinButton(this);
    m_spin->OnUpClick = [this](QObject*) {
        if (m_edit->Value() < m_max)
            m_edit->SetValue(m_edit->Value() + 1);
    };
    m_spin->OnDownClick = [this](QObject*) {
        if (m_edit->Value() > m_min)
            m_edit->SetValue(m_edit->Value() - 1);
    };
    Layout();
}

TSpinNumEdit::~TSpinNumEdit() = default;

void TSpinNumEdit::Layout()
{
    // The width is left as it is here, because Render works it out from the unit text.
    m_edit->setGeometry(0, 0, m_edit->width(), height());
    m_edit->setFont(m_font.QtFont());
    m_spin->setGeometry(width() - 16, 1, 15, 14);
    Render();
    update();
}

void TSpinNumEdit::Render()
{
    m_surface.SetPixelFormat(pf32bit);
    m_surface.SetSize(width(), height());
    m_surface.Canvas()->FillRect(Rect(0, 0, width(), height()), m_color);
    TFont unit_font = m_font;
    // The unit is measured and drawn with the same non-bold copy, so the reserved width matches
    // the text.
    unit_font.Style &= ~fsBold;
    const QString unit = QString::fromStdString(m_unit);
    // Fifteen pixels go to the spin button: at the initial width of 43 the edit gets 28 when no
    // unit is shown.
    int w = width() - 15;
    if (m_show_unit)
        w -= Ui_Text_Width(unit, unit_font);
    m_edit->resize(std::max(0, w), height());
    if (m_show_unit)
        Ui_Text_Out(m_surface, m_edit->width() - 2, 0, unit, unit_font);
}

void TSpinNumEdit::paintEvent(QPaintEvent*)
{
    Ui_Paint_Bitmap(this, m_surface);
}

void TSpinNumEdit::resizeEvent(QResizeEvent*)
{
    Layout();
}

bool TSpinNumEdit::eventFilter(QObject* o, QEvent* e)
{
    if (o == m_edit && e->type() == QEvent::FocusOut)
        Edit_Exit();
    return QWidget::eventFilter(o, e);
}

void TSpinNumEdit::Edit_Change()
{
    if (m_edit->Value() == 0 && m_min >= 1)
        m_edit->SetValue(1); // runs this handler again with the digit 1
    m_value = static_cast<int>(m_edit->Value());
    if (!m_quiet && OnChange)
        OnChange(this);
    m_quiet = false;
}

void TSpinNumEdit::Edit_Exit()
{
    if (m_edit->Value() == 0 && m_min >= 1)
        SetValue(1);
}

void TSpinNumEdit::SetValue(int V)
{
    if (V < m_min || V > m_max)
        return;
    // Set directly because QLineEdit emits textChanged only when the text differs: after
    // construction the text is already 1 while the cache is 0.
    m_value = V;
    m_edit->SetValue(V);
    Render();
    update();
}

void TSpinNumEdit::Set_Value_Quiet(int V)
{
    m_quiet = true;
    m_value = V;
    m_edit->SetValue(V);
    // Edit_Change clears the flag, but it does not run when the text stays the same; a flag left
    // set would swallow the report of the next edit.
    m_quiet = false;
}

void TSpinNumEdit::SetColor(TColor C)
{
    m_color = C;
    set_edit_colour(m_edit, C);
    Render();
    update();
}

void TSpinNumEdit::SetUnitStr(const String& S)
{
    m_unit = S;
    Render();
    update();
}

void TSpinNumEdit::SetFont(const TFont& F)
{
    m_font = F;
    m_edit->setFont(m_font.QtFont());
    Render();
    update();
}

void TSpinNumEdit::SetShowUnit(bool B)
{
    m_show_unit = B;
    Render();
    update();
}

void TSpinNumEdit::SetInputProtect(bool B)
{
    m_protect = B;
    m_edit->setEnabled(!B);
    m_spin->setEnabled(!B);
}

bool TSpinNumEdit::GetEditFocused() const
{
    return m_edit->hasFocus();
}
