// The property column that follows the canvas's selection: the object page (fill, alpha, outline), the text
// page (Unit_Editor_Props_Text), the retouch page of photos and the background page's two buttons, with
// the category buttons of the left bar that switch the column by hand.
#include "Unit_Editor.h"

#include <algorithm>

void TForm_Editor::Props_Build()
{
    Props_Text_Build();
}

void TForm_Editor::Props_Activate()
{
    // The installed faces follow the box's own default face; a face already listed is not repeated.
    for (int i = 0; i < Font_Faces.Count(); ++i) {
        const QString face = QString::fromStdString(Font_Faces[i]);
        if (CB_Prop_Txt_Font->findText(face, Qt::MatchFixedString) < 0)
            CB_Prop_Txt_Font->addItem(face);
    }
}
