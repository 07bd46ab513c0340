// The product editor's form: the category bar, the property column, the canvas with the layer place beside
// it, the top menu bar and, at the bottom, the page bar and the page strip. The main window creates it once,
// embeds it in its page "Editor" and drives the design files through it.
//
// The unit is split by topic: this file's .cpp holds the layout, creation, first activation and the
// palettes; _Files the design files, rendering, upload and cart; _Menu the top menu; _Pages the page bar,
// the page strip and the themes of a page.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStackedWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Classes.h"
#include "FileDialog.h"
#include "Forms.h"
#include "Graphics.h"
#include "Types.h"
#include "Unit_Editor_Files_Http.h"
#include "VCL_AI_Env.h"
#include "VCL_Btn.h"
#include "VCL_ColorRectPicker.h"
#include "VCL_DivIvivad.h"
#include "VCL_DivIvivad_Base_Text.h"
#include "VCL_DragDropImg.h"
#include "VCL_DragDrop_Comp.h"
#include "VCL_ImgList.h"
#include "VCL_ObjLayerList.h"
#include "VCL_ObjPreviews.h"
#include "VCL_PickerColor.h"
#include "VCL_PickerList.h"
#include "VCL_ProgressOSX.h"
#include "VCL_ScrollBar_Skin.h"
#include "VCL_ShellTree.h"
#include "VCL_SpinNum.h"
#include "VCL_TraceBarEx.h"
#include "_xSystem_Win_Forms.h"

class TForm_cDlg_Preview;
class TPhoto_Browser;

using TEditor_Strings = std::vector<String>;

// The fields of the shop's last Download command the editor reads.
struct TEditor_Command
{
    String URL;
    String FileName;
    String Opt1;
    String Opt2;
};

// The working folders the editor writes into (each ends with "/").
struct TEditor_Paths
{
    String Editor, Order, Temp, Cart, Font, Line, Symbol, Shape, Layout, Product, Icon, InfoGraph, Vector,
        BackGround, Photo;
};

// What the editor needs of the application above it. The main window fills these before the first
// activation; an empty hook does nothing and answers false or empty.
struct TEditor_Host
{
    std::function<bool()> Logged_In;
    std::function<TEditor_Command()> Command;
    // Parses the address a cart file carries again, refilling the fields of the last Download command; true
    // only when it is a Download command. Any other command is not run: a file cannot log in or save.
    std::function<bool(const String& URL)> Web_Cmd_Parse;
    std::function<void(const String& URL)> Set_Command_URL;
    // The address of the shop's size query.
    std::function<String()> Size_Query_URL;
    std::function<bool(const String& URL, TEditor_Strings& Lines)> Http_Get_Lines;
    // Sends a file to an upload address: the uploader's address up to the "/" of "/?", the "&"-separated
    // parts after "?" (cut at "&upload") as form fields.
    std::function<bool(const String& URL, const String& FileName)> Upload_File;
    // The resource catalogue: loads the index, gives a category's lines, builds a category's palette.
    std::function<void(const String& URL)> Res_Index_Load;
    std::function<TEditor_Strings(int Category)> Res_List;
    std::function<void(int Category, TImgList* Palette, const String& Folder, TColor Border, int Height,
                       const TEditor_Strings& Lines)>
        Res_Thumbs_Build;
    std::function<String()> Resources_URL;
    // Waits until the fonts unpacked ahead of the editor (on the host's worker) are in the Font folder; the
    // editor's font list is filled only after it. Unset: nothing was begun ahead, the list's fill unpacks.
    std::function<void()> Fonts_Wait;
    TProgressOSX* Progress = nullptr; // the main window's progress bar
};

// The most bytes a download of the drops may have: one page layout, one background or photo.
constexpr int64_t Editor_Layout_Max_Bytes = int64_t(64) << 20;
constexpr int64_t Editor_Picture_Max_Bytes = int64_t(256) << 20;

// The result of rendering a design for the save command.
struct TRender
{
    bool Rendered = false;
    String Design_File;
    String Target_File;
    TEditor_Strings Files; // temporary file "::" target file, one line per page
};

// The rows of the first activation's resource palettes.
struct TRes_Palette_Row
{
    const char* Log;
    int Category;
    int Fields;
    int Thumb;
    int Percent;
    const char* Caption;
    bool Index_File;
};
extern const std::array<TRes_Palette_Row, 10> Res_Palette_Rows;

// A captioned picture button of the editor's bars; Group 0 makes a push button.
TBtn* Editor_Button(QWidget* Parent, const char* Name, int W, int H, const char* Text, int Group = 0);

// The published settings the form gives its canvas when it places it: every value the canvas would
// otherwise keep from its own construction (rulers, information bar, guides, zoom selector, handle size,
// font cap, strip thumbnail size and the rest) set as the editor wants it.
void Canvas_Editor_Values(TDivIvivad& OV);

// Trimmed text; the trimmed pieces of a text split at a delimiter (one piece for a text without it).
String Editor_Trim(const String& Text);
TEditor_Strings Editor_Split(const String& Text, const String& Delimiter);

// The size the save command renders at: width 1000 and proportional height unless the shop's answer says
// "W" or "WxH" (any case of the x).
void Editor_Size_Parse(const TEditor_Strings& Answer, int32_t& Width, int32_t& Height);
// Target_File without extension + "_" + two-digit page number + extension.
String Editor_Page_Target(const String& Target_File, int Page);

class TForm_Editor : public TForm
{
public:
    explicit TForm_Editor(QWidget* Owner = nullptr);
    ~TForm_Editor() override;

    TEditor_Host Host;
    TEditor_Paths Paths;

    // Creation and the first activation.
    void FormCreate();
    void FormActivate();
    void FormDestroy();
    bool First_Activation_Pending() const { return First_Activation; }
    void Msg_Box(const String& Caption, const String& Text);
    bool Msg_YesNo(const String& Caption, const String& Text);
    void Category_Select(int N);
    void Win_Buttons_Hide();
    void Cart_Buttons_Show(int Hide);
    void Product_Style_Apply(int Style);
    void Page_Themes_Select(int Page);
    void Theme_Picker_Fill(const TEditor_Strings& List, int Fields, TPickerList* Picker, int Index);
    void OP_Body_Menu_TopResize();
    void OP_Bottom_MenuResize();
    void Theme_Change(TPickerList* Picker, int Index);

    // Design files, rendering, upload and cart.
    // True once a design was opened into the canvas and until the editor is emptied: only then is there an
    // order to send.
    bool Design_Held() const { return m_design_held; }
    // True when the customer stopped the last Design_Load's download with the loading dialog's stop button.
    bool Design_Stopped() const { return m_design_stopped; }
    // Opens a design file under the design-loading dialog. With a URL the design is first downloaded into
    // FileName (at most Max_Bytes) by the form's HTTP component, its progress on the dialog's bar and the
    // dialog's stop button able to end it; a failed or stopped download opens nothing. True when the design
    // is open.
    bool Design_Load(const String& FileName, const String& URL = String(), int64_t Max_Bytes = 0);
    bool Doc_Open(const String& FileName, const String& Product, uint8_t Mode, TProgressOSX* Progress);
    // Fails past Max_Bytes: a layout is held to Editor_Layout_Max_Bytes, a background or photo to
    // Editor_Picture_Max_Bytes.
    bool Http_Download_File(const String& URL, TProgressOSX* Progress, const String& Folder, String& Local,
                            int64_t Max_Bytes);
    // The form's HTTP component: every download of the editor's files, one at a time. Xfer_Progress is the
    // bar that shows the running transfer, nil when none; HTTPXferStatus moves it.
    VCL_XferHttp::THTTP* HTTP();
    TProgressOSX* Xfer_Progress = nullptr;
    void HTTPXferStatus(int32_t Bytes, int32_t Total);
    // Text, a blank, the percentage of Position in Max (absolute values, to the nearest whole number) and
    // "%", trimmed; empty when Max is 0.
    static QString Progress_Caption(const QString& Text, int64_t Position, int64_t Max);
    // One download of URL into FileName with the form's HTTP component, Progress (or nil) showing it; a
    // reply past Max_Bytes fails and leaves no file.
    bool Http_Get(const String& URL, const String& FileName, TProgressOSX* Progress, int64_t Max_Bytes);
    // Stops the download that runs, if any (the program is ending).
    void Http_Cancel();
    void Web_FileSave(TRender& Render);
    void Pages_Render_Files(TRender& Render, int32_t Width, int32_t Height, TProgressOSX* Progress);
    void Pages_Render_Preview(TBitmap* Bmp, TProgressOSX* Progress, int32_t Width);
    bool Web_FileUpload(const String& URL);
    void Editor_Reset();
    bool Cart_Save_File(const String& FileName);
    bool Cart_Open_File(const String& FileName);
    bool Cart_Load();
    void Btn_Menu_Cart_SaveClick();
    // The design copy's name for the save command.
    String Save_Design_Name(const String& Target_File) const;
    String Upload_Design_Name() const;

    // The form's parts other units and tests reach.
    QWidget* Op_Top_Header;
    QLabel *Lbl_Status, *Lbl_ImgCnt, *Lbl_ImgNeed, *Lbl_ImgTot;
    TBtn *Btn_Win_Minimize, *Btn_Win_Maximize, *Btn_Win_Close;
    QWidget* Op_Menu_00_Base;
    // The category buttons stand in a column that scrolls when the form is too low for all of them.
    QScrollArea* Op_Menu_Scroll;
    std::array<TBtn*, 13> Category_Buttons{};
    TBtn* Btn_Menu_14_Help;
    QStackedWidget* NB_Property;
    QWidget* Split_Body_Vert;
    QWidget* OP_Body_Menu_Top;
    QLabel *Lbl_AlbumTitle, *Lbl_Price_Sum, *Lbl_Price_Info;
    QWidget* Img_Back_UndoRedo;
    TBtn *Btn_Menu_Home, *Btn_Menu_Cart_Save, *Btn_Menu_Cart_Load, *Btn_Menu_Undo, *Btn_Menu_Redo,
        *Btn_Menu_LongLeg, *Btn_Menu_AniGif, *Btn_Menu_Retouch, *Btn_Menu_Thumbnail, *Btn_Menu_BGRemove,
        *Btn_Menu_Preview, *Btn_Menu_Order;
    QWidget* OV_Body_Edit;
    TDivIvivad* OV;
    QWidget* Pnl_Layer;
    QWidget* OP_Bottom;
    QWidget* OP_Bottom_Menu;
    TBtn *Btn_Page_Add, *Btn_Page_Del, *Btn_Page_Copy, *Btn_Page_Size, *Btn_Page_Prev, *Btn_Page_Next;
    QLabel* Lbl_Page_Info;
    TObjPreviews* Previews;
    // The palettes: IL_02_Frame on the object page, then the ten resource palettes in category order 3..12.
    TImgList* IL_02_Frame;
    std::array<TImgList*, 10> IL_Res{};
    std::array<TPickerList*, 10> PL_Res{};
    TBtn *Btn_Prop_BackGround_Image, *Btn_Prop_BackGround_Color;
    TFileDialog OpenDlg{false}, SaveDlg{true}, SaveDlg_Img{true};
    TTimer Timer_Refresh;
    TBitmap Doc_Thumb;
    TProgressOSX* Init_Progress = nullptr;
    // The fonts the first activation installed.
    TStringList Font_Faces;

    // ---- the layer panel (Unit_Editor_Layers) and the top menu's tools (Unit_Editor_Tools) ----
    // 1 expands the layer panel, 0 collapses it to its side picture; other modes do nothing.
    void Layer_Panel_Show(int Mode);
    void ObjLayerChange(TLayerChg LayerChange, const TLayerName& LayerName, int LayerSrcID, int LayerDstID,
                        bool Lock, bool Visible);
    void OVUndoRedo(int32_t Undo, int32_t Redo);
    void OVPopUp();
    void Btn_Menu_AniGifClick();
    void Btn_Menu_OrderClick();
    QWidget *Img_Layer_V, *Img_Layer_H;
    TObjLayerList* ObjLayer;
    // Where the GIF maker stands and is written when missing: the program's own folder.
    String Gif_Maker_Folder;
    // Shows the shop's order page for that many printable sides (the main window schedules the address).
    std::function<void(int32_t Sides)> OnOrder_Show;
    // The AI windows' results: Kind 0 drops the text as a new text object at the canvas centre, Kind 1 puts
    // the picture file there.
    void AI_Exec(const VCL_AI_Env::TAI_Exec_Param& Param);
    bool AI_Insert_Image(const String& FileName);
    // The main window's Home command (asks whether to drop the design, shows the shop's home page).
    std::function<void()> OnHome;
    // ---- the page bar (Unit_Editor_PageBar) ----
    void Btn_Page_AddClick();
    void Btn_Page_CopyClick();
    void Btn_Page_DelClick();
    void PreviewsSelect(int Page);
    void PreviewsSwapMove(TSwapMove SwapMove, int iSrc, int iTgt);
    void OVChange();
    // Renders the active page into that slot of the strip, selects the slot.
    void Page_Thumb_Update(int32_t Page);
    // Draws the strip's thumbnail of every page whose preview is blank (each page is shown in turn).
    void Pages_Thumbs_Fill_Blank();
    // Gives the current page a size in pixels and scales its objects; sizes below 1 change nothing.
    void Page_Size_Apply(int32_t Width, int32_t Height);
    // The most printable sides a design may have: the shop's limit, 99 without one.
    int32_t Page_Limit() const;
    std::function<int32_t()> OnPage_Limit;
    // ---- end of the layer panel, the tools and the page bar ----

    // ---- the selection and property panels (Unit_Editor_Props, Unit_Editor_Props_Text) ----
    // The property pages' controls and their handlers, the canvas's selection events; the activation adds
    // the installed faces to the font box.
    void Props_Build();
    void Props_Text_Build();
    void Props_Activate();
    // The canvas's selection and deletion; the page that fits the selection, filled from it.
    void OVSelect(QObject* Sender, const TSelectInfo& Info);
    void OVDelete(int32_t iObj, int32_t iPiP, TPxAttr Attr);
    void Selection_Show(const String& Hint, const TSelectInfo& Info);
    // Mode 0 object, 1 text, 2 retouch, others the icon page; a palette's name as hint wins.
    void Property_Page_Show(int Mode, const String& Hint);
    // A category button of the left bar pressed (1..13).
    void Category_Button_Click(int N);
    void Retouch_Apply(int32_t Obj, int32_t PiP);
    // The text page's font settings into an object record of the current document (no undo snapshot).
    void Text_Props_To_Obj(int32_t Page, int32_t Obj);
    void Text_Memo_Reset();
    // The memo's lines as the memo counts them: none for an empty memo, no line after a final break.
    TWideStrings Text_Memo_Lines() const;
    void Memo_Prop_Txt_TextChange();
    void Memo_Prop_Txt_TextClick();
    void Memo_Prop_Txt_TextExit();
    void Ed_Txt_HeightExit();
    void Btn_FontSize_Step(int Delta);
    void Text_Align_Click(TBtn* Button);
    // Sharpen slider moved by Part (left or right step button, thumb, bar) to Value: the preset it snaps to.
    static int Sharpen_Snap(TTraceBarBtn Part, int Value);
    void TB_Prop_Img_SharpenChange(int Value);
    void TB_Prop_Img_ZoomChange(int Value);
    void Retouch_Filter_Click(TBtn* Down);
    void Btn_Prop_Obj_ColorClick();
    void Btn_Prop_Obj_OutLineClick();
    void Btn_Prop_Obj_OutLine_ColorClick();
    void Btn_Prop_BackGround_ImageClick();
    void Btn_Prop_BackGround_ColorClick();
    // The colour dialog of the object page; answers false when cancelled. Tests may replace it.
    std::function<bool(TColor& Colour)> Color_Dialog_Execute;
    TColorRectPicker *CP_Prop_Obj_Color, *CP_Prop_Obj_OutLine_Color;
    TBtn *Btn_Prop_Obj_Color, *Btn_Prop_Obj_OutLine, *Btn_Prop_Obj_OutLine_Color;
    TTraceBarEx *TB_Prop_Obj_Alpha, *TB_Prop_Obj_OutLine_Alpha;
    QLabel* Lbl_Prop_Obj_Outline;
    QWidget* Pnl_OutLine;
    TSpinNum* SN_Prop_Obj_Outline_Width;
    QComboBox* CB_Prop_Txt_Font;
    QLineEdit* Ed_Txt_Height;
    TBtn *Btn_FontSize_Smaller, *Btn_FontSize_Larger, *Btn_Font_Bold, *Btn_Font_Italic, *Btn_Font_Underline,
        *Btn_Align_Left, *Btn_Align_Center, *Btn_Align_Right, *Btn_Text_VSpace_Inc, *Btn_Text_VSpace_Dec,
        *Btn_Text_Space_Reset;
    TPickerColor* PC_FontColor;
    QPlainTextEdit* Memo_Prop_Txt_Text;
    // Its click handler is the drop of a text object at the canvas centre.
    TBtn* Btn_Text_Add;
    TBtn *Btn_Prop_Img_ftr_NoEffect, *Btn_Prop_Img_ftr_Sepia, *Btn_Prop_Img_ftr_Gray,
        *Btn_Prop_Img_ftr_AutoFix, *Btn_RotateL, *Btn_RotateR, *Btn_Prop_Img_ftr_FlipH,
        *Btn_Prop_Img_ftr_flipV;
    TTraceBarEx *TB_Prop_Img_Brightness, *TB_Prop_Img_Sharpen, *TB_Prop_Img_Zoom, *TB_Prop_Img_Alpha,
        *TB_Prop_Img_Red, *TB_Prop_Img_Green, *TB_Prop_Img_Blue;
    QLineEdit* Ed_Img_Angle;
    double Img_Zoom_Ref = 1.0;
    bool Txt_Memo_Resetting = false;
    // ---- end of the selection and property panels ----
    // ---- the photo column (Unit_Editor_PhotoColumn) ----
    // Page "Obj_Menu_01_Photo": the folder tree over the sort and auto-fill buttons and the photo browser
    // that feeds the design. BrowserAll lists the folder the tree chose; units that see the canvas reach it
    // through Unit_Editor_PhotoBrowser.h. Its drags are the drops' work.
    QWidget* Op_LtMenu_Photo;
    TBtn* Btn_Load_Local;
    QStackedWidget *NB_UserPhoto, *NB_Browser;
    TShellTree* ShellTree;
    TScrollBar_Skin* Skin_ShellTree;
    QWidget* Split_Menu_Horz;
    QWidget* Op_Photo_Tools;
    TBtn *Btn_Sort_By_Name, *Btn_Sort_By_Date, *Btn_Xfer, *Btn_Retouch_Dir;
    TPhoto_Browser* BrowserAll;
    void Photo_Column_Build();
    void Photo_Column_Activate();
    void ShellTreeHistory();
    void Btn_Sort_By_NameClick();
    void Btn_Sort_By_DateClick();
    void Btn_XferClick(bool& Action);
    void OVImageList(const TStringList& ImageList);
    void BrowserAllHintPreview(TPoint XY, const String& FileName, bool Show);
    void Btn_Page_SizeClick();
    // The auto-correction flag of auto-fill and of photo drops: the hidden toggle in its down state.
    bool Retouch_Dir() const;
    // The property column takes widths from 220 to 380, the folder tree heights from 100; other sizes are
    // refused and false is returned.
    bool Column_Width_Set(int Width);
    bool Photo_Tree_Height_Set(int Height);
    // The hover pop-up of the browser's photos, made on first use.
    // ---- end of the photo column ----
    // ---- drops onto the canvas (Unit_Editor_Drops) ----
    // The drag in progress, written when a drag starts and read when it is dropped.
    TDragInfo Drag_Info;
    // The floating-picture drag of the palettes and the photo browser (made at the first activation) and
    // the file drops from the desktop onto the canvas.
    TDragDrop_Comp* Drag_Comp = nullptr;
    TDragDropImg* DragDrop = nullptr;
    void IL_02_FrameStartDrag(QObject* Sender, TDragObject*& DragObject);
    void IL_04_LineStartDrag(QObject* Sender, TDragObject*& DragObject);
    void IL_05_SymbolStartDrag(QObject* Sender, TDragObject*& DragObject);
    void IL_06_ShapeStartDrag(QObject* Sender, TDragObject*& DragObject);
    void IL_07_LayoutStartDrag(QObject* Sender, TDragObject*& DragObject);
    void IL_08_ProductStartDrag(QObject* Sender, TDragObject*& DragObject);
    void IL_09_IconStartDrag(QObject* Sender, TDragObject*& DragObject);
    void IL_10_InfographStartDrag(QObject* Sender, TDragObject*& DragObject);
    void IL_11_VectorStartDrag(QObject* Sender, TDragObject*& DragObject);
    void IL_12_BackGroundStartDrag(QObject* Sender, TDragObject*& DragObject);
    void IL_13_PhotoStartDrag(QObject* Sender, TDragObject*& DragObject);
    void BrowserAllStartDrag(TPhoto_Browser* Browser);
    // Every drag of the program's own controls is accepted over the canvas and the photo browser.
    void OVDragOver(QObject* Sender, QObject* Source, int X, int Y, bool& Accept);
    void BrowserAllDragOver(QObject* Sender, QObject* Source, int X, int Y, bool& Accept);
    // The drop of Drag_Info onto the canvas at canvas client pixels X, Y.
    void OVDragDrop(QObject* Sender, QObject* Source, int X, int Y);
    void Comp_Drop(TDragDrop_Info* Info, QWidget* Target, TPoint TargetXY);
    void Btn_Text_AddBtnClick();
    void AI_Insert_Text(const String& Text);
    // Files dropped from the desktop; Point is a screen point.
    void DragDropDropFile(TPoint Point, TStringList& Files, const String& CompName, int CompID);
    bool Layout_Download_Apply(const String& URL, TProgressOSX* Progress);
    // A PNG fetched into memory and decoded into Bmp; Bmp stays as it was when no PNG arrives.
    void Http_Download_Bitmap(const String& URL, TBitmap* Bmp);
    // The template-layout address for that many photos (at most 10).
    String Template_Layout_URL(int Count) const;
    // Layout_Build wires the palettes and the canvas; the first activation makes Drag_Comp and makes the
    // canvas the target of file drops.
    void Drops_Connect();
    void Drops_Activate();
    // A described drag reaches the canvas both through Drag_Comp and as the platform's drop; only the
    // first arrival acts.
    void Drop_Once(int X, int Y);
    bool Drop_Pending = false;
    TBitmap Drag_Picture;
    // ---- end of drops onto the canvas ----
    // ---- the photo tools, the preview and the activation's controls (Unit_Editor_Tools2) ----
    // The four photo tools: each window is made for one modal use and freed; the tools write their results
    // next to the photos they work on, never into the design.
    void Btn_Menu_LongLegClick();
    void Btn_Menu_RetouchClick();
    void Btn_Menu_ThumbnailClick();
    void Btn_Menu_BGRemoveClick();
    // Every page rendered 740 wide into one picture, shown in the preview window beside the host.
    void Btn_Menu_PreviewClick();
    // The captions of the canvas's pop-up menu from the language table; the index is remembered.
    void Captions_Apply(int Language);
    int Captions_Language() const { return m_language; }
    // What the first activation prepares of the controls around the canvas: the page strip's labels, the
    // photo column, the bar styles, the layer panel and the drag and drop.
    void Activate_Controls();
    void Tools2_Connect();
    // The text memo's skinned scroll bars, attached when the form is made.
    void Memo_Skin_Build();
    TScrollBar_Skin* Skin_Memo = nullptr;
    // The background-removal tool's folder and the address of its package (the configuration's).
    String Remover_Folder;
    std::function<String()> OnRemover_URL;
    // ---- end of the photo tools, the preview and the activation's controls ----

    // The palette and picker of a category code (3..12), nil for others.
    TImgList* Palette(int Category) const;
    TPickerList* Picker(int Category) const;

protected:
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void Layout_Build();
    // The category column's buttons and help button for the bar's height.
    void Category_Column_Layout();
    void Palettes_Build();
    void Menu_Build();
    void Pages_Build();
    void Layers_Build();
    void Menu_Tools_Connect();
    void Page_Bar_Connect();
    String Folder_Of(int Category) const;
    void Cover_Shade_Show();
    void Cover_Shade_Hide();
    void AI_Text_Fit_Page(TPxPage& Page, int32_t Obj);

    bool First_Activation = true;
    // The document model's decoding settings as the editor found them; its destruction gives them back.
    int32_t m_found_quick_scale = 1;
    uint8_t m_found_quick_decode = 1;
    bool m_design_held = false;
    bool m_design_stopped = false;
    String m_design_name; // the file name the open design came from, empty after a reset
    std::unique_ptr<VCL_XferHttp::THTTP, TEditor_Http_Free> m_http;
    bool m_ai_text_drop = false; // the text drop in progress carries an AI answer
    int m_language = 4;
    QWidget* m_shade = nullptr;
    TFreezeRecord m_freeze;
};

extern TForm_Editor* Form_Editor;
