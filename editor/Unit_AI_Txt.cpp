#include "Unit_AI_Txt.h"

#include <QCoreApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include "Unit_cDlg_YN_Look.h"
#include "VCL_AI_Env.h"

using namespace VCL_AI_LLM;

void AI_Memo_Append(QPlainTextEdit* Memo, const QString& Text)
{
    if (!Memo)
        return;
    QTextCursor c(Memo->document());
    c.movePosition(QTextCursor::End);
    c.insertText(Text);
    Memo->moveCursor(QTextCursor::End);
    Memo->verticalScrollBar()->setValue(Memo->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
}

void AI_Memo_Line(QPlainTextEdit* Memo, const QString& Text)
{
    if (Memo)
        Memo->appendPlainText(Text);
}

TForm_AI_Txt::TForm_AI_Txt(QWidget* owner) : TForm(owner, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("AI 문구"));
    resize(520, 560);
    auto* lay = new QVBoxLayout(this);
    auto* lbl_host = new QLabel(QStringLiteral("로컬 AI 서버"), this);
    CB_host = new QComboBox(this);
    CB_host->setEditable(true);
    if (VCL_AI_Env::AI_Env) {
        const auto& llm = VCL_AI_Env::AI_Env->Info.Engines.LLM;
        CB_host->addItem(QString::fromStdString(llm.URL_Local + llm.URL_Chat));
        CB_host->addItem(QString::fromStdString(llm.URL_Remote + llm.URL_Chat));
        CB_host->setCurrentIndex(0);
    }
    auto* lbl_ask = new QLabel(QStringLiteral("예제 "), this);
    CB_Ask = new QComboBox(this);
    for (const char* s :
         {"Hello ?", "안녕 ?", "청바지 홍보 문구를 만들어줘", "레몬 상큼한 이미지 문구를 만들어줘",
          "할인 기간 홍보 문구를 만들어줘", "여성 정장 구두 홍보문구를 간단하게 3줄로"})
        CB_Ask->addItem(QString::fromUtf8(s));
    CB_Ask->setCurrentIndex(CB_Ask->count() - 1);
    Memo_Prompt = new QPlainTextEdit(this);
    Memo_Prompt->setFixedHeight(70);
    CB_Style = new QComboBox(this);
    CB_Style->addItems({QStringLiteral("Token"), QStringLiteral("Line"), QStringLiteral("Block")});
    CB_Style->setCurrentIndex(0);
    auto* row = new QWidget(this);
    Btn_Send = YN_Button(row, "Btn_YN_No", QStringLiteral("▶"), 0x363636);
    Btn_Stop = YN_Button(row, "Btn_YN_No", QStringLiteral("■"), 0x363636);
    Btn_Txt = YN_Button(row, "Btn_YN_No", QStringLiteral("▶▶"), 0x363636);
    Btn_Stop->move(Btn_Send->width() + 8, 0);
    Btn_Txt->move(2 * (Btn_Send->width() + 8), 0);
    row->setFixedHeight(Btn_Send->height());
    Memo_Rcv = new QPlainTextEdit(this);
    PB = new QProgressBar(this);
    PB->setRange(0, 100);
    for (QWidget* w :
         {static_cast<QWidget*>(lbl_host), static_cast<QWidget*>(CB_host), static_cast<QWidget*>(lbl_ask),
          static_cast<QWidget*>(CB_Ask), static_cast<QWidget*>(Memo_Prompt), static_cast<QWidget*>(CB_Style),
          row, static_cast<QWidget*>(Memo_Rcv), static_cast<QWidget*>(PB)})
        lay->addWidget(w);

    m_llm = std::make_unique<TAI_LLM>();
    m_llm->Retry_Max = 3;
    m_llm->TimeOut_ms = 5000;
    m_llm->RcvStyle = rsLine;
    m_llm->OnStatus = [this](const TJsonEvent& e, const TJsonRcv&) { AI_LLMStatus(e); };
    QObject::connect(CB_Ask, &QComboBox::currentIndexChanged, this, [this] { CB_AskChange(); });
    Btn_Send->OnClick = [this](QObject*) { Btn_SendClick(); };
    Btn_Stop->OnClick = [this](QObject*) { Btn_StopClick(); };
    Btn_Txt->OnClick = [this](QObject*) { Btn_TxtClick(); };
}

TForm_AI_Txt::~TForm_AI_Txt() = default;

void TForm_AI_Txt::CB_AskChange()
{
    Memo_Prompt->setPlainText(CB_Ask->currentText());
}

bool TForm_AI_Txt::Btn_SendClick()
{
    if (Memo_Prompt->toPlainText().trimmed().isEmpty())
        Memo_Prompt->setPlainText(CB_Ask->currentText());
    const QString style = CB_Style->currentText();
    m_llm->RcvStyle = style == QStringLiteral("Token")  ? rsToken
                      : style == QStringLiteral("Line") ? rsLine
                                                        : rsBlock;
    const bool ok = m_llm->Send_Prompt(CB_host->currentText().toStdString(),
                                       Memo_Prompt->toPlainText().toStdString(), Memo_Rcv, PB);
    if (!ok && m_llm->RcvStyle == rsBlock)
        Memo_Prompt->setPlainText(QStringLiteral("Error"));
    return ok;
}

void TForm_AI_Txt::Btn_StopClick()
{
    m_llm->Stop();
}

void TForm_AI_Txt::Btn_TxtClick()
{
    if (!VCL_AI_Env::OnAI_Exec)
        return;
    VCL_AI_Env::TAI_Exec_Param p;
    p.Kind = 0;
    p.Text = Memo_Rcv->toPlainText().toStdString();
    VCL_AI_Env::OnAI_Exec(p);
}

void TForm_AI_Txt::AI_LLMStatus(const TJsonEvent& Event)
{
    const QString text = QString::fromStdU16String(Event.Text);
    if (Event.Kind == jeText)
        AI_Memo_Append(Memo_Rcv, text);
    else if (Event.Kind == jeEnd)
        AI_Memo_Line(Memo_Rcv, QStringLiteral("-- 끝--"));
    else if (Event.Kind == jeError)
        AI_Memo_Line(Memo_Rcv, text);
}
