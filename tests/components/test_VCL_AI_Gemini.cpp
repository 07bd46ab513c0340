// The cloud generateContent client against its stand-in: the three jobs on the worker thread, escaping,
// usage and cost, a wrong key, and hostile answers (deep nesting, a 1 GB Base64 field announced).
#include "AiStandin.h"
#include "VCL_AI_Gemini.h"

#include <QTimer>
#include <gtest/gtest.h>

using namespace VCL_AI_Gemini;

namespace {
struct GeminiFixture : ::testing::Test
{
    nettest::TempDir dir;
    nettest::AiStandin server{dir / "log.txt", {"--key", "AIzaTestKey"}};
    TAI_Gemini gem;
    void SetUp() override
    {
        ASSERT_GT(server.port(), 0);
        gem.Endpoint = server.url();
        gem.Key = "AIzaTestKey";
    }
};
} // namespace

TEST(AiGemini, BodiesAndCost)
{
    EXPECT_EQ(Gem_Body(gjText, "a \"b\"\n한", nullptr),
              "{\"contents\":[{\"parts\":[{\"text\":\"a \\\"b\\\"\\n\\uD55C\"}]}]}");
    EXPECT_NE(Gem_Body(gjImage, "x", nullptr).find("\"responseModalities\": [\"IMAGE\"]"), String::npos);
    TMemoryStream in(std::vector<uint8_t>{'a', 'b', 'c'});
    in.SetPosition(2);
    const String edit = Gem_Body(gjEdit, "x", &in);
    EXPECT_NE(edit.find("{\"inlineData\": {\"mimeType\": \"image/png\", \"data\": \"YWJj\"}}"), String::npos);
    EXPECT_NE(edit.find("\"responseModalities\": \"IMAGE\"}"), String::npos);
    EXPECT_NEAR(Gem_Cost(1000, 500), 2.2723, 1e-9);
}

TEST_F(GeminiFixture, TextJobRoundTripWhilePumping)
{
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    TGem_Usage u;
    EXPECT_EQ(gem.Gen_Text("Write \"one\"\nline", u), "Line one\r\nsaid \"hi\" 한");
    EXPECT_GT(ticks, 0); // the caller's queue ran while the worker waited for the answer
    EXPECT_EQ(u.Prompt_Tokens, 1000);
    EXPECT_EQ(u.Answer_Tokens, 500);
    EXPECT_NEAR(u.Cost, 2.2723, 1e-9);
    EXPECT_GT(u.Elapsed_ms, 0);
    const std::string log = server.log();
    EXPECT_NE(log.find("POST /v1beta/models/gemini-2.5-flash:generateContent?key=AIzaTestKey"),
              std::string::npos);
    EXPECT_NE(log.find("Write \\\\\\\"one\\\\\\\"\\\\nline"), std::string::npos) << log;

    EXPECT_EQ(gem.Gen_Text("not-stop please", u), "");
    EXPECT_EQ(gem.Total.Prompt_Tokens, 2000);
    EXPECT_NEAR(gem.Total.Cost, Gem_Cost(2000, 1000), 1e-9);
    gem.Cost_Reset();
    EXPECT_EQ(gem.Total.Prompt_Tokens, 0);
}

TEST_F(GeminiFixture, ImageAndEditJobs)
{
    TGem_Usage u;
    TMemoryStream out;
    out.Write("old", 3);
    EXPECT_TRUE(gem.Gen_Image("a red square", out, u));
    ASSERT_GT(out.Size(), 8);
    EXPECT_EQ(std::string(out.Bytes().begin(), out.Bytes().begin() + 4), "\x89PNG");

    TMemoryStream in(out.Bytes());
    TMemoryStream edited;
    edited.Write("keep", 4); // the edit job writes at the stream's position
    EXPECT_TRUE(gem.Edit_Image("make it blue", in, u, edited));
    std::vector<uint8_t> want{'k', 'e', 'e', 'p'};
    want.insert(want.end(), out.Bytes().begin(), out.Bytes().end());
    EXPECT_EQ(edited.Bytes(), want);
    EXPECT_NE(server.log().find("gemini-2.5-flash-image:generateContent"), std::string::npos);

    TMemoryStream other;
    EXPECT_FALSE(gem.Gen_Image("text-first", other, u)); // the first part is no image
}

TEST_F(GeminiFixture, FailuresGiveEmptyResults)
{
    TGem_Usage u;
    TMemoryStream out;
    EXPECT_FALSE(gem.Gen_Image("deep", out, u));
    EXPECT_EQ(u.Prompt_Tokens, 0);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(gem.Gen_Image("huge", out, u));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60));
    EXPECT_LT(out.Size(), int64_t(1) << 20);

    gem.Key = "wrong";
    EXPECT_EQ(gem.Gen_Text("hello", u), "");
    EXPECT_EQ(u.Prompt_Tokens, 0);
    EXPECT_GT(gem.Total.Elapsed_ms, 0);
    gem.Key.clear();
    const size_t before = server.log().size();
    EXPECT_EQ(gem.Gen_Text("hello", u), "");
    EXPECT_EQ(server.log().size(), before); // without a key nothing goes out
}

// A service address that redirects to another server gets nothing there: neither the prompt nor the key
// (in the address) leaves for the server the redirect names.
TEST_F(GeminiFixture, RedirectToAnotherServerCarriesNoPrompt)
{
    nettest::CaptureServer redirector(
        "HTTP/1.1 307 Temporary Redirect\r\nLocation: " +
        server.url("/v1beta/models/gemini-2.5-flash:generateContent?key=AIzaTestKey") +
        "\r\nContent-Length: 0\r\n\r\n");
    gem.Endpoint = "http://127.0.0.1:" + std::to_string(redirector.port());
    TGem_Usage u;
    EXPECT_EQ(gem.Gen_Text("secret plan", u), "");
    EXPECT_EQ(redirector.requests().size(), 1u);
    EXPECT_EQ(server.log().find("secret plan"), std::string::npos) << server.log();
}
