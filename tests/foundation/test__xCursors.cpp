// The cursor set: the resize arrow chosen for an angle, the numbers that share a picture, and cursors that
// carry their own picture and hot spot.
#include <QPixmap>
#include <QWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "_xCursors.h"

namespace {

TEST(Cursors, ResizeArrowForAngle)
{
    struct Case
    {
        float angle;
        int want;
    } cases[] = {{0, 132},   {360, 132},   {5, 132},   {5.1f, 133},   {45, 169},  {42, 136},
                 {48, 169},  {48.5f, 137}, {90, 141},  {135, 170},    {180, 150}, {225, 171},
                 {315, 172}, {-10, 167},   {355, 167}, {355.5f, 132}, {720, 132}, {-370, 167}};
    for (const Case& c : cases)
        EXPECT_EQ(Cur_Resize_For_Angle(c.angle), c.want) << c.angle;
    // Angles no stepping by 360 ever reaches: infinities and no number count as 0, a huge one by its
    // remainder.
    for (const float a : {INFINITY, -INFINITY, NAN})
        EXPECT_EQ(Cur_Resize_For_Angle(a), 132) << a;
    EXPECT_EQ(Cur_Resize_For_Angle(1e30f), Cur_Resize_For_Angle(std::fmod(1e30f, 360.0f) + 360.0f));
    EXPECT_EQ(Cur_Resize_For_Angle(-1e30f), Cur_Resize_For_Angle(std::fmod(-1e30f, 360.0f) + 360.0f));
}

TEST(Cursors, SeventyThreeNumbersShareFiftyThreePictures)
{
    std::set<std::string> names;
    for (int n = Cur_First; n <= Cur_Last; ++n) {
        const std::string name = Cur_Resource_Name(n);
        ASSERT_FALSE(name.empty()) << n;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 53u);
    EXPECT_STREQ(Cur_Resource_Name(150), Cur_Resource_Name(132));
    EXPECT_STREQ(Cur_Resource_Name(171), "Cur_Obj_Resize_045");
    EXPECT_STREQ(Cur_Resource_Name(99), "");
}

// Loaded as the program loads them: the pictures decode on a worker, and the first use waits for them.
TEST(Cursors, EveryNumberHasItsOwnPictureAndHotSpot)
{
    Cur_Load_Start();
    for (int n = Cur_First; n <= Cur_Last; ++n) {
        const QCursor c = Cur_Get(n);
        ASSERT_EQ(c.shape(), Qt::BitmapCursor) << n;
        EXPECT_EQ(c.pixmap().size(), QSize(32, 32)) << n;
    }
    EXPECT_EQ(Cur_Get(116).hotSpot(), QPoint(16, 16));
    EXPECT_EQ(Cur_Get(100).hotSpot(), QPoint(2, 2));
    EXPECT_EQ(Cur_Get(500).shape(), Qt::ArrowCursor);
    QWidget w;
    Cur_Set(&w, 129);
    EXPECT_EQ(w.cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(w.cursor().hotSpot(), QPoint(16, 16));
}

} // namespace
