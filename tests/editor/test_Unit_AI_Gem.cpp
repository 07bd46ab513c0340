// The page generator's layout built onto a page of a test document, and the replies that must leave the
// page as it was: no file, garbage, absurd sizes, broken colours.
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>

#include "Canvas_Test_Support.h"
#include "MessageBox.h"
#include "Unit_AI_Gem.h"
#include "VCL_Lang.h"

namespace {

class AILayout : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Doc_Model_Start());
        Lang_Load(langKR);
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
    const std::u16string img = QString(png).toStdU16String();
    const String file = layout("out.xml", u"<LAYOUT width=\"1500\" height=\"2400\" color=\"#F0E0D0\">"
                                          u"<TEXT left=\"150\" top=\"300\" size=\"60\" color=\"#102030\" "
                                          u"hint=\"title\" style=\"bold\">여성 정장 구두</TEXT>"
                                          u"<IMAGE left=\"300\" top=\"600\" width=\"900\" height=\"900\" "
                                          u"hint=\"main\">" +
                                              img + u"</IMAGE></LAYOUT>");
    String error;
    ASSERT_TRUE(AI_Layout_To_Editor(cv.get(), file, error)) << error;
    EXPECT_NEAR(pg().Size.Width, 5, 1e-4);  // 1500 px at 300 dpi
    EXPECT_NEAR(pg().Size.Height, 8, 1e-4); // 2400 px
    EXPECT_EQ(pg().Colors.Color[0], 0xD0E0F0u);
    ASSERT_EQ(pg().ObjCount, 2);
    const TPxObj& t = pg().Objs[0];
    EXPECT_EQ(t.Attr, paText);
    EXPECT_EQ(t.FontStyles & pfsBold, pfsBold);
    EXPECT_NEAR(t.Pos.X, 0.5f, 1e-4);
    EXPECT_NE(pg().Objs[1].Attr, paText);
    EXPECT_FALSE(AI_Layout_To_Editor(nullptr, file, error)); // no canvas: nothing is built
    EXPECT_EQ(pg().ObjCount, 2);
}

TEST_F(AILayout, BrokenRepliesLeaveThePageAsItWas)
{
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
    };
    for (const auto& c : cases) {
        const String file = layout(c.name, c.text);
        String error;
        EXPECT_FALSE(AI_Layout_To_Editor(cv.get(), file, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_FLOAT_EQ(pg().Size.Width, 6) << c.name;
        EXPECT_FLOAT_EQ(pg().Size.Height, 4) << c.name;
        EXPECT_EQ(pg().ObjCount, 0) << c.name;
    }
    String error;
    EXPECT_FALSE(AI_Layout_To_Editor(cv.get(), dir.filePath("missing.xml").toStdString(), error));
    EXPECT_FALSE(error.empty());
}
