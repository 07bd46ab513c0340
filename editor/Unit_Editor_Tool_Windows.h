// The photo tool windows the editor's top menu opens, made here so that the editor's own units need not
// see the photo browser's types (whose names clash with the canvas's).
#pragma once

#include <memory>

#include "Forms.h"

enum TTool_Window : uint8_t
{
    twLongLeg,   // the leg stretch
    twRetouch,   // the thumbnail window switched to retouch
    twThumbnail, // the thumbnail crop
    twRemoveBG   // the background removal, set up with the remover folder and package address
};

std::unique_ptr<TForm> Tool_Window_Make(TTool_Window Kind, QWidget* Owner, const String& Remover_Folder,
                                        const String& Remover_URL);
