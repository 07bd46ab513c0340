// The two-line question: the caller puts its text into Memo_Title before showing it.
#pragma once

#include <QPlainTextEdit>

#include "Unit_cDlg_YN_Look.h"

class TForm_cDlg_User_YN : public TForm_cDlg_YN
{
public:
    explicit TForm_cDlg_User_YN(QWidget* owner);

    QPlainTextEdit* Memo_Title;
};
