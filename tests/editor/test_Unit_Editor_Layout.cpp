// The editor form on the screens it meets, filling the maximised main window (less its top bar and frame):
// at the main window's minimum of 800 x 600 and on a 1366 x 768 laptop every button can be reached, and
// on a 1920 x 1080 screen the form keeps its designed layout.
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>

#include "Editor_Test_Support.h"
#include "Unit_AI_Gem.h"
#include "Unit_AI_Img.h"
#include "Unit_AI_Txt.h"
#include "Unit_Preview.h"
#include "Unit_cDlg_WebBrowser.h"
#include "VCL_AI_Env.h"
#include "VCL_Btn.h"
#include "VCL_BtnXP.h"
#include "VCL_WebView.h"

// The photo tool dialogs, made where their headers can be included
// (tests/editor/test_Unit_Dlg_Photo_Tool.cpp): 0 thumbnail, 1 background removal, 2 long leg.
std::unique_ptr<TForm> layout_test_photo_tool(int Kind);
// The same for the photo browser's print-option dialog (false) and the background-image dialog (true)
// (tests/editor/test_VCL_TrimBox.cpp).
std::unique_ptr<TForm> layout_test_trim_dialog(bool Background);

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

// The editor's own windows on the same screens, with a window manager's frame (a title bar of 24 pixels
// and borders of 4) and a task bar of 40 pixels: the frame stays inside the work area and every control
// can be reached, scrolled to where the window scrolls.
struct WindowCase
{
    const char* Name;
    std::function<std::unique_ptr<TForm>()> Make;
};

const std::vector<WindowCase>& fit_windows()
{
    static const std::vector<WindowCase> all = {
        {"preview",
         [] {
             auto f = std::make_unique<TForm_Preview>();
             TBitmap pages;
             pages.SetPixelFormat(pf32bit);
             pages.SetSize(760, 3000);
             f->Picture_Set(pages);
             // As the editor places it: beside a host as high as the screen, below a top menu at 43.
             f->Place(1362, QRect(0, 0, 1362, 768 - 45), 43);
             return std::unique_ptr<TForm>(std::move(f));
         }},
        {"AI page", [] { return std::unique_ptr<TForm>(std::make_unique<TForm_AI_Gem>()); }},
        {"AI text", [] { return std::unique_ptr<TForm>(std::make_unique<TForm_AI_Txt>()); }},
        {"AI image", [] { return std::unique_ptr<TForm>(std::make_unique<TForm_AI_Img>()); }},
        {"thumbnail", [] { return layout_test_photo_tool(0); }},
        {"background removal", [] { return layout_test_photo_tool(1); }},
        {"long leg", [] { return layout_test_photo_tool(2); }},
        {"print options", [] { return layout_test_trim_dialog(false); }},
        {"background image", [] { return layout_test_trim_dialog(true); }},
        {"help", [] { return std::unique_ptr<TForm>(std::make_unique<TForm_Web>()); }},
    };
    return all;
}

class WindowsFit : public ::testing::TestWithParam<std::tuple<ScreenCase, int>>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(Doc_Model_Start());
        Lang_Load(langKR);
        VCL_AI_Env::AI_Env =
            new VCL_AI_Env::TAI_Env({dir.filePath("none").toStdString()}, dir.filePath("ai").toStdString());
    }
    void TearDown() override { VCL_AI_Env::AI_Env_Done(); }

    // The window's controls a customer uses: buttons, entries, lists and sliders that are shown.
    static std::vector<QWidget*> controls(QWidget* Form)
    {
        std::vector<QWidget*> out;
        for (QWidget* w : Form->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(Form) || w->width() <= 0 || w->height() <= 0)
                continue;
            // Parked left of or above the window, as the photo browser's information bar waits until a photo
            // is pointed at; a window too small for its controls would push them out right or below.
            const QRect in_form(w->mapTo(Form, QPoint(0, 0)), w->size());
            if (in_form.right() < 0 || in_form.bottom() < 0)
                continue;
            if (qobject_cast<QAbstractScrollArea*>(w->parentWidget() ? w->parentWidget()->parentWidget()
                                                                     : nullptr) &&
                qobject_cast<QScrollBar*>(w))
                continue; // a scroll area's own bars are checked with the area
            if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                qobject_cast<QAbstractSlider*>(w) || qobject_cast<QScrollArea*>(w) ||
                dynamic_cast<TBtn*>(w) || dynamic_cast<TBtnXP*>(w) || dynamic_cast<TWebView*>(w))
                out.push_back(w);
        }
        return out;
    }
    static ::testing::AssertionResult reachable(QWidget* Form, QWidget* w)
    {
        for (QWidget* p = w->parentWidget(); p && p != Form; p = p->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(p);
                area && area->widget() && area->widget()->isAncestorOf(w))
                area->ensureWidgetVisible(w, 0, 0);
        const QPoint c = w->mapTo(Form, QPoint(std::min(w->width() / 2, 20), std::min(w->height() / 2, 10)));
        if (!Form->rect().contains(c))
            return ::testing::AssertionFailure()
                   << w->metaObject()->className() << " " << w->objectName().toStdString() << " in "
                   << (w->parentWidget() && w->parentWidget()->parentWidget()
                           ? w->parentWidget()->parentWidget()->metaObject()->className()
                           : "")
                   << " " << (w->parentWidget() ? w->parentWidget()->objectName().toStdString() : "")
                   << " lies outside at " << c.x() << "," << c.y() << " of " << Form->width() << "x"
                   << Form->height();
        QWidget* hit = Form->childAt(c);
        if (hit != w && !w->isAncestorOf(hit))
            return ::testing::AssertionFailure()
                   << w->metaObject()->className() << " " << w->objectName().toStdString()
                   << " is covered by " << (hit ? hit->metaObject()->className() : "nothing");
        return ::testing::AssertionSuccess();
    }

    QTemporaryDir dir;
};

TEST_P(WindowsFit, FrameInsideTheWorkAreaAndEveryControlReachable)
{
    const ScreenCase screen = std::get<0>(GetParam());
    const WindowCase& win = fit_windows()[size_t(std::get<1>(GetParam()))];
    const QRect area(0, 0, screen.W, screen.H - 40);
    const QMargins frame(4, 24, 4, 4);
    std::unique_ptr<TForm> f = win.Make();
    // Laid out as shown, without the test platform's own screen and frame deciding where it goes: a window
    // that asks to be fitted is fitted into this screen's work area as its show would fit it, one that does
    // not keeps its designed size and place.
    f->setAttribute(Qt::WA_DontShowOnScreen);
    const bool fits = f->FitWorkArea;
    f->FitWorkArea = false;
    if (fits)
        Form_Fit_Area(f.get(), area, frame);
    f->show();
    QTest::qWait(20);
    const QRect client = f->geometry();
    EXPECT_TRUE(area.contains(client.marginsAdded(frame)))
        << win.Name << ": " << client.x() << "," << client.y() << " " << client.width() << "x"
        << client.height();
    const std::vector<QWidget*> all = controls(f.get());
    EXPECT_FALSE(all.empty()) << win.Name;
    for (QWidget* w : all)
        EXPECT_TRUE(reachable(f.get(), w)) << win.Name;
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowsFit,
                         ::testing::Combine(::testing::Values(ScreenCase{800, 600}, ScreenCase{1366, 768}),
                                            ::testing::Range(0, int(fit_windows().size()))),
                         [](const auto& info) {
                             const ScreenCase s = std::get<0>(info.param);
                             std::string name = fit_windows()[size_t(std::get<1>(info.param))].Name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return std::to_string(s.W) + "x" + std::to_string(s.H) + "_" + name;
                         });

} // namespace
