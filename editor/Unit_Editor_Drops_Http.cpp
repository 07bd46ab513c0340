/*
 * Downloads one reply into memory through a short-lived HTTP component and hands its bytes over
 * only when the whole transfer succeeded.
 */
#include "Unit_Editor_Drops_Http.h"

#include "VCL_XferHttp.h"

bool Drops_Http_Get_Data(const String& URL, int64_t Cap, TMemoryStream& Data)
{
    Data.Clear();
    VCL_XferHttp::THTTP http;
    http.SetAgentName("Bramel (wininet)");
    http.SetProxyStyle(VCL_XferHttp::psAuto);
    http.URL_Request = URL;
    http.XferType = VCL_XferHttp::xtStream;
    http.HTTP().MemoryReplyCap = Cap;
    http.SetActive(true);
    const int32_t code = http.HTTP().HeaderInfo().Query_Number(19);
    const bool ok = http.Succeeded() && code >= 200 && code < 300;
    // Otherwise Data stays as emptied above, so an error page's body never reaches the caller.
    if (ok)
        Data.Bytes() = http.MemStream().Bytes();
    http.SetActive(false);
    return ok;
}
