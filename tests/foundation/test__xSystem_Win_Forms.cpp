// The window and form helpers: dialog placement near the screen's bottom, text fitting with "..", the label
// fit's limit, mouse relaying, the left band, the frozen grey picture, the progress dialog embedded and
// given back, busy mode pairing, task windows, and the top-level ancestor.
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "Controls.h"
#include "Forms.h"
#include "Graphics.h"
#include "_xSystem_Win.h"

namespace {

TEST(SysForms, PlaceOverKeepsTheDialogFortyPixelsAboveTheScreenBottom)
{
    // A control whose centre is 20 pixels above the bottom of a 768-pixel screen.
    const QPoint c(200, 728);
    // The control spans y 728 to 768, so centring the dialog on it would give 748 - 150 = 598. The
    // limit moves it up to 768 - 40 - 300 = 428. In x it stays centred: 200 + 50 - 200 = 50.
    const QSize control(100, 40);
    EXPECT_EQ(Sys_Form_Place_Pos(c, control, QSize(400, 300), 768, 0), QPoint(50, 428));
    EXPECT_EQ(Sys_Form_Place_Pos(c, control, QSize(400, 300), 768, 1).x(), 220);
    // The dialog's right edge ends 20 pixels left of the control's right edge. The result is -120:
    // x is not held to the screen.
    EXPECT_EQ(Sys_Form_Place_Pos(c, control, QSize(400, 300), 768, 2).x(), 200 + 100 - 400 - 20);
    // Well above the limit both axes are simply centred: 0 + 50 - 30 = 20 and 100 + 20 - 10 = 110.
    EXPECT_EQ(Sys_Form_Place_Pos(QPoint(0, 100), control, QSize(60, 20), 768, 0), QPoint(20, 110));
}

TEST(SysForms, TextFitCutsWholeCharactersAndAppendsTwoDots)
{
    QFont f("DejaVu Sans");
    // A size in pixels keeps the measured widths independent of the screen's resolution.
    f.setPixelSize(12);
    const QFontMetrics fm(f);
    const QString text = QStringLiteral("Photobook 가나다라 final");
    const int w = fm.horizontalAdvance(text);
    EXPECT_EQ(Sys_Text_Fit(f, text, w + 1), text);
    EXPECT_EQ(Sys_Text_Fit(f, text, w), text); // exactly the width: no prefix is wider
    EXPECT_EQ(Sys_Text_Fit(f, text, 5), ".."); // even the first character is too wide
    // The cut takes the longest prefix that fits, drops one more character and appends the dots.
    // The width of the dots is not counted against the limit, so the check looks at the prefixes
    // and not at the finished text.
    for (int limit : {w - 1, w / 2, 30}) {
        const QString cut = Sys_Text_Fit(f, text, limit);
        ASSERT_TRUE(cut.endsWith("..")) << limit;
        const QString kept = cut.chopped(2);
        EXPECT_TRUE(text.startsWith(kept));
        // The widest prefix not wider than the limit lost one more character.
        const QString widest = text.left(kept.size() + 1);
        EXPECT_LE(fm.horizontalAdvance(widest), limit);
        EXPECT_GT(fm.horizontalAdvance(text.left(kept.size() + 2)), limit);
    }
    // Each emoji lies outside the basic plane and takes two QChars, so a cut that counted QChars
    // could leave half a pair before the dots.
    const QString emoji = QStringLiteral("a\U0001F600\U0001F600\U0001F600");
    const QString cut = Sys_Text_Fit(f, emoji, fm.horizontalAdvance(emoji) - 1);
    ASSERT_TRUE(cut.endsWith(".."));
    EXPECT_FALSE(cut.chopped(2).back().isHighSurrogate()); // a pair is one character, never split
}

TEST(SysForms, LabelFitUsesTheWidthLessSixteen)
{
    QLabel l;
    QFont f("DejaVu Sans");
    f.setPixelSize(12);
    l.setFont(f);
    const QFontMetrics fm(f);
    QString t = "W";
    // Grows the text to just under or at 100 pixels, so that the label can be sized from a
    // measured width and not from a guess about the font.
    while (fm.horizontalAdvance(t + "i") <= 100)
        t += "i";
    l.resize(fm.horizontalAdvance(t) + 16, 20); // the text is exactly the limit wide
    EXPECT_EQ(Sys_Label_Text_Fit(&l, t.toStdString()), t.toStdString());
    EXPECT_EQ(Sys_Label_Text_Fit(&l, "Wi"), "Wi");
    const String longer = (t + "WWW").toStdString();
    const String cut = Sys_Label_Text_Fit(&l, longer);
    EXPECT_NE(cut, longer);
    EXPECT_EQ(cut.substr(cut.size() - 2), "..");
}

// Keeps only the kind and order of the mouse events that arrive, not their positions or buttons.
struct Recorder : QWidget
{
    std::vector<QEvent::Type> events;
    void mousePressEvent(QMouseEvent* e) override { events.push_back(e->type()); }
    void mouseMoveEvent(QMouseEvent* e) override { events.push_back(e->type()); }
    void mouseReleaseEvent(QMouseEvent* e) override { events.push_back(e->type()); }
};

// The first argument is 0 for a press, 1 for a move and 2 for a release. A press starts the
// capture and a release ends it; moves and releases outside that span return false and reach
// nobody.
TEST(SysForms, MouseRelayForwardsOnlyWhileCaptured)
{
    TMouseRelay r;
    Sys_Mouse_Relay_Init(r);
    EXPECT_FALSE(Sys_Mouse_Relay(0, mbLeft, 0, 1, 1, r)); // no target
    Recorder target;
    r.Target = &target;
    EXPECT_FALSE(Sys_Mouse_Relay(1, mbLeft, 0, 5, 5, r));
    EXPECT_TRUE(target.events.empty());
    EXPECT_TRUE(Sys_Mouse_Relay(0, mbLeft, ssLeft, 5, 5, r));
    EXPECT_TRUE(r.Captured);
    EXPECT_TRUE(Sys_Mouse_Relay(1, mbLeft, ssLeft, 6, 5, r));
    EXPECT_TRUE(Sys_Mouse_Relay(2, mbLeft, 0, 6, 5, r));
    EXPECT_FALSE(r.Captured);
    // The release before this one ended the capture, so a second one must not be forwarded.
    EXPECT_FALSE(Sys_Mouse_Relay(2, mbLeft, 0, 6, 5, r));
    EXPECT_EQ(target.events, (std::vector<QEvent::Type>{QEvent::MouseButtonPress, QEvent::MouseMove,
                                                        QEvent::MouseButtonRelease}));
}

// A band 60 high in an area 200 high starts at (200 - 60) / 2 = 70 and ends at 130. The checks fix
// that both of these edges, and x = 0 and x = 20, still count as inside.
TEST(SysForms, LeftBandIsCentredVertically)
{
    const TPoint band = Point(20, 60), area = Point(0, 200);
    EXPECT_TRUE(Sys_Point_In_Left_Band(Point(0, 70), band, area));
    EXPECT_TRUE(Sys_Point_In_Left_Band(Point(20, 130), band, area));
    EXPECT_FALSE(Sys_Point_In_Left_Band(Point(21, 100), band, area));
    EXPECT_FALSE(Sys_Point_In_Left_Band(Point(10, 131), band, area));
    EXPECT_FALSE(Sys_Point_In_Left_Band(Point(-1, 100), band, area));
}

TEST(SysForms, FreezeTintsTheFormHalfwayToGreyAndHideRemovesTheCover)
{
    QWidget form;
    form.resize(60, 40);
    form.setAutoFillBackground(true);
    QPalette pal = form.palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 255));
    form.setPalette(pal);
    QWidget* child = new QWidget(&form);
    TBitmap bmp;
    Sys_Freeze_Picture(&form, bmp);
    // Four bytes per pixel with blue first, so this points at the pixel at x = 10 in row 10.
    const uint8_t* px = bmp.ScanLine(10) + 10 * 4;
    // Each channel is averaged with 128: blue 255 becomes 191 and red 0 becomes 64.
    EXPECT_EQ(px[0], (255 + 128) >> 1); // blue
    EXPECT_EQ(px[2], (0 + 128) >> 1);   // red
    // Set to true beforehand so the test can see both halves: the freeze switches it off, and the
    // hide puts the earlier value back from the record.
    form.setProperty("AutoScroll", true);
    TFreezeRecord rec;
    // Passing a child shows that the cover goes on the form around the control and not on the
    // control itself.
    Sys_Freeze_Show(rec, child);
    ASSERT_NE(rec.Cover, nullptr);
    EXPECT_EQ(rec.Cover->parentWidget(), &form);
    EXPECT_EQ(rec.Cover->size(), form.size());
    EXPECT_FALSE(form.property("AutoScroll").toBool());
    Sys_Freeze_Hide(rec);
    EXPECT_EQ(rec.Cover, nullptr);
    EXPECT_TRUE(form.property("AutoScroll").toBool());
}

TEST(SysForms, ShadeCoversTheFormHalfTransparentlyUntilHidden)
{
    QWidget form;
    form.setGeometry(40, 30, 320, 200);
    QWidget* child = new QWidget(&form);
    form.show();
    QWidget* cover = nullptr;
    Sys_Shade_Show(cover, child);
    ASSERT_NE(cover, nullptr);
    EXPECT_TRUE(cover->isVisible());
    EXPECT_EQ(cover->size(), form.size());
    // For a top-level form the cover sits at the form's screen position. An embedded form gets a
    // child widget instead, as the last test checks.
    EXPECT_EQ(cover->pos(), form.geometry().topLeft());
    EXPECT_NEAR(cover->windowOpacity(), 100 / 255.0, 0.01);
    EXPECT_EQ(cover->palette().color(QPalette::Window), QColor(0x80, 0x80, 0x80));
    Sys_Shade_Hide(cover);
    EXPECT_EQ(cover, nullptr);
}

TEST(SysForms, EmbeddedProgressIsCentredAndGivenBack)
{
    QWidget home, host;
    host.resize(300, 200);
    host.show();
    QWidget* progress = new QWidget(&home);
    progress->resize(101, 50);
    Sys_Embed_Progress(&host, progress, 1, true);
    EXPECT_EQ(progress->parentWidget(), &host);
    // Across, (300 - 101) / 2 = 99.5 becomes 100; down, (200 - 50) / 2 = 75.
    EXPECT_EQ(progress->pos(), QPoint(100, 75)); // 99.5 rounds to even
    EXPECT_FALSE(progress->isVisible());
    // The 0 gives the widget back to the parent it had before the embedding, so that parent has to
    // be remembered between the two calls. It is parked far to the left, out of view.
    Sys_Embed_Progress(&host, progress, 0, false);
    EXPECT_EQ(progress->parentWidget(), &home);
    EXPECT_EQ(progress->x(), -10000);
    Sys_Embed_Progress(nullptr, progress, 1, false);
    // Without a host the call must leave the parent as it is.
    EXPECT_EQ(progress->parentWidget(), &home);
}

TEST(SysForms, BusyModeDisablesTheChildrenAndPairs)
{
    QWidget form;
    QWidget* a = new QWidget(&form);
    QWidget* hidden = new QWidget(&form);
    hidden->hide();
    QWidget other;
    other.show();
    form.show();
    Sys_Busy_Mode(&form, 1, false);
    EXPECT_TRUE(Sys_Busy_Active());
    EXPECT_FALSE(a->isEnabled());
    EXPECT_TRUE(hidden->isEnabled()); // only the visible children
    EXPECT_TRUE(other.isEnabled());
    Sys_Busy_Mode(&form, 0, false);
    EXPECT_TRUE(a->isEnabled());
    // With true the other windows are disabled too. Each opening call here is closed by one with
    // the same last argument.
    Sys_Busy_Mode(&form, 1, true); // with the other windows
    EXPECT_FALSE(other.isEnabled());
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    Sys_Busy_Mode(&form, 0, true);
    EXPECT_FALSE(Sys_Busy_Active());
    EXPECT_TRUE(a->isEnabled());
    EXPECT_TRUE(other.isEnabled());
    // Override cursors form a stack in Qt, so a null result shows that each one set was also
    // restored.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(SysForms, ModalOnTopDisablesOtherWindowsOnlyOnTheOlderGenerations)
{
    QWidget other;
    other.show();
    // Sys_Info is shared by the whole program, so the value is put back at the end for the tests
    // that follow.
    const uint8_t saved = Sys_Info.OS;
    for (const auto& [os, disabled] : {std::pair<uint8_t, bool>{14, false}, {11, true}, {9, true}}) {
        Sys_Info.OS = os;
        TForm dialog;
        bool other_enabled = true, on_top = false;
        // The modal call returns only once the dialog is closed, so the state during it has to be
        // sampled from inside its event loop. The timer is started beforehand and also closes the
        // dialog; without it the test would hang.
        QTimer::singleShot(20, [&] {
            other_enabled = other.isEnabled();
            on_top = dialog.windowFlags() & Qt::WindowStaysOnTopHint;
            dialog.Close();
        });
        Sys_Show_Modal_On_Top(&dialog);
        EXPECT_EQ(other_enabled, !disabled) << int(os);
        EXPECT_TRUE(on_top);
        EXPECT_TRUE(other.isEnabled()); // enabled again in every case
        // The stay-on-top flag is lent for the duration of the call and must be gone afterwards.
        EXPECT_FALSE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    }
    Sys_Info.OS = saved;
}

TEST(SysForms, TopWindowTextAndWindowState)
{
    QWidget form;
    form.setWindowTitle(QString(300, QLatin1Char('x')));
    // Two levels deep, so a lookup that stopped at the direct parent would fail.
    QWidget* inner = new QWidget(new QWidget(&form));
    EXPECT_EQ(Sys_Top_Window(inner), &form);
    // The 300-character title is cut to 255.
    EXPECT_EQ(Sys_Window_Text(&form).size(), 255u);
    form.setGeometry(10, 20, 200, 100);
    TWindowStateRecord rec;
    Sys_Window_State(&form, rec, 2);
    EXPECT_EQ(rec.Kind, 2);
    // The right and bottom edges are position plus size: 10 + 200 = 210 and 20 + 100 = 120.
    EXPECT_EQ(rec.Bounds, Rect(10, 20, 210, 120));
    Sys_Window_State(&form, rec, 0);
    EXPECT_EQ(rec.Kind, 0);
}

} // namespace

// A form embedded in a window (the editor in the main window) is covered alone by the still picture and by
// the shade: the rest of the window, with its bar and its close button, stays uncovered and answers.
TEST(SysForms, CoversOfAnEmbeddedFormLeaveTheRestOfTheWindowFree)
{
    QWidget window;
    window.setGeometry(40, 30, 400, 300);
    auto* bar = new QWidget(&window);
    bar->setGeometry(0, 0, 400, 40);
    // Qt::Widget makes the form an ordinary child and not a window of its own, which is the case
    // this test is about.
    auto* embedded = new TForm(&window, Qt::Widget);
    embedded->setGeometry(0, 40, 400, 260);
    QWidget* control = new QWidget(embedded);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The search stops at the nearest form. Sys_Top_Window goes on to the outermost window, and
    // covers placed by that would also hide the bar.
    EXPECT_EQ(Sys_Parent_Form_Or_Self(control), embedded);
    TFreezeRecord rec;
    Sys_Freeze_Show(rec, control);
    ASSERT_NE(rec.Cover, nullptr);
    EXPECT_EQ(rec.Cover->parentWidget(), embedded);
    EXPECT_EQ(rec.Cover->size(), embedded->size());
    // childAt finds the topmost visible child at a point, so it shows what a click at that place
    // would reach.
    EXPECT_EQ(window.childAt(20, 20), bar) << "the still picture covers the bar";
    Sys_Freeze_Hide(rec);
    QWidget* shade = nullptr;
    Sys_Shade_Show(shade, control);
    ASSERT_NE(shade, nullptr);
    EXPECT_EQ(shade->parentWidget(), embedded);
    // As a child the shade uses the form's own coordinates, starting at 0, 0, and not a screen
    // position.
    EXPECT_EQ(shade->geometry(), embedded->rect());
    EXPECT_EQ(window.childAt(20, 20), bar) << "the shade covers the bar";
    EXPECT_EQ(window.childAt(20, 100), shade);
    // Half-transparent: the form's own white shows through the grey.
    window.setAutoFillBackground(true);
    embedded->setAutoFillBackground(true);
    QPalette white = embedded->palette();
    white.setColor(QPalette::Window, Qt::white);
    embedded->setPalette(white);
    const QImage seen = window.grab().toImage();
    const QColor c = seen.pixelColor(20, 100);
    // White under grey at an opacity of 100 / 255 gives 255 - 49 = 206. An opaque shade would give
    // 128 and a missing one 255, so a tolerance of 3 tells them apart.
    EXPECT_NEAR(c.red(), 255 - (255 - 128) * 100 / 255, 3) << "the shade is not half-transparent grey";
    Sys_Shade_Hide(shade);
}
