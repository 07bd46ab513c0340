// What the drops need of the photo browser and of the HTTP component. Their headers and the canvas's
// cannot meet in one translation unit (each names its own edit options, event kinds and notify events), so
// the drop unit reaches them through these calls.
#pragma once

#include <QWidget>

#include "Classes.h"
#include "Graphics.h"

class TPhoto_Browser;

// The browser's selected files and a new drag picture (the caller frees it; nil when none was made).
void Drops_Browser_Drag_Files(TPhoto_Browser* Browser, TStringList& Files, TBitmap*& Picture,
                              TColor Transparent);
QWidget* Drops_Browser_Widget(TPhoto_Browser* Browser);

// The reply of URL in memory, at most Cap bytes; false unless the transfer ran to its end with a 2xx
// status (Data is then empty).
bool Drops_Http_Get_Data(const String& URL, int64_t Cap, TMemoryStream& Data);
