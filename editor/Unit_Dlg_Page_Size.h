// The page size question: the current page's width and height in pixels, typed anew, with Yes and No.
#pragma once

#include <QLineEdit>

#include "Unit_cDlg_YN_Look.h"

class TForm_Dlg_Page_Size : public TForm_cDlg_YN
{
public:
    // Centred on the owner's window; the result is No until Yes is pressed, so every other close is No.
    explicit TForm_Dlg_Page_Size(QWidget* owner = nullptr);

    QLineEdit* Ed_Width;
    QLineEdit* Ed_Height;
};

// A field's text as a page side in pixels: a whole decimal number above 0, otherwise Previous. A page
// never gets a side of 0 or less, which would leave its objects scaled to nothing.
int Page_Size_Field(const QString& Text, int Previous);

// Shows the dialog modally with the fields filled from Width and Height; on Yes both take the fields'
// values (each keeping its old value when its field is no positive number) and the answer is true.
bool Dlg_Page_Size_Ask(QWidget* owner, int& Width, int& Height);
