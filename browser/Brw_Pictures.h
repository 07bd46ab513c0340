// The browser's own small pictures (bar backgrounds, button strips, quality marks, the placeholder), drawn
// here in code by name so the program carries no picture files for them.
#pragma once

#include "Graphics.h"
#include "Types.h"

// False, Out untouched, for a name this browser does not draw.
bool Brw_Picture(const String& Name, TBitmap& Out);
