// The photo browser as the editor's photo dialogs place it: JPEG photos only, square 80-pixel thumbnails,
// white focus colours, no cache file and the short pop-up menu.
#pragma once

#include "VCL_Photo_Browser.h"

void Dlg_Browser_Setup(TPhoto_Browser* Browser);
