// The small progress window shown while AI packages download; it refuses to close until the install sets
// May_Close.
#pragma once

#include "Forms.h"

class QLabel;
class QProgressBar;
class QPlainTextEdit;

namespace VCL_AI_Env {

class TForm_AI_Install : public TForm
{
public:
    explicit TForm_AI_Install(QWidget* Owner = nullptr);

    QLabel* Label;
    QProgressBar* PB;
    QPlainTextEdit* Memo;
    bool May_Close = false;
};

extern TForm_AI_Install* Form_AI_Install;

} // namespace VCL_AI_Env
