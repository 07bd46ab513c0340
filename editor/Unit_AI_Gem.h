// The AI page generator: its window, and its hand-over to the canvas, where the layout file it wrote builds
// the current page.
#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <cstdint>
#include <vector>

#include "Forms.h"
#include "VCL_AI_Gemini.h"
#include "VCL_AI_XML.h"
#include "VCL_DivIvivad.h"
#include "VCL_MImages.h"

// What a layout may ask for, in pixels; beyond it the reply is taken as broken, not as a page.
constexpr int32_t AI_Layout_Max_Side = 10000;
constexpr int32_t AI_Layout_Max_Text = 2000;
constexpr int32_t AI_Layout_Min_Pos = -AI_Layout_Max_Side, AI_Layout_Max_Pos = 2 * AI_Layout_Max_Side;

// True when every size, position and colour of the layout can be built; otherwise Error says which.
bool AI_Layout_Check(const VCL_AI_XML::TAI_xml_Parser& Layout, String& Error);

// The file an image element of the layout is built from: its own name when that is a plain PNG name of
// the current folder (the only names the generator saves under); otherwise FirstImage for the first image
// element, where the generator saved the picture it drew for it in place of the refused name, and nothing
// (empty) for the others.
String AI_Layout_Image_File(const String& Name, bool First, const String& FirstImage);

// Reads the layout file and, when it is sound, sets the canvas's current page to its size and colour and
// adds its texts and images in order (image files as AI_Layout_Image_File gives them); other elements are
// skipped. Without a canvas nothing is done (false); a file that is missing, malformed or asks for absurd
// sizes leaves the page untouched and returns false with Error set. Images left out because their name
// is refused or their file cannot be read are listed in Skipped, the page being built without them.
bool AI_Layout_To_Editor(TDivIvivad* OV, const String& LayoutFile, const String& FirstImage, String& Error,
                         std::vector<String>& Skipped);

// The page generator: asks the cloud service for a page layout, has it draw and edit the page's image,
// and builds the page on the editor's canvas. The layout and image files are relative to the current
// folder and stay there.
// Language-table lines of the window's reports: each says what the customer can do.
enum : int32_t
{
    Txt_Gem_No_Answer = 610,
    Txt_Gem_Not_Saved = 611,
    Txt_Gem_No_Layout = 612,
    Txt_Gem_Name_Refused = 613,
    Txt_Gem_No_Image = 614,
    Txt_Gem_Not_Picture = 615,
    Txt_Gem_No_Edit_Image = 616,
    Txt_Gem_Edit_Unreadable = 617,
    Txt_Gem_No_Page_Layout = 618,
    Txt_Gem_Image_Left_Out = 619,
    Txt_Gem_No_Editor = 620
};

class TForm_AI_Gem : public TForm
{
public:
    explicit TForm_AI_Gem(QWidget* owner = nullptr);
    ~TForm_AI_Gem() override;

    // #1: the layout request; an answer that reads as a sound layout names the image request and goes on
    // with #2 by itself.
    void Btn_TextClick();
    // #2: the image request, saved under the image file name.
    void Btn_GenImgClick();
    // #3: the saved image edited into "edt.png".
    void Btn_EdtImgClick();
    void Btn_ResetClick();
    void Btn_ProcClick() { Layout_To_Editor(); }
    // Builds the canvas's current page from the layout file; false (with the reason in MemoRx) when there
    // is no canvas or the layout cannot be built.
    bool Layout_To_Editor();
    // Adds Text as a new line to MemoRx.
    void Rx_Add(const QString& Text);
    // A report from the language table (then Name, when given) in MemoRx; Detail goes to the log.
    void Rx_Say(int32_t Text, const QString& Name, const String& Detail);

    // The editor's canvas, set by the main window; it may go away before this window does.
    QPointer<TDivIvivad> OV;
    String Layout_File = "out.xml";
    String Image_File = "out.png";

    QPlainTextEdit *GenTxt_Sys, *GenTxt, *GenImg_Sys, *GenImg, *EdtImg_Sys, *EdtImg, *MemoRx;
    QLabel *ImgOut, *ImgEdt, *Lbl_Price;
    TMImages* Ani;
    QPushButton *Btn_Text, *Btn_GenImg, *Btn_EdtImg, *Btn_Reset, *Btn_Proc;
    VCL_AI_Gemini::TAI_Gemini AI;

private:
    // False, with the reason in MemoRx, while the service's address or key is not set.
    bool Service_Ready();
    void Busy(bool On);
    void Usage_Report(const VCL_AI_Gemini::TGem_Usage& Usage);
    // Checks a PNG the service sent, saves it over File and shows it; false with the reason in MemoRx.
    bool Image_Take(const std::vector<uint8_t>& Png, const String& File, QLabel* Show);
};
