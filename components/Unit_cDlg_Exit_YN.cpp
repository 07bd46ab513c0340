/*
 * Hands the fixed question and the window title to the shared form.
 */
#include "Unit_cDlg_Exit_YN.h"

TForm_cDlg_Exit_YN::TForm_cDlg_Exit_YN(QWidget* owner)
    : TForm_cDlg_YN(owner, QStringLiteral("프로그램을 종료 하시겠습니까?"))
{
    setWindowTitle(QStringLiteral("종료"));
}
