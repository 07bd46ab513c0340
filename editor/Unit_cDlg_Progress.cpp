/*
 * Shows progress over running work and lets the user cancel an attached transfer. The constructor
 * lays a label, a picture bar and a stop button over a backdrop drawn once by make_base, whose
 * size is the window's size. Callers update the texts through Progress_Text and attach a transfer
 * in Http; the stop button asks through Ask_YesNo, then sets Stopped and cancels it. Http is not
 * owned here, so its user must detach it before it is destroyed.
 */
#include "Unit_cDlg_Progress.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "MessageBox.h"
#include "Ui_Pictures.h"
#include "VCL_Lang.h"

namespace {

constexpr int32_t Txt_Stop_Caption = 272;

QImage make_base()
{
    QImage img(450, 144, QImage::Format_ARGB32);
    img.fill(QColor(0x2E, 0x2E, 0x2E));
    QPainter p(&img);
    p.setPen(QColor(0x5A, 0x5A, 0x5A));
    // With a one-pixel pen drawRect covers one pixel more than the given size, so 449 x 143 frames
    // the full 450 x 144 picture.
    p.drawRect(0, 0, 449, 143);
    return img;
}

} // namespace

TForm_cDlg_Progress* Form_cDlg_Progress = nullptr;

TForm_cDlg_Progress::TForm_cDlg_Progress(QWidget* owner)
    : TForm(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_base(make_base())
{
    setWindowTitle(QStringLiteral("Preparing Preview"));
    setWindowOpacity(210.0 / 255.0);
    setFixedSize(m_base.size());

    Lbl_Progress = new QLabel(QStringLiteral("..."), this);
    Lbl_Progress->setGeometry(10, 30, 430, 24);
    Lbl_Progress->setAlignment(Qt::AlignCenter);
    QPalette pal = Lbl_Progress->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    Lbl_Progress->setPalette(pal);

    ProgOSX = new TProgressOSX(this);
    TBitmap back, bar;
    if (Ui_Picture_Load("Prog_Back_380", back))
        ProgOSX->SetProgBack(back);
    if (Ui_Picture_Load("Prog_Bar_380", bar))
        ProgOSX->SetProgBar(bar);
    ProgOSX->setGeometry(35, 66, 380, 16);
    ProgOSX->SetMaxValue(100);

    Btn_Stop = new TBtn(this);
    TBitmap strip;
    if (Ui_Picture_Load("Btn_YN_No", strip))
        Btn_Stop->SetAB_Bitmap(strip);
    Btn_Stop->SetAB_BtnType(btButton);
    Btn_Stop->SetAB_Text_Align(taMiddle);
    Btn_Stop->SetAB_Text_PosY(
        (Btn_Stop->height() - QFontMetrics(Btn_Stop->AB_Text_Font().QtFont()).height()) / 2);
    // The stop button cancels the loading: the language table's "Cancel" in the program's language.
    Btn_Stop->SetAB_Text_Str(QString::fromStdU16String(Lang_Get_Text(Txt_Stop_Caption)).trimmed());
    Btn_Stop->move((width() - Btn_Stop->width()) / 2, 98);
    Btn_Stop->hide();
    Btn_Stop->OnClick = [this](QObject*) { Btn_StopBtnClick(); };
}

void TForm_cDlg_Progress::Progress_Text(const QString& label, const QString& caption)
{
    Lbl_Progress->setText(label);
    ProgOSX->SetCaption(caption);
}

bool TForm_cDlg_Progress::Ask_YesNo(const QString& caption, const QString& text)
{
    const HWND owner = static_cast<HWND>(window()->winId());
    return MessageBoxW(owner, text.toStdU16String(), caption.toStdU16String(),
                       MB_YESNO | MB_ICONQUESTION | MB_TOPMOST) == IDYES;
}

void TForm_cDlg_Progress::Btn_StopBtnClick()
{
    if (!Http)
        return;
    // Http is tested again because the box runs its own message loop, in which the transfer may
    // have ended and been detached before the answer.
    if (Ask_YesNo(QStringLiteral("정보"), QStringLiteral("상품 불러오기를 취소하시겠습니까?")) && Http) {
        // Set before the cancel, so code that runs in response to it already sees the stop as the
        // user's.
        Stopped = true;
        Progress_Http_Cancel(Http);
    }
}

void TForm_cDlg_Progress::paintEvent(QPaintEvent*)
{
    // Painting the whole client also answers the background erase: nothing is erased first.
    QPainter p(this);
    p.drawImage(0, 0, m_base);
}

void TForm_cDlg_Progress::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && windowHandle())
        windowHandle()->startSystemMove();
}
