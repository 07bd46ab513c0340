// The image-generation client against the node-graph stand-in: both modes, the workflow it posts, hostile
// file names and jobs that never finish.
#include "AiStandin.h"
#include "MessageBox.h"
#include "VCL_AI_Env.h"
#include "VCL_AI_Txt2Img.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace VCL_AI_Txt2Img;
namespace fs = std::filesystem;

namespace {
struct Txt2ImgFixture : ::testing::Test
{
    nettest::TempDir dir;
    nettest::AiStandin server{dir / "log.txt"};
    std::string out = (dir.path / "out").string() + "/";
    void SetUp() override
    {
        ASSERT_GT(server.port(), 0);
        fs::create_directories(out);
        VCL_AI_Env::AI_Env =
            new VCL_AI_Env::TAI_Env({(dir.path / "none").string()}, (dir.path / "ai").string());
        auto& e = VCL_AI_Env::AI_Env->Info.Engines;
        e.Manifest.SetText("[Txt2Img]\n// nothing to install\n");
        e.Txt2Img.URL_Server = server.url();
    }
    void TearDown() override { VCL_AI_Env::AI_Env_Done(); }
};
} // namespace

// The shipped cap of a picture fetched from "/view", by value: 64 MiB. HostilePictureDownloads goes past
// whatever the cap is, so a changed cap would pass it.
TEST(AiTxt2Img, ShippedPictureCap)
{
    EXPECT_EQ(Txt2Img_Max_Picture_Bytes, int64_t(64) << 20);
}

TEST(AiTxt2Img, WorkflowAndNames)
{
    nettest::TempDir dir;
    VCL_AI_Env::AI_Env = new VCL_AI_Env::TAI_Env({(dir.path / "none").string()}, (dir.path / "ai").string());
    const String wf = Txt2Img_Workflow(0, "a \"cat\"\nsits", 42);
    EXPECT_NE(wf.find("\"width\": 1024"), String::npos);
    EXPECT_NE(wf.find("\"height\": 1024"), String::npos);
    EXPECT_NE(wf.find("\"seed\": 42,"), String::npos);
    EXPECT_NE(wf.find("\"text\": \"a \\\"cat\\\"\\nsits\""), String::npos);
    EXPECT_EQ(wf.find("[#"), String::npos);
    const String wf1 = Txt2Img_Workflow(1, "x", 7);
    EXPECT_NE(wf1.find("\"width\": 512"), String::npos);
    EXPECT_NE(wf1.find("\"54\""), String::npos);
    EXPECT_EQ(Txt2Img_Workflow(2, "x", 7), "");
    VCL_AI_Env::AI_Env_Done();

    for (const String& bad : {String("../evil.png"), String("a/b.png"), String(), String(".png"),
                              String("x.zip"), String("a\\b.png"), String("..png"), String("flux\0.png", 9)})
        EXPECT_FALSE(Txt2Img_Safe_Name(bad)) << bad;
    EXPECT_TRUE(Txt2Img_Safe_Name("flux_krea_00001_.PNG"));
}

TEST_F(Txt2ImgFixture, ModeZeroRoundTrip)
{
    TAI_Txt2Img t;
    String file;
    EXPECT_TRUE(t.Generate("a \"red\" fox", out, 0, file));
    EXPECT_EQ(file, out + "flux_krea_00001_.png");
    QImage img(QString::fromStdString(file));
    EXPECT_EQ(img.width(), 4);
    const std::string log = server.log();
    EXPECT_NE(log.find("\"line\": \"POST /prompt\""), std::string::npos);
    EXPECT_NE(log.find("\\\"width\\\": 1024"), std::string::npos);
    EXPECT_NE(log.find("a \\\\\\\"red\\\\\\\" fox"), std::string::npos) << log;
    EXPECT_NE(log.find("GET /view?filename=flux_krea_00001_.png&subfolder=flux%20krea&type=output"),
              std::string::npos);
}

TEST_F(Txt2ImgFixture, AJobConfirmedLateIsStillTheRunsPicture)
{
    TAI_Txt2Img t;
    String file;
    EXPECT_TRUE(t.Generate("a latejob fox", out, 0, file)) << t.Last_Error;
    EXPECT_EQ(file, out + "flux_krea_00001_.png");
}

TEST_F(Txt2ImgFixture, ModeOneMergesTheMaskAsAlpha)
{
    TAI_Txt2Img t;
    String file;
    EXPECT_TRUE(t.Generate("a fox", out, 1, file));
    EXPECT_EQ(file, out + "flux_krea_00001_x.png");
    QImage img(QString::fromStdString(file));
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(qAlpha(img.pixel(1, 1)), 200);
    EXPECT_EQ(qBlue(img.pixel(1, 1)), 30);
}

TEST_F(Txt2ImgFixture, HostileOrUnfinishedJobsFail)
{
    TAI_Txt2Img t;
    t.Job_Wait_ms = 800;
    String file;
    EXPECT_FALSE(t.Generate("evil", out, 0, file));
    EXPECT_FALSE(fs::exists(dir.path / "evil.png"));
    EXPECT_EQ(server.log().find("evil.png&"), std::string::npos); // nothing fetched for it
    EXPECT_FALSE(t.Generate("slow", out, 0, file));
    EXPECT_FALSE(t.Generate("incomplete", out, 0, file));

    VCL_AI_Env::AI_Env->Info.Engines.Txt2Img.URL_Server = "http://127.0.0.1:9";
    EXPECT_FALSE(t.Generate("x", out, 0, file));

    std::vector<std::u16string> boxes;
    Msg_Box_Answer = [&](const TMsgBoxCall& c) {
        boxes.push_back(c.Caption);
        return IDOK;
    };
    auto& e = VCL_AI_Env::AI_Env->Info.Engines;
    e.Manifest.Clear();
    e.Manifest_URL = "http://127.0.0.1:9/manifest.txt";
    EXPECT_FALSE(t.Generate("x", out, 0, file));
    Msg_Box_Answer = nullptr;
    EXPECT_EQ(boxes, std::vector<std::u16string>{u"AI 설치"});
}

// A picture the server fails to give, cuts short or that cannot be merged is a failure: a file an earlier
// run left under the same name is neither overwritten nor offered as this run's result.
TEST_F(Txt2ImgFixture, FailedDownloadOrMergeKeepsTheOldPicture)
{
    struct Case
    {
        const char* prompt;
        int mode;
        const char* old_file;
    } cases[] = {{"view500", 0, "flux_krea_00001_.png"},
                 {"viewcut", 0, "flux_krea_00001_.png"},
                 {"view500", 1, "flux_krea_00001_x.png"},
                 {"maskbad", 1, "flux_krea_00001_x.png"}};
    for (const Case& c : cases) {
        const std::string old = out + c.old_file;
        std::ofstream(old, std::ios::binary | std::ios::trunc) << "older picture";
        TAI_Txt2Img t;
        String file;
        EXPECT_FALSE(t.Generate(c.prompt, out, c.mode, file)) << c.prompt << " " << c.mode;
        EXPECT_EQ(nettest::read_file(old), "older picture") << c.prompt << " " << c.mode;
        EXPECT_FALSE(t.Last_Error.empty()) << c.prompt << " " << c.mode;
        for (auto& e : fs::directory_iterator(out))
            EXPECT_EQ(e.path().string().find(".part-"), std::string::npos) << e.path();
    }
}

// A server that sends a "picture" past the client's cap, with its length or without, gets a failed run: the
// part is discarded and an older picture of that name stays. A picture whose name holds ".zip" is kept as it
// came, never unpacked into the output folder.
TEST_F(Txt2ImgFixture, HostilePictureDownloads)
{
    for (const char* prompt : {"viewhuge", "viewflood"}) {
        const std::string old = out + "flux_krea_00001_.png";
        std::ofstream(old, std::ios::binary | std::ios::trunc) << "older picture";
        TAI_Txt2Img t;
        String file;
        EXPECT_FALSE(t.Generate(prompt, out, 0, file)) << prompt;
        EXPECT_NE(t.Last_Error.find("너무 큼"), String::npos) << t.Last_Error;
        EXPECT_EQ(nettest::read_file(old), "older picture") << prompt;
        for (auto& e : fs::directory_iterator(out))
            EXPECT_EQ(e.path().string().find(".part-"), std::string::npos) << e.path();
    }
    TAI_Txt2Img t;
    String file;
    EXPECT_TRUE(t.Generate("zipname", out, 0, file)) << t.Last_Error;
    EXPECT_EQ(file, out + "result.zip.png");
    EXPECT_EQ(nettest::read_file(file).substr(0, 2), "PK");
    EXPECT_FALSE(fs::exists(out + "planted.txt"));
}
