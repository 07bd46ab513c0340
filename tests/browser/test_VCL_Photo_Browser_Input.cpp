// The browser's input driven through the real control, on generated photos with print names: the numeric
// pad's colour and copy keys, Backspace, Space, Delete and Ctrl+D with their guards, the view event of Enter
// and of a double click in both modes; the drag picture of a document, the order mode's status line and the
// EXIF window closed when the focus comes back.
#include "VCL_Photo_Browser.h"

#include "Codepage.h"
#include "Env_Keeper.h"
#include "MessageBox.h"
#include "Pixel_Fixtures.h"
#include "Pump_Until.h"
#include "VCL_JpegTurbo.h"
#include "VCL_Photo_Browser_Exif.h"
#include "_xSysUtils.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

int part(TCMYD_Orvo v, int i)
{
    return int(int8_t(uint8_t(v >> (8 * i))));
}

struct CMYD
{
    int C, M, Y, D;
    bool operator==(const CMYD&) const = default;
};

std::ostream& operator<<(std::ostream& o, const CMYD& v)
{
    return o << "C" << v.C << " M" << v.M << " Y" << v.Y << " D" << v.D;
}

CMYD unpack(TCMYD_Orvo v)
{
    return CMYD{part(v, 0), part(v, 1), part(v, 2), part(v, 3)};
}

class PhotoKeys : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        Msg_Box_Answer = [this](const TMsgBoxCall& c) {
            asked.push_back(Utf16_To_Utf8(c.Text));
            return answer;
        };
        dir = m_dir.path().toStdString() + "/order/";
        fs::create_directories(dir);
        b = std::make_unique<TPhoto_Browser>();
        b->resize(3 * 155 + 10 + 10, 600); // three columns
        b->SetShowStatus(false);
        b->SetFilter_Size(psAll);
        b->show();
    }
    void TearDown() override
    {
        b.reset();
        Msg_Box_Answer = nullptr;
    }
    // A photo whose print name carries copies and C/M/Y/D.
    String photo(const String& seq, int copies = 1, CMYD v = {0, 0, 0, 0})
    {
        TDSP_Effect e;
        const String name = seq +
                            e.Pfn_Compose(fmtJpg, prsNormal, ps04x06, unInch, pGlossy, bsBorderNo, 0xFFFFFF,
                                          3, fsPaper, 10, 0.5, 0.5, rtSharpen, dtDateOff,
                                          Prn_CMYD_Pack(v.C, v.M, v.Y, v.D), copies, 0, "PHOTO.JPG") +
                            ".jpg";
        TBitmap bm;
        make(bm, 40, 30, [](int x, int y) { return argb(255, x * 6 & 0xFF, y * 8 & 0xFF, 90); });
        EXPECT_TRUE(Jpg_Save(&bm, dir + name, 90));
        return dir + name;
    }
    void load(TBrowserMode mode = bmOrder)
    {
        b->SetBrowserMode(mode);
        b->SetDirectory(dir);
        pump_until([&] { return b->Busy() == osIdle && b->Get_Count() > 0; }, 5000);
    }
    QPoint cell_centre(int i) const
    {
        const TImgInfo& s = b->ImgDB().Slots[i];
        return QPoint(s.CellX + b->ThumbSize() / 2, s.CellY - b->Top() + b->ThumbSize() / 2);
    }
    void click(int i, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        if (m & Qt::ControlModifier)
            QTest::keyPress(b.get(), Qt::Key_Control);
        QTest::mouseClick(b.get(), Qt::LeftButton, m, cell_centre(i));
        if (m & Qt::ControlModifier)
            QTest::keyRelease(b.get(), Qt::Key_Control);
    }
    // A key pressed and let go, as the keyboard gives it.
    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QKeyEvent down(QEvent::KeyPress, k, m), up(QEvent::KeyRelease, k, m);
        QApplication::sendEvent(b.get(), &down);
        QApplication::sendEvent(b.get(), &up);
    }
    // A double click as the platform delivers it: a click, then the second press as a double click, then its
    // release (QTest's double click alone gives the middle event only).
    void double_click(QPoint p)
    {
        QTest::mouseClick(b.get(), Qt::LeftButton, Qt::NoModifier, p);
        QTest::mouseDClick(b.get(), Qt::LeftButton, Qt::NoModifier, p);
        QTest::mouseRelease(b.get(), Qt::LeftButton, Qt::NoModifier, p);
    }
    std::vector<int> selected() const
    {
        std::vector<int> s;
        for (int i = 1; i <= b->Get_Count(); ++i)
            if (b->ImgDB().Slots[i].Selected)
                s.push_back(i);
        return s;
    }
    // What the photo's file name says, which is what the order prints.
    TEditOptions on_disk(int i) const
    {
        TDSP_Effect e;
        TEditOptions o;
        EXPECT_TRUE(e.Pfn_Read_Options(b->ImgDB().Slots[i].FileName.Get(), o));
        return o;
    }
    static String trash()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString() +
               "/Trash/files/";
    }

    QTemporaryDir m_dir;
    String dir;
    std::unique_ptr<TPhoto_Browser> b;
    std::vector<String> asked;
    int answer = IDYES;
};

} // namespace

// Each colour key adds its step to one channel of every selected photo (1, 2 with Alt, 3 with Ctrl, which
// wins), 2 sets D back, plus and minus step the copies, Backspace clears all four; the file names follow.
// The same keys off the numeric pad are not colour keys.
TEST_F(PhotoKeys, NumericPadStepsColoursAndCopiesOfTheSelection)
{
    photo("0001_");
    photo("0002_");
    load();
    ASSERT_EQ(b->Get_Count(), 2);
    const Qt::KeyboardModifiers kp = Qt::KeypadModifier, alt = Qt::AltModifier, ctrl = Qt::ControlModifier;
    const CMYD mid{10, -10, 20, -20};
    const struct
    {
        const char* what;
        int key;
        Qt::KeyboardModifiers mods;
        CMYD want;
        int copies = 5;
        CMYD start = CMYD{10, -10, 20, -20};
    } cases[] = {
        {"0: D - 3", Qt::Key_0, kp, {10, -10, 20, -23}},
        {"Alt+0: D - 6", Qt::Key_0, kp | alt, {10, -10, 20, -26}},
        {"Ctrl+0: D - 9", Qt::Key_0, kp | ctrl, {10, -10, 20, -29}},
        {"Ctrl+Alt+0: Ctrl wins", Qt::Key_0, kp | ctrl | alt, {10, -10, 20, -29}},
        {"1: D - 1", Qt::Key_1, kp, {10, -10, 20, -21}},
        {"2: D back to 0", Qt::Key_2, kp, {10, -10, 20, 0}},
        {"3: D + 1", Qt::Key_3, kp, {10, -10, 20, -19}},
        {"4: C + 1", Qt::Key_4, kp, {11, -10, 20, -20}},
        {"Alt+4: C + 2", Qt::Key_4, kp | alt, {12, -10, 20, -20}},
        {"5: M + 1", Qt::Key_5, kp, {10, -9, 20, -20}},
        {"6: Y + 1", Qt::Key_6, kp, {10, -10, 21, -20}},
        {"7: C - 1", Qt::Key_7, kp, {9, -10, 20, -20}},
        {"8: M - 1", Qt::Key_8, kp, {10, -11, 20, -20}},
        {"Ctrl+8: M - 3", Qt::Key_8, kp | ctrl, {10, -13, 20, -20}},
        {"9: Y - 1", Qt::Key_9, kp, {10, -10, 19, -20}},
        {"decimal point: D + 3", Qt::Key_Period, kp, {10, -10, 20, -17}},
        {"Ctrl+decimal point: D + 9", Qt::Key_Period, kp | ctrl, {10, -10, 20, -11}},
        {"decimal comma: D + 3", Qt::Key_Comma, kp, {10, -10, 20, -17}},
        {"a step past 99 leaves the channel", Qt::Key_4, kp | ctrl, {98, 0, 0, 0}, 5, {98, 0, 0, 0}},
        {"plus: one copy more", Qt::Key_Plus, kp, mid, 6},
        {"minus: one copy less", Qt::Key_Minus, kp, mid, 4},
        {"Backspace clears all four", Qt::Key_Backspace, Qt::NoModifier, {0, 0, 0, 0}},
        {"4 of the main keys", Qt::Key_4, Qt::NoModifier, mid},
        {"plus of the main keys", Qt::Key_Plus, Qt::NoModifier, mid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(b->SetCMYDCntInx(1, Prn_CMYD_Pack(c.start.C, c.start.M, c.start.Y, c.start.D)).empty());
        ASSERT_FALSE(b->SetCopyCntInx(1, 5).empty());
        ASSERT_FALSE(b->SetCMYDCntInx(2, Prn_CMYD_Pack(1, 2, 3, 4)).empty());
        click(1);
        ASSERT_EQ(selected(), std::vector<int>{1});
        const String other = b->ImgDB().Slots[2].FileName.Get();

        std::vector<String> lines;
        b->OnDebugInfo = [&](QObject*, const String& line) {
            const size_t at = line.find("]:Key ");
            if (at != String::npos)
                lines.push_back(line.substr(at + 2));
        };
        key(c.key, c.mods);
        b->OnDebugInfo = nullptr;
        // A key that acts names itself in one debug line.
        const bool acts = c.mods != Qt::NoModifier || c.key == Qt::Key_Backspace;
        ASSERT_EQ(lines.size(), acts ? 1u : 0u);
        if (c.key == Qt::Key_Backspace) {
            EXPECT_EQ(lines[0], "Key 0::Clear");
        }
        EXPECT_EQ(unpack(b->ImgDB().Slots[1].CMYD), c.want);
        EXPECT_EQ(unpack(on_disk(1).CMYD), c.want);
        EXPECT_EQ(b->ImgDB().Slots[1].Count, c.copies);
        EXPECT_EQ(on_disk(1).Count, c.copies);
        EXPECT_TRUE(fs::exists(b->ImgDB().Slots[1].FileName.Get()));
        EXPECT_EQ(b->ImgDB().Slots[2].FileName.Get(), other) << "a photo not selected keeps its name";
    }

    // Two selected photos step together.
    ASSERT_FALSE(b->SetCMYDCntInx(1, 0).empty());
    ASSERT_FALSE(b->SetCMYDCntInx(2, 0).empty());
    b->Select_All();
    key(Qt::Key_6, kp | alt);
    EXPECT_EQ(unpack(on_disk(1).CMYD), (CMYD{0, 0, 2, 0}));
    EXPECT_EQ(unpack(on_disk(2).CMYD), (CMYD{0, 0, 2, 0}));
}

// Space toggles the skip tag only while SkipPrint is off; Delete goes to the trash unless DeleteProtect,
// InputProtect or a menu without Delete holds it back; Ctrl+D looks at none of them; InputProtect holds
// back every key that edits a photo.
TEST_F(PhotoKeys, GuardsHoldBackTheEditingAndDeletingKeys)
{
    // The bin is the test's own, inside its folder.
    EnvKeeper data_home{"XDG_DATA_HOME"};
    ::setenv("XDG_DATA_HOME", (m_dir.path().toStdString() + "/data").c_str(), 1);
    const Qt::KeyboardModifiers kp = Qt::KeypadModifier;
    // Delete and Ctrl+D with their guards: two photos, the first selected; what is deleted goes to the trash,
    // and the photo after it becomes the selection.
    const struct
    {
        const char* what;
        int key;
        Qt::KeyboardModifiers mods;
        bool delete_protect, input_protect;
        TPopUpItems items;
        bool deletes;
    } deletions[] = {
        {"Delete", Qt::Key_Delete, Qt::NoModifier, false, false, Pi_All, true},
        {"the pad's Delete", Qt::Key_Delete, kp, false, false, Pi_All, true},
        {"Delete with DeleteProtect", Qt::Key_Delete, Qt::NoModifier, true, false, Pi_All, false},
        {"Delete with InputProtect", Qt::Key_Delete, Qt::NoModifier, false, true, Pi_All, false},
        {"Delete without the menu's Delete", Qt::Key_Delete, Qt::NoModifier, false, false,
         TPopUpItems(Pi_All & ~Pi(piDelete)), false},
        {"Ctrl+D", Qt::Key_D, Qt::ControlModifier, false, false, Pi_All, true},
        {"Ctrl+D through every guard", Qt::Key_D, Qt::ControlModifier, true, true,
         TPopUpItems(Pi_All & ~Pi(piDelete)), true},
        {"D with Ctrl and Shift", Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier, false, false, Pi_All,
         false},
    };
    int n = 0;
    for (const auto& c : deletions) {
        SCOPED_TRACE(c.what);
        for (const auto& f : fs::directory_iterator(dir))
            fs::remove(f.path());
        n += 2;
        const String first = photo(std::to_string(1000 + n) + "_"),
                     second = photo(std::to_string(1001 + n) + "_");
        load();
        ASSERT_EQ(b->Get_Count(), 2);
        click(1);
        b->SetInputProtect(c.input_protect);
        b->DeleteProtect = c.delete_protect;
        if (!c.input_protect)
            b->PopUpItems = c.items;
        asked.clear();
        key(c.key, c.mods);
        b->SetInputProtect(false);
        b->DeleteProtect = false;
        b->PopUpItems = Pi_All;
        EXPECT_EQ(asked.size(), c.deletes ? 1u : 0u);
        EXPECT_EQ(fs::exists(first), !c.deletes);
        EXPECT_EQ(fs::exists(trash() + fs::path(first).filename().string()), c.deletes);
        EXPECT_TRUE(fs::exists(second));
        EXPECT_EQ(b->Get_Count(), c.deletes ? 1 : 2);
        if (c.deletes && c.key == Qt::Key_Delete) {
            EXPECT_EQ(selected(), std::vector<int>{1}) << "the next photo is picked";
        }
    }

    // A deletion the user declines leaves the files.
    answer = IDNO;
    asked.clear();
    const String kept = b->ImgDB().Slots[1].FileName.Get();
    click(1);
    key(Qt::Key_Delete);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_EQ(b->Get_Count(), 2);
    answer = IDYES;

    // Space: SkipPrint on (as the browser starts) holds it back.
    TDSP_Effect e;
    click(1);
    const String before = b->ImgDB().Slots[1].FileName.Get();
    ASSERT_TRUE(b->SkipPrint);
    key(Qt::Key_Space);
    EXPECT_EQ(b->ImgDB().Slots[1].FileName.Get(), before);
    b->SkipPrint = false;
    key(Qt::Key_Space);
    const String skipped = b->ImgDB().Slots[1].FileName.Get();
    EXPECT_TRUE(fs::exists(skipped));
    EXPECT_NE(e.Pfn_Is_Skip(skipped), e.Pfn_Is_Skip(before));

    // InputProtect: no key changes a name, deletes, asks or opens a window.
    int views = 0;
    b->OnTrimWindow = [&](QObject*, int, TImgDB&) { ++views; };
    ASSERT_FALSE(b->SetCMYDCntInx(1, Prn_CMYD_Pack(5, 5, 5, 5)).empty());
    click(1);
    b->SetInputProtect(true);
    const String protected_name = b->ImgDB().Slots[1].FileName.Get();
    asked.clear();
    for (int k : {Qt::Key_0, Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_5, Qt::Key_6, Qt::Key_7,
                  Qt::Key_8, Qt::Key_9, Qt::Key_Period, Qt::Key_Plus, Qt::Key_Minus})
        key(k, kp);
    for (int k : {Qt::Key_Backspace, Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Delete})
        key(k);
    EXPECT_EQ(b->ImgDB().Slots[1].FileName.Get(), protected_name);
    EXPECT_TRUE(fs::exists(protected_name));
    EXPECT_EQ(b->Get_Count(), 2);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(views, 0);
    b->SetInputProtect(false);
    b->SkipPrint = true;
}

// A Ctrl or Shift whose release went to another window leaves nothing held: a plain arrow steps without a
// range, the next plain click picks its photo alone, a second click on it keeps it, and a press and move
// from it starts a drag.
TEST_F(PhotoKeys, AModifierLetGoElsewhereLeavesNoClickModified)
{
    for (int i = 1; i <= 4; ++i)
        photo(std::to_string(1000 + i) + "_");
    load();
    ASSERT_EQ(b->Get_Count(), 4);
    // What each drag would carry: the selection as it starts.
    std::vector<std::vector<int>> drags;
    b->OnStartDrag = [&](QObject*) { drags.push_back(selected()); };
    const struct
    {
        const char* what;
        int key;
        Qt::KeyboardModifier mod;
    } held[] = {{"Ctrl", Qt::Key_Control, Qt::ControlModifier}, {"Shift", Qt::Key_Shift, Qt::ShiftModifier}};
    for (const auto& h : held) {
        SCOPED_TRACE(h.what);
        click(1);
        QKeyEvent down(QEvent::KeyPress, h.key, h.mod);
        QApplication::sendEvent(b.get(), &down);
        key(Qt::Key_Right);
        EXPECT_EQ(selected(), std::vector<int>{2}) << "a plain arrow steps without a range";
        QApplication::sendEvent(b.get(), &down);
        click(3);
        EXPECT_EQ(selected(), std::vector<int>{3});
        click(3);
        EXPECT_EQ(selected(), std::vector<int>{3}) << "a click on the selected photo keeps it";
        drags.clear();
        const QPoint c3 = cell_centre(3);
        QTest::mousePress(b.get(), Qt::LeftButton, Qt::NoModifier, c3);
        QMouseEvent move(QEvent::MouseMove, QPointF(c3 + QPoint(12, 0)),
                         b->mapToGlobal(QPointF(c3 + QPoint(12, 0))), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(b.get(), &move);
        QTest::mouseRelease(b.get(), Qt::LeftButton, Qt::NoModifier, c3 + QPoint(12, 0));
        EXPECT_EQ(drags, std::vector<std::vector<int>>{{3}}) << "one drag, of the photo";
        EXPECT_EQ(selected(), std::vector<int>{3});
    }
    b->OnStartDrag = nullptr;
}

// Shift held into Delete's question and let go there: the box takes the keyboard, and once answered the
// browser's own steps (a range from the anchor) no longer see Shift.
TEST_F(PhotoKeys, AQuestionTakingTheKeyboardLetsShiftGo)
{
    for (int i = 1; i <= 3; ++i)
        photo(std::to_string(1000 + i) + "_");
    load();
    ASSERT_EQ(b->Get_Count(), 3);
    b->activateWindow();
    b->setFocus();
    pump_until([&] { return QApplication::focusWidget() == b.get(); }, 5000);
    ASSERT_EQ(QApplication::focusWidget(), b.get());
    click(2);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    QApplication::sendEvent(b.get(), &down);

    // The real box, answered No from inside its own loop.
    Msg_Box_Answer = nullptr;
    bool answered = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            poll.stop();
            answered = QApplication::focusWidget() != b.get();
            box->button(QMessageBox::No)->click();
        }
    });
    poll.start(20);
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [&] {
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });
    safety.start(5000);
    // Delete's release, like Shift's, goes to the box.
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::ShiftModifier);
    QApplication::sendEvent(b.get(), &del);
    safety.stop();
    poll.stop();
    ASSERT_TRUE(answered) << "the box had the keyboard";
    EXPECT_EQ(b->Get_Count(), 3);
    ASSERT_EQ(selected(), std::vector<int>{2});
    EXPECT_TRUE(b->Nav_Key(Qt::Key_Right));
    EXPECT_EQ(selected(), std::vector<int>{3}) << "a step without Shift moves the anchor along";
    EXPECT_EQ(b->Anchor(), 3);
}

// Enter with a photo selected and a double click on a photo raise the view event for that photo: in the
// order mode the trim window opens, in the image mode the event is only reported. A double click marks the
// photo selected and current and keeps the other selected photos.
TEST_F(PhotoKeys, EnterAndDoubleClickRaiseTheViewEventInBothModes)
{
    std::vector<int> trims;
    std::vector<String> lines;
    b->OnTrimWindow = [&](QObject*, int i, TImgDB&) {
        EXPECT_TRUE(b->TrimWindowOpen());
        trims.push_back(i);
    };
    b->OnDebugInfo = [&](QObject*, const String& line) {
        const String tag = "OnInfoBarChange::";
        const size_t at = line.find(tag);
        if (at != String::npos && line.find("Trim") == String::npos)
            lines.push_back(line.substr(at + tag.size()));
    };
    for (TBrowserMode mode : {bmOrder, bmImage}) {
        SCOPED_TRACE(mode == bmOrder ? "order mode" : "image mode");
        // A folder of its own for each mode: the two modes' cells differ.
        dir = m_dir.path().toStdString() + (mode == bmOrder ? "/order-mode/" : "/image-mode/");
        fs::create_directories(dir);
        for (int i = 1; i <= 4; ++i)
            photo("000" + std::to_string(i) + "_");
        load(mode);
        ASSERT_EQ(b->Get_Count(), 4);
        // The order mode's view event is the trim window, which the image mode never opens.
        const auto views = [&] {
            std::vector<int> v;
            for (const String& l : lines)
                v.push_back(std::stoi(l));
            if (mode == bmOrder)
                EXPECT_EQ(trims, v);
            else
                EXPECT_TRUE(trims.empty());
            trims.clear();
            lines.clear();
            return v;
        };

        b->Unselect_All();
        key(Qt::Key_Return);
        EXPECT_TRUE(views().empty()) << "Enter with nothing selected";

        click(2);
        key(Qt::Key_Return);
        EXPECT_EQ(views(), std::vector<int>{2});
        key(Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(views(), std::vector<int>{2}) << "the pad's Enter";

        // A double click on a photo of a multi-selection opens that photo and keeps the others.
        click(1);
        click(3, Qt::ControlModifier);
        ASSERT_EQ(selected(), (std::vector<int>{1, 3}));
        double_click(cell_centre(3));
        EXPECT_EQ(views(), std::vector<int>{3});
        EXPECT_EQ(selected(), (std::vector<int>{1, 3}));
        EXPECT_EQ(b->ImgDB().Current, 3);

        // A double click on another photo opens it, selected alone by its first click.
        double_click(cell_centre(4));
        EXPECT_EQ(views(), std::vector<int>{4});
        EXPECT_EQ(selected(), std::vector<int>{4});

        // On empty space nothing opens.
        const TImgInfo& last = b->ImgDB().Slots[4];
        double_click(QPoint(b->width() - 30, last.CellY - b->Top() + b->CellHeight() + 40));
        EXPECT_TRUE(views().empty());
    }
    b->OnDebugInfo = nullptr;
}

using PhotoInput = PhotoKeys;

// A dragged document shows as the icon of its kind, found by its content; a photo as its cell.
TEST_F(PhotoInput, DragPictureShowsADocumentAsItsKindsIcon)
{
    const String p = photo("0001_");
    load(bmImage);
    ASSERT_EQ(b->Get_Count(), 1);
    // An archive (an empty zip: its end record alone) under a name that does not say so: the content
    // decides the kind, and the kind the icon.
    const String doc = dir + "bundle.dat";
    {
        std::ofstream f(doc, std::ios::binary);
        f << String("PK\x05\x06", 4) << String(18, '\0');
    }
    TBitmap icon;
    ASSERT_TRUE(TDSP_Effect::Doc_Icon_Load(&icon, Fmt_From_File(doc, 1)));
    const TColor ground = 0x00FF00;
    const int side = 160;
    // What the drag picture must be: the ground, the photo's cell at (10, 10) and the icon over it at the
    // corner.
    TBitmap want;
    want.SetPixelFormat(pf32bit);
    want.SetSize(side + 20, side + 20);
    want.Canvas()->FillRect(TRect{0, 0, side + 20, side + 20}, ground);
    const TBitmap* cell = b->Cell_Picture(b->ImgDB().Slots[1].CellKey);
    ASSERT_NE(cell, nullptr);
    want.Canvas()->Draw(10, 10, *cell);
    want.Canvas()->Draw(0, 0, icon);
    want.Canvas()->Release();

    TStringList files;
    files.Add(doc);
    files.Add(p);
    TBitmap* got = nullptr;
    b->Drag_Picture(files, got, ground, side);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->Width(), side + 20);
    EXPECT_TRUE(same(*got, want));
    delete got;
}

// In the order mode the status line names a photo of the shop's first edition by its print options; any
// other photo by its name, pixel size and file size.
TEST_F(PhotoInput, OrderModeStatusDescribesAPhotoOfTheFirstEdition)
{
    TDSP_Effect e;
    const String edition = e.LabSettings.OrderEditions[0];
    ASSERT_FALSE(edition.empty());
    const auto compose = [&](const String& seq, const String& photo_name) {
        return seq +
               e.Pfn_Compose(fmtJpg, prsNormal, ps04x06, unInch, pGlossy, bsBorderNo, 0xFFFFFF, 3, fsPaper,
                             10, 0.5, 0.5, rtSharpen, dtDateOff, 0, 2, 0, photo_name) +
               ".jpg";
    };
    const String ordered = compose("0001_", "OrderID" + edition + "123456_20240101.JPG");
    const String plain = compose("0002_", "PHOTO.JPG");
    TBitmap bm;
    make(bm, 40, 30, [](int, int) { return argb(255, 200, 100, 50); });
    ASSERT_TRUE(Jpg_Save(&bm, dir + ordered, 90));
    ASSERT_TRUE(Jpg_Save(&bm, dir + plain, 90));
    load(bmOrder);
    ASSERT_EQ(b->Get_Count(), 2);
    for (int i = 1; i <= 2; ++i) {
        const String name = b->ImgDB().Slots[i].FileName.Get();
        SCOPED_TRACE(name);
        QTest::mouseMove(b.get(), cell_centre(i));
        const String panel = b->Status()->Panel(2);
        if (name.find("OrderID") != String::npos)
            EXPECT_EQ(panel, e.Pfn_Describe(name));
        else
            EXPECT_NE(panel.find("40x30"), String::npos) << panel;
    }
}

// The focus coming back closes an EXIF window left open, and one open modally ends its wait.
TEST_F(PhotoInput, FocusBackClosesTheExifWindow)
{
    TForm_Exif* exif = b->FormExif();
    const auto focus_back = [&] {
        QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason);
        QApplication::sendEvent(b.get(), &in);
    };
    exif->show();
    focus_back();
    EXPECT_FALSE(exif->isVisible());

    bool forced = false;
    QTimer::singleShot(50, b.get(), focus_back);
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [&] {
        forced = true;
        exif->Close();
    });
    safety.start(3000);
    exif->ShowModal();
    safety.stop();
    EXPECT_FALSE(forced) << "the modal window stayed open out of sight";
    EXPECT_FALSE(exif->isVisible());
}
