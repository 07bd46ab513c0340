/*
 * Runs the form's file transfers on one reusable HTTP component. Progress flows from the component
 * to the callback given at its creation, while each transfer sets its own cap, address and target,
 * so nothing carries over from the one before.
 */
#include "Unit_Editor_Files_Http.h"

#include <algorithm>
#include <cstdint>

#include "TestSeams.h"
#include "VCL_XferHttp.h"

void TEditor_Http_Free::operator()(VCL_XferHttp::THTTP* Http) const
{
    delete Http;
}

VCL_XferHttp::THTTP* Editor_Http_New(std::function<void(int32_t Bytes, int32_t Total)> Status)
{
    auto* http = new VCL_XferHttp::THTTP();
    http->XferStatus = [Status](VCL_XferHttp::THTTPProgressInfo Info) {
        // The callback takes 32-bit counts, so sizes beyond that range are held at INT32_MAX
        // instead of wrapping to negative numbers.
        if (Status)
            Status(int32_t(std::min<int64_t>(Info.Bytes, INT32_MAX)),
                   int32_t(std::min<int64_t>(Info.Total, INT32_MAX)));
    };
    // Unattended runs (the tests) bound every transfer (TestSeams.h), as the main window's transfers are;
    // otherwise the component's own limit stands.
    if (Http_Time_Limit_Ms > 0)
        http->HTTP().SetConnectTimeout(uint32_t(Http_Time_Limit_Ms));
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
        // An exception becomes an ordinary failure, so callers always get to their own clean-up.
        ok = false;
    }
    return ok;
}

void Editor_Http_Cancel(VCL_XferHttp::THTTP* Http)
{
    if (Http)
        Http->Cancel();
}
