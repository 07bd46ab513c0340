// The client of a node-graph image server ("/prompt", "/history/<id>", "/view"): a stored workflow with the
// prompt and a random seed filled in is queued, the job's history polled, and the result downloaded. Mode 1
// uses a workflow that also saves a background mask, merged into the result as its alpha channel.
#pragma once

#include "Types.h"

#include <memory>
#include <random>

class QWidget;

namespace VCL_WinHttp {
class TWinHttp;
}

namespace VCL_AI_Txt2Img {

// The workflow text of a mode with the seed and the escaped prompt in place; empty for an unknown mode.
String Txt2Img_Workflow(int Mode, const String& Prompt, uint32_t Seed);
// A file name the server gave that may be placed in the output folder: a plain ".png" name.
bool Txt2Img_Safe_Name(const String& Name);
// The largest picture the client takes from the server: a generated picture is a few MB; a longer reply is
// discarded and the run fails.
constexpr int64_t Txt2Img_Max_Picture_Bytes = int64_t(64) << 20;

class TAI_Txt2Img
{
public:
    TAI_Txt2Img();
    ~TAI_Txt2Img();

    // Output_Folder ends with "/". True when Output_File exists at the end.
    bool Generate(const String& Prompt, const String& Output_Folder, int Mode, String& Output_File);

    // The longest wait for the finished job, in ms. The job id needs no wait: the answer to the post holds
    // it or never will.
    int32_t Job_Wait_ms = 12000;
    // The window the client works for: its message boxes open above it.
    QWidget* Owner = nullptr;
    // Why the last Generate failed, in the user's language; empty after a success.
    String Last_Error;
    bool Last_Error_Shown = false; // the failure was told in a message box already

private:
    std::unique_ptr<VCL_WinHttp::TWinHttp> m_http;
    std::mt19937 m_random;
};

} // namespace VCL_AI_Txt2Img
