/*
 * Looks up one named text and falls back to Default also for whitespace-only text or an exception;
 * an accepted value keeps its surrounding blanks.
 */
#include "Net_Settings.h"

#include "Registry.h"
#include "_xSystem_Win.h"

String Net_Setting(const char* Name, const char* Default)
{
    try {
        TRegistry reg(Sys_Info.Registry_Hive);
        if (reg.OpenKeyReadOnly(Sys_Info.Registry + "Network")) {
            const String value = reg.ReadString(Name);
            if (value.find_first_not_of(" \t\r\n") != String::npos)
                return value;
        }
    } catch (...) {
    }
    return Default;
}
