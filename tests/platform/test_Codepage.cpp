#include "Codepage.h"

#include <gtest/gtest.h>

TEST(Codepage, KoreanRoundTripsThroughCp949)
{
    const std::string name = "사진책 2026";
    std::string cp = Utf8_To_Cp949(name);
    EXPECT_EQ(cp.size(), 3u * 2 + 5); // three Hangul syllables of two bytes, a blank and four digits
    EXPECT_EQ(Cp949_To_Utf8(cp), name);
}

TEST(Codepage, ShortStrTruncatesWithoutSplittingACharacter)
{
    struct Case
    {
        const char* utf8;
        const char* expect;
    };
    // Capacity 5: "가나다" is 6 bytes in CP949, so only two syllables fit; "a가나" is 5 bytes and fits whole.
    const Case cases[] = {
        {"가나다", "가나"}, {"a가나", "a가나"}, {"ab가나", "ab가"}, {"abcdefg", "abcde"}, {"", ""}};
    for (const Case& c : cases) {
        ShortStr<5> s;
        s.Set(c.utf8);
        EXPECT_EQ(s.Get(), c.expect) << c.utf8;
        EXPECT_LE(s.Len, 5);
    }
}

TEST(Codepage, Utf16RoundTrip)
{
    const std::string text = "Photo 사진 写真";
    std::u16string w = Utf8_To_Utf16(text);
    EXPECT_EQ(w.size(), 11u); // every character here is one UTF-16 unit
    EXPECT_EQ(Utf16_To_Utf8(w), text);
}

TEST(Codepage, UnmappableCharactersBecomeQuestionMarks)
{
    // An emoji has no CP949 form; the rest of the text survives.
    EXPECT_EQ(Cp949_To_Utf8(Utf8_To_Cp949("a😀b")), "a?b");
}
