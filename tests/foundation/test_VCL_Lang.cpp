/*
 * Checks the lookup of interface texts by number, their line breaks and encoding, and what loading
 * a language changes beyond the table. The current language, the table, the owner window and the
 * message-box hook are globals, so the tests share a fixture that puts them back afterwards.
 * Korean expectations are UTF-8 literals, compared after conversion from the UTF-16 results. The
 * message-box test installs a callback that records the calls and answers them, so it can inspect
 * the texts and owners passed on.
 */
#include "VCL_Lang.h"

#include "Codepage.h"
#include "MessageBox.h"

#include <gtest/gtest.h>

namespace {

std::string utf8(const std::u16string& s)
{
    return Utf16_To_Utf8(s);
}

class LangTest : public ::testing::Test
{
protected:
    // Runs even after a failed ASSERT, which only leaves the test body. Clearing the hook matters
    // most: the callback captures a vector local to its test by reference, and that vector is gone
    // once the test returns.
    void TearDown() override
    {
        Lang_Load(langKR);
        Lang_Owner = 0;
        Msg_Box_Answer = nullptr;
    }
};

} // namespace

TEST_F(LangTest, StartsWithTheKoreanTable)
{
    EXPECT_EQ(Lang_Current(), langKR);
    EXPECT_EQ(Lang_Table.size(), 750u);
    EXPECT_EQ(Lang_Owner, 0u);
    EXPECT_EQ(utf8(Lang_Get_Text(682)), "제목을 넣어주세요 ");
}

TEST_F(LangTest, LookupByPositionAtTheEnds)
{
    for (uint8_t lang = langUS; lang <= langKR; ++lang) {
        ASSERT_TRUE(Lang_Load(lang));
        EXPECT_EQ(Lang_Current(), lang);
        ASSERT_EQ(Lang_Table.size(), 750u) << int(lang);
        EXPECT_EQ(Lang_Get_Text(0), u"");
        EXPECT_EQ(Lang_Get_Text(751), u"");
        EXPECT_EQ(Lang_Get_Text(-3), u"");
        // Number n is found at index n - 1, and a numbered line opens with four digits and a
        // comma: number 2 reads index 1, "0002,", drops those 5 characters and gains a blank at
        // the end.
        const std::u16string last = Lang_Table[749];
        EXPECT_EQ(Lang_Get_Text(750), last.substr(5) + u" ") << "the last line, without \"0750,\"";
        EXPECT_EQ(Lang_Get_Text(2), Lang_Table[1].substr(5) + u" ");
        EXPECT_EQ(Lang_Table[1].substr(0, 5), u"0002,");
    }
    Lang_Load(langKR);
    EXPECT_EQ(Lang_Table[0].substr(0, 2), u"//") << "the Korean section line has no number";
}

TEST_F(LangTest, LineBreaksInEitherCase)
{
    // The first slash of "//n" has no n after it and stays; the second pairs with the n, which
    // gives "/\r".
    EXPECT_EQ(Lang_Line_Breaks(u"a/nb/Nc//n"), u"a\rb\rc/\r");
    EXPECT_EQ(Lang_Line_Breaks(u"/"), u"/");
    EXPECT_EQ(utf8(Lang_Get_Text(328)), "출력 매수가 잘못되어 있습니다.\r다시 입력하여 주시기 바랍니다. ");
    ASSERT_TRUE(Lang_Load(langUS));
    EXPECT_EQ(utf8(Lang_Get_Text(328)), "Invalid number of prints\rPlease, try again ");
}

TEST_F(LangTest, DocumentReaderMessagesCarryTheirKoreanTexts)
{
    // The document reader shows these by number; a shifted or reworded line would mislead the user.
    const struct
    {
        int32_t id;
        const char* text;
    } rows[] = {
        {533, "오류 "},
        {535, "문서보안규격에 문제가 발생하였습니다. "},
        {536, "미리보기가 잘못 구성되어 있습니다.\r\r새버전을 설치하셔서, 다시 사용하셔야 됩니다. "},
        {537, "페이지가 잘못된 사이즈로 저장되어 있습니다.\r\r새버전을 설치하셔서, 다시 사용하셔야 됩니다. "},
    };
    for (const auto& row : rows)
        EXPECT_EQ(utf8(Lang_Get_Text(row.id)), row.text) << row.id;
}

TEST_F(LangTest, TheUsTableIsCodePage949Text)
{
    ASSERT_TRUE(Lang_Load(langUS));
    EXPECT_EQ(utf8(Lang_Get_Text(1)), "//Quillon UI texts - 영문 ");
    EXPECT_EQ(utf8(Lang_Get_Text(682)), "Please put the title ");
    EXPECT_EQ(utf8(Lang_Get_Text(274)), "Dim. :  ") << "its own blank and the appended one";
}

TEST_F(LangTest, OtherIndexesChangeNothing)
{
    ASSERT_TRUE(Lang_Load(langJP));
    // A copy, so a load that altered the table before refusing the index would show.
    const auto before = Lang_Table;
    EXPECT_FALSE(Lang_Load(5));
    EXPECT_EQ(Lang_Current(), langJP);
    EXPECT_EQ(Lang_Table, before);
}

TEST_F(LangTest, InterfaceFacePerLanguage)
{
    const char* faces[] = {"Arial", "Simsun", "Mingliu", "MS PMincho", "Gulim"};
    for (uint8_t lang = langUS; lang <= langKR; ++lang) {
        ASSERT_TRUE(Lang_Load(lang));
        EXPECT_EQ(Lang_UI_Font(), faces[lang]);
    }
}

TEST_F(LangTest, MessageBoxesTakeTheirTextsFromTheTable)
{
    std::vector<TMsgBoxCall> shown;
    Msg_Box_Answer = [&](const TMsgBoxCall& c) {
        shown.push_back(c);
        return IDYES;
    };
    // Text number first, caption number second. With the owner still 0 the hook is called twice,
    // and it answers IDYES both times.
    EXPECT_EQ(Lang_Message_Box(534, 533, MB_YESNO), IDYES);
    ASSERT_EQ(shown.size(), 2u) << "without an owner the warning box comes first";
    EXPECT_EQ(utf8(shown[0].Text), "Invalid Handle");
    EXPECT_EQ(utf8(shown[0].Caption), "Info.");
    EXPECT_EQ(shown[0].Flags, MB_OK);
    EXPECT_EQ(shown[1].Owner, 0u);
    EXPECT_EQ(utf8(shown[1].Caption), "오류 ");
    // Searching backwards from position 0 can match only there, so this is a prefix test.
    EXPECT_EQ(utf8(shown[1].Text).rfind("네트워크 오류가", 0), 0u);
    EXPECT_NE(shown[1].Text.find(u"\r\r"), std::u16string::npos);
    EXPECT_EQ(shown[1].Flags, MB_YESNO);

    shown.clear();
    Lang_Owner = 1234;
    Lang_Message_Box_Text(u"QVR v1.6 Found.", u"Error", MB_OK);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Owner, 1234u);
    EXPECT_EQ(shown[0].Text, u"QVR v1.6 Found.");

    // The editor sets the owner under its other name; the boxes follow it.
    shown.clear();
    Lang_Owner_Window = 4321;
    EXPECT_EQ(Lang_Owner, 4321u);
    Lang_Message_Box_Text(u"x", u"y", MB_OK);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Owner, 4321u);
}

TEST_F(LangTest, LoadingATableSetsTheLanguageOfMessageBoxButtons)
{
    ASSERT_TRUE(Lang_Load(langJP));
    EXPECT_EQ(Msg_Box_Button_Text(IDYES), u"はい");
    ASSERT_TRUE(Lang_Load(langUS));
    EXPECT_EQ(Msg_Box_Button_Text(IDOK), u"OK");
    ASSERT_TRUE(Lang_Load(langKR));
    EXPECT_EQ(Msg_Box_Button_Text(IDNO), u"아니요");
}
