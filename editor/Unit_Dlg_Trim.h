// The thumbnail crop "썸네일 " and, switched before showing, the retouch "보정작업": a size preset or typed
// size sets the crop's aspect, the filter page retouches the picture; the result goes next to the photo.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QStackedWidget>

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

// A button of the thumbnail dialog drawn at the given place and size: flat white with a grey frame, light
// grey under the mouse, pale blue while down; Flat leaves only a line at the bottom (the notebook's tabs).
TBtn* Trim_Button(QWidget* Parent, const QString& Text, QRect Where, TBtnType Type, int Group,
                  TColor Colour = 0x363636, bool Flat = false);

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

    // The left notebook's page: 0 "Browse" (tree and browser), 1 "Image" (filters). The button of the
    // page shown has its text in the active colour.
    void Menu_Page_Show(int Page);
    int Menu_Page() const { return NB_Menu->currentIndex(); }
    // Rebuilds the working picture from the plain or the auto-corrected copy with the filters that are
    // down and the two sliders; nothing without a picture.
    void Filter_Apply();
    // The no-effect button: auto-fix, sepia and grey go up, then the filters apply.
    void Btn_Prop_Img_ftr_NoEffectClick();
    // A quarter turn of all three pictures of the view (1 right, 3 left), the crop kept at its aspect.
    void Image_Rotate(uint8_t Kind);
    // Mirrors all three pictures (1 left-right, 2 top-bottom).
    void Image_Flip(uint8_t Kind);

    QComboBox* CB_TrimType;
    QLineEdit* Ed_Width;
    QLabel* Lbl_X;
    QLineEdit* Ed_Height;
    TBtn* Btn_Ok;
    TBtn* Btn_Help;
    TBtn* Btn_Set;
    TBtn* Btn_Browse;
    TBtn* Btn_Image;

    QStackedWidget* NB_Menu;
    QWidget* Page_Browse;
    QWidget* Page_Image;
    TBtn* Btn_Prop_Img_ftr_NoEffect;
    TBtn* Btn_Prop_Img_ftr_Sepia;
    TBtn* Btn_Prop_Img_ftr_Gray;
    TBtn* Btn_Prop_Img_ftr_AutoFix;
    QSlider* TB_Prop_Img_Gray;    // brightness: 77 to 177
    QSlider* TB_Prop_Img_Sharpen; // sharpen preset: 0 to 2
    TBtn* Btn_RotateL;
    TBtn* Btn_RotateR;
    TBtn* Btn_Prop_Img_ftr_FlipH;
    TBtn* Btn_Prop_Img_ftr_flipV;

protected:
    bool Photo_Selected(const String& FileName) override;

private:
    void Menu_Build();
    void Filter_Page_Build();

private:
    bool m_retouch = false;
    QSize m_ratio{200, 200};
};
