// The look the two yes/no questions share: a borderless white window of the background picture's size
// with rounded corners, dragged by its background, and the Yes and No buttons.
#pragma once

#include <QImage>

#include "Forms.h"
#include "VCL_Btn.h"

// The answer byte: 0 Yes, 1 No.
using TYN_Result = uint8_t;

class TForm_cDlg_YN : public TForm
{
public:
    explicit TForm_cDlg_YN(QWidget* owner, const QString& background_text);

    void Result_Reset() { m_result = 1; }
    TYN_Result Result_Get() const { return m_result; }

    TBtn* Btn_Yes;
    TBtn* Btn_No;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QImage m_back;
    TYN_Result m_result = 1;
};

// A push button of a question, painted from its own strip (a picture of the program's set), its answer
// centred on it in bold 13-pixel text of the colour.
TBtn* YN_Button(QWidget* parent, const char* picture, const QString& text, TColor colour);
// The rounded window region of the borderless questions: an ellipse of 15 x 15 at each corner over the
// window's width + 1 and height + 1.
void YN_Round_Region(QWidget* w);
