/*
 * Runs one picture store through a chain of steps: bitmaps go in under ids, are read back as
 * copies, exchange ids and are dropped at the end. The steps share the store, so each swap decides
 * what the later ids must hold.
 */
#include "VCL_ImageArray.h"

#include "Pixel_Fixtures.h"

#include <gtest/gtest.h>

#include <memory>

TEST(ImageArray, StoresCopiesByIdAndClearsUnknownIdsToTheBackground)
{
    TImageArray arr;
    TBitmap a, b, out;
    make(a, 4, 3, [](int x, int y) { return argb(9, x * 10, y * 10, 7); });
    b.SetPixelFormat(pf24bit);
    b.SetSize(2, 2);
    arr.Put(5, a);
    arr.Put(5, a);
    arr.Put(6, b);
    EXPECT_EQ(arr.Count(), 2u) << "the same id twice keeps one copy";
    // Put converts the caller's own 24-bit bitmap to 32 bits.
    EXPECT_EQ(b.PixelFormat(), pf32bit);

    ASSERT_TRUE(arr.Get(5, out));
    EXPECT_TRUE(same(out, a));
    ASSERT_TRUE(arr.Get(6, out));
    EXPECT_EQ(ch(px(out, 1, 1), 3), 255) << "a copy of a 24-bit picture is opaque";

    make(out, 30, 30, [](int, int) { return argb(1, 2, 3, 4); });
    EXPECT_FALSE(arr.Get(77, out, 0x0000FF)); // red as 0x00BBGGRR
    ASSERT_EQ(out.Width(), 30);
    ASSERT_EQ(out.Height(), 30);
    EXPECT_EQ(px(out, 29, 29), argb(255, 255, 0, 0));

    EXPECT_FALSE(arr.Swap(5, 99));
    ASSERT_TRUE(arr.Get(5, out));
    EXPECT_TRUE(same(out, a)) << "a swap with an unknown id changes nothing";
    // This swap is carried out, yet it returns false just like the refused one above, so the
    // result cannot tell them apart; the picture now under id 6 does.
    EXPECT_FALSE(arr.Swap(5, 6));
    ASSERT_TRUE(arr.Get(6, out));
    EXPECT_TRUE(same(out, a));

    // The browser's cells go in without a copy and are drawn from the store itself.
    auto cell = std::make_unique<TBitmap>();
    cell->SetPixelFormat(pf24bit);
    cell->SetSize(3, 3);
    const TBitmap* own = cell.get();
    arr.Put(7, std::move(cell));
    EXPECT_EQ(arr.Picture(7), own);
    EXPECT_EQ(own->PixelFormat(), pf32bit);
    EXPECT_EQ(arr.Picture(8), nullptr);
    EXPECT_FALSE(arr.Swap(7, 5));
    EXPECT_EQ(arr.Picture(5), own) << "a swap moves the picture to the other id";

    arr.Clear();
    EXPECT_EQ(arr.Count(), 0u);
    EXPECT_FALSE(arr.Get(5, out));
}
