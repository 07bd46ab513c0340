// The palette list: where the layout puts titles and rows, what the filters hide, the scroll bar, wheel,
// touch and gesture scrolling, picking an item with the mouse and the drag threshold.
#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <vector>

#include "Pixel_Fixtures.h"
#include "Touch.h"
#include "VCL_ImgList.h"

namespace {

void picture(TBitmap& b, int w, int h, uint32_t colour)
{
    make(b, w, h, [colour](int, int) { return colour; });
}

// Follows the list from First() along Next until null. The vector holds the list's own entries,
// not copies, and filtered ones are among them.
std::vector<TImg_Data*> entries(const TImgList& l)
{
    std::vector<TImg_Data*> out;
    for (TImg_Data* e = l.First(); e; e = e->Next)
        out.push_back(e);
    return out;
}

// Grabbing paints the widget at once, without the event loop. Tests that discard the image want
// only that paint before they press the mouse or look at the scroll bar.
QImage shot(QWidget& w)
{
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

void wheel(QWidget& w, int delta)
{
    // The turn goes into the angle delta, where 120 is one notch; the pixel delta stays empty.
    QWheelEvent e(QPointF(20, 20), w.mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&w, &e);
}

// Moves with the left button held.
void drag_to(QWidget& w, QPoint p)
{
    QMouseEvent e(QEvent::MouseMove, p, w.mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

// The location is in screen coordinates, so callers map their widget points with mapToGlobal
// first.
TMessage gesture(uint32_t id, uint32_t flags, QPoint screen)
{
    TGestureInfo info;
    info.dwID = id;
    info.dwFlags = flags;
    info.ptsLocation = Point(screen.x(), screen.y());
    TMessage m;
    m.Msg = WM_GESTURE;
    m.LParam = Gesture_Info_Open(info);
    return m;
}

// A list 300 x 200 (290 pixels of view beside the scroll bar): a title, five 50 x 40 items, a second
// title and two items, all of group "frames".
class ImgList : public ::testing::Test
{
protected:
    // Numbers run from 0 to 8 in the order of adding, so an entry's number is also its index in
    // entries(). The last argument is the value SetilFilterCnt compares: i % 2 gives 1 to numbers
    // 2 and 4, and g1 has it too.
    void SetUp() override
    {
        picture(tiny, 1, 1, 0xFFFFFFFF);
        picture(pic, 50, 40, 0xFF2060C0);
        list.resize(300, 200);
        list.OnDbgMsg = [this](QObject*, const String& m) { log.push_back(m); };
        list.Item_Add(2, "frames", 0, "  Frames  ", "", &tiny, 0);
        for (int i = 0; i < 5; ++i)
            list.Item_Add(1, "frames", i + 1, "f" + std::to_string(i), "/f" + std::to_string(i), &pic, i % 2);
        list.Item_Add(2, "frames", 6, "More", "", &tiny, 0);
        list.Item_Add(1, "frames", 7, "g0", "/g0", &pic, 0);
        list.Item_Add(1, "frames", 8, "g1", "/g1", &pic, 1);
        list.show();
    }
    // Declared before the list and so destroyed after it: the bitmaps passed to Item_Add by
    // pointer outlive the list.
    TBitmap tiny, pic;
    TImgList list;
    std::vector<String> log;
};

} // namespace

// A title takes 13 pixels, so the row below it starts at 10 + 13 = 23. Items stand 50 + 15 = 65
// apart, at 10, 75, 140 and 205. The next row lies 40 + 13 + 15 = 68 lower, at 91.
TEST_F(ImgList, LayoutPutsTitlesOnFreshLinesAndWrapsRows)
{
    list.Layout();
    std::vector<std::pair<int, int>> at;
    for (TImg_Data* e : entries(list))
        at.push_back({e->X, e->Y});
    const std::vector<std::pair<int, int>> want = {{10, 10}, // title
                                                   {10, 23},  {75, 23}, {140, 23},
                                                   {205, 23}, {10, 91}, // 270 + 50 + 15 passes 290: a new row
                                                   {10, 157},           // title: row height + 2 x T below
                                                   {10, 170}, {75, 170}};
    EXPECT_EQ(at, want);
    EXPECT_EQ(list.First()->Name, "Frames");
    // Row height, top of the last row, then the same 13 and 15 that separate two rows: 238, the
    // figure the scrolling tests count on.
    EXPECT_EQ(list.Content_Height(), 40 + 170 + 13 + 15);
    EXPECT_EQ(list.Row_Height(), 40);
}

TEST_F(ImgList, PlaceholderIsFilledByTheFirstAddAndAMinusOneEntryByTheNext)
{
    TImgList l;
    ASSERT_EQ(entries(l).size(), 1u);
    EXPECT_EQ(l.First()->Number, -1);
    // This entry takes over the placeholder but brings the number -1 with it, so the next add
    // replaces it as well. Only once number 5 is in place does an add append.
    l.Item_Add(1, "g", -1, "temp", "/t", &pic, 0);
    l.Item_Add(1, "g", 5, "real", "/r", &pic, 0);
    ASSERT_EQ(entries(l).size(), 1u);
    EXPECT_EQ(l.First()->Name, "real");
    l.Item_Add(1, "g", 6, "second", "/s", &pic, 0);
    EXPECT_EQ(entries(l).size(), 2u);
}

TEST_F(ImgList, FiltersHideEntriesByGroupAndValue)
{
    list.SetilFilter(" FRAMES "); // trimmed, compared without case
    list.Layout();
    // Index 5 is the item that wraps to the second row. Had the filter dropped an item before it,
    // it would have moved up to 205.
    EXPECT_EQ(entries(list)[5]->X, 10);
    list.SetilFilterCnt(1);
    list.Layout();
    std::vector<int> shown;
    for (TImg_Data* e : entries(list))
        if (e->X != -1000 && e->Kind == 1)
            shown.push_back(e->Number);
    EXPECT_EQ(shown, (std::vector<int>{2, 4, 8}));

    // A group no entry has: everything after the first is hidden, nothing to scroll.
    list.SetilFilterCnt(-1);
    list.SetilFilter("nothing");
    list.Layout();
    for (TImg_Data* e : entries(list)) {
        if (e != list.First()) {
            EXPECT_EQ(e->Y, -1000);
        }
    }
    // With every item hidden the row under the title would still start at 23, which gives 91. That
    // is less than the height of 200, so the scroll bar goes.
    EXPECT_EQ(list.Content_Height(), 40 + 23 + 13 + 15);
    (void)shot(list);
    EXPECT_FALSE(list.ilScrollBar()->isVisible());
}

TEST_F(ImgList, UniqueFilterShowsTheFirstShownEntryOfAFile)
{
    TImgList l;
    l.resize(300, 200);
    l.SetilFilterUnique(true);
    l.Item_Add(1, "other", 1, "hidden", "/same", &pic, 0); // first entry, filtered away below
    l.Item_Add(1, "mine", 2, "a", "/same", &pic, 0);
    l.Item_Add(1, "mine", 3, "b", "/same", &pic, 0);
    l.Item_Add(1, "mine", 4, "c", "/other", &pic, 0);
    // The group filter has to act before the check for repeated files. If the hidden entry counted
    // as the first use of /same, entry a would vanish too and nothing would show for that file.
    l.SetilFilter("mine");
    l.Layout();
    const auto e = entries(l);
    EXPECT_EQ(e[0]->X, -1000);
    EXPECT_EQ(e[1]->X, 10); // the hidden first entry's file does not block it
    EXPECT_EQ(e[2]->X, -1000);
    EXPECT_EQ(e[3]->X, 75);
}

TEST_F(ImgList, SkipTitleStopsTheDrawingButNotTheRange)
{
    const QImage before = shot(list);
    EXPECT_EQ(before.pixel(12, 175), qRgb(0x20, 0x60, 0xC0)); // the item under the second title
    list.SetilFilterSkip("More");
    const QImage after = shot(list);
    // The item's top is at 170, within the 200 pixels in view, so white here means it was not
    // drawn, not that it was scrolled out.
    EXPECT_EQ(after.pixel(12, 175), qRgb(255, 255, 255));
    EXPECT_EQ(after.pixel(12, 30), qRgb(0x20, 0x60, 0xC0));
    EXPECT_EQ(list.Content_Height(), 238);
    EXPECT_TRUE(list.ilScrollBar()->isVisible());
    EXPECT_EQ(list.ilScrollBar()->Max(), 238);
    EXPECT_EQ(list.ilScrollBar()->PageSize(), 200);
}

TEST_F(ImgList, PressPicksAnItemAndFramesItADoubleClickSelects)
{
    (void)shot(list);
    // Item 5 is alone in this row and spans 10 to 59, so 70 misses it. A miss selects nothing and
    // does not even log MouseDown.
    QTest::mousePress(&list, Qt::LeftButton, Qt::NoModifier, QPoint(70, 100)); // beside every item
    EXPECT_EQ(list.Item_Selected(), nullptr);
    EXPECT_TRUE(log.empty());
    // Item 2 covers 75 to 124 across and 23 to 62 down, so y 70 is below its picture and still
    // picks it.
    QTest::mousePress(&list, Qt::LeftButton, Qt::NoModifier, QPoint(100, 70)); // caption room of item 2
    QTest::mouseRelease(&list, Qt::LeftButton, Qt::NoModifier, QPoint(100, 70));
    ASSERT_NE(list.Item_Selected(), nullptr);
    EXPECT_EQ(list.Item_Selected()->Number, 2);
    EXPECT_EQ(log, (std::vector<String>{"MouseDown", "MouseUp"}));
    const QImage img = shot(list);
    EXPECT_EQ(img.pixel(74, 40), qRgb(0x36, 0x76, 0xDE)); // the frame left of the picture
    int selects = 0;
    list.OnSelect = [&](QObject* s) {
        EXPECT_EQ(s, &list);
        ++selects;
    };
    QTest::mouseDClick(&list, Qt::LeftButton, Qt::NoModifier, QPoint(20, 30));
    EXPECT_EQ(selects, 1);
    EXPECT_EQ(list.Item_Selected()->Number, 1);
}

TEST_F(ImgList, DragStartsOnceTheSquaredMoveExceedsTheMargin)
{
    int starts = 0;
    list.OnStartDrag = [&](QObject* s, TDragObject*&) {
        EXPECT_EQ(s, &list);
        EXPECT_EQ(list.Item_Selected()->Number, 1);
        ++starts;
    };
    (void)shot(list);
    QTest::mousePress(&list, Qt::LeftButton, Qt::NoModifier, QPoint(20, 30));
    drag_to(list, QPoint(24, 30)); // 16 < 20
    EXPECT_EQ(starts, 0);
    drag_to(list, QPoint(25, 30)); // 25 > 20
    EXPECT_EQ(starts, 1);
    drag_to(list, QPoint(40, 30));
    EXPECT_EQ(starts, 1);
}

TEST_F(ImgList, WheelAndScrollBarMoveTheOffsetWithinTheContent)
{
    (void)shot(list);
    wheel(list, -120);
    EXPECT_EQ(list.Scroll_Offset(), 38); // 60 a notch, but only 238 - 200 to go
    wheel(list, 120);
    EXPECT_EQ(list.Scroll_Offset(), 0);
    (void)shot(list);
    int pos = 20;
    list.ilScrollBar()->OnScroll(list.ilScrollBar()->Render(), scTrack, pos);
    EXPECT_EQ(list.Scroll_Offset(), 20);
    EXPECT_EQ(log.back(), "Scroll : 20");
    // Nothing to scroll when the content fits.
    list.resize(300, 400);
    (void)shot(list);
    EXPECT_FALSE(list.ilScrollBar()->isVisible());
    wheel(list, -120);
    EXPECT_EQ(list.Scroll_Offset(), 0);
}

TEST_F(ImgList, TouchDragScrollsUntilTheMoveTurnsSideways)
{
    list.SetUIDevice(udTouch);
    int starts = 0;
    list.OnStartDrag = [&](QObject*, TDragObject*&) { ++starts; };
    (void)shot(list);
    QTest::mousePress(&list, Qt::LeftButton, Qt::NoModifier, QPoint(20, 150));
    drag_to(list, QPoint(20, 140));
    EXPECT_EQ(list.Scroll_Offset(), 20); // a wheel delta of 4 x -10, halved
    // Each move counts from the one before: 5 pixels up from 140 add 4 x 5 / 2 = 10. The single
    // pixel sideways does not end the scrolling.
    drag_to(list, QPoint(21, 135));
    EXPECT_EQ(list.Scroll_Offset(), 30);
    EXPECT_EQ(starts, 0); // scrolling used the moves up
    QTest::mouseRelease(&list, Qt::LeftButton, Qt::NoModifier, QPoint(21, 135));

    // Sideways: after three moves touch scrolling ends and the item is dragged.
    QTest::mousePress(&list, Qt::LeftButton, Qt::NoModifier, QPoint(20, 30));
    const int offset = list.Scroll_Offset();
    drag_to(list, QPoint(21, 30));
    drag_to(list, QPoint(22, 30));
    drag_to(list, QPoint(23, 30));
    EXPECT_EQ(starts, 0);
    // The three small moves add up to 3 pixels, squared 9, below the margin of 20. This one is 10
    // from the press, squared 100, and starts the drag.
    drag_to(list, QPoint(30, 30));
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(list.Scroll_Offset(), offset);
}

TEST_F(ImgList, PanGestureScrollsFromItsBegin)
{
    (void)shot(list);
    const QPoint begin = list.mapToGlobal(QPoint(20, 150));
    TMessage m = gesture(GID_BEGIN, GF_BEGIN, begin);
    list.WMGesture(m);
    m = gesture(GID_PAN, GF_BEGIN, begin);
    list.WMGesture(m);
    EXPECT_EQ(log.front(), "WMGesture:Begin->MouseDown");
    m = gesture(GID_PAN, 0, list.mapToGlobal(QPoint(20, 140)));
    list.WMGesture(m);
    EXPECT_EQ(list.Scroll_Offset(), 15); // 3 x -10, halved
    m = gesture(GID_PAN, 0, list.mapToGlobal(QPoint(20, 130)));
    list.WMGesture(m);
    // Twenty pixels from the begin give 3 x 20 / 2 = 30. Adding that to the earlier 15 would give
    // 45.
    EXPECT_EQ(list.Scroll_Offset(), 30); // measured from the begin, not added up
    m = gesture(GID_PAN, GF_END, list.mapToGlobal(QPoint(20, 130)));
    list.WMGesture(m);
    EXPECT_EQ(log.back(), "MouseUp");
}
