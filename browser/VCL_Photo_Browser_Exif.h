// The small summary window of one JPEG photo that the photo browser opens next to the mouse.
#pragma once

#include "Forms.h"
#include "Types.h"

class QLabel;
class QTextEdit;
class QFrame;
class TDSP_Effect;
struct TImgInfo;

class TForm_Exif : public TForm
{
public:
    explicit TForm_Exif(QWidget* owner = nullptr);

    void Exif_Clear();
    void Exif_NewLine();
    // Colour as 0x00BBGGRR.
    void Exif_Add(TColor Colour, bool Bold, const String& Text);
    // Writes the summary of a JPEG photo and moves the window to At; False, the text left as it was, for any
    // other kind. The browser then shows the window.
    bool Exif_Fill(TDSP_Effect& Engine, const TImgInfo& Info, QPoint At);
    String Text() const;

    QFrame* Pnl_Header;
    QLabel* Lbl_Close;
    QTextEdit* RTF;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    void FormResize();
};
