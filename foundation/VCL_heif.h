// HEIF pixel sizes through libheif; the program never decodes HEIF pixels.
#pragma once

#include "Classes.h"
#include "Types.h"

// Loading opens libheif (once per process, whichever thread comes first); false when the library is missing.
// Every query works on a libheif context of its own, so queries may run on several threads at once.
bool Heif_Load_Library(const String& Folder);
void Heif_Unload();
// The size of the first top-level image (not necessarily the primary one).
bool Heif_Get_Size_Stream(TStream& Stream, TPoint& Size);
bool Heif_Get_Size(const String& FileName, TPoint& Size);
