// The page generator's layout built onto a page of a test document, and the replies that must leave the
// page as it was: no file, garbage, absurd sizes, broken colours. The window itself against the cloud
// stand-in: a page generated end to end, and servers that answer nothing, garbage or no page.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "../components/AiStandin.h"
#include "Canvas_Test_Support.h"
#include "MessageBox.h"
#include "Unit_AI_Gem.h"
#include "VCL_Lang.h"

namespace {

// The fixture gives a test a document with one 6 x 4 inch page at 300 dpi, shown on a canvas, and
// a temporary folder for layout and picture files. A test writes a reply with layout(), hands it
// to AI_Layout_To_Editor and then reads the page back through pg(). The starting size matters: the
// layouts used in these tests would give other sizes, 800 x 600 px for example about 2.67 x 2
// inches, so a refused reply that was partly applied shows up in the page size.
class AILayout : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Doc_Model_Start());
        Lang_Load(langKR);
        // Answers message boxes with IDOK in place of a user. The hook is global, so TearDown
        // clears it again.
        Msg_Box_Answer = [](const TMsgBoxCall&) { return IDOK; };
        cv = std::make_unique<TDivIvivad>();
        cv->resize(800, 600);
        Doc_Init(*Doc_Current);
        Doc_Current->Info.PageCount = 1;
        pg().Attr = ppaPageSingle;
        pg().Size = TPxPageSize{unInch, {}, 6, 4, 300};
        cv->Page_Show(0, false, 1);
    }
    void TearDown() override
    {
        // The canvas is released here by hand, while the rest of the fixture still stands, instead
        // of waiting for the member destructors.
        cv.reset();
        Msg_Box_Answer = nullptr;
    }
    static TPxPage& pg() { return Doc_Current->Pages[0]; }
    // The layout as the generator saves it: UTF-16 text with its byte-order mark.
    String layout(const char* name, const std::u16string& text)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\xFF\xFE", 2);
        f.write(reinterpret_cast<const char*>(text.data()), qint64(text.size() * 2));
        return path.toStdString();
    }
    QTemporaryDir dir;
    std::unique_ptr<TDivIvivad> cv;
};

} // namespace

TEST_F(AILayout, ALayoutBuildsTheCurrentPage)
{
    QImage shoe(200, 200, QImage::Format_RGB32);
    shoe.fill(QColor(20, 120, 200));
    const QString png = dir.filePath("out.png");
    ASSERT_TRUE(shoe.save(png));
    // The layout names the picture by the same full path that is passed as the drawn picture
    // below, so the image is found and nothing lands in skipped.
    const std::u16string img = QString(png).toStdU16String();
    const String file = layout("out.xml", u"<LAYOUT width=\"1500\" height=\"2400\" color=\"#F0E0D0\">"
                                          u"<TEXT left=\"150\" top=\"300\" size=\"60\" color=\"#102030\" "
                                          u"hint=\"title\" style=\"bold\">여성 정장 구두</TEXT>"
                                          u"<IMAGE left=\"300\" top=\"600\" width=\"900\" height=\"900\" "
                                          u"hint=\"main\">" +
                                              img + u"</IMAGE></LAYOUT>");
    String error;
    std::vector<String> skipped;
    ASSERT_TRUE(AI_Layout_To_Editor(cv.get(), file, png.toStdString(), error, skipped)) << error;
    EXPECT_TRUE(skipped.empty());
    EXPECT_NEAR(pg().Size.Width, 5, 1e-4);  // 1500 px at 300 dpi
    EXPECT_NEAR(pg().Size.Height, 8, 1e-4); // 2400 px
    // The page colour keeps red in the lowest byte: #F0E0D0 has red F0, green E0 and blue D0,
    // which reads as 0xD0E0F0.
    EXPECT_EQ(pg().Colors.Color[0], 0xD0E0F0u);
    ASSERT_EQ(pg().ObjCount, 2);
    const TPxObj& t = pg().Objs[0];
    EXPECT_EQ(t.Attr, paText);
    EXPECT_EQ(t.FontStyles & pfsBold, pfsBold);
    // Positions are scaled like the page size: left 150 px / 300 dpi = 0.5 inch.
    EXPECT_NEAR(t.Pos.X, 0.5f, 1e-4);
    EXPECT_NE(pg().Objs[1].Attr, paText);
    // The same valid file without a canvas must fail before it touches the page: the two objects
    // of the first call stay, neither removed nor doubled.
    EXPECT_FALSE(AI_Layout_To_Editor(nullptr, file, png.toStdString(), error, skipped)); // no canvas
    EXPECT_EQ(pg().ObjCount, 2);
}

TEST_F(AILayout, BrokenRepliesLeaveThePageAsItWas)
{
    // Each case breaks one rule: no markup at all, a page size too large or negative, a text size
    // or position out of range, an image without width, a colour that is not six hex digits. The
    // far position 2000000000 still fits a signed 32-bit integer, so it has to be refused for its
    // range and not for failing to parse. In named.xml the page itself is valid, and one bad text
    // colour still refuses the whole layout.
    const struct
    {
        const char* name;
        std::u16string text;
    } cases[] = {
        {"empty.xml", u""},
        {"garbage.xml", u"I am sorry, I cannot help with that."},
        {"huge.xml", u"<LAYOUT width=\"900000\" height=\"600\" color=\"#FFFFFF\"></LAYOUT>"},
        {"negative.xml", u"<LAYOUT width=\"-5\" height=\"600\" color=\"#FFFFFF\"></LAYOUT>"},
        {"text.xml",
         u"<LAYOUT width=\"800\" height=\"600\"><TEXT left=\"1\" top=\"1\" size=\"99999\">x</TEXT></LAYOUT>"},
        {"image.xml",
         u"<LAYOUT width=\"800\" height=\"600\"><IMAGE left=\"0\" top=\"0\" width=\"0\" height=\"5\">a.png"
         u"</IMAGE></LAYOUT>"},
        {"far.xml",
         u"<LAYOUT width=\"800\" height=\"600\"><TEXT left=\"2000000000\" top=\"1\" size=\"9\">x</TEXT>"
         u"</LAYOUT>"},
        {"colour.xml", u"<LAYOUT width=\"800\" height=\"600\" color=\"#GGHHII\"></LAYOUT>"},
        {"short.xml", u"<LAYOUT width=\"800\" height=\"600\" color=\"#FFF\"></LAYOUT>"},
        {"named.xml",
         u"<LAYOUT width=\"800\" height=\"600\" color=\"#FFFFFF\"><TEXT left=\"1\" top=\"1\" size=\"9\" "
         u"color=\"red\">x</TEXT></LAYOUT>"},
    };
    // The cases share one page, which is not reset between them, so each must leave it at 6 x 4
    // with no objects for the next to pass.
    for (const auto& c : cases) {
        const String file = layout(c.name, c.text);
        // Fresh for each case, so that a message found below comes from this call and not from an
        // earlier one.
        String error;
        std::vector<String> skipped;
        EXPECT_FALSE(AI_Layout_To_Editor(cv.get(), file, "out.png", error, skipped)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_FLOAT_EQ(pg().Size.Width, 6) << c.name;
        EXPECT_FLOAT_EQ(pg().Size.Height, 4) << c.name;
        EXPECT_EQ(pg().ObjCount, 0) << c.name;
    }
    String error;
    std::vector<String> skipped;
    EXPECT_FALSE(
        AI_Layout_To_Editor(cv.get(), dir.filePath("missing.xml").toStdString(), "out.png", error, skipped));
    EXPECT_FALSE(error.empty());
}

TEST_F(AILayout, ImagesComeFromPlainPngNamesOnlyAndARefusedFirstNameFromTheDrawnPicture)
{
    // Writes a one-colour picture into the test folder and returns its full path. The two colours
    // tell the files apart later: blue means drawn.png was placed, red would mean secret.png was
    // read.
    auto picture = [&](const char* name, QColor colour) {
        QImage i(40, 40, QImage::Format_RGB32);
        i.fill(colour);
        EXPECT_TRUE(i.save(dir.filePath(name)));
        return dir.filePath(name).toStdU16String();
    };
    const std::u16string drawn = picture("drawn.png", Qt::blue);
    const std::u16string secret = picture("secret.png", Qt::red);
    auto image = [](const std::u16string& name) {
        return u"<IMAGE left=\"10\" top=\"10\" width=\"100\" height=\"100\">" + name + u"</IMAGE>";
    };
    // The first element names a file outside the folder: the generator drew its picture into drawn.png.
    const String file =
        layout("out.xml", u"<LAYOUT width=\"800\" height=\"600\" color=\"#FFFFFF\">" + image(secret) +
                              image(u"../secret.png") + image(u"none.png") + u"</LAYOUT>");
    String error;
    std::vector<String> skipped;
    ASSERT_TRUE(
        AI_Layout_To_Editor(cv.get(), file, QString::fromStdU16String(drawn).toStdString(), error, skipped))
        << error;
    // Three image elements give one object: the refused first one is filled from the drawn
    // picture, the other two are left out.
    ASSERT_EQ(pg().ObjCount, 1);
    const TBitmap* b = Bmp_Handle_Get(pg().Objs[0].PiPs[0].Bitmap);
    ASSERT_TRUE(b);
    // PNG is lossless, so the pixel can be compared exactly.
    EXPECT_EQ(QColor(b->Image().pixel(5, 5)), QColor(Qt::blue));
    // The skipped names keep the order of the layout. The first element is not among them because
    // it did get a picture; none.png is a plain name but there is no such file.
    EXPECT_EQ(skipped, (std::vector<String>{"../secret.png", "none.png"}));
}

namespace {

// The window against the stand-in, in a current folder of its own (the generator's files live there),
// with a canvas showing one 6 x 4 inch page at 300 dpi.
class AIPageWindow : public AILayout
{
protected:
    void SetUp() override
    {
        AILayout::SetUp();
        ASSERT_GT(server.port(), 0);
        // The window reads and writes names such as out.xml and shoe.png relative to the current
        // folder, so the folder is switched before the window is made, and the old one is kept for
        // TearDown.
        old_dir = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(work.path.string())));
        win = std::make_unique<TForm_AI_Gem>();
        win->OV = cv.get();
        win->AI.Endpoint = server.url();
        win->AI.Key = "AIzaTestKey";
    }
    void TearDown() override
    {
        // The window goes first because its OV points at the canvas that the base TearDown
        // destroys. The old folder is restored before the temporary one goes away with the
        // members.
        win.reset();
        QDir::setCurrent(old_dir);
        AILayout::TearDown();
    }
    void answer(const std::string& text) { std::ofstream(work / "answer.txt", std::ios::binary) << text; }
    QString rx() const { return win->MemoRx->toPlainText(); }
    // A report of the window as the program's language says it.
    static QString said(int32_t Text) { return QString::fromStdU16String(Lang_Get_Text(Text)).trimmed(); }
    // Compares with the page as SetUp left it, so it holds only in a test that has not built a
    // layout yet.
    void expect_page_untouched(const char* what)
    {
        EXPECT_FLOAT_EQ(pg().Size.Width, 6) << what;
        EXPECT_FLOAT_EQ(pg().Size.Height, 4) << what;
        EXPECT_EQ(pg().ObjCount, 0) << what;
    }

    // Must stay declared before server, whose arguments are paths inside it: members are built in
    // this order and destroyed in reverse, so the folder also outlives the server.
    nettest::TempDir work;
    nettest::AiStandin server{work / "log.txt", {"--key", "AIzaTestKey", "--text-file", work / "answer.txt"}};
    QString old_dir;
    std::unique_ptr<TForm_AI_Gem> win;
};

} // namespace

TEST_F(AIPageWindow, APageIsGeneratedEndToEndOntoTheCanvas)
{
    EXPECT_EQ(win->MemoRx->toPlainText(), QStringLiteral("Rx"));
    EXPECT_EQ(win->GenImg->toPlainText(), QStringLiteral("여성 정장 구두"));
    answer(
        "<LAYOUT width=\"1200\" height=\"1500\" color=\"#FAF0E6\">\n"
        "<TEXT left=\"90\" top=\"60\" size=\"48\" color=\"#202020\" hint=\"title\" style=\"bold\">빨간 구두"
        "</TEXT>\n<TEXT left=\"90\" top=\"1300\" size=\"20\" color=\"#404040\" hint=\"desc\">편안한 굽"
        "</TEXT>\n<IMAGE left=\"300\" top=\"300\" width=\"600\" height=\"600\" "
        "hint=\"main\">shoe.png</IMAGE>\n"
        "</LAYOUT>");
    std::vector<bool> usable_meanwhile;
    // The click below returns only when the whole request is done. The zero timer fires as soon as
    // the window's wait handles events, so the lambda sees the buttons in the middle of the
    // request. If it never ran, the list would be empty and the comparison with four entries would
    // fail.
    QTimer::singleShot(0, win.get(), [&] {
        for (QPushButton* b : {win->Btn_Text, win->Btn_GenImg, win->Btn_EdtImg, win->Btn_Reset})
            usable_meanwhile.push_back(b->isEnabled());
    });
    QTest::mouseClick(win->Btn_Text, Qt::LeftButton);
    // While the request ran, nothing could start another or reset the totals being added to.
    EXPECT_EQ(usable_meanwhile, std::vector<bool>(4, false));

    // Step 1 ran step 2 by itself, with the layout's title as the image request, into the named file.
    EXPECT_EQ(win->GenImg->toPlainText(), QStringLiteral("빨간 구두"));
    EXPECT_EQ(win->Image_File, "shoe.png");
    const QImage shoe(QStringLiteral("shoe.png"));
    ASSERT_FALSE(shoe.isNull()) << rx().toStdString();
    EXPECT_EQ(shoe.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_FALSE(win->ImgOut->pixmap().isNull());
    const std::string log = server.log();
    // Only Btn_Text was pressed, so a call to the image model in the log shows that the first step
    // started the second.
    EXPECT_NE(log.find("gemini-2.5-flash-image:generateContent"), std::string::npos);
    // The image prompt: its instruction, a blank line and the title; the layout prompt carries "\n\n".
    EXPECT_NE(log.find("\\\\uC0DD\\\\uC131\\\\uD574\\\\uC918\\\\r\\\\n\\\\r\\\\n\\\\uBE68"),
              std::string::npos)
        << log;
    // The log escapes the JSON body once more, which doubles its backslashes. A line break in the
    // prompt is \r\n in JSON and \\r\\n in the log; a backslash and the letter n typed as two
    // characters are \\n in JSON and \\\\n in the log. The search therefore wants two real line
    // breaks followed by two literal \n pairs.
    EXPECT_NE(log.find("\\\\r\\\\n\\\\r\\\\n\\\\\\\\n\\\\\\\\n"), std::string::npos) << log;
    EXPECT_TRUE(rx().contains(QStringLiteral("Saved shoe.png")));
    EXPECT_TRUE(rx().contains(QStringLiteral("[초] / 2.3[원]"))) << rx().toStdString();
    // Adding the rounded 2.3 twice would give 4.6, so 4.5 also shows that the total sums the
    // unrounded costs.
    EXPECT_EQ(win->Lbl_Price->text(), QStringLiteral("4.5[원]")); // two calls of 1000 + 500 tokens

    // The layout file is the answer in UTF-16 with its mark.
    QFile xml(QStringLiteral("out.xml"));
    ASSERT_TRUE(xml.open(QIODevice::ReadOnly));
    const QByteArray bytes = xml.readAll();
    ASSERT_GT(bytes.size(), 2);
    // The two mark bytes are checked by themselves and skipped below, where the remaining byte
    // count is halved to get UTF-16 units.
    EXPECT_EQ(bytes.left(2), QByteArray("\xFF\xFE", 2));
    EXPECT_TRUE(
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2)
            .startsWith(QStringLiteral("<LAYOUT width=\"1200\"")));

    QTest::mouseClick(win->Btn_Proc, Qt::LeftButton);
    EXPECT_NEAR(pg().Size.Width, 4, 1e-4); // 1200 px at 300 dpi
    EXPECT_NEAR(pg().Size.Height, 5, 1e-4);
    EXPECT_EQ(pg().Colors.Color[0], 0xE6F0FAu);
    // Two texts and one image, in the order they have in the layout.
    ASSERT_EQ(pg().ObjCount, 3);
    EXPECT_EQ(pg().Objs[0].Attr, paText);
    EXPECT_EQ(pg().Objs[1].Attr, paText);
    EXPECT_NE(pg().Objs[2].Attr, paText);

    // Step 3 edits the saved image into edt.png (the stand-in hands the input back).
    QTest::mouseClick(win->Btn_EdtImg, Qt::LeftButton);
    EXPECT_EQ(QImage(QStringLiteral("edt.png")).pixel(1, 1), qRgb(255, 0, 0));
    EXPECT_FALSE(win->ImgEdt->pixmap().isNull());
    EXPECT_TRUE(rx().contains(QStringLiteral("Save edt.png")));
    QTest::mouseClick(win->Btn_Reset, Qt::LeftButton);
    EXPECT_EQ(win->Lbl_Price->text(), QStringLiteral("0.000[원]"));
    EXPECT_DOUBLE_EQ(win->AI.Total.Cost, 0);

    // No file of this name was written, so the edit has to stop with a report. The check after it
    // makes sure that this early way out leaves the buttons enabled too.
    win->Image_File = "gone.png";
    QTest::mouseClick(win->Btn_EdtImg, Qt::LeftButton);
    EXPECT_TRUE(rx().endsWith(said(Txt_Gem_No_Edit_Image))) << rx().toStdString();
    for (QPushButton* b : {win->Btn_Text, win->Btn_GenImg, win->Btn_EdtImg, win->Btn_Reset})
        EXPECT_TRUE(b->isEnabled());
}

TEST_F(AIPageWindow, ALayoutWithoutATitleLeavesTheImageRequestEmptyAndAHostileImageNameIsRefused)
{
    answer("<LAYOUT width=\"800\" height=\"800\" color=\"#FFFFFF\"><TEXT left=\"1\" top=\"1\" size=\"9\" "
           "hint=\"desc\">x</TEXT><IMAGE left=\"0\" top=\"0\" width=\"400\" height=\"400\">../../escape.png"
           "</IMAGE></LAYOUT>");
    win->Btn_TextClick();
    // The only text has the hint "desc", so there is no title to take over; the box is emptied and
    // does not keep the example it started with.
    EXPECT_TRUE(win->GenImg->toPlainText().isEmpty());
    // The refused name is replaced by out.png, and the picture is still drawn, into that file.
    EXPECT_EQ(win->Image_File, "out.png");
    EXPECT_FALSE(QFile::exists(QStringLiteral("../../escape.png")));
    EXPECT_TRUE(QFile::exists(QStringLiteral("out.png")));
    EXPECT_TRUE(rx().contains(said(Txt_Gem_Name_Refused) + " out.png")) << rx().toStdString();
    // The page built from that layout takes the picture from where it went.
    ASSERT_TRUE(win->Layout_To_Editor()) << rx().toStdString();
    // The layout file still carries the refused name. The text and the image both arrive because a
    // refused first image name is filled from the drawn picture, as in the AILayout test above.
    ASSERT_EQ(pg().ObjCount, 2);
    EXPECT_NE(pg().Objs[1].Attr, paText);
    EXPECT_FALSE(rx().contains(said(Txt_Gem_Image_Left_Out))) << rx().toStdString();
}

TEST_F(AIPageWindow, BadRepliesSaySoInTheWindowAndLeaveTheDocumentAsItWas)
{
    const std::string picture_body =
        "{\"candidates\": [{\"content\": {\"parts\": [{\"inlineData\": {\"mimeType\": \"image/png\", "
        "\"data\": \"bm90IGEgcGljdHVyZQ==\"}}]}, \"finishReason\": \"STOP\"}]}";
    // The length is computed from the body, so the HTTP reply is well formed and only the picture
    // data inside can be at fault.
    const std::string not_png = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(picture_body.size()) + "\r\n\r\n" + picture_body;
    const struct
    {
        const char* what;
        bool fixed;        // a server with one fixed reply instead of the stand-in
        std::string reply; // the fixed reply, or the stand-in's answer text
        int32_t message;
    } cases[] = {
        {"silent server", true, "", Txt_Gem_No_Answer},
        {"garbage server", true, "garbage\r\n\r\n", Txt_Gem_No_Answer},
        {"prose", false, "I am sorry, I cannot make pages.", Txt_Gem_No_Layout},
        {"absurd size", false, "<LAYOUT width=\"90000\" height=\"600\" color=\"#FFFFFF\"></LAYOUT>",
         Txt_Gem_No_Layout},
        {"absurd text", false,
         "<LAYOUT width=\"800\" height=\"600\"><TEXT left=\"1\" top=\"1\" size=\"99999\">x</TEXT></LAYOUT>",
         Txt_Gem_No_Layout},
        {"broken colour", false, "<LAYOUT width=\"800\" height=\"600\" color=\"#GGHHII\"></LAYOUT>",
         Txt_Gem_No_Layout},
        {"short colour", false, "<LAYOUT width=\"800\" height=\"600\" color=\"#FFF\"></LAYOUT>",
         Txt_Gem_No_Layout},
        {"no picture", true, not_png, Txt_Gem_Not_Picture},
    };
    for (const auto& c : cases) {
        // Btn_Proc builds from this file, so one left by an earlier case would hide that the
        // current reply produced no layout.
        QFile::remove(QStringLiteral("out.xml"));
        // Declared outside the if so that the server keeps listening until the end of the pass,
        // while the buttons below are pressed.
        std::unique_ptr<nettest::CaptureServer> fixed;
        if (c.fixed) {
            fixed = std::make_unique<nettest::CaptureServer>(c.reply);
            win->AI.Endpoint = "http://127.0.0.1:" + std::to_string(fixed->port());
        } else {
            answer(c.reply);
            win->AI.Endpoint = server.url();
        }
        win->MemoRx->setPlainText(QStringLiteral("Rx"));
        const size_t asked = server.log().size();
        // The picture case is recognised by its reply and goes straight to the image step; the
        // others start with the layout.
        if (c.reply == not_png)
            win->Btn_GenImgClick();
        else
            win->Btn_TextClick();
        EXPECT_TRUE(rx().contains(said(c.message))) << c.what << ": " << rx().toStdString();
        EXPECT_FALSE(rx().contains(QStringLiteral("Error"))) << c.what << ": " << rx().toStdString();
        // A reply that is no page asks for no paid image.
        EXPECT_EQ(server.log().find("flash-image", asked), std::string::npos) << c.what;
        EXPECT_FALSE(QFile::exists(QStringLiteral("out.png"))) << c.what;
        win->Btn_ProcClick();
        EXPECT_TRUE(rx().endsWith(said(Txt_Gem_No_Page_Layout))) << c.what << ": " << rx().toStdString();
        expect_page_untouched(c.what);
    }

    // The reports come from the language table, in Korean and in English.
    for (int32_t t = Txt_Gem_No_Answer; t <= Txt_Gem_No_Editor; ++t)
        EXPECT_TRUE(said(t).contains(QStringLiteral("주세요")) || said(t).contains(QStringLiteral("니다")))
            << t << ": " << said(t).toStdString();
    // The language is global, so Korean is loaded again right after the English check; the checks
    // that follow expect Korean texts.
    Lang_Load(langUS);
    EXPECT_TRUE(said(Txt_Gem_No_Edit_Image).startsWith(QStringLiteral("There is no image to edit")));
    Lang_Load(langKR);

    // The layout instructions the window shows are in the program's language; only the names the layout
    // reader takes stand in Latin letters.
    EXPECT_FALSE(
        win->GenTxt_Sys->toPlainText().contains(QRegularExpression(QStringLiteral("[a-z]+ [a-z]+ [a-z]+"))))
        << win->GenTxt_Sys->toPlainText().toStdString();
    EXPECT_TRUE(win->GenTxt_Sys->toPlainText().contains(QStringLiteral("LAYOUT")));

    // Without the service's address or key the window says so and nothing goes out.
    win->AI.Endpoint = server.url();
    // The address is valid again here, so the missing key alone must be enough to stop both
    // requests.
    win->AI.Key.clear();
    const size_t before = server.log().size();
    for (auto click : {&TForm_AI_Gem::Btn_TextClick, &TForm_AI_Gem::Btn_GenImgClick}) {
        win->MemoRx->clear();
        (win.get()->*click)();
        EXPECT_TRUE(rx().contains(QStringLiteral("설정 Network 키의 AIGeminiEndpoint")));
        EXPECT_FALSE(rx().contains(QStringLiteral("Error")));
        EXPECT_FALSE(rx().contains(QStringLiteral("AIzaTestKey")));
    }
    // An unchanged log length shows that neither click reached the server.
    EXPECT_EQ(server.log().size(), before);
    // Without a canvas the window reports the missing editor itself and returns false.
    win->OV = nullptr;
    win->MemoRx->clear();
    EXPECT_FALSE(win->Layout_To_Editor());
    EXPECT_TRUE(rx().contains(said(Txt_Gem_No_Editor)));
}
