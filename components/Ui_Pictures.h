// The pictures the program draws its own controls from (button strips, bars, animation frames), carried
// as resources under ":/Bitmap/<name>". They are made by resources/ui/make_ui_pictures.py.
#pragma once

#include "Graphics.h"
#include "Types.h"

#include <future>
#include <vector>

// Loads the picture of that name (case-insensitive) into Bmp as a 24-bit bitmap; false, with Bmp left as it
// was, when there is no such picture.
bool Ui_Picture_Load(const String& Name, TBitmap& Bmp);
// Decodes the pictures of those names on a worker thread, so that a window made meanwhile finds them decoded
// (or waits for the one under way); names without a picture are passed over. The future ends with the worker.
std::future<void> Ui_Pictures_Preload(std::vector<String> Names);
