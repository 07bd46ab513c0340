/*
 * Makes the dialog for one photo tool and passes its ownership to the caller, who shows it; the
 * folder and address are used for twRemoveBG alone.
 */
#include "Unit_Editor_Tool_Windows.h"

#include "Unit_Dlg_LongLeg.h"
#include "Unit_Dlg_RemoveBG.h"
#include "Unit_Dlg_Trim.h"

std::unique_ptr<TForm> Tool_Window_Make(TTool_Window Kind, QWidget* Owner, const String& Remover_Folder,
                                        const String& Remover_URL)
{
    switch (Kind) {
    case twLongLeg:
        return std::make_unique<TForm_Dlg_LongLeg>(Owner);
    case twRetouch: {
        auto dlg = std::make_unique<TForm_Dlg_Trim>(Owner);
        dlg->Mode_Retouch();
        return dlg;
    }
    case twThumbnail:
        return std::make_unique<TForm_Dlg_Trim>(Owner);
    case twRemoveBG: {
        auto dlg = std::make_unique<TForm_Dlg_RemoveBG>(Owner);
        dlg->Setup(Remover_Folder, Remover_URL);
        return dlg;
    }
    }
    // Reached for a value outside the enum; callers must accept null.
    return nullptr;
}
