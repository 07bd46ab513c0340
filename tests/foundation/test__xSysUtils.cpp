/*
 * Pins down the text, URL, path, file-kind and file-size helpers, mostly through tables of inputs
 * and expected results that one loop walks. The tests that need real files each build a TempDir,
 * write short byte strings into it and let its destructor remove the folder. webp_bytes supplies
 * the RIFF data for both the file and the stream checks, with a size field that can be set wrong.
 * Tokens_Shared is a global record, so the test that uses it splits into it twice to show what a
 * second split leaves there.
 */
#include "_xSysUtils.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

TEST(StrNumbers, IntegerParsing)
{
    struct Case
    {
        const char* text;
        int32_t expect;
    };
    // Unreadable and out-of-range texts both give 0. Hexadecimal may fill 32 bits, so "$FFFFFFFF"
    // reads as -1, while "$1FFFFFFFF" needs 33 bits and gives 0. Decimal must fit the signed
    // range: 2147483648 is one too many, yet the same digits with a minus are the lowest valid
    // value.
    const Case cases[] = {
        {" +42 ", 42},
        {"+", 0},
        {"-", 0},
        {"$1F", 31},
        {"$ff", 255},
        {"$FFFFFFFF", -1},
        {"$1FFFFFFFF", 0},
        {"12a", 0},
        {"1-2", 0},
        {"--5", 0},
        {"$G1", 0},
        {"-17", -17},
        {"2147483647", 2147483647},
        {"2147483648", 0},
        {"-2147483648", INT32_MIN},
        {"", 0},
        {"+$10", 16},
        {"$", 0},
        {" 7 ", 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Str_To_Int(c.text), c.expect) << '"' << c.text << '"';
    // The default comes back for empty and unreadable text, which is how a caller tells a failure
    // from a real 0.
    EXPECT_EQ(Str_To_Int_Def("", 7), 7);
    EXPECT_EQ(Str_To_Int_Def("-3", 7), -3);
    EXPECT_EQ(Str_To_Int_Def("x", 7), 7);
}

TEST(StrNumbers, CharacterClasses)
{
    // Str_Is_Integer looks at the characters only. " 12" fails although Str_To_Int trims blanks,
    // and a lone "-" passes although Str_To_Int gives 0 for it, so a true answer does not promise
    // a number.
    EXPECT_FALSE(Str_Is_Integer(" 12"));
    EXPECT_TRUE(Str_Is_Integer("12"));
    EXPECT_TRUE(Str_Is_Integer("-"));
    EXPECT_FALSE(Str_Is_Integer(""));
    // The first argument picks the set of accepted characters: '-' is refused by set 1 and
    // accepted by set 2, and set 4 refuses even a digit.
    EXPECT_TRUE(Str_Char_Valid(0, '+'));
    EXPECT_FALSE(Str_Char_Valid(1, '-'));
    EXPECT_TRUE(Str_Char_Valid(2, '-'));
    EXPECT_TRUE(Str_Char_Valid(3, '.'));
    EXPECT_FALSE(Str_Char_Valid(4, '1'));
    // An empty text has no character to object to, so it passes here, unlike in Str_Is_Integer.
    EXPECT_TRUE(Str_Chars_Valid(1, ""));
    // Positions count from 1: the '4' of "ab3c4x" is the fifth character. Without a digit the
    // answer is -1, not 0.
    EXPECT_EQ(Str_First_Digit("ab3c4"), 3);
    EXPECT_EQ(Str_Last_Digit("ab3c4x"), 5);
    EXPECT_EQ(Str_First_Digit("abc"), -1);
    // Non-digits between the first and the last digit become '0', and those outside stay. In "
    // x1-2y " the outer blanks are trimmed, '-' turns into '0', and x and y remain.
    EXPECT_EQ(Str_Zero_Non_Digits("12-34"), "12034");
    EXPECT_EQ(Str_Zero_Non_Digits("1a2"), "102");
    EXPECT_EQ(Str_Zero_Non_Digits("ab"), "ab");
    EXPECT_EQ(Str_Zero_Non_Digits(" x1-2y "), "x102y");
    EXPECT_EQ(Str_Int_Zero_Pad(7, 3), "007");
    // The zeros go in front of the finished text, sign included, so -5 at width 4 gives "00-5". A
    // number longer than the width is not cut.
    EXPECT_EQ(Str_Int_Zero_Pad(-5, 4), "00-5");
    EXPECT_EQ(Str_Int_Zero_Pad(1234, 2), "1234");
}

TEST(StrNumbers, FloatParsingIgnoresLocale)
{
    struct Case
    {
        const char* text;
        float expect;
    };
    // When both separators occur, the later one is the decimal point, so "1.234,5" and "1,234.5"
    // agree. One kind used twice, as in "1.2.3", is unreadable, and so is an exponent. A lone "-"
    // counts as 0 instead of falling back to the default.
    const Case cases[] = {
        {"2,5", 2.5f}, {"1.234,5", 1234.5f}, {"1,234.5", 1234.5f}, {"-", 0.0f},   {"abc", 1.5f},
        {"1e3", 1.5f}, {"+3.25", 3.25f},     {" 7 ", 7.0f},        {".", 1.5f},   {"1.2.3", 1.5f},
        {"1-", 1.5f},  {"", 1.5f},           {"-0.5", -0.5f},      {"1 2", 1.5f}, {"++1", 1.5f},
    };
    // No readable text in the table stands for 1.5, so a fallback to the default cannot pass for a
    // successful parse.
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(Str_To_Float_Def(c.text, 1.5f), c.expect) << '"' << c.text << '"';
    // A comma locale changes nothing: the parse never reads the process locale. The locale is compiled
    // here from the system's locale sources (package locales), so the check runs on every machine rather
    // than only where someone generated it; a parse through strtod would read "2.5" as 2 under it.
    const char* tmp = std::getenv("TMPDIR");
    const std::string loc_dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/qn_locales";
    // The command's status is that of the closing test for the folder, not that of localedef, so
    // only the presence of the compiled locale counts.
    const std::string cmd = "mkdir -p '" + loc_dir + "' && localedef -i de_DE -f UTF-8 '" + loc_dir +
                            "/de_DE.UTF-8' >/dev/null 2>&1; test -d '" + loc_dir + "/de_DE.UTF-8'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "localedef could not make de_DE.UTF-8 (package locales)";
    // The C library searches LOCPATH for compiled locales, so it has to be set before setlocale
    // asks for this one.
    setenv("LOCPATH", loc_dir.c_str(), 1);
    // A null name only queries. The text returned may be overwritten by the next setlocale call,
    // so it is copied before the locale changes.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    // Without this check the loop below could run under a point locale and prove nothing.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(Str_To_Float_Def(c.text, 1.5f), c.expect) << c.text;
    // The locale belongs to the whole process, so leaving it changed would carry the comma into
    // later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    unsetenv("LOCPATH");
    std::filesystem::remove_all(loc_dir);
    // Grouping separators are dropped and the decimal one becomes '.'. The blank disappears from
    // "3 ,5" but not from "3 .5", which comes back unchanged.
    EXPECT_EQ(Str_Normalize_Decimal("1.234,56"), "1234.56");
    EXPECT_EQ(Str_Normalize_Decimal("1,234.56"), "1234.56");
    EXPECT_EQ(Str_Normalize_Decimal("3 ,5"), "3.5");
    EXPECT_EQ(Str_Normalize_Decimal("3 .5"), "3 .5");
}

TEST(StrNumbers, SizeText)
{
    // The step is 1024, so 1536 is 1.5KB and 5368709120, which needs more than 32 bits, is 5 *
    // 1024^3. The scaled results here carry a leading blank; byte counts do not. A negative size
    // stays in bytes.
    EXPECT_EQ(Str_Size_Text(1023), "1023B");
    EXPECT_EQ(Str_Size_Text(1536), " 1.5KB");
    EXPECT_EQ(Str_Size_Text(1048576), " 1.0MB");
    EXPECT_EQ(Str_Size_Text(5368709120LL), " 5.0GB");
    EXPECT_EQ(Str_Size_Text(-5), "-5B");
}

TEST(StrTokens, SplitRules)
{
    struct Case
    {
        const char* text;
        const char* delim;
        // Tells whether the delimiter occurred at all. When it did not, the whole text still comes
        // back as one token.
        bool found;
        std::vector<std::string> tokens;
    };
    // Tokens are trimmed. An empty token at the front or in the middle is kept, but a delimiter at
    // the very end adds none: "a;b;" gives two tokens, ";a" also two.
    const Case cases[] = {
        {"a :: b ::c", "::", true, {"a", "b", "c"}},
        {"abc", "::", false, {"abc"}},
        {"", "::", false, {""}},
        {"a;;b", ";", true, {"a", "", "b"}},
        {";a", ";", true, {"", "a"}},
        {"a;b;", ";", true, {"a", "b"}},
        {"  x  ; y ", ";", true, {"x", "y"}},
        {"A::b", "::", true, {"A", "b"}},
        {"a :: b", " :: ", true, {"a", "b"}},
        {"aXb", "x", false, {"aXb"}},  // case-sensitive
        {" a;b ", "", false, {"a;b"}}, // an empty delimiter occurs nowhere: one token, and no endless loop
    };
    for (const Case& c : cases) {
        TbpTokens t;
        EXPECT_EQ(Str_Split_Tokens(c.text, t, c.delim), c.found) << c.text;
        // A wrong count ends the test here, before the loop compares tokens that the split did not
        // produce.
        ASSERT_EQ(t.Count, int32_t(c.tokens.size())) << c.text;
        for (size_t i = 0; i < c.tokens.size(); ++i)
            EXPECT_EQ(t.Token[i], c.tokens[i]) << c.text << " #" << i;
    }
}

TEST(StrTokens, LimitOf180AndReuse)
{
    std::string text;
    for (int i = 1; i <= 200; ++i)
        text += std::to_string(i) + ";";
    // The text has 200 pieces and the record takes 180; the rest are dropped. Token counts from 0
    // and Nth from 1, so Token[179] holds the 180th piece.
    Str_Split_Tokens(text, Tokens_Shared, ";");
    EXPECT_EQ(Tokens_Shared.Count, 180);
    EXPECT_EQ(Tokens_Shared.Token[179], "180");
    EXPECT_EQ(Tokens_Shared.Nth(1), "1");
    // A later, shorter split leaves nothing of the earlier one behind.
    Str_Split_Tokens("a::b", Tokens_Shared, "::");
    EXPECT_EQ(Tokens_Shared.Count, 2);
    EXPECT_TRUE(Tokens_Shared.Token[2].empty());
    // Nth answers an empty text for a number outside 1 to Count: here 3 is past the two tokens and
    // 0 is before the first.
    EXPECT_TRUE(Tokens_Shared.Nth(3).empty());
    EXPECT_TRUE(Tokens_Shared.Nth(0).empty());
    // Joining puts blanks around "::" although the split text had none. As splitting trims, the
    // joined text splits into the same tokens again.
    EXPECT_EQ(Str_Join_Tokens(Tokens_Shared), "a :: b");
    TbpTokens none;
    EXPECT_EQ(Str_Join_Tokens(none), "");
}

TEST(StrTexts, CommentsFlagsAndCharacters)
{
    struct Case
    {
        const char* line;
        const char* expect;
    };
    const Case cases[] = {
        {"value // note", "value"},
        {"// all comment", ""},
        {"http://host/a.jpg // pic", "http://host/a.jpg"},
        {"http://host/a.jpg", "http://host/a.jpg"},
        {"  plain  ", "plain"},
        {"x=http://a //b //c", "x=http://a"},
        {"http://a http://b", "http://a http://b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Str_Cut_Comment(c.line), c.expect) << c.line;
    // Only 1 is shown as true; 2 gives "False", so this is not the usual test for non-zero.
    EXPECT_EQ(Str_From_Bool(1), "True");
    EXPECT_EQ(Str_From_Bool(2), "False");
    EXPECT_EQ(Str_If(1, "one", "zero"), "one");
    EXPECT_EQ(Str_If(0, "one", "zero"), "zero");
    EXPECT_EQ(Str_Unit_Letter(unPix) + Str_Unit_Letter(unCm) + Str_Unit_Letter(unInch) +
                  Str_Unit_Letter(unmm),
              "pcim");
    EXPECT_EQ(Str_Remove_Blanks(" a b  c "), "abc");
    // The limit is U+0080, one above the last ASCII character, and it applies to decoded
    // characters: the byte C2 starts both of the next two texts, yet only one passes.
    EXPECT_TRUE(Str_Is_Ascii("plain\x7f"));
    EXPECT_TRUE(Str_Is_Ascii("\xc2\x80"));  // U+0080
    EXPECT_FALSE(Str_Is_Ascii("\xc2\x81")); // U+0081
    EXPECT_FALSE(Str_Is_Ascii("사진"));
}

TEST(StrTexts, WordLengthStringsAreBounded)
{
    uint8_t buf[16] = {};
    // The buffer starts with a two-byte length, low byte first, followed by the CP949 text. The
    // length counts converted bytes, not characters or UTF-8 bytes.
    ASSERT_TRUE(Str_To_Word_Len("사진 a", buf, sizeof buf));
    EXPECT_EQ(buf[0] | (buf[1] << 8), 6); // two CP949 syllables, a blank and a letter
    EXPECT_EQ(Str_From_Word_Len(buf, sizeof buf), "사진 a");
    // Sixteen letters and the two length bytes need 18 bytes, which is more than the 16 available.
    EXPECT_FALSE(Str_To_Word_Len("0123456789abcdef", buf, sizeof buf));
    // A stored length beyond the buffer reads only what is there.
    uint8_t bad[6] = {0xFF, 0xFF, 'a', 'b', 'c', 'd'};
    // The length bytes claim 65535, but only four bytes follow them.
    EXPECT_EQ(Str_From_Word_Len(bad, sizeof bad), "abcd");
    // One byte cannot hold the length itself, so the answer is empty.
    EXPECT_EQ(Str_From_Word_Len(bad, 1), "");
    // 70000 exceeds 65535, the largest length two bytes can store.
    EXPECT_FALSE(Str_To_Word_Len(std::string(70000, 'x'), nullptr, 0));
}

TEST(Urls, SplittingAndFlatNames)
{
    struct Case
    {
        const char* url;
        bool drop;
        const char* file;
    };
    // The query is dropped only if asked for and only if it contains '&', so "f.jpg?x=1" stays
    // whole even with the flag. Behind a scheme only '/' separates, which leaves the backslash in
    // "c:\\x.jpg" as part of the name.
    const Case cases[] = {
        {"C:\\dir\\f.jpg", false, "f.jpg"},
        {"\\\\server\\share\\g.png", false, "g.png"},
        {"http://host/p/f.jpg?a=1&b=2", true, "f.jpg"},
        {"http://host/p/f.jpg?a=1&b=2", false, "f.jpg?a=1&b=2"},
        {"http://host/p/f.jpg?x=1", true, "f.jpg?x=1"},
        {"  plain.txt ", true, "plain.txt"},
        {"HTTP://host/c:\\x.jpg", false, "c:\\x.jpg"},
        {"/home/u/photo.jpg", false, "photo.jpg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Url_File_Name(c.url, c.drop), c.file) << c.url;

    // The argument is changed in place as well as returned. The cut needs a '?' with an '&' after
    // it: a single parameter, or an '&' that comes before the '?', leaves the text alone.
    String q = "name?x=1&y=2";
    EXPECT_EQ(Url_Drop_Query(q), "name");
    EXPECT_EQ(q, "name");
    String k = "name?x=1";
    EXPECT_EQ(Url_Drop_Query(k), "name?x=1");
    String r = "n&a=b?c";
    EXPECT_EQ(Url_Drop_Query(r), "n&a=b?c");

    // For http, in either case, scheme and host go and the separators become '_'. An https address
    // is not shortened that way: its host stays in the name, behind a leading '_'. A drive path
    // gives its file name alone.
    EXPECT_EQ(Url_To_Flat_Name("http://shop.example/a/b?x=1&y=2"), "a_b_x_1_y_2");
    EXPECT_EQ(Url_To_Flat_Name("HTTP://h/u@v"), "u_v");
    EXPECT_EQ(Url_To_Flat_Name("https://h/a"), "_h_a");
    EXPECT_EQ(Url_To_Flat_Name("C:\\d\\f.jpg"), "f.jpg");
    EXPECT_EQ(Url_To_Flat_Name("plain"), "plain");

    EXPECT_TRUE(Url_Has_Scheme("ftp://x"));
    EXPECT_FALSE(Url_Has_Scheme("x:/y"));
    // The text is trimmed and kept up to and including the last slash; without a slash it comes
    // back whole.
    EXPECT_EQ(Url_Base(" http://h/a/b.jpg "), "http://h/a/");
    EXPECT_EQ(Url_Base("nofolder"), "nofolder");
}

TEST(Paths, ExtensionChanges)
{
    EXPECT_EQ(Path_Change_Ext("photo.jpeg", "png"), "photo.png");
    // The cut is at the last dot of the whole text, even if a slash follows it, so the file part
    // goes too.
    EXPECT_EQ(Path_Change_Ext("dir.old/file", "png"), "dir.png");
    EXPECT_EQ(Path_Drop_Ext("noext"), "noext");
    EXPECT_EQ(Path_Change_Ext("사진.jpg", "png"), "사진.png");
}

// ---- file kinds ----

struct TempDir
{
    fs::path path;
    TempDir()
    {
        // The process number keeps parallel test programs apart, and the random number separates
        // several folders within one program.
        path = fs::temp_directory_path() /
               ("qn_fmt_" + std::to_string(::getpid()) + "_" + std::to_string(rand()));
        fs::create_directories(path);
    }
    ~TempDir()
    {
        // The error code overload reports a failed removal without throwing, which a destructor
        // must not do.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    String write(const std::string& name, const std::string& bytes) const
    {
        const fs::path p = path / name;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a caller reads it back. Writing with an explicit length keeps zero
        // bytes.
        std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return p.string();
    }
};

// Makes 40 bytes: a 16-byte header and zeros. The size field should be 40 - 8 = 32; a riff_delta
// of -1 stores 31, because the unsigned sum wraps round to it.
std::string webp_bytes(int32_t riff_delta)
{
    std::string b = "RIFF";
    const uint32_t total = 40;
    const uint32_t riff = total - 8 + uint32_t(riff_delta);
    for (int i = 0; i < 4; ++i)
        b += char((riff >> (8 * i)) & 0xFF);
    b += "WEBPVP8 ";
    b.resize(total, '\0');
    return b;
}

TEST(FmtTable, RowsAndOrder)
{
    EXPECT_EQ(Fmt_Table_Rows, 31);
    EXPECT_EQ(Fmt_Row(fmtTif).Ext(), ".tif");
    // Comparing addresses shows that Fmt_Row hands out the table's own row, not a copy, and fixes
    // each row's place in the table.
    EXPECT_EQ(&Fmt_Row(fmtTif), &Fmt_Table[8]);
    EXPECT_EQ(&Fmt_Row(fmtJpgP), &Fmt_Table[2]);
    EXPECT_EQ(&Fmt_Row(fmtEtc), &Fmt_Table[30]);
    EXPECT_EQ(Fmt_Row(fmtEtc).Ext(), "");
    // The signature is the first two bytes of the file with the first one high: 'Q' is 0x51 and
    // 'V' is 0x56.
    EXPECT_EQ(Fmt_Row(fmtQVR).Signature, 0x5156);
    EXPECT_EQ(Fmt_Row(fmtZIP).Class, 3);
    EXPECT_EQ(Fmt_Row(fmtPLT).Class, 2);
    // A value without a row gets the last row, fmtEtc, so a caller can use the result unchecked.
    EXPECT_EQ(Fmt_Row(static_cast<TFormat>(99)).Kind, fmtEtc);
}

TEST(FmtTable, ByExtension)
{
    struct Case
    {
        const char* name;
        TFormat kind;
    };
    // Case does not matter, and the dot must be in the file name, not in a folder. Near names
    // differ: "d.pptx" has a row, "a.docx" does not.
    const Case cases[] = {
        {"a.jpg", fmtJpg},        {"PHOTO.JPEG", fmtJpg}, {"x.tiff", fmtTif}, {"d.pptx", fmtPPT},
        {"s.xlsx", fmtXLS},       {"noext", fmtEtc},      {"a.zip", fmtZIP},  {"a.docx", fmtEtc},
        {"dir.png/file", fmtEtc}, {"a.QVR", fmtQVR},      {"a.mpo", fmtMPO},  {"a.", fmtEtc},
    };
    // With 0 the name alone decides, so none of these files has to exist.
    for (const Case& c : cases)
        EXPECT_EQ(Fmt_From_File(c.name, 0), c.kind) << c.name;
}

TEST(FmtTable, ByContent)
{
    TempDir d;
    struct Case
    {
        const char* name;
        std::string bytes;
        TFormat by_ext, by_content;
    };
    // By content, the first two bytes decide and the extension is no fallback: "one.jpg" with a
    // single byte is fmtEtc. Containers that share a signature end in one kind, so "PK" gives
    // fmtPPT even for a.zip. The h.heic and z.bin rows pass a length because a string made from a
    // plain literal ends at its first zero byte.
    const Case cases[] = {
        {"photo.png", "\xFF\xD8\xFF\xE0rest", fmtPNG, fmtJpg},
        {"one.jpg", "\xFF", fmtJpg, fmtEtc},
        {"empty.jpg", "", fmtJpg, fmtEtc},
        {"doc.docx", "PK\x03\x04zip", fmtEtc, fmtPPT},
        {"a.zip", "PK\x03\x04zip", fmtZIP, fmtPPT},
        {"w.webp", webp_bytes(0), fmtWebP, fmtWebP},
        {"short.webp", webp_bytes(-1), fmtWebP,
         fmtWebP}, // not WebP by structure, but R I leads to WebP's row
        {"sound.wav", "RIFF\x10\0\0\0WAVEfmt ", fmtEtc, fmtWebP},
        {"h.heic",
         std::string("\0\0\0\x18"
                     "ftypheic",
                     12),
         fmtEtc, fmtHeif},
        {"z.bin", std::string("\0\0\x01\x02", 4), fmtEtc, fmtHeif},
        {"p.pdf", "%PDF-1.4", fmtPDF, fmtPDF},
        {"p.ai", "%PDF-1.4", fmtAI, fmtPDF},
        {"c.doc", "\xD0\xCF\x11\xE0", fmtEtc, fmtPPT},
        {"d.qvr", "QVR3", fmtQVR, fmtQVR},
        {"u.txt", "hello", fmtEtc, fmtEtc},
    };
    for (const Case& c : cases) {
        const String p = d.write(c.name, c.bytes);
        EXPECT_EQ(Fmt_From_File(p, 0), c.by_ext) << c.name;
        EXPECT_EQ(Fmt_From_File(p, 1), c.by_content) << c.name;
    }
    EXPECT_EQ(Fmt_From_File((d.path / "missing.jpg").string(), 1), fmtEtc);
    EXPECT_EQ(Fmt_From_File(d.path.string(), 1), fmtEtc);
    // A pipe without a writer is never opened: opening it would wait forever.
    const fs::path fifo = d.path / "pipe.jpg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(Fmt_From_File(fifo.string(), 1), fmtEtc);
    // By name the pipe still counts as a JPEG, as nothing on disk is looked at.
    EXPECT_EQ(Fmt_From_File(fifo.string(), 0), fmtJpg);
}

TEST(FmtTable, StreamsKeepTheirPosition)
{
    std::string data = webp_bytes(0);
    std::istringstream w(data);
    EXPECT_TRUE(Fmt_Is_Webp(w));
    std::istringstream s(webp_bytes(-1));
    EXPECT_FALSE(Fmt_Is_Webp(s));

    // A WebP stream with a JPEG signature at 100, read from there: the WebP test looks at position 0.
    std::string big = webp_bytes(0);
    big.resize(200, '\0');
    big[100] = '\xFF';
    big[101] = '\xD8';
    {
        // The longer stream needs a matching size field, 200 - 8 = 192, or it would not pass as
        // WebP and the bytes at 100 would decide.
        const uint32_t riff = uint32_t(big.size() - 8);
        for (int i = 0; i < 4; ++i)
            big[4 + i] = char((riff >> (8 * i)) & 0xFF);
    }
    std::istringstream st(big);
    st.seekg(100);
    EXPECT_EQ(Fmt_Detect_Stream(st, 1), fmtWebP);
    EXPECT_EQ(st.tellg(), std::streampos(100));

    std::istringstream jp(std::string(100, 'x') + "\xFF\xD8");
    jp.seekg(100);
    EXPECT_EQ(Fmt_Detect_Stream(jp, 1), fmtJpg);
    EXPECT_EQ(jp.tellg(), std::streampos(100));
    // The second argument chooses where the signature is read: 1 takes the current position, 0 the
    // start of the stream.
    EXPECT_EQ(Fmt_Detect_Stream(jp, 0), fmtEtc); // "xx" at position 0
    EXPECT_EQ(jp.tellg(), std::streampos(100));

    // A stream an earlier read left at its end is still detected from position 0 and put back at its end.
    std::istringstream at_end(std::string("\xFF\xD8xy"));
    char four[4];
    at_end.read(four, 4);
    // Reading exactly four bytes does not reach the end yet; the peek does, and it sets eofbit
    // alone.
    EXPECT_EQ(at_end.peek(), std::char_traits<char>::eof());
    ASSERT_EQ(at_end.rdstate(), std::ios::eofbit);
    EXPECT_EQ(Fmt_Detect_Stream(at_end, 0), fmtJpg);
    // tellg answers -1 while eofbit is set, so getting 4 also shows that the detection cleared the
    // flag.
    EXPECT_EQ(at_end.tellg(), std::streampos(4));

    std::istringstream end_of("ab");
    end_of.seekg(1);
    EXPECT_EQ(Fmt_Detect_Stream(end_of, 1), fmtEtc); // one byte left
    EXPECT_EQ(end_of.tellg(), std::streampos(1));
}

TEST(FmtTable, FolderHas)
{
    TempDir d;
    EXPECT_FALSE(Fmt_Folder_Has((d.path / "missing/").string(), TFormats{fmtJpg}));
    EXPECT_FALSE(Fmt_Folder_Has(d.path.string() + "/", TFormats{fmtJpg}));
    d.write("a.JPG", "x");
    EXPECT_TRUE(Fmt_Folder_Has(d.path.string() + "/", TFormats{fmtJpg}));
    EXPECT_FALSE(Fmt_Folder_Has(d.path.string() + "/", TFormats{fmtPNG, fmtGIF}));
    d.write(".hidden.png", "x");
    fs::create_directories(d.path / "sub.png");
    // The PNG names in the folder now belong to a hidden file and a subfolder, and neither counts.
    EXPECT_FALSE(Fmt_Folder_Has(d.path.string() + "/", TFormats{fmtPNG}));
}

TEST(FileInfoRoutines, SizeAndInfo)
{
    TempDir d;
    const String p = d.write("f.bin", std::string(1234, 'x'));
    EXPECT_EQ(File_Size(p), 1234);
    // The odd start value shows that the call really writes the size. After a failure it is 0, not
    // the earlier 1234, whereas File_Size reports a failure as -1.
    int64_t size = -7;
    EXPECT_TRUE(File_Get_Size(p, size));
    EXPECT_EQ(size, 1234);
    EXPECT_FALSE(File_Get_Size(p + ".no", size));
    EXPECT_EQ(size, 0);
    EXPECT_EQ(File_Size(p + ".no"), -1);
    EXPECT_GE(File_Size(d.path.string()), 0); // a folder name matches too

    TFileInfo info;
    ASSERT_TRUE(File_Get_Info(p, info));
    EXPECT_TRUE(info.Exists);
    EXPECT_EQ(info.FileName, p);
    EXPECT_EQ(info.Size, 1234);
    EXPECT_GT(info.Date, 45000.0); // after 2023
    EXPECT_NE(info.DosDate, 0);
    // The record still holds the data of the good call, so the checks below show that a failure
    // clears it.
    EXPECT_FALSE(File_Get_Info(p + ".no", info));
    EXPECT_FALSE(info.Exists);
    EXPECT_EQ(info.Size, 0);
    EXPECT_TRUE(info.FileName.empty());
    EXPECT_EQ(info.Date, 0);
}

} // namespace
