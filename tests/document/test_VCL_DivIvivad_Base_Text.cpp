/*
 * Checks how text is stored, measured and drawn. The buffer tests turn lines, wide strings and
 * code page bytes into the fixed TPxWStr record and back, looking at its limit of 1024 units. The
 * TextRender tests run on a started document model with a pinned font: they fit an object's box to
 * its text, or draw into a white bitmap and compare where the ink lies. Comparing ink boxes rather
 * than whole pictures keeps the checks apart from the exact shape of the letters.
 */
#include "VCL_DivIvivad_Base_Text.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontMetricsF>

#include "../support/Pixel_Fixtures.h"
#include "Codepage.h"
#include "VCL_DivIvivad_Base_Ops.h"
#include "VCL_Lang.h"

namespace {

// Figures measured here come from this font file, so they do not move with the machine's font setup.
constexpr const char* kPinnedFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::u16string text_of(const TPxWStr& b)
{
    return Txt_Buffer_Text(b);
}

// The bounds of the inked pixels, all four inclusive. Left and top start huge and right and bottom
// at -1, so the first inked pixel replaces all of them, and a right edge still below 0 means that
// nothing was inked.
struct InkBox
{
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool empty() const { return right < 0; }
    double cx() const { return (left + right) / 2.0; }
};

// Counts a pixel as ink when its colour is not pure white, whatever its alpha, so the bitmap has
// to be filled with white first. Row y1 is excluded and cut to the bitmap's height. The result is
// in bitmap coordinates, not relative to y0.
InkBox ink(const TBitmap& b, int y0 = 0, int y1 = 1 << 30)
{
    InkBox box;
    for (int y = y0; y < std::min(y1, b.Height()); ++y)
        for (int x = 0; x < b.Width(); ++x)
            if ((px(b, x, y) & 0xFFFFFF) != 0xFFFFFF) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}

TEST(TextBuffer, JoinAndSplitLines)
{
    TPxWStr b;
    Txt_Lines_To_Buffer({u"a", u"b", u"c"}, b);
    // Three letters and two separators of three units each, a backslash, an n and a space: 3 + 2 *
    // 3 = 9.
    EXPECT_EQ(b.Len, 9);
    EXPECT_EQ(text_of(b), u"a\\n b\\n c");
    // The suffix + is put on each line found, which makes an empty line in the middle visible as a
    // lone +. A separator at the end opens no further line, and trailing spaces are dropped.
    struct Case
    {
        const char16_t* text;
        std::vector<std::u16string> lines;
    } cases[] = {{u"a\\n b\\n ", {u"a+", u"b+"}},
                 {u"a\\n \\n b", {u"a+", u"+", u"b+"}},
                 {u"only  ", {u"only+"}},
                 {u"   ", {}},
                 {u"", {}}};
    for (const Case& c : cases) {
        Txt_WStr_To_Buffer(c.text, b);
        // The stale entry has to be gone afterwards, also for the texts that give no line at all.
        TWideStrings lines{u"stale"};
        Txt_Buffer_To_Lines(b, lines, "+");
        EXPECT_EQ(lines, c.lines) << QString::fromUtf16(c.text).toStdString();
    }
}

TEST(TextBuffer, LongTextIsCutAtAWholeCharacter)
{
    TPxWStr b;
    std::memset(&b, 0x55, sizeof(b));
    Txt_WStr_To_Buffer(std::u16string(1500, u'x'), b);
    EXPECT_EQ(b.Len, 1024);
    EXPECT_EQ(b.Text[1023], u'x');
    // A character outside the basic plane across the limit is left out whole.
    std::u16string t(1023, u'y');
    // This character takes two UTF-16 units, so the text is 1025 units long. Keeping only its
    // first half would leave an unpaired surrogate at the end of the buffer.
    t += u"\U0001F600";
    Txt_WStr_To_Buffer(t, b);
    EXPECT_EQ(b.Len, 1023);
    // The call before left an x in this place, so the 0 has to be written by this one.
    EXPECT_EQ(b.Text[1023], 0);
    TWideStrings many(600, u"ab");
    Txt_Lines_To_Buffer(many, b);
    EXPECT_EQ(b.Len, 1024);
    // The length word of a damaged record never reads past the buffer.
    b.Len = 60000;
    EXPECT_EQ(Txt_Buffer_Text(b).size(), 1024u);
}

TEST(TextBuffer, CodePages)
{
    TPxWStr b;
    const std::string korean = Utf8_To_Cp949("한글 ab");
    // Two bytes for each of the two Korean characters and one each for the space and the two
    // letters: 4 + 3 = 7. The wide text has only 5 units.
    ASSERT_EQ(korean.size(), 7u);
    Txt_From_Ansi(korean, b);
    EXPECT_EQ(b.Len, 5);
    EXPECT_EQ(text_of(b), u"한글 ab");
    EXPECT_EQ(b.Text[5], 0);
    // Txt_From_Short widens each byte to a unit of its own. In code page 949 the same two bytes
    // would be a single Korean character.
    Txt_From_Short(std::string("\xC7\xD1", 2), b);
    EXPECT_EQ(text_of(b), std::u16string(u"\u00C7\u00D1"));
    std::u16string out;
    Txt_From_Code_Page("\x80x", 1252, out);
    EXPECT_EQ(out, u"\u20ACx");
    Txt_From_Code_Page(korean, 949, out);
    EXPECT_EQ(out, u"한글 ab");
}

// The font and the language texts are loaded once for the suite, while the document model is
// started and ended around each test, so no test sees the model state of another.
class TextRender : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NE(QFontDatabase::addApplicationFont(kPinnedFont), -1) << kPinnedFont;
        Lang_Init();
    }
    void SetUp() override { ASSERT_TRUE(Doc_Model_Start()); }
    void TearDown() override { Doc_Model_End(); }

    // Builds a text object whose box of 2 by 1 inches is only a start value: Txt_Fit_Box gives it
    // the measured size. The corners run clockwise from the top left, which box_size and the
    // rotation test rely on.
    static TPxObj text_obj(const char16_t* text)
    {
        TPxObj o;
        Obj_Init(o, true);
        o.Attr = paText;
        o.Unit = unInch;
        o.FontName.Set("DejaVu Sans");
        o.FontHeight = 0.4f; // 30 pixels at 75 dpi
        o.CharSpacing = 100;
        o.LineSpacing = 100;
        o.Pos = {2, 2};
        o.Pts.Count = 4;
        o.Pts.Pt[0] = {1, 1};
        o.Pts.Pt[1] = {3, 1};
        o.Pts.Pt[2] = {3, 2};
        o.Pts.Pt[3] = {1, 2};
        Txt_WStr_To_Buffer(text, o.Text);
        return o;
    }
    // Measures along the edges instead of subtracting coordinates, so the size would also hold for
    // a turned box.
    static TFloatPoint box_size(const TPxObj& o)
    {
        return TFloatPoint{Geo_Distance(o.Pts[0], o.Pts[1]), Geo_Distance(o.Pts[1], o.Pts[2])};
    }
};

TEST_F(TextRender, KoreanAndFallbackFaces)
{
    EXPECT_TRUE(Txt_Face_Installed("dejavu sans")) << "compared without case";
    EXPECT_TRUE(Txt_Face_Installed("Noto Sans CJK KR") || Txt_Face_Installed("NanumGothic"));
    EXPECT_FALSE(Txt_Face_Installed("No Such Face 1234"));
    TBitmap bmp;
    bmp.SetSize(4, 4);
    bmp.Canvas()->Font.Name = "No Such Face 1234";
    // The blue shows which colour the renderer takes. With a missing face it gives way to red;
    // with a found face it arrives as 0xFF0000FF, because the brush is in ARGB order.
    bmp.Canvas()->Font.Color = clBlue;
    TText_Render missing(&bmp, 0, 0);
    EXPECT_TRUE(missing.Substituted);
    EXPECT_EQ(missing.Family, Txt_Fallback_Face);
    EXPECT_EQ(missing.Brush, 0xFFFF0000u) << "drawn in pure red";
    bmp.Canvas()->Font.Name = "DejaVu Sans";
    TText_Render found(&bmp, 0, 0);
    EXPECT_FALSE(found.Substituted);
    EXPECT_EQ(found.Brush, 0xFF0000FFu);
}

TEST_F(TextRender, FitBoxFromTheMeasuredLines)
{
    TPxView view;
    TPxObj one = text_obj(u"abcd");
    Txt_Fit_Box(view, one);
    TPxObj two = text_obj(u"ab\\n abcd");
    Txt_Fit_Box(view, two);
    EXPECT_EQ(two.Pts.Count, 4);
    EXPECT_NEAR(box_size(two).X, box_size(one).X, 1e-4) << "the widest line sets the width";
    EXPECT_NEAR(box_size(two).Y, 2 * box_size(one).Y, 1e-4);
    // The height is 1.2 line pitches of the pinned face at 30 pixels.
    QFont f("DejaVu Sans");
    f.setPixelSize(30);
    f.setHintingPreference(QFont::PreferNoHinting);
    EXPECT_NEAR(box_size(one).Y * 75, QFontMetricsF(f).lineSpacing() * 1.2, 0.01);
    // The boxes are in inches, so 75 dots per inch turn them into pixels. The width is that of the
    // text with two W before it and two spaces after it.
    EXPECT_NEAR(box_size(one).X * 75, QFontMetricsF(f).horizontalAdvance("WWabcd  "), 0.01);
    TPxObj spaced = text_obj(u"abcd");
    spaced.LineSpacing = 150;
    Txt_Fit_Box(view, spaced);
    EXPECT_NEAR(box_size(spaced).Y, 1.5f * box_size(one).Y, 1e-4);
}

TEST_F(TextRender, EmptyTextMeasuresItsHintOrTheDefault)
{
    TPxView view;
    TPxObj hinted = text_obj(u"");
    hinted.Hint.Set("Hello");
    Txt_Fit_Box(view, hinted);
    TPxObj same = text_obj(u"Hello");
    Txt_Fit_Box(view, same);
    EXPECT_NEAR(box_size(hinted).X, box_size(same).X, 1e-4);
    EXPECT_EQ(hinted.Text.Len, 0) << "the stored text stays empty";
    TPxObj bare = text_obj(u"");
    bare.Hint.Set("");
    Txt_Fit_Box(view, bare);
    TPxObj deflt = text_obj(u"Text here");
    Txt_Fit_Box(view, deflt);
    EXPECT_NEAR(box_size(bare).X, box_size(deflt).X, 1e-4);
}

TEST_F(TextRender, RotatedBoxKeepsItsAngleAndCentre)
{
    TPxView view;
    TPxObj o = text_obj(u"Turn");
    // Angle only records the turn. The corners were built unturned and have to be rotated about
    // Pos as well, or the object would contradict itself before it is measured.
    o.Angle = 30;
    Obj_Rotate_Points(o, o.Pos, 30);
    Txt_Fit_Box(view, o);
    EXPECT_NEAR(Geo_Angle(o.Pts[0], o.Pts[1]), 30, 1e-3);
    EXPECT_FLOAT_EQ(o.Pos.X, 2);
    EXPECT_FLOAT_EQ(o.Pos.Y, 2);
    // The unrotated top-left stays where it was.
    const TFloatPoint t = Geo_Rotate_Point(o.Pts[0], o.Pos, -30);
    EXPECT_NEAR(t.X, 1, 1e-4);
    EXPECT_NEAR(t.Y, 1, 1e-4);
}

TEST_F(TextRender, DrawingAlignsAndTurnsLines)
{
    auto draw = [](const char16_t* text, uint8_t align, float angle, TBitmap& b,
                   const char* face = "DejaVu Sans") {
        make(b, 300, 200, [](int, int) { return 0xFFFFFFFFu; });
        TPxWStr t;
        Txt_WStr_To_Buffer(text, t);
        Txt_Draw(&b, {40, 40}, clBlack, angle, 30, face, 0, 100, 100, align, t, 0, 0);
    };
    TBitmap left, right;
    draw(u"Hi", ptaLeft, 0, left);
    draw(u"Hi", ptaRight, 0, right);
    const InkBox a = ink(left), b = ink(right);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a.left, b.left) << "one line ignores its alignment";
    TBitmap centred;
    draw(u"WWWWWW\\n ii", ptaCenter, 0, centred);
    // Row 76, 36 rows below the text's origin, parts the two lines, so each can be measured alone.
    const InkBox top = ink(centred, 0, 40 + 36), bottom = ink(centred, 40 + 36);
    ASSERT_FALSE(bottom.empty());
    EXPECT_NEAR(top.cx(), bottom.cx(), 3) << "the shorter line is centred under the longer one";
    EXPECT_GT(bottom.top, top.bottom);
    TBitmap turned;
    draw(u"Hi", ptaLeft, 90, turned);
    const InkBox t = ink(turned);
    EXPECT_LT(t.right, 41) << "turned a quarter clockwise the text runs down, left of its origin";
    EXPECT_GT(t.bottom, a.bottom);
    TBitmap missing;
    draw(u"Hi", ptaLeft, 0, missing, "No Such Face 1234");
    const InkBox m = ink(missing);
    // The middle pixel may fall between two letters, so it is only printed on failure. The check
    // itself searches the whole ink box for one pixel of pure red, since smoothed edges are mixed
    // with white.
    const uint32_t p = px(missing, (m.left + m.right) / 2, (m.top + m.bottom) / 2);
    bool red = false;
    for (int y = m.top; y <= m.bottom && !red; ++y)
        for (int x = m.left; x <= m.right && !red; ++x)
            red = px(missing, x, y) == 0xFFFF0000u;
    EXPECT_TRUE(red) << std::hex << p;
}

TEST_F(TextRender, TitlePlaceholderShowsTheLanguageText)
{
    const std::u16string lang = Lang_Get_Text(682);
    ASSERT_FALSE(lang.empty());
    TBitmap a, b;
    make(a, 400, 80, [](int, int) { return 0xFFFFFFFFu; });
    make(b, 400, 80, [](int, int) { return 0xFFFFFFFFu; });
    TPxWStr t;
    // Drawn with spaces around it, the phrase still has to be recognised and replaced by the
    // language text that the second bitmap shows.
    Txt_WStr_To_Buffer(u"  제목을 넣어주세요 ", t);
    Txt_Draw(&a, {5, 5}, clBlack, 0, 20, "DejaVu Sans", 0, 100, 100, ptaLeft, t, 0, 0);
    Txt_WStr_To_Buffer(lang, t);
    Txt_Draw(&b, {5, 5}, clBlack, 0, 20, "DejaVu Sans", 0, 100, 100, ptaLeft, t, 0, 0);
    a.Canvas()->Release();
    b.Canvas()->Release();
    const InkBox ia = ink(a), ib = ink(b);
    // Without ink both boxes would keep the same start values and the comparison below would pass
    // for nothing.
    ASSERT_FALSE(ia.empty());
    EXPECT_EQ(ia.left, ib.left);
    EXPECT_EQ(ia.right, ib.right);
}

TEST_F(TextRender, CaptionSplitsAtTheParenthesis)
{
    TBitmap b;
    make(b, 200, 60, [](int, int) { return 0xFFFFFFFFu; });
    TPxPts pts{};
    pts.Count = 2;
    pts.Pt[0] = {10.4f, 5};
    pts.Pt[1] = {100, 50};
    Rnd_Draw_Caption(b.Canvas(), pts, Utf8_To_Cp949("사진(3장)"), clBlack, clSilver);
    b.Canvas()->Release();
    const InkBox first = ink(b, 0, 19), second = ink(b, 19);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty()) << "the part from the parenthesis on is the second line";
    // The caption starts at 10.4, inside pixel column 10, so its ink may begin at column 11 at the
    // earliest.
    EXPECT_GE(first.left, 11);
}

} // namespace
