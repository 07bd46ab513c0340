// The thumbnail crop "썸네일 " and, switched before showing, the retouch "보정작업": a size preset or typed
// size sets the crop's aspect; the result goes next to the photo.
#pragma once

#include <QComboBox>
#include <QLineEdit>

#include "Unit_Dlg_Photo_Tool.h"

struct TTrimPreset
{
    const char* Item;
    int Width, Height;
};
// The preset list in its order; the third is selected at start. Any other item means 300 x 300.
extern const TTrimPreset Trim_Presets[7];
QSize Trim_Preset_Size(const QString& Item);
// A size field's text as a side: its number, 300 when it is no number.
int Trim_Size_Field(const QString& Text);

class TForm_Dlg_Trim : public TForm_Dlg_Photo_Tool
{
public:
    explicit TForm_Dlg_Trim(QWidget* owner = nullptr);

    // Retouch: other caption and title, no size controls, the crop cannot be moved; the whole picture
    // is saved.
    void Mode_Retouch();
    bool Retouch() const { return m_retouch; }

    // The preset list's choice: the size fields take its size and the crop its aspect.
    void CB_TrimTypeChange();
    // The typed size as the crop's aspect.
    void Btn_SetClick();
    // The aspect the crop rectangle takes, width and height.
    QSize Trim_Ratio() const { return m_ratio; }
    // Saves the crop at the typed size (the whole picture in retouch mode); nothing without a picture.
    String Btn_OkBtnClick();
    // Where the result of the current photo goes.
    String Result_Target() const;

    QComboBox* CB_TrimType;
    QLineEdit* Ed_Width;
    QLabel* Lbl_X;
    QLineEdit* Ed_Height;
    TBtn* Btn_Ok;
    TBtn* Btn_Help;
    TBtn* Btn_Set;

protected:
    void Photo_Selected(const String& FileName) override;

private:
    bool m_retouch = false;
    QSize m_ratio{200, 200};
};
