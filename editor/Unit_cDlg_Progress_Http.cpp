// Kept apart from the dialog: the HTTP header's event types clash with the controls'.
#include "VCL_XferHttp.h"

void Progress_Http_Cancel(VCL_XferHttp::THTTP* Http);

void Progress_Http_Cancel(VCL_XferHttp::THTTP* Http)
{
    if (Http)
        Http->Cancel();
}
