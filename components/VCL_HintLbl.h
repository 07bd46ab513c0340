// A one-line label: a bold title followed by a plain text, clipped to the label.
#pragma once

#include <QWidget>

#include "Font.h"
#include "Types.h"

class THintLbl : public QWidget
{
public:
    explicit THintLbl(QWidget* Owner = nullptr);
    ~THintLbl() override;

    // Both repaint only when the text differs.
    void SetTitle(const String& T);
    void SetCont(const String& T);
    const String& Title() const { return m_title; }
    const String& Cont() const { return m_cont; }
    void SetFontName(const String& N);
    void SetFontSize(int Points);
    void SetFontColor(TColor C);
    // Where the plain text starts: the title and three blanks, measured in the plain font.
    int Cont_X() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    TFont Plain_Font() const;

    String m_font_name = "굴림";
    int m_font_size = 9;
    TColor m_font_color = clBlack;
    String m_title, m_cont;
};
