#include "Unit_Editor_Props_Back.h"

#include <QFileInfo>

#include "Unit_Dlg_TrimBox.h"
#include "_xSystem_Win_Forms.h"

bool Props_Background_Crop(QWidget* Owner, const String& Folder, float Ratio, const String& Target)
{
    TForm_Dlg_TrimBox dlg(Owner);
    dlg.Setup(Folder, Ratio);
    Sys_Form_Place_Over(Owner, &dlg, 0);
    dlg.ShowModal();
    if (dlg.Result() != 0 || dlg.TrimBox->FileName().empty())
        return false;
    // A failed save must not hand on the file an earlier use left behind.
    return dlg.TrimBox->Trim_Save(Target) && QFileInfo::exists(QString::fromStdString(Target));
}
