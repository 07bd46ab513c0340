// The client of a cloud generative-language service's "generateContent" interface: text generation, image
// generation and image editing. Each job runs on a TAI_Thread while the calling thread sleeps 10 ms at a
// time and pumps its message queue; token counts, an estimated cost and the time of every call are kept.
//
// The endpoint (scheme and host) and the service key are the settings AIGeminiEndpoint and AIGeminiKey of
// the brand's "Network" key; neither has a built-in value and neither is ever logged or shown.
#pragma once

#include "Classes.h"
#include "Types.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace VCL_AI_Gemini {

struct TGem_Usage
{
    int64_t Prompt_Tokens = 0;
    int64_t Answer_Tokens = 0;
    double Cost = 0;
    double Elapsed_ms = 0;
};

struct TGem_Params
{
    String Prompt;             // UTF-8
    TStream* Input = nullptr;  // the PNG to edit
    TStream* Output = nullptr; // receives a PNG
    TGem_Usage Usage;
    String Result_Text;
    bool Result = false;
};

enum : uint8_t
{
    gjText = 0,
    gjImage = 1,
    gjEdit = 2
};

// (prompt tokens / 1e6 x 0.3 + answer tokens / 1e6 x 2.5) x 1466, in won.
double Gem_Cost(int64_t Prompt_Tokens, int64_t Answer_Tokens);
// The request body of a job; Input is read from position 0 for the edit job.
String Gem_Body(uint8_t Job, const String& Prompt, TStream* Input);
// Reads an answer into the parameters the way the job does (usage tokens included, elapsed time not).
void Gem_Read_Answer(uint8_t Job, const String& Answer, TGem_Params& Params);

class TAI_Gemini;

class TAI_Thread
{
public:
    TAI_Thread(TAI_Gemini& Owner, uint8_t Job);
    void Execute();

private:
    TAI_Gemini& m_owner;
    uint8_t m_job;
};

class TAI_Gemini
{
public:
    TAI_Gemini();
    ~TAI_Gemini();
    TAI_Gemini(const TAI_Gemini&) = delete;
    TAI_Gemini& operator=(const TAI_Gemini&) = delete;

    // The generated text (UTF-8), empty unless the answer finished with "STOP".
    String Gen_Text(const String& Prompt, TGem_Usage& Usage);
    bool Gen_Image(const String& Prompt, TStream& Output, TGem_Usage& Usage);
    bool Edit_Image(const String& Prompt, TStream& Input, TGem_Usage& Usage, TStream& Output);
    void Cost_Reset();

    TGem_Usage Total;
    // The service's address and key; read from the settings by the constructor.
    String Endpoint;
    String Key;
    String Model_Text = "gemini-2.5-flash";
    String Model_Image = "gemini-2.5-flash-image";

private:
    friend class TAI_Thread;
    bool Run(uint8_t Job);
    void Job_Run(uint8_t Job);

    std::thread m_thread;
    std::atomic<uint8_t> m_done{0};
    TGem_Params m_params;
};

} // namespace VCL_AI_Gemini
