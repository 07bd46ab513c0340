// The editor's top menu on pages the tests build: the photo tools' windows made for one modal use, the
// preview of every page beside the host, undo and redo from the menu and what the first activation
// prepares.
#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "../components/Widget_Test_Support.h"
#include "Canvas_Test_Support.h"
#include "Editor_Test_Support.h"
#include "MessageBox.h"
#include "Unit_Editor.h"
#include "Unit_Preview.h"
#include "VCL_DivIvivad_Base_Param.h"
#include "VCL_Lang.h"

namespace {

// These tests press the editor's top menu and inspect the modal window that opens, or call form
// handlers and compare the widgets before and after. on_modal ties the two sides together: its
// timer waits for the window while the press blocks, runs the test's checks inside the window and
// then closes it. What a check needs later is copied out there, because the photo tools' windows
// are freed after use. embed places the editor in a host panel as the main window does, and that
// host must outlive the editor's own tear-down.
class EditorMenu : public editortest::EditorTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(start());
        make_form();
    }
    void TearDown() override
    {
        // Once embedded, the editor is a child of the host, and Qt deletes children with their
        // parent. The base class therefore cleans up first and the host goes last.
        EditorTest::TearDown();
        host.reset();
    }
    // n pages of 6 x 4 inches, each with one shape.
    void pages(int n)
    {
        editortest::blank_pages(n);
        for (int i = 0; i < n; ++i)
            canvastest::add(Doc_Current->Pages[i], paPoly1).Name.Set("s" + std::to_string(i));
        ed->OV->Page_Show(0, false, 1);
    }
    // The editor as the main window holds it: a plain child filling a host panel.
    void embed(int Width, int Height)
    {
        // Assigning a new host destroys the previous one together with its children, so the editor
        // is detached before that.
        ed->setParent(nullptr);
        host = std::make_unique<QWidget>();
        host->resize(Width, Height);
        ed->setParent(host.get(), Qt::Widget);
        ed->setGeometry(0, 0, Width, Height);
        // setParent hides a widget, so the editor has to be shown again under its new host.
        ed->show();
        host->show();
    }
    // Runs At on the next modal window while Press opens it, then closes the window. Rendering and the
    // windows' construction pump messages first, so the window is waited for.
    template <class F> void on_modal(const std::function<void()>& Press, F At)
    {
        bool seen = false;
        QTimer poll;
        int rounds = 0;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* w = QApplication::activeModalWidget();
            // Up to 500 rounds of 10 ms give the window about five seconds to appear. After that
            // the polling ends and seen stays false.
            if (!w && ++rounds < 500)
                return;
            // The timer stops before At runs. A check that turns the event loop would otherwise
            // let another tick enter At again.
            poll.stop();
            if (!w)
                return;
            seen = true;
            At(w);
            // A fatal assertion in At returns from At alone, so the window is still closed here
            // and Press can return.
            w->close();
        });
        poll.start(10);
        Press();
        poll.stop();
        EXPECT_TRUE(seen) << "a modal window came up";
    }

    std::unique_ptr<QWidget> host;
};

TEST_F(EditorMenu, PhotoToolsOpenTheirWindowForOneModalUseAndLeaveTheDesignAlone)
{
    pages(2);
    ed->OV->DocModified = false;
    int url_asked = 0;
    ed->Remover_Folder = dir.filePath("Rmbg/").toStdString();
    ed->OnRemover_URL = [&] {
        ++url_asked;
        return String("http://127.0.0.1:1/remover.zip");
    };
    const struct
    {
        // A pointer to member names the button without needing a form, so one table can drive the
        // same checks for all four tools.
        TBtn* TForm_Editor::*Button;
        const char* Caption;
    } cases[] = {
        {&TForm_Editor::Btn_Menu_LongLeg, "다리늘리기"},
        {&TForm_Editor::Btn_Menu_Retouch, "보정작업"},
        {&TForm_Editor::Btn_Menu_Thumbnail, "썸네일 "},
        {&TForm_Editor::Btn_Menu_BGRemove, "자동누끼"},
    };
    for (const auto& c : cases) {
        TBtn* button = ed.get()->*c.Button;
        // A QPointer turns null when its widget is destroyed, which is how the test can ask about
        // the window after it is gone.
        QPointer<QWidget> window;
        on_modal([&] { click_at(*button, QPoint(30, 30)); },
                 [&](QWidget* w) {
                     window = w;
                     EXPECT_EQ(w->windowTitle(), QString::fromUtf8(c.Caption));
                     EXPECT_EQ(w->parentWidget(), ed.get()) << "the editor owns the window";
                 });
        EXPECT_TRUE(window.isNull()) << c.Caption << ": freed after its modal use";
        EXPECT_EQ(button->AB_BtnInx(), 0) << c.Caption;
    }
    EXPECT_EQ(url_asked, 1) << "only the removal asks for the package address";
    EXPECT_FALSE(ed->OV->DocModified);
    EXPECT_EQ(Doc_Current->Info.PageCount, 2);
    EXPECT_EQ(Doc_Current->Pages[0].ObjCount, 1);
}

TEST_F(EditorMenu, PreviewShowsEveryPageBesideTheHostAndReturnsToThePage)
{
    pages(3);
    ed->OV->Page_Show(1, false, 1);
    const struct
    {
        int client_width, expected_width;
    } cases[] = {{1000, 800}, {700, 350}, {801, 800}, {799, 400}};
    // Up to a width of 800 the preview takes half of it, above that a fixed 800. So 700 gives 350,
    // 799 gives 399.5 rounded to 400, and 801 already gives 800.
    for (const auto& c : cases) {
        embed(c.client_width, 860);
        QRect placed, frame, client;
        on_modal([&] { click_at(*ed->Btn_Menu_Preview, QPoint(30, 30)); },
                 [&](QWidget* w) {
                     auto* preview = dynamic_cast<TForm_Preview*>(w);
                     ASSERT_NE(preview, nullptr);
                     // pos() includes the window frame while size() does not, so this rectangle
                     // mixes both, in the same way as the wanted one below.
                     placed = QRect(preview->pos(), preview->size());
                     frame = preview->frameGeometry();
                     client = preview->geometry();
                 });
        // Beside the host's right edge below the top menu, as high as the host, unless that leaves the
        // screen's work area (this host is larger than the test screen): then kept inside it.
        const QRect want(host->x() + c.client_width - c.expected_width + 8,
                         host->y() + ed->OP_Body_Menu_Top->mapToGlobal(QPoint(0, 0)).y(), c.expected_width,
                         860);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        if (area.contains(want)) {
            EXPECT_EQ(placed, want) << c.client_width;
        } else {
            // Inside the work area with the window manager's frame, below the top menu all the same.
            EXPECT_TRUE(area.contains(frame)) << c.client_width;
            // The frame's side borders use up part of the work area, so the client width can be at
            // most the area less those borders.
            const int sides = frame.width() - client.width();
            EXPECT_EQ(client.width(), std::min(c.expected_width, area.width() - sides)) << c.client_width;
            EXPECT_EQ(frame.top(), want.top()) << c.client_width;
        }
        EXPECT_EQ(ed->Btn_Menu_Preview->AB_BtnInx(), 0);
    }
    EXPECT_EQ(ed->OV->Page_Current(), 1) << "the canvas is back on its page";
}

TEST_F(EditorMenu, EscapeClosesThePreview)
{
    pages(1);
    bool closed_by_key = false;
    on_modal([&] { ed->Btn_Menu_PreviewClick(); },
             [&](QWidget* w) {
                 QTest::keyClick(w, Qt::Key_Escape);
                 // The result is read before the fallback close, so a window closed by hand does
                 // not count as closed by the key.
                 closed_by_key = !w->isVisible();
                 if (!closed_by_key)
                     w->close();
             });
    EXPECT_TRUE(closed_by_key);
}

TEST_F(EditorMenu, PreviewPictureStacksThePagesSevenHundredFortyWide)
{
    pages(3);
    QImage picture;
    on_modal([&] { ed->Btn_Menu_PreviewClick(); },
             [&](QWidget* w) {
                 auto* preview = dynamic_cast<TForm_Preview*>(w);
                 ASSERT_NE(preview, nullptr);
                 picture = preview->Img_Preview->pixmap().toImage();
             });
    ASSERT_FALSE(picture.isNull());
    // 740 pixels of page plus a 10-pixel margin on either side.
    EXPECT_EQ(picture.width(), 760);
    const int page_height = 740 * 4 / 6;
    // A 6 x 4 page 740 wide is 493 high in whole pixels. With a gap above the first page and one
    // below each, that is 10 + 3 * 503 = 1519, and 3 pixels are allowed for rounding.
    EXPECT_NEAR(picture.height(), 10 + 3 * (page_height + 10), 3);
}

TEST_F(EditorMenu, UndoAndRedoFromTheMenuStepTheDesign)
{
    pages(1);
    TPxPage& p = Doc_Current->Pages[0];
    canvastest::add(p, paText).Name.Set("added");
    // The push follows the change, so the step back leads to the page with one shape and the step
    // forward to the page with the text as well.
    ed->OV->Undo_Push();
    ASSERT_EQ(p.ObjCount, 2);
    ASSERT_FALSE(ed->Btn_Menu_Undo->isHidden());
    click_at(*ed->Btn_Menu_Undo, QPoint(30, 30));
    EXPECT_EQ(p.ObjCount, 1);
    EXPECT_TRUE(ed->Btn_Menu_Undo->isHidden()) << "the last undo step hides the button";
    ASSERT_FALSE(ed->Btn_Menu_Redo->isHidden());
    click_at(*ed->Btn_Menu_Redo, QPoint(30, 30));
    ASSERT_EQ(p.ObjCount, 2);
    EXPECT_EQ(p.Objs[1].Name.Get(), "added");
    EXPECT_TRUE(ed->Btn_Menu_Redo->isHidden());
    EXPECT_FALSE(ed->Btn_Menu_Undo->isHidden());
}

TEST_F(EditorMenu, FirstActivationPreparesCaptionsStripBarsLayerPanelAndPopUpWindow)
{
    // Everything the activation should prepare is first given a different value, so the checks
    // below cannot pass on what was already there.
    ed->OV->PM_Delete->setText("x");
    ed->Previews->ScrollBar()->SetUIStyle(sbuNative);
    ASSERT_NE(ed->Skin_Memo, nullptr);
    ed->Skin_Memo->SetUIStyle(sbuNative);
    ed->Layer_Panel_Show(1);
    ed->CP_Prop_Obj_Color->SetColorSelected(clRed);
    ed->CP_Prop_Obj_OutLine_Color->SetColorSelected(clRed);
    ASSERT_TRUE(ed->Previews->Options() & Pv(poUI_CoverText));
    ASSERT_FALSE(ed->isMaximized());
    const uint8_t style = System_Env.Web.Style_Window;
    System_Env.Web.Style_Window = 0; // a job started as a pop-up
    ed->FormActivate();
    // System_Env is shared by the whole program, so the old style is put back straight after the
    // call and before any check.
    System_Env.Web.Style_Window = style;
    EXPECT_TRUE(ed->isMaximized());

    const struct
    {
        QAction* item;
        const char* text;
    } captions[] = {
        {ed->OV->PM_Delete, "삭제"},
        {ed->OV->PM_Retouch, "자동 색보정"},
        {ed->OV->PM_FitFrame, "틀에 맞추기"},
        {ed->OV->PM_FitPage, "문서 크기에 맞추기"},
        {ed->OV->PM_CopyObject, "객체 복사"},
        {ed->OV->PM_PngEditor, "PNG 편집"},
        {ed->OV->PM_ActAs, "이미지로 속성변경"},
        {ed->OV->PM_Property, "속성편집"},
    };
    for (const auto& c : captions)
        EXPECT_EQ(c.item->text().trimmed(), QString::fromUtf8(c.text));
    EXPECT_EQ(ed->Captions_Language(), 4);
    EXPECT_FALSE(ed->Previews->Options() & Pv(poUI_CoverText));
    EXPECT_TRUE(ed->Previews->Options() & Pv(poPage_Swap));
    EXPECT_EQ(ed->Previews->ScrollBar()->UIStyle(), sbuRect);
    EXPECT_EQ(ed->Skin_Memo->UIStyle(), sbuRect);
    EXPECT_FALSE(ed->Skin_Memo->Attach(ed->Memo_Prop_Txt_Text)) << "the memo's skin is attached already";
    EXPECT_FALSE(ed->ObjLayer->isVisible()) << "the layer list starts collapsed";
    EXPECT_EQ(ed->CP_Prop_Obj_Color->ColorSelected(), 0xFF000000u) << "no colour";
    EXPECT_EQ(ed->CP_Prop_Obj_OutLine_Color->ColorSelected(), 0xFF000000u);

    // A second activation leaves what the user changed since.
    ed->Layer_Panel_Show(1);
    ed->OV->PM_Delete->setText("x");
    // The caption set to x and the expanded panel would both be reset if the preparation ran
    // again.
    ed->FormActivate();
    EXPECT_TRUE(ed->ObjLayer->isVisible());
    EXPECT_EQ(ed->OV->PM_Delete->text(), "x");
}

TEST_F(EditorMenu, MaximisingFitsThePageToTheNewSizeOnce)
{
    pages(1);
    ed->OV->Zoom_Set(300);
    ASSERT_FLOAT_EQ(ed->OV->View().Zoom, 300);
    ed->setWindowState(Qt::WindowMaximized);
    // The state change only starts the timer. The fit itself comes when it fires, which the 300 ms
    // wait leaves time for.
    EXPECT_TRUE(ed->Timer_Refresh.Enabled());
    QTest::qWait(300);
    EXPECT_FALSE(ed->Timer_Refresh.Enabled()) << "the refresh fires once";
    EXPECT_LT(ed->OV->View().Zoom, 300) << "the page is fitted to the canvas again";
}

TEST_F(EditorMenu, CategoryBarAndPaletteHeadersDrawTheirEdgeLines)
{
    ed->resize(1200, 1100); // room below the thirteen buttons
    QWidget* bar = ed->Op_Menu_00_Base;
    const QImage b = bar->grab().toImage();
    // 13 buttons of 69 pixels end at 897, so y 917 lies 20 pixels below the last one, on the bare
    // bar. The next check keeps it 40 pixels clear of the bottom.
    const int y = 13 * 69 + 20;
    ASSERT_LT(y, b.height() - 40);
    EXPECT_EQ(b.pixelColor(0, y), QColor(Qt::black));
    EXPECT_EQ(b.pixelColor(b.width() - 1, y), QColor(0xA8, 0xAC, 0xB3));
    EXPECT_EQ(b.pixelColor(b.width() / 2, y), QColor(0xD5, 0xD6, 0xDB)) << "the bar's own colour between";
    QWidget* header = ed->Picker(3)->parentWidget();
    const QImage h = header->grab().toImage();
    // The two rows are read 2 pixels in from the right end: a black line on top and a white one
    // directly below it.
    EXPECT_EQ(h.pixelColor(h.width() - 2, 0), QColor(Qt::black));
    EXPECT_EQ(h.pixelColor(h.width() - 2, 1), QColor(Qt::white));
}

} // namespace
