// The progress dialog the main window and the editor share: a borderless, half-transparent window over the
// work with a label, a picture progress bar and a stop button that may cancel an attached download.
#pragma once

#include <QLabel>

#include "Forms.h"
#include "VCL_Btn.h"
#include "VCL_ProgressOSX.h"

namespace VCL_XferHttp {
class THTTP;
}
using VCL_XferHttp::THTTP;

// Cancels the transfer; nothing for none.
void Progress_Http_Cancel(THTTP* Http);

class TForm_cDlg_Progress : public TForm
{
public:
    explicit TForm_cDlg_Progress(QWidget* owner = nullptr);

    // The label text and the bar's caption.
    void Progress_Text(const QString& label, const QString& caption);
    // A task-modal Yes/No box owned by this dialog's top-level window; true for Yes.
    bool Ask_YesNo(const QString& caption, const QString& text);
    // The stop button: asks, then cancels the attached transfer; nothing without one.
    void Btn_StopBtnClick();

    // The transfer the stop button may cancel; the user of the dialog attaches and detaches it.
    THTTP* Http = nullptr;
    // Set when the stop button cancelled the attached transfer; the user clears it with each attach.
    bool Stopped = false;

    QLabel* Lbl_Progress;
    TProgressOSX* ProgOSX;
    TBtn* Btn_Stop;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    QImage m_base; // Img_Base: sets the client size
};

// The one progress dialog of the program: made by the main window at start-up, owned and freed by it; nil
// before that and in an editor that runs on its own.
extern TForm_cDlg_Progress* Form_cDlg_Progress;
