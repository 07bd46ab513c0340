// The editor as the main window sets it up: the page bar's side limit is the shop's, from the last download
// command; a cart file restores only a download command; the editor's downloads keep to their limits; the
// first design opened after a start comes up laid out.
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "../components/NetTestSupport.h"
#include "Shell_Keeper.h"
#include "Web_View_Start.h"

#include "Command_Run.h"
#include "FileDialog.h"
#include "MessageBox.h"
#include "Shell_Sys.h"
#include "Unit_Base.h"
#include "Unit_Editor.h"
#include "Unit_Solane.h"
#include "Unit_cDlg_ColorPicker.h"
#include "Unit_cDlg_Preview.h"
#include "Unit_cDlg_Progress.h"
#include "VCL_WebView.h"
#include "_xSound.h"

TEST(MainWindowEditor, PageBarRefusesNewPagesAtTheShopsSideLimit)
{
    ShellKeeper keep;
    ASSERT_TRUE(Doc_Model_Start());
    ASSERT_TRUE(web_view_started());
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

// The first design opened after a start in a fresh home, through the main window's load button: the editor
// page comes up at once with its top bar laid out across its real width and the page bar's counter clear of
// its buttons.
TEST(MainWindowEditor, FirstLoadInAFreshHomeShowsTheEditorWithItsBarsAtOnce)
{
    ShellKeeper keep;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    setenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8().constData(), 1);
    setenv("XDG_DATA_HOME", home.filePath("data").toUtf8().constData(), 1);
    ASSERT_TRUE(Doc_Model_Start());
    ASSERT_TRUE(web_view_started());
    Base_Paths_Create(home.path().toStdString() + "/", Path_WSs);
    Msg_Box_Answer = [](const TMsgBoxCall&) { return IDOK; };
    Server_Info.LoggedIn = true;
    Server_Info.Qvr = TServer_QVR();
    Server_Info.Qvr.Opt1 = "포토북";
    Server_Info.Qvr.Opt2 = "photo_book.qvr";
    Server_Info.Qvr.URL = "http://127.0.0.1:1/PCApp/CmdType=Download&Option=a::photo_book.qvr::2::2::300::A4"
                          "&FileName=http://127.0.0.1:1/designs/photo_book.qvr";
    {
        TForm_Solane form;
        form.OnShowFirst = nullptr;
        form.resize(1600, 900); // room for the twelve buttons of the top bar
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.Editor_Create();
        ASSERT_TRUE(Form_Editor);
        // The canvas's sounds start with the editor's making, not with the program.
        for (const auto& clip : Snd_State().Clips)
            EXPECT_FALSE(clip.empty()) << "the editor came up without its sounds";
        // A cart saved by an earlier run of the program.
        const String cart = Path_WSs.Cart + "photo_book.qvr";
        Form_Editor->OV->Doc_New(true);
        ASSERT_TRUE(Form_Editor->Cart_Save_File(cart));
        Form_Editor->Editor_Reset();
        File_Dialog_Answer = [cart](TFileDialog&) { return cart; };

        QElapsedTimer t;
        t.start();
        QTest::mouseClick(form.Btn_Menu_Load, Qt::LeftButton);
        QTest::qWait(50);
        EXPECT_LT(t.elapsed(), 5000);
        ASSERT_EQ(form.Page_Current(), 1);
        TForm_Editor& e = *Form_Editor;
        EXPECT_TRUE(e.Design_Held());
        EXPECT_TRUE(e.isVisible());
        const int bar = e.OP_Body_Menu_Top->width();
        EXPECT_EQ(bar, e.OP_Body_Menu_Top->parentWidget()->width()) << "the top bar is not laid out";
        for (TBtn* b : {e.Btn_Menu_Home, e.Btn_Menu_Preview, e.Btn_Menu_Order}) {
            EXPECT_TRUE(b->isVisible());
            EXPECT_GE(b->x(), 0);
            EXPECT_LE(b->geometry().right(), bar - 1) << "a button stands outside the bar";
        }
        EXPECT_EQ(e.Btn_Menu_Order->geometry().right(), bar - 1)
            << "the buttons were placed for another width";
        const QRect info(e.Lbl_Page_Info->mapTo(&e, QPoint(0, 0)), e.Lbl_Page_Info->size());
        const QRect del(e.Btn_Page_Del->mapTo(&e, QPoint(0, 0)), e.Btn_Page_Del->size());
        EXPECT_FALSE(info.intersects(del)) << "the page counter is drawn over the delete button";
        File_Dialog_Answer = nullptr;
        form.OnCloseQuery = nullptr;
    }
    Msg_Box_Answer = nullptr;
    Server_Info.LoggedIn = false;
}

// A cart file is handed around like any file: the address it carries is taken back only as the Download
// command it was saved with. A log-in, a log-out or a save command in it changes nothing and is refused.
TEST(MainWindowEditor, CartFileRunsOnlyItsDownloadCommand)
{
    ShellKeeper keep;
    ASSERT_TRUE(Doc_Model_Start());
    ASSERT_TRUE(web_view_started());
    QTemporaryDir dir;
    TForm_Solane form;
    form.OnShowFirst = nullptr;
    TForm_Editor editor;
    form.Editor_Host_Set(editor);
    editor.OV->SoundEffect = false;
    std::vector<std::u16string> messages;
    Msg_Box_Answer = [&](const TMsgBoxCall& c) {
        messages.push_back(c.Text);
        return IDOK;
    };
    const TServer_Info kept = Server_Info;
    const char* const hostile[] = {
        "http://s/PCApp/CmdType=Login&id=mallory&pw=1&NextURL=Y",
        "http://s/PCApp/CmdType=Login",
        "http://s/PCApp/CmdType=FileSave&Option=jpg&NextURL=http://evil/n",
        "http://s/PCApp/CmdType=FileUpload&Option=a::b::1::2::3::x&NextURL=http://evil/u",
    };
    for (const char* url : hostile) {
        SCOPED_TRACE(url);
        ASSERT_EQ(Base_Web_Cmd_Parse("http://s/PCApp/CmdType=Login&id=kim&pw=1&NextURL=Y"), wcLogin);
        editor.OV->Doc_New(true);
        Server_Info.Qvr.URL = url;
        const String cart = dir.filePath("cart.qvr").toStdString();
        ASSERT_TRUE(editor.Cart_Save_File(cart));
        Server_Info.Qvr.URL = "http://s/PCApp/CmdType=Download&Option=a::b.qvr&FileName=http://s/mine.qvr";
        Server_Info.Qvr.SaveNextURL.clear();
        messages.clear();
        EXPECT_FALSE(editor.Cart_Open_File(cart));
        EXPECT_EQ(messages.size(), 1u);
        EXPECT_EQ(Server_Info.ID, "kim");
        EXPECT_TRUE(Base_Logged_In());
        EXPECT_EQ(Server_Info.Qvr.URL,
                  "http://s/PCApp/CmdType=Download&Option=a::b.qvr&FileName=http://s/mine.qvr");
        EXPECT_EQ(Server_Info.Qvr.SaveNextURL, "");
    }

    // The command it was made for is restored, and one cut at the cart's 160 characters still opens.
    const String download =
        "http://s/PCApp/CmdType=Download&Option=a::b.qvr::x::2::3&FileName=http://s/d/b.qvr";
    const String cart = dir.filePath("good.qvr").toStdString();
    for (const String& url : {download, download + "&x=" + String(200, 'y')}) {
        SCOPED_TRACE(url);
        Server_Info.Qvr.URL = url;
        ASSERT_TRUE(editor.Cart_Save_File(cart));
        Server_Info.Qvr = TServer_QVR();
        messages.clear();
        EXPECT_TRUE(editor.Cart_Open_File(cart));
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(Server_Info.Qvr.FileName, "http://s/d/b.qvr");
        EXPECT_EQ(Server_Info.Qvr.URL, url.substr(0, 160));
    }

    Server_Info = kept;
    Msg_Box_Answer = nullptr;
    form.OnCloseQuery = nullptr;
}

// The editor's downloads reach the shop through the main window with the limit the editor states for them.
TEST(MainWindowEditor, EditorDownloadsKeepToTheLimitTheyState)
{
    ShellKeeper keep;
    ASSERT_TRUE(Doc_Model_Start());
    ASSERT_TRUE(web_view_started());
    TForm_Solane form;
    form.OnShowFirst = nullptr;
    TForm_Editor editor;
    form.Editor_Host_Set(editor);
    nettest::CaptureServer server("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(2000, 'x'));
    QTemporaryDir dir;
    const String folder = dir.path().toStdString() + "/";
    const String url = "http://127.0.0.1:" + std::to_string(server.port()) + "/t/page.qvr";
    String local;
    EXPECT_FALSE(editor.Http_Download_File(url, nullptr, folder, local, 1999));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty()) << "nothing of a refused reply stays";
    EXPECT_TRUE(editor.Http_Download_File(url, nullptr, folder, local, Editor_Layout_Max_Bytes));
    EXPECT_EQ(QFileInfo(QString::fromStdString(local)).size(), 2000);
    form.OnCloseQuery = nullptr;
}

// The progress dialog, the thumbnail pop-up and the colour picker are made once, by the main window that owns
// them, are the ones the editor shows, and go with the window.
TEST(MainWindowEditor, SharedDialogsAreTheMainWindowsOwnAndGoWithIt)
{
    ShellKeeper keep;
    ASSERT_TRUE(Doc_Model_Start());
    ASSERT_TRUE(web_view_started());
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

// The canvas as the main window makes the editor: the form's streamed values, then the main window's own.
TEST(MainWindowEditor, CanvasCarriesTheEditorsStreamedValues)
{
    ShellKeeper keep;
    ASSERT_TRUE(Doc_Model_Start());
    ASSERT_TRUE(web_view_started());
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

// The start-up makes the editor only after the log-in page: a shop command that needs it before then makes
// it first, and one that comes while it is being made (from a pump inside the making) waits for it. Either
// way the command runs on the whole editor, after its resources are in.
TEST(MainWindowEditor, ShopCommandsBeforeOrDuringTheEditorsMakingRunOnTheWholeEditor)
{
    ShellKeeper keep;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    setenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8().constData(), 1);
    setenv("XDG_DATA_HOME", home.filePath("data").toUtf8().constData(), 1);
    setenv("QN_CONFIG_SERVER", "http://127.0.0.1:5000", 1);
    ASSERT_TRUE(Doc_Model_Start());
    ASSERT_TRUE(web_view_started());
    Base_Paths_Create(home.path().toStdString() + "/", Path_WSs);
    std::vector<std::u16string> messages;
    Msg_Box_Answer = [&](const TMsgBoxCall& c) {
        messages.push_back(c.Text);
        return IDOK;
    };
    Server_Info.LoggedIn = true;
    struct Case
    {
        const char* command;
        const char* runs; // the log line of the command's own work
        int page;         // the page shown afterwards
    };
    const Case cases[] = {
        {"PopupClose", "[App] Web:Navi.Before:Close", 1},
        // The design's server is gone: the download fails in the editor and the shop's page comes back.
        {"Download&Option=a::book.qvr::1::2::300::A4&FileName=http://127.0.0.1:1/designs/book.qvr",
         "[App] Web:Navi.Before:Load failed", 0},
    };
    for (const Case& c : cases)
        for (bool during : {false, true}) {
            SCOPED_TRACE(std::string(c.runs) + (during ? ", sent during the making" : ", sent before it"));
            const String log =
                home.filePath(QString("log_%1_%2.txt").arg(&c - cases).arg(int(during))).toStdString();
            shell_sys::Log_Open(log);
            messages.clear();
            TForm_Solane form;
            form.OnShowFirst = nullptr;
            form.OnCloseQuery = nullptr;
            form.Page_Show(0);
            form.Editor_Due();
            ASSERT_EQ(Form_Editor, nullptr);
            const String url = String("http://127.0.0.1:5000/PCApp/CmdType=") + c.command;
            bool cancel = false, sent_while_making = false;
            auto send = [&] {
                sent_while_making = form.Editor_Making();
                form.Webz->OnBeforeNavigate2(url, "http://127.0.0.1:5000/shop/home.html", cancel);
            };
            if (during) {
                QTimer::singleShot(0, &form, send);
                form.Editor_Create();
                ASSERT_TRUE(sent_while_making) << "the command did not come inside the making";
            } else {
                send();
            }
            run_commands(form);
            EXPECT_TRUE(cancel);
            ASSERT_NE(Form_Editor, nullptr);
            EXPECT_EQ(form.Page_Current(), c.page);
            const String text = nettest::read_file(log);
            const size_t done = text.find("[Res] Done"), ran = text.find(c.runs);
            ASSERT_NE(ran, String::npos) << text.substr(text.size() > 1500 ? text.size() - 1500 : 0);
            ASSERT_NE(done, String::npos) << text;
            EXPECT_LT(done, ran) << "the command ran on an editor still being made\n" << text;
            EXPECT_EQ(text.find("[App] Editor Create"), text.rfind("[App] Editor Create")) << "made twice";
            form.Page_Show(0);
        }
    Msg_Box_Answer = nullptr;
    Server_Info.LoggedIn = false;
    unsetenv("QN_CONFIG_SERVER");
}

// The main window maximised on a laptop (1366 x 768 less a task bar of 40) with a design in the editor: the
// page strip, and the scroll bar along its bottom edge, are seen whole, inside the window and its work area.
// The editor is made at the window's first size and the window then grows, as when a customer maximises it.
TEST(MainWindowEditor, PageStripAndItsScrollBarInsideTheMaximisedWindowOnALaptop)
{
    ShellKeeper keep;
    ASSERT_TRUE(Doc_Model_Start());
    ASSERT_TRUE(web_view_started());
    Msg_Box_Answer = [](const TMsgBoxCall&) { return IDOK; };
    TForm_Solane form;
    form.OnShowFirst = nullptr;
    form.OnCloseQuery = nullptr;
    // Under Xvfb with openbox (tests/shell/wm_check.sh) the window manager maximises; offscreen the window
    // takes the work area's bounds itself.
    const bool real = QGuiApplication::platformName() == "xcb";
    if (!real)
        form.setAttribute(Qt::WA_DontShowOnScreen);
    form.Editor_Create();
    ASSERT_NE(Form_Editor, nullptr);
    form.Page_Show(1);
    Form_Editor->OV->Doc_New(true);
    Form_Editor->OV->Page_Show(0, false, 1);
    form.resize(1000, 600);
    form.show();
    QTest::qWait(300);
    QRect work(0, 0, 1366, 768 - 40);
    if (real) {
        work = form.screen()->availableGeometry();
        QTest::mouseClick(form.Btn_Menu_Size_Maximize, Qt::LeftButton);
        for (int i = 0; i < 60 && form.geometry() != work; ++i)
            QTest::qWait(50);
    } else
        form.setGeometry(work);
    QTest::qWait(300);
    ASSERT_EQ(form.geometry(), work);

    // The part of a control that can be seen: its rectangle cut by every parent up to the window.
    auto seen = [&form](QWidget* w) {
        QRect r(w->mapTo(&form, QPoint(0, 0)), w->size());
        for (QWidget* p = w->parentWidget(); p && p != &form; p = p->parentWidget())
            r &= QRect(p->mapTo(&form, QPoint(0, 0)), p->size());
        return r & form.rect();
    };
    auto describe = [&form](QWidget* w) {
        const QPoint at = w->mapTo(&form, QPoint(0, 0));
        return std::to_string(at.x()) + "," + std::to_string(at.y()) + " " + std::to_string(w->width()) +
               "x" + std::to_string(w->height()) + " in a window " + std::to_string(form.height()) + " high";
    };
    TForm_Editor* const ed = Form_Editor;
    EXPECT_EQ(ed->OP_Bottom->mapTo(ed, QPoint(0, ed->OP_Bottom->height())).y(), ed->height())
        << "the page bar ends at the editor's bottom: " << describe(ed->OP_Bottom);
    QWidget* const strip = ed->Previews;
    const QRect strip_rect(strip->mapTo(&form, QPoint(0, 0)), strip->size());
    EXPECT_EQ(seen(strip), strip_rect) << "page strip at " << describe(strip);
    // The strip keeps its bar along its bottom edge, where it shows once the pages overflow.
    const QRect bar(strip_rect.left(), strip_rect.bottom() + 1 - ed->Previews->ScrollBar()->height(),
                    strip_rect.width(), ed->Previews->ScrollBar()->height());
    EXPECT_TRUE(seen(strip).contains(bar)) << "scroll bar's edge at " << bar.y() << " of " << describe(strip);
    EXPECT_TRUE(work.contains(bar.translated(form.geometry().topLeft())));
}
