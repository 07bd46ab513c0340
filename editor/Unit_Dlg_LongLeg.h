// The leg stretch "다리늘리기": two horizontal lines mark the band to lengthen, the orange handle below sets
// how much; the stretched photo goes next to the original.
#pragma once

#include "Unit_Dlg_Photo_Tool.h"

class TForm_Dlg_LongLeg : public TForm_Dlg_Photo_Tool
{
public:
    explicit TForm_Dlg_LongLeg(QWidget* owner = nullptr);

    // Where the result of the current photo goes; empty without a photo.
    String Result_Target() const
    {
        return m_photo.empty() ? String() : Tool_Result_Name(m_photo, "LongLeg.jpg");
    }

    // Saves the stretched picture; nothing without a picture. The name written, or empty.
    String Btn_OkBtnClick();

    TBtn* Btn_Ok;
    TBtn* Bnt_Help;
};
