// The swatch grid: a click reports the cell (cell 0 the current colour again), a drag released above or
// left of the grid selects nothing, and a system colour shows the checkered empty cell.
#include <gtest/gtest.h>

#include <vector>

#include "SysColors.h"
#include "VCL_ColorRectPicker.h"
#include "Widget_Test_Support.h"

namespace {

TEST(ColorRectPicker, ClickReportsTheCellAndCellZeroRepeatsTheCurrentColour)
{
    TColorRectPicker g;
    EXPECT_EQ(g.size(), QSize(196, 40));
    std::vector<TColor> picked;
    click_at(g, {13 * 3 + 5, 5}); // without a handler nothing is selected
    EXPECT_EQ(g.ColorSelected(), clGray);
    g.OnColorSelect = [&](QObject*, TColor c) { picked.push_back(c); };
    click_at(g, {13 * 3 + 5, 5});
    click_at(g, {2, 2});
    EXPECT_EQ(picked, (std::vector<TColor>{0x00CEFF, 0x00CEFF}));
    EXPECT_EQ(g.ColorSelected(), 0x00CEFFu);
    EXPECT_EQ(g.Cell_Color(41), 0x00CEFFu);
}

TEST(ColorRectPicker, DragReleasedAboveOrLeftSelectsNothing)
{
    TColorRectPicker g;
    int picked = 0;
    g.OnColorSelect = [&](QObject*, TColor) { ++picked; };
    press_at(g, {20, 5});
    drag_to(g, {-3, 5});
    release_at(g, {-3, 5});
    press_at(g, {20, 5});
    drag_to(g, {20, -1});
    release_at(g, {20, -1});
    EXPECT_EQ(picked, 0);
    EXPECT_EQ(g.Cell_At(195, 39), -1); // row 2, column 14: cell 44 is past the last cell
    g.SetColorTotal(100);              // the table has 42 cells: more are never shown or hit
    EXPECT_EQ(g.Cell_At(195, 39), -1);
    EXPECT_EQ(g.Cell_At(13 * 11 + 2, 13 * 2 + 2), 41);
}

TEST(ColorRectPicker, SystemColourShowsTheCheckeredEmptyCell)
{
    TColorRectPicker g;
    g.SetColorSelected(clSysBtnFace);
    EXPECT_EQ(g.ColorSelected(), ColorRect_Empty);
    const QImage img = shot(g);
    EXPECT_EQ(img.pixel(3, 3), qRgb(0xCF, 0xCF, 0xCF));
    EXPECT_EQ(img.pixel(10, 3), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(10, 10), qRgb(0xCF, 0xCF, 0xCF));
    g.SetColorSelected(0x0000FF);
    EXPECT_EQ(shot(g).pixel(5, 5), qRgb(255, 0, 0));
}

} // namespace
