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

// The canvas as the main window makes the editor: the form's streamed values, then the main window's own.
TEST(MainWindowEditor, CanvasCarriesTheEditorsStreamedValues)
{
    ASSERT_TRUE(Doc_Model_Start());
    static QTemporaryDir* data = new QTemporaryDir();
    ASSERT_TRUE(Ctl_WebView_Start(data->path().toStdString() + "/Edge/"));
    Msg_Box_Answer = [](const TMsgBoxCall&) { return IDOK; };
    TForm_Solane form;
    form.OnShowFirst = nullptr;
    form.Editor_Create();
    ASSERT_NE(Form_Editor, nullptr);
    TDivIvivad& ov = *Form_Editor->OV;

    EXPECT_FALSE(ov.ShowRuler());
    EXPECT_EQ(ov.View().RulerShown, 0);
    EXPECT_EQ(ov.RulerUnit(), unPix);
    EXPECT_FALSE(ov.ShowDocInfo());
    EXPECT_FALSE(ov.ShowGuide);
    EXPECT_EQ(ov.ZoomUI(), zuTrace);
    EXPECT_EQ(ov.ZoomTrace()->parent(), &ov);
    EXPECT_EQ(ov.ZoomCombo()->parent(), nullptr);
    EXPECT_EQ(ov.ZoomStyle(), zsZoomInFix);
    EXPECT_EQ(ov.FontHeightMax, 500.0f);
    EXPECT_EQ(ov.PreviewDim, 150);
    EXPECT_EQ(ov.UIDevice(), udMouse);
    ASSERT_NE(Doc_Spots.Handle, nullptr);
    EXPECT_EQ(Doc_Spots.Handle->Width(), 9) << "the small handle of the mouse style";
    EXPECT_EQ(ov.DocVerSave, dvVer_31);
    EXPECT_TRUE(ov.ProtectBKGnd);
    EXPECT_TRUE(ov.ShowBackPattern);
    EXPECT_FALSE(ov.SmartRender);
    EXPECT_EQ(ov.ColorDocTxtHlp, clGray);
    EXPECT_EQ(ov.Color, clGray);
    EXPECT_TRUE(ov.ShowImageErr());
    EXPECT_TRUE(ov.FileDB()->ShowImgErr);
    EXPECT_EQ(ov.UIScrollBar(), sbuRect);
    EXPECT_EQ(ov.EditOptions, eoSet(eoCopy) | eoSet(eoPaste) | eoSet(eoUndo) | eoSet(eoRedo));
    // What the main window and the first activation set after the form's values.
    EXPECT_TRUE(ov.ShowImgMProp());
    EXPECT_FALSE(ov.ShowPopUpMenu);
    EXPECT_FALSE(ov.ShowPropBtn);
    EXPECT_TRUE(ov.RetouchVirtual());
    EXPECT_EQ(ov.DPIWarning, 0);

    // A font size above the cap is held at 500.
    Doc_Current->Info.PageCount = 1;
    TPxPage& p = Doc_Current->Pages[0];
    Page_Init(p, true);
    p.ObjCount = 1;
    p.Objs[0].Attr = paText;
    ov.Text_Font_Size(0, 900);
    EXPECT_EQ(p.Objs[0].FontHeight, 500.0f);

    form.Editor_Destroy();
    Msg_Box_Answer = nullptr;
    form.OnCloseQuery = nullptr;
}
