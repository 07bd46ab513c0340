// The image window: the language model writes an image prompt from a product word, the image server draws
// it, and the picture is handed to the editor.
#pragma once

#include <QComboBox>
#include <QPlainTextEdit>
#include <QProgressBar>

#include <memory>

#include "Forms.h"
#include "VCL_AI_LLM.h"
#include "VCL_AI_Txt2Img.h"
#include "VCL_Btn.h"
#include "VCL_MImages.h"
#include "VCL_View.h"

// The last generated image's file, program-wide; empty once it was handed over.
extern String AI_Img_Last_File;

// The prompt the language model gets for a product word.
String AI_Img_Prompt(const String& Product);

class TForm_AI_Img : public TForm
{
public:
    explicit TForm_AI_Img(QWidget* owner = nullptr);
    ~TForm_AI_Img() override;

    // Prompt, then picture; true when the picture is shown. Each failure leaves its reason in Memo_Prompt.
    // A press while the last one still runs is ignored (false).
    bool Btn_GenImageClick();
    // Hands the last generated image to the editor once; without one nothing happens.
    void Btn_AI_ExecClick();
    void Rcv_Add(const QString& Text);

    TView* View;
    QPlainTextEdit* Memo_Product;
    QPlainTextEdit* Memo_Prompt;
    QComboBox* CB_LLM;
    TBtn* Btn_GenImage;
    TBtn* Btn_AI_Exec;
    TMImages* MImg;
    QProgressBar* PB;
    VCL_AI_LLM::TAI_LLM* AI_LLM() { return m_llm.get(); }
    VCL_AI_Txt2Img::TAI_Txt2Img* Txt2Img() { return m_txt2img.get(); }

private:
    void AI_LLMStatus(const VCL_AI_LLM::TJsonEvent& Event);
    std::unique_ptr<VCL_AI_LLM::TAI_LLM> m_llm;
    std::unique_ptr<VCL_AI_Txt2Img::TAI_Txt2Img> m_txt2img;
    bool m_running = false;
};
