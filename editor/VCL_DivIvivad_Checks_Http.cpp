// The auto-fill's download, kept apart from the canvas: the HTTP header's event types clash with the
// controls'.
#include "VCL_XferHttp.h"

bool Fill_Http_Get(const String& Address, const String& FileName, const String& Agent, int64_t Max_Bytes);

// True only when the whole reply arrived with a 2xx status within Max_Bytes; the file is replaced only then.
bool Fill_Http_Get(const String& Address, const String& FileName, const String& Agent, int64_t Max_Bytes)
{
    VCL_XferHttp::THTTP http;
    http.URL_Request = Address;
    http.XferType = VCL_XferHttp::xtFile;
    http.SetResult_File(FileName);
    http.SetAgentName(Agent);
    http.HTTP().FileReplyCap = Max_Bytes;
    http.SetActive(true);
    const bool ok = http.Succeeded(); // the switch back off starts the result anew
    http.SetActive(false);
    return ok;
}
