// The editor as the main window sets it up: the page bar's side limit is the shop's, from the last download
// command.
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "MessageBox.h"
#include "Unit_Base.h"
#include "Unit_Editor.h"
#include "Unit_Solane.h"
#include "Unit_cDlg_ColorPicker.h"
#include "Unit_cDlg_Preview.h"
#include "Unit_cDlg_Progress.h"
#include "VCL_WebView.h"

TEST(MainWindowEditor, PageBarRefusesNewPagesAtTheShopsSideLimit)
{
    ASSERT_TRUE(Doc_Model_Start());
    static QTemporaryDir* data = new QTemporaryDir();
    ASSERT_TRUE(Ctl_WebView_Start(data->path().toStdString() + "/Edge/"));
    TForm_Solane form;
    form.OnShowFirst = nullptr;
    TForm_Editor editor;
    form.Editor_Host_Set(editor);
    std::vector<std::u16string> messages;
    Msg_Box_Answer = [&](const TMsgBoxCall& c) {
        messages.push_back(c.Text);
        return IDOK;
    };
    editor.OV->SoundEffect = false;
    editor.OV->Doc_New(true);
    Doc_Current->Pages[0].Attr = ppaPageSingle;
    const int32_t sides = editor.OV->Page_Count(5);
    const int32_t pages = editor.OV->Page_Count(0);

    const int32_t kept = Server_Info.Qvr.Page_Limit;
    Server_Info.Qvr.Page_Limit = sides;
    editor.Btn_Page_AddClick();
    EXPECT_EQ(editor.OV->Page_Count(0), pages);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(u"최대 페이지"), std::u16string::npos);

    Server_Info.Qvr.Page_Limit = sides + 1;
    editor.Btn_Page_AddClick();
    EXPECT_EQ(editor.OV->Page_Count(0), pages + 1);
    EXPECT_EQ(messages.size(), 1u);

    Server_Info.Qvr.Page_Limit = kept;
    Msg_Box_Answer = nullptr;
    form.OnCloseQuery = nullptr;
}

// The progress dialog, the thumbnail pop-up and the colour picker are made once, by the main window that owns
// them, are the ones the editor shows, and go with the window.
TEST(MainWindowEditor, SharedDialogsAreTheMainWindowsOwnAndGoWithIt)
{
    ASSERT_TRUE(Doc_Model_Start());
    static QTemporaryDir* data = new QTemporaryDir();
    ASSERT_TRUE(Ctl_WebView_Start(data->path().toStdString() + "/Edge/"));
    QTemporaryDir root;
    const TPathWSs kept = Path_WSs;
    Base_Paths_Create(root.path().toStdString() + "/", Path_WSs);
    Msg_Box_Answer = [](const TMsgBoxCall&) { return IDOK; };
    {
        TForm_Solane form;
        form.OnShowFirst = nullptr;
        form.Editor_Create();
        ASSERT_NE(Form_Editor, nullptr);
        Form_Editor->OV->SoundEffect = false;
        for (QWidget* d :
             std::initializer_list<QWidget*>{Form_cDlg_Progress, Form_cDlg_Preview, Form_cDlg_ColorPicker}) {
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->parentWidget(), &form);
            EXPECT_FALSE(d->isVisible());
        }
        TForm_cDlg_ColorPicker* const picker = Form_cDlg_ColorPicker;
        form.Editor_Create(); // a second call makes nothing new
        EXPECT_EQ(Form_cDlg_ColorPicker, picker);

        // The background colour button shows that very picker, each time.
        Form_Editor->OV->Doc_New(true);
        Form_Editor->OV->Page_Show(0, false, 1);
        for (int i = 0; i < 2; ++i) {
            QWidget* shown = nullptr;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                // Whatever window comes up is closed, so that a wrong one cannot hang the test.
                if (QWidget* w = QApplication::activeModalWidget()) {
                    shown = w;
                    if (auto* d = dynamic_cast<TForm_cDlg_ColorPicker*>(w))
                        d->Btn_CloseBtnClick();
                    else
                        w->close();
                }
            });
            poll.start(20);
            Form_Editor->Btn_Prop_BackGround_ColorClick();
            EXPECT_EQ(shown, static_cast<QWidget*>(picker)) << "use " << i + 1;
        }
        form.OnCloseQuery = nullptr;
    }
    EXPECT_EQ(Form_cDlg_Progress, nullptr);
    EXPECT_EQ(Form_cDlg_Preview, nullptr);
    EXPECT_EQ(Form_cDlg_ColorPicker, nullptr);
    EXPECT_EQ(Form_Editor, nullptr);
    Msg_Box_Answer = nullptr;
    Path_WSs = kept;
}
