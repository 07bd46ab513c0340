// Writing an animated GIF from a list of photos: every photo becomes one frame, fitted into the frame size
// of the first one (its longer side at most MaxSide) on white, quantized to its own 256-colour table, shown
// for the same delay, and the animation loops for ever.
#pragma once

#include <vector>

#include "Types.h"

constexpr int Gif_Max_Frames = 500;
constexpr int Gif_Min_Side = 16;
constexpr int Gif_Max_Side = 2048;

struct TGifJob
{
    std::vector<String> Files;
    int DelayMs = 500; // rounded to the format's hundredths, at least one
    int MaxSide = 640;
    String OutFile;
};

// Writes beside OutFile and replaces it only when every frame was written; false with Error set otherwise
// (no photos, too many, a photo that does not load, a write failure), leaving an old OutFile as it was.
bool Gif_Make(const TGifJob& Job, String& Error);
