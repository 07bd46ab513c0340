// The photo browser as the editor's photo dialogs place it: JPEG photos only, square 80-pixel thumbnails,
// white focus colours, no cache file and the short pop-up menu.
#pragma once

#include "VCL_Photo_Browser.h"

void Dlg_Browser_Setup(TPhoto_Browser* Browser);

// The tree's report of a chosen folder: "바탕 화면" and "Desktop" (any case) mean the desktop folder; an
// existing folder is shown by the browser. Returns the folder shown, empty when none.
String Dlg_Browser_Show_Folder(TPhoto_Browser* Browser, const String& TreePath);
