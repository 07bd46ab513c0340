// The order confirmation: two bold title lines, a message and Yes / No, asked once and freed.
#pragma once

#include <QTextEdit>

#include "Forms.h"
#include "VCL_Btn.h"

class TForm_cDlg_Order : public TForm
{
public:
    TForm_cDlg_Order(const QString& Title1, const QString& Title2, const QString& Msg);

    // 0 Yes, 1 No; No until Yes is pressed, so every other way of closing counts as No.
    int Result() const { return m_result; }

    QTextEdit* Memo_Title;
    QTextEdit* Memo_Msg;
    TBtn* Btn_Yes;
    TBtn* Btn_No;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QImage m_back; // Img_Back: sets the client size
    int m_result = 1;
};

// Shows the question modally without an owner; 0 for Yes, 1 for No or any other way of closing.
int Dlg_Order_Ask(const QString& Title1, const QString& Title2, const QString& Msg);
