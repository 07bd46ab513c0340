// The auto-fill's download, kept apart from the canvas: the HTTP header's event types clash with the
// controls'.
#include "VCL_XferHttp.h"

bool Fill_Http_Get(const String& Address, const String& FileName, const String& Agent);

bool Fill_Http_Get(const String& Address, const String& FileName, const String& Agent)
{
    VCL_XferHttp::THTTP http;
    http.URL_Request = Address;
    http.XferType = VCL_XferHttp::xtFile;
    http.SetResult_File(FileName);
    http.SetAgentName(Agent);
    http.SetActive(true);
    http.SetActive(false);
    return true;
}
