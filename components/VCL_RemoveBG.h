// The background remover: installs the outside tool "rmbg" from a 7z package (authenticated by the digest
// published beside it, see VCL_AI_Digest.h) into its folder, and runs it on one photo on a worker thread
// while following the log it writes. Install and removal report through OnEvent.
#pragma once

#include "Types.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace VCL_XferHttp {
class THTTP;
}

namespace VCL_RemoveBG {

struct TRMBG_Event
{
    uint8_t Kind = 0;  // 0 install, 1 removal
    uint8_t Error = 0; // removal: 1 when there is no output file
    int32_t Progress = 0;
    String Text;
};
using TRMBG_OnEvent = std::function<void(const TRMBG_Event& Event)>;

// Limits on what the package may unpack.
constexpr int64_t RMBG_Max_Total_Bytes = int64_t(16) << 30;
constexpr int64_t RMBG_Max_Entries = 100000;
// The largest package download taken (the tool with its model is a few hundred MB).
constexpr int64_t RMBG_Max_Package_Bytes = int64_t(2) << 30;

// The stage the log tells: 100 "Done", 95 "Save Image", 90 "Load Image", 30 "Load Model", 10 "Start",
// 0 "Init" (also for a missing log).
int32_t RMBG_Log_Stage(const String& LogFile, String& Stage_Name);
// Unpacks every entry of a plain 7z archive under Folder, in the unpacking program (VCL_Unpack.h), refusing
// the whole archive, with Folder left as it was, when an entry is absolute, holds "..", is a link or a
// special file, or the limits are passed, when the unpacking needs more memory than the program has, and
// (before the program is started) when its header cannot be read (no 7z archive, damaged or cut short:
// ucUnreadable) or a coder is one it does not unpack or would ask for more memory than the zip extractor's
// Zip_Max_Decoder_Bytes (ucCoder). OnTotal and OnDone report the unpacked size and the bytes done so far.
// Unpack_Last_Cause and Unpack_Last_Error say why an archive was refused.
bool RMBG_Extract_7z(const String& Archive, const String& Folder, const std::function<void(int64_t)>& OnTotal,
                     const std::function<void(int64_t)>& OnDone);

class TRMBG_Manager
{
public:
    TRMBG_Manager();
    ~TRMBG_Manager();
    TRMBG_Manager(const TRMBG_Manager&) = delete;
    TRMBG_Manager& operator=(const TRMBG_Manager&) = delete;

    void Set_Folder(const String& Folder);
    const String& Folder() const { return m_folder; }
    bool Is_Installed(const String& Package_URL);
    bool Install(const String& Package_URL);
    bool Remove_BG(const String& Input, const String& Output, int32_t Size);

    TRMBG_OnEvent OnEvent;
    // Why the last Install failed, in the user's language: a first line of what failed and why (the address
    // did not answer, the digest did not match, the cause of the unpacking), then the address, file or
    // folder concerned, one a line ("주소: ...", "파일: ..."). Also written to the log.
    String Last_Error;
    // The tool's file name in the folder.
    String Tool_Name = "rmbg";
    // A package reply longer than this fails and its part is discarded.
    int64_t Package_Max_Bytes = RMBG_Max_Package_Bytes;

private:
    bool Download(const String& URL, const String& Target);
    bool Unpack(const String& Archive, const String& URL);
    void Problem(const String& What, const String& Where);
    void Emit(uint8_t Kind, uint8_t Error, int32_t Progress, const String& Text);

    std::unique_ptr<VCL_XferHttp::THTTP> m_http;
    int32_t m_down_pct = 0, m_down_last = -1;
    int64_t m_down_bytes = 0, m_down_total = 0; // of the running download, as its progress last said
    float m_down_ms = 0;
    int64_t m_unzip_total = 0, m_unzip_pct = 0, m_unzip_last = -1;
    float m_unzip_ms = 0;
    String m_folder;
};

} // namespace VCL_RemoveBG
