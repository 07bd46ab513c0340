/*
 * Reads the process's resident memory from a Linux status text and shows it in a debug window
 * above a line memo. The constructor builds the widgets and starts a one-second timer whose
 * handler rewrites the memory label. The login check appends its result to the memo and the second
 * button empties it.
 */
#include "Unit_cDlg_Debug.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include <fstream>
#include <sstream>

#include "Unit_Base.h"

uint64_t Sys_Mem_Working_Set_From(const String& StatusFile)
{
    std::ifstream in(StatusFile);
    String line;
    while (std::getline(in, line)) {
        // A match at position 0 is a prefix test, so the name elsewhere in a line does not count.
        if (line.rfind("VmRSS:", 0) != 0)
            continue;
        // The prefix is 6 characters long. "VmRSS: 20480 kB" gives 20480 * 1024 = 20971520 bytes;
        // a missing number or another unit gives 0.
        std::istringstream s(line.substr(6));
        uint64_t kb = 0;
        String unit;
        if (!(s >> kb >> unit) || unit != "kB")
            return 0;
        return kb * 1024;
    }
    return 0;
}

uint64_t Sys_Mem_Working_Set()
{
    return Sys_Mem_Working_Set_From("/proc/self/status");
}

TForm_cDlg_Debug::TForm_cDlg_Debug(QWidget* owner)
    : TForm(owner, Qt::Window | Qt::WindowStaysOnTopHint), Timer(std::make_unique<TTimer>())
{
    setWindowTitle(QStringLiteral("Debug"));
    resize(512, 607);
    FitWorkArea = true;
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setAutoFillBackground(true);
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    bar->setPalette(pal);
    bar->setFixedHeight(32);
    auto* bl = new QHBoxLayout(bar);
    bl->setContentsMargins(4, 2, 4, 2);
    Button1 = new QPushButton(QStringLiteral("로그인 검사"), bar);
    Btn_Init = new QPushButton(QStringLiteral("초기화"), bar);
    Lbl_Memory = new QLabel(QStringLiteral("Mem:0MB"), bar);
    QPalette lp = Lbl_Memory->palette();
    lp.setColor(QPalette::WindowText, Qt::red);
    Lbl_Memory->setPalette(lp);
    QFont lf = Lbl_Memory->font();
    lf.setBold(true);
    Lbl_Memory->setFont(lf);
    bl->addWidget(Button1);
    bl->addWidget(Btn_Init);
    bl->addStretch(1);
    bl->addWidget(Lbl_Memory);
    lay->addWidget(bar);
    Memo_Dbg = new QPlainTextEdit(this);
    Memo_Dbg->setReadOnly(true);
    Memo_Dbg->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo_Dbg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo_Dbg->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    lay->addWidget(Memo_Dbg);
    QObject::connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    QObject::connect(Btn_Init, &QPushButton::clicked, this, [this] { Btn_InitClick(); });
    if (owner) {
        // window() gives the top-level window even for a nested owner, so the dialog is centred
        // over the whole of it.
        QWidget* top = owner->window();
        move(top->geometry().center() - QPoint(width() / 2, height() / 2));
    }
    Timer->SetInterval(1000);
    Timer->OnTimer = [this] { TimerTimer(); };
    Timer->SetEnabled(true);
}

TForm_cDlg_Debug::~TForm_cDlg_Debug()
{
    // The handler captures this and writes to Lbl_Memory, so ticking ends before the members go.
    Timer->SetEnabled(false);
}

void TForm_cDlg_Debug::Dbg_Add(const QString& Line)
{
    if (Memo_Dbg->blockCount() > 4000)
        Memo_Dbg->clear();
    Memo_Dbg->appendPlainText(Line);
}

void TForm_cDlg_Debug::Button1Click()
{
    Dbg_Add(Base_Logged_In() ? QStringLiteral("Login OK") : QStringLiteral("Login Fail"));
}

void TForm_cDlg_Debug::Btn_InitClick()
{
    Memo_Dbg->clear();
}

void TForm_cDlg_Debug::TimerTimer()
{
    // The shift divides by 1048576 and rounds down: 20971520 bytes show as 20, a failed read as 0.
    Lbl_Memory->setText(QStringLiteral("Mem : %1MB").arg(Sys_Mem_Working_Set() >> 20));
}

void TForm_cDlg_Debug::closeEvent(QCloseEvent* e)
{
    // The base class handles the event first, so isAccepted() holds its answer and a refused close
    // raises no callback.
    TForm::closeEvent(e);
    if (e->isAccepted() && OnFormClose)
        OnFormClose();
}
