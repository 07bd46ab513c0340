/*
 * Keeps a fixed table of layer bitmaps that fills from slot 0 upwards, with g_count marking the
 * next free slot. Adding copies the caller's bitmap, so the caller keeps its own; Psd_Reset frees
 * the copies and clears the render switch.
 */
#include "_xPsdLayers.h"

#include "Graphics.h"
#include "_xGraphics.h"

TPSDRender Psd_Render;

namespace {

// The last slot is never filled: the table holds at most Psd_Slot_Count - 1 layers.
constexpr int Psd_Layer_Limit = Psd_Slot_Count - 1;

TPSDLayer g_layers[Psd_Slot_Count];
int g_count = 0;

} // namespace

void Psd_Reset()
{
    for (TPSDLayer& l : g_layers) {
        Bmp_Free(l.Bitmap);
        l = TPSDLayer{};
    }
    g_count = 0;
    Psd_Render = TPSDRender{};
}

bool Psd_Add_Layer(int32_t X, int32_t Y, TBitmap* Bitmap)
{
    if (g_count >= Psd_Layer_Limit || !Bitmap)
        return false;
    TPSDLayer& l = g_layers[g_count];
    // Right and bottom are exclusive: X = 10 with width 5 gives 15.
    l.Rect = Rect(X, Y, X + Bitmap->Width(), Y + Bitmap->Height());
    Bmp_Free(l.Bitmap);
    Bmp_New_Size(l.Bitmap, Bitmap->Width(), Bitmap->Height());
    Bmp_Crop(Bitmap, Rect(0, 0, Bitmap->Width(), Bitmap->Height()), l.Bitmap);
    ++g_count;
    return true;
}

int Psd_Layer_Count()
{
    return g_count;
}

const TPSDLayer& Psd_Layer(int Index)
{
    static const TPSDLayer none;
    // A bad index yields a shared empty layer, so the reference is always valid.
    return Index >= 0 && Index < g_count ? g_layers[Index] : none;
}

void Psd_Log(const String& Text)
{
    (void)Text;
}
