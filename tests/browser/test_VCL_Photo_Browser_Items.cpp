// The browser's photo operations on generated photos in an order folder: renames that carry print options,
// lossless rotation checked against jpegtran, deletion to the trash with its questions, and the trim dialog.
#include "VCL_Photo_Browser.h"

#include "Codepage.h"
#include "Env_Keeper.h"
#include "MessageBox.h"
#include "Pixel_Fixtures.h"
#include "Pump_Until.h"
#include "Refusing_Folder.h"
#include "VCL_Btn.h"
#include "VCL_BtnXP.h"
#include "VCL_JpegTurbo.h"
#include "VCL_Lang.h"
#include "VCL_Photo_Browser_Trim.h"

#include <QGroupBox>
#include <QLabel>

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Runs a real TPhoto_Browser over small JPEGs written into a temporary folder and checks each
// operation twice, in the browser's slots and on the disk. A test writes its photos first, then
// calls load, which waits for the scan to end, and looks slots up by file name because they are
// numbered from 1. Message boxes go to a hook that records their text in asked and returns answer,
// so a test sets answer before the operation that asks. Name options are checked by parsing the
// renamed file with TDSP_Effect.
class PhotoItems : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The hook reads answer at the time of the call, so a test can switch between IDNO and
        // IDYES without installing it again.
        Msg_Box_Answer = [this](const TMsgBoxCall& c) {
            asked.push_back(Utf16_To_Utf8(c.Text));
            return answer;
        };
        // The slash belongs to dir because file names are appended to it directly. The photos get
        // a subfolder of their own so that the trash some tests put beside it, under data, is not
        // in the scanned folder.
        dir = m_dir.path().toStdString() + "/order/";
        fs::create_directories(dir);
        b = std::make_unique<TPhoto_Browser>();
        b->resize(420, 600);
        b->SetShowStatus(false);
        b->SetFilter_Size(psAll);
        b->show();
    }
    // The hook is global and holds this, so it must not outlive the fixture.
    void TearDown() override { Msg_Box_Answer = nullptr; }
    // Only the sequence, the retouch and the copy count vary; the rest is fixed at 4x6, inch,
    // glossy and no border. The sequence goes before the composed part and the extension after it.
    String print_name(const String& seq, TRetouchType r = rtSharpen, int copies = 1)
    {
        TDSP_Effect e;
        return seq +
               e.Pfn_Compose(fmtJpg, prsNormal, ps04x06, unInch, pGlossy, bsBorderNo, 0xFFFFFF, 3, fsPaper,
                             10, 0.5, 0.5, r, dtDateOff, 0, copies, 0, "PHOTO.JPG") +
               ".jpg";
    }
    // The pattern differs along both axes, so a picture turned the wrong way cannot match. At 64 x
    // 48 neither ramp wraps: x * 4 ends at 252 and y * 5 at 235.
    String photo(const String& name, int w = 64, int h = 48)
    {
        TBitmap bm;
        make(bm, w, h, [](int x, int y) { return argb(255, x * 4 & 0xFF, y * 5 & 0xFF, (x ^ y) & 0xFF); });
        EXPECT_TRUE(Jpg_Save(&bm, dir + name, 90));
        return dir + name;
    }
    void load(TBrowserMode mode = bmOrder)
    {
        b->SetBrowserMode(mode);
        b->SetDirectory(dir);
        // Waiting for idle alone could end before the scan has filled a slot, so a count above 0
        // is required too. A folder with nothing to list therefore uses up the full five seconds.
        pump_until([&] { return b->Busy() == osIdle && b->Get_Count() > 0; }, 5000);
    }
    // Compares the file name without its folder. Slots start at 1, which leaves 0 free to mean not
    // found; callers assert that the result is above 0 before they use it as an index.
    int index_of(const String& file) const
    {
        for (int i = 1; i <= b->Get_Count(); ++i)
            if (fs::path(b->ImgDB().Slots[i].FileName.Get()).filename() == file)
                return i;
        return 0;
    }
    // Declared before b and so destroyed after it: the folder still exists while the browser shuts
    // down.
    QTemporaryDir m_dir;
    String dir;
    std::unique_ptr<TPhoto_Browser> b;
    std::vector<String> asked;
    int answer = IDYES;
};

} // namespace

TEST_F(PhotoItems, RenamesCarryOptionsAndRefuseOtherNames)
{
    const String pn = print_name("0001_");
    photo(pn);
    photo("plain.jpg");
    load(bmImage);
    ASSERT_EQ(b->Get_Count(), 2);
    const int plain = index_of("plain.jpg");
    ASSERT_GT(plain, 0);
    // An empty result is how the slot edits report that nothing was renamed; a successful one
    // returns the new full path.
    EXPECT_EQ(b->SetCopyCntInx(plain, 5), "") << "a name that is no print name changes nothing";
    EXPECT_TRUE(fs::exists(dir + "plain.jpg"));
    // Loading again fills the slots anew, so the index is looked up afresh below.
    load(bmOrder);

    int i = index_of(pn);
    ASSERT_GT(i, 0);
    TDSP_Effect e;
    const String to5 = b->SetCopyCntInx(i, 5);
    ASSERT_FALSE(to5.empty());
    EXPECT_TRUE(fs::exists(to5));
    // The slot and the name on disk must agree after a rename, so the count is read from both.
    EXPECT_EQ(int(b->ImgDB().Slots[i].Count), 5);
    TEditOptions o;
    ASSERT_TRUE(e.Pfn_Read_Options(to5, o));
    EXPECT_EQ(o.Count, 5);

    // The retouch cycle S -> N -> P -> L -> S.
    const TRetouchType cycle[4] = {rtNone, rtPerfect, rtCurve, rtSharpen};
    // The photo starts with rtSharpen, the default of print_name, so the first step must give
    // rtNone and the fourth must bring it back to where it began. The same index serves throughout
    // because a rename keeps the photo in its slot.
    for (TRetouchType want : cycle) {
        const String m = b->SetRetouch(i);
        ASSERT_FALSE(m.empty());
        EXPECT_EQ(e.Pfn_Get_Retouch(m), want);
    }

    // A collision: the name the edit picks already exists, so the photo keeps its name.
    String would;
    // Asks the engine for the name a count of 7 leads to. The photo stands at 5 by now, so 7 is a
    // real change and the refusal can only come from the occupied name.
    ASSERT_TRUE(e.Pfn_Set_Count(b->ImgDB().Slots[i].FileName.Get(), 7, would));
    photo(fs::path(would).filename().string(), 8, 8);
    const String before = b->ImgDB().Slots[i].FileName.Get();
    EXPECT_EQ(b->SetCopyCntInx(i, 7), "");
    EXPECT_EQ(b->ImgDB().Slots[i].FileName.Get(), before);
    EXPECT_TRUE(fs::exists(before));
}

TEST_F(PhotoItems, CopyStepStaysWithinItsRangeAndSkipToggles)
{
    photo(print_name("0001_", rtSharpen, 9999));
    load();
    ASSERT_EQ(b->Get_Count(), 1);
    b->Select_All();
    // The count is set in the slot itself, so each limit is tested from an exact start: a step up
    // from 9999 and a step down from 0 must both leave it alone.
    b->ImgDB().Slots[1].Count = 9999;
    b->Copy_Step(true);
    EXPECT_EQ(b->ImgDB().Slots[1].Count, 9999);
    b->ImgDB().Slots[1].Count = 0;
    b->Copy_Step(false);
    EXPECT_EQ(b->ImgDB().Slots[1].Count, 0);

    TDSP_Effect e;
    // The starting state is read, not assumed; the first toggle must invert it and the second
    // restore it.
    const bool skipped = e.Pfn_Is_Skip(b->ImgDB().Slots[1].FileName.Get());
    b->Toggle_Skip();
    const String toggled = b->ImgDB().Slots[1].FileName.Get();
    EXPECT_TRUE(fs::exists(toggled));
    EXPECT_NE(e.Pfn_Is_Skip(toggled), skipped);
    b->Toggle_Skip();
    EXPECT_EQ(e.Pfn_Is_Skip(b->ImgDB().Slots[1].FileName.Get()), skipped);
}

TEST_F(PhotoItems, RotationIsLosslessAndDocumentsAreRefused)
{
    // Both sides are multiples of 16, so the JPEG has no partial blocks at its edges, which a
    // lossless turn could not move exactly.
    const String p = photo("0001_rot.jpg", 64, 48);
    photo("0002_doc.twl.jpg");
    load(bmImage);
    const int i = index_of("0001_rot.jpg");
    ASSERT_GT(i, 0);
    const String expected = dir + "expected.jpg";
    // The reference is made from p before the browser rotates that same file in place; made later,
    // it would be turned twice. Where jpegtran is not installed, Jpg_Rotate_File supplies it with
    // one quarter turn.
    if (!QStandardPaths::findExecutable("jpegtran").isEmpty())
        ASSERT_EQ(
            QProcess::execute("jpegtran", {"-rotate", "90", "-copy", "all", "-outfile",
                                           QString::fromStdString(expected), QString::fromStdString(p)}),
            0);
    else
        ASSERT_TRUE(Jpg_Rotate_File(p, expected, 1));
    ASSERT_EQ(b->Rotate_Lossless(i), p);
    EXPECT_FALSE(fs::exists(dir + "_0001_rot.jpg")) << "the temporary copy is gone";
    QImage got(QString::fromStdString(p)), want(QString::fromStdString(expected));
    ASSERT_EQ(got.size(), QSize(48, 64));
    // Both images are brought to one format first, so the comparison is about pixels and not about
    // how each was decoded.
    EXPECT_EQ(got.convertToFormat(QImage::Format_RGB32), want.convertToFormat(QImage::Format_RGB32))
        << "the same coefficients decode to the same pixels";

    const int doc = index_of("0002_doc.twl.jpg");
    ASSERT_GT(doc, 0);
    EXPECT_EQ(b->Rotate_Lossless(doc), "");
    // The single message belongs to the document, which also shows that rotating the ordinary
    // photo asked nothing.
    EXPECT_EQ(asked.size(), 1u);
}

TEST_F(PhotoItems, DeletionAsksAndMovesToTheTrash)
{
    // The bin is the test's own, inside its folder.
    EnvKeeper data_home{"XDG_DATA_HOME"};
    ::setenv("XDG_DATA_HOME", (m_dir.path().toStdString() + "/data").c_str(), 1);
    photo("a.jpg");
    photo("b.jpg");
    photo("c.jpg");
    photo("d.jpg");
    load(bmImage);
    ASSERT_EQ(b->Get_Count(), 4);
    // A deletion the user confirms lays the grid out again as a resize does; a declined one does not.
    int layouts = 0;
    // The layout has no counter of its own, so its debug line is counted instead. The handler
    // refers to the local layouts and is removed before the test ends.
    b->OnDebugInfo = [&](QObject*, const String& line) {
        if (line.find("Resize ScrollBar.Max") != String::npos)
            ++layouts;
    };
    answer = IDNO;
    EXPECT_EQ(b->SetDelInx(1), "");
    EXPECT_EQ(b->Get_Count(), 4);
    EXPECT_EQ(layouts, 0);
    answer = IDYES;
    // The path is taken before the deletion because slot 1 no longer holds this photo afterwards.
    const String gone = b->ImgDB().Slots[1].FileName.Get();
    EXPECT_EQ(b->SetDelInx(1), gone);
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_EQ(b->Get_Count(), 3);
    EXPECT_EQ(layouts, 1);

    b->Select_All();
    asked.clear();
    b->Delete_Selected();
    ASSERT_EQ(asked.size(), 1u);
    // One question covers the whole selection and carries the number of photos in it: 3, after one
    // of the four has gone.
    EXPECT_NE(asked[0].find('3'), String::npos) << asked[0];
    EXPECT_EQ(b->Get_Count(), 0);
    EXPECT_EQ(layouts, 2);
    b->OnDebugInfo = nullptr;
    // GenericDataLocation follows XDG_DATA_HOME, so this is the bin inside the test's folder.
    const String trash =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString() + "/Trash/files";
    EXPECT_TRUE(fs::exists(trash + "/a.jpg") || fs::exists(trash + "/b.jpg"))
        << "deleted photos can come back";
}

// Photos the trash refuses stay, and one message after the question says why for each, in the program's
// language: a folder that keeps its files, a photo already gone; a long batch names its first ten and
// counts the rest. Once the folder lets them go they go without a word.
TEST_F(PhotoItems, DeletionTheTrashRefusesSaysWhy)
{
    // The bin is the test's own, inside its folder.
    EnvKeeper data_home{"XDG_DATA_HOME"};
    ::setenv("XDG_DATA_HOME", (m_dir.path().toStdString() + "/data").c_str(), 1);
    // Twelve photos are two more than the message names, so the rest must be counted as 2.
    for (int i = 0; i < 12; ++i)
        photo("p" + std::to_string(100 + i) + ".jpg");
    load(bmImage);
    ASSERT_EQ(b->Get_Count(), 12);
    answer = IDYES;
    std::vector<std::u16string> captions;
    // Replaces the fixture's hook to keep the captions as well; TearDown clears this one too.
    Msg_Box_Answer = [&](const TMsgBoxCall& c) {
        asked.push_back(Utf16_To_Utf8(c.Text));
        captions.push_back(c.Caption);
        return answer;
    };
    const auto count = [](const String& text, const String& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != String::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    // Restores the language in its destructor, so it also happens when an ASSERT leaves the test
    // early.
    struct Language_Back
    {
        uint8_t Was = Lang_Current();
        ~Language_Back() { Lang_Load(Was); }
    } language_back;
    for (const uint8_t lang : {uint8_t(langKR), uint8_t(langUS)}) {
        SCOPED_TRACE(int(lang));
        ASSERT_TRUE(Lang_Load(lang));
        const bool ko = lang == langKR;
        const String refused = ko ? "휴지통으로 옮기지 못했습니다" : "could not be moved to the trash";
        const String no_right = ko ? "옮길 권한이 없습니다" : "no permission to move it out of its folder";
        // Takes the folder without its trailing slash. It lives for one pass of the loop, so the
        // folder refuses only inside it and the deletions after the loop can succeed.
        Refusing_Folder refusing(dir.substr(0, dir.size() - 1));
        ASSERT_TRUE(refusing.Ready());

        // One photo, from its information bar.
        asked.clear();
        captions.clear();
        const String first = b->ImgDB().Slots[1].FileName.Get();
        EXPECT_EQ(b->SetDelInx(1), "");
        ASSERT_EQ(asked.size(), 2u) << "the question, then why";
        // Finding the text at position 0 means the message starts with the quoted path.
        EXPECT_EQ(asked[1].rfind("\"" + first + "\"", 0), 0u) << asked[1];
        EXPECT_NE(asked[1].find(no_right), String::npos) << asked[1];
        EXPECT_EQ(captions[1], Lang_Get_Text(304));

        // The whole selection.
        asked.clear();
        b->Select_All();
        b->Delete_Selected();
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(count(asked[1], refused), 10u) << asked[1];
        EXPECT_EQ(count(asked[1], no_right), 10u);
        EXPECT_NE(asked[1].find(ko ? "외 2개" : "and 2 more"), String::npos) << asked[1];
        EXPECT_EQ(b->Get_Count(), 12) << "every photo stays in the browser";
        for (int i = 0; i < 12; ++i)
            EXPECT_TRUE(fs::exists(dir + "p" + std::to_string(100 + i) + ".jpg"));
    }

    // A photo removed behind the browser's back is no longer there.
    ASSERT_TRUE(Lang_Load(langKR));
    // Removes the file only; its slot stays, so the browser still tries to delete it.
    fs::remove(b->ImgDB().Slots[2].FileName.Get());
    asked.clear();
    EXPECT_EQ(b->SetDelInx(2), "");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_NE(asked[1].find("파일이 더 이상 그 자리에 없습니다"), String::npos) << asked[1];

    // The folder lets them go: the question alone, and every photo that was there goes.
    asked.clear();
    b->Select_All();
    b->Delete_Selected();
    EXPECT_EQ(asked.size(), 2u) << "only the photo already gone is reported";
    // Of twelve slots, eleven had a file and went; the one without a file remains.
    EXPECT_EQ(b->Get_Count(), 1);
    asked.clear();
    fs::path kept = b->ImgDB().Slots[1].FileName.Get();
    // Writes the missing file again under its old name, so the last slot can be deleted normally.
    photo(kept.filename().string());
    EXPECT_EQ(b->SetDelInx(1), kept.string());
    EXPECT_EQ(asked.size(), 1u) << "a photo the trash takes goes without a word";
    EXPECT_EQ(b->Get_Count(), 0);
}

TEST_F(PhotoItems, TrimEventOpensTheHandlerOrTheDialog)
{
    const String pn = print_name("0001_");
    photo(pn);
    load();
    ASSERT_EQ(b->Get_Count(), 1);
    b->ImgDB().Current = 1;
    int raised = 0;
    // The window must already count as open while the handler runs.
    b->OnTrimWindow = [&](QObject*, int i, TImgDB&) {
        ++raised;
        EXPECT_EQ(i, 1);
        EXPECT_TRUE(b->TrimWindowOpen());
    };
    b->ImgDB().Slots[1].Count = 0;
    b->OnInfoBarChange(b.get(), etTrim, TEventSize(0), "", 0, 0);
    EXPECT_EQ(raised, 0) << "a photo without copies opens nothing";
    b->ImgDB().Slots[1].Count = 1;
    b->OnInfoBarChange(b.get(), etTrim, TEventSize(0), "", 0, 0);
    EXPECT_EQ(raised, 1);

    // The built-in dialog: a size chosen and applied renames the photo and the slot follows.
    b->OnTrimWindow = nullptr;
    // Trim_Show returns only when the dialog is closed, so the click is scheduled beforehand and
    // runs inside the dialog's own event loop.
    QTimer::singleShot(200, [&] {
        TForm_Trim* f = b->FormTrim();
        f->Size_Selected(ps05x07);
        f->Btn_ApplyBtnClick();
    });
    b->Trim_Show(1);
    const String now = b->ImgDB().Slots[1].FileName.Get();
    EXPECT_NE(fs::path(now).filename().string(), pn);
    EXPECT_TRUE(fs::exists(now));
    TDSP_Effect e;
    TEditOptions o;
    ASSERT_TRUE(e.Pfn_Read_Options(now, o));
    EXPECT_EQ(o.PaperSize, ps05x07);
}

// The opener sets every caption of the dialog from the language table.
TEST_F(PhotoItems, TrimDialogCaptionsFollowTheLanguage)
{
    photo(print_name("0001_"));
    load();
    ASSERT_TRUE(Lang_Load(langUS));
    std::vector<std::pair<int, QString>> seen;
    QTimer::singleShot(100, [&] {
        TForm_Trim* f = b->FormTrim();
        // The texts are copied while the dialog is open and compared after it has closed. Each is
        // paired with its language table number: 257 to 273 is 17 entries, and 540 makes 18.
        seen = {{257, f->Pnl_BrowserHeader->text()},     {258, f->Lbl_PrintDPI_Help->text()},
                {259, f->Pnl_BrowserOption->text()},     {260, f->GB_InfoPrint_Copy->title()},
                {261, f->Lbl_InfoPrint_Copy->text()},    {262, f->GB_InfoPrint_Size->title()},
                {263, f->GB_InfoPrint_Border->title()},  {264, f->BtnXP_Border_Yes->Caption()},
                {265, f->BtnXP_Border_No->Caption()},    {266, f->BtnXP_PaperFull->Caption()},
                {267, f->BtnXP_ImageFull->Caption()},    {268, f->GB_ExifDate->title()},
                {269, f->BtnXP_ExifDate->Caption()},     {270, f->GB_CMYD->title()},
                {271, f->GB_InfoPrint_Retouch->title()}, {272, f->Btn_Cancel->AB_Text_Str()},
                {273, f->Btn_Apply->AB_Text_Str()},      {540, f->Btn_Apply_Print->AB_Text_Str()}};
        // Cancelling closes the dialog; without it Trim_Show would not return.
        f->Btn_CancelBtnClick();
    });
    b->Trim_Show(1);
    ASSERT_EQ(seen.size(), 18u);
    for (const auto& [id, text] : seen)
        EXPECT_EQ(text, QString::fromStdU16String(Lang_Get_Text(id))) << id;
    Lang_Load(langKR);
}
