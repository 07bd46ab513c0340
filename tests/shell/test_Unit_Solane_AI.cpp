// The top bar's AI buttons: nothing before log-in or away from the editor; then each press shows its one
// window, the page generator with the editor's canvas; the text and image windows go at the shut-down. The
// program's start makes the AI environment.
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "MessageBox.h"
#include "Shell_Keeper.h"
#include "Unit_AI_Gem.h"
#include "Unit_AI_Img.h"
#include "Unit_AI_Txt.h"
#include "Unit_Base.h"
#include "Unit_Editor.h"
#include "Unit_Solane.h"
#include "VCL_AI_Env.h"
#include "VCL_Lang.h"
#include "VCL_WebView.h"
#include "WebView.h"
#include "Web_View_Start.h"

namespace {
const bool g_prepared = (WV_Prepare_Process(), true);
} // namespace

TEST(MainWindowAI, ButtonsOpenTheirOneWindowOnlyLoggedInWithTheEditorShown)
{
    ShellKeeper keep;
    ASSERT_TRUE(web_view_started());
    ASSERT_TRUE(Doc_Model_Start());
    Lang_Load(langKR);
    Msg_Box_Answer = [](const TMsgBoxCall&) { return IDOK; };
    QTemporaryDir ai;
    VCL_AI_Env::AI_Env =
        new VCL_AI_Env::TAI_Env({ai.filePath("none").toStdString()}, ai.path().toStdString());
    {
        TForm_Solane form;
        form.OnShowFirst = nullptr;
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        Form_Editor = new TForm_Editor();
        TBtn* const buttons[] = {form.Btn_Menu_AI_Gen, form.Btn_Menu_AI_Txt, form.Btn_Menu_AI_Img};
        auto none_made = [] { return !Form_AI_Gem && !Form_AI_Txt && !Form_AI_Img; };

        Server_Info.LoggedIn = false;
        form.Page_Show(1);
        for (TBtn* b : buttons)
            QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_TRUE(none_made());
        Server_Info.LoggedIn = true;
        form.Page_Show(0);
        for (TBtn* b : buttons)
            QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_TRUE(none_made());

        form.Page_Show(1);
        for (TBtn* b : buttons)
            QTest::mouseClick(b, Qt::LeftButton);
        ASSERT_TRUE(Form_AI_Gem && Form_AI_Txt && Form_AI_Img);
        EXPECT_EQ(Form_AI_Gem->OV.data(), Form_Editor->OV);
        for (QWidget* w :
             {static_cast<QWidget*>(Form_AI_Gem.data()), static_cast<QWidget*>(Form_AI_Txt.data()),
              static_cast<QWidget*>(Form_AI_Img.data())}) {
            EXPECT_TRUE(w->isVisible());
            EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
            EXPECT_EQ(w->parentWidget(), &form);
        }
        // Closing hides; the next press shows the same window.
        TForm_AI_Img* img = Form_AI_Img;
        img->close();
        EXPECT_FALSE(img->isVisible());
        QTest::mouseClick(form.Btn_Menu_AI_Img, Qt::LeftButton);
        EXPECT_EQ(Form_AI_Img.data(), img);
        EXPECT_TRUE(img->isVisible());

        AI_Windows_Free();
        EXPECT_FALSE(Form_AI_Txt);
        EXPECT_FALSE(Form_AI_Img);
        EXPECT_TRUE(Form_AI_Gem); // it goes with the main window
        EXPECT_EQ(VCL_AI_Env::AI_Env, nullptr);
        delete Form_Editor;
        Form_Editor = nullptr;
        EXPECT_EQ(Form_AI_Gem->OV.data(), nullptr);
        Server_Info.LoggedIn = false;
        form.OnCloseQuery = nullptr;
    }
    EXPECT_FALSE(Form_AI_Gem);
    // What the windows handed to deleteLater goes while the AI folder is still there.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Msg_Box_Answer = nullptr;
}

// The program's start makes the AI environment before any window or AI job asks for it; that first making is
// also what registers the shut-down to run at exit.
TEST(MainWindowAI, TheProgramsStartMakesTheAIEnvironment)
{
    ShellKeeper keep;
    ASSERT_TRUE(web_view_started()); // the start's own engine start then finds it running
    VCL_AI_Env::AI_Env_Done();
    ASSERT_EQ(VCL_AI_Env::AI_Env, nullptr);
    Shell_Init();
    EXPECT_NE(VCL_AI_Env::AI_Env, nullptr);
    VCL_AI_Env::AI_Env_Done();
}
