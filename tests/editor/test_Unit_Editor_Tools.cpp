// The editor form's layer panel and top-menu tools on pages the tests build: the panel's two faces, the
// layer list's reports turned into canvas operations, the undo and redo buttons following the canvas, the
// GIF maker written out of the program's resources when missing and then started and waited for, and the
// order command's question about empty frames.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QResource>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

#include "../components/Widget_Test_Support.h"
#include "Canvas_Test_Support.h"
#include "DragDrop.h"
#include "Editor_Test_Support.h"
#include "MessageBox.h"
#include "Unit_Editor.h"
#include "Unit_cDlg_Order.h"
#include "Unwritable_Folder.h"
#include "VCL_Debug.h"
#include "VCL_Lang.h"

namespace {

// Each test drives a real editor form, ed, over the shared design Doc_Current: it clicks widgets
// or calls handlers, then reads the pages, the canvas ed->OV and the buttons back. EditorTools
// builds the form before the test body, and a test that needs pages fills the design itself and
// shows one on the canvas. GifMakerCarried adds a registered resource file, a log mirror and an
// environment variable, which its TearDown takes back. A press that opens a modal window does not
// return until the window closes, so the answer has to be armed before the press.
class EditorTools : public editortest::EditorTest
{
protected:
    void SetUp() override
    {
        // A fatal assertion inside start() leaves only start() itself. The wrapper makes SetUp
        // return as well, so no form is built on a failed start.
        ASSERT_NO_FATAL_FAILURE(start());
        make_form();
    }
    // n pages of 6 x 4 inches; page 0 carries three text objects "t0".."t2".
    void pages(int n)
    {
        editortest::blank_pages(n);
        for (int i = 0; i < 3; ++i)
            canvastest::add(Doc_Current->Pages[0], paText).Name.Set("t" + std::to_string(i));
        ed->OV->Page_Show(0, false, 1);
    }
    // The layer list filled from page 0 as the canvas fills it: the top object first.
    void fill_list()
    {
        TObjLayerList* l = ed->ObjLayer;
        l->Rows_Clear();
        TBitmap icon;
        icon.SetSize(50, 50);
        const TPxPage& p = Doc_Current->Pages[0];
        // The rows are added from object 0 upward, and the last one added ends on top: with t0, t1
        // and t2, row 1 is object 2 and row 3 is object 0.
        for (int i = 0; i < p.ObjCount; ++i)
            l->Row_Add(i, p.Objs[i].Name.Get(), "Text", p.Objs[i].Lock != plLockNone, p.Objs[i].Visible != 0,
                       &icon);
    }
    // Answers the next modal window: the order question's Yes or No.
    void answer_order(bool yes, QString* asked = nullptr)
    {
        // The order check may pump messages before it asks.
        editortest::answer_modal<TForm_cDlg_Order>(
            [yes, asked](TForm_cDlg_Order* dlg) {
                if (asked)
                    *asked = dlg->Memo_Msg->toPlainText();
                click_at(yes ? *dlg->Btn_Yes : *dlg->Btn_No, QPoint(5, 5));
                // A window still open after the click would keep the caller's modal loop running
                // and hang the test.
                if (dlg->isVisible())
                    dlg->close();
            },
            "the order question never came");
    }
};

TEST_F(EditorTools, LayerPanelCollapsesAndExpandsByItsPictures)
{
    EXPECT_FALSE(ed->ObjLayer->isVisible()) << "the panel starts collapsed";
    EXPECT_TRUE(ed->Img_Layer_V->isVisible());
    EXPECT_EQ(ed->Pnl_Layer->width(), 22);
    click_at(*ed->Img_Layer_V, QPoint(5, 5));
    EXPECT_TRUE(ed->ObjLayer->isVisible());
    EXPECT_TRUE(ed->Img_Layer_H->isVisible());
    EXPECT_FALSE(ed->Img_Layer_V->isVisible());
    EXPECT_EQ(ed->Pnl_Layer->width(), 140);
    // An unknown mode must leave the panel as it stands, here expanded, and not fall back to the
    // collapsed face.
    ed->Layer_Panel_Show(7); // no such mode
    EXPECT_TRUE(ed->ObjLayer->isVisible());
    click_at(*ed->Img_Layer_H, QPoint(5, 5));
    EXPECT_FALSE(ed->ObjLayer->isVisible());
    EXPECT_EQ(ed->Pnl_Layer->width(), 22);
}

TEST_F(EditorTools, LayerListReportsBecomeCanvasOperations)
{
    pages(1);
    ed->Layer_Panel_Show(1);
    fill_list();
    TObjLayerList* l = ed->ObjLayer;
    const TPxPage& p = Doc_Current->Pages[0];

    // Row 2 is object 1: its lock icon locks the object and selects it.
    click_at(*l, QPoint(10, 58 + 15));
    EXPECT_NE(p.Objs[1].Lock, plLockNone);
    // A row is 58 pixels high, so y 98 is 40 pixels into row 2, where the eye sits. The lock was
    // hit 15 pixels into the same row.
    click_at(*l, QPoint(10, 58 + 40)); // the eye hides it
    EXPECT_EQ(p.Objs[1].Visible, 0);
    // The text zone renames nothing and changes nothing on the canvas.
    click_at(*l, QPoint(80, 25));
    EXPECT_EQ(p.Objs[2].Lock, plLockNone);
    EXPECT_EQ(p.Objs[2].Visible, 1);

    // Dragging row 1 (object 2) onto row 3 (object 0) swaps the two objects on the page.
    press_at(*l, QPoint(30, 30));
    drag_to(*l, QPoint(30, 45));
    TDragDropImgSrc* src = l->DragDrop()->Source();
    ASSERT_NE(src, nullptr);
    // Neither event takes ownership of the MIME data. The pointer keeps it alive for both the
    // enter and the drop and frees it when the test ends.
    std::unique_ptr<QMimeData> data(Drag_Mime_Data(src));
    QDragEnterEvent enter(QPoint(30, 130), Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(l, &enter);
    // y 130 falls in the third row, which spans 116 to 173 and stands for object 0.
    QDropEvent drop(QPointF(30, 130), Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(l, &drop);
    EXPECT_EQ(p.Objs[0].Name.Get(), "t2");
    EXPECT_EQ(p.Objs[2].Name.Get(), "t0");

    // Delete on the selected row removes that object.
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(l, &del);
    // p refers to the page in the design, not to a copy, so the count read here is the one after
    // the removal: 3 - 1 = 2.
    EXPECT_EQ(p.ObjCount, 2);
}

TEST_F(EditorTools, UndoAndRedoButtonsFollowTheCanvas)
{
    ed->OVUndoRedo(1, 0);
    // isHidden reads the button's own flag, so the result does not depend on whether the windows
    // around the button are shown.
    EXPECT_FALSE(ed->Btn_Menu_Undo->isHidden());
    EXPECT_TRUE(ed->Btn_Menu_Redo->isHidden());
    ed->OVUndoRedo(0, 2);
    EXPECT_TRUE(ed->Btn_Menu_Undo->isHidden());
    EXPECT_FALSE(ed->Btn_Menu_Redo->isHidden());
    // The canvas's own report reaches the buttons.
    pages(1);
    ed->OV->Undo_Push();
    EXPECT_FALSE(ed->Btn_Menu_Undo->isHidden());

    int homes = 0;
    ed->OnHome = [&] { ++homes; };
    bool handled = false;
    ed->Btn_Menu_Home->OnBtnClick(ed->Btn_Menu_Home, btButton, handled);
    EXPECT_EQ(homes, 1) << "the Home button hands over to the main window";

    // Both items are made visible first, so finding them hidden below proves that the pop-up
    // handler did it.
    ed->OV->PM_FitPage->setVisible(true);
    ed->OV->PM_PngEditor->setVisible(true);
    ASSERT_TRUE(ed->OV->OnPopUp);
    ed->OV->OnPopUp(ed->OV);
    EXPECT_FALSE(ed->OV->PM_FitPage->isVisible());
    EXPECT_FALSE(ed->OV->PM_PngEditor->isVisible());
}

TEST_F(EditorTools, GifMakerRunsWithoutArgumentsWhileTheFormWaits)
{
    const QString marker = dir.filePath("ran");
    const QString maker = dir.filePath("Quillon_Gif");
    {
        // The inner block closes the file, and so flushes the script to disk, before the button
        // runs it.
        QFile f(maker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script writes its argument count into the marker file and then sleeps 0.3 seconds.
        // That leaves the 20 ms probe below about fifteen chances to fire while the maker is still
        // running.
        f.write(QString("#!/bin/sh\necho \"$#\" > '%1'\nsleep 0.3\n").arg(marker).toUtf8());
    }
    QFile::setPermissions(maker, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ed->Gif_Maker_Folder = dir.path().toStdString() + "/";
    bool disabled_meanwhile = false;
    QTimer probe;
    // The probe can fire only if the event loop keeps turning while the click handler waits. One
    // tick that finds the form disabled is enough, because the flag is never set back.
    QObject::connect(&probe, &QTimer::timeout, [&] { disabled_meanwhile |= !ed->isEnabled(); });
    probe.start(20);
    ed->Btn_Menu_AniGifClick();
    probe.stop();
    EXPECT_TRUE(disabled_meanwhile);
    EXPECT_TRUE(ed->isEnabled());
    QFile ran(marker);
    ASSERT_TRUE(ran.open(QIODevice::ReadOnly)) << "the maker was started and waited for";
    EXPECT_EQ(ran.readAll().trimmed(), "0") << "without arguments";
}

#ifndef QN_STANDIN_RCC
#define QN_STANDIN_RCC ""
#endif

// The program's resources hold the GIF maker; here a stand-in (tests/support/standin) that notes each run in
// the file named by QN_STANDIN_LOG. The log's mirror shows what the button wrote to the log.
class GifMakerCarried : public EditorTools
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(EditorTools::SetUp());
        ASSERT_TRUE(QResource::registerResource(QStringLiteral(QN_STANDIN_RCC)));
        // TearDown runs even when SetUp stops at a fatal assertion, so the flag is set only once
        // the registration has succeeded.
        registered = true;
        // An unset variable and an empty one both read as an empty array, so whether it was set is
        // kept apart from its value. TearDown needs both to restore the exact state.
        had_log = qEnvironmentVariableIsSet("QN_STANDIN_LOG");
        old_log = qgetenv("QN_STANDIN_LOG");
        qputenv("QN_STANDIN_LOG", runs_file().toUtf8());
        // The program folder is a subfolder of its own, and the run log lies outside it. A listing
        // of the folder therefore shows just what the button put there.
        QDir().mkpath(folder());
        ed->Gif_Maker_Folder = folder().toStdString() + "/";
        Log_Set_Mirror(&log);
    }
    void TearDown() override
    {
        // The mirror points at a member of this fixture, so it is taken away before the fixture is
        // destroyed.
        Log_Set_Mirror(nullptr);
        if (had_log)
            qputenv("QN_STANDIN_LOG", old_log);
        else
            qunsetenv("QN_STANDIN_LOG");
        if (registered)
            QResource::unregisterResource(QStringLiteral(QN_STANDIN_RCC));
        EditorTools::TearDown();
    }
    QString folder() const { return dir.filePath("program"); }
    QString maker() const { return folder() + "/Quillon_Gif"; }
    QString runs_file() const { return dir.filePath("runs.txt"); }
    static std::string read(const QString& file)
    {
        // A file that cannot be opened reads as an empty string, so a run that was never noted
        // shows up as a failed comparison with the expected lines.
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    }
    bool logged(const std::string& text) const
    {
        for (const String& l : log)
            if (l.find(text) != String::npos)
                return true;
        return false;
    }
    TLogLines log;
    bool registered = false, had_log = false;
    QByteArray old_log;
};

TEST_F(GifMakerCarried, AMissingMakerIsWrittenOnceAndTheFileThereRunsFromThenOn)
{
    ed->Btn_Menu_AniGifClick();
    EXPECT_EQ(read(maker()), read(":/binary/Quillon_Gif")) << "the carried maker, byte for byte";
    EXPECT_TRUE(QFileInfo(maker()).isExecutable());
    EXPECT_EQ(read(runs_file()), "carried 0\n") << "written, then started without arguments";
    EXPECT_TRUE(ed->isEnabled());

    // The second press writes nothing: the file that is there now, whatever it is, runs as it stands.
    {
        QFile f(maker());
        // Truncating an existing file keeps its permissions, so the replacement stays executable
        // without being marked again.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // This script appends, so the line of the first run stays and the file shows both runs in
        // order.
        f.write(QString("#!/bin/sh\necho \"other $#\" >> '%1'\n").arg(runs_file()).toUtf8());
    }
    const std::string other = read(maker());
    ed->Btn_Menu_AniGifClick();
    EXPECT_EQ(read(runs_file()), "carried 0\nother 0\n");
    EXPECT_EQ(read(maker()), other);
    // Hidden files are listed too, so a temporary file left over from writing the maker would fail
    // this check.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{"Quillon_Gif"});
}

TEST_F(GifMakerCarried, AFolderThatTakesNoFileStartsNothingAndTheLogSaysWhy)
{
    {
        UnwritableFolder ro(folder().toStdString());
        // Without this check a folder that still accepts files would let the press succeed, and
        // the refusal would go untested.
        ASSERT_TRUE(ro.Holds());
        ed->Btn_Menu_AniGifClick();
    }
    EXPECT_TRUE(ed->isEnabled());
    EXPECT_FALSE(QFile::exists(maker()));
    EXPECT_FALSE(QFile::exists(runs_file())) << "nothing was started";
    EXPECT_TRUE(logged("[App] GIF maker not started, no file can be made in " + folder().toStdString() +
                       "/: Permission denied"))
        << (log.empty() ? "(nothing logged)" : log.back());

    // A program that carries no maker: the same, with its own reason.
    QResource::unregisterResource(QStringLiteral(QN_STANDIN_RCC));
    // With the flag cleared, TearDown does not unregister the same resource a second time.
    registered = false;
    // The lines of the first press are dropped, so the check below can match only what the second
    // press logs.
    log.clear();
    ed->Btn_Menu_AniGifClick();
    EXPECT_TRUE(ed->isEnabled());
    EXPECT_FALSE(QFile::exists(maker()));
    EXPECT_TRUE(logged("[App] GIF maker not started, the program carries no GIF maker"));
}

TEST_F(EditorTools, OrderAsksFirstWhenFramesAreEmpty)
{
    pages(3);
    // -1 marks that the order page was not asked for; it is set again before the No answer for the
    // same reason.
    int sides = -1;
    ed->OnOrder_Show = [&](int32_t s) { sides = s; };
    ed->Btn_Menu_OrderClick();
    EXPECT_EQ(sides, ed->OV->Page_Count(5)) << "no empty frames: straight to the order page";

    for (int page : {1, 2}) {
        TPxObj& f = canvastest::add(Doc_Current->Pages[page], paPoly1);
        f.Include_Imgs = 1;
        // A frame that includes an image but holds ImgID -1 is what counts as empty here. Pages 1
        // and 2 get one each, so the question has something to report.
        f.PiPs[0].ImgID = -1;
    }
    sides = -1;
    QString asked;
    // The answer is armed first because the click below stays inside the modal question until it
    // is answered.
    answer_order(false, &asked);
    ed->Btn_Menu_OrderClick();
    EXPECT_EQ(sides, -1) << "No leaves the editor where it was";
    EXPECT_FALSE(asked.isEmpty());
    answer_order(true);
    ed->Btn_Menu_OrderClick();
    EXPECT_EQ(sides, ed->OV->Page_Count(5));
}

// The width of an object's placed picture, from its first window's image quad.
float placed_width(const TPxObj& o)
{
    const TPxQuad& q = o.PiPs[0].ImgQuad;
    // Taking the smallest and largest X of all four corners works whatever corner the quad starts
    // from: 10, 40, 40, 10 gives 30. For a turned picture it is the width of the bounding box.
    float lo = q[0].X, hi = q[0].X;
    for (int i = 1; i < 4; ++i) {
        lo = std::min(lo, q[i].X);
        hi = std::max(hi, q[i].X);
    }
    return hi - lo;
}

TEST_F(EditorTools, AiPictureGoesToTheCentreAtThreeTimesItsSizeUnlessItIsAJpeg)
{
    pages(2);
    // 30 x 20 inches at 100 dots per inch is 3000 x 2000 dots, so the 400 x 300 picture has room
    // even at three times its size, 1200 x 900.
    Doc_Current->Pages[1].Size = TPxPageSize{unInch, {}, 30, 20, 100};
    ed->OV->Page_Show(1, false, 1);
    QImage img(400, 300, QImage::Format_RGB32);
    img.fill(qRgb(40, 120, 200));
    const QString png = dir.filePath("ai.png"), jpg = dir.filePath("ai.jpg");
    ASSERT_TRUE(img.save(png, "PNG"));
    ASSERT_TRUE(img.save(jpg, "JPG"));
    using namespace VCL_AI_Env;
    ASSERT_TRUE(OnAI_Exec);
    TAI_Exec_Param p;
    p.Kind = 1;
    p.FileName = png.toStdString();
    OnAI_Exec(p);
    p.FileName = jpg.toStdString();
    OnAI_Exec(p);
    p.Kind = 7; // no such kind
    OnAI_Exec(p);
    const TPxPage& page = Doc_Current->Pages[1];
    // Three calls leave two objects, since the unknown kind adds nothing. Object 0 is the PNG and
    // object 1 the JPEG.
    ASSERT_EQ(page.ObjCount, 2);
    // Comparing the two widths with each other keeps the check free of the units the quads are
    // stored in.
    EXPECT_NEAR(placed_width(page.Objs[0]) / placed_width(page.Objs[1]), 3.0, 0.01);
    // Both sit on the canvas centre.
    const TPxQuad& q = page.Objs[1].PiPs[0].ImgQuad;
    // Corners 0 and 2 lie opposite each other, so their midpoint is the centre of the quad. It is
    // turned into widget pixels, and the check allows 2 pixels for rounding.
    const QPoint mid = canvastest::at(ed->OV->View(), (q[0].X + q[2].X) / 2, (q[0].Y + q[2].Y) / 2);
    EXPECT_NEAR(mid.x(), ed->OV->width() / 2, 2);
    EXPECT_NEAR(mid.y(), ed->OV->height() / 2, 2);
}

// The texts of the message boxes shown while Run runs.
template <class F> std::vector<std::u16string> messages(F Run)
{
    std::vector<std::u16string> shown;
    // Each box is recorded and answered with OK at once, so Run never stops at a real window.
    Msg_Box_Answer = [&](const TMsgBoxCall& c) {
        shown.push_back(c.Text);
        return IDOK;
    };
    Run();
    // The recording handler refers to the local list and must not outlive this call, so a plain
    // one takes its place.
    Msg_Box_Answer = [](const TMsgBoxCall&) { return IDOK; };
    return shown;
}

TEST_F(EditorTools, PageButtonsRefuseCoversEndPagesAndTheSideLimit)
{
    pages(4);
    const std::u16string cover_add = u"커버 페이지는 추가가 불가능합니다.";
    EXPECT_EQ(messages([&] { ed->Btn_Page_AddClick(); }), std::vector<std::u16string>{cover_add});
    EXPECT_EQ(ed->OV->Page_Count(0), 4);
    EXPECT_EQ(messages([&] { ed->Btn_Page_DelClick(); }),
              std::vector<std::u16string>{u"커버 페이지는 삭제가 불가능합니다."});
    Doc_Current->Pages[3].Attr = ppaEndPageSingle;
    ed->OV->Page_Show(3, false, 1);
    EXPECT_EQ(messages([&] { ed->Btn_Page_CopyClick(); }),
              std::vector<std::u16string>{u"삽지 페이지는 복사가 불가능합니다."});

    // At the shop's limit add and copy are refused, the copy naming the limit even on the cover.
    const int32_t sides = ed->OV->Page_Count(5);
    // The count is captured by value, so the limit stays at the starting size when a page is
    // deleted later.
    ed->OnPage_Limit = [sides] { return sides; };
    ed->OV->Page_Show(0, false, 1);
    const auto copy = messages([&] { ed->Btn_Page_CopyClick(); });
    ASSERT_EQ(copy.size(), 1u);
    // rfind from position 0 finds the text only at the very start, which makes this a prefix
    // check; whatever follows the sentence is left open.
    EXPECT_EQ(copy[0].rfind(u"현재 앨범을 구성할 수 있는 최대 페이지입니다", 0), 0u);
    ed->OV->Page_Show(1, false, 1);
    // Page 1 is no cover, so this one message comes from the limit and not from the cover rule.
    EXPECT_EQ(messages([&] { ed->Btn_Page_AddClick(); }).size(), 1u);
    EXPECT_EQ(ed->OV->Page_Count(0), 4);
    EXPECT_TRUE(messages([&] { ed->Btn_Page_DelClick(); }).empty()) << "delete works at the limit";
    EXPECT_EQ(ed->OV->Page_Count(0), 3);
    ed->OnPage_Limit = nullptr;
    EXPECT_TRUE(messages([&] { ed->Btn_Page_AddClick(); }).empty());
    EXPECT_EQ(ed->OV->Page_Count(0), 4);
    EXPECT_TRUE(ed->isEnabled());
}

TEST_F(EditorTools, DeletingShowsTheFollowingOrThePreviousPageAndKeepsTheLastSize)
{
    pages(5);
    for (int i = 0; i < 5; ++i)
        Doc_Current->Pages[i].Name.Set("P" + std::to_string(i));
    ed->OV->Page_Show(2, false, 1);
    ed->Btn_Page_DelClick();
    EXPECT_EQ(ed->OV->Page_Count(0), 4);
    // Deleting P2 from P0 to P4 moves P3 into index 2, so the index stays and the following page
    // is shown.
    EXPECT_EQ(ed->OV->Page_Current(), 2);
    EXPECT_EQ(Doc_Current->Pages[2].Name.Get(), "P3");
    ed->OV->Page_Show(3, false, 1);
    ed->Btn_Page_DelClick();
    // P4 was last, at index 3. Nothing follows it, so the page before it, index 2, is shown.
    EXPECT_EQ(ed->OV->Page_Current(), 2);

    // The only page of a design: one empty page of the same size is left.
    Doc_Init(*Doc_Current);
    Page_Init(Doc_Current->Pages[0], true);
    Doc_Current->Pages[0].Attr = ppaPageSingle;
    Doc_Current->Pages[0].Size = TPxPageSize{unInch, {}, 7, 5, 150};
    Doc_Current->Info.PageCount = 1;
    canvastest::add(Doc_Current->Pages[0], paText);
    ed->OV->Page_Show(0, false, 1);
    // The page holds one text and a size of its own, so the checks can tell an emptied page that
    // kept its size from an untouched or a default one.
    ed->Btn_Page_DelClick();
    EXPECT_EQ(ed->OV->Page_Count(0), 1);
    EXPECT_EQ(Doc_Current->Pages[0].ObjCount, 0);
    EXPECT_FLOAT_EQ(Doc_Current->Pages[0].Size.Width, 7);
    EXPECT_FLOAT_EQ(Doc_Current->Pages[0].Size.Height, 5);
    EXPECT_FLOAT_EQ(Doc_Current->Pages[0].Size.Dpi, 150);
    ed->OV->Redraw(1);
    ed->OVChange();
    EXPECT_EQ(ed->Lbl_Page_Info->text(), "1 / 1");
}

TEST_F(EditorTools, PageSizeScalesTheObjectsAndRefusesSizesBelowOne)
{
    pages(2);
    ed->OV->Page_Show(1, false, 1);
    TPxPage& p = Doc_Current->Pages[1];
    p.Size = TPxPageSize{unPix, {}, 1000, 2000, 100};
    TPxObj& o = canvastest::add(p, paPoly1);
    canvastest::box(o.Pts, 100, 200, 500, 600);
    // The setup may have marked the design as changed. Clearing the flag here means that only
    // Page_Size_Apply can set it below.
    ed->OV->DocModified = false;
    for (auto [w, h] : {std::pair{0, 2000}, {500, 0}, {-5, 10}}) {
        ed->Page_Size_Apply(w, h);
        EXPECT_FLOAT_EQ(p.Size.Width, 1000) << w << "x" << h;
        EXPECT_FLOAT_EQ(p.Objs[0].Pts.Pt[1].X, 500);
    }
    EXPECT_FALSE(ed->OV->DocModified);
    // Only the width halves, from 1000 to 500, so X 500 becomes 250 while Y 600 stays as it was.
    ed->Page_Size_Apply(500, 2000);
    EXPECT_FLOAT_EQ(p.Size.Width, 500);
    EXPECT_FLOAT_EQ(p.Size.Height, 2000);
    EXPECT_FLOAT_EQ(p.Objs[0].Pts.Pt[1].X, 250);
    EXPECT_FLOAT_EQ(p.Objs[0].Pts.Pt[2].Y, 600);
    EXPECT_TRUE(ed->OV->DocModified);
}

TEST_F(EditorTools, StripSelectionAndSwapsReachTheCanvas)
{
    pages(3);
    for (int i = 0; i < 3; ++i)
        Doc_Current->Pages[i].Name.Set("P" + std::to_string(i));
    ed->PreviewsSelect(2);
    EXPECT_EQ(ed->OV->Page_Current(), 2);
    ed->PreviewsSwapMove(smNone, 1, 2);
    EXPECT_EQ(Doc_Current->Pages[1].Name.Get(), "P1");
    EXPECT_EQ(ed->OV->Page_Current(), 2) << "smNone shows nothing";
    ed->PreviewsSwapMove(smSwap, 1, 2);
    // The swap puts P2 at index 1, and the canvas stays on index 2, the place the move ended at.
    EXPECT_EQ(Doc_Current->Pages[1].Name.Get(), "P2");
    EXPECT_EQ(ed->OV->Page_Current(), 2);
}

} // namespace
