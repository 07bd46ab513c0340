// The thumbnail pop-up: a photo's picture beside the pointer, shown without taking the focus.
#pragma once

#include <QLabel>

#include "Forms.h"
#include "Graphics.h"

class TForm_cDlg_Preview : public TForm
{
public:
    // The owner is the main window; the pop-up stays above it.
    explicit TForm_cDlg_Preview(QWidget* owner = nullptr);

    // Decodes the JPEG to fit 300 pixels, frames it in black and shows it; false, with the pop-up as it
    // was, when the file is missing or no readable JPEG.
    bool Thumb_Load(const String& FileName);
    // Shows the thumbnail with its top-left 20 pixels above the screen point, moved up when it would pass
    // the bottom of the work area.
    void Show_At(QPoint ScreenPt, const String& FileName);
    void Hide_Preview();

    QLabel* Img_Thumb;
    const TBitmap& Thumb() const { return m_thumb; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    TBitmap m_thumb;
};

// The one thumbnail pop-up of the program: made by the main window at start-up, owned and freed by it; nil
// before that and in an editor that runs on its own.
extern TForm_cDlg_Preview* Form_cDlg_Preview;
