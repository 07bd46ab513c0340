// The colour picker: a saturation/value square for one hue, a hue bar and a hexadecimal field. The picked
// colour is one colour for the whole program, kept across showings.
#pragma once

#include <QLineEdit>
#include <QWidget>

#include <cstdint>

#include "Forms.h"
#include "Graphics.h"
#include "VCL_Btn.h"

constexpr int Clr_Square_Side = 182; // the square and the bar's length; positions run 0..181

// Integer HSV of the picker: H 0..359 degrees, S and V 0..255. Divisions truncate; ties of the largest
// channel go to red, then green.
void Clr_RGB_To_HSV(uint8_t R, uint8_t G, uint8_t B, int& H, int& S, int& V);
void Clr_HSV_To_RGB(int H, int S, int V, uint8_t& R, uint8_t& G, uint8_t& B);
// 255 * k / 181 rounded as MulDiv rounds (halves away from zero), k = 0..181.
int Clr_Ramp(int k);
// A colour of the platform's system scheme (top byte 0x80) as plain RGB; other colours lose their top byte.
TColor Clr_Resolve(TColor C);
// Upper-cases, turns every character that is no hexadecimal digit into "0" and pads or cuts to six
// characters.
QString Clr_Hex_Clean(const QString& Text);

class TForm_cDlg_ColorPicker : public TForm
{
public:
    explicit TForm_cDlg_ColorPicker(QWidget* owner = nullptr);
    ~TForm_cDlg_ColorPicker() override;

    void Color_Set(TColor C);
    TColor Color_Get() const;

    // Read by the caller after the modal show: clear after Ok, set after Close.
    bool Cancelled = false;

    // State of the pick, readable for callers that place markers of their own.
    int HuePos() const { return m_hue_pos; }
    TPoint PickPt() const { return m_pt; }

    QWidget* ImgHue; // the square
    QWidget* ImgBar; // the hue bar
    QLineEdit* editColor;
    QWidget* Obj_Color; // the swatch
    TBtn* Btn_Ok;
    TBtn* Btn_Close;

    void Btn_OkBtnClick();
    void Btn_CloseBtnClick();
    // Enter in the field.
    void editColorEnter();
    // Mouse on the square and the bar, in their own pixels.
    void Square_Pick(int X, int Y);
    void Bar_Pick(int Y);

    // The pictures as last drawn: the square (182 x 182, 24-bit) and the bar (1 x 182, 24-bit).
    const TBitmap& Square_Bitmap() const { return *m_square; }
    const TBitmap& Bar_Bitmap() const { return *m_bar; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void Redraw();
    int Hue_Of_Pos() const { return 360 * m_hue_pos / Clr_Square_Side; }

    QImage m_back; // Img_Back: sets the client size
    TBitmap* m_square = nullptr;
    TBitmap* m_bar = nullptr;
    int m_hue_pos = 0;
    TPoint m_pt{};
    int m_square_hue = -1; // the hue the square was last filled for; -1 none
};

// The one colour picker of the program: made by the main window at start-up, owned and freed by it; nil
// before that and in an editor that runs on its own.
extern TForm_cDlg_ColorPicker* Form_cDlg_ColorPicker;
