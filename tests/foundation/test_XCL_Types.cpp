/*
 * Checks the range helpers on and just beyond both inclusive bounds, and the float-to-integer
 * makers on exact halves.
 */
#include "XCL_Types.h"

#include <gtest/gtest.h>

TEST(XclTypes, RangeChecksAndClamps)
{
    struct Case
    {
        int32_t v, lo, hi;
        bool in;
        int32_t clamped;
    };
    const Case cases[] = {{5, 0, 9, true, 5},
                          {0, 0, 9, true, 0},
                          {9, 0, 9, true, 9},
                          {-1, 0, 9, false, 0},
                          {10, 0, 9, false, 9}};
    for (const Case& c : cases) {
        EXPECT_EQ(Val_In_Range(c.v, c.lo, c.hi), c.in) << c.v;
        EXPECT_EQ(Val_Ensure_Range(c.v, c.lo, c.hi), c.clamped) << c.v;
    }
    EXPECT_TRUE(Val_In_Range_Float(0.5, 0, 1));
    EXPECT_FALSE(Val_In_Range_Float(1.0001, 0, 1));
    EXPECT_EQ(Val_Ensure_Range_Float(-3.5, -1, 1), -1);
}

TEST(XclTypes, MakersRoundTiesToEven)
{
    // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. Rounding them
    // away from zero would give 3, 4 and -3 instead.
    EXPECT_EQ(Geo_Point_Round(2.5f, 3.5f), (TPoint{2, 4}));
    EXPECT_EQ(Geo_Size_Round(-2.5f, 0.5f), (TPoint{-2, 0}));
    EXPECT_EQ(Geo_Float_Rect_To_Rect(Geo_Float_Rect(0.5f, 1.5f, 9.5f, 10.5f)), (TRect{0, 2, 10, 10}));
    const TFloatPoint f = Geo_Point_To_Float(TPoint{-3, 7});
    EXPECT_EQ(f.X, -3);
    EXPECT_EQ(f.Y, 7);
}
