// The image window against a language-model stand-in and the image-server stand-in, handing its picture to
// a real editor: the prompt written from the product word, the picture drawn and placed once; servers that
// answer nothing, garbage, a hostile file name or no picture, and missing server settings, leave the document
// as it was.
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>

#include "../components/AiStandin.h"
#include "Editor_Test_Support.h"
#include "MessageBox.h"
#include "Unit_AI_Img.h"
#include "Unit_Editor.h"
#include "VCL_AI_Env.h"
#include "VCL_Lang.h"

namespace {

std::string chunk(const std::string& data)
{
    char size[16];
    std::snprintf(size, sizeof size, "%zx", data.size());
    return size + std::string("\r\n") + data + "\r\n";
}

// A streamed chat answer of the pieces (JSON string literals).
std::string chat_answer(std::initializer_list<const char*> pieces)
{
    std::string r =
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (const char* p : pieces)
        r += chunk(std::string("data: {\"choices\":[{\"delta\":{\"content\":") + p + "}}]}\n\n");
    return r + "0\r\n\r\n";
}

class AIImageWindow : public editortest::EditorTest
{
protected:
    void SetUp() override
    {
        ASSERT_GT(images.port(), 0);
        ASSERT_NO_FATAL_FAILURE(start());
        make_form(false);
        editortest::blank_pages(1, ppaPageSingle, ppaPageSingle, 30, 20);
        ed->OV->Page_Show(0, false, 1);
        // The environment comes to life after the editor registered its hand-off, as in the program.
        VCL_AI_Env::AI_Env_Done();
        VCL_AI_Env::AI_Env_Init();
        auto& e = VCL_AI_Env::AI_Env->Info.Engines;
        e.Folder = work / "ai/";
        e.Manifest.SetText("[LLM]\n// nothing to install\n[Txt2Img]\n// nothing to install\n");
        e.Txt2Img.URL_Server = images.url();
        win = std::make_unique<TForm_AI_Img>();
        win->Txt2Img()->Job_Wait_ms = 3000;
    }
    void TearDown() override
    {
        win.reset();
        ed.reset();
        AI_Img_Last_File.clear();
        VCL_AI_Env::AI_Env_Done();
        VCL_AI_Env::OnAI_Exec = nullptr;
        EditorTest::TearDown();
    }
    void chat_at(const nettest::CaptureServer& llm)
    {
        win->CB_LLM->setEditText(QStringLiteral("http://127.0.0.1:%1/v1/chat/completions").arg(llm.port()));
    }
    static const TPxPage& page() { return Doc_Current->Pages[0]; }
    size_t image_jobs() const
    {
        const std::string log = images.log();
        size_t n = 0;
        for (size_t at = log.find("POST /prompt"); at != std::string::npos;
             at = log.find("POST /prompt", at + 1))
            ++n;
        return n;
    }

    nettest::TempDir work;
    nettest::AiStandin images{work / "log.txt"};
    std::unique_ptr<TForm_AI_Img> win;
};

} // namespace

TEST_F(AIImageWindow, AProductWordBecomesAPictureThatIsPlacedOnce)
{
    ASSERT_TRUE(VCL_AI_Env::OnAI_Exec); // making the environment kept the editor's hand-off
    EXPECT_EQ(win->Memo_Product->toPlainText(), QStringLiteral("여성구두"));
    EXPECT_EQ(win->CB_LLM->currentText(), QStringLiteral("http://127.0.0.1:8080/v1/chat/completions"));
    // A press while the request runs is ignored.
    nettest::CaptureServer llm(chat_answer({"\"a red high heel\"", "\" shoe on white\""}));
    chat_at(llm);
    win->Memo_Product->setPlainText(QStringLiteral("빨간 구두"));
    int second = -1;
    QTimer::singleShot(0, win.get(), [&] { second = win->Btn_GenImageClick(); });
    ASSERT_TRUE(win->Btn_GenImageClick()) << win->Memo_Prompt->toPlainText().toStdString();
    EXPECT_EQ(second, 0);
    EXPECT_EQ(image_jobs(), 1u);

    // The language model got the product word and the five instruction lines.
    ASSERT_EQ(llm.requests().size(), 1u);
    const std::string asked = llm.requests()[0];
    EXPECT_NE(asked.find("\\uC8FC\\uC81C:\\r\\n\\uBE68\\uAC04 \\uAD6C\\uB450- \\uC1FC"), std::string::npos)
        << asked;
    EXPECT_NE(asked.find("- Shoul be English Only (No Korean, Prompt Only)\""), std::string::npos) << asked;
    // Its answer, streamed into the prompt memo, went to the image server; the memo is cleared after.
    EXPECT_NE(images.log().find("a red high heel shoe on white"), std::string::npos) << images.log();
    EXPECT_EQ(images.log().find("Starting LLM"), std::string::npos); // no server was started here
    EXPECT_TRUE(win->Memo_Prompt->toPlainText().isEmpty());
    EXPECT_TRUE(win->View->Has_Image());
    EXPECT_EQ(AI_Img_Last_File, work / "ai/flux_krea_00001_.png");
    EXPECT_EQ(win->PB->value(), 0);
    EXPECT_FALSE(win->MImg->Animation());

    QTest::mouseClick(win->Btn_AI_Exec, Qt::LeftButton);
    ASSERT_EQ(page().ObjCount, 1);
    EXPECT_TRUE(AI_Img_Last_File.empty());
    QTest::mouseClick(win->Btn_AI_Exec, Qt::LeftButton); // the second press hands nothing over
    EXPECT_EQ(page().ObjCount, 1);
}

TEST_F(AIImageWindow, FailuresSaySoInThePromptMemoAndPlaceNothing)
{
    const struct
    {
        const char* what;
        std::string llm_reply;
        const char* message;
        size_t image_jobs; // requests the image server got
    } cases[] = {
        {"silent language model", "", "Error : Disconnected", 0},
        {"garbage language model", "garbage\r\n\r\n", "Error", 0},
        {"hostile image file name", chat_answer({"\"evil shoe\""}), "Error : Server Not Active", 1},
        {"picture that is no picture", chat_answer({"\"broken shoe\""}),
         "이미지 서버가 보낸 그림을 읽을 수 없습니다", 1},
        {"picture the server fails to give", chat_answer({"\"view500 shoe\""}),
         "이미지 서버에서 그림을 받지 못했습니다 (flux_krea_00001_.png: HTTP 500)", 1},
    };
    // A picture of an earlier run under the name the server gives: never this run's result.
    std::filesystem::create_directories(work.path / "ai");
    std::ofstream(work / "ai/flux_krea_00001_.png") << "older";
    size_t jobs = 0;
    for (const auto& c : cases) {
        nettest::CaptureServer llm(c.llm_reply);
        chat_at(llm);
        EXPECT_FALSE(win->Btn_GenImageClick()) << c.what;
        EXPECT_TRUE(win->Memo_Prompt->toPlainText().contains(QString::fromUtf8(c.message)))
            << c.what << ": " << win->Memo_Prompt->toPlainText().toStdString();
        EXPECT_FALSE(win->Memo_Prompt->toPlainText().isEmpty()) << c.what;
        jobs += c.image_jobs;
        EXPECT_EQ(image_jobs(), jobs) << c.what;
        EXPECT_FALSE(win->View->Has_Image()) << c.what;
        EXPECT_TRUE(AI_Img_Last_File.empty()) << c.what;
        EXPECT_FALSE(win->MImg->Animation()) << c.what;
        win->Btn_AI_ExecClick();
        EXPECT_EQ(page().ObjCount, 0) << c.what;
    }
    EXPECT_FALSE(std::filesystem::exists(work.path / "evil.png"));

    // Missing server settings are named before anything is sent.
    nettest::CaptureServer llm(chat_answer({"\"x\""}));
    win->CB_LLM->setCurrentIndex(1); // the remote entry: AILLMRemote is not set
    EXPECT_FALSE(win->Btn_GenImageClick());
    EXPECT_TRUE(win->Memo_Prompt->toPlainText().contains(QStringLiteral("AILLMRemote")));
    chat_at(llm);
    VCL_AI_Env::AI_Env->Info.Engines.Txt2Img.URL_Server.clear();
    EXPECT_FALSE(win->Btn_GenImageClick());
    EXPECT_TRUE(
        win->Memo_Prompt->toPlainText().contains(QStringLiteral("설정 Network 키의 AITxt2ImgServer")));
    EXPECT_FALSE(win->Memo_Prompt->toPlainText().contains(QStringLiteral("Error")));
    EXPECT_TRUE(llm.requests().empty());
    EXPECT_EQ(image_jobs(), jobs);
}
