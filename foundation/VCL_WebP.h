// WebP through libwebp. The pixel size is read from the RIFF header by our own code, so listing a folder
// never runs the decoder.
#pragma once

#include "Classes.h"
#include "Graphics.h"
#include "Types.h"

// libwebp is linked into the program; "loading" records the folder and marks the binding as ready.
bool Webp_Load_Library(const String& Folder);
void Webp_Unload();
bool Webp_Loaded();

// Lossy ("VP8 ") and extended ("VP8X") files only; a lossless file has no size here (False, 0 x 0). The
// stream must be exactly the RIFF length plus 8 bytes long.
bool Webp_Get_Size_Stream(TStream& Stream, TPoint& Size);
bool Webp_Get_Size(const String& FileName, TPoint& Size);
// Decodes the whole stream into a 32-bit bitmap.
bool Webp_Decode(TBitmap* Bitmap, TMemoryStream& Stream);
bool Webp_Load(TBitmap* Bitmap, const String& FileName);
