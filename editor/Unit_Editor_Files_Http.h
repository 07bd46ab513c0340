// The editor form's HTTP component, reached through these calls: its header and the canvas's cannot meet in
// one translation unit (both name a notify event).
#pragma once

#include <cstdint>
#include <functional>

#include "Types.h"

namespace VCL_XferHttp {
class THTTP;
}

struct TEditor_Http_Free
{
    void operator()(VCL_XferHttp::THTTP* Http) const;
};

// A component for file transfers whose every progress step reaches Status (bytes so far, total size or 0).
VCL_XferHttp::THTTP* Editor_Http_New(std::function<void(int32_t Bytes, int32_t Total)> Status);
// Runs one file transfer of URL into FileName to its end. The file is written beside its target and
// replaces it only when the whole reply, at most Max_Bytes, came with a 2xx status; a stopped, failed or
// longer transfer leaves nothing behind. True when the file arrived.
bool Editor_Http_Get_File(VCL_XferHttp::THTTP& Http, const String& URL, const String& FileName,
                          int64_t Max_Bytes);
// Stops the running transfer at its next block; nothing when none runs.
void Editor_Http_Cancel(VCL_XferHttp::THTTP* Http);
