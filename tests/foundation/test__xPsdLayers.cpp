// The layer table: 319 layers fit after a reset, the 320th is refused, and each slot keeps its own copy of
// the bitmap with the rectangle it covers.
#include <gtest/gtest.h>

#include "Graphics.h"
#include "_xGraphics.h"
#include "_xPsdLayers.h"

namespace {

TEST(PsdLayers, HoldsThreeHundredNineteenLayersAndRefusesMore)
{
    Psd_Reset();
    TBitmap* b = nullptr;
    Bmp_New_Fill(b, 3, 2, 0xFF112233);
    for (int i = 0; i < 319; ++i)
        ASSERT_TRUE(Psd_Add_Layer(i, 10, b)) << i;
    EXPECT_FALSE(Psd_Add_Layer(0, 0, b));
    EXPECT_EQ(Psd_Layer_Count(), 319);
    EXPECT_EQ(Psd_Layer(318).Rect, Rect(318, 10, 321, 12));
    Psd_Reset();
    EXPECT_EQ(Psd_Layer_Count(), 0);
    EXPECT_TRUE(Psd_Add_Layer(0, 0, b));
    Bmp_Free(b);
    Psd_Reset();
}

TEST(PsdLayers, SlotsKeepTheirOwnCopyAndResetSwitchesTheRenderOff)
{
    Psd_Reset();
    Psd_Render.Active = 1;
    Psd_Render.Name = "page";
    TBitmap* b = nullptr;
    Bmp_New_Fill(b, 4, 4, 0xFF0000FF);
    ASSERT_TRUE(Psd_Add_Layer(-2, 5, b));
    Bmp_Fill_Rect(b, Rect(0, 0, 3, 3), 0xFF00FF00);
    const TPSDLayer& l = Psd_Layer(0);
    ASSERT_NE(l.Bitmap, nullptr);
    ASSERT_NE(l.Bitmap, b);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(l.Bitmap->ScanLine(0))[0], 0xFF0000FFu);
    EXPECT_EQ(l.Flag1, 1);
    EXPECT_FALSE(Psd_Add_Layer(0, 0, nullptr));
    Bmp_Free(b);
    Psd_Reset();
    EXPECT_EQ(Psd_Render.Active, 0);
    EXPECT_TRUE(Psd_Render.Name.empty());
}

} // namespace
