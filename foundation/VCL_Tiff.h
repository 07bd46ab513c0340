// TIFF decoding through libtiff. Results are 32-bit bitmaps (B, G, R, A bytes, top row first).
#pragma once

#include "Classes.h"
#include "Graphics.h"
#include "Types.h"

// False when libtiff refuses the stream, cannot convert its layout to RGBA, or the picture is larger than the
// image limits allow; damaged strips leave their rows as libtiff left them (reading does not stop at an
// error).
bool Tiff_Load_Stream(TBitmap* Bitmap, TStream& Stream);
// False when the file cannot be opened.
bool Tiff_Load(TBitmap* Bitmap, const String& FileName);
