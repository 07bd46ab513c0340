#include "VCL_AI_Txt2Img.h"

#include "Application.h"
#include "Codepage.h"
#include "MessageBox.h"
#include "Resources.h"
#include "SafeFile.h"
#include "VCL_AI_Env.h"
#include "VCL_AI_Text.h"
#include "VCL_Json_AI_General.h"
#include "VCL_WinHttp.h"
#include "_xGraphics_Image.h"

#include <QElapsedTimer>
#include <QUrl>

#include <cctype>
#include <filesystem>
#include <unistd.h>

namespace VCL_AI_Txt2Img {

using namespace VCL_Json_AI_General;

namespace {
String Query_Part(const String& s)
{
    return QUrl::toPercentEncoding(QString::fromStdString(s)).toStdString();
}

// Polls of the history come this far apart, so a waiting client does not flood the server.
constexpr int Poll_Gap_ms = 50;
} // namespace

bool Txt2Img_Safe_Name(const String& Name)
{
    // A NUL ends the name where the file system reads it: "a\0.png" would be written as "a", no PNG name.
    if (Name.size() < 5 || Name.find('/') != String::npos || Name.find('\\') != String::npos ||
        Name.find("..") != String::npos || Name[0] == '.' || Name.find('\0') != String::npos)
        return false;
    return AI_Upper(Name.substr(Name.size() - 4)) == ".PNG";
}

String Txt2Img_Workflow(int Mode, const String& Prompt, uint32_t Seed)
{
    String wf;
    if (Mode == 0) {
        if (VCL_AI_Env::AI_Env)
            for (const String& line : VCL_AI_Env::AI_Env->Info.Engines.Txt2Img.Workflow.Strings)
                wf += line + "\r\n";
        AI_Replace_All(wf, ": 512", ": 1024");
    } else if (Mode == 1) {
        QByteArray data;
        if (Res_Load("BINARY", "FLUX1_KREA_DEV_BIREFNET_API.JSON", data))
            wf = data.toStdString();
    } else {
        return String();
    }
    AI_Replace_All(wf, "[#random#]", std::to_string(Seed));
    AI_Replace_All(wf, "[#prompt#]", Json_Escape_Ansi(Prompt));
    return wf;
}

TAI_Txt2Img::TAI_Txt2Img()
    : m_http(std::make_unique<VCL_WinHttp::TWinHttp>()), m_random(std::random_device{}())
{
    m_http->FileReplyCap = Txt2Img_Max_Picture_Bytes;
}

TAI_Txt2Img::~TAI_Txt2Img() = default;

bool TAI_Txt2Img::Generate(const String& Prompt, const String& Output_Folder, int Mode, String& Output_File)
{
    using VCL_AI_Env::AI_Env;
    Last_Error.clear();
    Last_Error_Shown = false;
    if (!AI_Env)
        VCL_AI_Env::AI_Env_Init();
    if (!AI_Env->Ensure_Engine(VCL_AI_Env::aeTxt2Img, nullptr, nullptr)) {
        Last_Error = AI_Env->Install_Problem;
        Last_Error_Shown = true;
        VCL_AI_Env::AI_Install_Failed_Box(Owner);
        return false;
    }
    const uint32_t seed = std::uniform_int_distribution<uint32_t>(0, 999999998)(m_random);
    const String server = AI_Env->Info.Engines.Txt2Img.URL_Server;
    String data = "{ \"prompt\": " + Txt2Img_Workflow(Mode, Prompt, seed) + "}";
    // The job is queued by the server whether or not its answer arrives in time, so an answer given up
    // after the 50 ms of the polls would report a failure for a picture the server goes on to make: a
    // loaded or distant server takes longer than that to confirm. The polls below keep the short profile,
    // since each is tried again.
    m_http->Timeout_Profile(1);
    m_http->Post_JSON(server + "/prompt", data);
    m_http->Timeout_Profile(0);
    if (data.empty()) {
        Last_Error = "이미지 서버(" + server + ")가 작업을 받지 않았습니다 (" +
                     VCL_AI_Env::AI_Http_Failure(*m_http) + ")";
        return false;
    }

    TJSONParser parser;
    std::unique_ptr<TJSONValue> root = parser.Parse(Utf8_To_Utf16(data));
    // The same answer read again cannot change its mind: without a job id the call fails now.
    const std::u16string id =
        root && root->Has_Member(u"prompt_id") ? root->Find_Member(u"prompt_id")->As_String() : u"";
    if (id.empty() || id.find(u'.') != std::u16string::npos) {
        Last_Error = "이미지 서버(" + server + ")의 답에 작업 번호가 없습니다";
        return false;
    }

    QElapsedTimer t;
    t.start();
    while (t.elapsed() < Job_Wait_ms) {
        Application_ProcessMessages();
        String text;
        m_http->Get_String(server + "/history/" + Query_Part(Utf16_To_Utf8(id)), text);
        std::unique_ptr<TJSONValue> h = parser.Parse(Utf8_To_Utf16(text));
        if (h && h->Has_Member(id) && h->Path_Boolean(id + u".status.completed") &&
            AI_Upper(Utf16_To_Utf8(h->Path_String(id + u".status.status_str"))).find("SUCCESS") !=
                String::npos) {
            const String file = Utf16_To_Utf8(h->Path_String(id + u".outputs.9.images[0].filename"));
            const String folder = Utf16_To_Utf8(h->Path_String(id + u".outputs.9.images[0].subfolder"));
            const String mask =
                Mode == 1 ? Utf16_To_Utf8(h->Path_String(id + u".outputs.54.images[0].filename")) : "";
            // Names from the server become files in the output folder: only plain PNG names are taken.
            if (!Txt2Img_Safe_Name(file) || (Mode == 1 && !Txt2Img_Safe_Name(mask))) {
                Last_Error = "이미지 서버가 받을 수 없는 파일 이름을 보냈습니다";
                return false;
            }
            auto view = [&](const String& name) {
                return server + "/view?filename=" + Query_Part(name) + "&subfolder=" + Query_Part(folder) +
                       "&type=output";
            };
            // A picture that did not arrive whole is a failure, whatever an earlier run left under its
            // name: that file stays as it was and is not offered as this run's result.
            auto fetch = [&](const String& name) {
                if (m_http->Get_File(view(name), Output_Folder + name, name))
                    return true;
                Last_Error = "이미지 서버에서 그림을 받지 못했습니다 (" + name + ": " +
                             VCL_AI_Env::AI_Http_Failure(*m_http) + ")";
                return false;
            };
            if (!fetch(file))
                return false;
            if (Mode == 0) {
                Output_File = Output_Folder + file;
            } else {
                if (!fetch(mask))
                    return false;
                String out = file;
                const size_t p = AI_Upper(out).find(".PNG");
                out.replace(p, 4, "x.png");
                const String target = Output_Folder + out;
                const String temp = Safe_Temp_Beside(target);
                if (temp.empty() || !Img_Png_Merge_Alpha(Output_Folder + file, Output_Folder + mask, temp) ||
                    !Safe_Commit(temp, target)) {
                    Safe_Discard(temp);
                    Last_Error = "그림과 배경 마스크를 합치지 못했습니다 (" + out + ")";
                    return false;
                }
                Output_File = target;
            }
            std::error_code ec;
            return std::filesystem::exists(Output_File, ec);
        }
        usleep(Poll_Gap_ms * 1000);
    }
    Last_Error = "이미지 서버가 " + std::to_string(Job_Wait_ms / 1000) + "초 안에 그림을 끝내지 못했습니다";
    return false;
}

} // namespace VCL_AI_Txt2Img
