// The editor canvas: one control that shows the active page of Doc_Current at a zoom, draws it into a back
// buffer (the view bitmap) and copies that to the screen, and offers the pop-up menu of the thing under the
// pointer. Its working state lives in the document model's records (the document, the view record), which
// it reads and writes in place; everything runs on the user-interface thread.
//
// The unit is split by topic: this file's .cpp holds state, properties and construction; _Paint the paint
// pipeline and the pop-up menu; _View the drawing steps of one redraw; _Draw the objects and page rendering.
#pragma once

#include <QComboBox>
#include <QMenu>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Classes.h"
#include "Controls.h"
#include "Forms.h"
#include "Graphics.h"
#include "Qvr_File.h"
#include "ScrollBar.h"
#include "VCL_DivIvivad_Base.h"
#include "VCL_DivIvivad_Base_Comp.h"
#include "VCL_DivIvivad_Base_Geo.h"
#include "VCL_DivIvivad_Base_Hit.h"
#include "VCL_DivIvivad_Base_Ops.h"
#include "VCL_JpegTurbo.h"
#include "VCL_ObjFileDB.h"
#include "VCL_ObjPreviews.h"
#include "VCL_ScrollBarEx.h"
#include "VCL_TraceBarBase.h"
#include "_xSystem_Win.h"
#include "_xTypes.h"

class QAction;
class QLabel;
class TProgressOSX;
class TObjLayerList;

// What the canvas and the editor's panels tell each other, on the interface thread.
extern int32_t Doc_Last_Inserted; // index of the last image object the canvas created; -1 for none
extern bool Txt_Memo_Filling;     // set while a selection copies its text into the editor's memo
extern bool Txt_Memo_Skip_Change; // the memo's next change leaves the text object alone

enum TEditOption : uint8_t
{
    eoCopy,
    eoPaste,
    eoUndo,
    eoRedo,
    eoTitleLock,
    eoReadOnly
};
// A set of TEditOption: bit n is option n.
using TEditOptions = uint8_t;
constexpr TEditOptions eoSet(TEditOption o)
{
    return TEditOptions(1u << o);
}

enum TEventType : uint8_t
{
    etInfo,
    etKeyBoard,
    etMouse,
    etResize,
    etScroll,
    etZoom,
    etSyncAct,
    etDebug,
    etReserved,
    etMouseState
};
enum TZoomUI : uint8_t
{
    zuNone,
    zuCombo,
    zuTrace
};
enum THintSize : uint8_t
{
    hsLarge,
    hsSmall,
    hsNone
};

#pragma pack(push, 1)
struct TZoomInfo
{
    TZoomStyle ZoomStyle;
    float Zoom; // percent
};
#pragma pack(pop)

// What OnSelect reports of the selected object and window, or of the page.
struct TSelectInfo
{
    TPxAttr Attr = paNone;
    String Name, Hint;
    TSelRgn SelRgn = srNone;
    int32_t iObj = -1, iPiP = -1;
    TPxLock Lock = plLockNone;
    bool Include_Imgs = false;
    TColor OColor = 0;
    float OAngle = 0;
    bool LShow = false;
    float LWidth = 0;
    TColor LColor = 0;
    TColor FontColor = 0;
    String FontName;
    float FontHeight = 0;
    uint8_t FontStyles = 0;
    TPxTextAlign TextAlign = ptaLeft;
    std::u16string Text;
    TPxEfts Efts{};
    TPxPageAttr AttrPage = ppaNone;
};

// The running view gesture: touch rotation first, then the pan and zoom of the view.
struct TViewGesture
{
    int32_t RotaCount = 0;
    int32_t RotaX = 0, RotaY = 0;
    float SavedSnapAngle = 0;
    uint8_t Pan = 0;
    uint8_t Zoom = 0;
    TFloatPoint StartPt{}, CurPt{};
    TFloatPoint DocPt{}; // the document point under StartPt
    float StartZoom = 100;
    float Factor = 1;
    TFloatRect StartVisible{};
};

// The bitmaps of the view record: the back buffer, a scratch bitmap, four 7 x 7 patterns (kinds 1..3 the
// shadow corners at top right, bottom right and bottom left) and one more 7 x 7 bitmap.
struct TViewBitmaps
{
    TBitmap View;
    TBitmap Scratch;
    TBitmap Pattern[4];
    TBitmap Spare;
};

// What Doc_Check found, per page.
struct TDocCheck
{
    int32_t PageCount = 0;
    int32_t Empty[Doc_Max_Pages] = {};
    int32_t Missing[Doc_Max_Pages] = {};
    int32_t PagesEmpty = 0;
    int32_t PagesMissing = 0;
};

// The sources of one auto-fill run.
struct TFillSource
{
    std::vector<String> List;
    int32_t Index = 0;
};

extern const char* const Fill_Agent_Name;

// Loads a PNG resource and, when asked, premultiplies its colours by their alpha. False, with Bmp as it was,
// when the resource is missing.
bool Canvas_Load_Png(TBitmap*& Bmp, const char* Name, bool Premultiply);
// A bitmap resource as a 24-bit bitmap.
bool Canvas_Load_Bmp(TBitmap*& Bmp, const char* Name);

// The pixel size of the bounds of a window's frame quad on the target (the canvas, or the output page).
TFloatPoint PiP_Screen_Size(const TPxView& View, const TPxPiP& PiP, uint8_t Output, float Dpi);

// The pieces the information bar writes side by side (the first in bold): the title, the placed photos, the
// needed ones and, only when photos are missing, how many.
QStringList Doc_Info_Pieces(int32_t Placed, int32_t Needed);

// The fixed entries of the zoom combo, top to bottom; the last one is fit.
extern const char* const Zoom_Combo_Items[14];
// A number from a text that keeps only digits, ".", "-" and "+"; 0 when nothing readable is left.
float Zoom_Text_Value(const QString& Text);

// Visibility of the pop-up menu's items by what lies under the pointer.
struct TPopupShow
{
    bool Delete, Retouch, FitFrame, FitPage, Front, Back, Copy, ActAs;
};
// The menu's row for a hit region and, for an object, its kind.
TPopupShow Popup_Items_For(TSelRgn Region, TPxAttr Attr);

class TDivIvivad : public QWidget
{
public:
    explicit TDivIvivad(QWidget* Owner = nullptr);
    ~TDivIvivad() override;

    // Published properties.
    int32_t DPIWarning = 50;
    bool DocModified = false;
    TDocVersion DocVerSave = dvVer_31; // stored only; saving always writes the current version
    TEditOptions EditOptions = 0;
    bool ExportPSD = false;
    bool FloatingBmp = true;
    bool FloatingPiP = true;
    float FontHeightMax = -1;
    bool FrameEdit = true;
    bool PiPResize = false;
    int32_t PreviewDim = 300;
    bool ProtectBKGnd = false;
    bool RetouchVirtual() const { return m_retouch_virtual; }
    void SetRetouchVirtual(bool Value);
    int32_t SnapAngle = 15;
    int32_t SnapMove = 1;
    bool RotateCenter = false;
    TUnit RulerUnit() const { return m_ruler_unit; }
    void SetRulerUnit(TUnit Value);
    bool ShowCtrlPt = true;
    bool ShowCtrlMenu = true;
    bool ShowPreviewMode = false;
    bool ShowDocInfo() const { return m_show_doc_info; }
    void SetShowDocInfo(bool Value);
    bool ShowGuide = true;
    THintSize ShowHintSize = hsLarge;
    bool ShowImageErr() const { return m_show_image_err; }
    void SetShowImageErr(bool Value);
    bool ShowImgMCover = true;
    bool ShowImgMPiP = true;
    bool ShowImgMProp() const { return m_show_img_m_prop; }
    void SetShowImgMProp(bool Value);
    bool ShowPopUpMenu = true;
    bool ShowPropBtn = true;
    bool ShowPropBtnText = false;
    bool ShowProtected = true;
    bool ShowBackPattern = false;
    bool ShowBarCode = false;
    bool ShowPageShadow = true;
    bool ShowRuler() const { return m_show_ruler; }
    void SetShowRuler(bool Value);
    bool ShowShadow = true;
    bool SmartHelp = false;
    bool SmartRender = true;
    bool SoundEffect = true;
    bool SyncAct = false;
    TsbrUIStyle UIScrollBar() const { return m_ui_scroll_bar; }
    void SetUIScrollBar(TsbrUIStyle Value);
    TUIDevice UIDevice() const { return m_ui_device; }
    void SetUIDevice(TUIDevice Value);
    TJpegTOrient JpegOrient() const { return m_jpeg_orient; }
    void SetJpegOrient(TJpegTOrient Value);
    TXferImg XferImg = xiSwap;
    QComboBox* ZoomCombo() const { return m_zoom_combo; }
    TTraceBarBase* ZoomTrace() const { return m_zoom_trace; }
    TZoomUI ZoomUI() const { return m_zoom_ui; }
    void SetZoomUI(TZoomUI Value);
    TZoomStyle ZoomStyle() const { return m_zoom_style; }
    void SetZoomStyle(TZoomStyle Value);
    TVendor Vendor = TVendor(0);
    TColor ColorDocTxt = clBlack;
    TColor ColorDocTxtHlp = 0x00D2FF;
    int32_t InxObj = -1;
    int32_t InxPiP = -1;
    bool OptBackGroundPopUp = true;
    String FileName = "pelworth01.qvr";
    // The colour around the page without the back pattern.
    TColor Color = clBtnFace;

    // Published events; each is raised only when assigned.
    std::function<void(TEventType meType, float meFloat, const String& meStr)> OnMsgEvent;
    std::function<void(QObject* Sender, const TSelectInfo& Info)> OnSelect;
    std::function<void(int32_t iObj, int32_t iPiP, TPxAttr Attr)> OnDelete;
    std::function<void(int32_t idImg, TBitmap* Bmp, TBitmap* OMsk)> OnEdit;
    std::function<void(QObject* Sender)> OnSelNotify;
    std::function<void(int32_t Page)> OnChange;
    std::function<void(const TStringList& ImageList)> OnImageList;
    std::function<void(QObject* Sender, int32_t ImgCnt, int32_t ImgTot)> OnImageStatus;
    std::function<void(QObject* Sender)> OnDocInfo;
    std::function<void(int32_t iObj)> OnPngEditor;
    std::function<void(const TZoomInfo& ZoomInfo)> OnZoomChange;
    std::function<void(const String& DebugMsg)> OnDebugMsg;
    std::function<void(QObject* Sender)> OnPopUp;
    std::function<void(QObject* Sender, int32_t Undo, int32_t Redo)> OnUndoRedo;

    // State and small operations.
    // Mode 0 repaints later, 1 at once; both mark the view bitmap dirty. Other values do nothing.
    void Redraw(uint8_t Mode);
    void Sound_Play(uint8_t Kind);
    // Plays the kind 50 ms later; a second call within that time replaces the kind and restarts the wait.
    void Sound_Later(uint8_t Kind);
    void Msg_Event(TEventType Kind, float Value, const String& Text);
    void Debug_Msg(const String& Text);
    void Input_Block(bool Flag) { m_input_block = Flag; }
    bool Input_Blocked() const { return m_input_block; }
    void View_Set_Size(int32_t Width, int32_t Height);
    void Image_List_Report();
    void FileDB_Dump();
    void Undo_Reset() { Doc_Undo_Reset(); }
    void VScroll_Change(QObject* Sender, TScrollCode Code, int& Pos);
    void HScroll_Change(QObject* Sender, TScrollCode Code, int& Pos);
    // The document's image store, owned by the canvas.
    TObjFileDB* FileDB() const { return m_file_db.get(); }
    TScrollBarEx* VScroll() const { return m_vbar; }
    TScrollBarEx* HScroll() const { return m_hbar; }
    void Self_Resize();
    // The zoom in percent of the view record; setting repaints and, with the focus, refocuses.
    float Zoom_Get() const { return m_view.Zoom; }
    void Zoom_Set(float Zoom);
    void Zoom_Combo_Change();
    void Zoom_Trace_Change(int32_t Value);
    void Zoom_Status_Show(float Zoom);
    void Zoom_Combo_Fill();

    // The paint pipeline and the pop-up menu.
    void Paint_View(TPxView& View);
    void Popup_Prepare(int32_t Page, int32_t Obj, int32_t PiP);
    void Popup_Items(const TPopupShow& Show);
    void Popup_Show(QPoint CanvasPt);
    // The right-button press on a hit: prepares the captions, sets the rows (a window becomes the
    // selection first) and opens the menu; false, with nothing shown, where the menu does not open.
    bool Popup_For_Hit(const TPxHit& Hit, QPoint CanvasPt);
    // What the menu holds: eleven entries (Png Editor is made but never added).
    QMenu* PopupMenu() const { return m_popup; }
    QAction *PM_Delete, *PM_Retouch, *PM_Edit, *PM_FitFrame, *PM_FitPage, *PM_BringFront, *PM_SendBack,
        *PM_CopyObject, *PM_PngEditor, *PM_Separator, *PM_ActAs, *PM_Property;
    void PM_Act_As_Click();
    void PM_Fit_Page_Click();

    void PM_Delete_Click();
    void PM_Retouch_Click();
    void PM_Fit_Frame_Click();
    void PM_Front_Click();
    void PM_Back_Click();
    void PM_Copy_Click();
    void PM_Property_Click();

    // View drawing steps of one redraw.
    void Back_Prepare(TPxView& View);
    void Back_Fill_Rect(TBitmap* Bmp, const TRect& R);
    void Page_Fill(TBitmap* Bmp, const TFloatRect& PageRect, const int32_t (&Guides)[13],
                   const TPxPageColors& Colors, TPxPageAttr Kind);
    void Page_Draw(TPxView& View);
    void Outside_Draw(TPxView& View);
    void Rulers_Draw(TPxView& View);
    void Protect_Draw(TPxView& View);
    void Touch_Tab_Draw(TPxView& View);
    void Border_Draw(TPxView& View);
    void Guides_Draw(TPxView& View);
    void Zoom_UI_Place();
    void Scroll_Bars_Place(TPxView& View);
    // The screen area the owned controls cover, left out when the view bitmap is copied.
    QRegion Controls_Clip() const;
    void Zoom_Icon_Draw(TPxView& View);
    void Doc_Info_Draw(TPxView& View);
    // Photo frames of a page and of the document (shapes one each, frames their windows 1..n) and how many
    // hold a photo.
    static void Page_Image_Stats(const TPxPage& Page, int32_t& Filled, int32_t& Frames);
    static void Image_Count(const TPxDoc& Doc, int32_t& Filled, int32_t& Frames);
    void Spring_Draw(TPxView& View);
    void Barcode_Draw(TPxView& View);
    void Fold_Shadow_Draw(TPxView& View);
    // Draws a picture into a quadrilateral of the page given in inches.
    void Decal_Draw(TBitmap* Bmp, TBitmap* Picture, const TPxQuad& QuadInch, TPxView& View, float Dpi,
                    uint8_t Output);

    // Object drawing.
    void Obj_Draw(TBitmap* Bmp, TProgressOSX* Progress, TPxView& View, TPxObj& Obj, int32_t Index, float Dpi,
                  uint8_t Output, uint8_t Release, const String& Prefix = String());
    void Obj_Draw_Image(TBitmap* Bmp, TProgressOSX* Progress, TPxView& View, TPxObj& Obj, int32_t Index,
                        float Dpi, uint8_t Output, uint8_t Release);
    void Obj_Draw_Frame(TBitmap* Bmp, TProgressOSX* Progress, TPxView& View, TPxObj& Obj, int32_t Index,
                        float Dpi, uint8_t Output, uint8_t Release, const String& Prefix);
    void Cell_Badge_Draw(TBitmap* Bmp, TPoint Centre, int32_t Number);
    // Renders a page at a resolution into Bmp (resized to the page), with progress when a bar is given.
    // Release 1 frees each object's decoded photos after drawing it; the page on the canvas keeps them (0).
    void Page_To_Bitmap(TBitmap* Bmp, TProgressOSX* Progress, TPxView& View, TPxPage& Page, float Dpi,
                        const String& Prefix, uint8_t Release = 1);
    // A new mask entry of the image store from a 32-bit bitmap with alpha; its ID.
    int32_t Mask_Add(TBitmap* Bmp);
    void Obj_Draw_Shape(TBitmap* Bmp, TProgressOSX* Progress, TPxView& View, TPxObj& Obj, int32_t Index,
                        float Dpi, uint8_t Output, uint8_t Release);
    // Decodes the window's photo from the store at a size when it has an image and no photo yet.
    void PiP_Decode(TPxPiP& PiP, TFloatPoint Size);

    // The view record and its bitmaps, the pictures and the hit-test sizes.
    TPxView& View() { return m_view; }
    TViewBitmaps& View_Bitmaps() { return m_bmps; }
    bool Dirty() const { return m_dirty; }
    bool Focused_Flag() const { return m_focus; }
    float Insert_Scale() const { return m_insert_scale; }
    const TViewGesture& Gesture() const { return m_gesture; }
    TViewGesture& Gesture() { return m_gesture; }
    bool Zoom_Fit_Pending() const { return m_zoom_fit_pending; }
    // The selected window's photo on the canvas as last drawn; corner 1 is the photo's resize handle.
    const TPxQuad& PiP_Quad() const { return m_pip_quad; }
    uint8_t Guide_Flags() const { return m_guide_flags; }
    void Set_Guide_Flags(uint8_t Flags) { m_guide_flags = Flags; }
    // Raised with the clip number each time a sound is played (a trace of what the user heard).
    std::function<void(uint8_t Clip)> OnSoundClip;

    // Document and page operations (_Doc).
    bool Undo_Push();
    // Direction 0 back, 1 forward.
    bool Undo_Pop(uint8_t Direction);
    bool Undo() { return Undo_Pop(0); }
    bool Redo() { return Undo_Pop(1); }
    // Mode 1 resets the undo ring. NoLoad leaves the page's photos undecoded.
    void Page_Show(int32_t Index, bool NoLoad, uint8_t Mode, TProgressOSX* Progress = nullptr,
                   QLabel* Label = nullptr);
    bool Page_Prev(TProgressOSX* Progress = nullptr);
    bool Page_Next(TProgressOSX* Progress = nullptr);
    int32_t Page_Current() const;
    TPxPageAttr Page_Current_Kind() const;
    TPxPageAttr Page_Kind(int32_t Index) const;
    int32_t Page_Count(int32_t Mode) const;
    // All zero outside 0..99.
    void Page_Size_Get(int32_t Index, uint8_t& Unit, float& Width, float& Height, float& Dpi) const;
    void Page_Back_Color(int32_t Index, TColor Colour);
    bool Page_Add(TObjPreviews* Strip);
    bool Page_Copy(TObjPreviews* Strip, int32_t Index);
    bool Page_Insert_After(const TPxPage& Page, int32_t Index, const TBitmap& Thumb, TObjPreviews* Strip);
    bool Page_Delete(int32_t Index);
    bool Page_Swap(int32_t A, int32_t B);
    bool Page_Move(int32_t From, int32_t To);
    // Page 1 of another design file into Page; False for missing files, unknown magics and the versions
    // without a header reader here (before v2.0, and v3.0).
    bool Doc_Read_Page(const String& FileName, TPxPage& Page);
    bool Page_Apply_Layout(int32_t Index, const TPxPage& Layout);
    // Image IDs of the page's photo windows in object order, at most 10,501.
    static void Page_Collect_Images(const TPxPage& Page, std::vector<int32_t>& IDs);
    void Page_Refill_Frames(TPxPage& Page, const std::vector<int32_t>& IDs);
    void Page_Render(int32_t Index, TProgressOSX* Progress, const String& Text, TBitmap* Bmp, float Dpi);
    void Page_Thumb(TPoint Size, TBitmap*& Bmp);
    void Doc_Thumb_Render(int32_t Box, TBitmap* Bmp);
    // The product fields of the vendor block from the product's session lines.
    void Doc_Product_Info();
    // False when the file could not be written completely (the old file is then untouched).
    bool Doc_Save(const String& FileName, TObjPreviews* Strip, bool WithImages, TProgressOSX* Progress,
                  uint8_t Compression);
    bool Doc_Load(const String& FileName, TBitmap* Thumb, uint8_t Mode, uint8_t& Status, int32_t Reserved,
                  TProgressOSX* Progress, TObjPreviews* Strip);
    void Doc_New(bool Show);
    bool Doc_Is_Empty() const;
    void Images_Clear_All(TProgressOSX* Progress, bool Feedback);
    void Page_Remove_Images(TPxPage& Page, bool Feedback);
    void Doc_Props_Get(uint8_t& ProductCode, int32_t& Width, int32_t& PageCount, uint8_t& Unit,
                       int32_t& Height) const;
    void Doc_Header_Get(TPxVendor& Vendor) const;
    void Doc_Header_Set(const TPxVendor& Vendor);
    void Doc_Protect_Get(String& Text, uint8_t& Flag1, uint8_t& Flag2) const;
    int32_t Image_Add_File(const String& FileName, bool& HasMask, TPxFrameWins& Wins, TBitmap*& Mask,
                           TBitmap*& Bmp);
    int32_t Image_Add_Stream(TStream& Stream, const String& Name, bool& HasMask, TPxFrameWins& Wins,
                             TBitmap*& Mask, TBitmap*& Bmp);
    void Image_Release(int32_t ID);
    // The view record for a page: its size, zoom 100 %, the page seen whole.
    void View_Set_Page(const TPxPage& Page);
    // OnUndoRedo with the ring's undo and redo counts.
    void Undo_Report();

    // Content insertion (_Insert). Points are canvas pixels; a cell of 1 or more names one window of a
    // multi-window frame.
    int32_t Obj_Add_At(TPxPage& Page, TPoint Point, const TPxObj& Template);
    bool Bmp_Insert(TPxPage& Page, TPoint Point, bool AutoCorrect, const TPxFrameWins& Wins, int32_t ID,
                    TFloatPoint Size, TBitmap* Mask, TBitmap* Bmp, int32_t Cell);
    bool Bmp_Insert_Obj(TPxPage& Page, int32_t Obj, bool AutoCorrect, const TPxFrameWins& Wins, int32_t ID,
                        TFloatPoint Size, TBitmap* Mask, TBitmap* Bmp, int32_t Cell);
    int32_t Cell_Hit_Fill(TPxPage& Page, TFloatPoint DocPt, int32_t ID, TBitmap* Bmp, int32_t Cell,
                          int32_t Obj);
    bool Image_File_Insert(TPxPage& Page, TPoint Point, int32_t Reserved, bool AutoCorrect,
                           const String& FileName, int32_t Cell);
    bool Image_File_Insert_Obj(TPxPage& Page, int32_t Obj, int32_t Reserved, bool AutoCorrect,
                               const String& FileName, int32_t Cell);
    bool Image_ID_Place(TPxPage& Page, TPoint Point, int32_t ID, int32_t Cell);
    void Insert_Scale_Set(float Scale) { m_insert_scale = Scale; }
    // The built-in sample photo 1..3.
    bool Sample_Insert(TPxPage& Page, TPoint Point, int32_t Number, int32_t Cell);
    // The page background from a picture; a record with windows makes it a frame.
    bool Back_Image_Set(TPxPage& Page, const String& FileName, const TPxFrameWins& Wins);
    bool Back_Insert(TPxPage& Page, TBitmap* Bmp, TPxLock Lock, bool AutoCorrect, const TPxFrameWins& Wins,
                     int32_t ID, TFloatPoint Size);
    // The AI page generator's page size, pictures and texts, in pixels of the page's resolution.
    void AI_Page_Setup(TFloatPoint SizePx, TColor Colour);
    bool AI_Image_Add(TFloatPoint CornerPx, TFloatPoint SizePx, const String& FileName);
    void AI_Text_Add(TFloatPoint PosPx, TColor Colour, const std::u16string& Text, uint8_t Style,
                     float SizePt);
    // The photo entry of drops and auto-fill; with SyncAct the windows of the same size all take it.
    void Photo_Place(TPxPage& Page, TPoint Point, int32_t Reserved, bool AutoCorrect, const String& FileName,
                     int32_t Cell);
    // The document point under a canvas point, in the view's unit.
    TFloatPoint Canvas_To_Doc(TPoint Point) const;

    // Insertion steps shared by the entries above.
    void Window_Filled(TPxPage& Page, int32_t Obj, int32_t W, TFloatPoint DocPt, int32_t ID, TFloatPoint Size,
                       bool AutoCorrect);
    bool New_Image_Object(TPxPage& Page, TFloatPoint DocPt, const TPxFrameWins& Wins, int32_t ID,
                          TFloatPoint Size, TBitmap* Mask, TBitmap* Bmp, bool AutoCorrect);
    bool Image_File_Insert_Common(TPxPage& Page, TPoint Point, int32_t Obj, bool AutoCorrect,
                                  const String& FileName, int32_t Cell);

    // Object operations (_Objects). Invalid indices and wrong kinds do nothing.
    void Obj_Color(int32_t Obj, TColor Colour);
    void Obj_Alpha(int32_t Obj, uint8_t Alpha);
    void Obj_Outline(int32_t Obj, uint8_t Shown);
    // An outline colour without full alpha is stored with alpha 254.
    void Obj_Outline_Color(int32_t Obj, TColor Colour);
    void Obj_Outline_Width(int32_t Obj, float Width);
    void Obj_Outline_Alpha(int32_t Obj, uint8_t Alpha);
    void Text_Font_Name(int32_t Obj, const String& Name);
    void Text_Font_Color(int32_t Obj, TColor Colour);
    // FontHeightMax caps the size when it is above 0.
    void Text_Font_Size(int32_t Obj, float Size);
    void Text_Line_Space_Set(int32_t Obj, float Value);
    void Text_Char_Space_Set(int32_t Obj, float Value);
    void Text_Line_Space_Add(int32_t Obj, float Delta);
    void Text_Char_Space_Add(int32_t Obj, float Delta);
    void Text_Set(int32_t Obj, const TPxWStr& Text);
    // Flag 0 clears, 1 sets the style bit; other values leave it.
    void Text_Bold(int32_t Obj, uint8_t Flag) { Text_Style_Bit(Obj, pfsBold, Flag); }
    void Text_Italic(int32_t Obj, uint8_t Flag) { Text_Style_Bit(Obj, pfsItalic, Flag); }
    void Text_Underline(int32_t Obj, uint8_t Flag) { Text_Style_Bit(Obj, pfsUnderline, Flag); }
    void Text_Align(int32_t Obj, TPxTextAlign Align);
    bool Obj_Alpha_Get(int32_t Obj, int32_t PiP, uint8_t& Alpha);
    bool Cell_Angle_Get(int32_t Obj, int32_t PiP, int32_t& Angle);
    void Obj_Layer_State(int32_t Obj, uint8_t Lock, uint8_t Visible);
    void Obj_Select(int32_t Obj);
    void Select_None();
    // OnSelect for an object and window, or for the page when both are -1.
    void Select_Notify(int32_t Page, int32_t Obj, int32_t PiP);
    // One row per object of the current page, each with the object alone on light grey, centred in an icon
    // of that size on the background colour; the selected object's row is selected without a report.
    void Layers_Fill(TPoint IconSize, TObjLayerList* List, TColor Background);
    void Cell_Retouch(int32_t Obj, int32_t PiP, const TPxEfts& Efts);
    // Direction 0 a quarter turn left, 1 right.
    void Cell_Rotate(int32_t Obj, int32_t PiP, uint8_t Direction);
    // Sets the window image's alpha from the mask's red channel and stores the mask with the image.
    void Cell_Mask_Set(int32_t Obj, int32_t PiP, TBitmap* Mask);
    void Obj_Paste(int32_t Obj);
    // Direction 0 to the front, 1 or 2 to the back.
    void Obj_Order(int32_t Obj, uint8_t Direction);
    void Obj_Swap(int32_t A, int32_t B);
    void Obj_Delete(int32_t Obj);
    void Back_Clear();
    int32_t Copy_Index() const { return m_copy_index; }

    // Input (_Input).
    void Mouse_Down(Qt::MouseButton Button, bool Double, TPoint P);
    void Mouse_Move(TPoint P, bool ButtonHeld);
    void Mouse_Up();
    void Obj_Scale(const TPxHit& Hit, float Percent);
    // One wheel notch: a positive delta grows, 9999 and -9999 are the fine steps.
    void Wheel_Notch(int Delta, bool LeftHeld, QPointF Pos);
    bool Prop_Spot_Hit(TFloatPoint Anchor, TFloatPoint Point) const;
    void Cursor_Update(bool Focused, const TPxHit& Hit);
    static int Handle_Cursor(TSelRgn Region, float Angle);
    // The cursor number last set by Cursor_Update.
    int Cursor_Number() const { return m_cursor; }

    // View commands and gestures (_Gestures).
    void Hit_Test(TPoint Point, TSelRgn& Region, int32_t& Obj, int32_t& PiP);
    bool Hit_Frame(TPoint Point, int32_t& Obj, int32_t& PiP);
    bool Hit_Outside(TPoint Point);
    void Screen_To_Doc_Point(TPoint Point, uint8_t& Unit, float& X, float& Y) const;
    void Refresh_View();
    // Direction 0 up, 1 down.
    void Zoom_Step(uint8_t Direction);
    void Obj_Rotate(float Angle);
    void Obj_Angle_Set(float Angle);
    bool Knob_Angle(int32_t Obj, int32_t PiP, float Angle, TPoint Point, bool UseAngle, TPxMouse& Mouse);
    // Direction 0 up, 1 down, 2 left, 3 right; Distance in canvas pixels.
    void Obj_Nudge(uint8_t Direction, int32_t Distance);
    void Click_At(const TRect& R);
    void Touch_Zoom(uint8_t Phase, TPoint Point, float Scale, TPoint First, TPoint Current);
    void Touch_Rotate(uint8_t Phase, TPoint Point, float Angle);
    void Touch_Tap(TPoint Point);
    bool Gesture_Start(TPxView& View, TFloatPoint Point, TViewGesture& Gesture, uint8_t Mode, TPoint Touch1,
                       TPoint Touch2);
    void Gesture_End(TViewGesture& Gesture);
    static void Sync_List(const TPxPage& Page, int32_t Obj, int32_t PiP, std::vector<int32_t>& List);
    void Sync_Move(TPxPage& Page, int32_t Obj, TFloatPoint Offset, int32_t PiP);
    void Sync_Scale(TPxPage& Page, int32_t Obj, TFloatPoint Pivot, float Scale, int32_t PiP);
    void Sync_Rotate(TPxPage& Page, int32_t Obj, float Angle, TFloatPoint Pivot, int32_t PiP);
    void Sync_Clear(TPxPage& Page, int32_t Obj, int32_t PiP);

    // Document checks (_Checks).
    void Page_Frame_Count(int32_t Index, int32_t& Frames, int32_t& Filled) const;
    // Flags 2 counts empty frames, 4 repairs and counts missing images.
    bool Doc_Check(TDocCheck& Check, uint8_t Flags);
    bool Doc_Is_Complete();
    // Mode 0 with counts, 1 without.
    void Order_Summary(const TDocCheck& Check, uint8_t Flags, String& Text, uint8_t Mode) const;
    // Fills the empty frames of one page, or of all pages for -1, from the list; 0 for an empty list.
    int32_t Auto_Fill(const TStringList& List, bool AutoCorrect, int32_t Page, const String& Folder,
                      TProgressOSX* Progress, bool Wrap);
    // False (both empty) when the sources are used up.
    bool Fill_Next_Source(bool Wrap, TFillSource& State, String& Address, String& Entry);
    bool Fill_Download(const String& Address, const String& FileName);
    bool Missing_Repair_Pass(TDocCheck& Check);
    bool Page_Frames_Filled(const TPxPage& Page, int32_t& Counter) const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    bool event(QEvent* e) override;
    // Input (_Input).
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    // Touch points and gestures; True when the event was one.
    bool Touch_Event(QEvent* e);

private:
    // The constructor's steps, in the order it takes them.
    void Create_Scroll_Bars();
    void Create_Zoom_Controls();
    void Create_Popup_Menu();
    void View_Defaults();
    void Option_Defaults();
    void View_Bitmaps_Init();
    void State_Defaults();
    // Mouse_Down's steps, in the order it takes them, and its answers to a left and a right press.
    bool Property_Press(const TPxPage& Page, const TPxHit& Prev, bool OnKnob);
    TPxHit Press_Hit(const TPxPage& Page, TPoint P, bool& PipCorner);
    String Press_Record(const TPxPage& Page, const TPxHit& Hit, TFloatPoint Point, bool PipCorner);
    void Knob_Press(const TPxPage& Page, const TPxHit& Prev);
    bool Lock_Toggle_Press(TPxPage& Page, const TPxHit& Hit);
    void Left_Press(TPxPage& Page, const TPxHit& Hit, bool PipResize);
    bool Popup_Press(TPxPage& Page, const TPxHit& Hit, const String& RegionName, TPoint P);
    void Pictures_Load();
    void Scroll_Change(uint8_t Axis, TScrollCode Code, int Max, int Pos);
    void Hit_Sizes_Update();
    void Pictures_Free();
    TPxPage* Current_Page();

    // Private state, in the order the canvas keeps it.
    std::unique_ptr<TObjFileDB> m_file_db;
    bool m_render_keeps = false; // a render of the shown page leaves the view's decoded photos in place
    TScrollBarEx* m_vbar = nullptr;
    TScrollBarEx* m_hbar = nullptr;
    TTraceBarBase* m_zoom_trace = nullptr;
    std::unique_ptr<TTimer> m_sound_timer;
    uint8_t m_sound_kind = 0;
    QComboBox* m_zoom_combo = nullptr;
    QMenu* m_popup = nullptr;
    bool m_retouch_virtual = false;
    TUnit m_ruler_unit = unInch;
    bool m_show_doc_info = true;
    bool m_show_image_err = true;
    bool m_show_img_m_prop = true;
    bool m_show_ruler = true;
    TsbrUIStyle m_ui_scroll_bar = sbuRect;
    TUIDevice m_ui_device = udMouse;
    TJpegTOrient m_jpeg_orient = jtoAuto;
    TZoomUI m_zoom_ui = zuNone;
    TZoomStyle m_zoom_style = zsZoomInFix;
    bool m_focus = false;
    TPxQuad m_pip_quad{}; // the selected window's photo on the canvas; corner 1 is the resize handle
    bool m_dirty = true;
    TStringList m_image_names;
    float m_insert_scale = 1;
    bool m_select_notify = false;
    bool m_input_block = false;
    int32_t m_copy_index = -1;
    TViewGesture m_gesture;
    bool m_zoom_fit_pending = false;

    TPxView m_view;
    TViewBitmaps m_bmps;
    uint8_t m_guide_flags = 0;
    TBitmap m_composite; // scratch of one object's compositing, shrunk back after each use
    TBitmap m_cell;

    // Input, object operations and gestures.
    TPxObj* Obj_Valid(int32_t Obj);
    TPxObj* Text_Valid(int32_t Obj);
    void Obj_Changed();
    void Text_Changed(TPxObj& Obj);
    void Text_Style_Bit(int32_t Obj, uint8_t Bit, uint8_t Flag);
    static void Obj_Swap_Slots(TPxPage& Page, int32_t A, int32_t B);
    bool Mouse_Transfer(TPxPage& Page, TPoint P);
    TFloatPoint Sync_Pivot(const TPxPage& Page, int32_t Obj, int32_t PiP) const;
    bool Turn_Pivot_Of_Press() const;
    int m_cursor = 101;
    int m_wheel_rest = 0;  // the part of a wheel notch not acted on yet
    TPxPts m_resize_pts{}; // the shape before a resize
    int32_t m_touch_obj = -1, m_touch_pip = -1;
    int32_t m_touch_count = 0;
    TDocCheck m_check;
    float m_touch_scale = 1;
    float m_touch_angle = 0, m_touch_angle_total = 0;
};
