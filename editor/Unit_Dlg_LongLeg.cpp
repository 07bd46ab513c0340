/*
 * Sets up the shared photo window in its leg mode and saves the view's picture as a JPEG with the
 * photo's EXIF data through the base class's Result_Save.
 */
#include "Unit_Dlg_LongLeg.h"

TForm_Dlg_LongLeg::TForm_Dlg_LongLeg(QWidget* owner)
    : TForm_Dlg_Photo_Tool(
          owner, QStringLiteral("다리늘리기"),
          QStringLiteral("두 개 수평선을 원하는 영역으로 이동 후, 하단 주황색 사각형을 이동하면, "
                         "비율이 조정됩니다."),
          vmLeg, 14737632)
{
    m_help_page = "/help/help11.html";
    Btn_Ok = Tool_Button(QStringLiteral("파일저장"), 0);
    Bnt_Help = Tool_Button(QStringLiteral("도움말"), 1);
    Bnt_Help->OnClick = [this](QObject*) { Help_Show(); };
    Btn_Ok->OnClick = [this](QObject*) { Btn_OkBtnClick(); };
}

String TForm_Dlg_LongLeg::Btn_OkBtnClick()
{
    if (!View->Has_Image() || m_photo.empty())
        return String();
    // For /p/a.png the target is /p/a.LongLeg.jpg; the lambda only ever writes the temporary file,
    // which Result_Save then moves into place.
    return Result_Save(Result_Target(), [this](const String& temp) { return View_Save_With_Exif(temp); });
}
