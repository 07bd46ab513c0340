/*
 * Keeps a number as the text of a line edit: Value parses the text anew each time and SetValue
 * rewrites it. The key filter lets typed signs and digits through, but pasted text bypasses it, so
 * NumEdit_Parse has to cope with whatever the field holds and gives 0 for what is no 32-bit
 * number.
 */
#include "VCL_NumEdit.h"

#include <QApplication>
#include <QKeyEvent>

#include <charconv>
#include <limits>

int64_t NumEdit_Parse(const QString& Text)
{
    const QByteArray b = Text.toLatin1();
    const char* first = b.constData();
    const char* last = first + b.size();
    // from_chars takes no plus sign, so one is skipped; the next test then refuses "++5" and "+-5"
    // but lets "-5" pass.
    if (first != last && *first == '+')
        ++first;
    if (first == last || *first == '+' || (first != b.constData() && *first == '-'))
        return 0;
    int32_t v = 0;
    const auto [end, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || end != last || Text.contains(QChar(0x3F)))
        return 0; // toLatin1 turns non-Latin characters into '?', which never parses anyway
    return v;
}

TNumEdit::TNumEdit(QWidget* Owner) : QLineEdit(Owner)
{
    setText(QStringLiteral("0"));
    resize(33, height());
    setInputMethodHints(Qt::ImhPreferNumbers | Qt::ImhPreferLatin);
}

TNumEdit::~TNumEdit() = default;

int64_t TNumEdit::Value() const
{
    return NumEdit_Parse(text());
}

void TNumEdit::SetValue(int64_t V)
{
    setText(QString::number(V));
}

void TNumEdit::keyPressEvent(QKeyEvent* e)
{
    // Typing goes in the alphanumeric mode whatever input method the user had switched to.
    setInputMethodHints(Qt::ImhPreferNumbers | Qt::ImhPreferLatin);
    const QString t = e->text();
    const bool typed = t.size() == 1 && (t[0].isPrint() || t[0] == QChar(8) || t[0] == QChar(13));
    if (!typed || (e->modifiers() & Qt::ControlModifier)) {
        QLineEdit::keyPressEvent(e); // editing and navigation keys, paste
        return;
    }
    char16_t key = t[0].unicode();
    const bool allowed = key == 8 || key == 13 || key == '+' || key == '-' || (key >= '0' && key <= '9');
    if (!allowed) {
        QApplication::beep();
        e->accept();
        return;
    }
    if (OnKeyPress)
        OnKeyPress(this, key);
    // Key 0 drops the character. Other changes to key have no effect, as the base class gets the
    // original event.
    if (key == 0) {
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}
