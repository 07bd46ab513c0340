// The editor's top menu on pages the tests build: the photo tools' windows made for one modal use, the
// preview of every page beside the host, undo and redo from the menu, the property column's splitter and
// what the first activation prepares.
#include <QApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "../components/Widget_Test_Support.h"
#include "Canvas_Test_Support.h"
#include "MessageBox.h"
#include "Unit_Editor.h"
#include "Unit_Preview.h"
#include "VCL_Lang.h"

namespace {

class EditorMenu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(Doc_Model_Start());
        Lang_Load(langKR);
        Msg_Box_Answer = [](const TMsgBoxCall&) { return IDOK; };
        ed = std::make_unique<TForm_Editor>();
        ed->resize(1200, 900);
        ed->OV->SoundEffect = false;
        ed->show();
    }
    void TearDown() override
    {
        ed.reset();
        host.reset();
        Msg_Box_Answer = nullptr;
    }
    // n pages of 6 x 4 inches, each with one shape.
    void pages(int n)
    {
        Doc_Init(*Doc_Current);
        for (int i = 0; i < n; ++i) {
            TPxPage& p = Doc_Current->Pages[i];
            Page_Init(p, true);
            p.Attr = i == 0 ? ppaCoverSingle : ppaPageSingle;
            p.Size = TPxPageSize{unInch, {}, 6, 4, 100};
            canvastest::add(p, paPoly1).Name.Set("s" + std::to_string(i));
        }
        Doc_Current->Info.PageCount = n;
        ed->OV->Page_Show(0, false, 1);
    }
    // The editor as the main window holds it: a plain child filling a host panel.
    void embed(int Width, int Height)
    {
        ed->setParent(nullptr);
        host = std::make_unique<QWidget>();
        host->resize(Width, Height);
        ed->setParent(host.get(), Qt::Widget);
        ed->setGeometry(0, 0, Width, Height);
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
            if (!w && ++rounds < 500)
                return;
            poll.stop();
            if (!w)
                return;
            seen = true;
            At(w);
            w->close();
        });
        poll.start(10);
        Press();
        poll.stop();
        EXPECT_TRUE(seen) << "a modal window came up";
    }

    QTemporaryDir dir;
    std::unique_ptr<QWidget> host;
    std::unique_ptr<TForm_Editor> ed;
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
    for (const auto& c : cases) {
        embed(c.client_width, 860);
        QRect placed;
        on_modal([&] { click_at(*ed->Btn_Menu_Preview, QPoint(30, 30)); },
                 [&](QWidget* w) {
                     auto* preview = dynamic_cast<TForm_Preview*>(w);
                     ASSERT_NE(preview, nullptr);
                     placed = QRect(preview->pos(), preview->size());
                 });
        EXPECT_EQ(placed.width(), c.expected_width) << c.client_width;
        EXPECT_EQ(placed.height(), 860) << "as high as the host";
        EXPECT_EQ(placed.left(), host->x() + c.client_width - c.expected_width + 8);
        EXPECT_EQ(placed.top(), host->y() + ed->OP_Body_Menu_Top->mapToGlobal(QPoint(0, 0)).y());
        EXPECT_EQ(ed->Btn_Menu_Preview->AB_BtnInx(), 0);
    }
    EXPECT_EQ(ed->OV->Page_Current(), 1) << "the canvas is back on its page";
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
    EXPECT_EQ(picture.width(), 760);
    const int page_height = 740 * 4 / 6;
    EXPECT_NEAR(picture.height(), 10 + 3 * (page_height + 10), 3);
}

TEST_F(EditorMenu, UndoAndRedoFromTheMenuStepTheDesign)
{
    pages(1);
    TPxPage& p = Doc_Current->Pages[0];
    canvastest::add(p, paText).Name.Set("added");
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

// A mouse event on the splitter at a screen x, whatever the splitter's place by then.
void splitter_mouse(QWidget& s, QEvent::Type type, int global_x, Qt::MouseButtons held)
{
    const QPointF global(global_x, s.mapToGlobal(QPoint(0, 10)).y());
    QMouseEvent e(type, QPointF(s.mapFromGlobal(global.toPoint())), global,
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(&s, &e);
}

TEST_F(EditorMenu, SplitterTakesOnlyColumnWidthsFrom220To380)
{
    for (auto [w, ok] : {std::pair{219, false}, {220, true}, {380, true}, {381, false}})
        EXPECT_EQ(ed->Split_Body_VertCanResize(w), ok) << w;

    QWidget& s = *ed->Split_Body_Vert;
    const int start = ed->NB_Property->width();
    ASSERT_EQ(start, 221);
    const int x0 = s.mapToGlobal(QPoint(1, 0)).x();
    splitter_mouse(s, QEvent::MouseButtonPress, x0, Qt::LeftButton);
    splitter_mouse(s, QEvent::MouseMove, x0 + 100, Qt::LeftButton);
    EXPECT_EQ(ed->NB_Property->width(), 321);
    EXPECT_EQ(s.x(), ed->NB_Property->x() + 321) << "the splitter follows the column";
    splitter_mouse(s, QEvent::MouseMove, x0 + 200, Qt::LeftButton);
    EXPECT_EQ(ed->NB_Property->width(), 321) << "wider than 380 is refused";
    splitter_mouse(s, QEvent::MouseMove, x0 - 10, Qt::LeftButton);
    EXPECT_EQ(ed->NB_Property->width(), 321) << "narrower than 220 is refused";
    splitter_mouse(s, QEvent::MouseMove, x0 + 159, Qt::LeftButton);
    EXPECT_EQ(ed->NB_Property->width(), 380);
    splitter_mouse(s, QEvent::MouseButtonRelease, x0 + 159, Qt::NoButton);
    splitter_mouse(s, QEvent::MouseMove, x0, Qt::NoButton);
    EXPECT_EQ(ed->NB_Property->width(), 380) << "a move after the release changes nothing";
}

TEST_F(EditorMenu, FirstActivationPreparesCaptionsStripBarsAndLayerPanel)
{
    ed->OV->PM_Delete->setText("x");
    ed->Previews->ScrollBar()->SetUIStyle(sbuNative);
    ed->Layer_Panel_Show(1);
    ASSERT_TRUE(ed->Previews->Options() & Pv(poUI_CoverText));
    ed->FormActivate();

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
    EXPECT_FALSE(ed->ObjLayer->isVisible()) << "the layer list starts collapsed";

    // A second activation leaves what the user changed since.
    ed->Layer_Panel_Show(1);
    ed->OV->PM_Delete->setText("x");
    ed->FormActivate();
    EXPECT_TRUE(ed->ObjLayer->isVisible());
    EXPECT_EQ(ed->OV->PM_Delete->text(), "x");
}

} // namespace
