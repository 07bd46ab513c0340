// Writing a file without ever leaving its target half-written: the bytes go into a fresh file beside the
// target, which replaces the target only once it is complete. A failure leaves the old target as it was.
#pragma once

#include "Types.h"

// Creates an empty, uniquely named file in the target's folder ("<target>.part-XXXXXX") and returns its
// name; empty when the folder does not take it or Target is itself a folder.
String Safe_Temp_Beside(const String& Target);
// Renames Temp over Target. A Target that is a folder is never replaced. On failure Temp is removed.
bool Safe_Commit(const String& Temp, const String& Target);
// Removes a temporary file made by Safe_Temp_Beside (nothing else).
void Safe_Discard(const String& Temp);
