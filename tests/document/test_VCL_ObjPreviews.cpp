// The page-preview strip: thumbnail sizes from the page sizes, labels from the page kinds, keyboard and
// mouse picking, page drags that swap or move (checked as page sequences), auto-scroll at the edges, and
// the strip's own operations on pages.
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Pixel_Fixtures.h"
#include "Qvr_File.h"
#include "Qvr_Test_Support.h"
#include "VCL_ObjPreviews.h"

namespace {

// A4 portrait in millimetres. Swapping the two gives the landscape page, and with thumbnails 78
// pixels high the portrait one comes out 55 wide: 210 * 78 / 297.
constexpr float A4_W = 210, A4_H = 297;

// Handling one event can post another, so a single pass may leave work queued; three passes let
// the follow-ups run too before a test looks at the widget.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// GoogleTest builds a new fixture for each test, so options, scroll offset and the recorded
// callbacks start afresh. The drag tests call start_drag first and drop_at second, because drop_at
// takes the drag's source from the strip.
class Strip : public ::testing::Test
{
protected:
    void SetUp() override
    {
        form.resize(700, 200);
        // The form is the Qt parent and so owns the strip; the fixture must not delete it.
        strip = new TObjPreviews(&form);
        // Many expected numbers below rest on this size: the height of 112 gives 78-pixel
        // thumbnails, and the width of 500 decides when pages overflow and where the scroll zones
        // lie.
        strip->setGeometry(0, 0, 500, 112);
        strip->OnInfo = [this](const String& m) { info.push_back(m); };
        strip->OnSelect = [this](int p) { selects.push_back(p); };
        make(pic, 40, 60, [](int, int) { return 0xFF3080C0u; });
        form.show();
        settle();
    }
    // Fills pages 0, 1, 2 ... with the same picture and one Layout at the end. On an empty strip
    // page 0 takes over the placeholder entry, so the count equals kinds.size(). Rects are read
    // only after that Layout.
    void add_pages(const std::vector<TPxPageAttr>& kinds, float w = A4_W, float h = A4_H)
    {
        for (size_t i = 0; i < kinds.size(); ++i)
            strip->Set_Thumb(int(i), "p" + std::to_string(i), &pic, w, h, kinds[i]);
        strip->Layout();
    }
    // The page names in list order, with their numbers checked to run 0, 1, 2 ...
    std::string names()
    {
        // The numbering check runs on each call, so comparing names also proves that a move, swap
        // or deletion renumbered the list. It fails on a list with gaps, which is why the page
        // operations test collects its numbers by hand.
        std::string out;
        int n = 0;
        for (TPvThumb* e = strip->First(); e; e = e->Next) {
            EXPECT_EQ(e->Page, n++);
            out += (out.empty() ? "" : " ") + e->Name;
        }
        return out;
    }
    QPoint centre_of(int page)
    {
        // Rect is in content coordinates. Taking off the scroll offset and adding OffsetXY turns
        // it into a widget position, good only until the strip scrolls or is laid out again. An
        // unknown page gives (-1, -1), a point outside the widget.
        for (TPvThumb* e = strip->First(); e; e = e->Next)
            if (e->Page == page)
                return QPoint((e->Rect.Left + e->Rect.Right) / 2 - strip->Scroll_Offset() + strip->OffsetXY(),
                              (e->Rect.Top + e->Rect.Bottom) / 2 + strip->OffsetXY());
        return QPoint(-1, -1);
    }
    // A press on the page and a move past the 3-pixel threshold: the strip starts its page drag.
    void start_drag(int page)
    {
        const QPoint p = centre_of(page);
        // The button stays down on return, so the caller has to end the gesture, either with its
        // own mouseRelease or through drop_at.
        QTest::mousePress(strip, Qt::LeftButton, Qt::NoModifier, p);
        QTest::mouseMove(strip, p + QPoint(5, 0));
    }
    // Drag-over and drop at the point, with the strip's own drag object unless told otherwise.
    bool drop_at(QPoint p, bool own = true)
    {
        // The drag events keep a plain pointer to this data, so it has to be declared before them
        // and outlive them. With own false there is no source object, which stands for a drag from
        // another program.
        std::unique_ptr<QMimeData> data(Drag_Mime_Data(own ? strip->DragDrop()->Source() : nullptr));
        QDragEnterEvent enter(p, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(strip, &enter);
        QDragMoveEvent move(p, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(strip, &move);
        // Acceptance is read from the move event, before the drop. The drop is sent even after a
        // refusal, so a following check of names() also shows that a refused drop changed nothing.
        const bool accepted = move.isAccepted();
        QDropEvent drop(p, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(strip, &drop);
        // Ends the press that start_drag left open; otherwise the next test step would begin with
        // the left button still held.
        QTest::mouseRelease(strip, Qt::LeftButton, Qt::NoModifier, p);
        return accepted;
    }

    QWidget form;
    TObjPreviews* strip;
    TBitmap pic;
    std::vector<String> info;
    std::vector<int> selects;
};

} // namespace

TEST_F(Strip, ThumbnailBoxFollowsTheHeightWithinItsLimits)
{
    // 112 less 10 and 24 leaves 78, and the box is twice as wide as high: 156.
    EXPECT_EQ(strip->ThumbHeight(), 112 - 10 - 24);
    EXPECT_EQ(strip->ThumbWidth(), 156);
    // A resize beyond the limits is clamped rather than refused: 300 becomes 150 and 10 becomes
    // 40. The limit setters below behave differently, returning false and keeping the old value
    // when minimum and maximum would cross.
    strip->resize(500, 300);
    EXPECT_EQ(strip->height(), 150);
    strip->resize(500, 10);
    EXPECT_EQ(strip->height(), 40);
    EXPECT_FALSE(strip->SetHeightMin(151)); // above HeightMax: refused, the old value stays
    EXPECT_EQ(strip->HeightMin(), 40);
    EXPECT_FALSE(strip->SetHeightMax(39));
    EXPECT_EQ(strip->HeightMax(), 150);
    EXPECT_TRUE(strip->SetHeightMax(200));
}

TEST_F(Strip, EmptyStripDrawsThePanelAndIgnoresDeleteAndDrags)
{
    // An empty strip still holds one placeholder entry, so a count of 1 does not mean that there
    // is a page. Delete must leave that entry in place and raise no OnDelete.
    EXPECT_EQ(strip->Thumb_Count(), 1);
    int deletes = 0;
    strip->OnDelete = [&](int, TDeleteInfo, bool) { ++deletes; };
    strip->setFocus();
    QTest::keyClick(strip, Qt::Key_Delete);
    EXPECT_EQ(deletes, 0);
    EXPECT_EQ(strip->Thumb_Count(), 1);
    QTest::mousePress(strip, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
    // A move of 20 pixels is well past the drag threshold, yet with only the placeholder present
    // neither a drag nor a selection may come of it.
    QTest::mouseMove(strip, QPoint(50, 30));
    QTest::mouseRelease(strip, Qt::LeftButton, Qt::NoModifier, QPoint(50, 30));
    EXPECT_TRUE(selects.empty());
    const QImage img = strip->grab().toImage();
    // The colour constant is written blue, green, red, so $E2DEDC reads as red DC, green DE, blue
    // E2 here.
    EXPECT_EQ(img.pixel(20, 20), qRgb(0xDC, 0xDE, 0xE2)); // clThumbBack $E2DEDC, nothing on it
}

TEST_F(Strip, LandscapePageIsWiderNotLowerWithoutCommonScale)
{
    // Without the common scale both pages are 78 high: 210 * 78 / 297 = 55 and 297 * 78 / 210 =
    // 110 wide. With it the longer side, 297, becomes 78 on both pages, so the landscape one is 78
    // by 55 and starts at 3 + (78 - 55) / 2 = 14. The second page begins at 67 + 12 = 79 in both
    // cases.
    struct Case
    {
        TPvOptions options;
        TRect portrait, landscape;
    } cases[] = {
        // One height for all: the box fits 297 x 297, 78 high.
        {Pv(poPage_Move), {12, 3, 67, 81}, {79, 3, 189, 81}},
        // One scale: the landscape page keeps its relative size and is lower, centred.
        {Pv(poPage_Move) | Pv(poUI_ThumbScale), {12, 3, 67, 81}, {79, 14, 157, 69}},
    };
    for (const Case& c : cases) {
        strip->Clear();
        strip->SetOptions(c.options);
        strip->Set_Thumb(0, "portrait", &pic, A4_W, A4_H, ppaPageSingle);
        strip->Set_Thumb(1, "landscape", &pic, A4_H, A4_W, ppaPageSingle);
        strip->Layout();
        EXPECT_EQ(strip->First()->Rect, c.portrait);
        EXPECT_EQ(strip->First()->Next->Rect, c.landscape);
    }
    // Six equal single pages share one height.
    strip->Clear();
    add_pages(std::vector<TPxPageAttr>(6, ppaPageSingle));
    for (TPvThumb* e = strip->First(); e; e = e->Next)
        EXPECT_EQ(e->Rect.Bottom - e->Rect.Top, 78);
    // A 12-pixel margin, then 55 for each page and 12 for the gap after it: 414 in all, which
    // still fits the width of 500.
    EXPECT_EQ(strip->Content_Width(), 12 + 6 * (55 + 12));
}

TEST_F(Strip, LabelsFollowTheKindsAndTheCoverResetsTheCounter)
{
    // Double pages use up two numbers, and end pages count on from the pages before them.
    // ppaCoverProduct is labelled as a cover but leaves the counter alone, so 4 follows 2 | 3;
    // ppaCoverSingle resets it, so the last page is 1 again.
    add_pages({ppaCoverDouble, ppaPageSingle, ppaPageDouble, ppaCoverProduct, ppaPageSingle, ppaEndPageSingle,
               ppaEndPageDouble, ppaCoverSingle, ppaNone});
    EXPECT_EQ(strip->Labels(), (std::vector<String>{"Cover", "1", "2 | 3", "Cover", "4", "FlyLeaf 5",
                                                    "FlyLeaf 6 | 7", "Cover", "1"}));
    strip->Set_Cover_Labels(u"표지", u"면지");
    EXPECT_EQ(strip->Labels()[0], "표지");
    EXPECT_EQ(strip->Labels()[5], "면지 5");
}

TEST_F(Strip, KeysMoveTheCurrentPageAndReportOnlyChanges)
{
    add_pages(std::vector<TPxPageAttr>(4, ppaPageSingle));
    strip->setFocus();
    QTest::keyClick(strip, Qt::Key_Right);
    QTest::keyClick(strip, Qt::Key_Down);
    QTest::keyClick(strip, Qt::Key_End);
    QTest::keyClick(strip, Qt::Key_Right); // already last
    QTest::keyClick(strip, Qt::Key_Left);
    QTest::keyClick(strip, Qt::Key_Home);
    QTest::keyClick(strip, Qt::Key_Up); // already first
    // Starting on page 0: Right 1, Down 2, End 3, Left 2, Home 0. Right on the last page and Up on
    // the first change nothing and so add no entry.
    EXPECT_EQ(selects, (std::vector<int>{1, 2, 3, 2, 0}));

    // The strip remembers which page was copied and hands that number to the paste callback.
    // Before any copy it reports -1, so a handler has to expect that value.
    std::vector<std::pair<TPVCopyPaste, int>> cp;
    strip->OnCopyPaste = [&](TPVCopyPaste a, int p) { cp.push_back({a, p}); };
    QTest::keyClick(strip, Qt::Key_V, Qt::ControlModifier); // nothing copied yet
    QTest::keyClick(strip, Qt::Key_Right);
    QTest::keyClick(strip, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(strip, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(cp,
              (std::vector<std::pair<TPVCopyPaste, int>>{{pvActPaste, -1}, {pvActCopy, 1}, {pvActPaste, 1}}));

    int inserts = 0;
    strip->OnInsert = [&](QObject* s) {
        EXPECT_EQ(s, strip);
        ++inserts;
    };
    QTest::keyClick(strip, Qt::Key_Insert);
    EXPECT_EQ(inserts, 1);
}

TEST_F(Strip, DeleteKeyRemovesTheCurrentPageAndStepsBackFromTheEnd)
{
    add_pages(std::vector<TPxPageAttr>(3, ppaPageSingle));
    std::vector<int> deleted;
    strip->OnDelete = [&](int p, TDeleteInfo d, bool) {
        EXPECT_EQ(d, diAfter);
        deleted.push_back(p);
    };
    strip->setFocus();
    // Deleting page 1 of three turns p2 into page 1 and leaves the current number at 1. The second
    // Delete removes that one too; no page 1 is left, so the current page falls back to 0. Both
    // callbacks therefore report 1.
    strip->Select_Page(1);
    QTest::keyClick(strip, Qt::Key_Delete);
    EXPECT_EQ(names(), "p0 p2");
    EXPECT_EQ(strip->CurrentPage(), 1);
    QTest::keyClick(strip, Qt::Key_Delete); // the last one: the current page moves back
    EXPECT_EQ(names(), "p0");
    EXPECT_EQ(strip->CurrentPage(), 0);
    EXPECT_EQ(deleted, (std::vector<int>{1, 1}));
    // Without the option the key does nothing.
    strip->SetOptions(Pv(poPage_Move));
    QTest::keyClick(strip, Qt::Key_Delete);
    EXPECT_EQ(names(), "p0");
}

TEST_F(Strip, ClickSelectsOnceAndADragOrAPressBesideSelectsNothing)
{
    add_pages(std::vector<TPxPageAttr>(4, ppaPageSingle));
    const QPoint p2 = centre_of(2);
    QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, p2);
    EXPECT_EQ(selects, (std::vector<int>{2}));
    EXPECT_EQ(strip->PageSelected(), 2);
    EXPECT_EQ(strip->CurrentPage(), 2);
    // Four pages take up 12 + 4 * 67 = 280 pixels, so x = 490 lies in the empty ground to their
    // right.
    QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, QPoint(490, 100)); // beside every thumbnail
    EXPECT_EQ(selects.size(), 1u);
    EXPECT_EQ(info.back(), "MouseDown:Skip");
    // A drag that starts raises no OnSelect on its release.
    start_drag(1);
    // The drag has begun but no drop follows. The release has to end it without counting as a
    // click, and must also leave the strip ready for the ordinary click further down.
    QTest::mouseRelease(strip, Qt::LeftButton, Qt::NoModifier, centre_of(1) + QPoint(5, 0));
    EXPECT_EQ(selects.size(), 1u);
    EXPECT_NE(std::find(info.begin(), info.end(), "Preview:1"), info.end());
    // The next click selects again.
    QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, centre_of(3));
    EXPECT_EQ(selects.back(), 3);
}

TEST_F(Strip, LockedCoverAndEndPagesCannotBeDragged)
{
    // The default options of the strip include the lock, so pages 0 and 3 raise OnPrevent with
    // their number instead of starting a drag.
    add_pages({ppaCoverSingle, ppaPageSingle, ppaPageSingle, ppaEndPageSingle});
    std::vector<int> prevented;
    strip->OnPrevent = [&](int p) { prevented.push_back(p); };
    start_drag(0);
    QTest::mouseRelease(strip, Qt::LeftButton, Qt::NoModifier, centre_of(0));
    start_drag(3);
    QTest::mouseRelease(strip, Qt::LeftButton, Qt::NoModifier, centre_of(3));
    EXPECT_EQ(prevented, (std::vector<int>{0, 3}));
    // rfind with position 0 matches only at the start of the string, so this counts messages
    // beginning with "Preview:", the sign of a started drag.
    EXPECT_EQ(
        std::count_if(info.begin(), info.end(), [](const String& s) { return s.rfind("Preview:", 0) == 0; }),
        0);
    // Without the lock the cover drags, but no drop is accepted while it is held.
    strip->SetOptions(Pv(poPage_Move));
    start_drag(0);
    EXPECT_FALSE(drop_at(centre_of(2)));
    EXPECT_EQ(names(), "p0 p1 p2 p3");
}

TEST_F(Strip, MovedPageLandsAfterTheTargetOrSecondOnTheFirst)
{
    struct Case
    {
        int source, target;
        const char* want;
    } cases[] = {
        {4, 0, "p0 p4 p1 p2 p3 p5"}, // backwards onto the first entry: second, not first
        {3, 1, "p0 p3 p1 p2 p4 p5"}, // backwards: before the target
        {1, 4, "p0 p2 p3 p4 p1 p5"}, // forwards: right after the target
        {0, 5, "p1 p2 p3 p4 p5 p0"},
    };
    for (const Case& c : cases) {
        // Clear brings back the placeholder and the same strip is filled again, so each case
        // starts from p0 to p5 and the expected orders do not build on each other.
        strip->Clear();
        add_pages(std::vector<TPxPageAttr>(6, ppaPageSingle));
        std::vector<std::tuple<TSwapMove, int, int>> events;
        strip->OnSwapMove = [&](TSwapMove m, int s, int t) { events.push_back({m, s, t}); };
        start_drag(c.source);
        EXPECT_TRUE(drop_at(centre_of(c.target))) << c.source << "->" << c.target;
        EXPECT_EQ(names(), c.want) << c.source << "->" << c.target;
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0], std::make_tuple(smMove, c.source, c.target));
        // The current page becomes the target's number. That is the moved page except in the first
        // case, where p4 lands at 1 and the current page is 0.
        EXPECT_EQ(strip->CurrentPage(), c.target);
        // The last message comes from scrolling the current page into view, so that step runs
        // after the move itself.
        EXPECT_EQ(info.back().substr(0, 5), "Clip ");
    }
}

TEST_F(Strip, SwapKeepsPageNumbersAndTheLabelsFollowTheKinds)
{
    strip->SetOptions(Pv(poPage_Swap) | Pv(poPage_Move)); // both: move is dropped
    EXPECT_EQ(strip->Options(), Pv(poPage_Swap));
    add_pages({ppaPageSingle, ppaPageDouble, ppaPageSingle, ppaPageSingle});
    EXPECT_EQ(strip->Labels(), (std::vector<String>{"1", "2 | 3", "4", "5"}));
    // Only the two entries change places, each with its kind. The double page goes last, so the
    // labels between are counted anew: p3 becomes 2, p2 becomes 3 and p1 takes 4 | 5.
    start_drag(1);
    EXPECT_TRUE(drop_at(centre_of(3)));
    EXPECT_EQ(names(), "p0 p3 p2 p1");
    EXPECT_EQ(strip->Labels(), (std::vector<String>{"1", "2", "3", "4 | 5"}));
    EXPECT_NE(std::find(info.begin(), info.end(), "ObjPreviews:Swap:1->3"), info.end());
    // Onto itself, beside every page, or from another program: nothing changes.
    start_drag(2);
    drop_at(centre_of(2));
    start_drag(2);
    drop_at(QPoint(495, 100));
    start_drag(2);
    EXPECT_FALSE(drop_at(centre_of(0), false));
    EXPECT_EQ(names(), "p0 p3 p2 p1");
}

TEST_F(Strip, DragOverTheEdgesRunsTheAutoScrollUntilTheDrop)
{
    // Twelve pages need 12 + 12 * 67 = 816 pixels against a width of 500. Without overflow there
    // would be nothing to scroll.
    add_pages(std::vector<TPxPageAttr>(12, ppaPageSingle));
    ASSERT_TRUE(strip->Overflow());
    start_drag(1);
    std::unique_ptr<QMimeData> data(Drag_Mime_Data(strip->DragDrop()->Source()));
    QDragEnterEvent enter(QPoint(250, 40), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(strip, &enter);
    auto over = [&](int x) {
        QDragMoveEvent e(QPoint(x, 40), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(strip, &e);
    };
    over(495); // right zone: 500 - 24 .. 500
    EXPECT_TRUE(strip->Auto_Scroll_Running());
    // qWait runs the event loop, which the auto-scroll needs in order to advance. The distance
    // covered depends on timing, so only the direction is checked.
    QTest::qWait(60);
    const int moved = strip->Scroll_Offset();
    EXPECT_GT(moved, 0);
    over(250);
    EXPECT_FALSE(strip->Auto_Scroll_Running());
    over(10); // left zone
    EXPECT_TRUE(strip->Auto_Scroll_Running());
    QTest::qWait(60);
    EXPECT_LT(strip->Scroll_Offset(), moved);
    // Leaving the strip keeps it running; the drop stops it.
    QDragLeaveEvent leave;
    QApplication::sendEvent(strip, &leave);
    EXPECT_TRUE(strip->Auto_Scroll_Running());
    drop_at(centre_of(3));
    EXPECT_FALSE(strip->Auto_Scroll_Running());
    // The auto-scroll never passes the end.
    for (int i = 0; i < 2000; ++i)
        strip->Auto_Scroll();
    EXPECT_GE(strip->Scroll_Offset(), 0);
}

TEST_F(Strip, PageOperationsKeepTheNumbersInListOrder)
{
    // Set_Thumb returns true when it replaced an existing page and false when it filled the
    // placeholder or appended, so false is no failure here. Names are cut to 32 characters.
    EXPECT_FALSE(strip->Set_Thumb(0, "a-very-long-name-of-more-than-thirty-two-characters", &pic, A4_W, A4_H,
                                  ppaPageSingle));
    EXPECT_EQ(strip->Thumb_Count(), 1); // the placeholder was filled
    EXPECT_EQ(strip->First()->Name.size(), 32u);
    strip->Set_Thumb(5, "p5", &pic, A4_W, A4_H, ppaPageSingle); // appended, not sorted
    EXPECT_TRUE(strip->Set_Thumb(0, "p0", &pic, A4_W, A4_H, ppaPageSingle));
    // The new page goes in behind page 0 as number 1, and the numbers after it go up by one: 5
    // becomes 6, the gap staying open. An unknown page, such as 9, makes the insertion fail.
    EXPECT_TRUE(strip->Insert_Thumb(0, "ins", &pic, A4_W, A4_H, ppaPageSingle));
    EXPECT_FALSE(strip->Insert_Thumb(9, "none", &pic, A4_W, A4_H, ppaPageSingle));
    std::vector<int> numbers;
    for (TPvThumb* e = strip->First(); e; e = e->Next)
        numbers.push_back(e->Page);
    EXPECT_EQ(numbers, (std::vector<int>{0, 1, 6}));
    EXPECT_FALSE(strip->Delete_Thumb(9));
    EXPECT_TRUE(strip->Delete_Thumb(6));
    EXPECT_EQ(names(), "p0 ins");
    TBitmap* own = nullptr;
    ASSERT_TRUE(strip->Get_Thumb_Bitmap(1, own));
    EXPECT_EQ(own->PixelFormat(), pf32bit);
    EXPECT_FALSE(strip->Get_Thumb_Bitmap(7, own));
    EXPECT_FALSE(strip->Select_Page(7));
    EXPECT_TRUE(strip->Select_Page(1));
    // Select_Page returns false both for an unknown page and for the page already current, so
    // false alone does not tell a caller which it was.
    EXPECT_FALSE(strip->Select_Page(1)); // no change
    EXPECT_EQ(strip->Hit_Test(Point(-50, -50)), -1);
    strip->Clear();
    EXPECT_EQ(strip->Thumb_Count(), 1);
    EXPECT_EQ(strip->First()->Page, -1);
}

TEST_F(Strip, ScrollIntoViewBringsAClippedThumbnailIn)
{
    add_pages(std::vector<TPxPageAttr>(12, ppaPageSingle));
    // Page 11 lies beyond the right edge and page 0 is then beyond the left one, so the two
    // selections scroll in opposite directions. Page 1 is fully visible afterwards and needs no
    // scrolling.
    strip->Select_Page(11);
    ASSERT_FALSE(info.empty());
    EXPECT_EQ(info.back().rfind("Clip - Right, Ofs:", 0), 0u);
    const TPvThumb* last = strip->First();
    while (last->Next)
        last = last->Next;
    EXPECT_LE(last->Rect.Right - strip->Scroll_Offset(), strip->width() - strip->OffsetX());
    strip->Select_Page(0);
    EXPECT_EQ(info.back().rfind("Clip - Left , Ofs:", 0), 0u);
    EXPECT_EQ(strip->First()->Rect.Left - strip->Scroll_Offset(), 12);
    strip->Select_Page(1);
    EXPECT_EQ(info.back(), "Clip - None , Full Image");
    // The scroll bar shows exactly when the pages overflow, with the content as its range.
    (void)strip->grab();
    settle();
    EXPECT_TRUE(strip->ScrollBar()->isVisible());
    EXPECT_EQ(strip->ScrollBar()->Max(), strip->Content_Width());
    EXPECT_EQ(strip->ScrollBar()->PageSize(), 500 - 12);

    // The wheel scrolls an overflowing strip a thumbnail a notch, within its range.
    const auto wheel = [this](int Delta) {
        // Qt gives one wheel notch as an angle of 120; a negative value scrolls towards the later
        // pages.
        QWheelEvent w(QPointF(100, 50), strip->mapToGlobal(QPointF(100, 50)), QPoint(), QPoint(0, Delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(strip, &w);
    };
    strip->Select_Page(0);
    ASSERT_EQ(strip->Scroll_Offset(), 0);
    wheel(-120);
    EXPECT_EQ(strip->Scroll_Offset(), strip->ThumbWidth() + strip->OffsetX());
    wheel(120);
    EXPECT_EQ(strip->Scroll_Offset(), 0);
    wheel(120);
    EXPECT_EQ(strip->Scroll_Offset(), 0) << "not before the first page";
    // Forty notches go far beyond the 816 pixels of content, so the offset must come to rest at
    // its upper limit, where the content and one more OffsetX end at the strip's right edge.
    for (int i = 0; i < 40; ++i)
        wheel(-120);
    EXPECT_EQ(strip->Scroll_Offset(), strip->Content_Width() + strip->OffsetX() - strip->width());
}

TEST_F(Strip, CurrentPageIsFramedAndPagesCastShadows)
{
    add_pages({ppaPageSingle, ppaPageDouble}, A4_W, A4_H);
    strip->Select_Page(1);
    const QImage img = strip->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const TPvThumb* cur = strip->First()->Next;
    // Going 10 further down keeps the samples clear of the frame's top edge, so they cross only
    // its left side: three pixels of frame colour and a fourth that differs.
    const int x = cur->Rect.Left + 6, y = cur->Rect.Top + 6;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(img.pixel(x + i, y + 10), qRgb(0x3E, 0x42, 0x4A)) << i; // clThumbSelected $4A423E
    EXPECT_NE(img.pixel(x + 3, y + 10), qRgb(0x3E, 0x42, 0x4A));
    // Under each page the panel is darker than beside it.
    const QRgb under = img.pixel(strip->First()->Rect.Left + 6 + 20, strip->First()->Rect.Bottom + 6);
    // 0xDC is the red value of the bare panel, so anything lower at this point below the page is
    // shadow.
    EXPECT_LT(qRed(under), 0xDC);
}

// Each page's picture is drawn fitted into that page's own box: a portrait page whose picture is red left and
// blue right, a landscape page red above and blue below, and the panel's ground just outside each box.
TEST_F(Strip, EachPageShowsItsOwnPictureInItsBox)
{
    const uint32_t red = 0xFFE02020u, blue = 0xFF2020E0u;
    TBitmap across, down;
    make(across, 40, 60, [&](int x, int) { return x < 20 ? red : blue; });
    make(down, 60, 40, [&](int, int y) { return y < 20 ? red : blue; });
    strip->Set_Thumb(0, "across", &across, A4_W, A4_H, ppaPageSingle);
    strip->Set_Thumb(1, "down", &down, A4_H, A4_W, ppaPageSingle);
    strip->Layout();
    const QImage img = strip->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int o = strip->OffsetXY();
    // The first box starts 12 right and 3 down from this origin, so a point at 2 and 1 shows bare
    // panel.
    const QRgb ground = img.pixel(o + 2, o + 1);
    int page = 0;
    for (const TPvThumb* e = strip->First(); e; e = e->Next, ++page) {
        SCOPED_TRACE(e->Name);
        const int l = e->Rect.Left + o, t = e->Rect.Top + o, r = e->Rect.Right + o, b = e->Rect.Bottom + o;
        // Points a quarter of the way in lie far from both the border between the colours and the
        // box edges, where scaling blends pixels or fitting leaves a margin. On a box 55 wide that
        // is 13 pixels from each side.
        const int w = r - l, h = b - t, mx = l + w / 2, my = t + h / 2;
        // Quarter of the way in from each side along the middle lines: first and second colour.
        const QPoint first = page == 0 ? QPoint(l + w / 4, my) : QPoint(mx, t + h / 4);
        const QPoint second = page == 0 ? QPoint(r - 1 - w / 4, my) : QPoint(mx, b - 1 - h / 4);
        // Channels 2, 1 and 0 are red, green and blue. The tolerance of 40 allows for scaling,
        // while the two test colours differ by 192 in red and in blue.
        const auto is = [&](QPoint p, uint32_t c) {
            const QRgb got = img.pixel(p);
            return std::abs(qRed(got) - ch(c, 2)) < 40 && std::abs(qGreen(got) - ch(c, 1)) < 40 &&
                   std::abs(qBlue(got) - ch(c, 0)) < 40;
        };
        EXPECT_TRUE(is(first, red)) << std::hex << img.pixel(first);
        EXPECT_TRUE(is(second, blue)) << std::hex << img.pixel(second);
        // Left, right and above are compared with the ground; below is left out because the shadow
        // falls there.
        for (QPoint beside : {QPoint(l - 2, my), QPoint(r + 1, my), QPoint(mx, t - 2)})
            EXPECT_EQ(img.pixel(beside), ground) << beside.x() << "," << beside.y();
    }
    EXPECT_EQ(page, 2);
}

TEST_F(Strip, DocumentFileWritesAndReadsThePreviewsThroughTheStrip)
{
    // The document model is shared by the whole process, so it is started only if nothing has done
    // so yet.
    if (!Doc_Current) {
        ASSERT_TRUE(Doc_Model_Start());
    }
    // The process id in the name keeps test runs going on at the same time out of each other's
    // directory.
    const auto dir = std::filesystem::temp_directory_path() / ("strip_qvr_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const String file = (dir / "doc.qvr").string();
    struct Free
    {
        // The documents are raw memory from ::operator new with no constructor run, so they must
        // be given back the same way, without a destructor call. make_doc fills the one and
        // Doc_Init prepares the other before use.
        void operator()(TPxDoc* d) const { ::operator delete(d); }
    };
    std::unique_ptr<TPxDoc, Free> doc(static_cast<TPxDoc*>(::operator new(sizeof(TPxDoc))));
    std::unique_ptr<TPxDoc, Free> back(static_cast<TPxDoc*>(::operator new(sizeof(TPxDoc))));
    TObjFileDB store, store2;
    qvr_test::make_doc(*doc, store, 3);
    // Page 1's preview is a recognisable picture; page 2 has none and gets the writer's blank one.
    TBitmap marked;
    make(marked, 30, 40, [](int x, int) { return x < 15 ? 0xFFFF0000u : 0xFF0000FFu; });
    add_pages({ppaPageSingle});
    // The document has three pages and the strip two, so page 2 has no thumbnail when the file is
    // saved.
    strip->Set_Thumb(1, "p1", &marked, A4_W, A4_H, ppaPageSingle);
    EXPECT_EQ(strip->Get_Thumb_Bitmap(2), nullptr);
    ASSERT_TRUE(Qvr_Save(file, *doc, store, true, nullptr, 2, strip, nullptr)) << Qvr_Last_Error();

    // Declared after the fixture's form and destroyed first, at the end of this test; a QWidget
    // then takes itself off its parent, so the form does not delete it again.
    TObjPreviews loaded(&form);
    loaded.setGeometry(0, 0, 500, 112);
    uint8_t kind = 0;
    Doc_Init(*back);
    ASSERT_TRUE(Qvr_Load(file, *back, store2, 0, kind, nullptr, &loaded, nullptr)) << Qvr_Last_Error();
    // Three entries although only two were in the saving strip: the blank preview written for page
    // 2 is loaded like the others.
    EXPECT_EQ(loaded.Thumb_Count(), 3);
    TBitmap* got = loaded.Get_Thumb_Bitmap(1);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->Width(), 30);
    EXPECT_EQ(got->Height(), 40);
    // Columns 3 and 27 lie well inside the halves that meet at column 15, and the limit of 200
    // leaves room for small colour changes on the way through the file.
    EXPECT_GT(ch(px(*got, 3, 20), 2), 200);  // red half
    EXPECT_GT(ch(px(*got, 27, 20), 0), 200); // blue half
    EXPECT_NE(loaded.Get_Thumb_Bitmap(2), nullptr);
    std::filesystem::remove_all(dir);
}
