// The editor as the main window sets it up: the page bar's side limit is the shop's, from the last download
// command.
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "MessageBox.h"
#include "Unit_Base.h"
#include "Unit_Editor.h"
#include "Unit_Solane.h"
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
