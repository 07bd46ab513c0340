// The colour picker button and its popup: which part of the button opens the popup or clicks, the drop
// events, the popup's layout, colour-to-cell rule, comb and grey cells, keyboard navigation, picking by
// mouse in the cells and the custom area, and closing with or without applying.
#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "SysColors.h"
#include "VCL_ColorPicker.h"
#include "Widget_Test_Support.h"

namespace {

// Each test gets a new form with one picker button, the popup that belongs to that button, and
// counters fed by the button's events. Tests drive the button or the popup with simulated input,
// then compare the counters with the state both objects report. The popup can be asked for its
// layout and sent keys without being opened.
struct PickerFixture : ::testing::Test
{
    QWidget form;
    TColorPicker* b = new TColorPicker(&form);
    // This initialiser reads b, so pop must stay declared after it.
    TColorPopup* pop = b->Popup();
    int clicks = 0, changes = 0, defaults = 0, dropped = 0;
    void SetUp() override
    {
        b->move(50, 50);
        b->OnClick = [this](QObject*) { ++clicks; };
        b->OnChange = [this](QObject*) { ++changes; };
        b->OnDefaultSelect = [this](QObject*) { ++defaults; };
        b->OnDropChanged = [this](QObject*) { ++dropped; };
        form.resize(300, 200);
        form.show();
    }
    QPoint centre_of(int cell) const { return pop->Cell_Rect(cell).center(); }
};

TEST_F(PickerFixture, DropDownPartOpensThePopupAndTheMainPartClicks)
{
    // The default button is 45 pixels wide. The tests use x = 40 for the drop-down part at the
    // right and x = 10 for the main part.
    EXPECT_EQ(b->size(), QSize(45, 22));
    press_at(*b, {40, 10});
    EXPECT_TRUE(b->Dropped_Down());
    // The press alone opens the popup; the release that follows must neither close it nor count as
    // a click.
    EXPECT_TRUE(pop->isVisible());
    release_at(*b, {40, 10});
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(dropped, 1);
    b->Set_Dropped_Down(false);
    EXPECT_FALSE(pop->isVisible());
    click_at(*b, {10, 10});
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(b->Dropped_Down());
    press_at(*b, {10, 10});
    release_at(*b, {10, 100}); // released outside: no click
    EXPECT_EQ(clicks, 1);
}

TEST_F(PickerFixture, GroupedButtonsStayDownOneAtATime)
{
    TColorPicker* other = new TColorPicker(&form);
    other->move(150, 50);
    other->show();
    b->SetGroupIndex(1);
    other->SetGroupIndex(1);
    click_at(*b, {10, 10});
    EXPECT_TRUE(b->Down());
    EXPECT_EQ(b->State(), bsExclusive);
    click_at(*other, {10, 10});
    EXPECT_TRUE(other->Down());
    EXPECT_FALSE(b->Down());
    click_at(*other, {10, 10}); // the last down button stays down without AllowAllUp
    EXPECT_TRUE(other->Down());
    other->SetAllowAllUp(true);
    click_at(*other, {10, 10});
    EXPECT_FALSE(other->Down());
    EXPECT_EQ(clicks, 1); // b's click; the other button has no handler
    TColorPicker lone(&form);
    lone.SetDown(true); // without a group a button is never down
    EXPECT_FALSE(lone.Down());
}

TEST_F(PickerFixture, APopupClosedByTheWindowSystemLeavesTheButtonUp)
{
    b->Set_Dropped_Down(true);
    // Hiding the widget directly goes past Set_Dropped_Down, so the button has to learn of the
    // closing from the popup itself.
    pop->hide(); // as when another window is activated
    EXPECT_FALSE(b->Dropped_Down());
    EXPECT_EQ(b->State(), bsUp);
    // One event comes from opening and one from the closing that the button did not start.
    EXPECT_EQ(dropped, 2);
}

TEST_F(PickerFixture, RefusedDropChangeKeepsThePopupClosed)
{
    // The handler answers through the reference. A refusal must take effect before the popup is
    // shown and before OnDropChanged is raised.
    b->OnDropChanging = [](QObject*, bool& allowed) { allowed = false; };
    press_at(*b, {40, 10});
    EXPECT_FALSE(b->Dropped_Down());
    EXPECT_FALSE(pop->isVisible());
    EXPECT_EQ(dropped, 0);
}

TEST_F(PickerFixture, SameSelectionColourRaisesNothing)
{
    // Black, 0, is the colour a new button starts with, so this assignment changes nothing.
    b->SetSelectionColor(0);
    EXPECT_EQ(changes, 0);
    b->SetSelectionColor(0x00FF00);
    EXPECT_EQ(changes, 1);
}

TEST_F(PickerFixture, ArrowSitsAtTheDropDownPartsCentre)
{
    b->SetDropDownWidth(13);
    b->resize(36, 22);
    // The drop-down part starts at 36 - 13 = 23, which puts the arrow at x = 26; y is half the
    // height, 22 / 2 = 11.
    EXPECT_EQ(b->Arrow_Origin(), QPoint(23 + 9 - 6, 11));
}

TEST_F(PickerFixture, NoColourWithASunkenIndicatorShowsTheCheckeredSample)
{
    b->SetIndicatorBorder(ibSunken);
    b->SetSelectionColor(clNone);
    const QRect ind = b->Indicator_Rect();
    const QImage img = shot(*b);
    // Both samples are taken 2 pixels in from the indicator's corners to stay clear of the border.
    // They fall on different squares of the pattern, one grey and one white.
    EXPECT_EQ(img.pixel(ind.left() + 2, ind.top() + 2), qRgb(0xCF, 0xCF, 0xCF));
    EXPECT_EQ(img.pixel(ind.right() - 2, ind.top() + 2), qRgb(255, 255, 255));
    b->SetSelectionColor(0x0000FF);
    // A real colour replaces the pattern; 0x0000FF is red because TColor keeps red in the low
    // byte.
    EXPECT_EQ(shot(*b).pixel(ind.center()), qRgb(255, 0, 0));
}

TEST_F(PickerFixture, FlatTransparentButtonPaintsNoBackgroundUntilTheMouseEnters)
{
    form.setStyleSheet("background: rgb(0, 200, 0)");
    form.setAutoFillBackground(true);
    b->SetFlat(true);
    const QPoint corner = b->pos() + QPoint(1, 1);
    // The whole form is painted here, not just the button, because only then can the form's green
    // show through the transparent button.
    EXPECT_EQ(shot(form).pixel(corner), qRgb(0, 200, 0));
    // The enter event is sent directly, so the test does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(b->mapToGlobal(QPoint(5, 5))));
    QApplication::sendEvent(b, &enter);
    // This samples the button's outermost pixel, where the edge is drawn, and not the (1, 1)
    // corner used above.
    EXPECT_NE(shot(form).pixel(b->pos()), qRgb(0, 200, 0)); // the raised edge
}

TEST_F(PickerFixture, GlyphKeyColourIsTransparentAndADisabledGlyphIsEmbossed)
{
    TBitmap glyph;
    glyph.SetPixelFormat(pf24bit);
    glyph.SetSize(8, 8);
    glyph.Canvas()->FillRect(Rect(0, 0, 8, 8), 0xFF00FF); // the key colour, bottom-left
    glyph.Canvas()->FillRect(Rect(2, 2, 6, 6), 0x0000FF); // a red square
    b->resize(60, 22);
    b->SetGlyph(glyph);
    QImage img = shot(*b);
    // The whole button is searched, so the test holds wherever the layout places the glyph.
    bool red = false, key = false;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            red |= img.pixel(x, y) == qRgb(255, 0, 0);
            key |= img.pixel(x, y) == qRgb(255, 0, 255);
        }
    EXPECT_TRUE(red);
    EXPECT_FALSE(key);
    b->SetEnabled(false);
    img = shot(*b);
    red = false;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            red |= img.pixel(x, y) == qRgb(255, 0, 0);
    // Embossing replaces the glyph's own colours, so not one pure red pixel may remain.
    EXPECT_FALSE(red);
}

// An action whose list has a picture gives a button without a glyph that picture, on fuchsia (the key colour,
// so it does not show), with the action's caption; a click runs the action when the button has no OnClick.
// A button that has a glyph keeps it.
TEST_F(PickerFixture, AnActionsImageBecomesTheGlyph)
{
    TBitmap picture;
    picture.SetPixelFormat(pf32bit);
    picture.SetSize(6, 6);
    picture.Image().fill(Qt::transparent);
    picture.Canvas()->FillRect(Rect(1, 1, 5, 5), 0x00C000); // green, opaque
    picture.Canvas()->Release();
    // The list's cells are 10 x 10 and the picture only 6 x 6, so the glyph must have the size of
    // the cell, with the part beyond the picture filled with the key colour.
    TCustomImageList images(10, 10);
    images.Add(picture);
    TActionList list;
    list.Images = &images;
    TCustomAction action;
    // The button reaches the picture through the action: its ActionList gives the Images, and
    // ImageIndex picks the entry.
    action.ActionList = &list;
    action.ImageIndex = 0;
    action.Caption = "Fill";
    int runs = 0;
    action.OnExecute = [&](TBasicAction*) { ++runs; };
    b->resize(80, 22);
    b->SetAction(&action);
    ASSERT_EQ(b->Glyph().Width(), 10);
    ASSERT_EQ(b->Glyph().Height(), 10);
    // The opaque square covers pixels 1 to 4 of the picture. (3, 3) is inside it, (0, 0) is a
    // transparent pixel of the picture, and (8, 8) lies beyond the picture in the cell.
    EXPECT_EQ(b->Glyph().Image().pixel(3, 3), qRgb(0, 192, 0));
    EXPECT_EQ(b->Glyph().Image().pixel(0, 0), qRgb(255, 0, 255));
    EXPECT_EQ(b->Glyph().Image().pixel(8, 8), qRgb(255, 0, 255));
    EXPECT_EQ(b->Caption(), QStringLiteral("Fill"));
    const QImage img = shot(*b);
    bool green = false, key = false;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            green |= img.pixel(x, y) == qRgb(0, 192, 0);
            key |= img.pixel(x, y) == qRgb(255, 0, 255);
        }
    EXPECT_TRUE(green);
    EXPECT_FALSE(key);
    // The fixture's handler has to go first, because a button with an OnClick of its own does not
    // run the action.
    b->OnClick = nullptr;
    click_at(*b, {10, 10});
    EXPECT_EQ(runs, 1);

    TColorPicker other(&form);
    TBitmap own;
    own.SetPixelFormat(pf24bit);
    own.SetSize(4, 4);
    own.Canvas()->FillRect(Rect(0, 0, 4, 4), 0x0000FF);
    // The glyph is set before the action; a width of 4 afterwards, not 10, shows that the action's
    // picture did not replace it.
    other.SetGlyph(own);
    other.SetAction(&action);
    EXPECT_EQ(other.Glyph().Width(), 4) << "a glyph of its own stays";
}

TEST_F(PickerFixture, AltWithTheCaptionsLetterClicks)
{
    b->SetCaption("&Border");
    form.activateWindow();
    // Shortcuts need an active window. The assertion stops the test here, so that a window that
    // never became active is not mistaken for a shortcut that does not work.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // The key goes to the form, not to the button, so the caption's letter must work without the
    // button having the focus.
    QTest::keyClick(&form, Qt::Key_B, Qt::AltModifier);
    EXPECT_EQ(clicks, 1);
    b->SetEnabled(false);
    QTest::keyClick(&form, Qt::Key_B, Qt::AltModifier);
    EXPECT_EQ(clicks, 1);
}

TEST_F(PickerFixture, LayoutOfThePlainPopup)
{
    EXPECT_EQ(pop->Comb_Radius(), 63);
    EXPECT_EQ(pop->Hex_Size(), 11);
    // Eight columns of 18 make 144, plus 4 and 16 gives a width of 164; twenty rows of 18 plus 8
    // give a height of 368.
    EXPECT_EQ(pop->Bounds(), QRect(0, 0, 8 * 18 + 4 + 16, 20 * 18 + 8));
    // Cell 9 is row 1, column 1, as a row holds eight cells. Its corner is (28, 22), one cell of
    // 18 away from cell 0 at (10, 4).
    EXPECT_EQ(pop->Cell_Rect(9), QRect(18 + 2 + 8, 18 + 4, 18, 18));
    // These are the first cell, one inside the grid, and both ends of the last row, which starts
    // at 19 x 8 = 152.
    for (int cell : {0, 9, 152, 159})
        EXPECT_EQ(pop->Item_At(centre_of(cell)), cell) << cell;
    // The first column starts at x = 10, so x = 3 is in the margin.
    EXPECT_EQ(pop->Item_At({3, 50}), -1);
    pop->SetShowSystemColors(true);
    // The system colours continue the numbering after the 160 fixed cells, from 160 to 184 in this
    // check.
    EXPECT_EQ(pop->Item_At(centre_of(160)), 160);
    EXPECT_EQ(pop->Item_At(centre_of(184)), 184);
}

TEST_F(PickerFixture, ColourToCellRule)
{
    pop->Set_Color(clWhite);
    EXPECT_EQ(pop->Selected(), 152);
    pop->Set_Color(0x123457);
    // A colour found in neither the cells, the comb nor the greys selects nothing.
    EXPECT_EQ(pop->Selected(), -1);
    pop->Set_Color(clDefault);
    EXPECT_EQ(pop->Selected(), ColorPopup_Default);
    pop->SetShowSystemColors(true);
    pop->Set_Color(clBtnShadow);
    // The system cells follow the order of the system colour numbers: button shadow is number 16,
    // so its cell is 160 + 16.
    EXPECT_EQ(pop->Selected(), 176);
    pop->Set_Color(0x969696); // 150 = (16 - 6) * 15: grey cell 6
    EXPECT_EQ(pop->Selected(), ColorPopup_Custom);
    // The sign tells the two custom areas apart: greys are negative, comb cells positive. Both
    // count from 1, so that cell 0 of either still differs from 0.
    EXPECT_EQ(pop->Custom_Pick(), -(6 + 1));
    pop->Set_Color(0xFF00FF); // the magenta corner of the comb
    EXPECT_EQ(pop->Selected(), ColorPopup_Custom);
    EXPECT_GT(pop->Custom_Pick(), 0);
}

TEST_F(PickerFixture, CombAndGreyCells)
{
    const TCombArray& comb = pop->Comb();
    // One centre cell plus six rings of 6, 12, up to 36 cells make 1 + 126 = 127.
    ASSERT_EQ(comb.size(), 127u);
    EXPECT_EQ(comb[0].Color, 0xFFFFFFu);
    // The array runs sector by sector, with n cells of ring n in each. After the centre, rings 1
    // to 5 of sector 0 take 15 places, so ring 6 starts at index 16.
    EXPECT_EQ(comb[16].Color, 0xFF00FFu); // sector 0, ring 6, cell 0: the magenta corner
    EXPECT_EQ(comb[16].X, 55);            // 63 cos 30
    EXPECT_EQ(comb[16].Y, 0);
    const TCombArray& greys = pop->Greys();
    ASSERT_EQ(greys.size(), 17u);
    // The cells at the two ends stand alone at y = 11, while the fifteen between them alternate
    // between the rows at y = 6 and y = 14.
    EXPECT_EQ(greys[0].X, 11);
    EXPECT_EQ(greys[1].X, 33);
    EXPECT_EQ(greys[1].Y, 6);
    EXPECT_EQ(greys[2].Y, 14);
    EXPECT_EQ(greys[15].X, 103);
    EXPECT_EQ(greys[16].X, 124);
    EXPECT_EQ(greys[16].Y, 11);
    // The grey rule gives (16 - 1) x 15 = 225, which is 0xE1, for cell 1.
    EXPECT_EQ(greys[1].Color, 0xE1E1E1u);
}

TEST_F(PickerFixture, KeysWalkTheCellsAndExitAtTheTop)
{
    // Cell 7 ends the top row, so there is no cell above it and Up must leave the grid.
    pop->Set_Color(0x635115); // cell 7
    ASSERT_EQ(pop->Selected(), 7);
    pop->Key(Qt::Key_Up);
    EXPECT_EQ(pop->Hovered(), 159); // no buttons: the last cell
    pop->Set_Hovered(-1);
    // A caption makes the custom button exist, and from then on it takes part in the walk, ahead
    // of the last cell.
    b->SetCustomText("&More...");
    pop->Key(Qt::Key_Up);
    EXPECT_EQ(pop->Hovered(), ColorPopup_Custom);
    pop->Key(Qt::Key_Down);
    EXPECT_EQ(pop->Hovered(), 0);
    pop->Key(Qt::Key_Left);
    EXPECT_EQ(pop->Hovered(), ColorPopup_Custom);
    b->SetDefaultText("Automatic");
    pop->Set_Hovered(8);
    pop->Key(Qt::Key_Left);
    EXPECT_EQ(pop->Hovered(), 7);
    pop->Key(Qt::Key_Right);
    pop->Key(Qt::Key_Right);
    EXPECT_EQ(pop->Hovered(), 9);
    // With both buttons present the walk is a ring: the last cell, the custom button, the default
    // button, then the cells again.
    pop->Set_Hovered(159);
    pop->Key(Qt::Key_Right);
    EXPECT_EQ(pop->Hovered(), ColorPopup_Custom);
    pop->Key(Qt::Key_Right);
    EXPECT_EQ(pop->Hovered(), ColorPopup_Default);
    pop->Key(Qt::Key_Up);
    EXPECT_EQ(pop->Hovered(), ColorPopup_Custom);
    pop->Set_Hovered(3);
    pop->Key(Qt::Key_Up);
    // The same step up from the top row led to the custom button while there was no default
    // button.
    EXPECT_EQ(pop->Hovered(), ColorPopup_Default);
}

TEST_F(PickerFixture, EnterWithNothingHoveredFiresTheDefaultEventAndCloses)
{
    b->Set_Dropped_Down(true);
    // Clearing the hover leaves Return no cell to apply, so it raises the default event instead.
    pop->Set_Hovered(-1);
    pop->Key(Qt::Key_Return);
    EXPECT_EQ(defaults, 1);
    EXPECT_FALSE(b->Dropped_Down());
    b->Set_Dropped_Down(true);
    pop->Set_Hovered(152);
    // Space applies the hovered cell as Return would; cell 152 is white.
    pop->Key(Qt::Key_Space);
    EXPECT_EQ(b->SelectionColor(), 0xFFFFFFu);
}

TEST_F(PickerFixture, ClickOnACellAppliesAndAClickOutsideChangesNothing)
{
    b->Set_Dropped_Down(true);
    hover_at(*pop, centre_of(159));
    click_at(*pop, centre_of(159));
    EXPECT_FALSE(b->Dropped_Down());
    EXPECT_EQ(b->SelectionColor(), 0u);
    EXPECT_EQ(changes, 0); // black was already the colour
    b->Set_Dropped_Down(true);
    click_at(*pop, centre_of(152));
    EXPECT_EQ(b->SelectionColor(), 0xFFFFFFu);
    b->Set_Dropped_Down(true);
    // The position is relative to the popup, so negative values lie outside it. The press alone
    // closes it, without a release.
    press_at(*pop, {-20, -20});
    EXPECT_FALSE(b->Dropped_Down());
    EXPECT_EQ(b->SelectionColor(), 0xFFFFFFu);
}

TEST_F(PickerFixture, CustomAreaBrightnessBarStaysOpenAndCombDragApplies)
{
    b->SetCustomText("Custom");
    b->Set_Dropped_Down(true);
    click_at(*pop, pop->Custom_Rect().center()); // enlarges the popup, stays open
    ASSERT_TRUE(b->Dropped_Down());
    EXPECT_EQ(pop->Selected(), ColorPopup_Custom);
    // Bounds covers only the plain popup, so the real height exceeds it once the custom area is
    // open.
    EXPECT_GT(pop->height(), pop->Bounds().height());
    const QRect bar = pop->Bar_Rect();
    press_at(*pop, {bar.left() + 3, bar.top() + 2});
    drag_to(*pop, {bar.left() + 3, bar.bottom() + 10}); // below the bar, still in the popup: brightness 0
    release_at(*pop, {bar.left() + 3, bar.bottom() + 10});
    // Releasing the brightness bar only recolours the comb. A release on a comb cell, further
    // down, applies the colour and closes the popup.
    EXPECT_TRUE(b->Dropped_Down());
    EXPECT_EQ(pop->Brightness(), 0.0f);
    const TCombArray& comb = pop->Comb();
    EXPECT_EQ(comb[0].Color, 0u);
    EXPECT_EQ(comb[16].Color, 0xFF00FFu); // the corners stay pure
    const QRect c = pop->Comb_Rect();
    // The X and Y of a comb cell are offsets from this centre, which is why the corner further
    // down is found by adding them to it.
    const QPoint centre(c.left() + pop->Comb_Radius(), c.top() + pop->Comb_Radius());
    press_at(*pop, centre);
    release_at(*pop, centre);
    EXPECT_FALSE(b->Dropped_Down());
    EXPECT_EQ(b->SelectionColor(), 0u);
    // Comb cell 0 is stored as 1, since picks count from 1.
    EXPECT_EQ(pop->Custom_Pick(), 1);
    b->Set_Dropped_Down(true); // black is cell 159 now: back to the custom area through its button
    EXPECT_EQ(pop->Selected(), 159);
    click_at(*pop, pop->Custom_Rect().center());
    const QPoint corner = centre + QPoint(comb[16].X, comb[16].Y);
    press_at(*pop, corner);
    release_at(*pop, corner);
    EXPECT_EQ(b->SelectionColor(), 0xFF00FFu);
}

TEST_F(PickerFixture, APopupTallerThanTheRoomAboveStaysOnTheScreen)
{
    const QRect screen = b->screen()->geometry();
    // With the button at half the screen's height, the enlarged popup with system colours has too
    // little room on either side.
    form.resize(300, screen.height() / 2 + 50);
    b->move(50, screen.height() / 2);
    b->SetCustomText("Custom");
    b->SetShowSystemColors(true);
    b->Set_Dropped_Down(true);
    click_at(*pop, pop->Custom_Rect().center()); // custom mode: fits neither below nor above the button
    const int top = b->mapToGlobal(QPoint(0, 0)).y();
    // These two assertions prove that the popup fits neither above nor below on this screen;
    // without that the position checked next would mean nothing.
    ASSERT_GT(pop->height(), top);
    ASSERT_GT(top + b->height() + pop->height(), screen.height());
    EXPECT_EQ(pop->y(), screen.height() - pop->height()); // on the screen, over the button
}

TEST_F(PickerFixture, HintsNameCellsAndTheBrightness)
{
    // Hint numbers count from 1 and have three digits, so cell 0 is Color001.
    EXPECT_EQ(pop->Hint_At(centre_of(0)), "Color001");
    EXPECT_EQ(pop->Hint_At(centre_of(159)), "Color160");
    b->SetDefaultText("Auto");
    // The handler leaves the text empty for every cell but the default one, and an empty answer
    // keeps the built-in hint, as cells 176 and 5 show.
    b->OnHint = [](QObject*, int cell, String& h) { h = cell == ColorPopup_Default ? "use default" : ""; };
    EXPECT_EQ(pop->Hint_At(pop->Default_Rect().center()), "use default");
    pop->SetShowSystemColors(true);
    EXPECT_EQ(pop->Hint_At(centre_of(176)), "system color: button shadow");
    b->SetShowHint(true);
    b->Set_Dropped_Down(true);
    hover_at(*pop, centre_of(5));
    EXPECT_EQ(QToolTip::text(), "Color006");
}

} // namespace
