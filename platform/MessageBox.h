// Message boxes with the platform's flags and button codes, over QMessageBox. The owner is a window handle;
// a box whose handle names no window of this program has no owner.
//
// When Msg_Box_Answer is set, boxes are not shown: it receives what would have been shown and its result is
// the button. Unattended runs may set Dialog_Auto_Close_Ms instead (TestSeams.h), which closes a shown box
// after that delay with its default button.
#pragma once

#include "Types.h"

#include <cstdint>
#include <functional>
#include <string>

constexpr uint32_t MB_OK = 0x00, MB_OKCANCEL = 0x01, MB_ABORTRETRYIGNORE = 0x02, MB_YESNOCANCEL = 0x03,
                   MB_YESNO = 0x04, MB_RETRYCANCEL = 0x05;
constexpr uint32_t MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30,
                   MB_ICONINFORMATION = 0x40;
constexpr uint32_t MB_DEFBUTTON2 = 0x100, MB_TOPMOST = 0x40000;
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

struct TMsgBoxCall
{
    HWND Owner;
    std::u16string Text;
    std::u16string Caption;
    uint32_t Flags;
};
extern std::function<int(const TMsgBoxCall&)> Msg_Box_Answer;

// The buttons speak the program's current language: an index of the language tables (0 English,
// 1 simplified Chinese, 2 traditional Chinese, 3 Japanese, 4 Korean), Korean until the language unit loads
// another table; Qt's own dialogs take the same language (Qt_Translation_Apply). An index outside 0..4 is
// ignored.
void Msg_Box_Set_Language(uint8_t index);
uint8_t Msg_Box_Language();
// The text of the button with that result code (IDOK to IDNO) in the current language; empty for others.
std::u16string Msg_Box_Button_Text(int id);

int MessageBoxW(HWND owner, const std::u16string& text, const std::u16string& caption, uint32_t flags);
// The 8-bit form: texts in code page 949.
int MessageBoxA(HWND owner, const std::string& text_cp949, const std::string& caption_cp949, uint32_t flags);
