// The editor's photo browser through plain types. The browser's header and the canvas's cannot meet in one
// unit (both name their event kinds and their edit options alike), so the editor form and its units reach
// the browser through these calls.
#pragma once

#include <functional>

#include "Classes.h"
#include "Graphics.h"
#include "Types.h"
#include "VCL_ScrollBarEx.h"

class QWidget;
class TPhoto_Browser;

// A browser set up as the editor's photo column shows it: JPEG, BMP, PNG and GIF photos in square
// 80-pixel cells, silver and black focus colours, the marks of the photos the design uses.
TPhoto_Browser* Editor_Browser_Create(QWidget* Parent);
QWidget* Editor_Browser_Widget(TPhoto_Browser* Browser);

void Editor_Browser_Set_Directory(TPhoto_Browser* Browser, const String& Folder);
String Editor_Browser_Directory(const TPhoto_Browser* Browser);
int Editor_Browser_Count(const TPhoto_Browser* Browser);
void Editor_Browser_Selected_Files(const TPhoto_Browser* Browser, TStringList& Files);
void Editor_Browser_All_Files(const TPhoto_Browser* Browser, TStringList& Files);
// The drag of the selected photos: their paths and the drag picture (Picture is made or replaced).
void Editor_Browser_Drag_Files(TPhoto_Browser* Browser, TStringList& Files, TBitmap*& Picture,
                               TColor Background);
enum TEditor_Sort : uint8_t
{
    esName_Asc,
    esName_Des,
    esDate_Asc,
    esDate_Des
};
void Editor_Browser_Sort(TPhoto_Browser* Browser, TEditor_Sort Sort);
// The photos the design holds, by the names of the image store.
void Editor_Browser_Used(TPhoto_Browser* Browser, const TStringList& Used);
// The names the browser marks used, as last set.
const TStringList& Editor_Browser_Used_List(const TPhoto_Browser* Browser);
void Editor_Browser_Scroll_Style(TPhoto_Browser* Browser, TsbrUIStyle Style);
void Editor_Browser_Lang_Update(TPhoto_Browser* Browser);

// The browser's hover over a photo (screen point, shown or hidden, file) and the start of a drag of its
// photos.
void Editor_Browser_On_Hint(TPhoto_Browser* Browser,
                            std::function<void(TPoint XY, bool Show, const String&)> Hint);
void Editor_Browser_On_Start_Drag(TPhoto_Browser* Browser, std::function<void()> Start);
