#include "Unit_Editor_Files_Http.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "VCL_XferHttp.h"

void TEditor_Http_Free::operator()(VCL_XferHttp::THTTP* Http) const
{
    delete Http;
}

VCL_XferHttp::THTTP* Editor_Http_New(std::function<void(int32_t Bytes, int32_t Total)> Status)
{
    auto* http = new VCL_XferHttp::THTTP();
    http->XferStatus = [Status](VCL_XferHttp::THTTPProgressInfo Info) {
        if (Status)
            Status(int32_t(std::min<int64_t>(Info.Bytes, INT32_MAX)),
                   int32_t(std::min<int64_t>(Info.Total, INT32_MAX)));
    };
    // Unattended runs (the tests) bound every transfer with QN_HTTP_TIMEOUT_MS, as the main window's
    // transfers are; otherwise the component's own limit stands.
    if (const char* v = std::getenv("QN_HTTP_TIMEOUT_MS"); v && *v) {
        char* end = nullptr;
        const long ms = std::strtol(v, &end, 10);
        if (end && *end == 0 && ms > 0 && ms <= 3600000)
            http->HTTP().SetConnectTimeout(uint32_t(ms));
    }
    return http;
}

bool Editor_Http_Get_File(VCL_XferHttp::THTTP& Http, const String& URL, const String& FileName,
                          int64_t Max_Bytes)
{
    if (Max_Bytes <= 0)
        return false;
    Http.HTTP().FileReplyCap = Max_Bytes;
    Http.URL_Request = URL;
    Http.XferType = VCL_XferHttp::xtFile;
    Http.SetResult_File(FileName);
    bool ok = false;
    try {
        Http.SetActive(true);
        ok = Http.Succeeded();
        Http.SetActive(false);
    } catch (...) {
        ok = false;
    }
    return ok;
}

void Editor_Http_Cancel(VCL_XferHttp::THTTP* Http)
{
    if (Http)
        Http->Cancel();
}
