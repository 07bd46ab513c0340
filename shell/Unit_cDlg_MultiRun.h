// The warning that another copy of the program is running.
#pragma once

#include "Forms.h"

class TForm_cDlg_MultiRun : public TForm
{
public:
    TForm_cDlg_MultiRun();

    QWidget* OP_Center; // the warning picture and the two lines

protected:
    void resizeEvent(QResizeEvent* e) override;
};

// Creates the warning (no owner), shows it modally and frees it.
void Dlg_MultiRun_Show();
