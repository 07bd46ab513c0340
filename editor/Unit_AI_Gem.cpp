/*
 * Asks the Gemini client for a page layout in XML, has it draw and edit a picture, and builds the
 * page on the editor's canvas. The text request saves and checks the answer, then goes on to the
 * image request by itself; editing and page building wait for their own buttons. Layout_File and
 * Image_File carry the state between these steps, so editing and building work on the files the
 * last text request settled on. AI_Layout_Check is applied both to a fresh answer and to a layout
 * read back from disk, before the canvas is touched. Progress and failures are reported in MemoRx.
 */
#include "Unit_AI_Gem.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QPixmap>
#include <QSaveFile>
#include <QScrollArea>
#include <QString>
#include <QVBoxLayout>

#include <cstdio>

#include "Unit_AI_Txt.h"
#include "VCL_AI_Txt2Img.h"
#include "VCL_Debug.h"
#include "VCL_Lang.h"

using namespace VCL_AI_XML;
using namespace VCL_AI_Gemini;

namespace {

// Both ends count as inside: within(1, 1, 10000) is true, within(0, 1, 10000) is false.
bool within(int32_t v, int32_t lo, int32_t hi)
{
    return v >= lo && v <= hi;
}

// What a window memo holds, as its text goes out: UTF-8 with CR LF line ends.
String memo_text(const QPlainTextEdit* Memo)
{
    QString t = Memo->toPlainText();
    t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return t.toStdString();
}

// The unit is passed as UTF-8 and lands right behind the number: 12.34 with "[원]" gives "12.3[원]".
QString one_decimal(double v, const char* unit)
{
    char s[64];
    std::snprintf(s, sizeof s, "%.1f%s", v, unit);
    return QString::fromUtf8(s);
}

// A PNG the service may send is read only up to this size.
constexpr qsizetype Image_Max_Bytes = 64 << 20;

// The window shows these instructions to the user, who may edit them: they are in the program's language.
// The element and attribute names stay as the layout reader reads them.
const char* const Layout_Instructions =
    "코드 블록이나 다른 글 없이 XML만으로 답해줘.\n"
    "페이지는 속성 width, height, color(#RRGGBB)를 가진 LAYOUT 요소 하나야.\n"
    "그 안에 속성 size, color(#RRGGBB), hint(title, desc 또는 hint), left, top, style(bold, italic 또는 "
    "bold italic)을 가진 TEXT 요소를 넣고, 글은 요소의 내용으로 적어줘.\n"
    "IMAGE 요소는 속성 left, top, width, height, hint를 가지고, 이미지 파일 이름을 요소의 내용으로 적어줘.\n"
    "크기와 위치는 모두 픽셀 단위야.\n"
    "따로 말하지 않으면 정사각형 PNG 이미지 하나를 써줘.\n"
    "따로 말하지 않으면 레이아웃 크기는 그대로 둬.";

} // namespace

// Stops at the first fault and describes only that one, counting elements from 1. Error is not
// touched when the layout passes, so a caller that tests it must start with an empty string.
bool AI_Layout_Check(const TAI_xml_Parser& Layout, String& Error)
{
    if (!within(Layout.Width, 1, AI_Layout_Max_Side) || !within(Layout.Height, 1, AI_Layout_Max_Side)) {
        Error = "the layout's page size " + std::to_string(Layout.Width) + " x " +
                std::to_string(Layout.Height) + " is out of range";
        return false;
    }
    for (int i = 0; i < Layout.Get_Count(); ++i) {
        const TXMLElement* e = Layout.Get_Element(i);
        if (!e)
            continue;
        if (e->Kind == xkLayout || e->Kind == xkText) {
            // The reader makes black of any colour that is not six digits ("#FFF", "red"): a page or text
            // the answer never asked for.
            std::u16string colour = e->Get_Attribute(u"color");
            // One leading # is dropped before counting: "#FFF" leaves three characters and is
            // refused, "#336699" and "336699" leave six and pass. The test below asks for the
            // attribute again, because a lone "#" also ends up empty here and must not pass as an
            // absent colour.
            if (!colour.empty() && colour[0] == u'#')
                colour.erase(0, 1);
            if (!e->Get_Attribute(u"color").empty() && colour.size() != 6) {
                Error = "element " + std::to_string(i + 1) + " of the layout has the colour " +
                        Utf16_To_Utf8(e->Get_Attribute(u"color")) + ", which is no #RRGGBB colour";
                return false;
            }
        }
        if (e->Kind != xkText && e->Kind != xkImage)
            continue;
        // A position may lie off the page, from -10000 to 20000, so an element that hangs over an
        // edge is accepted.
        const bool placed = within(e->Left, AI_Layout_Min_Pos, AI_Layout_Max_Pos) &&
                            within(e->Top, AI_Layout_Min_Pos, AI_Layout_Max_Pos);
        // A text is judged by its font size alone, an image by both of its sides: a text of size 0
        // passes, an image of width 0 does not.
        const bool sized = e->Kind == xkText ? within(e->Size, 0, AI_Layout_Max_Text) // 0: no size given
                                             : within(e->Width, 1, AI_Layout_Max_Side) &&
                                                   within(e->Height, 1, AI_Layout_Max_Side);
        if (!placed || !sized) {
            Error = "element " + std::to_string(i + 1) + " of the layout has an impossible size or place";
            return false;
        }
    }
    return true;
}

// Btn_TextClick uses this rule to choose where the picture is saved, and AI_Layout_To_Editor uses
// it to find the picture again. Both must go on using the same rule, or the page would look for a
// file that was stored under another name.
String AI_Layout_Image_File(const String& Name, bool First, const String& FirstImage)
{
    if (VCL_AI_Txt2Img::Txt2Img_Safe_Name(Name))
        return Name;
    return First ? FirstImage : String();
}

// True means that the page was set up, not that it is complete: pictures that were left out show
// only in Skipped, which is emptied on entry, so names from an earlier call do not linger.
bool AI_Layout_To_Editor(TDivIvivad* OV, const String& LayoutFile, const String& FirstImage, String& Error,
                         std::vector<String>& Skipped)
{
    Skipped.clear();
    if (!OV) {
        Error = "no editor canvas to build on";
        return false;
    }
    // The layout is read from disk on each call and does not reuse what Btn_TextClick parsed, so
    // the check has to be made again here.
    TAI_xml_Parser layout;
    if (!layout.Load_File(LayoutFile)) {
        Error = "the layout file " + LayoutFile + " is missing or malformed";
        return false;
    }
    if (!AI_Layout_Check(layout, Error))
        return false;
    // The canvas changes from here on. Every test that can return false stands above this line,
    // which is what keeps the old page whole when a layout is refused.
    OV->AI_Page_Setup(TFloatPoint{float(layout.Width), float(layout.Height)}, layout.Color);
    bool first_image = true;
    for (int i = 0; i < layout.Get_Count(); ++i) {
        const TXMLElement* e = layout.Get_Element(i);
        if (!e)
            continue;
        if (e->Kind == xkText) {
            OV->AI_Text_Add(TFloatPoint{float(e->Left), float(e->Top)}, e->Color, e->Text,
                            static_cast<uint8_t>(e->Style), float(e->Size));
        } else if (e->Kind == xkImage) {
            const String name = Utf16_To_Utf8(e->Text);
            const String file = AI_Layout_Image_File(name, first_image, FirstImage);
            // Cleared by the first IMAGE element even when that one used its own name, so
            // FirstImage cannot stand in for a later picture.
            first_image = false;
            // An empty file name ends the test before AI_Image_Add is called. Skipped then gets
            // the name written in the layout, otherwise the file that could not be added.
            if (file.empty() || !OV->AI_Image_Add(TFloatPoint{float(e->Left), float(e->Top)},
                                                  TFloatPoint{float(e->Width), float(e->Height)}, file))
                Skipped.push_back(file.empty() ? name : file);
        }
    }
    return true;
}

TForm_AI_Gem::TForm_AI_Gem(QWidget* owner) : TForm(owner, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("AI 페이지 생성"));
    resize(1280, 860);
    FitWorkArea = true;
    // A height of 0 leaves the memo free to grow; MemoRx uses this to take the spare height of the
    // left column.
    auto memo = [this](const QString& text, int height) {
        auto* m = new QPlainTextEdit(text, this);
        if (height > 0)
            m->setFixedHeight(height);
        return m;
    };
    GenTxt_Sys = memo(QString::fromUtf8(Layout_Instructions), 120);
    GenTxt = memo(QStringLiteral("여성 정장 구두 상품 소개 페이지를 만들어줘 "), 50);
    GenImg_Sys = memo(QStringLiteral("입력된 프롬프트로 글자 없이 이미지만 생성해줘"), 50);
    GenImg = memo(QStringLiteral("여성 정장 구두"), 50);
    EdtImg_Sys = memo(QStringLiteral("입력된 이미지를 프롬프트로 변형해서 생성해줘"), 50);
    EdtImg = memo(QStringLiteral("사진을 쇼핑몰에 적합하게 제품은 확대, 배경은 가능한 무\n"
                                 "채색으로, 상품이 돋보일 수 있도록 흐릿하게 처리해줘"),
                  50);
    MemoRx = memo(QStringLiteral("Rx"), 0);
    auto picture = [this] {
        auto* l = new QLabel(this);
        // 400 x 400 where there is room; smaller on a small screen rather than out of reach.
        l->setMinimumSize(240, 240);
        l->setMaximumSize(400, 400);
        l->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        l->setScaledContents(true);
        l->setStyleSheet(QStringLiteral("background:#c0c0c0;"));
        return l;
    };
    ImgOut = picture();
    ImgEdt = picture();
    Lbl_Price = new QLabel(one_decimal(0, "[원]"), this);
    auto* buttons = new QWidget(this);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    Btn_Text = new QPushButton(QStringLiteral("#1. 생성"), buttons);
    Btn_GenImg = new QPushButton(QStringLiteral("#2. 이미지 생성"), buttons);
    Btn_EdtImg = new QPushButton(QStringLiteral("#3. 이미지 편집"), buttons);
    Btn_Reset = new QPushButton(QStringLiteral("과금 초기화"), buttons);
    Btn_Proc = new QPushButton(QStringLiteral("에디터 연동"), buttons);
    Ani = AI_Busy_Animation(buttons);
    for (QWidget* w : {static_cast<QWidget*>(Btn_Text), static_cast<QWidget*>(Btn_GenImg),
                       static_cast<QWidget*>(Btn_EdtImg), static_cast<QWidget*>(Btn_Reset),
                       static_cast<QWidget*>(Btn_Proc), static_cast<QWidget*>(Ani)})
        row->addWidget(w);
    row->addStretch();
    row->addWidget(Lbl_Price);

    // Below the size of its parts the window scrolls, so that every part stays within reach.
    auto* body = new QWidget;
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("SB_Body"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    auto* lay = new QGridLayout(body);
    auto* left = new QVBoxLayout;
    for (QWidget* w : {GenTxt_Sys, GenTxt, GenImg_Sys, GenImg, EdtImg_Sys, EdtImg})
        left->addWidget(w);
    left->addWidget(buttons);
    left->addWidget(MemoRx, 1);
    // The left column spans both rows while the pictures sit in row 0. Row 1 gets the spare
    // height, so the pictures stay at the top of a tall window.
    lay->addLayout(left, 0, 0, 2, 1);
    lay->addWidget(ImgOut, 0, 1);
    lay->addWidget(ImgEdt, 0, 2);
    for (int c = 0; c < 3; ++c)
        lay->setColumnStretch(c, 1);
    lay->setRowStretch(1, 1);
    // The body is handed over once its layout is filled. It was made without a parent, and the
    // scroll area owns it from here on.
    scroll->setWidget(body);

    QObject::connect(Btn_Text, &QPushButton::clicked, this, [this] { Btn_TextClick(); });
    QObject::connect(Btn_GenImg, &QPushButton::clicked, this, [this] { Btn_GenImgClick(); });
    QObject::connect(Btn_EdtImg, &QPushButton::clicked, this, [this] { Btn_EdtImgClick(); });
    QObject::connect(Btn_Reset, &QPushButton::clicked, this, [this] { Btn_ResetClick(); });
    QObject::connect(Btn_Proc, &QPushButton::clicked, this, [this] { Btn_ProcClick(); });
}

TForm_AI_Gem::~TForm_AI_Gem() = default;

// Text picks the line from the language table. An empty Name adds nothing to it, and an empty
// Detail writes nothing to the log.
void TForm_AI_Gem::Rx_Say(int32_t Text, const QString& Name, const String& Detail)
{
    // The customer reads what to do in the program's language; what exactly went wrong goes to the log.
    QString line = QString::fromStdU16String(Lang_Get_Text(Text)).trimmed();
    if (!Name.isEmpty())
        line += QLatin1Char(' ') + Name;
    Rx_Add(line);
    if (!Detail.empty())
        Log_Write("[AI] Page: " + Detail);
}

void TForm_AI_Gem::Rx_Add(const QString& Text)
{
    AI_Memo_Line(MemoRx, Text);
}

// The request handlers ask this before Busy(true), so their early return leaves no button
// disabled.
bool TForm_AI_Gem::Service_Ready()
{
    if (!AI.Endpoint.empty() && !AI.Key.empty())
        return true;
    Rx_Add(
        QStringLiteral("클라우드 AI 서비스가 설정되지 않았습니다: 설정 Network 키의 AIGeminiEndpoint(서비스 "
                       "주소)와 AIGeminiKey(서비스 키)를 적어 주세요."));
    return false;
}

// Each Busy(true) needs its Busy(false) right after the client's call and before any return;
// otherwise the four buttons stay disabled and the animation keeps running.
void TForm_AI_Gem::Busy(bool On)
{
    // The client pumps the queue while it waits: a second request would take over its one job record,
    // and a reset would write the totals its worker thread is adding to.
    for (QPushButton* b : {Btn_Text, Btn_GenImg, Btn_EdtImg, Btn_Reset})
        b->setEnabled(!On);
    AI_Busy_Set(Ani, On);
}

// The line in MemoRx shows this request alone, while the label shows the client's running total.
// 2340 ms, for example, reads "2.3[초]". The handlers call this for failed requests too, so the
// label keeps up with the total.
void TForm_AI_Gem::Usage_Report(const TGem_Usage& Usage)
{
    Rx_Add(one_decimal(Usage.Elapsed_ms / 1000.0, "[초]") + QStringLiteral(" / ") +
           one_decimal(Usage.Cost, "[원]"));
    Lbl_Price->setText(one_decimal(AI.Total.Cost, "[원]"));
}

// Tests, saves and shows in that order, so Show keeps its earlier picture unless the new one was
// both decoded and stored.
bool TForm_AI_Gem::Image_Take(const std::vector<uint8_t>& Png, const String& File, QLabel* Show)
{
    if (Png.empty()) {
        Rx_Say(Txt_Gem_No_Image, QString(), "no image came from the AI service");
        return false;
    }
    QImage image;
    // The size is compared first, so data above 67108864 bytes never reaches the decoder. Naming
    // the format "PNG" makes the data be read as that format only, which suits the file name it is
    // saved under.
    if (qsizetype(Png.size()) > Image_Max_Bytes ||
        !image.loadFromData(reinterpret_cast<const uchar*>(Png.data()), qsizetype(Png.size()), "PNG")) {
        Rx_Say(Txt_Gem_Not_Picture, QString(), "what the AI service sent is no PNG picture");
        return false;
    }
    // QSaveFile replaces the target only in commit(), so a failed write leaves the earlier file as
    // it was. The received bytes are stored unchanged; the decoded image serves only for the test
    // and the display.
    QSaveFile f(QString::fromStdString(File));
    if (!f.open(QIODevice::WriteOnly) ||
        f.write(reinterpret_cast<const char*>(Png.data()), qint64(Png.size())) != qint64(Png.size()) ||
        !f.commit()) {
        Rx_Say(Txt_Gem_Not_Saved, QString::fromStdString(File), "cannot save " + File);
        return false;
    }
    Show->setPixmap(QPixmap::fromImage(image));
    return true;
}

// Runs the request, then saves the answer, parses it and starts the image request. The answer is
// saved before it is judged, so the layout file can hold an answer that was then refused.
void TForm_AI_Gem::Btn_TextClick()
{
    if (!Service_Ready())
        return;
    Busy(true);
    const String prompt = memo_text(GenTxt_Sys) + "\r\n\r\n" + "\\n\\n" + memo_text(GenTxt);
    TGem_Usage usage;
    const String answer = AI.Gen_Text(prompt, usage);
    Busy(false);
    if (answer.empty()) {
        // The last layout stays as it was: nothing came that could replace it.
        Usage_Report(usage);
        Rx_Say(Txt_Gem_No_Answer, QString(), "no answer from the AI service");
        return;
    }
    // The memo gets plain LF line ends; memo_text turns them back into CR LF when the file is
    // written below.
    MemoRx->setPlainText(
        QString::fromStdString(answer).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // Both names go back to their defaults, so a picture name from an earlier layout cannot carry
    // over to this one.
    Layout_File = "out.xml";
    Image_File = "out.png";
    {
        // The file is UTF-16 behind the byte order mark FF FE, with two bytes for each code unit,
        // hence the doubled size. A failed save is only reported: the steps below parse the answer
        // held in memory, not the file.
        QSaveFile f(QString::fromStdString(Layout_File));
        const std::u16string text = Utf8_To_Utf16(memo_text(MemoRx));
        if (!f.open(QIODevice::WriteOnly) || f.write("\xFF\xFE", 2) != 2 ||
            f.write(reinterpret_cast<const char*>(text.data()), qint64(text.size() * 2)) !=
                qint64(text.size() * 2) ||
            !f.commit())
            Rx_Say(Txt_Gem_Not_Saved, QString::fromStdString(Layout_File), "cannot save " + Layout_File);
    }
    Usage_Report(usage);

    TAI_xml_Parser layout;
    String error;
    // When Load_Text fails, the check is not run and error stays empty; that is how the lines
    // below tell broken markup from a layout that was refused.
    if (!layout.Load_Text(Utf8_To_Utf16(answer)) || !AI_Layout_Check(layout, error)) {
        if (error.empty())
            error = "its markup is broken";
        // A reply that is no page is not worth a paid image.
        Rx_Say(Txt_Gem_No_Layout, QString(), "the answer is no page layout: " + error);
        return;
    }
    // The layout's title becomes the image prompt: Btn_GenImgClick reads it from this memo, so it
    // has to be set before the call at the end.
    GenImg->setPlainText(QString::fromStdU16String(layout.Get_Title()));
    const String image = Utf16_To_Utf8(layout.Get_Image());
    // The name comes from the service and becomes a file here: only a plain PNG name is taken, and the
    // page built from this layout looks for the picture where it went.
    Image_File = AI_Layout_Image_File(image, true, Image_File);
    if (!image.empty() && Image_File != image)
        Rx_Say(Txt_Gem_Name_Refused, QString::fromStdString(Image_File),
               "the image name " + image + " is refused; the image goes to " + Image_File);
    // Busy(false) has already run, so the image request can set and clear the busy state for
    // itself.
    Btn_GenImgClick();
}

void TForm_AI_Gem::Btn_GenImgClick()
{
    if (!Service_Ready())
        return;
    Busy(true);
    const String prompt = memo_text(GenImg_Sys) + "\r\n\r\n" + memo_text(GenImg);
    TMemoryStream png;
    TGem_Usage usage;
    const bool ok = AI.Gen_Image(prompt, png, usage);
    Busy(false);
    // Clearing the stream drops whatever a failed request left in it, so Image_Take reports a
    // missing image and does not save a partial one.
    if (!ok)
        png.Clear();
    if (Image_Take(png.Bytes(), Image_File, ImgOut))
        Rx_Add(QStringLiteral("Saved ") + QString::fromStdString(Image_File));
    Usage_Report(usage);
}

// Image_File is only read here and the result goes to another file, so a further press starts
// again from the same source name and not from the last edit.
void TForm_AI_Gem::Btn_EdtImgClick()
{
    const QString file = QString::fromStdString(Image_File);
    if (!QFileInfo(file).isFile()) {
        Rx_Say(Txt_Gem_No_Edit_Image, QString(), "no image file " + Image_File + " to edit");
        return;
    }
    if (!Service_Ready())
        return;
    TMemoryStream input;
    QImage shown;
    // The size on disk is checked before the file is loaded, so an oversized one is never read
    // into memory. No format is named for the decoder, so here, unlike in Image_Take, any format
    // Qt recognises is accepted.
    if (QFileInfo(file).size() > Image_Max_Bytes || !input.LoadFromFile(Image_File) ||
        !shown.loadFromData(input.Memory(), qsizetype(input.Size()))) {
        Rx_Say(Txt_Gem_Edit_Unreadable, QString(), Image_File + " is no picture");
        return;
    }
    Busy(true);
    // The source is shown in ImgOut before the request, so that it stands beside the result, which
    // goes to ImgEdt.
    ImgOut->setPixmap(QPixmap::fromImage(shown));
    const String prompt = memo_text(EdtImg_Sys) + "\r\n\r\n" + memo_text(EdtImg);
    TMemoryStream png;
    TGem_Usage usage;
    const bool ok = AI.Edit_Image(prompt, input, usage, png);
    Busy(false);
    if (!ok)
        png.Clear();
    if (Image_Take(png.Bytes(), "edt.png", ImgEdt))
        Rx_Add(QStringLiteral("Save edt.png"));
    Usage_Report(usage);
}

// The label is filled from the client's total after the reset, so it shows what the client now
// holds.
void TForm_AI_Gem::Btn_ResetClick()
{
    AI.Cost_Reset();
    char s[64];
    std::snprintf(s, sizeof s, "%.3f[원]", AI.Total.Cost);
    Lbl_Price->setText(QString::fromUtf8(s));
}

bool TForm_AI_Gem::Layout_To_Editor()
{
    String error;
    std::vector<String> skipped;
    // OV turns null by itself when the canvas is destroyed, so a closed editor arrives here as a
    // null pointer and gets its own report line.
    if (!AI_Layout_To_Editor(OV.data(), Layout_File, Image_File, error, skipped)) {
        Rx_Say(OV ? Txt_Gem_No_Page_Layout : Txt_Gem_No_Editor, QString(), error);
        return false;
    }
    for (const String& name : skipped)
        Rx_Say(Txt_Gem_Image_Left_Out, QString::fromStdString(name),
               "the image " + name + " is left out of the page (refused name or no picture)");
    return true;
}
