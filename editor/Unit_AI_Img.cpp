/*
 * Turns a product word into a picture in two requests: the language model writes an image prompt
 * into Memo_Prompt, and the image server draws from the text found there. Btn_GenImageClick runs
 * both in turn and returns only when they are done, while events are still handled, so m_running
 * keeps a second run out. A picture that could be shown leaves its path in AI_Img_Last_File, and
 * Btn_AI_ExecClick passes that path to the editor's handler and forgets it.
 */
#include "Unit_AI_Img.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Unit_AI_Txt.h"
#include "Unit_cDlg_YN_Look.h"
#include "VCL_AI_Env.h"

using namespace VCL_AI_LLM;

String AI_Img_Last_File;

String AI_Img_Prompt(const String& Product)
{
    return "주제:\r\n" + Product +
           "- 쇼핑몰에 사용할 제품 이미지 (512x512픽셀)로 가능한 자세하게 묘사\r\n"
           "- 배경은 흰색으로, 제품 사진은 가능하면 화면에 꽉차게\r\n"
           "- Text2Image에 Prompt 로 사용할 예정\r\n"
           "- Prompt 이외는 답변 금지 ( Prompt 만 )\r\n"
           "- Shoul be English Only (No Korean, Prompt Only)";
}

TForm_AI_Img::TForm_AI_Img(QWidget* owner) : TForm(owner, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("AI 이미지"));
    resize(820, 560);
    FitWorkArea = true;
    View = new TView(this);
    View->SetMode(vmView);
    View->SetColor(clSilver);
    View->SetMargin(10);
    View->setMinimumSize(300, 300);
    auto* lbl_product = new QLabel(QStringLiteral("제품"), this);
    Memo_Product = new QPlainTextEdit(QStringLiteral("여성구두"), this);
    Memo_Product->setFixedHeight(50);
    Memo_Prompt = new QPlainTextEdit(this);
    Memo_Prompt->setStyleSheet(QStringLiteral("color:#808080;font-size:11px;"));
    CB_LLM = new QComboBox(this);
    CB_LLM->setEditable(true);
    AI_LLM_Addresses(CB_LLM);
    auto* row = new QWidget(this);
    Btn_GenImage = YN_Button(row, "Btn_YN_No", QStringLiteral("▶"), 0x363636);
    Btn_AI_Exec = YN_Button(row, "Btn_YN_No", QStringLiteral("▶▶"), 0x363636);
    // The row has no layout, so its parts are placed by hand: each starts one button width plus 8
    // pixels after the one before. The animation takes the third place, centred on the button's
    // height.
    Btn_AI_Exec->move(Btn_GenImage->width() + 8, 0);
    MImg = AI_Busy_Animation(row);
    MImg->move(2 * (Btn_GenImage->width() + 8), (Btn_GenImage->height() - MImg->height()) / 2);
    row->setFixedHeight(Btn_GenImage->height());
    PB = new QProgressBar(this);
    PB->setRange(0, 100);
    PB->setValue(0);

    auto* side = new QVBoxLayout;
    for (QWidget* w :
         {static_cast<QWidget*>(lbl_product), static_cast<QWidget*>(Memo_Product),
          static_cast<QWidget*>(CB_LLM), row, static_cast<QWidget*>(Memo_Prompt), static_cast<QWidget*>(PB)})
        side->addWidget(w);
    auto* lay = new QHBoxLayout(this);
    lay->addWidget(View, 1);
    lay->addLayout(side);

    // The callback captures this window. The window owns the client through m_llm, so the client
    // does not outlive what its callback writes to.
    m_llm = AI_LLM_Client([this](const TJsonEvent& e) { AI_LLMStatus(e); });
    m_txt2img = std::make_unique<VCL_AI_Txt2Img::TAI_Txt2Img>();
    m_llm->Owner = this;
    m_txt2img->Owner = this;
    Btn_GenImage->OnClick = [this](QObject*) { Btn_GenImageClick(); };
    Btn_AI_Exec->OnClick = [this](QObject*) { Btn_AI_ExecClick(); };
}

TForm_AI_Img::~TForm_AI_Img() = default;

void TForm_AI_Img::Rcv_Add(const QString& Text)
{
    AI_Memo_Line(Memo_Prompt, Text);
}

// Text pieces are joined without a break, and an error gets a line of its own. Other events are
// ignored on purpose: Memo_Prompt is sent to the image server as it stands, and an end mark would
// become part of the prompt.
void TForm_AI_Img::AI_LLMStatus(const TJsonEvent& Event)
{
    const QString text = QString::fromStdU16String(Event.Text);
    if (Event.Kind == jeText)
        AI_Memo_Append(Memo_Prompt, text);
    else if (Event.Kind == jeError)
        Rcv_Add(text);
}

bool TForm_AI_Img::Btn_GenImageClick()
{
    // Both clients pump the queue while they wait; a second run would take over their one connection.
    if (m_running)
        return false;
    // Clears m_running on every way out, including the early returns below. A return that left it
    // set would block the button for good.
    struct Running
    {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } running(m_running);
    using VCL_AI_Env::AI_Env;
    // The settings must be loaded before AI_Env is used below, and this may be the first window to
    // need them.
    if (!AI_Env)
        VCL_AI_Env::AI_Env_Init();
    // Both servers are asked for before the first request goes out, so a missing one costs no prompt.
    if (const QString problem = AI_LLM_Address_Problem(CB_LLM->currentText()); !problem.isEmpty()) {
        Memo_Prompt->setPlainText(problem);
        return false;
    }
    if (AI_Env->Info.Engines.Txt2Img.URL_Server.empty()) {
        Memo_Prompt->setPlainText(
            QStringLiteral("이미지 서버 주소가 없습니다: 설정 Network 키의 AITxt2ImgServer에 "
                           "서버 주소(예: http://192.168.0.30:8188)를 적어 주세요."));
        return false;
    }
    AI_Busy_Set(MImg, true);
    m_llm->RcvStyle = rsToken;
    PB->setValue(0);
    const String prompt = AI_Img_Prompt(Memo_Product->toPlainText().toStdString());
    const bool sent = m_llm->Send_Prompt(CB_LLM->currentText().toStdString(), prompt, Memo_Prompt, PB);
    AI_Busy_Set(MImg, false);
    // Lets waiting events run before the result is judged. m_running is still set, so a press
    // handled here does not start a second run.
    QCoreApplication::processEvents();
    if (!sent)
        return false;

    // The bar is set to 30 to show that the prompt is done and the drawing begins.
    PB->setValue(30);
    AI_Busy_Set(MImg, true);
    const String folder = AI_Env->Info.Engines.Folder;
    QDir().mkpath(QString::fromStdString(folder));
    String file;
    bool ok = m_txt2img->Generate(Memo_Prompt->toPlainText().toStdString(), folder, 0, file);
    // The prompt is cleared only after Generate has used it, so that a failure message stands
    // alone in the memo.
    Memo_Prompt->clear();
    // A picture that was delivered but cannot be shown counts as a failure, so its path is not
    // recorded. The second branch is for a failed Generate, and adds nothing when the client has
    // already shown its error.
    if (ok && !View->Load_File(file)) {
        Rcv_Add(QStringLiteral("이미지 서버가 보낸 그림을 읽을 수 없습니다: ") +
                QString::fromStdString(file));
        ok = false;
    } else if (!ok && !m_txt2img->Last_Error_Shown) {
        Rcv_Add(QStringLiteral("Error : Server Not Active"));
        // What failed, so that the user knows which server or setting to look at.
        if (!m_txt2img->Last_Error.empty())
            Rcv_Add(QString::fromStdString(m_txt2img->Last_Error));
    }
    // A failed run does not touch this, so an earlier picture that was not yet handed over can
    // still be sent.
    if (ok)
        AI_Img_Last_File = file;
    AI_Busy_Set(MImg, false);
    PB->setValue(0);
    return ok;
}

void TForm_AI_Img::Btn_AI_ExecClick()
{
    if (AI_Img_Last_File.empty())
        return;
    const String file = AI_Img_Last_File;
    // Forgotten before the handler is called, so a press that arrives meanwhile finds nothing to
    // send. The name is also used up when the file is gone or no handler is set.
    AI_Img_Last_File.clear();
    if (!QFileInfo(QString::fromStdString(file)).isFile() || !VCL_AI_Env::OnAI_Exec)
        return;
    VCL_AI_Env::TAI_Exec_Param p;
    // Kind 1 goes with a file name; the text window sends Kind 0 with text.
    p.Kind = 1;
    p.FileName = file;
    VCL_AI_Env::OnAI_Exec(p);
}
