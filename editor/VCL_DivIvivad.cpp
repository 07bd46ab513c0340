/*
 * Sets up and tears down the editing canvas and keeps its view state, zoom, scroll and redraw
 * requests in step. The constructor builds the store, controls and menu before the defaults,
 * because later steps read what earlier ones set. Document, mouse state, spot pictures and handle
 * sizes are program-wide variables, so canvases alive together would share them. Several setters
 * write their own field and its copy in m_view or a global, and Redraw marks the canvas dirty for
 * the next paint. Zoom input from the combo and the slider meets in Zoom_Combo_Change, while the
 * scroll bars go through Scroll_Change.
 */
#include "VCL_DivIvivad.h"

#include <QAction>
#include <QCoreApplication>
#include <QDirIterator>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>

#include <cmath>
#include <cstring>

#include "Application.h"
#include "Ui_Pictures.h"
#include "VCL_DivIvivad_Adjust.h"
#include "VCL_DivIvivad_Base_Comp.h"
#include "VCL_DivIvivad_Base_Ops.h"
#include "_xGraphics.h"
#include "_xGraphics_Effects.h"
#include "_xSound.h"

// Static libraries drop a resource object nothing refers to; this call refers to it. Outside any namespace,
// as the resource's registration function is global.
static void init_canvas_picture_resources()
{
    Q_INIT_RESOURCE(Canvas_Pictures);
}

namespace {

void ensure_resources()
{
    // A function-local static is initialised once, on the first call, so later loads skip the
    // registration.
    static const bool registered = (init_canvas_picture_resources(), true);
    (void)registered;
}

} // namespace

int32_t Doc_Last_Inserted = -1;
bool Txt_Memo_Filling = false;
bool Txt_Memo_Skip_Change = false;

// The last entry holds no digit, so Zoom_Text_Value reads it as 0 and Zoom_Combo_Change takes that
// as fit to page.
const char* const Zoom_Combo_Items[14] = {"1600%", "1200%", "800%", "600%", "400%", "300%", "200%",
                                          "150%",  "125%",  "100%", "75%",  "50%",  "25%",  "맞춤"};

// Keeps digits, points and signs and parses what is left: "150%" gives 150, while text without a
// number, or with a misplaced sign such as "1-2", gives 0, the same as a typed 0.
float Zoom_Text_Value(const QString& Text)
{
    QString kept;
    for (QChar c : Text)
        if (c.isDigit() || c == '.' || c == '-' || c == '+')
            kept += c;
    bool ok = false;
    const float v = kept.toFloat(&ok);
    return ok && std::isfinite(v) ? v : 0.0f;
}

bool Canvas_Load_Png(TBitmap*& Bmp, const char* Name, bool Premultiply)
{
    ensure_resources();
    if (!Rnd_Load_Png_Res(Bmp, Name))
        return false;
    if (Premultiply)
        Rnd_Alpha_Brightness(Bmp, 0);
    return true;
}

bool Canvas_Load_Bmp(TBitmap*& Bmp, const char* Name)
{
    ensure_resources();
    // Loaded into a local first, so a failed load leaves Bmp as it was; an existing Bmp is
    // refilled in place and pointers to it stay valid.
    TBitmap loaded;
    if (!Ui_Picture_Load(Name, loaded))
        return false;
    if (!Bmp)
        Bmp = new TBitmap();
    Bmp->Assign(loaded);
    return true;
}

TDivIvivad::TDivIvivad(QWidget* Owner) : QWidget(Owner)
{
    // Creation; width and height 100.
    resize(100, 100);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setAttribute(Qt::WA_AcceptTouchEvents);

    // The image store.
    m_file_db = std::make_unique<TObjFileDB>(this);
    m_file_db->Clear();

    Create_Scroll_Bars();
    Create_Zoom_Controls();

    // The sound timer: 50 ms, one shot.
    m_sound_timer = std::make_unique<TTimer>();
    m_sound_timer->SetInterval(50);
    m_sound_timer->SetEnabled(false);
    m_sound_timer->OnTimer = [this] {
        // Switched off before playing, because Sound_Play processes pending messages and the still
        // running timer could fire again inside it.
        m_sound_timer->SetEnabled(false);
        Sound_Play(m_sound_kind);
    };

    Create_Popup_Menu();
    View_Defaults();

    // The document: zero, then every page initialised with defaults.
    if (Doc_Current) {
        std::memset(static_cast<void*>(Doc_Current), 0, sizeof(TPxDoc));
        for (TPxPage& p : Doc_Current->Pages)
            Page_Init(p, true);
    }

    // The order matters from here: View_Bitmaps_Init reads m_show_doc_info from Option_Defaults,
    // State_Defaults copies zoom style and ruler from the view record, and Hit_Sizes_Update
    // measures the pictures just loaded.
    Option_Defaults();
    View_Bitmaps_Init();
    // The spot pictures: the large handle with the small knob until UIDevice chooses.
    Pictures_Load();
    State_Defaults();
    // Hit-test sizes from the pictures.
    Hit_Sizes_Update();

    OptBackGroundPopUp = true;
    FileName = "pelworth01.qvr";
    m_zoom_fit_pending = false;

    Self_Resize();
}

// The two scroll bars, parked out of sight until a paint places them.
void TDivIvivad::Create_Scroll_Bars()
{
    auto bar = [this](TScrollBarKind kind) {
        auto* b = new TScrollBarEx(this);
        b->SetCtl3d(false);
        b->SetKind(kind);
        b->SetTabStop(false);
        b->setCursor(Qt::ArrowCursor);
        b->SetUIStyle(sbuRect);
        if (kind == sbVertical)
            b->setGeometry(-10000, 0, 10, 100);
        else
            b->setGeometry(-10000, 0, 100, 10);
        b->hide();
        return b;
    };
    m_vbar = bar(sbVertical);
    m_hbar = bar(sbHorizontal);
    m_vbar->OnScroll = [this](QObject* s, TScrollCode c, int& p) { VScroll_Change(s, c, p); };
    m_hbar->OnScroll = [this](QObject* s, TScrollCode c, int& p) { HScroll_Change(s, c, p); };
}

// The zoom combo, without parent until a style places it, and the zoom slider.
void TDivIvivad::Create_Zoom_Controls()
{
    m_zoom_combo = new QComboBox();
    m_zoom_combo->setObjectName(QStringLiteral("ZoomCombo"));
    m_zoom_combo->hide();
    m_zoom_combo->setFixedWidth(55);
    m_zoom_combo->setEditable(true);
    QFont cf(QStringLiteral("굴림"));
    m_zoom_combo->setFont(cf);
    m_zoom_combo->setEditText(QStringLiteral("맞춤"));
    // textActivated comes from a user's choice only; setEditText does not emit it, so
    // Zoom_Status_Show and Zoom_Combo_Fill can write the text without starting a zoom.
    QObject::connect(m_zoom_combo, &QComboBox::textActivated, this,
                     [this](const QString&) { Zoom_Combo_Change(); });

    // The zoom slider.
    m_zoom_trace = new TTraceBarBase(this);
    m_zoom_trace->hide();
    m_zoom_trace->move(0, 0);
    m_zoom_trace->SetMin(10);
    m_zoom_trace->SetMax(400);
    m_zoom_trace->SetOptions(tboShowBack | tboShowValue | tboShowFit);
    m_zoom_trace->OnChange = [this](QObject*, int v) { Zoom_Trace_Change(v); };
}

// The menu items in order; Png Editor is made but never added.
void TDivIvivad::Create_Popup_Menu()
{
    m_popup = new QMenu(this);
    // The canvas, not the menu, is parent of the actions, so PM_PngEditor is freed with the canvas
    // although no menu holds it.
    auto item = [this](const char* name, const char* caption) {
        auto* a = new QAction(QString::fromUtf8(caption), this);
        a->setObjectName(QString::fromUtf8(name));
        return a;
    };
    PM_Delete = item("PM_Delete", "Delete");
    PM_Retouch = item("PM_Retouch", "Retouch");
    PM_Edit = item("PM_Edit", "Edit");
    PM_Edit->setVisible(false);
    PM_FitFrame = item("PM_FitFrame", "Fit in Frame");
    PM_FitPage = item("PM_FitPage", "Fit in Page");
    PM_BringFront = item("PM_BringFront", "Bring to Front");
    PM_SendBack = item("PM_SendBack", "Send to Back");
    PM_CopyObject = item("PM_CopyObject", "Copy Object");
    PM_PngEditor = item("PM_PngEditor", "Png Editor");
    PM_Separator = new QAction(this);
    PM_Separator->setSeparator(true);
    PM_ActAs = item("PM_ActAs", "Act as");
    PM_Property = item("PM_Property", "Property");
    for (QAction* a : {PM_Delete, PM_Retouch, PM_Edit, PM_FitFrame, PM_FitPage, PM_BringFront, PM_SendBack,
                       PM_CopyObject, PM_Separator, PM_ActAs, PM_Property})
        m_popup->addAction(a);
    QObject::connect(PM_Delete, &QAction::triggered, this, [this] { PM_Delete_Click(); });
    QObject::connect(PM_Retouch, &QAction::triggered, this, [this] { PM_Retouch_Click(); });
    QObject::connect(PM_FitFrame, &QAction::triggered, this, [this] { PM_Fit_Frame_Click(); });
    QObject::connect(PM_ActAs, &QAction::triggered, this, [this] { PM_Act_As_Click(); });
    QObject::connect(PM_FitPage, &QAction::triggered, this, [this] { PM_Fit_Page_Click(); });
    QObject::connect(PM_BringFront, &QAction::triggered, this, [this] { PM_Front_Click(); });
    QObject::connect(PM_SendBack, &QAction::triggered, this, [this] { PM_Back_Click(); });
    QObject::connect(PM_CopyObject, &QAction::triggered, this, [this] { PM_Copy_Click(); });
    QObject::connect(PM_Property, &QAction::triggered, this, [this] { PM_Property_Click(); });
}

// The view record: a 6 x 4 inch page at 300 dpi, shown at 100 % with the ruler in inches.
void TDivIvivad::View_Defaults()
{
    m_view.State = 0;
    m_view.CanvasWidth = static_cast<float>(width());
    m_view.CanvasHeight = static_cast<float>(height());
    m_view.ScreenDpi = Doc_Screen_Dpi;
    // Starts from the default size record and replaces width, height and resolution; 6 x 4 inches
    // at 300 dpi makes 1800 x 1200 pixels. The other members keep the defaults.
    m_view.Page = Doc_Default_Size;
    m_view.Page.Width = 6;
    m_view.Page.Height = 4;
    m_view.Page.Dpi = 300;
    m_view.ZoomStyle = zsZoomInFix;
    m_view.Zoom = 100;
    m_view.RulerShown = 1;
    m_view.RulerUnit = unInch;
    m_view.ScrollV = 0;
    m_view.ScrollH = 0;
    m_view.Rendered = TFloatRect{0, 0, m_view.CanvasWidth, m_view.CanvasHeight};
    m_view.Visible = TFloatRect{0, 0, 6, 4};
}

// The editing options, sound, the DPI warning and the input device: the first group of defaults.
void TDivIvivad::Option_Defaults()
{
    EditOptions = eoSet(eoCopy) | eoSet(eoPaste) | eoSet(eoUndo) | eoSet(eoRedo);
    m_show_doc_info = true;
    m_show_img_m_prop = true;
    ShowPageShadow = true;
    m_jpeg_orient = jtoAuto;
    Jpg_Orient_Request = jtoAuto;
    SyncAct = false;
    SoundEffect = true;
    DPIWarning = 50;
    m_retouch_virtual = Fx_Retouch_Preview;
    SetUIScrollBar(sbuRect);
    m_ui_device = udMouse;
    m_insert_scale = 1;
}

// The zoom and the view bitmaps.
void TDivIvivad::View_Bitmaps_Init()
{
    Doc_Update_Zoom(m_view, m_show_doc_info ? 1 : 0, m_view.Zoom);
    m_bmps.View.SetPixelFormat(pf32bit);
    m_bmps.View.SetSize(static_cast<int>(std::nearbyint(m_view.CanvasWidth)),
                        static_cast<int>(std::nearbyint(m_view.CanvasHeight)));
    m_bmps.Scratch.SetPixelFormat(pf32bit);
    m_bmps.Scratch.SetSize(100, 100);
    for (int k = 0; k < 4; ++k) {
        TBitmap* pat = nullptr;
        Rnd_Pattern_Bitmap(pat, k);
        if (pat)
            m_bmps.Pattern[k].Assign(*pat);
        Bmp_Free(pat);
    }
    m_bmps.Spare.SetPixelFormat(pf32bit);
    m_bmps.Spare.SetSize(7, 7);
}

// The remaining defaults: the mouse record, what is shown, snapping, colours.
void TDivIvivad::State_Defaults()
{
    XferImg = xiSwap;
    m_focus = false;
    Doc_Mouse = TPxMouse{};
    // Clears the whole record to zero bytes, also where a member's initialiser is not zero. The -1
    // indices and the region have to follow it, since index 0 would name the first object.
    std::memset(static_cast<void*>(&Doc_Mouse), 0, sizeof Doc_Mouse);
    Doc_Mouse.AfterXfer = 0;
    Doc_Mouse.Hit.Region = srNone;
    Doc_Mouse.Hit.SubKind = 1;
    Doc_Mouse.Hit.ObjIndex = -1;
    Doc_Mouse.Hit.PiPIndex = -1;
    ShowImgMCover = ShowImgMPiP = ShowPopUpMenu = ShowPropBtn = ShowProtected = ShowShadow = true;
    ShowCtrlPt = ShowCtrlMenu = ShowGuide = true;
    m_show_image_err = true;
    ShowPropBtnText = ShowPreviewMode = ShowBarCode = false;
    ShowHintSize = hsLarge;
    m_zoom_ui = zuNone;
    FontHeightMax = -1;
    m_zoom_style = m_view.ZoomStyle;
    m_ruler_unit = static_cast<TUnit>(m_view.RulerUnit);
    m_show_ruler = m_view.RulerShown != 0;
    ShowBackPattern = false;
    m_dirty = true;
    RotateCenter = false;
    m_input_block = false;
    ExportPSD = false;
    FrameEdit = FloatingBmp = FloatingPiP = SmartRender = true;
    DocModified = PiPResize = false;
    PreviewDim = 300;
    ProtectBKGnd = false;
    m_select_notify = false;
    TDocVerRow row{};
    Qvr_Current_Version(row);
    DocVerSave = static_cast<TDocVersion>(row.Version);
    SnapAngle = 15;
    SnapMove = 1;
    ColorDocTxt = clBlack;
    ColorDocTxtHlp = 0x00D2FF;
    InxObj = InxPiP = -1;
    Vendor = TVendor(0);
}

TDivIvivad::~TDivIvivad()
{
    Doc_Debug_Detach();
    // The handlers go before Doc_New, so emptying the document cannot call into an owner that may
    // itself be going down.
    OnUndoRedo = nullptr;
    OnChange = nullptr;
    m_sound_timer->SetEnabled(false);
    // The document goes with the canvas that edits it: emptied, its decoded photos and store entries freed.
    Doc_New(false);
    Obj_Masks_Release();
    // A selector has no parent while the other one is in use.
    if (m_zoom_combo && m_zoom_combo->parent() != this)
        delete m_zoom_combo;
    if (m_zoom_trace && m_zoom_trace->parent() != this)
        delete m_zoom_trace;
}

// Null when there is no document or the active index lies outside the page array. The bound is the
// array's, not PageCount, so a slot past the used pages is still returned.
TPxPage* TDivIvivad::Current_Page()
{
    if (!Doc_Current)
        return nullptr;
    const int32_t a = Doc_Current->Info.ActivePage;
    if (a < 0 || a >= Doc_Max_Pages)
        return nullptr;
    return &Doc_Current->Pages[a];
}

// Walks a table of member pointers, so one loop fills the spot pictures through the loader each
// kind needs. A picture that fails to load is reported and the loop goes on, so a user of
// Doc_Spots has to expect null, as Hit_Sizes_Update does.
void TDivIvivad::Pictures_Load()
{
    struct Row
    {
        TBitmap* TDocSpots::*Field;
        const char* Name;
        int Kind; // 0 premultiplied PNG, 1 plain PNG, 2 bitmap
    };
    static const Row rows[] = {
        {&TDocSpots::Handle, "SPOT_KNOBX2", 0},       {&TDocSpots::Knob, "SPOT_ROTA", 0},
        {&TDocSpots::Prop, "SPOT_PROP", 0},           {&TDocSpots::Move, "SPOT_MOVE2", 0},
        {&TDocSpots::Frame, "SPOT_FRAME", 0},         {&TDocSpots::TouchTab, "SPLT_VTab", 0},
        {&TDocSpots::Warning, "Warning", 0},          {&TDocSpots::SpringTab, "Spring_Tab", 0},
        {&TDocSpots::FoldShadow, "Page_ShadowC", 0},  {&TDocSpots::Shadow, "Page_ShadowR", 0},
        {&TDocSpots::Barcode, "Bar_Code", 0},         {&TDocSpots::Protect, "Page_Protect", 0},
        {&TDocSpots::FrameMove, "Frame_Move", 0},     {&TDocSpots::BaseWarning, "Dlg_BaseWarn", 0},
        {&TDocSpots::BackPattern, "Back_Pattern", 1}, {&TDocSpots::DropIcon, "Icon_Drop", 1},
        {&TDocSpots::DocInfo, "DOC_Info", 2},         {&TDocSpots::InfoBar, "Bar_Info", 2},
        {&TDocSpots::ZoomIcon, "Icon_Zoom", 2},       {&TDocSpots::Lock, "DOC_Lock", 2},
    };
    for (const Row& r : rows) {
        TBitmap*& b = Doc_Spots.*(r.Field);
        const bool ok = r.Kind == 2 ? Canvas_Load_Bmp(b, r.Name) : Canvas_Load_Png(b, r.Name, r.Kind == 0);
        if (!ok)
            Debug_Msg(String("missing picture ") + r.Name);
    }
}

void TDivIvivad::Pictures_Free()
{
    Doc_Spots.Free();
}

// Half sizes round to nearest with ties to even: a 15-pixel handle gives 8, a 17-pixel one also 8.
// A 21-pixel knob gives a half size of 10 and a distance of 24. Without pictures the half sizes
// are 0 and the knob distance is 3. Has to run again whenever the handle or knob picture changes.
void TDivIvivad::Hit_Sizes_Update()
{
    const int hw = Doc_Spots.Handle ? Doc_Spots.Handle->Width() : 0;
    const int kw = Doc_Spots.Knob ? Doc_Spots.Knob->Width() : 0;
    Doc_Handle_Size = static_cast<int32_t>(std::nearbyint(hw / 2.0));
    Doc_Rota_Size = static_cast<int32_t>(std::nearbyint(kw / 2.0));
    Doc_Rota_Distance = kw + 3;
    Doc_Edge_Distance = 30;
}

void TDivIvivad::SetRetouchVirtual(bool Value)
{
    m_retouch_virtual = Value;
    Fx_Retouch_Preview = Value;
}

void TDivIvivad::SetRulerUnit(TUnit Value)
{
    m_ruler_unit = Value;
    m_view.RulerUnit = Value;
    Redraw(0);
}

void TDivIvivad::SetShowRuler(bool Value)
{
    m_show_ruler = Value;
    m_view.RulerShown = Value ? 1 : 0;
    Redraw(0);
}

void TDivIvivad::SetZoomStyle(TZoomStyle Value)
{
    m_zoom_style = Value;
    m_view.ZoomStyle = Value;
    Redraw(0);
}

void TDivIvivad::SetShowDocInfo(bool Value)
{
    m_show_doc_info = Value;
    Redraw(0);
}

void TDivIvivad::SetShowImgMProp(bool Value)
{
    m_show_img_m_prop = Value;
    Redraw(0);
}

void TDivIvivad::SetShowImageErr(bool Value)
{
    m_show_image_err = Value;
    if (m_file_db)
        m_file_db->ShowImgErr = Value;
}

void TDivIvivad::SetJpegOrient(TJpegTOrient Value)
{
    m_jpeg_orient = Value;
    Jpg_Orient_Request = Value;
}

void TDivIvivad::SetUIScrollBar(TsbrUIStyle Value)
{
    m_ui_scroll_bar = Value;
    for (TScrollBarEx* b : {m_vbar, m_hbar})
        if (b)
            b->SetUIStyle(Value);
}

// Reloads only the handle and knob pictures, then remeasures them, since the hit areas follow the
// picture widths. A value that is neither mouse nor touch is stored but changes nothing else.
void TDivIvivad::SetUIDevice(TUIDevice Value)
{
    m_ui_device = Value;
    if (Value == udMouse) {
        Canvas_Load_Png(Doc_Spots.Handle, "SPOT_KNOB", true);
        Canvas_Load_Png(Doc_Spots.Knob, "SPOT_ROTA", true);
    } else if (Value == udTouch) {
        Canvas_Load_Png(Doc_Spots.Handle, "SPOT_KNOBX2", true);
        Canvas_Load_Png(Doc_Spots.Knob, "SPOT_ROTAX2", true);
    } else
        return;
    // Touch style hides both selectors; the next paint shows the one ZoomUI names again.
    m_zoom_combo->setVisible(Value == udMouse && m_zoom_ui == zuCombo);
    m_zoom_trace->setVisible(Value == udMouse && m_zoom_ui == zuTrace);
    Hit_Sizes_Update();
    Redraw(0);
}

// At most one selector is a child of the canvas; the other is detached, or both for zuNone. A
// widget without parent is a top-level window, so it is hidden before it is detached. The attached
// one still has to be shown: setParent does not make it visible.
void TDivIvivad::SetZoomUI(TZoomUI Value)
{
    m_zoom_ui = Value;
    if (Value == zuCombo)
        m_zoom_combo->setParent(this);
    else {
        m_zoom_combo->hide();
        m_zoom_combo->setParent(nullptr);
    }
    if (Value == zuTrace)
        m_zoom_trace->setParent(this);
    else {
        m_zoom_trace->hide();
        m_zoom_trace->setParent(nullptr);
    }
    Redraw(0);
}

// Mode 0 queues a paint, and several requests before the next event pass merge into one; mode 1
// paints before returning. Larger modes are ignored and do not set the dirty flag.
void TDivIvivad::Redraw(uint8_t Mode)
{
    if (Mode > 1)
        return;
    m_dirty = true;
    if (Mode == 0)
        update();
    else
        repaint();
}

// Maps the event kind to a clip number, for instance 4 to 3 and 8 to 2; a kind without a clip
// plays nothing but still processes messages. That call can run other handlers, so the caller must
// not rely on state staying unchanged across it. With SoundEffect off both are skipped.
void TDivIvivad::Sound_Play(uint8_t Kind)
{
    if (!SoundEffect)
        return;
    int clip = -1;
    switch (Kind) {
    case 1:
        clip = 0;
        break;
    case 4:
        clip = 3;
        break;
    case 5:
        clip = 1;
        break;
    case 6:
        clip = 4;
        break;
    case 7:
        clip = 5;
        break;
    case 8:
        clip = 2;
        break;
    case 9:
        clip = 6;
        break;
    default:
        break;
    }
    if (clip >= 0) {
        Snd_Play(static_cast<uint8_t>(clip));
        if (OnSoundClip)
            OnSoundClip(static_cast<uint8_t>(clip));
    }
    Application_ProcessMessages();
}

// Off and on again restarts the 50 ms wait, and there is one pending kind: calls at 0 and 30 ms
// give a single sound at about 80 ms, the second one.
void TDivIvivad::Sound_Later(uint8_t Kind)
{
    m_sound_kind = Kind;
    m_sound_timer->SetEnabled(false);
    m_sound_timer->SetEnabled(true);
}

void TDivIvivad::Msg_Event(TEventType Kind, float Value, const String& Text)
{
    if (OnMsgEvent)
        OnMsgEvent(Kind, Value, Text);
}

void TDivIvivad::Debug_Msg(const String& Text)
{
    if (OnDebugMsg)
        OnDebugMsg(Text);
}

void TDivIvivad::View_Set_Size(int32_t Width, int32_t Height)
{
    m_view.CanvasWidth = static_cast<float>(Width);
    m_view.CanvasHeight = static_cast<float>(Height);
}

// Grows the canvas to at least 100 x 100: 80 x 300 becomes 100 x 300. That resize can come back
// here through resizeEvent, but the inner run finds both sides large enough and does not resize
// again. The view size is capped at the primary screen's size, while the widget keeps its own.
void TDivIvivad::Self_Resize()
{
    if (width() < 100 || height() < 100)
        resize(std::max(width(), 100), std::max(height(), 100));
    int sw = width(), sh = height();
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        sw = std::min(s->geometry().width(), width());
        sh = std::min(s->geometry().height(), height());
    }
    View_Set_Size(sw, sh);
    Doc_Reset_Mouse(Doc_Mouse, false);
    Redraw(0);
}

// Collects names in page, object and picture order, once per use, so an image placed twice is
// added twice. Entries with ImgID -1 or without a name in the store are left out. Nothing is
// gathered without a listener.
void TDivIvivad::Image_List_Report()
{
    if (!OnImageList || !Doc_Current)
        return;
    m_image_names.Clear();
    const int32_t pages = std::clamp(Doc_Current->Info.PageCount, 0, Doc_Max_Pages);
    for (int32_t p = 0; p < pages; ++p) {
        const TPxPage& page = Doc_Current->Pages[p];
        const int32_t n = std::clamp(page.ObjCount, 0, Page_Max_Objs);
        for (int32_t i = 0; i < n; ++i) {
            const TPxObj& o = page.Objs[i];
            if (o.LastPiP < 0)
                continue;
            // LastPiP is an index, not a count, hence the test for a negative value above and the
            // <= below: 2 covers three entries. The cap keeps a larger number in the document from
            // running past the array.
            const int32_t last = std::min(o.LastPiP, Obj_Max_PiPs - 1);
            for (int32_t k = 0; k <= last; ++k) {
                String name;
                if (o.PiPs[k].ImgID != -1 && m_file_db->Get_Name(o.PiPs[k].ImgID, name))
                    m_image_names.Add(name);
            }
        }
    }
    OnImageList(m_image_names);
}

void TDivIvivad::FileDB_Dump()
{
    TStringList lines;
    m_file_db->Dump(lines);
    for (const String& l : lines.Strings)
        Msg_Event(etInfo, 0, l);
}

void TDivIvivad::Scroll_Change(uint8_t Axis, TScrollCode Code, int Max, int Pos)
{
    // Only the thumb's track and the end of a scroll move the view.
    if (Code != scTrack && Code != scEndScroll)
        return;
    Doc_Scroll_View(m_view, Axis, TScrollBarPos{Max, Pos});
    Doc_Reset_Mouse(Doc_Mouse, false);
    Redraw(0);
}

void TDivIvivad::VScroll_Change(QObject*, TScrollCode Code, int& Pos)
{
    Scroll_Change(0, Code, m_vbar->Max(), Pos);
}

void TDivIvivad::HScroll_Change(QObject*, TScrollCode Code, int& Pos)
{
    Scroll_Change(1, Code, m_hbar->Max(), Pos);
}

void TDivIvivad::Zoom_Set(float Zoom)
{
    m_view.Zoom = Zoom;
    Redraw(0);
    if (m_focus)
        setFocus();
}

void TDivIvivad::Zoom_Combo_Fill()
{
    if (m_zoom_combo->count() > 0)
        return;
    // The first item added to an empty combo becomes the current one and would replace the text
    // with "1600%", so the text is saved and put back.
    const QString text = m_zoom_combo->currentText();
    for (const char* s : Zoom_Combo_Items)
        m_zoom_combo->addItem(QString::fromUtf8(s));
    m_zoom_combo->setEditText(text);
}

// A number switches to percent style and is used as it stands: "150%" zooms to 150. A text worth 0
// takes the fit branch, where the zoom is computed by the paint or by Doc_Update_Zoom and then
// read back, so OnZoomChange reports the fitted value with the fit style.
void TDivIvivad::Zoom_Combo_Change()
{
    float value = Zoom_Text_Value(m_zoom_combo->currentText());
    if (value == 0) {
        // Fit: go through a tiny zoom without showing it, then let the paint fit the page.
        SetZoomStyle(zsZoomPercent);
        Doc_Reset_Mouse(Doc_Mouse, false);
        Zoom_Set(5);
        // Has to be set before the messages are processed, since the paint queued by Zoom_Set can
        // run in that call.
        m_zoom_fit_pending = true;
        Application_ProcessMessages();
        SetZoomStyle(zsZoomInFix);
        // The paint fits the page; a canvas that is not shown fits here.
        if (!isVisible())
            Doc_Update_Zoom(m_view, m_show_doc_info ? 1 : 0, m_view.Zoom);
        Application_ProcessMessages();
        value = m_view.Zoom;
    } else
        SetZoomStyle(zsZoomPercent);
    Doc_Reset_Mouse(Doc_Mouse, false);
    Zoom_Set(value);
    if (OnZoomChange)
        OnZoomChange(TZoomInfo{m_zoom_style, value});
}

// The slider goes through the combo's text so that both follow one path. setEditText gives no
// textActivated, so the change is applied by the direct call, once.
void TDivIvivad::Zoom_Trace_Change(int32_t Value)
{
    m_zoom_combo->setEditText(QString::number(Value));
    Zoom_Combo_Change();
}

// In mouse style the combo is updated for percent zoom only, so the fit caption stays while the
// page is fitted; 99.6 shows as "100%". In any other style the text is painted into the view
// bitmap, 150 pixels from the right edge, so it has to come after whatever else is drawn there.
void TDivIvivad::Zoom_Status_Show(float Zoom)
{
    const QString text = QString::number(static_cast<int>(std::nearbyint(Zoom))) + QLatin1Char('%');
    if (m_ui_device == udMouse) {
        if (m_zoom_style == zsZoomPercent)
            m_zoom_combo->setEditText(text);
        return;
    }
    QPainter* p = m_bmps.View.Canvas()->Painter();
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(11); // the font's size, not its height
    p->setFont(f);
    p->setPen(Qt::white);
    p->setBrush(Qt::NoBrush);
    const QFontMetrics fm(f);
    p->drawText(QPoint(width() - 150, 10 + fm.ascent()), text);
    m_bmps.View.Canvas()->Release();
}

void TDivIvivad::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    Self_Resize();
}

void TDivIvivad::focusInEvent(QFocusEvent* e)
{
    m_focus = true;
    QWidget::focusInEvent(e);
}

void TDivIvivad::focusOutEvent(QFocusEvent* e)
{
    m_focus = false;
    unsetCursor();
    QWidget::focusOutEvent(e);
}

bool TDivIvivad::event(QEvent* e)
{
    // The arrow keys belong to the canvas, not to focus travel between controls.
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Left || k->key() == Qt::Key_Right || k->key() == Qt::Key_Up ||
            k->key() == Qt::Key_Down) {
            // Called directly, bypassing both Touch_Event and QWidget::event; returning true
            // reports the key as handled.
            keyPressEvent(k);
            return true;
        }
    }
    // Touch_Event sees the remaining events first; QWidget::event gets only what it leaves.
    if (Touch_Event(e))
        return true;
    return QWidget::event(e);
}
