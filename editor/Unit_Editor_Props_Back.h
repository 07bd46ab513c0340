// The background-image dialog as the background page uses it. Kept apart from the editor form's header:
// the dialog's photo browser brings the browser subsystem's names, which clash with the canvas's.
#pragma once

#include <QWidget>

#include "Types.h"

// Shows the dialog over Owner's centre, starting in Folder with the crop aspect Ratio. True when it was
// accepted with a photo and the crop was written to Target.
bool Props_Background_Crop(QWidget* Owner, const String& Folder, float Ratio, const String& Target);
