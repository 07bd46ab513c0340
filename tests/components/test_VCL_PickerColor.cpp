// The colour picker button and its 112-colour popup: nearest-colour selection, index clamping, popup
// picking by mouse, placement and the faces of the styles.
#include <gtest/gtest.h>

#include <vector>

#include "SysColors.h"
#include "VCL_PickerColor.h"
#include "Widget_Test_Support.h"

namespace {

TEST(PickerColor, NearestPaletteColourWithTheLowestIndexAmongEquals)
{
    TPickerColor p;
    EXPECT_EQ(p.SelIndex(), 111);
    EXPECT_EQ(p.GetSelColor(), 0x26007Au);
    p.SetSelColor(0x241CED); // at 16 and 64
    EXPECT_EQ(p.SelIndex(), 16);
    p.SetSelColor(0x0000FE);
    EXPECT_EQ(p.SelIndex(), 0);
    p.SetSelColor(0x000001);
    EXPECT_EQ(p.SelIndex(), 31);
    p.SetSelColor(0xFF000000); // a system colour resolves to its RGB first (scroll bar grey C8C8C8)
    EXPECT_EQ(PickerColor_Palette[p.SelIndex()], 0xCCCCCCu);
    for (int v : {-1, 200, 112}) {
        p.SetSelIndex(v);
        EXPECT_EQ(p.SelIndex(), 111) << v;
    }
}

TEST(PickerColor, PopupCellClickSetsTheIndexAndReportsIt)
{
    QWidget form;
    TPickerColor* p = new TPickerColor(&form);
    std::vector<int> changes;
    p->OnChange = [&](QObject*, int i, TColor c) {
        changes.push_back(i);
        EXPECT_EQ(c, PickerColor_Palette[i]);
    };
    form.show();
    press_at(*p, {5, 5});
    TpcColor* pop = p->Popup();
    ASSERT_TRUE(pop->isVisible());
    EXPECT_EQ(pop->size(), QSize(193, 85));
    hover_at(*pop, {12 * 3 + 5, 12 * 2 + 5});
    EXPECT_EQ(pop->SelIndex(), 35);
    hover_at(*pop, {192, 5}); // outside the counted area: unchanged
    EXPECT_EQ(pop->SelIndex(), 35);
    const QImage cells = pop->Cells_Image();
    EXPECT_EQ(cells.pixel(12 * 3, 12 * 2 + 5), qRgb(255, 255, 255)); // the hot cell's white outline
    EXPECT_EQ(cells.pixel(12 * 5, 12 * 2 + 5), qRgb(0, 0, 0));
    click_at(*pop, {12 * 3 + 5, 12 * 2 + 5});
    EXPECT_FALSE(pop->isVisible());
    EXPECT_EQ(p->SelIndex(), 35);
    EXPECT_EQ(changes, (std::vector<int>{35}));
    EXPECT_EQ(p->State(), pcsNormal);
}

TEST(PickerColor, PopupPlacementKeepsItOnTheScreen)
{
    TPoint p = TPickerColor::Popup_Pos(Point(100, 700), 57, 25, 100, 1024, 768);
    EXPECT_EQ(p.Y, 700 - 85 - 25);
    p = TPickerColor::Popup_Pos(Point(900, 100), 57, 25, 900, 1024, 768);
    EXPECT_EQ(p.X, 900 + 57 - 193);
    EXPECT_EQ(p.Y, 100);
}

TEST(PickerColor, StylesChangeTheFaceAndTheSample)
{
    TPickerColor p;
    EXPECT_EQ(p.size(), QSize(57, 25));
    p.SetSelIndex(0); // red
    p.SetStyle(pcsSolidSmall);
    const QImage img = shot(p);
    EXPECT_EQ(p.size(), QSize(38, 25));
    EXPECT_EQ(img.pixel(10, 10), qRgb(255, 0, 0));
    EXPECT_NE(img.pixel(25, 10), qRgb(255, 0, 0));
}

} // namespace
