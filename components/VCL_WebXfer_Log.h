// The uploader's bridge to the application log; a log that cannot be written never stops a transfer.
#pragma once

#include "Classes.h"
#include "Types.h"

namespace VCL_WebXfer {

void WebXfer_Log_Write(const String& Msg);
void WebXfer_Log_Write_List(const String& Msg, const TStringList& Lines);

} // namespace VCL_WebXfer
