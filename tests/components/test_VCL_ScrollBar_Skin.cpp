// The skin laid over a control's native scroll bars: it follows their place and range, scrolls the control
// by posted scroll messages, steps aside while the window is sized, and leaves the control's window
// procedure as it found it whichever of the two is freed first.
#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

#include "VCL_ScrollBar_Skin.h"

namespace {

void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// A window with a memo of many lines, so that both native bars show.
struct MemoWindow
{
    QWidget form;
    QPlainTextEdit* memo;
    MemoWindow()
    {
        form.resize(400, 300);
        memo = new QPlainTextEdit(&form);
        memo->setGeometry(20, 30, 200, 150);
        memo->setLineWrapMode(QPlainTextEdit::NoWrap);
        QString text;
        for (int i = 0; i < 200; ++i)
            text += QStringLiteral("line %1 with enough text to pass the right edge of the memo\n").arg(i);
        memo->setPlainText(text);
        form.show();
        settle();
    }
};

QRect in_form(QWidget* w, QWidget* form)
{
    return QRect(w->mapTo(form, QPoint(0, 0)), w->size());
}

} // namespace

TEST(ScrollBarSkin, BarsCoverTheNativeBarsWithTheirRange)
{
    MemoWindow win;
    TScrollBar_Skin skin;
    ASSERT_TRUE(skin.Attach(win.memo));
    EXPECT_FALSE(skin.Attach(win.memo)); // attached once
    win.memo->update();
    settle();
    QScrollBar* native = win.memo->verticalScrollBar();
    TScrollBarEx* v = skin.VertBar();
    ASSERT_EQ(v->parentWidget(), &win.form);
    EXPECT_TRUE(v->isVisible());
    EXPECT_EQ(in_form(v, &win.form), in_form(native, &win.form));
    EXPECT_EQ(v->Max(), native->maximum() + native->pageStep());
    EXPECT_EQ(v->PageSize(), native->pageStep());
    EXPECT_EQ(v->Position(), 0);
    // With both bars shown the horizontal one reaches the memo's right edge less its border, over the
    // corner box.
    TScrollBarEx* h = skin.HorzBar();
    EXPECT_TRUE(h->isVisible());
    const QRect hn = in_form(win.memo->horizontalScrollBar(), &win.form);
    EXPECT_EQ(h->x(), hn.x());
    EXPECT_EQ(h->y(), hn.y());
    EXPECT_EQ(h->x() + h->width(), win.memo->x() + win.memo->width() - 2);

    // The control scrolled by other means: its next paint brings the skin up to date.
    native->setValue(40);
    settle();
    EXPECT_EQ(v->Position(), 40);
}

TEST(ScrollBarSkin, HiddenNativeBarsLeaveTheSkinBarsHidden)
{
    MemoWindow win;
    win.memo->setPlainText(QStringLiteral("short"));
    TScrollBar_Skin skin;
    skin.Attach(win.memo);
    win.memo->update();
    settle();
    EXPECT_FALSE(skin.VertInfo().Visible);
    EXPECT_EQ(skin.VertInfo().Width, 0);
    EXPECT_FALSE(skin.VertBar()->isVisible());
    EXPECT_FALSE(skin.HorzBar()->isVisible());
    // A bar that is always shown but has nothing to scroll counts as shown.
    win.memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    settle();
    win.memo->update();
    settle();
    EXPECT_TRUE(skin.VertBar()->isVisible());
    // A control that is hidden takes its skin bars with it.
    win.memo->hide();
    settle();
    EXPECT_FALSE(skin.VertInfo().Visible);
    EXPECT_FALSE(skin.VertBar()->isVisible());
    win.memo->show();
    settle();
    EXPECT_TRUE(skin.VertBar()->isVisible());
}

TEST(ScrollBarSkin, DraggingTheSkinScrollsTheControlByPostedMessages)
{
    MemoWindow win;
    TScrollBar_Skin skin;
    std::vector<String> debug;
    skin.OnDebug = [&](const String& m) { debug.push_back(m); };
    skin.Attach(win.memo);
    win.memo->update();
    settle();
    TScrollBarEx* v = skin.VertBar();
    const int max = v->Max(), len = v->height();
    QTest::mousePress(v, Qt::LeftButton, Qt::NoModifier, QPoint(3, 5));
    QTest::mouseMove(v, QPoint(3, 5 + len / 4));
    const int want = static_cast<int>(max * (static_cast<double>(len / 4) / len));
    // The message was posted and pumped before the handler returned: the memo has scrolled already.
    EXPECT_EQ(win.memo->verticalScrollBar()->value(), want);
    QTest::mouseRelease(v, Qt::LeftButton, Qt::NoModifier, QPoint(3, 5 + len / 4));
    ASSERT_FALSE(debug.empty());
    EXPECT_EQ(debug.back(), "ScrollPos:" + std::to_string(want));
    // The horizontal bar drives the other axis and reports nothing.
    const size_t reports = debug.size();
    int pos = 25;
    skin.HorzBar()->OnScroll(nullptr, scTrack, pos);
    EXPECT_EQ(win.memo->horizontalScrollBar()->value(), 25);
    EXPECT_EQ(debug.size(), reports);
}

TEST(ScrollBarSkin, PostedPositionIsSixteenBitsWide)
{
    QWidget form;
    form.resize(300, 300);
    auto* area = new QScrollArea(&form);
    area->setGeometry(0, 0, 200, 200);
    auto* content = new QWidget;
    content->resize(150, 100000);
    area->setWidget(content);
    form.show();
    settle();
    TScrollBar_Skin skin;
    skin.Attach(area);
    int pos = 70000;
    skin.VertBar()->OnScroll(nullptr, scTrack, pos);
    EXPECT_EQ(area->verticalScrollBar()->value(), 70000 & 0xFFFF);
}

TEST(ScrollBarSkin, SizingTheWindowMovesTheBarsAsideUntilTheControlPaints)
{
    MemoWindow win;
    TScrollBar_Skin skin;
    skin.Attach(win.memo);
    win.memo->update();
    settle();
    const int x = skin.VertBar()->x();
    Ctl_Perform(&win.form, WM_SIZING, 0, 0);
    EXPECT_EQ(skin.VertBar()->x(), -10000);
    EXPECT_EQ(skin.HorzBar()->x(), -10000);
    settle(); // the native bars they uncovered paint, and that brings the skin back
    EXPECT_EQ(skin.VertBar()->x(), x);
}

TEST(ScrollBarSkin, StyleChangeSetsTheThicknessAndReachesBothBars)
{
    TScrollBar_Skin skin;
    EXPECT_EQ(skin.SkinThick(), 10);
    skin.SetUIStyle(sbuBmpLT);
    EXPECT_EQ(skin.SkinThick(), 13);
    EXPECT_EQ(skin.VertBar()->UIStyle(), sbuBmpLT);
    EXPECT_EQ(skin.HorzBar()->UIStyle(), sbuBmpLT);
    skin.SetUIStyle(sbuRect);
    EXPECT_EQ(skin.SkinThick(), 10);
    skin.SetScrollNormal(0x123456);
    EXPECT_EQ(skin.VertBar()->ScrollNormal(), 0x123456u);
    EXPECT_EQ(skin.HorzBar()->ScrollNormal(), 0x123456u);
}

TEST(ScrollBarSkin, FreeingEitherSideFirstLeavesNoHookBehind)
{
    {
        // Skin first: the memo keeps working with its own procedure, and another skin may attach.
        MemoWindow win;
        auto skin = std::make_unique<TScrollBar_Skin>();
        skin->Attach(win.memo);
        settle();
        skin.reset();
        win.memo->resize(180, 140);
        win.form.resize(420, 320);
        win.memo->verticalScrollBar()->setValue(10);
        settle();
        TScrollBar_Skin again;
        EXPECT_TRUE(again.Attach(win.memo));
        win.memo->update();
        settle();
        EXPECT_EQ(again.VertBar()->Position(), 10);
    }
    {
        // Control (and its window, which owned the bars) first.
        TScrollBar_Skin skin;
        {
            MemoWindow win;
            skin.Attach(win.memo);
            win.memo->update();
            settle();
        }
        int pos = 5;
        skin.SetUIStyle(sbuBmpLT);
        EXPECT_EQ(skin.VertBar(), nullptr);
        (void)pos;
    }
}
