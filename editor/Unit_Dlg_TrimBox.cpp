/*
 * Lets the user pick a photo from a folder browser and frame it in a crop box, then reports only
 * whether the choice was accepted. A folder from the tree goes through ShellTreeHistory to the
 * browser, and the photo picked there goes to the crop box. Setup must run before each show: it
 * sets the result to cancelled, and Btn_OkBtnClick alone changes that to accepted. The window's
 * look is an image that is drawn again whenever the size changes.
 */
#include "Unit_Dlg_TrimBox.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

#include "Unit_Dlg_Browser.h"
#include "Unit_cDlg_YN_Look.h"
#include "_xSystem_Win.h"

namespace {

constexpr TColor Trim_Back_Colour = 16645629;
constexpr TColor Trim_Line_Colour = 11745535;

// The dialog's look at its size: 700 x 568 as designed, lower where the screen is.
QImage make_back(QSize size)
{
    const int w = size.width(), h = size.height();
    // The corners outside the rounded frame are the transparent colour, which cuts the window's shape.
    QImage img(w, h, QImage::Format_RGB32);
    // A TColor holds red in its lowest byte, so the parts are taken out one by one for qRgb.
    img.fill(qRgb(Dlg_Transparent_Colour & 0xFF, (Dlg_Transparent_Colour >> 8) & 0xFF,
                  (Dlg_Transparent_Colour >> 16) & 0xFF));
    QPainter p(&img);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(0, 0, w, h), 7.5, 7.5);
    p.fillPath(frame, Qt::white);
    // The title bar is a plain rectangle; without the clip it would paint over the transparent
    // colour in the two upper corners.
    p.setClipPath(frame);
    p.fillRect(QRect(0, 0, w, 29), QColor(0x36, 0x36, 0x36));
    p.setClipping(false);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0xC8, 0xC8, 0xC8));
    // The half pixel puts the smoothed one-pixel line on pixel centres, so that it does not blur
    // over two pixels.
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 7.5, 7.5);
    QFont f(QStringLiteral("Noto Sans CJK KR"));
    f.setBold(true);
    f.setPixelSize(13);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(12, 1, 400, 28), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("사진 목록"));
    p.setPen(QColor(0xE2, 0xE2, 0xE2));
    // Frames OP_Left from one pixel to its left and above. The height follows the one set in
    // resizeEvent, h - 50: at 568 they are 520 and 518, so both must change together.
    p.drawRect(QRect(9, 39, 198, h - 48));
    return img;
}

bool same_without_case(const QString& a, const char* b)
{
    return a.compare(QString::fromUtf8(b), Qt::CaseInsensitive) == 0;
}

} // namespace

// The text is trimmed only for the comparison; any other path is returned as it came. A full path
// that merely ends in "Desktop" does not match.
String TrimBox_Tree_Folder(const String& Path)
{
    const QString p = QString::fromStdString(Path).trimmed();
    if (same_without_case(p, "바탕 화면") || same_without_case(p, "Desktop"))
        return Sys_Special_Folder(4);
    return Path;
}

TForm_Dlg_TrimBox::TForm_Dlg_TrimBox(QWidget* owner)
    : TForm(owner, Qt::Dialog | Qt::FramelessWindowHint), m_back(make_back(QSize(700, 568)))
{
    setWindowTitle(QStringLiteral("사진 목록"));
    setFixedSize(m_back.size());
    // Lower than designed on a small screen: the photo list on the left is what gives up the height.
    FitWorkArea = true;
    OP_Left = new QWidget(this);
    OP_Left->setGeometry(10, 40, 196, 518);
    ShellTree = new TShellTree(OP_Left);
    ShellTree->ReadOnly = true;
    ShellTree->FullMenu = false;
    ShellTree->setGeometry(0, 0, 196, 177);
    ShellTree->History_Begin();
    ShellTree->Set_Image_Mode(1);
    ShellTree->Setroot("rsDrives");
    ShellTree->Setroot("rsDesktop");
    ShellTree->OnHistory = [this] { ShellTreeHistory(ShellTree->Get_Selected_Path()); };
    Skin_ShellTree = new TScrollBar_Skin(this);
    Skin_ShellTree->Attach(ShellTree);
    BrowserAll = new TPhoto_Browser(OP_Left);
    BrowserAll->setGeometry(0, 177 + 4, 196, 518 - 181);
    Dlg_Browser_Setup(BrowserAll);
    BrowserAll->OnFileSelected = [this](QObject*, TShiftState, const String& FileName, TPaper_Size,
                                        TBitmap*) { BrowserAllFileSelected(FileName); };
    TrimBox = new TTrimBox(this);
    TrimBox->setGeometry(216, 40, 474, 442);
    TrimBox->SetColor(Trim_Back_Colour);
    TrimBox->SetTrimRatio(1);
    TrimBox->SetUIMargin(5);
    TrimBox->SetUILineColor(Trim_Line_Colour);
    TrimBox->SetUILineWidth(4);
    Btn_Ok = YN_Button(this, "Btn_YN_Yes", QStringLiteral("확인"), clWhite);
    Btn_Close = YN_Button(this, "Btn_YN_No", QStringLiteral("닫기"), 0x363636);
    // The two buttons meet around the middle of the crop box, x = 453: OK ends at 449 and Close
    // starts at 457, whatever their widths.
    Btn_Ok->move(216 + 474 / 2 - Btn_Ok->width() - 4, 506);
    Btn_Close->move(216 + 474 / 2 + 4, 506);
    Btn_Ok->OnClick = [this](QObject*) { Btn_OkBtnClick(); };
    Btn_Close->OnClick = [this](QObject*) { Btn_CloseBtnClick(); };
    DragDrop = new TDragDropImg(this);
    TDragDropImg::DragImage_Enable(this);
    if (owner) {
        QWidget* top = owner->window();
        move(top->geometry().center() - QPoint(width() / 2, height() / 2));
    }
}

// An empty folder leaves the browser as it is. Resetting m_first_activate makes the next showEvent
// set the scroll bar style again.
void TForm_Dlg_TrimBox::Setup(const String& Folder, float Ratio)
{
    TrimBox->SetTrimRatio(Ratio);
    m_folder = Folder;
    m_result = 1;
    m_first_activate = true;
    if (!Folder.empty())
        ShellTreeHistory(Folder);
}

String TForm_Dlg_TrimBox::ShellTreeHistory(const String& Path)
{
    return Dlg_Browser_Show_Folder(BrowserAll, Path);
}

void TForm_Dlg_TrimBox::BrowserAllFileSelected(const String& FileName)
{
    TrimBox->Trim_Reset();
    TrimBox->Image_Load(FileName);
}

void TForm_Dlg_TrimBox::Btn_OkBtnClick()
{
    // Set before Close, so that whatever the closing triggers already reads the final result.
    m_result = 0;
    Close();
}

void TForm_Dlg_TrimBox::Btn_CloseBtnClick()
{
    m_result = 1;
    Close();
}

void TForm_Dlg_TrimBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, m_back);
}

// The window has no system title bar, so a left press that reaches the dialog itself starts the
// move. There is no window handle until the native window exists.
void TForm_Dlg_TrimBox::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && windowHandle())
        windowHandle()->startSystemMove();
}

void TForm_Dlg_TrimBox::resizeEvent(QResizeEvent* e)
{
    TForm::resizeEvent(e);
    if (m_back.size() != size())
        m_back = make_back(size());
    // The panel comes first because the browser's height is taken from it: at a window height of
    // 500 the panel gets 450 and the browser, which starts at 181, gets 269.
    OP_Left->resize(OP_Left->width(), height() - 50);
    BrowserAll->resize(BrowserAll->width(), OP_Left->height() - BrowserAll->y());
    Dlg_Transparent_Key(this);
}

void TForm_Dlg_TrimBox::showEvent(QShowEvent* e)
{
    TForm::showEvent(e);
    if (m_first_activate) {
        m_first_activate = false;
        Skin_ShellTree->SetUIStyle(sbuBmpLT);
    }
}
