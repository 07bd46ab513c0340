/*
 * Builds the install dialog, a label, a progress bar and a read-only log stacked in a fixed-size
 * window centred on the primary screen, which refuses to close until May_Close is set.
 */
#include "VCL_AI_Env_Form_Install.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

namespace VCL_AI_Env {

TForm_AI_Install::TForm_AI_Install(QWidget* Owner) : TForm(Owner, Qt::Dialog)
{
    setWindowTitle(QString::fromUtf8("AI 엔진 설치"));
    setFixedSize(422, 154);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    Label = new QLabel(QString::fromUtf8("처음 사용시 설치(3~4분)가 필요합니다."), this);
    PB = new QProgressBar(this);
    PB->setTextVisible(false);
    Memo = new QPlainTextEdit(this);
    Memo->setReadOnly(true);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(Label);
    layout->addWidget(PB);
    layout->addWidget(Memo, 1);
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    May_Close = false;
    // The flag is read when the query runs, not here, so setting May_Close later is enough to let
    // the window go.
    OnCloseQuery = [this](bool& can_close) { can_close = May_Close; };
}

} // namespace VCL_AI_Env
