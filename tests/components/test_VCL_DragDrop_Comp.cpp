// The floating drag window: it follows the cursor from 10 pixels above and left of it, asks about the
// deepest control under the cursor, shows refusal by its transparency, and reports the drop target.
#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

#include "Pixel_Fixtures.h"
#include "VCL_DragDrop_Comp.h"

namespace {

void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

void send_mouse(QWidget* w, QEvent::Type type, QPoint screen)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, w->mapFromGlobal(screen), screen, button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

struct Window
{
    QWidget form;
    QWidget* panel;
    QWidget* inner;
    QWidget* source;
    Window()
    {
        form.setGeometry(100, 100, 300, 200);
        panel = new QWidget(&form);
        panel->setGeometry(20, 20, 200, 150);
        inner = new QWidget(panel);
        inner->setGeometry(10, 10, 50, 50);
        source = new QWidget(&form);
        source->setGeometry(250, 20, 40, 40);
        form.show();
        settle();
    }
};

} // namespace

TEST(DragDropComp, FloatingDragFollowsTheCursorAndReportsTheTarget)
{
    Window win;
    TDragDrop_Comp comp;
    std::vector<String> debug;
    std::vector<std::pair<QWidget*, TPoint>> over, dropped;
    bool accept = true;
    comp.OnDebug = [&](const String& m) { debug.push_back(m); };
    comp.OnDragOver = [&](pDragDrop_Info info, QWidget* t, TPoint xy, bool& a) {
        EXPECT_EQ(info, &comp.Info());
        EXPECT_TRUE(a);
        over.push_back({t, xy});
        a = accept;
    };
    comp.OnDrop = [&](pDragDrop_Info, QWidget* t, TPoint xy) { dropped.push_back({t, xy}); };

    TBitmap pic;
    make(pic, 30, 20, [](int, int) { return 0xFF00FF00u; });
    TStringList files;
    files.Add("/a/b.jpg");
    const QPoint start_cursor = win.source->mapToGlobal(QPoint(15, 15));
    QCursor::setPos(start_cursor);
    comp.Drag_Start(win.source, pic, 42, "clip", &files);
    TDragDrop_Info& info = comp.Info();
    EXPECT_TRUE(info.Active);
    EXPECT_EQ(info.StartX, QCursor::pos().x() - 10);
    EXPECT_EQ(info.OffsetX, info.StartX - win.source->mapToGlobal(QPoint(0, 0)).x());
    EXPECT_EQ(info.Source.Value, 42);
    EXPECT_EQ(info.Source.Files->Strings, files.Strings);
    TDragForm* f = comp.Form();
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->size(), QSize(30, 20));
    settle(); // the posted button-down takes the mouse
    EXPECT_EQ(debug, (std::vector<String>{"MouseDown"}));
    EXPECT_TRUE(info.Dragging);
    // Where the process already knows the cursor (an earlier window had the mouse), the window that comes
    // up under it gets a move at once, asked about the source where the drag starts.
    for (const auto& [target, xy] : over) {
        EXPECT_EQ(target, win.source);
        EXPECT_EQ(xy, Point(15, 15));
    }
    over.clear();

    // Over the inner control: the deepest one is asked, at its own client point.
    const QPoint over_inner = win.inner->mapToGlobal(QPoint(5, 6));
    send_mouse(f, QEvent::MouseMove, over_inner);
    ASSERT_EQ(over.size(), 1u);
    EXPECT_EQ(over[0].first, win.inner);
    EXPECT_EQ(over[0].second, Point(5, 6));
    EXPECT_EQ(f->AlphaBlendValue(), 200);
    EXPECT_EQ(info.Left, info.StartX + over_inner.x() - info.CursorX);
    EXPECT_EQ(f->pos(), QPoint(info.Left, info.Top));
    // A refusal makes the window fainter.
    accept = false;
    const QPoint over_panel = win.panel->mapToGlobal(QPoint(150, 100));
    send_mouse(f, QEvent::MouseMove, over_panel);
    EXPECT_EQ(over.back().first, win.panel);
    EXPECT_EQ(f->AlphaBlendValue(), 80);
    // Outside every window: no question, faint.
    accept = true;
    send_mouse(f, QEvent::MouseMove, over_inner);
    send_mouse(f, QEvent::MouseMove, QPoint(5000, 5000));
    EXPECT_EQ(over.size(), 3u);
    EXPECT_EQ(f->AlphaBlendValue(), 80);
    // Released over nothing: nil and (0, 0).
    send_mouse(f, QEvent::MouseButtonRelease, QPoint(5000, 5000));
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].first, nullptr);
    EXPECT_EQ(dropped[0].second, Point(0, 0));
    EXPECT_FALSE(f->isVisible());
    EXPECT_FALSE(info.Dragging);

    // A second drag dropped on the form's own client area beside its children.
    QCursor::setPos(start_cursor);
    comp.Drag_Start(win.source, pic, 1, "again", nullptr);
    settle();
    EXPECT_TRUE(info.Source.Files->Strings.empty());
    const QPoint on_form = win.form.mapToGlobal(QPoint(250, 180));
    send_mouse(f, QEvent::MouseMove, on_form);
    send_mouse(f, QEvent::MouseButtonRelease, on_form);
    ASSERT_EQ(dropped.size(), 2u);
    EXPECT_EQ(dropped[1].first, &win.form);
    EXPECT_EQ(dropped[1].second, Point(250, 180));
}

TEST(DragDropComp, SeeThroughColourIsMaskedOut)
{
    TDragForm f;
    TBitmap pic;
    make(pic, 10, 10, [](int x, int) { return x < 5 ? 0xFF800080u : 0xFF112233u; });
    f.Set_Picture(pic);
    f.resize(10, 10);
    EXPECT_FALSE(f.mask().contains(QPoint(2, 2)));
    EXPECT_TRUE(f.mask().contains(QPoint(7, 2)));
}
