// Colour management over LittleCMS 2: 32-bit bitmaps converted between sRGB and ICC profiles.
//
// Six profile slots: 0 the library's built-in sRGB, 1 Adobe RGB (1998), 2 Apple RGB, 3 ColorMatch RGB,
// 4 a SWOP-like CMYK, 5 a second CMYK (chosen for files whose profile name contains "MicroSoft"). The
// profiles are free ones packed into the program's resources; Cms_Init writes them into a folder and opens
// them from there. RGB sides are TYPE_BGRA_8 (the alpha byte is not converted), the CMYK side TYPE_CMYK_8_REV
// (0 = full ink, as Adobe writes CMYK JPEGs).
//
// The conversions to sRGB do not check Cms_Is_Loaded; callers ask first. A slot, profile file or embedded
// profile that cannot be opened leaves the bitmap as it was.
#pragma once

#include "Classes.h"
#include "Graphics.h"
#include "Types.h"

#include <cstdint>

constexpr int Cms_Slot_Count = 6;
// The resource names, also the file names in the folder, in the order they are written.
extern const char* const Cms_Profile_Names[Cms_Slot_Count];

// Writes each profile whose file in Folder is missing or of another size (Folder must exist), then opens the
// slots. True when loaded, also when it was loaded before.
bool Cms_Init(const String& Folder);
void Cms_Done();
bool Cms_Is_Loaded();
// Whether slot Slot (0..5) holds an open profile.
bool Cms_Slot_Open(int Slot);

// In place from sRGB into the space of a profile file. Intent 1 perceptual, 2 relative colorimetric,
// 3 saturation, 4 absolute colorimetric, with black-point compensation. False (bitmap untouched) when not
// loaded, for intent 0 or above 4, a blank name or a profile that cannot be opened. The bitmap is made
// 32-bit.
bool Cms_To_Profile(TBitmap& Bitmap, uint8_t Intent, const String& ProfileFile);
// In place: 4-byte inverted CMYK pixels to sRGB BGRA, from slot 5 for Code 5 and slot 4 for any other code.
// The converted pixels are opaque.
void Cms_Cmyk_To_Srgb(TBitmap& Bitmap, uint8_t Code);
// In place from a slot's profile (top bit of Slot ignored; above 5 means slot 0) to sRGB.
void Cms_Slot_To_Srgb(TBitmap& Bitmap, uint8_t Slot);
// In place from the ICC profile held in Profile (its whole memory) to sRGB.
void Cms_Icc_To_Srgb(TBitmap& Bitmap, TMemoryStream& Profile);
