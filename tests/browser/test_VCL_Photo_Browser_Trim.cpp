// The trim dialog over a generated photo: the names Apply composes, the option controls, the correction keys
// and Apply and print into a PDF file.
#include "VCL_Photo_Browser_Trim.h"
#include "_xSystem_Win.h"

#include "MessageBox.h"
#include "VCL_BtnXP.h"
#include "VCL_ColorPicker.h"
#include "VCL_SpinNumEdit.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Drives TForm_Trim directly, without a browser, on a JPEG of one flat colour. A test loads a
// photo into the form's view, sets controls and calls the handlers behind them, then clicks Apply
// and reads Applied, NewName, LastError and the files on disk. The same TDSP_Effect that composes
// names for the form parses them back, so a choice counts as kept only if it survives the file
// name. Message boxes are recorded in boxes and answered with OK.
String photo(const QTemporaryDir& t, const String& name, int w = 600, int h = 400)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(qRgb(40, 120, 200));
    String p = t.path().toStdString() + "/" + name;
    EXPECT_TRUE(img.save(QString::fromStdString(p), "JPG", 90));
    return p;
}

struct TrimFixture : ::testing::Test
{
    QTemporaryDir t;
    // Declared before form because the form is given a pointer to it; members are destroyed in
    // reverse order, so the engine outlives the form.
    TDSP_Effect engine;
    TForm_Trim form;
    std::vector<TMsgBoxCall> boxes;
    void SetUp() override
    {
        Msg_Box_Answer = [this](const TMsgBoxCall& c) {
            boxes.push_back(c);
            return IDOK;
        };
        form.Set_Engine(&engine);
    }
    void TearDown() override { Msg_Box_Answer = nullptr; }
    // Gives the form a fresh photo and then resets the outcome of an earlier Apply, so that
    // Applied speaks for the next one. Returns the photo's path so a test can check whether that
    // file was renamed.
    String load(const String& name)
    {
        String p = photo(t, name);
        form.VB->SetFileName(p);
        form.Reset_Result();
        return p;
    }
};

} // namespace

TEST_F(TrimFixture, ApplyRenamesByTheComposedNameThatParsesBackToTheChoices)
{
    String p = load("0001_IMG_7.jpg");
    // The button's state and the handler are set one after the other, as a click would do both;
    // the border choice below does the same.
    form.Size_Button("05x07")->SetChecked(true);
    form.Size_Selected(28);
    form.BtnXP_Border_Yes->SetChecked(true);
    form.Border_Selected(true);
    form.SE_BorderWidth->SetValue(5);
    form.Se_PrintsNo->SetValue(3);
    // With Ctrl, keypad 4 raises C by 3; keypad 0 alone lowers D by 3. From zero that gives the 3,
    // 0, 0, -3 expected in the parsed name.
    ASSERT_TRUE(form.Correction_Key(Qt::Key_4, Qt::KeypadModifier | Qt::ControlModifier));
    ASSERT_TRUE(form.Correction_Key(Qt::Key_0, Qt::KeypadModifier));
    form.Btn_ApplyBtnClick();
    ASSERT_TRUE(form.Applied);
    ASSERT_FALSE(form.NewName.empty());
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(form.NewName)));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(p)));
    // The sequence at the front is the photo's own and must pass through the rename unchanged.
    EXPECT_EQ(QFileInfo(QString::fromStdString(form.NewName)).fileName().left(5), "0001_");

    TEditOptions o;
    ASSERT_TRUE(engine.Pfn_Read_Options(form.NewName, o)) << form.NewName;
    EXPECT_EQ(o.PaperSize, TPaper_Size(28));
    EXPECT_EQ(o.BorderStyle, bsBorderYes);
    EXPECT_EQ(o.BorderWidth, 5);
    EXPECT_EQ(o.Count, 3);
    EXPECT_EQ(o.Units, unInch);
    EXPECT_EQ(o.PaperMaterial, pGlossy);
    EXPECT_EQ(o.CMYD, Prn_CMYD_Pack(3, 0, 0, -3));

    // Apply again without a change: the same name and no rename.
    String first = form.NewName;
    // The photo now already has the name its choices compose to. Apply must count that as success,
    // not as a collision of the file with itself.
    form.VB->SetFileName(first);
    form.Reset_Result();
    form.Btn_ApplyBtnClick();
    EXPECT_TRUE(form.Applied);
    EXPECT_EQ(form.NewName, first);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(first)));
}

// A plain OK changes nothing the user did not change: the dialog has no control for the category, the
// unit or the finish, and "all sizes" shows as 4x6 in it; all of them stay as the photo's name has them.
TEST_F(TrimFixture, PlainApplyKeepsTheNamesOwnAttributes)
{
    // Each row carries attributes the dialog cannot show, and the second also the size psAll. If
    // Apply filled in defaults for them, the composed name would differ from the loaded one.
    const struct
    {
        TPrintStyle style;
        TPaper_Size paper;
        TUnit unit;
        TPaperMaterial finish;
    } cases[] = {
        {prsPremium, ps04x06, unInch, pMatt},
        {prsNormal, psAll, unInch, pGlossy},
        {prsSmart, ps05x07, unmm, pRuster},
        {prsNormal, ps04x06, unInch, pDnCare},
    };
    for (const auto& c : cases) {
        const String name =
            "0001_" +
            engine.Pfn_Compose(fmtJpg, c.style, c.paper, c.unit, c.finish, bsBorderNo, 0xFFFFFF, 3, fsPaper,
                               10, 0.5, 0.5, rtSharpen, dtDateOff, 0, 1, 0, "kept.jpg") +
            ".jpg";
        SCOPED_TRACE(name);
        const String p = load(name);
        // Puts the controls on the values composed into the name, border width 3, white and one
        // copy, so that nothing left from an earlier case can change it.
        form.SE_BorderWidth->Set_Value_Quiet(3);
        form.ColorPicker->SetSelectionColor(0xFFFFFF);
        form.Se_PrintsNo->Set_Value_Quiet(1);
        form.Btn_ApplyBtnClick();
        ASSERT_TRUE(form.Applied);
        EXPECT_EQ(form.NewName, p);
        EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(p)));
        QFile::remove(QString::fromStdString(p));
    }
    // A size the user picks is taken, also over "all sizes".
    const String any = "0001_" +
                       engine.Pfn_Compose(fmtJpg, prsNormal, psAll, unInch, pGlossy, bsBorderNo, 0xFFFFFF, 3,
                                          fsPaper, 10, 0.5, 0.5, rtSharpen, dtDateOff, 0, 1, 0, "any.jpg") +
                       ".jpg";
    load(any);
    // Picks the very size the dialog already shows for psAll; an explicit choice must still
    // replace it.
    form.Size_Selected(ps04x06);
    form.Btn_ApplyBtnClick();
    TEditOptions o;
    ASSERT_TRUE(engine.Pfn_Read_Options(form.NewName, o)) << form.NewName;
    // The sequence takes the first 5 characters, so position 10 is position 5 of the composed
    // part, where the 8 characters of the size field begin.
    EXPECT_EQ(QFileInfo(QString::fromStdString(form.NewName)).fileName().mid(10, 8), "04x06___");
}

// Names that differ only in letter case are two files here: the composed name is given to the photo, and
// the dialog never answers with a path that does not exist.
TEST_F(TrimFixture, NameDifferingOnlyInCaseIsRenamed)
{
    load("0001_IMG_9.jpg");
    // The first Apply is only there to learn the exact name the form composes.
    form.Btn_ApplyBtnClick();
    ASSERT_TRUE(form.Applied);
    const String composed = form.NewName;
    // Makes sure that the four characters cut off next are the extension.
    ASSERT_EQ(composed.substr(composed.size() - 4), ".jpg");
    const String upper = composed.substr(0, composed.size() - 4) + ".JPG";
    ASSERT_TRUE(QFile::rename(QString::fromStdString(composed), QString::fromStdString(upper)));
    form.VB->SetFileName(upper);
    form.Reset_Result();
    form.Btn_ApplyBtnClick();
    ASSERT_TRUE(form.Applied);
    // A comparison that ignored case would take the two names for the same and leave the file as
    // .JPG, while NewName pointed to a path that does not exist.
    EXPECT_EQ(form.NewName, composed);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(composed)));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(upper)));
}

TEST_F(TrimFixture, ZeroCopiesOrAnOccupiedNameRenameNothing)
{
    String p = load("0002_IMG_8.jpg");
    // The spin itself turns a typed 0 into 1; the dialog still refuses a count of 0 when it gets one.
    form.Se_PrintsNo->SetValueMin(0);
    form.Se_PrintsNo->SetValue(0);
    form.Btn_ApplyBtnClick();
    ASSERT_EQ(form.Se_PrintsNo->GetValue(), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(form.Applied);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(p)));

    // Find the name Apply would pick, occupy it, and apply again.
    form.Se_PrintsNo->Set_Value_Quiet(2);
    form.Btn_ApplyBtnClick();
    ASSERT_TRUE(form.Applied);
    String target = form.NewName;
    // Gives the photo its old name back, which frees the target for another file while the same
    // choices still lead to it.
    ASSERT_TRUE(QFile::rename(QString::fromStdString(target), QString::fromStdString(p)));
    // The occupying file is 10 pixels wide and the photo 600, so the width read at the end tells
    // which of them is there.
    photo(t, QFileInfo(QString::fromStdString(target)).fileName().toStdString(), 10, 10);
    form.VB->SetFileName(p);
    form.Se_PrintsNo->Set_Value_Quiet(2);
    form.Reset_Result();
    // The successful Apply left the target in NewName; it is emptied so that the check below
    // speaks only for the refused one.
    form.NewName.clear();
    form.Btn_ApplyBtnClick();
    EXPECT_FALSE(form.Applied);
    EXPECT_TRUE(form.NewName.empty());
    EXPECT_FALSE(form.LastError.empty());
    // The total since the start: one box for the zero count, none for the successful Apply and one
    // for this failure.
    EXPECT_EQ(boxes.size(), 2u) << "the failed rename is reported";
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(p)));
    EXPECT_EQ(QImage(QString::fromStdString(target)).width(), 10) << "the occupying file is untouched";
}

TEST_F(TrimFixture, FitAndBorderChoicesShowTheirControls)
{
    load("0003_IMG_9.jpg");
    // isVisible is false for every child of a hidden window, so the form has to be on screen for
    // the checks to mean anything.
    form.show();
    form.BtnXP_NoResize->SetChecked(true);
    // Without resizing there is no border to choose, so both border buttons disappear and the view
    // works at 300 DPI. Going to fsImage brings them back, with the view at 10 DPI and its centre
    // at 0.5.
    form.Fit_Selected(fsNoResize);
    EXPECT_FALSE(form.BtnXP_Border_No->isVisible());
    EXPECT_FALSE(form.BtnXP_Border_Yes->isVisible());
    EXPECT_EQ(form.VB->DPI(), 300);
    form.Fit_Selected(fsImage);
    EXPECT_TRUE(form.BtnXP_Border_Yes->isVisible());
    // The colour is of use only with a border, so the picker follows the Yes button.
    EXPECT_EQ(form.ColorPicker->isVisible(), form.BtnXP_Border_Yes->Checked());
    EXPECT_EQ(form.VB->DPI(), 10);
    EXPECT_DOUBLE_EQ(form.VB->Center().X, 0.5);
    form.BtnXP_Border_No->SetChecked(true);
    form.BtnXP_Border_Yes->SetChecked(false);
    form.Border_Selected(false);
    EXPECT_FALSE(form.ColorPicker->isVisible());
    EXPECT_EQ(form.VB->BorderStyle(), bsBorderNo);
    form.resize(500, 400);
    // The form does not shrink below 640 x 496, whatever size is asked for.
    EXPECT_GE(form.width(), 640);
    EXPECT_GE(form.height(), 496);
}

TEST_F(TrimFixture, CorrectionKeysStepWithinTheirRange)
{
    load("0004_IMG_1.jpg");
    // The expected values add up from row to row, since the form is not reset between keys. D, for
    // example, goes from 0 to -9 with Ctrl and 0, to -6 with the period, and back to 0 with 2,
    // while C and M keep their 3 and -2 until Backspace clears all four.
    struct Case
    {
        int key;
        Qt::KeyboardModifiers mods;
        int c, m, y, d;
    } cases[] = {
        {Qt::Key_4, Qt::KeypadModifier | Qt::ControlModifier, 3, 0, 0, 0},
        {Qt::Key_8, Qt::KeypadModifier | Qt::AltModifier, 3, -2, 0, 0},
        {Qt::Key_0, Qt::KeypadModifier | Qt::ControlModifier, 3, -2, 0, -9},
        {Qt::Key_Period, Qt::KeypadModifier, 3, -2, 0, -6},
        {Qt::Key_2, Qt::KeypadModifier, 3, -2, 0, 0},
        {Qt::Key_Backspace, Qt::NoModifier, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(form.Correction_Key(c.key, c.mods));
        EXPECT_EQ(form.SE_CMYD_C->GetValue(), c.c);
        EXPECT_EQ(form.SE_CMYD_M->GetValue(), c.m);
        EXPECT_EQ(form.SE_CMYD_Y->GetValue(), c.y);
        EXPECT_EQ(form.SE_CMYD_D->GetValue(), c.d);
        // The view must receive the same correction the spin controls show, packed into one value.
        EXPECT_EQ(form.VB->CMYD(), Prn_CMYD_Pack(c.c, c.m, c.y, c.d));
    }
    form.SE_CMYD_C->SetValue(98);
    // A step of 3 would give 101. It is dropped whole, so the value stays at 98 and does not move
    // to 99.
    form.Correction_Key(Qt::Key_4, Qt::KeypadModifier | Qt::ControlModifier);
    EXPECT_EQ(form.SE_CMYD_C->GetValue(), 98) << "a step past 99 keeps the value";
    // False tells the caller that the key is not a correction key.
    EXPECT_FALSE(form.Correction_Key(Qt::Key_A, Qt::NoModifier));
}

TEST_F(TrimFixture, CloseBoxCancelsAndTheCancelButtonEmptiesTheName)
{
    load("0005_IMG_2.jpg");
    form.NewName = "kept";
    form.show();
    // Closing the window and pressing Cancel are told apart afterwards: closing sets Cancelled and
    // leaves NewName alone, while the button empties NewName and leaves Cancelled false.
    form.close();
    EXPECT_TRUE(form.Cancelled);
    EXPECT_EQ(form.NewName, "kept");
    form.Reset_Result();
    form.show();
    form.Btn_CancelBtnClick();
    EXPECT_FALSE(form.Cancelled);
    EXPECT_TRUE(form.NewName.empty());
}

TEST_F(TrimFixture, ApplyAndPrintRendersAndPrintsIntoAPdf)
{
    // The program's own system generation, whose folder for the printed picture is the user's data folder
    // (the test's home), not the shared program folder.
    const uint8_t saved_os = Sys_Info.OS;
    Sys_Info.OS = Sys_OS_Version();
    struct RestoreOs
    {
        uint8_t os;
        ~RestoreOs() { Sys_Info.OS = os; }
    } restore{saved_os};
    // Declared after restore and so destroyed before it: the system value set above is still in
    // force when the folder is looked up, and the file is removed from the place it was written
    // to.
    struct RemovePrinted
    {
        ~RemovePrinted() { std::remove((Sys_Special_Folder(7) + "direct.bmp").c_str()); }
    } remove_printed; // the printed picture is the test's, in the shared data folder
    // Stops the test before anything is printed if the folder does not lie under the home
    // directory.
    ASSERT_EQ(Sys_Special_Folder(7).rfind(std::getenv("HOME"), 0), 0u) << Sys_Special_Folder(7);
    load("0006_IMG_3.jpg");
    String pdf = t.path().toStdString() + "/out.pdf";
    int setups = 0;
    // Stands in for the printer dialog: it sends the output to a PDF file, and returning true lets
    // the printing go on.
    form.OnPrinterSetup = [&](QPrinter& p) {
        ++setups;
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(QString::fromStdString(pdf));
        return true;
    };
    form.Btn_Apply_PrintBtnClick();
    EXPECT_TRUE(form.Applied);
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : Utf16_To_Utf8(boxes.front().Text));
    EXPECT_EQ(setups, 1);
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(pdf)));
    EXPECT_GT(QFileInfo(QString::fromStdString(pdf)).size(), 1000);
    // What went to the printer is the photo's own colour, not a blank page or other channels.
    const QImage printed(QString::fromStdString(Sys_Special_Folder(7) + "direct.bmp"));
    ASSERT_FALSE(printed.isNull());
    // Three points along the diagonal, so that a picture covering only part of the page is noticed
    // as well.
    for (const QPoint at : {QPoint(printed.width() / 2, printed.height() / 2),
                            QPoint(printed.width() / 4, printed.height() / 4),
                            QPoint(printed.width() * 3 / 4, printed.height() * 3 / 4)}) {
        const QRgb got = printed.pixel(at);
        // The distances of the three channels from the fill colour are added up, and less than 24
        // leaves room for JPEG loss. A white page would give 215 + 135 + 55 = 405, and red and
        // blue exchanged 160 + 0 + 160 = 320.
        EXPECT_LT(std::abs(qRed(got) - 40) + std::abs(qGreen(got) - 120) + std::abs(qBlue(got) - 200), 24)
            << at.x() << "," << at.y() << ": " << std::hex << got;
    }
}
