// The pictures the program draws its own controls from (button strips, bars, animation frames), carried
// as resources under ":/Bitmap/<name>". They are made by resources/ui/make_ui_pictures.py.
#pragma once

#include "Graphics.h"
#include "Types.h"

// Loads the picture of that name (case-insensitive) into Bmp as a 24-bit bitmap; false, with Bmp left as it
// was, when there is no such picture.
bool Ui_Picture_Load(const String& Name, TBitmap& Bmp);
