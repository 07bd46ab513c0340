/*
 * Builds a JSON request for text, image or edit jobs, posts it and reads text or a PNG out of the
 * answer. The public calls fill m_params and hand the job to Run, which starts a worker thread and
 * pumps messages until the done flag is set. The worker owns m_params and Total until that flag is
 * stored; the caller reads them afterwards. A failed job shows as an empty text or a false result,
 * not as an exception.
 */
#include "VCL_AI_Gemini.h"

#include "Application.h"
#include "Codepage.h"
#include "Net_Settings.h"
#include "VCL_Json_AI_Gemini.h"
#include "VCL_WinHttp.h"

#include <chrono>
#include <unistd.h>

namespace VCL_AI_Gemini {

using namespace VCL_Json_AI_Gemini;

// For 1,000 prompt and 2,000 answer tokens: (0.0003 + 0.005) x 1466 = 7.7698.
double Gem_Cost(int64_t Prompt_Tokens, int64_t Answer_Tokens)
{
    return (double(Prompt_Tokens) / 1000000.0 * 0.3 + double(Answer_Tokens) / 1000000.0 * 2.5) * 1466.0;
}

// The prompt is escaped before it is put between the quotes, or a quote or line break in it would
// break the JSON. An unknown job gives an empty body.
String Gem_Body(uint8_t Job, const String& Prompt, TStream* Input)
{
    const String text = Json_Escape(Utf8_To_Utf16(Prompt));
    switch (Job) {
    case gjText:
        return "{\"contents\":[{\"parts\":[{\"text\":\"" + text + "\"}]}]}";
    case gjImage:
        return "{\"contents\": [{\"parts\": [{\"text\": \"" + text +
               "\"}]}], \"generationConfig\": {\"responseModalities\": [\"IMAGE\"]}}";
    case gjEdit:
        return "{\"contents\": [{\"parts\": [{\"text\": \"" + text +
               "\"}, {\"inlineData\": {\"mimeType\": \"image/png\", \"data\": \"" +
               Base64_Encode_Stream(Input) +
               "\"}}]}], \"generationConfig\": {\"responseModalities\": \"IMAGE\"}}";
    default:
        return String();
    }
}

void Gem_Read_Answer(uint8_t Job, const String& Answer, TGem_Params& Params)
{
    TJSONParser parser;
    std::unique_ptr<TJSONValue> root = parser.Parse(Answer);
    const TJSONValue* r = root.get();
    // The tokens are read before the finish reason is looked at, so an answer that was cut short
    // still enters the cost.
    Params.Usage.Prompt_Tokens = Json_Path_Integer(r, "usageMetadata.promptTokenCount");
    Params.Usage.Answer_Tokens = Json_Path_Integer(r, "usageMetadata.candidatesTokenCount");
    const bool stop = Json_Path_String(r, "candidates[0].finishReason") == "STOP";
    if (Job == gjText) {
        if (stop)
            Params.Result_Text =
                Utf16_To_Utf8(Json_Decode_String(Json_Path_String(r, "candidates[0].content.parts[0].text")));
        return;
    }
    // An image in another format is refused here and leaves Result as it was, which is false in
    // fresh parameters.
    if (!stop || Json_Path_String(r, "candidates[0].content.parts[0].inlineData.mimeType") != "image/png")
        return;
    const TJSONValue* data = Json_Find_Path(r, "candidates[0].content.parts[0].inlineData.data");
    if (!data || !Params.Output)
        return;
    const String b64 = data->As_String();
    Params.Result = Base64_Decode_To_Stream(&b64, Params.Output);
}

TAI_Thread::TAI_Thread(TAI_Gemini& Owner, uint8_t Job) : m_owner(Owner), m_job(Job) {}

void TAI_Thread::Execute()
{
    try {
        m_owner.Job_Run(m_job);
    } catch (...) {
        // The caller waits for the done flag whatever happened; it gets the empty result.
    }
    // Stored after the job's last write. The release pairs with the acquire in Run, so the caller
    // sees finished results once it sees the 1.
    m_owner.m_done.store(1, std::memory_order_release);
}

TAI_Gemini::TAI_Gemini() : Endpoint(Net_Setting("AIGeminiEndpoint", "")), Key(Net_Setting("AIGeminiKey", ""))
{
    Cost_Reset();
}

TAI_Gemini::~TAI_Gemini()
{
    if (m_thread.joinable())
        m_thread.join();
}

void TAI_Gemini::Cost_Reset()
{
    Total = TGem_Usage();
}

void TAI_Gemini::Job_Run(uint8_t Job)
{
    TGem_Params& p = m_params;
    p.Usage = TGem_Usage();
    const auto start = std::chrono::steady_clock::now();
    VCL_WinHttp::TWinHttp http;
    if (Job == gjImage && p.Output) {
        p.Output->SetSize(0);
        p.Output->SetPosition(0);
    }
    // The same string carries the request out and the answer back, so the body is gone after the
    // post.
    String data = Gem_Body(Job, p.Prompt, p.Input);
    const String model = Job == gjText ? Model_Text : Model_Image;
    // No endpoint or key configured: nothing goes out.
    if (!Endpoint.empty() && !Key.empty() &&
        http.Post_JSON(Endpoint + "/v1beta/models/" + model + ":generateContent?key=" + Key, data))
        Gem_Read_Answer(Job, data, p);
    p.Usage.Elapsed_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    p.Usage.Cost = Gem_Cost(p.Usage.Prompt_Tokens, p.Usage.Answer_Tokens);
    Total.Prompt_Tokens += p.Usage.Prompt_Tokens;
    Total.Answer_Tokens += p.Usage.Answer_Tokens;
    Total.Elapsed_ms += p.Usage.Elapsed_ms;
    // Worked out from the summed tokens, not by adding up the costs of single calls.
    Total.Cost = Gem_Cost(Total.Prompt_Tokens, Total.Answer_Tokens);
}

// True means that the job has ended, not that it succeeded; that is told by m_params. Messages are
// handled during the wait, so other handlers of the program can run before this returns.
bool TAI_Gemini::Run(uint8_t Job)
{
    if (m_thread.joinable())
        m_thread.join();
    // Cleared before the thread starts, or the wait below would end at once on the previous job's
    // flag.
    m_done.store(0);
    m_thread = std::thread([this, Job] {
        TAI_Thread worker(*this, Job);
        worker.Execute();
    });
    while (!m_done.load(std::memory_order_acquire)) {
        usleep(10000);
        Application_ProcessMessages();
    }
    m_thread.join();
    return true;
}

String TAI_Gemini::Gen_Text(const String& Prompt, TGem_Usage& Usage)
{
    // Fresh parameters drop the previous job's text, streams and result, so a failed call cannot
    // return them again.
    m_params = TGem_Params();
    m_params.Prompt = Prompt;
    Run(gjText);
    Usage = m_params.Usage;
    return m_params.Result_Text;
}

bool TAI_Gemini::Gen_Image(const String& Prompt, TStream& Output, TGem_Usage& Usage)
{
    m_params = TGem_Params();
    m_params.Prompt = Prompt;
    m_params.Output = &Output;
    Run(gjImage);
    Usage = m_params.Usage;
    return m_params.Result;
}

bool TAI_Gemini::Edit_Image(const String& Prompt, TStream& Input, TGem_Usage& Usage, TStream& Output)
{
    m_params = TGem_Params();
    m_params.Prompt = Prompt;
    m_params.Input = &Input;
    m_params.Output = &Output;
    Run(gjEdit);
    Usage = m_params.Usage;
    return m_params.Result;
}

} // namespace VCL_AI_Gemini
