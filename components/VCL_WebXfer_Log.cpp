/*
 * Forwards messages and line lists to the application log, swallowing any exception raised there.
 */
#include "VCL_WebXfer_Log.h"

#include "VCL_Debug.h"

namespace VCL_WebXfer {

void WebXfer_Log_Write(const String& Msg)
{
    try {
        Log_Write(Msg);
    } catch (...) {
    }
}

void WebXfer_Log_Write_List(const String& Msg, const TStringList& Lines)
{
    // Hands over the address of the caller's strings, not a copy.
    try {
        Log_Write_List(Msg, &Lines.Strings);
    } catch (...) {
    }
}

} // namespace VCL_WebXfer
