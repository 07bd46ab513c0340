// HEIF pixel sizes through libheif; the program never decodes HEIF pixels.
#pragma once

#include "Classes.h"
#include "Types.h"

// libheif is linked into the program; loading allocates the unit's libheif context.
bool Heif_Load_Library(const String& Folder);
void Heif_Unload();
// The size of the first top-level image (not necessarily the primary one).
bool Heif_Get_Size_Stream(TStream& Stream, TPoint& Size);
bool Heif_Get_Size(const String& FileName, TPoint& Size);
