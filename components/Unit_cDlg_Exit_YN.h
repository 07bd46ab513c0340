// The fixed question whether to quit the program; its wording is part of the background picture.
#pragma once

#include "Unit_cDlg_YN_Look.h"

class TForm_cDlg_Exit_YN : public TForm_cDlg_YN
{
public:
    explicit TForm_cDlg_Exit_YN(QWidget* owner);
};
