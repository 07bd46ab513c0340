// What the editor's photo dialogs share: the photo browser as they place it (JPEG photos only, square
// 80-pixel thumbnails, white focus colours, no cache file and the short pop-up menu), the folder the tree
// names, and the window shape their transparent colour cuts.
#pragma once

#include "VCL_Photo_Browser.h"

class QWidget;

// The photo dialogs' transparent colour: where their own look shows it, the desktop shows through.
constexpr TColor Dlg_Transparent_Colour = 16645887;

void Dlg_Browser_Setup(TPhoto_Browser* Browser);

// The tree's report of a chosen folder: "바탕 화면" and "Desktop" (any case) mean the desktop folder; an
// existing folder is shown by the browser. Returns the folder shown, empty when none.
String Dlg_Browser_Show_Folder(TPhoto_Browser* Browser, const String& TreePath);

// Cuts the window's shape from the form's own look (its background and painting, without its children):
// every pixel of exactly the key colour becomes see-through. A look without that colour leaves the whole
// window. Returns the number of see-through pixels.
int Dlg_Transparent_Key(QWidget* Form, TColor Key = Dlg_Transparent_Colour);
