/*
 * Forwards the drop unit's requests to the photo browser; outputs are cleared first, so a null
 * browser yields no files and no picture.
 */
#include "Unit_Editor_Drops_Bridge.h"

#include "VCL_Photo_Browser.h"

void Drops_Browser_Drag_Files(TPhoto_Browser* Browser, TStringList& Files, TBitmap*& Picture,
                              TColor Transparent)
{
    Files.Clear();
    Picture = nullptr;
    if (Browser)
        Browser->Get_Drag_Files(&Files, Picture, Transparent);
}

QWidget* Drops_Browser_Widget(TPhoto_Browser* Browser)
{
    return Browser;
}
