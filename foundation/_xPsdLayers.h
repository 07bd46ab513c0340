// The table of rendered layers the editor canvas fills while a layered render is switched on; the switch
// is off unless a caller turns it on.
#pragma once

#include <cstdint>

#include "Types.h"

class TBitmap;

struct TPSDRender
{
    uint8_t Active = 0; // the canvas tests it while rendering
    String Name;
};

struct TPSDLayer
{
    TRect Rect;
    uint8_t Flag0 = 0, Flag1 = 1, Flag2 = 0;
    TBitmap* Bitmap = nullptr; // owned by the table
    int32_t Tag = 0;
};

constexpr int Psd_Slot_Count = 320;

extern TPSDRender Psd_Render;

// Empties the table (bitmaps freed) and switches the render off.
void Psd_Reset();
// False when 319 layers are held; else stores (X, Y, X + width, Y + height) and a 32-bit copy of Bitmap in
// the next slot.
bool Psd_Add_Layer(int32_t X, int32_t Y, TBitmap* Bitmap);
int Psd_Layer_Count();
const TPSDLayer& Psd_Layer(int Index);
void Psd_Log(const String& Text);
