/*
 * Turns a platform-style message box call into a modal QMessageBox and its answer back into a
 * platform result code. The low bits of the flags choose the buttons, the next four the icon, and
 * higher ones the default button and topmost state. Labels come from a table indexed by result
 * code and by the current language, a shared index that the setter keeps within the table. An
 * installed answer hook takes over before any of this, and the 8-bit form only converts its texts
 * and calls the wide one.
 */
#include "MessageBox.h"

#include "Codepage.h"
#include "TestSeams.h"
#include "Translations.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

std::function<int(const TMsgBoxCall&)> Msg_Box_Answer;

namespace {

// Column of Button_Texts, 0 to 4; the lookup relies on this range and does not check it.
uint8_t g_language = 4;

// Rows by result code IDOK (1) to IDNO (7); columns by language index.
const char16_t* const Button_Texts[7][5] = {
    {u"OK", u"确定", u"確定", u"OK", u"확인"},       {u"Cancel", u"取消", u"取消", u"キャンセル", u"취소"},
    {u"Abort", u"中止", u"中止", u"中止", u"중단"},  {u"Retry", u"重试", u"重試", u"再試行", u"다시 시도"},
    {u"Ignore", u"忽略", u"略過", u"無視", u"무시"}, {u"Yes", u"是", u"是", u"はい", u"예"},
    {u"No", u"否", u"否", u"いいえ", u"아니요"},
};

// Looks the owner up among the top-level widgets only. The created test comes first because
// winId() would otherwise create a native window for a widget that has none.
QWidget* widget_of(HWND owner)
{
    if (owner == 0 || !qApp)
        return nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->testAttribute(Qt::WA_WState_Created) && static_cast<HWND>(w->winId()) == owner)
            return w;
    return nullptr;
}

// Pairs a Qt button with the platform code returned for it; the order in the list decides which
// one is second for MB_DEFBUTTON2.
struct ButtonSet
{
    QMessageBox::StandardButton Button;
    int Id;
};

} // namespace

void Msg_Box_Set_Language(uint8_t index)
{
    if (index > 4)
        return;
    g_language = index;
    // Qt's own dialogs follow; before the application exists the program's start applies it.
    Qt_Translation_Apply(index);
}

uint8_t Msg_Box_Language()
{
    return g_language;
}

std::u16string Msg_Box_Button_Text(int id)
{
    if (id < IDOK || id > IDNO)
        return {};
    // Codes start at 1 and rows at 0: IDYES (6) reads row 5.
    return Button_Texts[id - 1][g_language];
}

int MessageBoxW(HWND owner, const std::u16string& text, const std::u16string& caption, uint32_t flags)
{
    // Asked before the application test, so the hook also answers in a program without a
    // QApplication.
    if (Msg_Box_Answer)
        return Msg_Box_Answer(TMsgBoxCall{owner, text, caption, flags});
    if (!qApp)
        return IDCANCEL;

    std::vector<ButtonSet> buttons;
    // The two masks split the flags: 0x34 gives MB_YESNO (0x04) here and MB_ICONWARNING (0x30)
    // below. An unknown button value gets a lone OK.
    switch (flags & 0x0F) {
    case MB_OKCANCEL:
        buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_ABORTRETRYIGNORE:
        buttons = {
            {QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
        break;
    case MB_YESNOCANCEL:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_YESNO:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
        break;
    case MB_RETRYCANCEL:
        buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    default:
        buttons = {{QMessageBox::Ok, IDOK}};
        break;
    }
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (flags & 0xF0) {
    case MB_ICONERROR:
        icon = QMessageBox::Critical;
        break;
    case MB_ICONQUESTION:
        icon = QMessageBox::Question;
        break;
    case MB_ICONWARNING:
        icon = QMessageBox::Warning;
        break;
    case MB_ICONINFORMATION:
        icon = QMessageBox::Information;
        break;
    default:
        break;
    }
    // The program breaks lines with CR alone (the language texts) or CR LF; Qt breaks them at LF only.
    QString shown = QString::fromStdU16String(text);
    // The pair is replaced first; otherwise its CR would become a second line break. "a\r\nb\rc"
    // becomes "a\nb\nc".
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox box(icon, QString::fromStdU16String(caption), shown, QMessageBox::NoButton, widget_of(owner));
    for (const ButtonSet& b : buttons)
        box.addButton(b.Button)->setText(QString::fromStdU16String(Msg_Box_Button_Text(b.Id)));
    // MB_DEFBUTTON2 has no effect on a box with one button.
    size_t def = (flags & MB_DEFBUTTON2) && buttons.size() > 1 ? 1 : 0;
    box.setDefaultButton(buttons[def].Button);
    if (flags & MB_TOPMOST)
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    // A negative delay means no automatic closing. The box is the timer's context object, so a
    // timer still pending when the box is destroyed never runs its lambda on it.
    if (Dialog_Auto_Close_Ms >= 0) {
        QMessageBox::StandardButton answer = buttons[def].Button;
        QTimer::singleShot(Dialog_Auto_Close_Ms, &box, [&box, answer] { box.done(answer); });
    }
    int r = box.exec();
    for (const ButtonSet& b : buttons)
        if (r == b.Button)
            return b.Id;
    // Reached when the result matches none of the buttons: a one-button box still reports its
    // button, others report cancel, even if they show no Cancel button.
    return buttons.size() == 1 ? buttons[0].Id : IDCANCEL;
}

int MessageBoxA(HWND owner, const std::string& text_cp949, const std::string& caption_cp949, uint32_t flags)
{
    return MessageBoxW(owner, Utf8_To_Utf16(Cp949_To_Utf8(text_cp949)),
                       Utf8_To_Utf16(Cp949_To_Utf8(caption_cp949)), flags);
}
