// The colour picker: its integer colour model, what a pick in the square, on the bar and in the field
// gives, and the answer after each button.
#include <QTest>
#include <gtest/gtest.h>

#include "Unit_cDlg_ColorPicker.h"

TEST(ColorPickerModel, ConversionsFollowTheIntegerRules)
{
    struct Case
    {
        uint8_t r, g, b;
        int h, s, v;
    };
    // Hues of each sector, the truncating divisions, a negative hue wrapped, and grey with no hue.
    const Case cases[] = {
        {255, 0, 0, 0, 255, 255},     {0, 255, 0, 120, 255, 255},  {0, 0, 255, 240, 255, 255},
        {255, 0, 128, 330, 255, 255}, {10, 20, 30, 210, 170, 30},  {128, 128, 128, 0, 0, 128},
        {0, 0, 0, 0, 0, 0},           {255, 255, 0, 60, 255, 255},
    };
    for (const Case& c : cases) {
        int h, s, v;
        Clr_RGB_To_HSV(c.r, c.g, c.b, h, s, v);
        EXPECT_EQ(h, c.h) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(s, c.s);
        EXPECT_EQ(v, c.v);
    }
    struct Back
    {
        int h, s, v;
        uint8_t r, g, b;
    };
    // f = 30 in sector 0: t = 255 - 255*255*30/15300 = 128; H 360 counts as 0; S 0 is grey.
    const Back backs[] = {{30, 255, 255, 255, 128, 0},
                          {360, 255, 255, 255, 0, 0},
                          {200, 0, 77, 77, 77, 77},
                          {90, 255, 255, 128, 255, 0},
                          {300, 255, 200, 200, 0, 200}};
    for (const Back& c : backs) {
        uint8_t r, g, b;
        Clr_HSV_To_RGB(c.h, c.s, c.v, r, g, b);
        EXPECT_EQ(int(r), c.r) << c.h;
        EXPECT_EQ(int(g), c.g) << c.h;
        EXPECT_EQ(int(b), c.b) << c.h;
    }
    EXPECT_EQ(Clr_Ramp(0), 0);
    EXPECT_EQ(Clr_Ramp(181), 255);
    EXPECT_EQ(Clr_Ramp(1), 1);    // 1.41 rounds down
    EXPECT_EQ(Clr_Ramp(90), 127); // 126.8 rounds up
    EXPECT_EQ(Clr_Resolve(0x80000000u | 15), clBtnFace);
    EXPECT_EQ(Clr_Resolve(0x12345678u), 0x345678u);
}

TEST(ColorPickerDialog, SetPickTypeAndAnswer)
{
    TForm_cDlg_ColorPicker dlg;
    EXPECT_EQ(dlg.size(), QSize(267, 385));

    dlg.Color_Set(clRed);
    EXPECT_EQ(dlg.HuePos(), 0);
    EXPECT_EQ(dlg.PickPt(), Point(181, 0));
    EXPECT_EQ(dlg.editColor->text(), QStringLiteral("FF0000"));
    // The square shows the hue: its top-right corner is the full colour, its bottom row black.
    const uint8_t* top = dlg.Square_Bitmap().ScanLine(0) + 3 * 181;
    EXPECT_EQ(top[2], 255);
    EXPECT_EQ(top[1], 0);
    EXPECT_EQ(dlg.Square_Bitmap().ScanLine(181)[0], 0);

    // Typed text: the two letters that are no hexadecimal digits become zeros.
    dlg.editColor->setText(QStringLiteral("12G4Z6"));
    QTest::keyClick(dlg.editColor, Qt::Key_Return);
    EXPECT_EQ(dlg.editColor->text(), QStringLiteral("120406"));
    EXPECT_EQ(dlg.Color_Get(), TColor(0x12 | 0x04 << 8 | 0x06 << 16));
    EXPECT_EQ(Clr_Hex_Clean(QString()), QStringLiteral("000000"));

    // A drag from inside the square to beyond its edge keeps the point on the edge.
    dlg.Color_Set(clBlue);
    QTest::mousePress(dlg.ImgHue, Qt::LeftButton, {}, QPoint(40, 40));
    QTest::mouseMove(dlg.ImgHue, QPoint(400, -50));
    QTest::mouseRelease(dlg.ImgHue, Qt::LeftButton, {}, QPoint(400, -50));
    EXPECT_EQ(dlg.PickPt(), Point(181, 0));
    // Blue's hue 240 lands on position 121, whose hue is 239: q = 255 - 255 * 255 * 59 / 15300 gives green 5.
    EXPECT_EQ(dlg.Color_Get(), TColor(0 | 5 << 8 | 255 << 16));

    // The bar moves the hue and keeps the point: the top row is red again.
    dlg.Bar_Pick(-20);
    EXPECT_EQ(dlg.HuePos(), 0);
    EXPECT_EQ(dlg.Color_Get(), clRed);

    dlg.show();
    QTest::mouseClick(dlg.Btn_Close, Qt::LeftButton);
    EXPECT_TRUE(dlg.Cancelled);
    dlg.show();
    QTest::mouseClick(dlg.Btn_Ok, Qt::LeftButton);
    EXPECT_FALSE(dlg.Cancelled);
    EXPECT_FALSE(dlg.isVisible());
}
