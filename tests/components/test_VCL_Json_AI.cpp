// The two AI JSON readers: paths, literals, escaping, string decoding, Base64 and hostile texts.
#include "VCL_Json_AI_Gemini.h"
#include "VCL_Json_AI_General.h"

#include <gtest/gtest.h>

namespace G = VCL_Json_AI_Gemini;
namespace W = VCL_Json_AI_General;

namespace {
// The parser is a local and is gone once this returns, so the tests also rely on the returned tree
// standing on its own.
std::unique_ptr<G::TJSONValue> parse(const std::string& text)
{
    G::TJSONParser p;
    return p.Parse(text);
}
} // namespace

TEST(JsonAiGemini, PathsFindMembersAndItems)
{
    // The first member is spelled "Candidates" while the paths below ask for "candidates", so a
    // member lookup has to ignore case. The raw literal leaves the backslashes in the text, and
    // Path_String hands them back undecoded; turning escapes into characters is the separate job
    // of Json_Decode_String.
    auto root = parse(R"({"Candidates":[{"content":{"parts":[{"text":"hi \"x\""}]},"finishReason":"STOP"}],)"
                      R"("usageMetadata":{"promptTokenCount":1000,"candidatesTokenCount":2.5},"x":{"a":1},)"
                      R"("dup":1,"dup":2})");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->Path_String("candidates[0].content.parts[0].text"), R"(hi \"x\")");
    // The doubled dot makes an empty path step, which is skipped rather than ending the search.
    EXPECT_EQ(root->Path_String("candidates[0]..finishReason"), "STOP");
    EXPECT_EQ(root->Path_Integer("usageMetadata.promptTokenCount"), 1000);
    EXPECT_EQ(root->Path_Integer("usageMetadata.candidatesTokenCount"), 2); // ties to even
    // With a repeated name the first member wins.
    EXPECT_EQ(root->Path_Integer("dup"), 1);
    // x is an object, and a bracket index applies to arrays, so its one member is not reachable as
    // an item.
    EXPECT_FALSE(root->Path_Exists("x[1]"));
    EXPECT_FALSE(root->Path_Exists(""));
    EXPECT_FALSE(root->Path_Exists("candidates[a]"));
    EXPECT_FALSE(root->Path_Exists("candidates[-1]"));
    EXPECT_TRUE(root->Path_Exists("candidates[0][7]")); // only the first bracket pair counts

    auto empty = parse(R"({"candidates":[]})");
    EXPECT_FALSE(empty->Path_Exists("candidates[0].content.parts[0].text"));
    auto arr = parse("[10,20]");
    // A path may start with a bracket when the root itself is an array.
    EXPECT_EQ(arr->Path_Integer("[1]"), 20);
    // The free function accepts a null root, so a caller can pass on a failed parse without
    // testing it first.
    EXPECT_EQ(G::Json_Path_String(nullptr, "a"), "");
}

TEST(JsonAiGemini, ScalarsAndLiterals)
{
    // Broken scalars still give a node, and its kind comes from how the text starts: "-" and "1-2"
    // are numbers worth 0, and "tru" is a false boolean. "nul" gives a node of kind jkNone instead
    // of jkNull. The numbers can be compared exactly because 1000 and -12.5 have exact double
    // values.
    struct Case
    {
        const char* text;
        G::TJSONKind kind;
        double num;
        bool b;
    } cases[] = {
        {"1e3", G::jkNumber, 1000, false},    {"-", G::jkNumber, 0, false},
        {"-12.5", G::jkNumber, -12.5, false}, {"1-2", G::jkNumber, 0, false},
        {"true", G::jkBoolean, 0, true},      {"false", G::jkBoolean, 0, false},
        {"tru", G::jkBoolean, 0, false},      {"null", G::jkNull, 0, false},
        {"nul", G::jkNone, 0, false},         {" \"abc", G::jkString, 0, false},
    };
    for (const Case& c : cases) {
        auto v = parse(c.text);
        ASSERT_TRUE(v) << c.text;
        EXPECT_EQ(v->Kind, c.kind) << c.text;
        EXPECT_EQ(v->Num, c.num) << c.text;
        EXPECT_EQ(v->Bool, c.b) << c.text;
        EXPECT_EQ(v->As_String(), "") << c.text; // an unterminated string is empty
    }
    // Here no value begins at all, so the result is a null pointer, unlike "nul" above, which
    // yields a node.
    EXPECT_FALSE(parse("x"));
    EXPECT_FALSE(parse(""));
}

TEST(JsonAiGemini, MalformedTextEndsAndDeepNestingGivesNothing)
{
    // Stray characters, wrong closers and broken literals: every round consumes input.
    for (const char* text : {"{\"a\" 1 } ] x", "[1,,x,]2", "{{{{", "[tx nx ??? }", "{\"a\":[1,2}", "{:::}"}) {
        auto v = parse(text);
        ASSERT_TRUE(v) << text;
    }
    // The brace is the wrong closer for the array, but 1 and 2 were stored before it was met, so
    // a[1] still answers 2.
    auto v = parse("{\"a\":[1,2}, \"b\":3}");
    EXPECT_EQ(v->Path_Integer("a[1]"), 2);

    // The parser has to give up at a depth limit here, returning null rather than a partial tree
    // such as "{{{{" gets. Without a limit, a recursive reader would run out of stack.
    std::string deep(100000, '[');
    EXPECT_FALSE(parse(deep));
    // The same depth reached through member values, so that objects are held to a limit as well as
    // arrays.
    std::string deep_obj;
    for (int i = 0; i < 100000; ++i)
        deep_obj += "{\"a\":";
    EXPECT_FALSE(parse(deep_obj));
    // 200 balanced levels must still parse, so a limit may not be lowered below that.
    std::string ok(200, '[');
    ok += std::string(200, ']');
    EXPECT_TRUE(parse(ok));
}

TEST(JsonAiGemini, EscapeAndDecode)
{
    EXPECT_EQ(G::Json_Escape(u"é"), "\\u00E9");
    EXPECT_EQ(G::Json_Escape(u"a/b"), "a\\/b");
    EXPECT_EQ(G::Json_Escape(u"q\"\\\n\t\r\b\f\x01 한"), "q\\\"\\\\\\n\\t\\r\\b\\f\x01 \\uD55C");
    // An escaped \n decodes to a carriage return and a line feed, so escaping and then decoding a
    // text does not give the same text back.
    EXPECT_EQ(G::Json_Decode_String("line\\nnext"), u"line\r\nnext");
    EXPECT_EQ(G::Json_Decode_String("\\u00e9\\uD55Cz \\\"q\\\" \\x \\u12G4"), u"é한z \"q\" \\x \\u12G4");
    EXPECT_EQ(G::Json_Decode_String("\xED\x95\x9C\\t"), u"한\t");
    EXPECT_EQ(G::Json_Decode_String(""), u"");
    // A backslash with nothing after it is kept and must not make the decoder read past the end.
    EXPECT_EQ(G::Json_Decode_String("end\\"), u"end\\");
}

TEST(JsonAiGemini, Base64RoundTripAndFailures)
{
    TMemoryStream in(std::vector<uint8_t>{'a', 'b', 'c'});
    EXPECT_EQ(G::Base64_Encode_Stream(&in), "YWJj");
    TMemoryStream empty;
    EXPECT_EQ(G::Base64_Encode_Stream(&empty), "");
    EXPECT_EQ(G::Base64_Encode_Stream(nullptr), "");

    // White space is skipped and the first "=" ends the data, so the junk after "YWI=" is ignored.
    // Padding may be missing: "YQ" carries 12 bits, enough for one byte, but a lone "Y" carries 6
    // and fails.
    struct Case
    {
        const char* text;
        bool ok;
        const char* bytes;
    } cases[] = {
        {"YW Jj", true, "abc"}, {"YQ==", true, "a"}, {"YWI=junk", true, "ab"},
        {"YQ", true, "a"},      {"Y", false, ""},    {"YWJjY", false, "abc"},
        {"YW*j", false, ""},    {"=AAA", false, ""}, {"Y\r\nW\tJj", true, "abc"},
    };
    for (const Case& c : cases) {
        TMemoryStream out;
        EXPECT_EQ(G::Base64_Decode_To_Stream(c.text, out), c.ok) << c.text;
        // The bytes are compared on failure too: "YWJjY" has already written "abc" when its
        // leftover character makes it fail, so a caller must not take a non-empty stream for
        // success.
        EXPECT_EQ(std::string(out.Bytes().begin(), out.Bytes().end()), c.bytes) << c.text;
    }
    TMemoryStream out;
    EXPECT_FALSE(G::Base64_Decode_To_Stream(String(), out));
    EXPECT_FALSE(G::Base64_Decode_To_Stream(nullptr, &out));

    // Sizes across the encoder's and decoder's block boundaries survive a round trip.
    for (size_t n : {size_t(1), size_t(8190), size_t(8191), size_t(8192 * 3 + 5)}) {
        std::vector<uint8_t> bytes(n);
        for (size_t i = 0; i < n; ++i)
            bytes[i] = uint8_t(i * 7 + 3);
        TMemoryStream src(bytes);
        String text = G::Base64_Encode_Stream(&src);
        // Each started group of three bytes takes four characters: 8190 bytes give 10920 without
        // padding, and 8191 give 10924.
        EXPECT_EQ(text.size(), (n + 2) / 3 * 4);
        TMemoryStream back;
        EXPECT_TRUE(G::Base64_Decode_To_Stream(text, back));
        EXPECT_EQ(back.Bytes(), bytes) << n;
    }
}

TEST(JsonAiGeneral, WideReaderDifferences)
{
    // The same parser object reads two texts in this test, so Parse has to start afresh on each
    // call.
    W::TJSONParser p;
    auto root =
        p.Parse(u"{\"abc123\":{\"status\":{\"completed\":true,\"status_str\":\"success\"},"
                u"\"outputs\":{\"9\":{\"images\":[{\"filename\":\"한 a.png\"}]}}},\"Prompt_ID\":\"x\"}");
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->Has_Member(u"prompt_id"));
    EXPECT_FALSE(root->Has_Member(u"nothing"));
    EXPECT_TRUE(root->Path_Boolean(u"abc123.status.completed"));
    // The member exists but holds the string "success", and a string does not count as true.
    EXPECT_FALSE(root->Path_Boolean(u"abc123.status.status_str"));
    // Between dots "9" is a member name, even though it is a number; an array item needs brackets,
    // as in images[0].
    EXPECT_EQ(root->Path_String(u"abc123.outputs.9.images[0].filename"), u"한 a.png");
    EXPECT_FALSE(p.Parse(std::u16string(100000, u'[')));

    EXPECT_EQ(W::Json_Escape_Ansi("a\"b\n\x01/\xB0\xA1"), "a\\\"b\\n\\u0001\\/\xB0\xA1");
}
