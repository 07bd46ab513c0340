// The editor form on designs the tests build: opening a saved design onto the canvas, rendering every page
// for the save command (names, kinds and sizes), the upload save, the cart file with its shop command, the
// emptying of the editor, and the first activation's palettes and themes.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Canvas_Test_Support.h"
#include "Editor_Test_Support.h"
#include "MessageBox.h"
#include "Qvr_File.h"
#include "Unit_Editor.h"
#include "VCL_DivIvivad_Base_Tpl.h"
#include "VCL_Lang.h"
#include "_xGraphics.h"

namespace {

struct SizeCase
{
    TEditor_Strings Answer;
    int32_t Width, Height;
};

TEST(EditorSize, AnswerOfTheSizeQueryGivesTheRenderSize)
{
    const SizeCase cases[] = {
        {{"1500"}, 1500, 0},     {{"1500X900"}, 1500, 900}, {{" 1500x900 "}, 1500, 900}, {{}, 1000, 0},
        {{""}, 1000, 0},         {{"abc"}, 1000, 0},        {{"AXB"}, 1000, 0},          {{"1X2X3"}, 1000, 0},
        {{"15", "00"}, 1500, 0}, {{"X900"}, 1000, 900},
    };
    for (const SizeCase& c : cases) {
        int32_t w = -1, h = -1;
        Editor_Size_Parse(c.Answer, w, h);
        EXPECT_EQ(w, c.Width) << (c.Answer.empty() ? String("(none)") : c.Answer[0]);
        EXPECT_EQ(h, c.Height) << (c.Answer.empty() ? String("(none)") : c.Answer[0]);
    }
}

TEST(EditorSize, PageTargetsNumberFromOneWithTwoDigits)
{
    EXPECT_EQ(Editor_Page_Target("/o/a.png/tz1.jpg", 1), "/o/a.png/tz1_01.jpg");
    EXPECT_EQ(Editor_Page_Target("/o/tz1.bmp", 12), "/o/tz1_12.bmp");
}

class Editor : public editortest::EditorTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(start());
        make_form(false);
        folders({"Order", "Temp", "Cart", "Layout", "Icon", "BackGround", "Line"});
        ed->Host.Command = [this] { return command; };
        ed->Host.Logged_In = [this] { return logged_in; };
        ed->show();
    }
    void TearDown() override
    {
        EditorTest::TearDown();
        File_Dialog_Answer = nullptr;
    }

    // n pages of 6 x 4 inches at 100 dpi, page i filled with colours[i].
    void pages(int n, const std::vector<TColor>& colours)
    {
        editortest::blank_pages(n);
        for (int i = 0; i < n; ++i)
            Doc_Current->Pages[i].Name.Set("P" + std::to_string(i));
        for (int i = 0; i < n; ++i)
            ed->OV->Page_Back_Color(i, colours[size_t(i) % colours.size()]);
        ed->OV->Page_Show(0, false, 1);
    }

    TEditor_Command command{"http://shop.test/PCApp/CmdType=Download&Option=a::book.qvr",
                            "http://shop.test/d/"
                            "book.qvr?x=1",
                            "photobook", "book.qvr"};
    bool logged_in = true;
};

bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) < 12 && std::abs(qGreen(a) - qGreen(b)) < 12 &&
           std::abs(qBlue(a) - qBlue(b)) < 12;
}

TEST_F(Editor, SaveCommandRendersEveryPageAtTheAnsweredWidthIntoNamedFiles)
{
    pages(3, {0x0000FF, 0x00FF00, 0xFF0000});
    ed->Host.Size_Query_URL = [] { return String("http://shop.test/size/"); };
    ed->Host.Http_Get_Lines = [](const String&, TEditor_Strings& lines) {
        lines = {"600"};
        return true;
    };
    File_Dialog_Answer = [this](TFileDialog& d) {
        EXPECT_EQ(d.FileName.rfind("tz", 0), 0u);
        EXPECT_EQ(d.FilterIndex, 1);
        return path("out/tz1.jpg");
    };
    QDir(dir.path()).mkpath("out");
    TRender r;
    ed->Web_FileSave(r);
    ASSERT_TRUE(r.Rendered);
    EXPECT_EQ(r.Target_File, path("out/tz1.jpg"));
    EXPECT_EQ(r.Design_File, path("Order/book_tz1.qvr"));
    ASSERT_EQ(r.Files.size(), 3u);
    const QRgb expect[3] = {0xFF0000, 0x00FF00, 0x0000FF};
    for (int i = 0; i < 3; ++i) {
        const TEditor_Strings pair = Editor_Split(r.Files[size_t(i)], "::");
        ASSERT_EQ(pair.size(), 2u);
        char temp[16];
        std::snprintf(temp, sizeof temp, "Temp/%03d.bin", i);
        EXPECT_EQ(pair[0], path(temp));
        EXPECT_EQ(pair[1], path(("out/tz1_0" + std::to_string(i + 1) + ".jpg").c_str()));
        QImage img(QString::fromStdString(pair[0]), "JPG");
        ASSERT_FALSE(img.isNull()) << pair[0];
        EXPECT_EQ(img.width(), 600);
        EXPECT_EQ(img.height(), 400);
        EXPECT_TRUE(near(img.pixel(300, 200) & 0xFFFFFF, expect[i])) << std::hex << img.pixel(300, 200);
    }
    EXPECT_EQ(ed->OV->Page_Current(), 2) << "a rendering that succeeds stays on the last page";
    // The design copy saved before rendering is a design file of three pages.
    int32_t count = 0, images = 0;
    TPxVendor v;
    TPxProduct p;
    ASSERT_TRUE(Qvr_Read_Doc_Info(r.Design_File, count, images, v, p));
    EXPECT_EQ(count, 3);
}

TEST_F(Editor, WidthAndHeightAnswerRendersEachPageAtItsOwnPixelSizeAndKindFollowsThePath)
{
    pages(2, {0x0000FF, 0x00FF00});
    QDir(dir.path()).mkpath("a.png");
    TRender r;
    r.Target_File = path("a.png/tz2.jpg");
    r.Design_File = path("Order/x.qvr");
    ed->Pages_Render_Files(r, 1500, 900, nullptr);
    ASSERT_TRUE(r.Rendered);
    ASSERT_EQ(r.Files.size(), 2u);
    // Each file is its own page, corner to corner: red, then green.
    const QRgb page_colour[2] = {0xFF0000, 0x00FF00};
    for (size_t i = 0; i < r.Files.size(); ++i) {
        const TEditor_Strings pair = Editor_Split(r.Files[i], "::");
        QFile f(QString::fromStdString(pair[0]));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.read(4) == QByteArray("\x89PNG", 4)) << "the whole path names the kind";
        QImage img(QString::fromStdString(pair[0]), "PNG");
        ASSERT_EQ(img.width(), 600);
        ASSERT_EQ(img.height(), 400);
        for (const QPoint at : {QPoint(0, 0), QPoint(300, 200), QPoint(599, 399)})
            EXPECT_TRUE(near(img.pixel(at) & 0xFFFFFF, page_colour[i]))
                << "page " << i << " at " << at.x() << "," << at.y() << ": " << std::hex << img.pixel(at);
    }
    EXPECT_EQ(Editor_Split(r.Files[1], "::")[1], path("a.png/tz2_02.jpg"));
}

TEST_F(Editor, RenderingThatCannotWriteAPageReportsNothingAndReturnsToTheFormerPage)
{
    pages(3, {0x808080});
    ed->OV->Page_Show(1, false, 1);
    ed->Paths.Temp = path("missing/");
    TRender r;
    r.Target_File = path("tz3.jpg");
    r.Design_File = path("Order/y.qvr");
    ed->Pages_Render_Files(r, 300, 0, nullptr);
    EXPECT_FALSE(r.Rendered);
    EXPECT_TRUE(r.Files.empty());
    EXPECT_EQ(ed->OV->Page_Current(), 1);
}

TEST_F(Editor, OpenedDesignShowsOnTheCanvasAndTheStrip)
{
    pages(2, {0x0000FF, 0x00FF00});
    const String file = path("design.qvr");
    ASSERT_TRUE(ed->OV->Doc_Save(file, ed->Previews, true, nullptr, 2));
    ed->Editor_Reset();
    ASSERT_TRUE(ed->OV->Doc_Is_Empty());
    ed->Design_Load(file);
    EXPECT_EQ(Doc_Current->Info.PageCount, 2);
    EXPECT_EQ(ed->OV->Page_Current(), 0);
    ASSERT_NE(Form_cDlg_Progress, nullptr) << "the shared progress dialog outlives the load";
    EXPECT_EQ(Form_cDlg_Progress->Lbl_Progress->text(), QStringLiteral("디자인 로딩 중"));
    EXPECT_FALSE(Form_cDlg_Progress->isVisible());
    // The file was written without a strip, so its previews are blank; the strip draws every page at once
    // instead of waiting for the preview window to show them one by one.
    for (const auto& [page, colour] : {std::pair{0, 0xFF0000u}, std::pair{1, 0x00FF00u}}) {
        TBitmap* thumb = ed->Previews->Get_Thumb_Bitmap(page);
        ASSERT_NE(thumb, nullptr) << "the strip holds every page";
        const QImage& t = thumb->Image();
        EXPECT_TRUE(near(t.pixel(t.width() / 2, t.height() / 2) & 0xFFFFFF, colour))
            << page << ": " << std::hex << t.pixel(t.width() / 2, t.height() / 2);
    }
    // The canvas shows the red first page in the middle of its view.
    QImage shot = ed->OV->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(near(shot.pixel(shot.width() / 2, shot.height() / 2) & 0xFFFFFF, 0xFF0000))
        << std::hex << shot.pixel(shot.width() / 2, shot.height() / 2);

    // A file that is missing, cut short or no design file leaves the open design as it is.
    ed->Design_Load(path("none.qvr"));
    EXPECT_EQ(Doc_Current->Info.PageCount, 2);
}

// The demo shop's photo book and calendar, made by its content tool: every frame the photo count calls
// filled shows its photo on the canvas, so the count, the check and auto-fill agree with what is seen.
TEST_F(Editor, DemoDesignsShowEveryPhotoTheyCount)
{
    const QString tool = QString::fromLocal8Bit(qgetenv("QN_BUILD_DIR")) + "/tests/demo_shop_content";
    ASSERT_TRUE(QFileInfo(tool).isExecutable()) << tool.toStdString();
    QProcess make;
    make.start(tool, {dir.filePath("shop")});
    ASSERT_TRUE(make.waitForFinished(120000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    for (const char* name : {"calendar.qvr", "photo_book.qvr"}) {
        SCOPED_TRACE(name);
        ed->Design_Load(dir.filePath(QString("shop/designs/") + name).toStdString());
        ASSERT_GT(Doc_Current->Info.PageCount, 1);
        int32_t filled = 0, frames = 0;
        TDivIvivad::Image_Count(*Doc_Current, filled, frames);
        int shown = 0;
        for (int p = 0; p < Doc_Current->Info.PageCount; ++p) {
            ed->OV->Page_Show(p, false, 1);
            ed->OV->Paint_View(ed->OV->View());
            const TBitmap& view = ed->OV->View_Bitmaps().View;
            const TPxPage& page = Doc_Current->Pages[p];
            for (int i = 0; i < page.ObjCount; ++i) {
                const TPxObj& o = page.Objs[i];
                if (o.PiPs[0].ImgID == -1)
                    continue;
                // The frame's own fill is (nearly) white; its photo is a saturated colour at its centre.
                const TFloatRect b = Geo_Polygon_Bounds(o.Pts);
                const QPoint c =
                    canvastest::at(ed->OV->View(), (b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2);
                const uint32_t px = reinterpret_cast<const uint32_t*>(view.ScanLine(c.y()))[c.x()];
                const bool whitish =
                    (px & 0xFF) > 0xE0 && ((px >> 8) & 0xFF) > 0xE0 && ((px >> 16) & 0xFF) > 0xE0;
                shown += !whitish;
            }
        }
        EXPECT_EQ(frames, filled) << "the demo designs come with their photos";
        EXPECT_EQ(shown, filled) << "a frame counted as filled shows nothing";
        EXPECT_TRUE(ed->OV->Doc_Is_Complete());
    }
}

// Undo follows the page shown: after switching to a page or adding one, Undo goes back to that page as it
// was shown and no further, and the undo button shows only while there is a step to go back to.
TEST_F(Editor, UndoAfterSwitchingOrAddingAPageReachesThePageAsShown)
{
    pages(2, {0xFFFFFF});
    const String photo = path("u.jpg");
    ASSERT_TRUE(canvastest::write_jpeg(photo, 0x3060C0, 120, 90));
    auto insert = [&] {
        const QPoint q = canvastest::at(ed->OV->View(), 3, 2);
        TPxPage& page = Doc_Current->Pages[ed->OV->Page_Current()];
        return ed->OV->Image_File_Insert(page, TPoint{q.x(), q.y()}, 0, false, photo, -1);
    };
    ASSERT_TRUE(insert());
    ed->PreviewsSelect(1);
    ASSERT_EQ(ed->OV->Page_Current(), 1);
    EXPECT_TRUE(ed->Btn_Menu_Undo->isHidden()) << "the steps of the page left behind are gone";
    ASSERT_TRUE(insert());
    EXPECT_FALSE(ed->Btn_Menu_Undo->isHidden());
    EXPECT_TRUE(ed->OV->Undo());
    EXPECT_EQ(Doc_Current->Pages[1].ObjCount, 0) << "back to the page as it was shown";
    EXPECT_FALSE(ed->OV->Undo());
    EXPECT_TRUE(ed->Btn_Menu_Undo->isHidden());
    EXPECT_EQ(Doc_Current->Pages[0].ObjCount, 1) << "the other page keeps its photo";

    ed->Btn_Page_AddClick();
    ASSERT_EQ(Doc_Current->Info.PageCount, 3);
    ASSERT_EQ(ed->OV->Page_Current(), 2);
    EXPECT_TRUE(ed->Btn_Menu_Undo->isHidden());
    ASSERT_TRUE(insert());
    EXPECT_TRUE(ed->OV->Undo());
    EXPECT_EQ(Doc_Current->Pages[2].ObjCount, 0);
    EXPECT_EQ(Doc_Current->Info.PageCount, 3) << "adding the page itself is no step of the page";
}

// Opening a design checks it at once: a clip-art whose picture is not in the design is taken off its page.
TEST_F(Editor, OpenedDesignIsCheckedForMissingPictures)
{
    pages(2, {0x0000FF, 0x00FF00});
    canvastest::add(Doc_Current->Pages[1], paImgC).PiPs[0].ImgID = 778; // no such picture in the store
    const String file = path("missing.qvr");
    ASSERT_TRUE(ed->OV->Doc_Save(file, ed->Previews, true, nullptr, 2));
    ed->Editor_Reset();
    ASSERT_TRUE(ed->Doc_Open(file, String(), 2, nullptr));
    EXPECT_EQ(Doc_Current->Info.PageCount, 2);
    EXPECT_EQ(Doc_Current->Pages[1].ObjCount, 0);
}

TEST_F(Editor, BrokenDesignFileLoadsNothingAndDoesNotCrash)
{
    pages(1, {0x808080});
    const String good = path("good.qvr");
    ASSERT_TRUE(ed->OV->Doc_Save(good, ed->Previews, true, nullptr, 2));
    QFile g(QString::fromStdString(good));
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    const QByteArray bytes = g.readAll();
    struct Bad
    {
        const char* Name;
        QByteArray Data;
    } bad[] = {{"cut.qvr", bytes.left(bytes.size() / 2)},
               {"text.qvr", QByteArray("not a design file\n")},
               {"empty.qvr", QByteArray()}};
    for (const Bad& b : bad) {
        QFile f(QString::fromStdString(path(b.Name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(b.Data);
        f.close();
        EXPECT_FALSE(ed->Doc_Open(path(b.Name), String(), 2, nullptr)) << b.Name;
    }
}

TEST_F(Editor, UploadSavesTheDesignIntoTheOrderFolderAndSendsIt)
{
    pages(2, {0x808080});
    // What a save of an earlier order copy (named by its own time) left when the program was killed.
    const String leftover = path("Order/book_20240101120000.qvr.save-a1B2c3");
    std::filesystem::create_directories(path("Order"));
    std::ofstream(leftover) << "part of an order copy";
    String sent_url, sent_file;
    ed->Host.Upload_File = [&](const String& url, const String& file) {
        sent_url = url;
        sent_file = file;
        return true;
    };
    EXPECT_TRUE(ed->Web_FileUpload("http://shop.test/app/?id=A&pw=B&option=O&upload=1"));
    EXPECT_EQ(sent_url, "http://shop.test/app/?id=A&pw=B&option=O&upload=1");
    EXPECT_EQ(sent_file.rfind(path("Order/book_"), 0), 0u) << sent_file;
    EXPECT_EQ(sent_file.size(), path("Order/book_").size() + 13 + 4);
    int32_t count = 0, images = 0;
    TPxVendor v;
    TPxProduct p;
    ASSERT_TRUE(Qvr_Read_Doc_Info(sent_file, count, images, v, p));
    EXPECT_EQ(count, 2);
    EXPECT_FALSE(std::filesystem::exists(leftover));

    ed->Host.Upload_File = [](const String&, const String&) { return false; };
    EXPECT_FALSE(ed->Web_FileUpload("http://shop.test/app/?id=A"));
}

// Every order's copy stays in the order folder, received or not, however many uploads follow: a copy is
// the customer's own file. The copies an earlier build listed in the folder as received stay as well.
TEST_F(Editor, OrderFolderKeepsEveryCopyAfterTheShopReceivesIt)
{
    pages(1, {0x808080});
    std::filesystem::create_directories(path("Order"));
    const std::vector<String> earlier = {path("Order/earlier1.qvr"), path("Order/earlier2.qvr")};
    for (const String& f : earlier)
        std::ofstream(f) << "an earlier order";
    std::ofstream(path("Order/received.txt")) << "earlier1.qvr\nearlier2.qvr\n";
    bool accept = true;
    std::vector<String> sent;
    ed->Host.Upload_File = [&](const String&, const String& file) {
        sent.push_back(file);
        return accept;
    };
    const auto upload = [&](bool Accepted, int n) {
        accept = Accepted;
        command.Opt2 = "order" + std::to_string(n) + ".qvr"; // a name of its own for every order
        EXPECT_EQ(ed->Web_FileUpload("http://shop.test/app/?id=A"), Accepted);
    };
    upload(false, 0);
    for (int n = 1; n <= 5; ++n)
        upload(true, n);
    ASSERT_EQ(sent.size(), 6u);
    std::vector<String> expected = earlier;
    expected.insert(expected.end(), sent.begin(), sent.end());
    for (const String& f : expected) {
        int32_t count = 0, images = 0;
        TPxVendor v;
        TPxProduct p;
        EXPECT_TRUE(QFile::exists(QString::fromStdString(f))) << f;
        if (f.find("earlier") == String::npos) {
            EXPECT_TRUE(Qvr_Read_Doc_Info(f, count, images, v, p)) << "the copy is whole: " << f;
        }
    }
}

// An order whose copy could not be saved is never sent: the shop would get a file that is not the design
// (a part of it, or an older order's copy of the same name).
TEST_F(Editor, OrderWhoseCopyCannotBeSavedIsNotSent)
{
    pages(2, {0x808080});
    int sends = 0;
    ed->Host.Upload_File = [&](const String&, const String&) {
        ++sends;
        return true;
    };
    // A file where the order folder should be: no copy can be made in it, whoever runs the test.
    ASSERT_TRUE(QDir(dir.path()).rmdir("Order"));
    QFile blocker(QString::fromStdString(path("Order")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(ed->Web_FileUpload("http://shop.test/app/?id=A&upload=1"));
    EXPECT_EQ(sends, 0);
}

TEST_F(Editor, CartKeepsTheShopCommandAndOpensOnlyWhenLoggedIn)
{
    pages(2, {0x808080});
    command.URL = "http://shop.test/PCApp/CmdType=Download&FileName=" + String(200, 'a');
    const String cart = path("Cart/mine.qvr");
    EXPECT_TRUE(ed->Cart_Save_File(cart));
    TPxVendor header;
    ed->OV->Doc_Header_Get(header);
    EXPECT_EQ(header.WebTag.Get(), "Web_Param") << "the tag stays in the open design";

    // As the shell's parser does, the address refills the last Download command, which names the design.
    String parsed;
    ed->Host.Web_Cmd_Parse = [&](const String& url) {
        parsed = url;
        command.Opt1 = "calendar";
        command.Opt2 = "year.qvr";
        return true;
    };
    logged_in = false;
    EXPECT_FALSE(ed->Cart_Open_File(cart));
    EXPECT_TRUE(ed->OV->Doc_Is_Empty()) << "a logged-out open empties the editor and loads nothing";
    EXPECT_EQ(parsed, command.URL.substr(0, 160));

    logged_in = true;
    EXPECT_TRUE(ed->Cart_Open_File(cart));
    EXPECT_EQ(Doc_Current->Info.PageCount, 2);
    EXPECT_EQ(ed->Lbl_AlbumTitle->text(), "calendar/year.qvr") << "the restored command's Opt1/Opt2";

    // A design without the tag is no cart.
    pages(1, {0x808080});
    const String plain = path("plain.qvr");
    ASSERT_TRUE(ed->OV->Doc_Save(plain, ed->Previews, true, nullptr, 2));
    parsed.clear();
    EXPECT_FALSE(ed->Cart_Open_File(plain));
    EXPECT_TRUE(parsed.empty());
    EXPECT_FALSE(ed->Cart_Open_File(path("Cart/none.qvr")));
}

TEST_F(Editor, CartWhoseAddressIsNoDownloadIsRefusedWithAMessageAndKeepsTheDesign)
{
    pages(2, {0x808080});
    command.URL = "http://shop.test/PCApp/CmdType=Login&id=other&pw=1&NextURL=Y";
    const String cart = path("Cart/other.qvr");
    ASSERT_TRUE(ed->Cart_Save_File(cart));
    std::vector<std::u16string> shown;
    Msg_Box_Answer = [&](const TMsgBoxCall& c) {
        shown.push_back(c.Text);
        return IDOK;
    };
    bool set = false;
    ed->Host.Web_Cmd_Parse = [](const String&) { return false; };
    ed->Host.Set_Command_URL = [&](const String&) { set = true; };
    EXPECT_FALSE(ed->Cart_Open_File(cart));
    EXPECT_EQ(shown.size(), 1u) << "a refused command says so";
    EXPECT_FALSE(set) << "the last Download command stays as it was";
    EXPECT_EQ(Doc_Current->Info.PageCount, 2) << "the design on the canvas is not emptied";
}

TEST_F(Editor, CartSaveAddsTheExtensionAndStartsInTheCartFolder)
{
    pages(1, {0x808080});
    String offered;
    File_Dialog_Answer = [&](TFileDialog& d) {
        offered = d.FileName;
        return path("Cart/chosen");
    };
    ed->OP_Body_Menu_TopResize();
    EXPECT_EQ(ed->Lbl_AlbumTitle->text(), "photobook/book.qvr") << "the shop's name at first";
    ed->Btn_Menu_Cart_SaveClick();
    EXPECT_EQ(offered, path("Cart/book.qvr"));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(path("Cart/chosen.qvr"))));
    EXPECT_EQ(ed->Lbl_AlbumTitle->text(), "photobook/book.qvr") << "a save leaves the title";
    ed->OP_Body_Menu_TopResize();
    EXPECT_EQ(ed->Lbl_AlbumTitle->text(), "photobook/book.qvr")
        << "the command's Opt1/Opt2, not the file's name";
}

// A cart keeps its command's address cut to 160 characters, which can cut the design's file name off;
// saved again after it was opened, the cart still proposes the design's whole name.
TEST_F(Editor, CartSavedAgainAfterItsOpenProposesTheDesignsWholeName)
{
    pages(1, {0x808080});
    const String prefix =
        "http://127.0.0.1:38211/PCApp/CmdType=Download&Option=" + String(60, 'o') + "&FileName=";
    command.FileName = "http://127.0.0.1:38211/designs/photo_book.qvr";
    command.URL = prefix + command.FileName;
    ASSERT_GT(command.URL.size(), 160u);
    ASSERT_LT(prefix.size(), 160u - 20);
    ed->Host.Web_Cmd_Parse = [this](const String& url) {
        command.URL = url;
        command.FileName = url.substr(url.find("&FileName=") + 10);
        return true;
    };
    std::vector<String> offered;
    File_Dialog_Answer = [&](TFileDialog& d) {
        offered.push_back(d.FileName);
        return path("Cart/photo_book.qvr");
    };
    ed->Btn_Menu_Cart_SaveClick();
    logged_in = true;
    ASSERT_TRUE(ed->Cart_Open_File(path("Cart/photo_book.qvr")));
    ASSERT_NE(command.FileName, "http://127.0.0.1:38211/designs/photo_book.qvr") << "the address was not cut";
    ed->Btn_Menu_Cart_SaveClick();
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[0], path("Cart/photo_book.qvr"));
    EXPECT_EQ(offered[1], path("Cart/photo_book.qvr"));
}

TEST_F(Editor, CartSaveThatCannotWriteReportsIt)
{
    pages(1, {0x808080});
    // A folder where the file should go: nothing can be written there.
    QDir(dir.path()).mkpath("Cart/taken.qvr");
    EXPECT_FALSE(ed->Cart_Save_File(path("Cart/taken.qvr")));
    std::vector<std::u16string> shown;
    Msg_Box_Answer = [&](const TMsgBoxCall& c) {
        shown.push_back(c.Text);
        return IDOK;
    };
    File_Dialog_Answer = [&](TFileDialog&) { return path("Cart/taken.qvr"); };
    ed->Btn_Menu_Cart_SaveClick();
    ASSERT_EQ(shown.size(), 1u) << "the user hears of a cart that was not saved";
    EXPECT_NE(QString::fromStdU16String(shown[0]).toStdString().find(path("Cart/taken.qvr")), String::npos);
}

// The strip's ground is light grey-blue and the selected page's frame blue, as the category bar's colours
// are read: the low byte of a colour is its red.
TEST_F(Editor, PageStripShowsTheSelectedPageInABlueFrameOnItsGround)
{
    pages(2, {0xFFFFFF});
    ed->Page_Thumb_Update(1);
    ed->Page_Thumb_Update(0);
    ASSERT_EQ(ed->Previews->Thumb_Count(), 2);
    const QImage shot = ed->Previews->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.pixel(2, 2) & 0xFFFFFF, 0xDCDFE2u) << std::hex << shot.pixel(2, 2);
    int blue = 0, orange = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb c = shot.pixel(x, y) & 0xFFFFFF;
            blue += c == 0x0074EA;
            orange += c == 0xEA7400;
        }
    EXPECT_GT(blue, 40) << "the selected page has its frame";
    EXPECT_EQ(orange, 0);
}

// The columns of an image's pixels lighter than grey, from 'from_y' down.
std::pair<int, int> light_columns(const QImage& img, int from_y = 0)
{
    int left = img.width(), right = -1;
    for (int y = from_y; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) > 200) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return {left, right};
}

// The page-turn buttons show arrows pointing their way: the arrow's broad end is away from its tip.
TEST_F(Editor, PageTurnButtonsShowTheirArrows)
{
    for (const auto& [button, dir] : {std::pair{ed->Btn_Page_Prev, -1}, std::pair{ed->Btn_Page_Next, 1}}) {
        const QImage img = button->grab().toImage();
        const int w = img.width();
        int left = 0, right = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < w; ++x)
                if (qGray(img.pixel(x, y)) > 200)
                    (x < w / 2 ? left : right) += 1;
        EXPECT_GT(left + right, 30) << button->objectName().toStdString() << " shows a picture";
        if (dir < 0)
            EXPECT_LT(left, right) << "the left arrow's broad end is on the right";
        else
            EXPECT_GT(left, right) << "the right arrow's broad end is on the left";
    }
}

// The collapsed panel's sideways caption stands whole in the middle of its narrow picture.
TEST_F(Editor, CollapsedLayerCaptionIsWhole)
{
    ed->Layer_Panel_Show(0);
    const QImage img = ed->Img_Layer_V->grab().toImage();
    const auto [left, right] = light_columns(img, 22); // below the arrow
    ASSERT_GE(right, left) << "the caption shows";
    EXPECT_GE(right - left + 1, 8) << "whole letters, not half of them";
    EXPECT_GT(left, 1);
    EXPECT_LT(right, img.width() - 2) << "clear of the picture's edge";
    EXPECT_NEAR((left + right) / 2.0, (img.width() - 1) / 2.0, 2.0);
}

TEST_F(Editor, ResetEmptiesTheDesignAndTheLabels)
{
    pages(2, {0x808080});
    canvastest::add(Doc_Current->Pages[0], paText).Name.Set("T");
    ed->Layer_Panel_Show(1);
    ed->OV->Page_Show(0, false, 1);
    ed->Page_Thumb_Update(1);
    ed->Page_Thumb_Update(0);
    ASSERT_GT(ed->ObjLayer->Row_Count(), 0);
    ASSERT_EQ(ed->Previews->Thumb_Count(), 2);
    ed->Layer_Panel_Show(0);
    ed->Category_Select(5);
    ed->Editor_Reset();
    EXPECT_TRUE(ed->OV->Doc_Is_Empty());
    // The canvas reports its new blank page, which the strip shows; the old design's pages are gone.
    EXPECT_LE(ed->Previews->Thumb_Count(), Doc_Current->Info.PageCount);
    EXPECT_EQ(Doc_Current->Info.PageCount, 1);
    ed->Layer_Panel_Show(1);
    EXPECT_EQ(ed->ObjLayer->Row_Count(), 0) << "the rows of the old design do not come back";
    EXPECT_EQ(ed->Lbl_AlbumTitle->text(), "...");
    EXPECT_EQ(ed->Category_Buttons[0]->AB_BtnInx(), 3);
    EXPECT_EQ(ed->Category_Buttons[4]->AB_BtnInx(), 1);
    EXPECT_EQ(ed->NB_Property->property("Tag").toInt(), 0);
    ed->Category_Select(0);
    for (TBtn* b : ed->Category_Buttons)
        EXPECT_EQ(b->AB_BtnInx(), 1);
    EXPECT_EQ(ed->NB_Property->property("Tag").toInt(), 0);
}

TEST_F(Editor, FirstActivationFillsThePalettesOnceAndWritesTheIndexFiles)
{
    int builds = 0;
    ed->Host.Resources_URL = [] { return String("http://shop.test/res/index.txt"); };
    ed->Host.Res_List = [](int c) {
        if (c == 3)
            return TEditor_Strings{"a :: b :: 1 :: Wave :: t1 :: f1", "a :: b :: 2 :: wave  :: t2 :: f2",
                                   "a :: b :: 3 :: Dots :: t3 :: f3", "a :: b :: 4 :: Odd :: t4 :: f4 :: x"};
        if (c == 11)
            return TEditor_Strings{"bg :: Cover :: 1 :: x :: sub :: t :: f :: z"};
        return TEditor_Strings();
    };
    ed->Host.Res_Thumbs_Build = [&](int, TImgList*, const String&, TColor border, int height,
                                    const TEditor_Strings&) {
        ++builds;
        EXPECT_EQ(border, 0xD9D9D9u);
        EXPECT_TRUE(height == 80 || height == 160);
    };
    ed->FormActivate();
    EXPECT_EQ(builds, 10);
    EXPECT_EQ(ed->Picker(3)->Items(), (std::vector<String>{"전체", "Dots", "Wave"}));
    EXPECT_EQ(ed->Picker(4)->Items(), (std::vector<String>{"전체"}))
        << "an empty list leaves only the first item";
    EXPECT_EQ(ed->Picker(6)->Items().size(), 6u) << "the layout picker keeps its fixed items";
    QFile bg(QString::fromStdString(path("BackGround/index.txt")));
    ASSERT_TRUE(bg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(bg.readAll().startsWith("bg :: Cover"));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(path("Layout/index.txt"))));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path("Line/index.txt"))));
    EXPECT_NE(ed->IL_02_Frame->First(), nullptr) << "the object palette comes from the built-in template";
    ed->FormActivate();
    EXPECT_EQ(builds, 10) << "a second activation does nothing";
}

TEST_F(Editor, PageKindSelectsTheThemesAndTheBackgroundButtons)
{
    pages(3, {0x808080});
    Doc_Current->Pages[1].Attr = ppaCoverProduct;
    Doc_Current->Pages[2].Attr = ppaEndPageSingle;
    ed->Page_Themes_Select(1);
    EXPECT_EQ(ed->Picker(11)->ItemIndex(), 1);
    EXPECT_EQ(ed->Picker(6)->ItemIndex(), 1);
    EXPECT_FALSE(ed->Btn_Prop_BackGround_Image->Enabled());
    EXPECT_FALSE(ed->Btn_Prop_BackGround_Color->Enabled());
    ed->Page_Themes_Select(2);
    EXPECT_EQ(ed->Picker(11)->ItemIndex(), 2);
    EXPECT_EQ(ed->Picker(6)->ItemIndex(), 2);
    EXPECT_TRUE(ed->Btn_Prop_BackGround_Image->Enabled());
}

} // namespace
