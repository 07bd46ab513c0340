// The information bar and its size picker: the reports of every control, the grid's geometry, the drawn
// strip.
#include "VCL_InfoBar.h"

#include "Pixel_Fixtures.h"
#include "_xSystem_Win_Forms.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <vector>

namespace {

// The arguments of one OnChange call. The recorder fills the fields by position, so they must stay
// in the callback's argument order.
struct Report
{
    TEventType type;
    TEventSize size;
    String paper;
    int copies;
    TCMYD_Orvo cmyd;
};

// Gives each test a fresh bar inside a shown parent and appends its OnChange calls to m_reports,
// so a test can check both what was reported and that nothing was. The bar belongs to its parent
// widget and is not deleted here.
class InfoBar : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_parent.resize(400, 200);
        m_bar = new TInfoBar(&m_parent);
        m_bar->OnChange = [this](QObject*, TEventType t, TEventSize s, const String& p, int c, TCMYD_Orvo v) {
            m_reports.push_back({t, s, p, c, v});
        };
        // Qt calls a child visible only while its parents are shown; without this, isVisible would
        // be false whatever the bar did.
        m_parent.show();
    }
    QWidget m_parent;
    TInfoBar* m_bar = nullptr;
    std::vector<Report> m_reports;
};

TEST_F(InfoBar, GridOpensWithTheCurrentCodeOverTheButton)
{
    TLookUpBtn* b = m_bar->SizePicker();
    m_bar->SetLookUpColumn(4);
    m_bar->Bar_Move({50, 60});
    ASSERT_EQ(b->LookUpInx(), 3);
    b->PopUp()->Popup_At(3);
    // Cells are 33 by 15 pixels: four columns make 4 x 33 = 132 and three rows make 3 x 15 = 45.
    // The 99 below is the three columns left of index 3.
    EXPECT_EQ(b->PopUp()->width(), 132);
    EXPECT_EQ(b->PopUp()->height(), 45);
    const QPoint corner = b->mapToGlobal(QPoint(-1, b->height()));
    // "D4" is column 3 of row 0: its cell starts where the button does, one row above the corner.
    EXPECT_EQ(b->PopUp()->pos(), QPoint(corner.x() - 99, corner.y() - 15));
    b->PopUp()->Grid_Close();
}

TEST_F(InfoBar, EveryPickIsReportedBlankCellsAreNot)
{
    TLookUpBtn* b = m_bar->SizePicker();
    m_bar->SetLookUpColumn(4);
    TPopUpWin* grid = b->PopUp();
    b->PopUp()->Popup_At(b->LookUpInx());
    grid->Grid_Click(3 * 33 + 5, 5); // the code already shown
    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_EQ(m_reports[0].type, etSize);
    EXPECT_EQ(m_reports[0].size, esEdit);
    EXPECT_EQ(m_reports[0].paper, "D4");

    grid->Popup_At(3);
    // Point (35, 17) lies in column 35 / 33 = 1 and row 17 / 15 = 1, which with four columns is
    // index 1 x 4 + 1 = 5.
    grid->Grid_Mouse_Move(33 + 2, 15 + 2); // "D5"
    grid->Grid_Click(35, 17);
    ASSERT_EQ(m_reports.size(), 2u);
    EXPECT_EQ(m_reports[1].paper, "D5");
    EXPECT_EQ(m_bar->PhotoSize(), "D5");

    m_bar->SetLookUpList({"4x6", " ", "D4"});
    grid->Popup_At(0);
    // Column 1 of row 0 is the blank entry: clicking it closes the grid but adds no report, so the
    // count stays at 2.
    grid->Grid_Mouse_Move(33 + 2, 2);
    grid->Grid_Click(35, 2);
    EXPECT_EQ(m_reports.size(), 2u);
    EXPECT_FALSE(grid->isVisible());

    // With events paused, even a click on a real code, "4x6" at index 0, must stay silent.
    m_bar->EventPaused = true;
    grid->Popup_At(0);
    grid->Grid_Click(2, 2);
    EXPECT_EQ(m_reports.size(), 2u);
}

TEST_F(InfoBar, UnknownSizeShowsQuestionMarks)
{
    m_bar->SetPhotoSize("7x9");
    // A code missing from the list falls back to index 0 and reads as question marks. The
    // lower-case "d8" below is still found, so matching ignores case.
    EXPECT_EQ(m_bar->PhotoSize(), "??");
    EXPECT_EQ(m_bar->SizePicker()->LookUpInx(), 0);
    m_bar->SetPhotoSize("d8");
    EXPECT_EQ(m_bar->SizePicker()->LookUpInx(), 7);
}

TEST_F(InfoBar, ItemShowOnlyReportsWorkAndRaisesNothing)
{
    // Item_Show returns true when it had something to change: the same arguments again give false,
    // and moving y from 20 to 21 is enough for true. Filling the controls this way must not call
    // OnChange, unlike setting a spin directly.
    EXPECT_TRUE(m_bar->Item_Show({10, 20}, "a.jpg", "5x7", 3, rtAll, pqBad, Prn_CMYD_Pack(1, 2, 3, 4)));
    EXPECT_FALSE(m_bar->Item_Show({10, 20}, "a.jpg", "5x7", 3, rtAll, pqBad, Prn_CMYD_Pack(1, 2, 3, 4)));
    EXPECT_TRUE(m_bar->Item_Show({10, 21}, "a.jpg", "5x7", 3, rtAll, pqBad, Prn_CMYD_Pack(1, 2, 3, 4)));
    EXPECT_TRUE(m_reports.empty());
    EXPECT_EQ(m_bar->Btn_Copy()->GetValue(), 3);
    EXPECT_EQ(m_bar->Spin_CMYD(3)->GetValue(), 4);
    m_bar->Bar_Hide();
    // Hiding moves the bar above its parent's top edge.
    EXPECT_EQ(m_bar->y(), -100);
}

TEST_F(InfoBar, RetouchClicksCycleAndReport)
{
    // Each click goes on from the value the previous one left, so this array is the order of the
    // cycle and cannot be rearranged.
    const TRetouchType expect[] = {rtPerfect, rtAll, rtNone, rtSharpen};
    for (TRetouchType t : expect) {
        m_bar->Click_Button(0);
        EXPECT_EQ(m_bar->RetouchType(), t);
        ASSERT_FALSE(m_reports.empty());
        EXPECT_EQ(m_reports.back().type, etReto);
    }
    // Values outside the click cycle have their own rules: rtRedEye leads to rtAll, while rtCurve
    // stays as it is.
    EXPECT_EQ(InfoBar_Next_Retouch(rtRedEye), rtAll);
    EXPECT_EQ(InfoBar_Next_Retouch(rtCurve), rtCurve);
    const TEventType rest[] = {etTrim, etRota, etEras};
    for (int i = 1; i < 4; ++i) {
        m_bar->Click_Button(i);
        EXPECT_EQ(m_reports.back().type, rest[i - 1]);
    }
}

TEST_F(InfoBar, ColourSpinsPackSignedBytes)
{
    const int v[4] = {-3, 0, 5, -8};
    for (int i = 0; i < 4; ++i)
        m_bar->Spin_CMYD(i)->SetValue(v[i]);
    ASSERT_FALSE(m_reports.empty());
    EXPECT_EQ(m_reports.back().type, etCMYD);
    // Spin 0 fills the lowest byte and spin 3 the highest, in two's complement: -3 is FD, 0 is 00,
    // 5 is 05 and -8 is F8.
    EXPECT_EQ(m_reports.back().cmyd, 0xF80500FDu);
    // Out of range values leave a spin as it was.
    m_bar->Set_CMYD(Prn_CMYD_Pack(9, 1, 1, 1));
    // The 9 is refused for spin 0 alone; the other three values of the same call are still taken.
    EXPECT_EQ(m_bar->Spin_CMYD(0)->GetValue(), -3);
    EXPECT_EQ(m_bar->Spin_CMYD(1)->GetValue(), 1);
    m_bar->Btn_Copy()->SetValue(7);
    EXPECT_EQ(m_reports.back().type, etEdit);
    EXPECT_EQ(m_reports.back().copies, 7);
}

TEST_F(InfoBar, OrderStripWithoutSizeStartsTheCountAtSix)
{
    m_bar->SetBrowserMode(bmOrder);
    m_bar->SetShowSize(false);
    TBitmap b;
    make(b, 145, 20, [](int, int) { return 0xFF000000u; });
    m_bar->Item_Draw(b.Canvas(), {0, 0}, "a.jpg", fmtJpg, 2, {10, 10}, 14, rtNone, pqNormal, 0);
    b.Canvas()->Release();
    // The bitmap starts black, so this colour comes from the drawing. Its absence one pixel to the
    // left and one below fixes the edges at x = 6 and y = 16.
    EXPECT_EQ(px(b, 6, 16) & 0xFFFFFF, 0xD7EDF9u);
    EXPECT_NE(px(b, 5, 16) & 0xFFFFFF, 0xD7EDF9u);
    EXPECT_NE(px(b, 6, 17) & 0xFFFFFF, 0xD7EDF9u);
    EXPECT_EQ(Brw_Paper_Code(14), "04x06");
    EXPECT_EQ(Brw_Paper_Code(9999), "?");
}

TEST_F(InfoBar, ImageStripShowsTheNameOnly)
{
    m_bar->SetBrowserMode(bmImage);
    EXPECT_FALSE(m_bar->Btn_Copy()->isVisible());
    EXPECT_FALSE(m_bar->SizePicker()->isVisible());
    TBitmap b;
    make(b, 145, 20, [](int, int) { return 0xFF000000u; });
    m_bar->SetColor(0xFFFFFF);
    m_bar->Item_Draw(b.Canvas(), {0, 0}, "/x/holiday.jpg", fmtJpg, 1, {10, 10}, 14, rtNone, pqNormal, 0);
    b.Canvas()->Release();
    int dark = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 145; ++x)
            dark += ch(px(b, x, y), 0) < 200;
    EXPECT_GT(dark, 10); // the name is written
    // The last corner turning white shows that the ground was painted over the black start.
    EXPECT_EQ(px(b, 144, 19) & 0xFFFFFF, 0xFFFFFFu);
}

// The browser draws each name bar twice (into the cell picture, then into the shown cell) and the second time
// copies the bar kept from the first: every bar, kept or fresh, must be the pixels that drawing the ground
// and the fitted name on the cell itself gives, whatever the cell held before.
TEST_F(InfoBar, NameBarDrawnAgainIsTheBarDrawnOnTheCell)
{
    m_bar->SetBrowserMode(bmImage);
    m_bar->SetColor(0xF0E0D0);
    // The order matters: a bar is repeated at once, then the folder, extension, weight and colour
    // change, then a shortened name is repeated, and at last the first bar returns after the
    // others.
    const struct
    {
        String file;
        TColor colour;
        bool bold;
    } cases[] = {
        {"/x/holiday.jpg", 0x808080, false},
        {"/x/holiday.jpg", 0x808080, false},
        {"/y/holiday.png", 0x808080, true},
        {"/x/holiday.jpg", 0xDE7636, false},
        {"/x/a_name_far_too_long_for_the_bar_of_one_cell.jpg", 0x808080, false},
        {"/x/a_name_far_too_long_for_the_bar_of_one_cell.jpg", 0x808080, false},
        {"/x/holiday.jpg", 0x808080, false},
    };
    const int w = 145, h = 40, bar_y = 20;
    uint32_t seed = 1;
    for (const auto& c : cases) {
        const auto noise = [&](int x, int y) {
            return 0xFF000000u | (seed * 2654435761u + x * 40503u + y * 977u);
        };
        TBitmap got, want;
        make(got, w, h, noise);
        make(want, w, h, noise);
        // Both pictures of a case share one noise, and the next case gets another, so background
        // carried over from an earlier cell would show as differing pixels.
        ++seed;
        m_bar->TextColor = c.colour;
        m_bar->TextBold = c.bold;
        m_bar->Item_Draw(got.Canvas(), {0, bar_y}, c.file, fmtJpg, 1, {10, 10}, 14, rtNone, pqNormal, 0);
        got.Canvas()->Release();

        want.Canvas()->FillRect(TRect{0, bar_y, w, h}, 0xF0E0D0);
        TFont f;
        f.Name = "돋움";
        f.Height = -10;
        f.Color = c.colour;
        f.Style = c.bold ? fsBold : 0;
        // Drops the three-character folder and the extension: in "/x/holiday.jpg" the dot is at
        // 10, so 10 - 3 = 7 characters remain, "holiday".
        const String stem = c.file.substr(3, c.file.rfind('.') - 3);
        Sys_Text_Out_Fit(want.Canvas(), f, TPoint{2, bar_y + 2}, m_bar->width(), stem, 2);
        want.Canvas()->Release();

        int differ = 0;
        // The whole cell is compared, so the noise in the 20 rows above the bar must also come
        // through untouched.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                differ += px(got, x, y) != px(want, x, y);
        EXPECT_EQ(differ, 0) << c.file << " bold " << c.bold << " colour " << c.colour;
    }
}

} // namespace
