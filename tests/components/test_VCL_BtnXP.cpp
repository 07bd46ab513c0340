// The option buttons: the state machine of press, move and release for check boxes and radio buttons, the
// form-wide radio groups, OnSelect vetoes, the space key, sizing and the frame each state paints.
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

#include "VCL_BtnXP.h"
#include "Widget_Test_Support.h"

namespace {

// Seven frames of 10 x 12, frame n filled with grey level 30 n (so the frame drawn is read back from a
// pixel).
void make_strip(TBitmap& bmp, int frames)
{
    QImage img(10, 12 * frames, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < 10; ++x) {
            // Frames count from 1, so rows 0 to 11 get grey 30, rows 12 to 23 get 60, and a
            // seventh frame gets 210. No frame has the value 0, and the largest still fits a byte.
            const int g = 30 * (y / 12 + 1);
            img.setPixel(x, y, qRgb(g, g, g));
        }
    bmp.SetImage(img);
}

int frame_shown(TBtnXP& b)
{
    // Pixel (3, 5) lies inside the 10 x 12 picture area, left of any caption. A reading of 90
    // means frame 3.
    return qRed(shot(b).pixel(3, 5)) / 30;
}

// Two radio buttons of group 1 sit on different panels, and a third of group 2 shares a panel with
// one of them. A group limited to one panel, or one that ignores the number, would therefore fail
// the test.
struct Form
{
    QWidget form;
    // The panels and buttons belong to their Qt parents, so destroying form deletes them all. form
    // must stay the first member because these initialisers use it.
    QWidget* panel_a = new QWidget(&form);
    QWidget* panel_b = new QWidget(&form);
    TBtnXP* a = new TBtnXP(panel_a);
    TBtnXP* b = new TBtnXP(panel_b);
    TBtnXP* other_group = new TBtnXP(panel_b);
    Form()
    {
        TBitmap strip;
        make_strip(strip, 6);
        for (TBtnXP* r : {a, b, other_group}) {
            r->SetBtnStyle(bsRadio);
            r->SetBtnBitmap(strip);
            r->SetBtnGroup(1);
        }
        // This overrides the 1 that the loop has just set.
        other_group->SetBtnGroup(2);
    }
};

TEST(BtnXP, RadioGroupsSpanPanelsOfOneForm)
{
    Form f;
    f.other_group->SetChecked(true);
    click_at(*f.a, {2, 2});
    EXPECT_TRUE(f.a->Checked());
    click_at(*f.b, {2, 2});
    EXPECT_TRUE(f.b->Checked());
    EXPECT_FALSE(f.a->Checked());
    EXPECT_EQ(f.a->BtnState(), bxUnChk);
    // It shares b's panel but not its group number, so clicking b must leave it alone.
    EXPECT_TRUE(f.other_group->Checked());
}

TEST(BtnXP, CheckedRadioStaysCheckedAndStillReportsDone)
{
    Form f;
    int done = 0;
    // The handler is in place before SetChecked, so the single count below also shows that
    // checking from code raises no event.
    f.a->OnSelectDone = [&](QObject*) { ++done; };
    f.a->SetChecked(true);
    click_at(*f.a, {2, 2});
    EXPECT_TRUE(f.a->Checked());
    EXPECT_EQ(done, 1);
}

TEST(BtnXP, RadioReleasedAfterDraggingOffStillChecksAndReleasesItsGroup)
{
    Form f;
    f.b->SetChecked(true);
    press_at(*f.a, {2, 2});
    drag_to(*f.a, {200, 200});
    release_at(*f.a, {200, 200});
    EXPECT_TRUE(f.a->Checked());
    EXPECT_FALSE(f.b->Checked());
}

TEST(BtnXP, CheckBoxReleasedOutsideKeepsThePictureButInvertsChecked)
{
    TBtnXP c;
    TBitmap strip;
    make_strip(strip, 7);
    // The frame height is the strip height divided by this count: 84 / 7 = 12. The other tests
    // leave the count alone and use six frames.
    c.SetBtnImgCnt(7);
    c.SetBtnBitmap(strip);
    int done = 0;
    c.OnSelectDone = [&](QObject*) { ++done; };
    press_at(c, {3, 3});
    EXPECT_EQ(c.BtnState(), bxUnChkDown);
    EXPECT_EQ(frame_shown(c), 3);
    drag_to(c, {0, 3}); // the outer edge counts as outside
    EXPECT_EQ(c.BtnState(), bxUnChkMoving);
    release_at(c, {0, 3});
    EXPECT_EQ(c.BtnState(), bxUnChk);
    EXPECT_TRUE(c.Checked());
    EXPECT_EQ(done, 1);
    EXPECT_EQ(frame_shown(c), 1);
}

TEST(BtnXP, OnSelectLeavingActionFalseRestoresTheStateAndSuppressesDone)
{
    TBtnXP c;
    int done = 0;
    c.OnSelectDone = [&](QObject*) { ++done; };
    bool allow = false;
    // The lambda holds allow by reference, so changing the variable later turns the same handler
    // from a veto into a consent.
    c.OnSelect = [&](QObject*, bool& action) { action = allow; };
    click_at(c, {3, 3});
    EXPECT_EQ(c.BtnState(), bxUnChk);
    EXPECT_FALSE(c.Checked());
    EXPECT_EQ(done, 0);
    allow = true;
    click_at(c, {3, 3});
    EXPECT_EQ(c.BtnState(), bxChk);
    EXPECT_TRUE(c.Checked());
    EXPECT_EQ(done, 1);
}

TEST(BtnXP, HoverEntersTheMovingStatesAndReportsFocus)
{
    TBtnXP c;
    int focused = 0;
    c.OnFocused = [&](QObject*) { ++focused; };
    hover_at(c, {5, 5});
    hover_at(c, {6, 5});
    EXPECT_EQ(c.BtnState(), bxUnChkMoving);
    // Both moves inside the button report, not just the one that enters it.
    EXPECT_EQ(focused, 2);
    // Row 0 is the outer edge, which counts as outside, so this move ends the hover.
    hover_at(c, {5, 0});
    EXPECT_EQ(c.BtnState(), bxUnChk);
}

TEST(BtnXP, SpaceKeyClicksAndADisabledButtonIgnoresInput)
{
    TBtnXP c;
    QTest::keyClick(&c, Qt::Key_Space);
    EXPECT_TRUE(c.Checked());
    c.SetBtnEnable(false);
    QTest::keyClick(&c, Qt::Key_Space);
    click_at(c, {3, 3});
    EXPECT_TRUE(c.Checked());
    int moves = 0;
    c.OnMouseMove = [&](QObject*, uint16_t, int, int) { ++moves; };
    hover_at(c, {4, 4});
    EXPECT_EQ(moves, 1); // moves are still reported
}

TEST(BtnXP, WidthFollowsCaptionAndFontHeightOnlyTheStrip)
{
    TBtnXP c;
    EXPECT_EQ(c.size(), QSize(30, 30));
    TBitmap strip;
    make_strip(strip, 6);
    c.SetBtnBitmap(strip);
    // Ten pixels of picture plus 8 give the width without a caption; the height is 72 / 6 = 12.
    EXPECT_EQ(c.size(), QSize(10 + 8, 12));
    c.SetCaption("Borderless");
    const int w = c.width();
    EXPECT_GT(w, 18);
    TFont big = c.BtnFont();
    // A negative font height gives the character height in pixels, so this asks for 24 pixel
    // letters.
    big.Height = -24;
    c.SetBtnFont(big);
    EXPECT_GT(c.width(), w);
    EXPECT_EQ(c.height(), 12);
    c.SetBtnImgCnt(3);
    // The same 72 rows shared by three frames give 24 each.
    EXPECT_EQ(c.height(), 24);
}

TEST(BtnXP, DisabledButtonShowsFrameSevenOrOnlyItsBackground)
{
    TBitmap strip;
    make_strip(strip, 7);
    TBtnXP seven;
    seven.SetBtnImgCnt(7);
    seven.SetBtnBitmap(strip);
    seven.SetBtnEnable(false);
    EXPECT_EQ(frame_shown(seven), 7);
    TBitmap six;
    make_strip(six, 6);
    TBtnXP c;
    c.SetBtnBitmap(six);
    c.SetBtnBackColor(0x0000FF);
    c.SetBtnEnable(false);
    // A strip of six has no disabled frame, so the background shows. TColor keeps red in the low
    // byte, so 0x0000FF reads back as pure red.
    EXPECT_EQ(shot(c).pixel(3, 5), qRgb(255, 0, 0));
}

TEST(BtnXP, BorrowedStripSizesAndPaintsTheBorrower)
{
    TBitmap strip;
    make_strip(strip, 6);
    // The master is declared before the borrower and so is destroyed after it.
    TBtnXP master;
    master.SetBtnBitmap(strip);
    TBtnXP c;
    c.SetBtnBitmapSrc(&master);
    EXPECT_EQ(c.size(), QSize(18, 12));
    c.SetChecked(true);
    EXPECT_EQ(frame_shown(c), 4);
}

} // namespace
