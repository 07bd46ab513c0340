// The picture button driven by real mouse and key events: the row it paints for each state, its sizing
// from the strip, the three button kinds with their click events, hover tracking, the disabled and
// protected states and the caption placement.
#include <QApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "VCL_Btn.h"

#include "Forms.h"

namespace {

const QRgb Row_Colours[3] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};

// A strip of w x h whose three rows of Round(h / 3) are red, green and blue; rows past the strip's end are
// simply not there.
void make_strip(TBitmap& bmp, int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    const int rh = static_cast<int>(std::nearbyint(h / 3.0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, Row_Colours[std::min(2, y / rh)]);
    bmp.SetImage(img);
}

QImage shot(QWidget& w)
{
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QRgb centre_pixel(QWidget& w)
{
    return shot(w).pixel(w.width() / 2, w.height() / 2);
}

// Records the button events in the order they came.
struct Log
{
    std::vector<std::string> events;
    void attach(TBtn& b)
    {
        b.OnClick = [this](QObject*) { events.push_back("click"); };
        b.OnBtnClick = [this](QObject*, TBtnType t, bool&) {
            events.push_back("btnclick:" + std::to_string(static_cast<int>(t)));
        };
    }
};

// A move with no button down. QTest moves the cursor for that, which reaches no window under the offscreen
// platform, so the event is sent as the window system would deliver it.
void hover(QWidget& w, QPoint at)
{
    QMouseEvent e(QEvent::MouseMove, at, w.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

void click(TBtn& b, QPoint at = QPoint(5, 5))
{
    QTest::mousePress(&b, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(&b, Qt::LeftButton, Qt::NoModifier, at);
}

class Btn : public ::testing::Test
{
protected:
    void SetUp() override { make_strip(strip, 40, 60); }
    TBitmap strip;
};

} // namespace

TEST_F(Btn, PaintsTheRowOfItsStateClampedToTheThreeRows)
{
    TBtn b;
    b.SetAB_Bitmap(strip);
    EXPECT_EQ(b.size(), QSize(40, 20));
    const struct
    {
        int inx;
        int row;
    } cases[] = {{1, 0}, {2, 1}, {3, 2}, {0, 0}, {-5, 0}, {4, 2}, {99, 2}};
    for (const auto& c : cases) {
        b.SetAB_BtnInx(c.inx);
        EXPECT_EQ(centre_pixel(b), Row_Colours[c.row]) << "index " << c.inx;
    }
}

TEST_F(Btn, StripHeightNotAMultipleOfThreeGivesRoundedRowsWithTheLastCut)
{
    TBtn b;
    TBitmap odd;
    make_strip(odd, 40, 62); // rows of Round(20.67) = 21; the third has only 20 rows of the strip
    b.SetAB_Bitmap(odd);
    ASSERT_EQ(b.size(), QSize(40, 21));
    b.SetAB_BtnInx(2);
    EXPECT_EQ(shot(b).pixel(10, 0), Row_Colours[1]);
    EXPECT_EQ(shot(b).pixel(10, 20), Row_Colours[1]);
    b.SetAB_BtnInx(3);
    EXPECT_EQ(shot(b).pixel(10, 19), Row_Colours[2]);
    EXPECT_EQ(shot(b).pixel(10, 20), qRgb(0, 0, 0)) << "the row past the strip's end is empty";

    make_strip(odd, 40, 61); // Round(20.33) = 20
    b.SetAB_Bitmap(odd);
    EXPECT_EQ(b.size(), QSize(40, 20));
}

TEST_F(Btn, FixedSizeStretchesTheRowAndEmptySidesBecomeThirty)
{
    TBtn b;
    QImage img(40, 60, QImage::Format_RGB32);
    img.fill(qRgb(255, 0, 0));
    for (int y = 0; y < 60; ++y)
        for (int x = 20; x < 40; ++x)
            img.setPixel(x, y, qRgb(0, 0, 255)); // left half red, right half blue
    TBitmap halves;
    halves.SetImage(img);
    b.SetAB_Bitmap(halves);
    b.SetAB_VWidth(120);
    b.SetAB_VHeight(50);
    ASSERT_EQ(b.size(), QSize(120, 50));
    QImage s = shot(b);
    EXPECT_EQ(s.pixel(10, 25), qRgb(255, 0, 0));
    EXPECT_EQ(s.pixel(110, 25), qRgb(0, 0, 255));
    EXPECT_EQ(s.pixel(110, 48), qRgb(0, 0, 255));

    TBitmap empty;
    TBtn e;
    e.SetAB_Bitmap(empty);
    EXPECT_EQ(e.size(), QSize(30, 30));
    EXPECT_EQ(centre_pixel(e), qRgb(255, 255, 255)) << "nothing but the fill colour";
}

TEST_F(Btn, ToggleFlipsOnPressAndClicksBeforeTheOrdinaryClick)
{
    TBtn b;
    b.SetAB_Bitmap(strip);
    b.SetAB_BtnType(btToggle);
    Log log;
    log.attach(b);
    QTest::mousePress(&b, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(b.AB_BtnInx(), 3) << "the state changes on the press";
    EXPECT_TRUE(log.events.empty());
    QTest::mouseRelease(&b, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(log.events, (std::vector<std::string>{"btnclick:0", "click"}));
    click(b);
    EXPECT_EQ(b.AB_BtnInx(), 1);
    EXPECT_EQ(log.events.size(), 4u);

    // A state other than up or down is left alone by the press.
    b.SetAB_BtnInx(2);
    click(b);
    EXPECT_EQ(b.AB_BtnInx(), 2);
}

TEST_F(Btn, ToggleDraggedOutEndsUpAndClicksNothing)
{
    for (int start : {1, 3}) {
        TBtn b;
        b.SetAB_Bitmap(strip);
        b.SetAB_BtnType(btToggle);
        b.SetAB_BtnInx(start);
        Log log;
        log.attach(b);
        QTest::mousePress(&b, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTest::mouseMove(&b, QPoint(80, 5));
        EXPECT_EQ(b.AB_BtnInx(), 1) << "from " << start;
        QTest::mouseRelease(&b, Qt::LeftButton, Qt::NoModifier, QPoint(80, 5));
        EXPECT_EQ(b.AB_BtnInx(), 1) << "from " << start;
        EXPECT_TRUE(log.events.empty()) << "from " << start;
        EXPECT_EQ(centre_pixel(b), Row_Colours[0]);
    }
}

// Under a fractional screen scale a pointer just left of or above the button has a position between -1
// and 0; it is outside, like any other point off the button.
TEST_F(Btn, PointerAFractionOffTheLeftOrTopEdgeIsOutside)
{
    for (QPointF off : {QPointF(-0.5, 5), QPointF(5, -0.25)}) {
        TBtn b;
        b.SetAB_Bitmap(strip);
        b.SetAB_BtnType(btButton);
        Log log;
        log.attach(b);
        QTest::mousePress(&b, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QMouseEvent up(QEvent::MouseButtonRelease, off, b.mapToGlobal(off), Qt::LeftButton, Qt::NoButton,
                       Qt::NoModifier);
        QApplication::sendEvent(&b, &up);
        EXPECT_TRUE(log.events.empty()) << off.x() << "," << off.y();
        EXPECT_EQ(b.AB_BtnInx(), 1);
    }
}

TEST_F(Btn, GroupClickReleasesTheOtherButtonsOfItsGroupOnTheSameForm)
{
    QWidget form;
    QWidget panel(&form); // buttons on an inner panel belong to the form as well
    TBtn a(&form), b(&panel), c(&panel), other_group(&form);
    QWidget other_form;
    TBtn elsewhere(&other_form);
    // A dialog is parented to the form it belongs to, yet its buttons are not on that form, nor the
    // form's buttons on the dialog.
    QWidget dialog(&form, Qt::Dialog);
    TBtn on_dialog(&dialog);
    for (TBtn* x : {&a, &b, &c, &other_group, &elsewhere, &on_dialog}) {
        x->SetAB_Bitmap(strip);
        x->SetAB_BtnGroup(100);
    }
    other_group.SetAB_BtnGroup(7);
    for (TBtn* x : {&b, &c, &other_group, &elsewhere, &on_dialog})
        x->SetAB_BtnInx(3);
    Log log;
    log.attach(a);

    click(a);
    EXPECT_EQ(a.AB_BtnInx(), 3);
    EXPECT_EQ(b.AB_BtnInx(), 1);
    EXPECT_EQ(c.AB_BtnInx(), 1);
    EXPECT_EQ(other_group.AB_BtnInx(), 3);
    EXPECT_EQ(elsewhere.AB_BtnInx(), 3);
    EXPECT_EQ(on_dialog.AB_BtnInx(), 3);
    click(on_dialog);
    EXPECT_EQ(a.AB_BtnInx(), 3) << "a click on the dialog keeps the form's group";
    EXPECT_EQ(log.events, (std::vector<std::string>{"btnclick:1"})) << "a group button has no OnClick";
    EXPECT_EQ(centre_pixel(a), Row_Colours[2]);
    EXPECT_EQ(centre_pixel(b), Row_Colours[0]);
}

// Other widgets on the form are not buttons of the group, whatever lies in their memory: a widget whose
// body is all group numbers must come through a group click untouched.
TEST_F(Btn, GroupClickLeavesTheFormsOtherWidgetsAlone)
{
    struct Decoy : QWidget
    {
        using QWidget::QWidget;
        int body[512];
    };
    QWidget form;
    auto* decoy = new Decoy(&form);
    std::fill(std::begin(decoy->body), std::end(decoy->body), 100);
    TBtn a(&form), b(&form);
    for (TBtn* x : {&a, &b}) {
        x->SetAB_Bitmap(strip);
        x->SetAB_BtnGroup(100);
    }
    b.SetAB_BtnInx(3);
    click(a);
    EXPECT_EQ(b.AB_BtnInx(), 1);
    EXPECT_TRUE(std::all_of(std::begin(decoy->body), std::end(decoy->body), [](int v) { return v == 100; }));
}

// The editor form embedded in the main window (a child panel's form, not a window of its own) keeps its
// group to itself, and the main window's buttons of the same number keep theirs.
TEST_F(Btn, EmbeddedFormAndItsHostKeepTheirOwnGroups)
{
    TForm main_window;
    QWidget host(&main_window);
    TForm editor(&main_window);
    editor.setParent(&host, Qt::Widget); // re-parented into the host panel as the main window does
    QWidget editor_panel(&editor);
    TBtn top_a(&main_window), top_b(&host), ed_a(&editor), ed_b(&editor_panel);
    for (TBtn* x : {&top_a, &top_b, &ed_a, &ed_b}) {
        x->SetAB_Bitmap(strip);
        x->SetAB_BtnGroup(1);
        x->SetAB_BtnInx(3);
    }
    click(ed_a);
    EXPECT_EQ(ed_b.AB_BtnInx(), 1) << "the editor's own group is released";
    EXPECT_EQ(top_a.AB_BtnInx(), 3) << "the host's buttons are not the editor's";
    EXPECT_EQ(top_b.AB_BtnInx(), 3);
    ed_b.SetAB_BtnInx(3);
    click(top_a);
    EXPECT_EQ(top_b.AB_BtnInx(), 1) << "a button on a panel of the host belongs to the host";
    EXPECT_EQ(ed_a.AB_BtnInx(), 3);
    EXPECT_EQ(ed_b.AB_BtnInx(), 3);
}

TEST_F(Btn, GroupButtonDraggedOutReleasesAtOnceWithoutAClick)
{
    QWidget form;
    TBtn a(&form), b(&form);
    a.SetAB_Bitmap(strip);
    b.SetAB_Bitmap(strip);
    b.SetAB_BtnInx(3);
    Log log;
    log.attach(a);
    std::vector<std::string> ups;
    a.OnMouseUp = [&ups](QObject*, TMouseButton, TShiftState, int x, int) {
        ups.push_back(std::to_string(x));
    };
    QTest::mousePress(&a, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(a.AB_BtnInx(), 3);
    QTest::mouseMove(&a, QPoint(-10, 5));
    EXPECT_EQ(a.AB_BtnInx(), 1);
    EXPECT_EQ(ups, (std::vector<std::string>{"-10"})) << "released as the pointer left";
    QTest::mouseRelease(&a, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(ups.size(), 1u) << "the real release finds the button no longer pressed";
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(b.AB_BtnInx(), 3) << "nothing was clicked, so the group is untouched";
}

TEST_F(Btn, PushButtonClicksOnReleaseInsideOnly)
{
    TBtn b;
    b.SetAB_Bitmap(strip);
    b.SetAB_BtnType(btButton);
    Log log;
    log.attach(b);
    QTest::mousePress(&b, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(b.AB_BtnInx(), 3);
    EXPECT_EQ(centre_pixel(b), Row_Colours[2]);
    QTest::mouseRelease(&b, Qt::LeftButton, Qt::NoModifier, QPoint(40, 20)); // the far corner is inside
    EXPECT_EQ(b.AB_BtnInx(), 1);
    EXPECT_EQ(log.events, (std::vector<std::string>{"click", "btnclick:2"}));

    log.events.clear();
    QTest::mousePress(&b, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseRelease(&b, Qt::LeftButton, Qt::NoModifier, QPoint(41, 5));
    EXPECT_EQ(b.AB_BtnInx(), 1);
    EXPECT_TRUE(log.events.empty());

    // Only the left button presses.
    QTest::mousePress(&b, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(b.AB_BtnInx(), 1);
    QTest::mouseRelease(&b, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(log.events.empty());
}

TEST_F(Btn, ClickHandlerSettingActionChangesTheButtonsAction)
{
    TBtn b;
    b.SetAB_Bitmap(strip);
    b.SetAB_BtnType(btButton);
    b.OnBtnClick = [](QObject*, TBtnType, bool& action) { action = !action; };
    click(b);
    EXPECT_TRUE(b.AB_Action());
    click(b);
    EXPECT_FALSE(b.AB_Action());
}

TEST_F(Btn, DisabledOrProtectedIgnoresInputButStillPeeksAndReportsMoves)
{
    for (bool disabled : {true, false}) {
        TBtn b;
        b.SetAB_Bitmap(strip);
        b.SetAB_BtnType(btButton);
        b.SetAB_Tracking(true);
        if (disabled)
            b.SetEnabled(false);
        else
            b.SetInputProtect(true);
        Log log;
        log.attach(b);
        int peeks = 0, moves = 0, downs = 0, focused = 0;
        b.OnClickPeek = [&peeks](QObject*) { ++peeks; };
        b.OnMouseMove = [&moves](QObject*, TShiftState, int, int) { ++moves; };
        b.OnMouseDown = [&downs](QObject*, TMouseButton, TShiftState, int, int) { ++downs; };
        b.OnFocused = [&focused](QObject*) { ++focused; };
        hover(b, QPoint(6, 6));
        click(b);
        QTest::keyClick(&b, Qt::Key_Space);
        // The key's press goes through the mouse press, which a disabled button still peeks at.
        EXPECT_EQ(peeks, disabled ? 2 : 1) << (disabled ? "disabled" : "protected");
        EXPECT_GE(moves, 1);
        EXPECT_EQ(downs, 0);
        EXPECT_EQ(focused, 0);
        EXPECT_EQ(b.AB_BtnInx(), 1);
        EXPECT_TRUE(log.events.empty());
        if (disabled) {
            // Half way to silver: (255 + 192) / 2 = 223, (0 + 192) / 2 = 96.
            EXPECT_EQ(centre_pixel(b), qRgb(223, 96, 96));
            b.SetEnabled(true);
            click(b);
            EXPECT_EQ(log.events.size(), 2u);
        } else {
            EXPECT_EQ(centre_pixel(b), Row_Colours[0]);
        }
    }
}

TEST_F(Btn, HoverTrackingPerKind)
{
    const struct
    {
        TBtnType type;
        int start;
        int inside;  // state after moving in
        int outside; // state after moving out again
    } cases[] = {
        {btButton, 1, 2, 1}, {btGroup, 1, 2, 1},
        {btGroup, 3, 3, 3},  {btToggle, 1, 1, 1}, // a toggle flashes its hover row but its state stays up
        {btToggle, 3, 3, 3},
    };
    for (const auto& c : cases) {
        for (bool by_leave : {false, true}) {
            TBtn b;
            b.SetAB_Bitmap(strip);
            b.SetAB_BtnType(c.type);
            b.SetAB_BtnInx(c.start);
            b.SetAB_Tracking(true);
            int focused = 0;
            b.OnFocused = [&focused](QObject*) { ++focused; };
            hover(b, QPoint(10, 10));
            EXPECT_EQ(b.AB_BtnInx(), c.inside) << "type " << int(c.type) << " from " << c.start;
            EXPECT_EQ(focused, 1);
            if (by_leave) {
                QEvent leave(QEvent::Leave);
                QApplication::sendEvent(&b, &leave);
            } else
                hover(b, QPoint(10, 50));
            EXPECT_EQ(b.AB_BtnInx(), c.outside) << "type " << int(c.type) << " from " << c.start;
            EXPECT_EQ(focused, 1);
        }
    }

    // Without tracking a move changes nothing.
    TBtn plain;
    plain.SetAB_Bitmap(strip);
    plain.SetAB_BtnType(btButton);
    hover(plain, QPoint(10, 10));
    EXPECT_EQ(plain.AB_BtnInx(), 1);
}

TEST_F(Btn, GroupButtonJustClickedKeepsItsRowWhileHovered)
{
    QWidget form;
    TBtn b(&form);
    b.SetAB_Bitmap(strip);
    b.SetAB_Tracking(true);
    click(b);
    hover(b, QPoint(12, 12));
    EXPECT_EQ(b.AB_BtnInx(), 3);
    EXPECT_EQ(centre_pixel(b), Row_Colours[2]);
    // Cleared by a group neighbour, the hover row shows again only after the pointer has left once.
    b.SetAB_BtnInx(1);
    hover(b, QPoint(13, 12));
    EXPECT_EQ(b.AB_BtnInx(), 1);
    hover(b, QPoint(13, 40));
    hover(b, QPoint(13, 12));
    EXPECT_EQ(b.AB_BtnInx(), 2);
}

TEST_F(Btn, EnterAndSpaceClickLikeTheMouse)
{
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        TBtn push;
        push.SetAB_Bitmap(strip);
        push.SetAB_BtnType(btButton);
        Log log;
        log.attach(push);
        QTest::keyClick(&push, static_cast<Qt::Key>(key));
        EXPECT_EQ(log.events, (std::vector<std::string>{"click", "btnclick:2"}));
        EXPECT_EQ(push.AB_BtnInx(), 1);

        TBtn toggle;
        toggle.SetAB_Bitmap(strip);
        toggle.SetAB_BtnType(btToggle);
        QTest::keyClick(&toggle, static_cast<Qt::Key>(key));
        EXPECT_EQ(toggle.AB_BtnInx(), 3);
    }
    TBtn b;
    b.SetAB_Bitmap(strip);
    b.SetAB_BtnType(btToggle);
    QTest::keyClick(&b, Qt::Key_A);
    EXPECT_EQ(b.AB_BtnInx(), 1);
}

TEST_F(Btn, CaptionIsPlacedByItsAlignmentAgainstTheStripWidth)
{
    // A black strip, white text; the strip is 200 wide and the control 300, so the placements that count
    // from the strip's width are told apart from ones that would count from the control's.
    QImage img(200, 90, QImage::Format_RGB32);
    img.fill(qRgb(0, 0, 0));
    TBitmap black;
    black.SetImage(img);
    TFont font;
    font.Name = "DejaVu Sans";
    font.Height = -14;
    font.Style = fsBold;
    font.Color = clWhite;
    const QString text = QStringLiteral("Wide");
    const int text_w = QFontMetrics(font.QtFont()).horizontalAdvance(text);
    const struct
    {
        TTextAlign align;
        int left; // where the text starts
    } cases[] = {
        {taManual, 17},
        {taLeft, 205},
        {taMiddle, static_cast<int>(std::nearbyint((200 - text_w) / 2.0))},
        {taRight, 200 - text_w - 5},
    };
    for (const auto& c : cases) {
        TBtn b;
        b.SetAB_Bitmap(black);
        b.SetAB_VWidth(300);
        b.SetAB_Text_Font(font);
        b.SetAB_Text_Str(text);
        b.SetAB_Text_PosX(17);
        b.SetAB_Text_PosY(6);
        b.SetAB_Text_Align(c.align);
        const QImage s = shot(b);
        int min_x = 1000, max_x = -1, min_y = 1000;
        for (int y = 0; y < s.height(); ++y)
            for (int x = 0; x < s.width(); ++x)
                if (qRed(s.pixel(x, y)) > 128) {
                    min_x = std::min(min_x, x);
                    max_x = std::max(max_x, x);
                    min_y = std::min(min_y, y);
                }
        ASSERT_GE(max_x, 0) << "no text drawn, alignment " << int(c.align);
        EXPECT_NEAR(min_x, c.left, 2) << "alignment " << int(c.align);
        EXPECT_NEAR(max_x, c.left + text_w, 3) << "alignment " << int(c.align);
        EXPECT_GE(min_y, 6);
        EXPECT_LE(min_y, 10);
    }
}

TEST_F(Btn, FocusRectangleInsetByThreeOnlyWhileFocusedAndWanted)
{
    QImage img(40, 90, QImage::Format_RGB32);
    img.fill(qRgb(0, 0, 0));
    TBitmap black;
    black.SetImage(img);
    for (bool wanted : {true, false}) {
        TBtn b;
        b.SetAB_Bitmap(black);
        b.SetFocusRect(wanted);
        QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(&b, &in);
        QImage s = shot(b);
        EXPECT_EQ(s.pixel(3, 3), wanted ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        EXPECT_EQ(s.pixel(4, 3), qRgb(0, 0, 0)) << "a dotted line";
        EXPECT_EQ(s.pixel(2, 2), qRgb(0, 0, 0));
        EXPECT_EQ(s.pixel(35, 3), wanted ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        EXPECT_EQ(s.pixel(36, 5), wanted ? qRgb(255, 255, 255) : qRgb(0, 0, 0)) << "right edge";
        EXPECT_EQ(s.pixel(3, 26), wanted ? qRgb(255, 255, 255) : qRgb(0, 0, 0)) << "bottom edge";
        EXPECT_EQ(s.pixel(20, 15), qRgb(0, 0, 0));
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(&b, &out);
        EXPECT_EQ(shot(b).pixel(3, 3), qRgb(0, 0, 0));
    }
}

TEST_F(Btn, ToggleHoverPaintsTheHoverRowOnceWithoutChangingItsState)
{
    QWidget window;
    window.resize(100, 60);
    TBtn b(&window);
    b.SetAB_Bitmap(strip);
    b.SetAB_BtnType(btToggle);
    b.SetAB_Tracking(true);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Which state each paint of the button showed.
    struct PaintSpy : QObject
    {
        TBtn* btn = nullptr;
        std::vector<int> rows;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                rows.push_back(btn->AB_BtnInx());
            return false;
        }
    } spy;
    spy.btn = &b;
    b.installEventFilter(&spy);
    hover(b, QPoint(10, 10));
    b.removeEventFilter(&spy);
    EXPECT_NE(std::find(spy.rows.begin(), spy.rows.end(), 2), spy.rows.end()) << "the hover row was painted";
    EXPECT_EQ(b.AB_BtnInx(), 1);
}
