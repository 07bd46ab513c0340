// The top bar's three AI buttons: each opens its window once a user is logged in and the editor is on
// screen, making it on the first press.
#include "Unit_Solane.h"

#include "Unit_AI_Gem.h"
#include "Unit_AI_Img.h"
#include "Unit_AI_Txt.h"
#include "Unit_Editor.h"
#include "VCL_AI_Env.h"

QPointer<TForm_AI_Gem> Form_AI_Gem;
QPointer<TForm_AI_Txt> Form_AI_Txt;
QPointer<TForm_AI_Img> Form_AI_Img;

namespace {

// The window of the slot, made on first use with the main window as its owner, shown and raised.
template <class Window> Window* ai_window(QPointer<Window>& Slot, QWidget* Owner)
{
    if (!Slot)
        Slot = new Window(Owner);
    Slot->show();
    Slot->raise();
    Slot->activateWindow();
    return Slot;
}

} // namespace

void TForm_Solane::AI_Buttons_Connect()
{
    Btn_Menu_AI_Gen->OnClick = [this](QObject*) { Btn_Menu_AI_GenClick(); };
    Btn_Menu_AI_Txt->OnClick = [this](QObject*) { Btn_Menu_AI_TxtClick(); };
    Btn_Menu_AI_Img->OnClick = [this](QObject*) { Btn_Menu_AI_ImgClick(); };
}

bool TForm_Solane::AI_Window_Allowed()
{
    Bring_To_Front();
    return Base_Logged_In() && Form_Editor && Page_Current() == 1;
}

void TForm_Solane::Btn_Menu_AI_GenClick()
{
    // The canvas is handed on every press: the generator must never build on an editor that went away.
    if (AI_Window_Allowed())
        ai_window(Form_AI_Gem, this)->OV = Form_Editor->OV;
}

void TForm_Solane::Btn_Menu_AI_TxtClick()
{
    if (AI_Window_Allowed())
        ai_window(Form_AI_Txt, this);
}

void TForm_Solane::Btn_Menu_AI_ImgClick()
{
    if (AI_Window_Allowed())
        ai_window(Form_AI_Img, this);
}

void AI_Windows_Free()
{
    delete Form_AI_Txt.data();
    delete Form_AI_Img.data();
    AI_Img_Last_File.clear();
    VCL_AI_Env::AI_Env_Done();
}
