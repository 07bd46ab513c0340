// The list picker: selecting by index and by text, lines with a font face, the popup's rows under the
// mouse and its click that selects (with OnChange only for a new line), a click outside, and the placement
// near the screen's edges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VCL_PickerList.h"
#include "Widget_Test_Support.h"

namespace {

TEST(PickerList, IndexAndTextSelection)
{
    TPickerList p;
    EXPECT_EQ(p.size(), QSize(110, 28));
    EXPECT_EQ(p.GetText(), "0");
    p.SetItemIndex(4);
    EXPECT_EQ(p.ItemIndex(), -1);
    EXPECT_EQ(p.GetText(), "");
    p.SetItems({"Lines", " Symbols :: NanumGothic", "Shapes"});
    EXPECT_EQ(p.ItemIndex(), 0);
    p.SetText("  symbols ");
    EXPECT_EQ(p.ItemIndex(), 1);
    EXPECT_EQ(p.GetText(), "Symbols");
    p.SetText("Nothing like it");
    EXPECT_EQ(p.ItemIndex(), 1);
    p.SetItemIndex(2);
    EXPECT_EQ(p.GetText(), "Shapes");
    p.SetItems({"a", "b", "A "}); // the last line equal to the first is selected
    EXPECT_EQ(p.ItemIndex(), 2);
    p.SetItems({});
    EXPECT_EQ(p.ItemIndex(), -1);
    EXPECT_EQ(p.GetText(), "");
}

TEST(PickerList, LineWithAFaceShowsOnlyItsDisplayPart)
{
    String display, face;
    PickerList_Split("Title :: UnBatang", display, face);
    EXPECT_EQ(display, "Title");
    EXPECT_EQ(face, "UnBatang");
    PickerList_Split(" Plain ", display, face);
    EXPECT_EQ(display, "Plain");
    EXPECT_EQ(face, "");
}

TEST(PickerList, PopupRowsAreWrittenInTheirLinesFace)
{
    auto rows_with = [](const String& face_line) {
        TPickerList p;
        p.SetItems({"Wg", face_line});
        p.Popup()->resize(110, 48);
        p.Popup()->SetItemIndex(-1);
        return p.Popup()->Rows_Image().copy(0, 24, 110, 23);
    };
    const QImage serif = rows_with("Wg :: DejaVu Serif");
    const QImage mono = rows_with("Wg :: DejaVu Sans Mono");
    EXPECT_NE(serif, mono);
    EXPECT_EQ(rows_with("Wg :: DejaVu Serif"), serif);
    TPickerList p;
    p.SetItems({"Title :: DejaVu Serif"});
    EXPECT_EQ(p.GetText(), "Title"); // the button shows only the display part
}

TEST(PickerList, PopupRowClickSelectsAndReportsOnlyANewLine)
{
    QWidget form;
    TPickerList* p = new TPickerList(&form);
    p->SetItems({"zero", "one", "two"});
    std::vector<std::pair<int, std::string>> changes;
    p->OnChange = [&](QObject*, int i, const String& t) { changes.emplace_back(i, t); };
    form.show();
    press_at(*p, {10, 10});
    TplList* list = p->Popup();
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(p->State(), plsPressed);
    EXPECT_EQ(list->size(), QSize(110, 72));
    EXPECT_EQ(list->ItemIndex(), 0); // starts at the current selection
    hover_at(*list, {20, 53});
    EXPECT_EQ(list->ItemIndex(), 2);
    const QImage rows = list->Rows_Image();
    EXPECT_EQ(rows.pixel(100, 60), qRgb(0x40, 0x65, 0xCB)); // the hot row
    EXPECT_EQ(rows.pixel(100, 30), qRgb(255, 255, 255));
    EXPECT_EQ(rows.pixel(0, 30), qRgb(0x25, 0x28, 0x2E)); // the frame
    click_at(*list, {20, 53});
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(changes, (std::vector<std::pair<int, std::string>>{{2, "two"}}));
    EXPECT_EQ(p->State(), plsNormal);
    press_at(*p, {10, 10});
    click_at(*list, {20, 53}); // the selected row again: closes, no event
    EXPECT_EQ(changes.size(), 1u);
    press_at(*p, {10, 10});
    click_at(*list, {20, 500}); // outside
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(p->ItemIndex(), 2);
    EXPECT_EQ(changes.size(), 1u);
}

TEST(PickerList, PopupOpensAboveNearTheBottomAndLeftNearTheRight)
{
    // A 96-pixel list under a 28-pixel button at (100, 740) of a 1024 x 768 screen goes above it.
    TPoint p = TPickerList::Popup_Pos(Point(100, 740), 110, 96, 110, 28, 100, 1024, 768, true);
    EXPECT_EQ(p.X, 100);
    EXPECT_EQ(p.Y, 740 - 96 - 28);
    // Too tall for either side: to the top, beside the button.
    p = TPickerList::Popup_Pos(Point(100, 100), 110, 900, 110, 28, 100, 1024, 768, true);
    EXPECT_EQ(p.Y, 10);
    EXPECT_EQ(p.X, 210);
    p = TPickerList::Popup_Pos(Point(950, 100), 110, 96, 110, 28, 950, 1024, 768, true);
    EXPECT_EQ(p.X, 950 - 110);
    p = TPickerList::Popup_Pos(Point(950, 100), 110, 96, 110, 28, 950, 1024, 768, false);
    EXPECT_EQ(p.X, 950);
}

TEST(PickerList, HoverShowsTheOverFaceUntilReleasedInside)
{
    TPickerList p;
    hover_at(p, {5, 5});
    EXPECT_EQ(p.State(), plsOver);
    hover_at(p, {500, 5});
    EXPECT_EQ(p.State(), plsNormal);
}

} // namespace
