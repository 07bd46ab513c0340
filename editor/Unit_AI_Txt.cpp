/*
 * Provides the chat window for the language model and the helpers that other AI windows use for
 * their memos, busy animation, server list and client. In the window, Btn_SendClick checks the
 * address and calls Send_Prompt, and the client reports back through AI_LLMStatus, which writes
 * the pieces into Memo_Rcv. Events are still handled during that call, which lets the stop button
 * work and is why m_sending must block a second send. Btn_TxtClick then passes the collected text
 * to the editor's handler.
 */
#include "Unit_AI_Txt.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include "Unit_cDlg_YN_Look.h"
#include "VCL_AI_Env.h"
#include "_Drv_TCP.h"

using namespace VCL_AI_LLM;

namespace {
// Written by AI_LLMStatus and removed by Btn_TxtClick, which compares whole lines; both must use
// this one constant or the mark would end up on the page.
const QString AI_End_Mark = QStringLiteral("-- 끝--");
}

// Joins Text to the last line without a break, as streamed pieces need, and keeps the end in view.
// It handles waiting events before it returns, so button handlers can run inside this call;
// callers need a flag of their own against being entered twice.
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

// Starts a new paragraph, unlike AI_Memo_Append, and does not run the event queue.
void AI_Memo_Line(QPlainTextEdit* Memo, const QString& Text)
{
    if (Memo)
        Memo->appendPlainText(Text);
}

// Draws eight frames of 24 x 24 pixels below one another, a strip of 24 x 192, and returns the
// control hidden and still until AI_Busy_Set turns it on.
TMImages* AI_Busy_Animation(QWidget* Owner)
{
    constexpr int side = 24, frames = 8;
    TBitmap strip;
    strip.SetPixelFormat(pf32bit);
    strip.SetSize(side, side * frames);
    // The control copies its frames without alpha: they carry the window's own background.
    strip.Image().fill(Owner ? Owner->palette().color(QPalette::Window) : QColor(Qt::white));
    QPainter p(&strip.Image());
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int f = 0; f < frames; ++f)
        for (int d = 0; d < frames; ++d) {
            // The dot at the frame's own place is the darkest; the tail fades behind it.
            const int shade = 60 + ((d - f + frames) % frames) * 24;
            p.setBrush(QColor(shade, shade, shade));
            p.save();
            // Moves the origin to the middle of frame f (for frame 2, y = 48 + 12 = 60) and turns
            // it by 45 degrees for each dot. The dot sits 8 pixels from the middle with a radius
            // of 2.5, so it stays inside its own frame.
            p.translate(side / 2.0, f * side + side / 2.0);
            p.rotate(d * 360.0 / frames);
            p.drawEllipse(QPointF(0, -side / 2.0 + 4), 2.5, 2.5);
            p.restore();
        }
    // The painter has to let go of the bitmap before the control takes it.
    p.end();
    auto* m = new TMImages(Owner);
    m->SetBitmap(strip);
    m->SetFrameCount(frames);
    m->setFixedSize(side, side);
    m->hide();
    return m;
}

void AI_Busy_Set(TMImages* Busy, bool On)
{
    Busy->setVisible(On);
    Busy->SetAnimation(On);
}

// The local server comes first and is preselected, the remote one second, each with the chat path
// appended. The settings are loaded here if no window has done so yet.
void AI_LLM_Addresses(QComboBox* Box)
{
    if (!VCL_AI_Env::AI_Env)
        VCL_AI_Env::AI_Env_Init();
    const auto& llm = VCL_AI_Env::AI_Env->Info.Engines.LLM;
    Box->addItem(QString::fromStdString(llm.URL_Local + llm.URL_Chat));
    Box->addItem(QString::fromStdString(llm.URL_Remote + llm.URL_Chat));
    Box->setCurrentIndex(0);
}

// Sets the defaults both windows share: up to 3 retries, a 5000 ms timeout and delivery by line.
// The windows set RcvStyle again before they send. Status is called with the event alone; the
// client's second argument is dropped.
std::unique_ptr<TAI_LLM> AI_LLM_Client(std::function<void(const TJsonEvent&)> Status)
{
    auto llm = std::make_unique<TAI_LLM>();
    llm->Retry_Max = 3;
    llm->TimeOut_ms = 5000;
    llm->RcvStyle = rsLine;
    llm->OnStatus = [Status = std::move(Status)](const TJsonEvent& e, const TJsonRcv&) { Status(e); };
    return llm;
}

// An empty result means that the address can be used; anything else is the message to show. A
// missing host is tested first, so that the user is told which setting to fill in and not that an
// empty text is no IPv4 address.
QString AI_LLM_Address_Problem(const QString& Address)
{
    const String host = LLM_Parse_Address(Address.toStdString()).Host;
    if (host.empty())
        return QStringLiteral("언어 모델 서버 주소가 없습니다: 설정 Network 키의 AILLMRemote에 서버 주소(예: "
                              "http://192.168.0.20:8080)를 적어 주세요.");
    if (Addr_From_Text(host) == 0)
        return QStringLiteral("언어 모델 서버 주소는 127.0.0.1 같은 IPv4 숫자 주소로 적어야 합니다: ") +
               QString::fromStdString(host);
    return {};
}

TForm_AI_Txt::TForm_AI_Txt(QWidget* owner) : TForm(owner, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("AI 문구"));
    resize(520, 560);
    FitWorkArea = true;
    auto* lay = new QVBoxLayout(this);
    auto* lbl_host = new QLabel(QStringLiteral("로컬 AI 서버"), this);
    CB_host = new QComboBox(this);
    CB_host->setEditable(true);
    AI_LLM_Addresses(CB_host);
    auto* lbl_ask = new QLabel(QStringLiteral("예제 "), this);
    CB_Ask = new QComboBox(this);
    for (const char* s :
         {"Hello ?", "안녕 ?", "청바지 홍보 문구를 만들어줘", "레몬 상큼한 이미지 문구를 만들어줘",
          "할인 기간 홍보 문구를 만들어줘", "여성 정장 구두 홍보문구를 간단하게 3줄로"})
        CB_Ask->addItem(QString::fromUtf8(s));
    // The handler for this box is connected further down, so selecting the last example here does
    // not fill Memo_Prompt. It stays empty until the user picks another example or sends.
    CB_Ask->setCurrentIndex(CB_Ask->count() - 1);
    Memo_Prompt = new QPlainTextEdit(this);
    Memo_Prompt->setFixedHeight(70);
    CB_Style = new QComboBox(this);
    // Btn_SendClick compares these captions as text, so a renamed entry would fall through to the
    // block style.
    CB_Style->addItems({QStringLiteral("Token"), QStringLiteral("Line"), QStringLiteral("Block")});
    CB_Style->setCurrentIndex(0);
    auto* row = new QWidget(this);
    Btn_Send = YN_Button(row, "Btn_YN_No", QStringLiteral("▶"), 0x363636);
    Btn_Stop = YN_Button(row, "Btn_YN_No", QStringLiteral("■"), 0x363636);
    Btn_Txt = YN_Button(row, "Btn_YN_No", QStringLiteral("▶▶"), 0x363636);
    Btn_Stop->move(Btn_Send->width() + 8, 0);
    Btn_Txt->move(2 * (Btn_Send->width() + 8), 0);
    MImg = AI_Busy_Animation(row);
    MImg->move(3 * (Btn_Send->width() + 8), (Btn_Send->height() - MImg->height()) / 2);
    row->setFixedHeight(Btn_Send->height());
    Memo_Rcv = new QPlainTextEdit(this);
    PB = new QProgressBar(this);
    PB->setRange(0, 100);
    for (QWidget* w :
         {static_cast<QWidget*>(lbl_host), static_cast<QWidget*>(CB_host), static_cast<QWidget*>(lbl_ask),
          static_cast<QWidget*>(CB_Ask), static_cast<QWidget*>(Memo_Prompt), static_cast<QWidget*>(CB_Style),
          row, static_cast<QWidget*>(Memo_Rcv), static_cast<QWidget*>(PB)})
        lay->addWidget(w);

    m_llm = AI_LLM_Client([this](const TJsonEvent& e) { AI_LLMStatus(e); });
    m_llm->Owner = this;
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

// Returns only when the answer is complete, stopped or failed. A blank prompt is replaced by the
// selected example, so the user sees in the memo what is sent.
bool TForm_AI_Txt::Btn_SendClick()
{
    // The client pumps the queue while the answer comes; a second send would take over its connection.
    if (m_sending)
        return false;
    if (Memo_Prompt->toPlainText().trimmed().isEmpty())
        Memo_Prompt->setPlainText(CB_Ask->currentText());
    const QString style = CB_Style->currentText();
    m_llm->RcvStyle = style == QStringLiteral("Token")  ? rsToken
                      : style == QStringLiteral("Line") ? rsLine
                                                        : rsBlock;
    // Checked before the busy state and m_sending are set, so this return has nothing to undo.
    if (const QString problem = AI_LLM_Address_Problem(CB_host->currentText()); !problem.isEmpty()) {
        Memo_Rcv->setPlainText(problem);
        return false;
    }
    AI_Busy_Set(MImg, true);
    m_sending = true;
    const bool ok = m_llm->Send_Prompt(CB_host->currentText().toStdString(),
                                       Memo_Prompt->toPlainText().toStdString(), Memo_Rcv, PB);
    m_sending = false;
    AI_Busy_Set(MImg, false);
    if (!ok && m_llm->RcvStyle == rsBlock)
        Memo_Prompt->setPlainText(QStringLiteral("Error"));
    return ok;
}

void TForm_AI_Txt::Btn_StopClick()
{
    // Can be reached during an answer because Send_Prompt keeps handling events while it waits.
    m_llm->Stop();
}

void TForm_AI_Txt::Btn_TxtClick()
{
    if (!VCL_AI_Env::OnAI_Exec)
        return;
    VCL_AI_Env::TAI_Exec_Param p;
    p.Kind = 0;
    // The end lines are the window's own marks between answers; only the answers go to the page.
    QStringList lines = Memo_Rcv->toPlainText().split(QLatin1Char('\n'));
    // Only lines that equal the mark exactly are removed, wherever they stand. Blank lines are
    // then cut from the end alone, so those inside the text stay: "A", "", "B", mark, "" becomes
    // "A", "", "B".
    lines.removeAll(AI_End_Mark);
    while (!lines.isEmpty() && lines.back().trimmed().isEmpty())
        lines.removeLast();
    p.Text = lines.join(QLatin1Char('\n')).toStdString();
    VCL_AI_Env::OnAI_Exec(p);
}

// Text continues the current line, while the end mark and errors each start a new one, so that
// Btn_TxtClick can find the mark as a whole line.
void TForm_AI_Txt::AI_LLMStatus(const TJsonEvent& Event)
{
    const QString text = QString::fromStdU16String(Event.Text);
    if (Event.Kind == jeText)
        AI_Memo_Append(Memo_Rcv, text);
    else if (Event.Kind == jeEnd)
        AI_Memo_Line(Memo_Rcv, AI_End_Mark);
    else if (Event.Kind == jeError)
        AI_Memo_Line(Memo_Rcv, text);
}
