#include "Unit_Dlg_RemoveBG.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include <filesystem>

#include "SafeFile.h"
#include "VCL_JpegTurbo.h"
#include "_xGraphics.h"
#include "_xGraphics_Image.h"

uint8_t RemoveBG_Format = 0;

namespace {
// The bottom panel from the top: the status lines, a gap, the progress bar and the panel's foot. The status
// box is two lines high until its text needs more.
constexpr int Status_Left = 6, Status_Top = 4, Status_Width = 300, Status_Min_Height = 38, Bar_Gap = 2,
              Bar_Height = 14, Panel_Foot = 6;
} // namespace

TForm_Dlg_RemoveBG::TForm_Dlg_RemoveBG(QWidget* owner)
    : TForm_Dlg_Photo_Tool(
          owner, QStringLiteral("자동누끼"),
          QStringLiteral("AI기반으로 자동 배경 제거를 합니다.  파일 선택후, 배경 제거 버튼을 "
                         "누르면, 배경제거된 파일 (*.jpg) 이 생성됩니다. "),
          vmView, clSilver)
{
    m_help_page = "/help/help14.html";
    Btn_Ok = Tool_Button(QStringLiteral("배경제거"), 0);
    Btn_Help = Tool_Button(QStringLiteral("도움말"), 1);
    Btn_Help->OnClick = [this](QObject*) { Help_Show(); };
    Btn_Ok->OnClick = [this](QObject*) { Btn_OkBtnClick(); };
    m_manager = std::make_unique<VCL_RemoveBG::TRMBG_Manager>();
    Prog = new QProgressBar(OP_Bottom);
    Prog->setRange(0, 100);
    Prog->setValue(0);
    Prog->setFormat(QString());
    Memo_Status->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QObject::connect(Memo_Status, &QPlainTextEdit::textChanged, this, [this] { Status_Fit(); });
    Status_Fit();
    m_manager->OnEvent = [this](const VCL_RemoveBG::TRMBG_Event& e) {
        Prog->setFormat(
            (e.Kind == 0 ? QStringLiteral("환경 설치 중...") : QStringLiteral("배경 제거 중...")) +
            QStringLiteral(" %p%"));
        Prog->setValue(std::clamp(e.Progress, 0, 100));
        QCoreApplication::processEvents();
    };
    BtnXP_Format_Jpg = new QRadioButton(QStringLiteral("Jpg"), OP_Bottom);
    BtnXP_Format_Png = new QRadioButton(QStringLiteral("Png"), OP_Bottom);
    BtnXP_Format_Jpg->setGeometry(Btn_Help->x() + Btn_Help->width() + 12, 10, 60, 20);
    BtnXP_Format_Png->setGeometry(Btn_Help->x() + Btn_Help->width() + 12, 34, 60, 20);
    // The form opens on "Jpg" while an earlier choice of the run stays in force until a button is pressed.
    BtnXP_Format_Jpg->setChecked(true);
    QObject::connect(BtnXP_Format_Jpg, &QRadioButton::clicked, this, [] { RemoveBG_Format = 0; });
    QObject::connect(BtnXP_Format_Png, &QRadioButton::clicked, this, [] { RemoveBG_Format = 1; });
    // The buttons keep their place on the screen while the status lines grow above them: a second press
    // after a failure goes where the first went, not onto the panel, where a press moves the window.
    const int base = Status_Top + Status_Min_Height + Bar_Gap + Bar_Height + Panel_Foot;
    for (QWidget* w : std::initializer_list<QWidget*>{Btn_Ok, Btn_Help, BtnXP_Format_Jpg, BtnXP_Format_Png})
        m_foot.push_back({w, base - w->y()});
    Status_Fit();
}

void TForm_Dlg_RemoveBG::Setup(const String& Folder, const String& PackageURL)
{
    m_folder = Folder;
    m_package_url = PackageURL;
    m_manager->Set_Folder(Folder);
}

String TForm_Dlg_RemoveBG::Btn_OkBtnClick()
{
    auto reset = [this] {
        Prog->setValue(0);
        Prog->setFormat(QString());
    };
    Memo_Status->clear();
    // Nothing is written without a photo, and the press says so rather than seem to go unheard.
    if (!View->Has_Image() || m_photo.empty()) {
        Memo_Status->setPlainText(QStringLiteral("배경을 제거할 사진을 왼쪽 목록에서 고르세요."));
        return String();
    }
    if (m_folder.empty()) {
        Memo_Status->setPlainText(QStringLiteral("배경 제거 도구의 폴더가 정해지지 않았습니다."));
        return String();
    }
    if (!m_manager->Is_Installed(m_package_url))
        Memo_Status->appendPlainText(QStringLiteral("맨 처음 가동시, 설치시간(2~3분)이 필요합니다."));
    if (!m_manager->Install(m_package_url)) {
        // The failure replaces the hint about the wait, and reads from its first line: what failed and why,
        // then the address and the file.
        Memo_Status->setPlainText(QStringLiteral("배경 제거 도구를 설치하지 못했습니다.\n") +
                                  QString::fromStdString(m_manager->Last_Error));
        reset();
        return String();
    }
    const std::filesystem::path dir(m_folder);
    const String temp_jpg = (dir / "temp.jpg").string(), temp_png = (dir / "temp.png").string();
    std::error_code ec;
    std::filesystem::remove(temp_png, ec); // an output of an earlier run is no answer to this one
    if (!View->Save_File(temp_jpg)) {
        Memo_Status->appendPlainText(QStringLiteral("사진을 제거 도구에 넘기지 못했습니다."));
        reset();
        return String();
    }
    m_manager->Remove_BG(temp_jpg, temp_png, 512);
    TBitmap shown;
    String error;
    const String out = RemoveBG_Result(m_folder, m_photo, RemoveBG_Format, shown, error);
    if (!shown.Empty())
        View->Show_Bitmap(&shown);
    reset();
    // A tool that died or wrote nothing readable leaves every file as it was; the status says so rather
    // than leaving the user waiting for a result.
    if (out.empty())
        Memo_Status->appendPlainText(QStringLiteral("배경 제거 실패: ") + QString::fromUtf8(error.c_str()));
    else
        Result_Written(out);
    return out;
}

void TForm_Dlg_RemoveBG::Status_Fit()
{
    // The height the text takes at the box's width without a scroll bar, its blocks laid out as the box
    // lays them out (lines with their leading, the document's margin around); the box scrolls unless a
    // pixel is left below the last line.
    const QTextDocument* doc = Memo_Status->document();
    const int frame = 2 * Memo_Status->frameWidth();
    const qreal margin = doc->documentMargin(), width = Status_Width - frame - 2 * margin;
    qreal text = 2 * margin + 1;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        QTextLayout lines(b.text(), doc->defaultFont());
        lines.setTextOption(doc->defaultTextOption());
        lines.beginLayout();
        for (QTextLine line = lines.createLine(); line.isValid(); line = lines.createLine()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(width);
            text += line.height();
        }
        lines.endLayout();
    }
    // The photo keeps at least half the body; a longer text scrolls.
    const int most =
        std::max(Status_Min_Height, OP_Body->height() / 2 - Status_Top - Bar_Gap - Bar_Height - Panel_Foot);
    const int needed = int(std::ceil(text)) + frame, height = std::clamp(needed, Status_Min_Height, most);
    // A bar shown while the box was short would keep the text narrow, and so long, after it has grown.
    Memo_Status->setVerticalScrollBarPolicy(needed <= height ? Qt::ScrollBarAlwaysOff
                                                             : Qt::ScrollBarAsNeeded);
    Memo_Status->setGeometry(Status_Left, Status_Top, Status_Width, height);
    Prog->setGeometry(Status_Left, Status_Top + height + Bar_Gap, Status_Width, Bar_Height);
    const int panel = Status_Top + height + Bar_Gap + Bar_Height + Panel_Foot;
    OP_Bottom->setFixedHeight(panel);
    for (const auto& [control, above_foot] : m_foot)
        control->move(control->x(), panel - above_foot);
}

void TForm_Dlg_RemoveBG::resizeEvent(QResizeEvent* e)
{
    TForm_Dlg_Photo_Tool::resizeEvent(e);
    Status_Fit();
}

bool TForm_Dlg_RemoveBG::Photo_Selected(const String& FileName)
{
    if (!TForm_Dlg_Photo_Tool::Photo_Selected(FileName))
        return false;
    m_result_base = Tool_Result_Name(FileName, "png");
    return true;
}

String RemoveBG_Result(const String& Folder, const String& Photo, uint8_t Format, TBitmap& Shown,
                       String& Error)
{
    const std::filesystem::path dir(Folder);
    const String temp_png = (dir / "temp.png").string(), temp_jpg = (dir / "temp.jpg").string();
    TBitmap cut;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(temp_png, ec) || !Img_Load_File(temp_png, &cut, 0) || cut.Empty()) {
        Error = "제거 도구가 결과 그림을 만들지 않았습니다";
        return String();
    }
    cut.SetPixelFormat(pf32bit);
    TBitmap white;
    white.SetPixelFormat(pf32bit);
    white.SetSize(cut.Width(), cut.Height());
    white.Image().fill(QColor(255, 255, 255, 255));
    Bmp_Blend_At(&white, 0, 0, &cut, 255);
    Shown.Assign(white);
    std::filesystem::remove(temp_jpg, ec);

    const String target = Tool_Result_Name(Photo, Format == 1 ? "removeBG.png" : "removeBG.jpg");
    const String temp = Safe_Temp_Beside(target);
    if (temp.empty()) {
        Error = "결과를 쓸 수 없습니다: " + target;
        return String();
    }
    bool written = false;
    if (Format == 1) {
        QFile::remove(QString::fromStdString(temp));
        written = QFile::copy(QString::fromStdString(temp_png), QString::fromStdString(temp));
    } else {
        std::filesystem::remove(temp_png, ec);
        TBitmap out;
        out.Assign(white);
        out.SetPixelFormat(pf24bit);
        written = Jpg_Save(&out, temp, 98);
    }
    if (!written) {
        Safe_Discard(temp);
        QFile::remove(QString::fromStdString(temp));
        Error = "결과를 쓸 수 없습니다: " + target;
        return String();
    }
    const String placed = Tool_Result_Place(temp, target);
    if (placed.empty())
        Error = "결과에 쓸 빈 이름이 없습니다: " + target;
    return placed;
}
