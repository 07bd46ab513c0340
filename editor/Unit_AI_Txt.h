// What the language-model windows do with a streamed reply: pieces join the memo's last line, whole
// lines start new ones.
#pragma once

#include <QComboBox>
#include <QPlainTextEdit>
#include <QProgressBar>

#include <functional>
#include <memory>

#include "Forms.h"
#include "VCL_AI_LLM.h"
#include "VCL_Btn.h"
#include "VCL_MImages.h"

// Appends Text to the memo's last line (an empty memo gets its first line), scrolls to the end and lets
// the window repaint while the reply is still coming.
void AI_Memo_Append(QPlainTextEdit* Memo, const QString& Text);
// Adds Text as a new line (Rcv_Add of both windows).
void AI_Memo_Line(QPlainTextEdit* Memo, const QString& Text);

// The busy animation of the AI windows: a ring of dots drawn here, hidden until it runs.
TMImages* AI_Busy_Animation(QWidget* Owner);
// Shows and runs, or stops and hides, the animation.
void AI_Busy_Set(TMImages* Busy, bool On);
// The local and the remote chat address of the AI environment (made when it is missing), the first chosen.
void AI_LLM_Addresses(QComboBox* Box);
// The language-model client both windows use, its events going to Status.
std::unique_ptr<VCL_AI_LLM::TAI_LLM> AI_LLM_Client(std::function<void(const VCL_AI_LLM::TJsonEvent&)> Status);
// What the windows show instead of sending to a language-model address ("http://host:port/path"); empty
// when it can be sent to. The address must name its host, as the remote entry does not while the setting
// AILLMRemote is unset, and name it as a dotted IPv4 address: the client looks no host names up.
QString AI_LLM_Address_Problem(const QString& Address);

// The text window: chats with a language-model server and hands the reply to the editor as a text.
class TForm_AI_Txt : public TForm
{
public:
    explicit TForm_AI_Txt(QWidget* owner = nullptr);
    ~TForm_AI_Txt() override;

    void CB_AskChange();
    // Sends the prompt (the chosen example when it is blank) in the chosen style; true when the answer
    // ended normally. A press while the last one's answer still comes is ignored (false).
    bool Btn_SendClick();
    void Btn_StopClick();
    // Hands the whole reply to the editor through OnAI_Exec, when that is set.
    void Btn_TxtClick();
    void Rcv_Add(const QString& Text) { AI_Memo_Line(Memo_Rcv, Text); }

    QComboBox* CB_host;
    QComboBox* CB_Ask;
    QPlainTextEdit* Memo_Prompt;
    QComboBox* CB_Style;
    TBtn* Btn_Send;
    TBtn* Btn_Stop;
    TBtn* Btn_Txt;
    QPlainTextEdit* Memo_Rcv;
    QProgressBar* PB;
    TMImages* MImg;
    VCL_AI_LLM::TAI_LLM* AI_LLM() { return m_llm.get(); }

private:
    void AI_LLMStatus(const VCL_AI_LLM::TJsonEvent& Event);
    std::unique_ptr<VCL_AI_LLM::TAI_LLM> m_llm;
    bool m_sending = false;
};
