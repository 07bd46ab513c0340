// The editor form on the screens it meets, filling the maximised main window (less its top bar and frame):
// at the main window's minimum of 800 x 600 and on a 1366 x 768 laptop every button can be reached, and
// on a 1920 x 1080 screen the form keeps its designed layout.
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

#include "Editor_Test_Support.h"

namespace {

struct ScreenCase
{
    int W, H;
};

class EditorLayout : public editortest::EditorTest, public ::testing::WithParamInterface<ScreenCase>
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(start());
        make_form(false);
        ed->Op_Top_Header->hide(); // as the main window embeds it
        // An album title longer than any bar, so that it is always cut.
        ed->Host.Command = [] {
            return TEditor_Command{"http://127.0.0.1/PCApp/CmdType=Download", "a.qvr",
                                   "프리미엄 레이플랫 포토북 10x10 하드커버 무광 코팅 40페이지",
                                   "우리 가족의 제주도 여름 여행 이야기 두 번째"};
        };
        ed->Cart_Buttons_Show(0);
        ed->Btn_Menu_Undo->show();
        ed->Btn_Menu_Redo->show();
        ed->resize(GetParam().W - 4, GetParam().H - 45);
        ed->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(ed.get()));
        QTest::qWait(50);
    }

    // The control can be clicked: brought into view where its column scrolls, the form's own widget under
    // its middle is the control itself, inside the form.
    ::testing::AssertionResult reachable(QWidget* w)
    {
        if (w->parentWidget() == ed->Op_Menu_Scroll->widget())
            ed->Op_Menu_Scroll->ensureWidgetVisible(w, 0, 0);
        const QPoint c = w->mapTo(ed.get(), w->rect().center());
        if (!ed->rect().contains(c))
            return ::testing::AssertionFailure()
                   << w->objectName().toStdString() << " lies outside the form at " << c.x() << "," << c.y();
        QWidget* hit = ed->childAt(c);
        if (hit != w && !w->isAncestorOf(hit))
            return ::testing::AssertionFailure()
                   << w->objectName().toStdString() << " is covered by "
                   << (hit ? hit->objectName().toStdString() : std::string("nothing")) << " at " << c.x()
                   << "," << c.y();
        return ::testing::AssertionSuccess();
    }

    std::vector<QWidget*> controls() const
    {
        std::vector<QWidget*> all(ed->Category_Buttons.begin(), ed->Category_Buttons.end());
        all.push_back(ed->Btn_Menu_14_Help);
        for (TBtn* b :
             {ed->Btn_Menu_Home, ed->Btn_Menu_Cart_Save, ed->Btn_Menu_Cart_Load, ed->Btn_Menu_Undo,
              ed->Btn_Menu_Redo, ed->Btn_Menu_LongLeg, ed->Btn_Menu_AniGif, ed->Btn_Menu_Retouch,
              ed->Btn_Menu_Thumbnail, ed->Btn_Menu_BGRemove, ed->Btn_Menu_Preview, ed->Btn_Menu_Order})
            all.push_back(b);
        for (TBtn* b : {ed->Btn_Page_Add, ed->Btn_Page_Del, ed->Btn_Page_Copy, ed->Btn_Page_Size,
                        ed->Btn_Page_Prev, ed->Btn_Page_Next})
            all.push_back(b);
        all.push_back(ed->Img_Layer_V);
        return all;
    }
};

TEST_P(EditorLayout, EveryButtonCanBeReached)
{
    for (QWidget* w : controls())
        EXPECT_TRUE(reachable(w));
    EXPECT_GE(ed->OV->height(), 150) << "the canvas keeps room to work in";
    EXPECT_GE(ed->OV->width(), 300);
    // The album title ends before the first button of its row.
    const QFontMetrics fm(ed->Lbl_AlbumTitle->font());
    const QRect title = ed->Lbl_AlbumTitle->geometry();
    for (TBtn* b : {ed->Btn_Menu_Home, ed->Btn_Menu_Undo, ed->Btn_Menu_AniGif, ed->Btn_Menu_BGRemove})
        if (b->y() == title.y() - 12) {
            EXPECT_LE(title.x() + fm.horizontalAdvance(ed->Lbl_AlbumTitle->text()), b->x())
                << ed->Lbl_AlbumTitle->text().toStdString();
        }
}

INSTANTIATE_TEST_SUITE_P(Screens, EditorLayout,
                         ::testing::Values(ScreenCase{800, 600}, ScreenCase{1366, 768},
                                           ScreenCase{1920, 1080}),
                         [](const auto& info) {
                             return std::to_string(info.param.W) + "x" + std::to_string(info.param.H);
                         });

class EditorDesignLayout : public EditorLayout
{
};

// On a large screen nothing moves from the form's design: one bar of twelve buttons flush right, the
// thirteen category buttons 69 pixels apart in a 70-pixel column, the page bar in one row.
TEST_P(EditorDesignLayout, KeepsTheDesignedLayout)
{
    const int W = ed->OP_Body_Menu_Top->width();
    TBtn* order[12] = {ed->Btn_Menu_Home,     ed->Btn_Menu_Cart_Save, ed->Btn_Menu_Cart_Load,
                       ed->Btn_Menu_Undo,     ed->Btn_Menu_Redo,      ed->Btn_Menu_LongLeg,
                       ed->Btn_Menu_AniGif,   ed->Btn_Menu_Retouch,   ed->Btn_Menu_Thumbnail,
                       ed->Btn_Menu_BGRemove, ed->Btn_Menu_Preview,   ed->Btn_Menu_Order};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(order[i]->pos(), QPoint(W - (12 - i) * 76, 0)) << order[i]->objectName().toStdString();
    EXPECT_EQ(ed->OP_Body_Menu_Top->height(), 69);
    EXPECT_EQ(ed->Lbl_AlbumTitle->geometry().right() + 1, ed->Btn_Menu_Undo->x()) << "up to the undo button";
    EXPECT_EQ(ed->Op_Menu_00_Base->width(), 70);
    EXPECT_FALSE(ed->Op_Menu_Scroll->verticalScrollBar()->isVisible());
    const int rows[13] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 11};
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(ed->Category_Buttons[size_t(i)]->mapTo(ed->Op_Menu_00_Base, QPoint(0, 0)),
                  QPoint(0, rows[i] * 69))
            << i;
    EXPECT_EQ(ed->Btn_Menu_14_Help->y() + ed->Btn_Menu_14_Help->height() + 10, ed->Op_Menu_00_Base->height());
    EXPECT_EQ(ed->OP_Bottom->height(), 154);
    EXPECT_EQ(ed->OP_Bottom_Menu->height(), 42);
    const int copy_right = ed->Btn_Page_Copy->x() + ed->Btn_Page_Copy->width();
    const int group_w = ed->Btn_Page_Next->x() + ed->Btn_Page_Next->width() - ed->Btn_Page_Prev->x();
    EXPECT_EQ(ed->Btn_Page_Prev->x(),
              int(std::nearbyint((ed->OP_Bottom_Menu->width() - 70 - copy_right - group_w) / 2.0)) +
                  copy_right);
    EXPECT_EQ(ed->Btn_Page_Prev->y(), 8);
}

INSTANTIATE_TEST_SUITE_P(LargeScreen, EditorDesignLayout, ::testing::Values(ScreenCase{1920, 1080}),
                         [](const auto& info) {
                             return std::to_string(info.param.W) + "x" + std::to_string(info.param.H);
                         });

} // namespace
