// The layer list as a real control under the offscreen platform: row order and names, the scroll bar, the
// zones a press hits, keys and wheel, dragging one row onto another, and its pixels.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../components/Widget_Test_Support.h"
#include "DragDrop.h"
#include "VCL_ObjLayerList.h"

namespace {

struct Change
{
    TLayerChg Kind;
    TLayerName Name;
    int Src, Dst;
    bool Lock, Visible;
};

// A 50 x 50 thumbnail of one colour (B, G, R as the bitmap stores it).
std::unique_ptr<TBitmap> thumb(TColor c)
{
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf32bit);
    b->SetSize(50, 50);
    b->Canvas()->FillRect(Rect(0, 0, 50, 50), c);
    return b;
}

QRgb rgb(TColor c)
{
    return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

class LayerList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        list = std::make_unique<TObjLayerList>();
        list->OnChange = [this](TLayerChg k, const TLayerName& n, int s, int d, bool l, bool v) {
            changes.push_back({k, n, s, d, l, v});
        };
    }
    // Fills as the editor does, bottom object first: object i is named "obj<i>", locked when odd.
    void fill(int n)
    {
        list->Rows_Clear();
        for (int i = 0; i < n; ++i)
            list->Row_Add(i, "obj" + std::to_string(i), "Image", i % 2 == 1, true,
                          thumb(0x101010 * (i + 1)).get());
        changes.clear();
    }
    void key(int k)
    {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(list.get(), &e);
    }
    void paint() { (void)list->grab(); }

    std::unique_ptr<TObjLayerList> list;
    std::vector<Change> changes;
};

TEST_F(LayerList, TopmostObjectComesFirstAndNamesAreCutToThirtyCharacters)
{
    EXPECT_EQ(list->width(), 140);
    EXPECT_EQ(list->height(), 232);
    fill(3);
    ASSERT_EQ(list->Row_Count(), 3);
    for (int seq = 1; seq <= 3; ++seq) {
        EXPECT_EQ(list->Row(seq)->LayerID, 3 - seq);
        EXPECT_EQ(list->Row(seq)->Seq, seq);
    }
    // Thirty-one Hangul syllables: three bytes each, cut at a character.
    String korean;
    for (int i = 0; i < 31; ++i)
        korean += "가";
    list->Row_Add(9, korean, "Text", false, true, thumb(0).get());
    EXPECT_EQ(list->Row(1)->Name.size(), 90u);
    EXPECT_EQ(list->Row_Count(), 4);
}

TEST_F(LayerList, ScrollBarShowsOnlyWhenTheRowsDoNotFit)
{
    fill(3);
    paint();
    EXPECT_TRUE(list->ScrollBar()->isHidden());
    fill(5);
    paint();
    ASSERT_FALSE(list->ScrollBar()->isHidden());
    EXPECT_EQ(list->ScrollBar()->Max(), 5);
    EXPECT_EQ(list->ScrollBar()->PageSize(), 4);
    EXPECT_EQ(list->ScrollBar()->Position(), 0);
}

TEST_F(LayerList, HitTestZonesAndTheBorderBetweenRows)
{
    fill(3);
    struct Case
    {
        int x, y, seq;
        TLayerZone zone;
    } cases[] = {
        {10, 15, 1, lzLock}, {10, 40, 1, lzEye},        {30, 30, 1, lzThumb},       {80, 25, 1, lzText},
        {130, 5, 1, lzRow},  {10, 58, 1, lzRow},        {10, 59, 2, lzRow},         {18, 58 + 9, 2, lzLock},
        {19, 67, 2, lzRow},  {75, 116 + 34, 3, lzText}, {70, 116 + 54, 3, lzThumb},
    };
    for (const Case& c : cases) {
        const TLayerHit h = list->Hit_Test(c.x, c.y);
        EXPECT_EQ(h.Seq, c.seq) << c.x << "," << c.y;
        EXPECT_EQ(h.Zone, c.zone) << c.x << "," << c.y;
        EXPECT_EQ(h.LayerID, 3 - c.seq);
    }
    EXPECT_EQ(list->Hit_Test(30, 3 * 58 + 10).LayerID, -1); // below the last row
}

TEST_F(LayerList, PressesSelectFlipLockOrEyeAndReportTheZone)
{
    fill(3);
    // Row 2 carries object 1, which is locked.
    press_at(*list, QPoint(10, 58 + 15));
    release_at(*list, QPoint(10, 58 + 15));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].Kind, lcSelect);
    EXPECT_EQ(changes[0].Src, 1);
    EXPECT_EQ(changes[0].Dst, -1);
    EXPECT_FALSE(changes[0].Lock);
    EXPECT_TRUE(changes[0].Visible);
    EXPECT_EQ(list->Selected_Row(), 2);

    click_at(*list, QPoint(10, 116 + 40)); // eye of row 3
    EXPECT_EQ(changes.back().Kind, lcSelect);
    EXPECT_FALSE(changes.back().Visible);
    EXPECT_EQ(list->Row(3)->Visible, 0);

    click_at(*list, QPoint(80, 25)); // text of row 1
    EXPECT_EQ(changes.back().Kind, lcRename);
    EXPECT_EQ(changes.back().Name, "obj2");

    const size_t before = changes.size();
    click_at(*list, QPoint(30, 3 * 58 + 20)); // no row there
    EXPECT_EQ(changes.size(), before);
    send_mouse(*list, QEvent::MouseButtonPress, QPoint(30, 30), Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(changes.size(), before);
}

TEST_F(LayerList, DownOnTheLastVisibleRowScrollsAndUpScrollsBack)
{
    fill(5);
    for (int i = 0; i < 3; ++i)
        key(Qt::Key_Down);
    EXPECT_EQ(list->Selected_Row(), 4);
    EXPECT_EQ(list->Top_Row(), 1);
    key(Qt::Key_Down);
    EXPECT_EQ(list->Selected_Row(), 5);
    EXPECT_EQ(list->Top_Row(), 2);
    EXPECT_EQ(changes.back().Src, 0); // row 5 is the bottom object
    key(Qt::Key_Down);                // at the end: nothing moves, the selection is reported again
    EXPECT_EQ(list->Selected_Row(), 5);
    EXPECT_EQ(changes.size(), 5u);
    key(Qt::Key_Home);
    EXPECT_EQ(list->Selected_Row(), 1);
    EXPECT_EQ(list->Top_Row(), 1);
    EXPECT_EQ(changes.size(), 6u); // Home reports once
    key(Qt::Key_End);
    EXPECT_EQ(list->Selected_Row(), 5);

    QWheelEvent up(QPointF(20, 20), QPointF(20, 20), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(list.get(), &up);
    EXPECT_EQ(list->Selected_Row(), 4);
}

TEST_F(LayerList, DeleteRemovesTheSelectedRowOnlyWhenAllowed)
{
    fill(4);
    key(Qt::Key_End);
    changes.clear();
    key(Qt::Key_Delete); // Layer_Delete is off
    EXPECT_EQ(list->Row_Count(), 4);
    EXPECT_TRUE(changes.empty());

    list->SetLayer_Delete(true);
    key(Qt::Key_Delete);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].Kind, lcDelete);
    EXPECT_EQ(changes[0].Src, 0);
    EXPECT_EQ(list->Row_Count(), 3);
    EXPECT_EQ(list->Selected_Row(), 3);

    for (int i = 0; i < 3; ++i)
        key(Qt::Key_Delete);
    EXPECT_EQ(list->Row_Count(), 0);
    changes.clear();
    key(Qt::Key_Delete); // empty list
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(list->Hit_Test(30, 30).LayerID, -1); // the placeholder is not hit
}

TEST_F(LayerList, SelectLayerWalksDownSilentlyAndFallsBackToTheLastRow)
{
    fill(5);
    list->Row_Select_Layer(2);
    EXPECT_EQ(list->Selected_Row(), 3);
    list->Rows_Clear();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].Kind, lcClear);
    EXPECT_EQ(changes[0].Src, -1);
    fill(5);
    list->Row_Select_Layer(42);
    EXPECT_EQ(list->Selected_Row(), 5);
    EXPECT_EQ(list->Top_Row(), 2);
    EXPECT_TRUE(changes.empty());
    list->Row_Select(9); // no such row
    EXPECT_EQ(list->Selected_Row(), 5);
}

TEST_F(LayerList, DraggingRowOneOntoRowThreeExchangesThem)
{
    fill(3);
    list->SetLayer_Move(true);
    press_at(*list, QPoint(30, 30));
    drag_to(*list, QPoint(40, 30)); // 10 pixels: no drag yet
    EXPECT_EQ(list->DragDrop()->Source(), nullptr);
    drag_to(*list, QPoint(30, 41));
    TDragDropImgSrc* src = list->DragDrop()->Source();
    ASSERT_NE(src, nullptr);
    EXPECT_EQ(src->HotSpot.X, 10);
    EXPECT_EQ(src->Picture.Width(), 50);
    changes.clear();

    // Another drag dropped on the list exchanges nothing.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/x.jpg")});
    QDragEnterEvent foreign_enter(QPoint(30, 130), Qt::CopyAction, &files, Qt::LeftButton, {});
    QApplication::sendEvent(list.get(), &foreign_enter);
    QDropEvent foreign(QPointF(30, 130), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.get(), &foreign);
    EXPECT_TRUE(changes.empty());

    std::unique_ptr<QMimeData> data(Drag_Mime_Data(src));
    std::vector<String> debug;
    list->OnDebug = [&](const String& s) { debug.push_back(s); };
    QDragEnterEvent enter(QPoint(30, 130), Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(list.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    ASSERT_FALSE(debug.empty());
    EXPECT_EQ(debug.back(), "Dbg::TObjLayerList,TDragDropImgSrc 30,130");
    QDragMoveEvent below(QPoint(30, 200), Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(list.get(), &below);
    EXPECT_FALSE(below.isAccepted()); // no row there
    QDropEvent drop(QPointF(30, 130), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.get(), &drop);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].Kind, lcSwap);
    EXPECT_EQ(changes[0].Src, 2);
    EXPECT_EQ(changes[0].Dst, 0);
    EXPECT_EQ(changes[0].Name, "obj0");
    EXPECT_EQ(list->Selected_Row(), 3);
    EXPECT_EQ(list->Row(1)->LayerID, 0);
    EXPECT_EQ(list->Row(1)->Name, "obj0");
    EXPECT_EQ(list->Row(3)->LayerID, 2);
    EXPECT_EQ(list->Row(3)->Kind, "Image");
    EXPECT_EQ(list->Row(3)->Icon->Image().pixel(25, 25), rgb(0x303030));
}

TEST_F(LayerList, OneRowDoesNotDrag)
{
    fill(1);
    list->SetLayer_Move(true);
    press_at(*list, QPoint(30, 30));
    drag_to(*list, QPoint(30, 60));
    EXPECT_EQ(list->DragDrop()->Source(), nullptr);
}

TEST_F(LayerList, PaintsSelectedRowFrameThumbnailsAndSeparators)
{
    fill(3);
    list->Row_Select(1);
    const QImage img = list->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(img.pixel(130, 30), rgb(9474192)); // selected row background
    EXPECT_EQ(img.pixel(130, 88), rgb(7368816)); // ordinary row
    EXPECT_EQ(img.pixel(20, 4), rgb(39422));     // outer frame on the thumbnail's corner
    EXPECT_EQ(img.pixel(21, 5), rgb(39422));     // inner frame
    EXPECT_EQ(img.pixel(45, 30), rgb(0x303030)); // row 1 thumbnail (object 2)
    EXPECT_EQ(img.pixel(45, 88), rgb(0x202020)); // row 2 thumbnail, unframed
    EXPECT_EQ(img.pixel(20, 62), rgb(0x202020));
    EXPECT_EQ(img.pixel(130, 58), rgb(0x454545)); // separator below row 1
    // The lock icons differ: row 2 is locked, row 3 is not, and both differ from the background.
    EXPECT_NE(img.copy(2, 58 + 13, 16, 16), img.copy(2, 116 + 13, 16, 16));
    EXPECT_NE(img.pixel(10, 58 + 13 + 8), rgb(7368816));
    // White text on the right.
    bool white = false;
    for (int x = 74; x < 125 && !white; ++x)
        for (int y = 4; y < 16 && !white; ++y)
            white = qRed(img.pixel(x, y)) > 200;
    EXPECT_TRUE(white);
}

// The third line of a row reads "Layer " and the layer id plus one: a row whose kind text is that caption
// paints the same pixels on its first line as the row of that layer paints on its third.
TEST_F(LayerList, ThirdLineNamesTheLayerByItsNumber)
{
    list->resize(140, 3 * 58 + 4);
    list->Rows_Clear();
    list->Row_Add(9, "", "", false, true, thumb(0x202020).get());
    list->Row_Add(1, "", "Layer 1", false, true, thumb(0x202020).get());
    list->Row_Add(0, "", "Layer 2", false, true, thumb(0x202020).get());
    list->Row_Select(3); // rows 1 and 2 on the same ground
    const QImage img = list->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const auto line = [&](int row, int k) { return img.copy(74, 58 * (row - 1) + 4 + 15 * k, 52, 13); };
    const auto inked = [](const QImage& band) {
        for (int y = 0; y < band.height(); ++y)
            for (int x = 0; x < band.width(); ++x)
                if (qRed(band.pixel(x, y)) > 200)
                    return true;
        return false;
    };
    ASSERT_TRUE(inked(line(1, 2)));
    EXPECT_EQ(line(1, 2), line(2, 0)) << "row 1 is layer 0: \"Layer 1\"";
    EXPECT_EQ(line(2, 2), line(1, 0)) << "row 2 is layer 1: \"Layer 2\"";
    EXPECT_NE(line(1, 2), line(2, 2));
}

} // namespace
