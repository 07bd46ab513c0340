// Drags onto the editor's canvas: how a drag from a palette or the photo browser is described when it
// starts, what its drop does to the design for each kind (a design, a layout, a background, photos, a
// palette object or an image clip-art), the text button's drop at the canvas centre, and files dropped
// from the desktop's file manager.
#include "Unit_Editor.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QPlainTextEdit>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Unit_Editor_Drops_Http.h"
#include "Unit_Editor_PhotoBrowser.h"
#include "VCL_DivIvivad_Base_Comp.h"
#include "VCL_DivIvivad_Base_Geo.h"
#include "VCL_DivIvivad_Base_Ops.h"
#include "VCL_DivIvivad_Base_Text.h"
#include "VCL_DivIvivad_Base_Tpl.h"
#include "_xGraphics.h"
#include "_xGraphics_Image.h"
#include "_xSysUtils.h"
#include "_xSystem_Win.h"

namespace {

// Played through OV->Sound_Play when a drop is turned down because of where it landed or which
// page it hit; the refused drop then leaves the design alone.
constexpr uint8_t Sound_Refuse = 7;
constexpr TColor Drag_Transparent = 0x800080; // purple: the drag picture's see-through colour
const char* const Template_Layout_Default = "http://template.pelworth.example";
const char* const Template_Layout_Env = "QN_TEMPLATE_LAYOUT_SERVER";
const char* const Canvas_Drop_Filter_Name = "OV_Drop_Filter";

const char* const Msg_Cover =
    "커버 수정/변경 기능을 사용하실 수 없습니다.\r\n기성 커버 제품은 디자인 변경/추가를 "
    "하실 수 없습니다.";
const char* const Msg_End_Layout = "프롤로그/에필로그는 레이아웃 변경이 불가능합니다";
const char* const Msg_End_Back = "프롤로그/에필로그는 배경 변경이 불가능합니다";
// Why a drop of several photos placed none: they only fill empty frames and never replace a photo.
const char* const Msg_Photos_No_Layout =
    "이 페이지에는 사진 틀이 없고, 사진 수에 맞는 레이아웃을 받지 못해 사진을 넣지 못했습니다.";
const char* const Msg_Photos_All_Filled =
    "이 페이지의 사진 틀에는 모두 사진이 들어 있어, 여러 장을 놓으면 빈 틀만 채웁니다.\r\n사진을 바꾸려면 "
    "한 장씩 틀 위에 놓아 주세요.";
const char* const Msg_Photos_None_Usable =
    "놓은 파일 가운데 틀에 넣을 수 있는 사진(JPEG, BMP, PNG)이 없습니다.";

bool end_page(TPxPageAttr Kind)
{
    return Kind == ppaEndPageSingle || Kind == ppaEndPageDouble;
}

bool is_jpeg(TFormat f)
{
    return f == fmtJpg || f == fmtJpgP || f == fmtMPO;
}

// Totals for one page. Empty is the part of Frames still without a picture, so Empty never exceeds
// Frames and falls by one for each frame that gets filled.
struct Photo_Frames
{
    int Frames = 0, Empty = 0;
};

// The places of a page that take a photo (shapes marked for photos, the windows of a multi-photo frame)
// and how many of them hold none.
Photo_Frames photo_frames(const TPxPage& Page)
{
    Photo_Frames n;
    // The stored object count is clamped to the array size, so a damaged count cannot lead the
    // loop past Objs.
    for (int32_t i = 0; i < std::clamp(Page.ObjCount, 0, Page_Max_Objs); ++i) {
        const TPxObj& o = Page.Objs[i];
        // A multi-photo frame keeps its windows in PiPs from index 1 up, while a single shape uses
        // PiPs[0]; hence the loop starts at 1. With LastPiP 4 and two windows whose ImgID is
        // negative, this object adds 4 to Frames and 2 to Empty.
        if (o.Attr == paImgM)
            for (int32_t k = 1; k <= std::clamp(o.LastPiP, 0, Obj_Max_PiPs - 1); ++k) {
                ++n.Frames;
                n.Empty += o.PiPs[k].ImgID < 0;
            }
        else if (((o.Attr >= paPoly1 && o.Attr <= paPoly9) || o.Attr == paIDPhoto) && o.Include_Imgs) {
            ++n.Frames;
            n.Empty += o.PiPs[0].ImgID < 0;
        }
    }
    return n;
}

// The object kinds a sample photo may not be dropped on: polygons and photo frames.
bool frame_kind(TPxAttr a)
{
    // Looks at the object kind alone. Unlike photo_frames it does not ask for Include_Imgs, so a
    // polygon that takes no photos counts here too.
    return (a >= paPoly1 && a <= paPoly9) || a == paImgM || a == paIDPhoto;
}

bool starts_http(const String& s)
{
    return QString::fromStdString(s).startsWith(QLatin1String("HTTP://"), Qt::CaseInsensitive);
}

// Shows the wait cursor for the lifetime of a scope. Qt stacks override cursors, so each one set
// must be restored exactly once; the destructor does that on early returns as well, and copying is
// forbidden because a copy would restore twice.
class WaitCursor
{
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Common start of the palette drags. It records everything the drop will need in Drag_Info, since
// OVDragDrop reads that record and not the dragged control, then hands the picture to Drag_Comp.
// With no entry selected it returns before touching Drag_Info or Drop_Pending.
void palette_start(TForm_Editor& F, TImgList* Palette, const char* Kind, const char* Source_Name)
{
    TImg_Data* item = Palette ? Palette->Item_Selected() : nullptr;
    if (!item)
        return;
    TDragInfo& d = F.Drag_Info;
    d.Source = Palette;
    d.Kind = Kind;
    d.SourceName = Source_Name;
    // The number's meaning depends on the kind: for a clip-art whose item is "URL" it is an index
    // into Tpl_Palette_Page's objects, for a photo the values 1 to 3 select a sample.
    d.Value = item->Number;
    d.Items = {item->File};
    d.Picture = item->Picture;
    // Raised before Drag_Start, because Drop_Once ignores a drop that arrives while this flag is
    // down.
    F.Drop_Pending = true;
    if (!F.Drag_Comp)
        return;
    TStringList files;
    files.Add(item->File);
    // An entry without a picture is dragged with this empty bitmap instead of a null pointer being
    // followed.
    const TBitmap none;
    F.Drag_Comp->Drag_Start(Palette, item->Picture ? *item->Picture : none, d.Value, d.Kind, &files);
}

// The platform's drag events of the canvas and of the photo browser: drags of the program's own controls
// are accepted there, and dropped when over the canvas; other drags (files from the desktop) pass on to
// the controls' own file targets.
class OwnDragFilter : public QObject
{
public:
    // The form is the parent and so deletes the filter. Only the canvas filter gets an object
    // name, which is how Drops_Activate finds out that it is already installed.
    OwnDragFilter(TForm_Editor* Form, bool Canvas) : QObject(Form), m_form(Form), m_canvas(Canvas)
    {
        if (Canvas)
            setObjectName(Canvas_Drop_Filter_Name);
    }

protected:
    bool eventFilter(QObject* Obj, QEvent* E) override
    {
        switch (E->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* de = static_cast<QDragMoveEvent*>(E);
            // A null source means the drag did not start in one of the program's controls.
            // Returning false lets the event travel on; returning true below ends it here, even
            // when the drag was refused.
            TDragObject* source = Drag_Object_Of(de->mimeData());
            if (!source)
                return false;
            bool accept = false;
            const QPoint p = de->position().toPoint();
            if (m_canvas)
                m_form->OVDragOver(Obj, source, p.x(), p.y(), accept);
            else
                m_form->BrowserAllDragOver(Obj, source, p.x(), p.y(), accept);
            if (accept) {
                de->setDropAction(Qt::CopyAction);
                de->accept();
            } else
                de->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto* de = static_cast<QDropEvent*>(E);
            if (!Drag_Object_Of(de->mimeData()))
                return false;
            de->setDropAction(Qt::CopyAction);
            de->accept();
            const QPoint p = de->position().toPoint();
            // Goes through Drop_Once because Drag_Comp may report the same drop through Comp_Drop.
            // Over the photo browser the drop is consumed without any action.
            if (m_canvas)
                m_form->Drop_Once(p.x(), p.y());
            return true;
        }
        default:
            return false;
        }
    }

private:
    TForm_Editor* m_form;
    bool m_canvas;
};

} // namespace

// Wires the sources of drags to their start handlers. The palettes and the photo browser must
// exist by now, as they are used without a null check. Nothing guards against a repeated call,
// which would put a second filter on the browser, so call it once.
void TForm_Editor::Drops_Connect()
{
    const struct
    {
        TImgList* Palette;
        void (TForm_Editor::*Handler)(QObject*, TDragObject*&);
    } rows[] = {
        {IL_02_Frame, &TForm_Editor::IL_02_FrameStartDrag},
        {IL_Res[0], &TForm_Editor::IL_04_LineStartDrag},
        {IL_Res[1], &TForm_Editor::IL_05_SymbolStartDrag},
        {IL_Res[2], &TForm_Editor::IL_06_ShapeStartDrag},
        {IL_Res[3], &TForm_Editor::IL_07_LayoutStartDrag},
        {IL_Res[4], &TForm_Editor::IL_08_ProductStartDrag},
        {IL_Res[5], &TForm_Editor::IL_09_IconStartDrag},
        {IL_Res[6], &TForm_Editor::IL_10_InfographStartDrag},
        {IL_Res[7], &TForm_Editor::IL_11_VectorStartDrag},
        {IL_Res[8], &TForm_Editor::IL_12_BackGroundStartDrag},
        {IL_Res[9], &TForm_Editor::IL_13_PhotoStartDrag},
    };
    for (const auto& r : rows) {
        // Copied into a local so that the lambda holds its own member pointer; the rows table is
        // gone once this function returns, long before a drag starts.
        const auto handler = r.Handler;
        r.Palette->OnStartDrag = [this, handler](QObject* s, TDragObject*& o) { (this->*handler)(s, o); };
    }
    Editor_Browser_On_Start_Drag(BrowserAll, [this] { BrowserAllStartDrag(BrowserAll); });
    Editor_Browser_Widget(BrowserAll)->installEventFilter(new OwnDragFilter(this, false));
    Btn_Text_Add->OnBtnClick = [this](QObject*, TBtnType, bool&) { Btn_Text_AddBtnClick(); };
}

// May be called repeatedly: the two drag helpers and the canvas filter are created only if absent,
// while enabling drag images and registering OV are done on each call.
void TForm_Editor::Drops_Activate()
{
    if (!DragDrop) {
        DragDrop = new TDragDropImg(this);
        TStringList filter;
        for (const char* ext : {".JPG", ".BMP", ".PNG", ".QVR", ".TIF", ".PSD"})
            filter.Add(ext);
        DragDrop->SetFilterEXT(filter);
        DragDrop->SetShowDragImage(true);
        DragDrop->SetUseHelper(true);
        DragDrop->OnDropFile = [this](TPoint p, TStringList& files, const String& name, int id) {
            DragDropDropFile(p, files, name, id);
        };
    }
    TDragDropImg::DragImage_Enable(this);
    DragDrop->Drop_Register(OV);
    // Installed after the file-drop target so that it sees the program's own drags first.
    if (!findChild<QObject*>(Canvas_Drop_Filter_Name, Qt::FindDirectChildrenOnly))
        OV->installEventFilter(new OwnDragFilter(this, true));
    if (!Drag_Comp) {
        Drag_Comp = new TDragDrop_Comp(this);
        Drag_Comp->OnDrop = [this](TDragDrop_Info* info, QWidget* target, TPoint at) {
            Comp_Drop(info, target, at);
        };
        Drag_Comp->OnDebug = [](const String&) {};
        Drag_Comp->OnDragOver = [](TDragDrop_Info*, QWidget*, TPoint, bool&) {};
    }
}

// Builds the address of the layout made for a number of photos. The environment variable wins over
// the registry value, and the built-in host serves when neither gives one.
String TForm_Editor::Template_Layout_URL(int Count) const
{
    String host;
    if (const char* v = std::getenv(Template_Layout_Env); v && *v)
        host = v;
    else
        host = Sys_Reg_Read(Sys_Info.Registry + "Bramel\\Quillon\\Servers", "TemplateLayout");
    // Trailing slashes and spaces go, because the file name below brings its own leading slash. A
    // setting made up only of these ends up empty and falls through to the default host.
    while (!host.empty() && (host.back() == '/' || host.back() == ' '))
        host.pop_back();
    if (host.empty())
        host = Template_Layout_Default;
    char name[32];
    // The count is held to 1 to 10, then multiplied by 100 plus 1: 3 photos give p0301.qvr, 25
    // give p1001.qvr, and 0 gives p0101.qvr. The longest name is 26 characters, which fits the
    // buffer with its terminator.
    std::snprintf(name, sizeof name, "/template_layout/p%04d.qvr", std::clamp(Count, 1, 10) * 100 + 1);
    return host + name;
}

// ---- starting a drag ----

void TForm_Editor::IL_02_FrameStartDrag(QObject*, TDragObject*&)
{
    // This palette serves two categories. The button index decides which source name travels with
    // the drag, and that name ends up as the Hint of the dropped object.
    const bool shape = Category_Buttons[5]->AB_BtnInx() == 3;
    palette_start(*this, IL_02_Frame, "ClipArt", shape ? "IL_06_Shape" : "IL_02_Frame");
}

void TForm_Editor::IL_04_LineStartDrag(QObject*, TDragObject*&)
{
    palette_start(*this, IL_Res[0], "ClipArt", "IL_04_Line");
}

void TForm_Editor::IL_05_SymbolStartDrag(QObject*, TDragObject*&)
{
    palette_start(*this, IL_Res[1], "ClipArt", "IL_05_Symbol");
}

void TForm_Editor::IL_06_ShapeStartDrag(QObject*, TDragObject*&)
{
    palette_start(*this, IL_Res[2], "ClipArt", "IL_06_Shape");
}

void TForm_Editor::IL_07_LayoutStartDrag(QObject*, TDragObject*&)
{
    palette_start(*this, IL_Res[3], "Page", "IL_07_Layout");
}

void TForm_Editor::IL_08_ProductStartDrag(QObject*, TDragObject*&)
{
    palette_start(*this, IL_Res[4], "ClipArt", "IL_08_Product");
}

void TForm_Editor::IL_09_IconStartDrag(QObject*, TDragObject*&)
{
    palette_start(*this, IL_Res[5], "ClipArt", "IL_09_Icon");
}

void TForm_Editor::IL_10_InfographStartDrag(QObject*, TDragObject*&)
{
    palette_start(*this, IL_Res[6], "ClipArt", "IL_10_Infograph");
}

void TForm_Editor::IL_11_VectorStartDrag(QObject*, TDragObject*&)
{
    palette_start(*this, IL_Res[7], "ClipArt", "IL_11_Vector");
}

void TForm_Editor::IL_12_BackGroundStartDrag(QObject*, TDragObject*&)
{
    palette_start(*this, IL_Res[8], "BackGround", "IL_12_BackGround");
}

void TForm_Editor::IL_13_PhotoStartDrag(QObject*, TDragObject*&)
{
    palette_start(*this, IL_Res[9], "Photo", "IL_13_Photo");
}

// Starts a drag of the files picked in the photo browser. The first file alone decides the kind
// for the whole selection, so a JPEG followed by a design file is dropped as photos.
void TForm_Editor::BrowserAllStartDrag(TPhoto_Browser* Browser)
{
    if (!Browser)
        return;
    TStringList files;
    TBitmap* picture = nullptr;
    Editor_Browser_Drag_Files(Browser, files, picture, Drag_Transparent);
    // The browser hands back a picture that this function must free; the unique_ptr does so on
    // each way out, including the return for an empty file list.
    std::unique_ptr<TBitmap> own(picture);
    if (files.Count() == 0)
        return;
    const TFormat f = Fmt_From_File(files[0], 1);
    // A first file of another kind (a GIF, say) settles no kind: the drop must not act on the last drag's.
    const char* kind = is_jpeg(f) || f == fmtBmp || f == fmtPNG ? "Img" : f == fmtQVR ? "Doc" : "";
    Doc_Set_Drag_Info(Drag_Info, kind, 100);
    Drag_Info.Items = files.Strings;
    // With no new picture the stored one is emptied, otherwise the previous drag's picture would
    // show again.
    if (own)
        Drag_Picture.Assign(*own);
    else
        Drag_Picture.Assign(TBitmap());
    // Points at Drag_Picture and not at the local picture, which is freed when this function
    // returns while the drag record lives on.
    Drag_Info.Picture = &Drag_Picture;
    Drop_Pending = true;
    if (Drag_Comp)
        Drag_Comp->Drag_Start(Editor_Browser_Widget(Browser), Drag_Picture, Drag_Info.Value, Drag_Info.Kind,
                              &files);
}

// Accepts at any position. Whether the spot and the page suit the dragged kind is decided in
// OVDragDrop, at the drop itself.
void TForm_Editor::OVDragOver(QObject*, QObject*, int, int, bool& Accept)
{
    Accept = true;
}

void TForm_Editor::BrowserAllDragOver(QObject*, QObject*, int, int, bool& Accept)
{
    Accept = true;
}

// ---- the drop ----

void TForm_Editor::Comp_Drop(TDragDrop_Info*, QWidget* Target, TPoint TargetXY)
{
    // A drop on another control does nothing, but the flag is still cleared below so that the
    // finished drag cannot be dropped on the canvas later.
    if (Target == OV)
        Drop_Once(TargetXY.X, TargetXY.Y);
    Drop_Pending = false;
}

// Both reports of a drop, Qt's event through OwnDragFilter and Drag_Comp's through Comp_Drop, meet
// here. Whichever comes first does the work.
void TForm_Editor::Drop_Once(int X, int Y)
{
    if (!Drop_Pending)
        return;
    // Lowered before the drop is carried out, so a second report arriving meanwhile finds nothing
    // pending and the item is not inserted twice.
    Drop_Pending = false;
    if (Drag_Comp && Drag_Comp->Info().Active)
        Drag_Comp->Drag_Cancel();
    OVDragDrop(OV, static_cast<QObject*>(Drag_Info.Source), X, Y);
}

// Carries out the drop described by Drag_Info on the current page; both object arguments are
// unused. The text button and AI_Insert_Text fill Drag_Info themselves and call it directly,
// without Drop_Pending. A branch that returns skips the focus change and the undo step at the end;
// one that breaks gets both.
void TForm_Editor::OVDragDrop(QObject*, QObject*, int X, int Y)
{
    if (!Doc_Current)
        return;
    const int32_t current = OV->Page_Current();
    if (current < 0 || current >= Doc_Max_Pages)
        return;
    TPxPage& page = Doc_Current->Pages[current];
    if (OV->Page_Current_Kind() == ppaCoverProduct) {
        Msg_Box("정보", Msg_Cover);
        return;
    }
    const TPoint at = Point(X, Y);
    const std::vector<String>& items = Drag_Info.Items;
    auto refuse = [this] { OV->Sound_Play(Sound_Refuse); };
    // The kind string set at the start of the drag becomes a category number here, so a new kind
    // needs both a string there and a case below.
    switch (Tpl_Category_Of(Drag_Info.Kind)) {
    case 0:
        if (items.empty())
            return;
        Sys_Busy_Mode(this, 1, false);
        Doc_Open(items[0], String(), 2, nullptr);
        Sys_Busy_Mode(this, 0, false);
        break;
    case 1:
        if (end_page(OV->Page_Current_Kind())) {
            refuse();
            Msg_Box("경고", Msg_End_Layout);
            return;
        }
        if (items.empty() || !Layout_Download_Apply(items[0], nullptr))
            return;
        break;
    case 7: {
        const int32_t active = Doc_Current->Info.ActivePage;
        if (active >= 0 && active < Doc_Max_Pages && end_page(Doc_Current->Pages[active].Attr)) {
            Msg_Box("경고", Msg_End_Back);
            return;
        }
        String local;
        // The picture is fetched before the page is touched: a failed download returns with the
        // old background in place and no undo step.
        if (items.empty() ||
            !Http_Download_File(items[0], nullptr, Paths.BackGround, local, Editor_Picture_Max_Bytes))
            return;
        TPxFrameWins wins{};
        OV->Back_Image_Set(page, local, wins);
        break;
    }
    case 3:
        if (items.empty())
            return;
        // One photo goes to the spot where it was dropped; several ignore the position and are
        // spread over the page's frames.
        if (items.size() == 1) {
            int32_t obj = -1, pip = -1;
            // The spot must lie inside the page and, unless a floating picture is present, on a
            // frame. With a floating picture the first test short-circuits and Hit_Frame is not
            // run.
            if ((!OV->FloatingBmp && !OV->Hit_Frame(at, obj, pip)) || OV->Hit_Outside(at)) {
                refuse();
                return;
            }
            String file = items[0];
            // A web address is downloaded first and replaced by its local copy; any other item is
            // used as a file path as it stands.
            if (starts_http(file)) {
                String local;
                if (!Http_Download_File(file, nullptr, Paths.Photo, local, Editor_Picture_Max_Bytes))
                    return;
                file = local;
            }
            // Run again because the check above skips it when a floating picture is present, and
            // pip is needed for the insertion either way.
            OV->Hit_Frame(at, obj, pip);
            TSelRgn region;
            int32_t under = -1, under_pip = -1;
            OV->Hit_Test(at, region, under, under_pip);
            // Only sample number 3 is kept off polygons and photo frames; other values continue to
            // the insertion.
            if (under >= 0 && under < page.ObjCount && frame_kind(page.Objs[under].Attr) &&
                Drag_Info.Value == 3) {
                refuse();
                return;
            }
            {
                WaitCursor wait;
                // The form takes no input while the picture is being placed; the enclosing block
                // keeps the wait cursor to the same span.
                setEnabled(false);
                const int32_t v = Drag_Info.Value;
                // Values 1 to 3 insert a sample and do not use the file, 9998 and 9999 insert
                // nothing here, and the rest place the file itself.
                if (v >= 1 && v <= 3)
                    OV->Sample_Insert(page, at, v, pip);
                else if (v != 9998 && v != 9999)
                    OV->Photo_Place(page, at, 0, Retouch_Dir(), file, pip);
                setEnabled(true);
            }
            OV->DocModified = true;
        } else {
            int32_t frames = 0, filled = 0;
            OV->Page_Frame_Count(current, frames, filled);
            // A page without frames first receives a layout for that many photos: 4 photos ask for
            // p0401.qvr, 14 ask for the one for 10. The result is not checked here, because the
            // frame counts below show whether it worked.
            if (frames == 0)
                Layout_Download_Apply(Template_Layout_URL(int(std::min<size_t>(items.size(), 10))),
                                      Host.Progress);
            // Counted after the layout was applied, so its new empty frames belong to the starting
            // state. With a fresh layout of 4 frames and 3 photos placed, Empty goes from 4 to 1
            // and no message appears; counted earlier it would go from 0 to 1 and look like a
            // failure.
            const Photo_Frames before = photo_frames(page);
            TStringList list;
            list.Strings = items;
            OV->Auto_Fill(list, Retouch_Dir(), OV->Page_Current(), Paths.Temp, Host.Progress, false);
            // A drop that changed nothing says why, instead of leaving the user guessing.
            const Photo_Frames after = photo_frames(page);
            // The reason is read off the counts: no frames at all means no layout arrived, no
            // empty frame means the page was already full, and frames still empty mean that none
            // of the files could be used.
            if (after.Empty >= before.Empty) {
                if (after.Frames == 0)
                    Msg_Box("정보", Msg_Photos_No_Layout);
                else if (after.Empty == 0)
                    Msg_Box("정보", Msg_Photos_All_Filled);
                else
                    Msg_Box("정보", Msg_Photos_None_Usable);
            }
        }
        break;
    case 4:
        if (items.empty())
            return;
        // Clip-art needs no frame under it, only a spot inside the page.
        if (OV->Hit_Outside(at)) {
            refuse();
            return;
        }
        // The word "URL" is a marker and no address: the object is then copied from the loaded
        // palette page, with Value as its index. Any other text is the address of a picture to
        // download.
        if (items[0] == "URL") {
            const int32_t n = Drag_Info.Value;
            int32_t added = -1;
            if (Tpl_Palette_Page && n >= 0 && n < std::min(Tpl_Palette_Page->ObjCount, Page_Max_Objs)) {
                auto t = std::make_unique<TPxObj>();
                // Works on a copy so that scaling leaves the palette's template as it was. The
                // byte copy requires TPxObj to remain plain data; a member that owns memory would
                // be released twice.
                std::memcpy(static_cast<void*>(t.get()), &Tpl_Palette_Page->Objs[n], sizeof(TPxObj));
                // Enlarges the outline fivefold, the same factor the picture branch below applies
                // to its pixels.
                Geo_Polygon_Scale(t->Pts, 5);
                added = OV->Obj_Add_At(page, at, *t);
            }
            bool text = false;
            if (added != -1) {
                TPxObj& o = page.Objs[added];
                o.Visible = 1;
                o.OutLine.Shown = 0;
                o.OutLine.Color = 0xFFFFFF;
                // Objects from this palette take photos only while the property book's Tag is 1.
                // photo_frames later relies on this mark to count a polygon as a frame.
                if (Drag_Info.Source == IL_02_Frame)
                    o.Include_Imgs = NB_Property->property("Tag").toInt() == 1 ? 1 : 0;
                o.Hint.Set(Drag_Info.SourceName);
                text = o.Attr == paText;
                if (text) {
                    Text_Props_To_Obj(current, added);
                    const TWideStrings lines = Text_Memo_Lines();
                    // An empty memo leaves the template's own text in the object.
                    if (!lines.empty()) {
                        TPxObj& t = page.Objs[added];
                        Txt_Lines_To_Buffer(lines, t.Text);
                        t.Hint.Set(Drag_Info.SourceName);
                    }
                    // Comes after the text is in place, since the fitting measures the box round
                    // that text. The flag is up only during AI_Insert_Text; other text drops keep
                    // their size.
                    if (m_ai_text_drop)
                        AI_Text_Fit_Page(page, added);
                    Txt_Memo_Skip_Change = false;
                }
            }
            OV->Redraw(0);
            if (added != -1) {
                if (!text)
                    OV->Click_At(Rect(X, Y, X, Y));
                else
                    Txt_Memo_Skip_Change = false;
            }
        } else {
            WaitCursor wait;
            TBitmap bmp;
            Http_Download_Bitmap(items[0], &bmp);
            // Http_Download_Bitmap reports no result, so a bitmap that is still empty is the sign
            // that the download or the decoding failed.
            if (bmp.Empty())
                return;
            // Converted first, so that Mask_Add and Rnd_Alpha_To_Palette both work from 32-bit
            // pixels whatever depth the picture had.
            Bmp_Force32(&bmp);
            const int32_t id = OV->Mask_Add(&bmp);
            TBitmap mask;
            Rnd_Alpha_To_Palette(&bmp, &mask);
            TPxFrameWins wins{};
            wins.Count = -1;
            // Five units per pixel: a picture of 120 by 80 pixels is inserted at 600 by 400.
            const TFloatPoint size{float(bmp.Width()) * 5, float(bmp.Height()) * 5};
            const bool ok = OV->Bmp_Insert(page, at, false, wins, id, size, &mask, &bmp, -1);
            const String hint = Editor_Trim(Drag_Info.SourceName);
            // The insertion leaves the new object's index in Doc_Last_Inserted, which is
            // range-checked before use. Trimming only tests for a blank name; the name is stored
            // untrimmed.
            if (ok && Doc_Last_Inserted >= 0 && Doc_Last_Inserted < page.ObjCount && !hint.empty())
                page.Objs[Doc_Last_Inserted].Hint.Set(Drag_Info.SourceName);
            OV->DocModified = true;
        }
        break;
    default:
        break;
    }
    OV->setFocus();
    // Pushed after the change, once for the whole drop, so filling several frames with photos
    // makes a single undo step.
    OV->Undo_Push();
}

// Imitates the drag of the palette page's first object, Value 0, and drops it at the middle of the
// canvas. nearbyint rounds halves to the even number in the default mode: a width of 801 gives
// 400, and 803 gives 402.
void TForm_Editor::Btn_Text_AddBtnClick()
{
    Drag_Info.Kind = "ClipArt";
    Drag_Info.Items = {"URL"};
    Drag_Info.Value = 0;
    Drag_Info.SourceName = "IL_03_Text";
    OVDragDrop(this, this, int(std::nearbyint(OV->width() / 2.0)), int(std::nearbyint(OV->height() / 2.0)));
}

// Puts the text into the memo and then performs the same drop as the text button. The memo must be
// filled first, because OVDragDrop takes the new object's lines from it.
void TForm_Editor::AI_Insert_Text(const String& Text)
{
    Drag_Info.Kind = "ClipArt";
    Drag_Info.Items = {"URL"};
    Drag_Info.Value = 0;
    Drag_Info.SourceName = "IL_03_Text";
    // Two ordinary memo changes: a selected text object takes the text as well.
    Memo_Prop_Txt_Text->clear();
    QString text = QString::fromStdString(Text);
    // Pairs are replaced before single carriage returns; the other order would turn each pair into
    // two line breaks and add blank lines.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QChar('\r'), QChar('\n'));
    Memo_Prop_Txt_Text->appendPlainText(text);
    m_ai_text_drop = true;
    OVDragDrop(this, this, int(std::nearbyint(OV->width() / 2.0)), int(std::nearbyint(OV->height() / 2.0)));
    m_ai_text_drop = false;
}

// An answer of the language model is often wider than a card: the box grows to the right from the
// template's corner and the page would cut its lines. The text takes a smaller size until its box fits
// inside the page, and the box is centred on the page.
void TForm_Editor::AI_Text_Fit_Page(TPxPage& Page, int32_t Obj)
{
    // Obj must be a valid index, as it is not checked here. The page size is converted to the
    // object's unit so that it can be compared with the outline's bounds.
    TPxObj& o = Page.Objs[Obj];
    const TFloatPoint page_size = Doc_Convert_Point(
        Page.Size.Unit, o.Unit, TFloatPoint{Page.Size.Width, Page.Size.Height}, Page.Size.Dpi);
    // A page without a size gives no target and a zero font height cannot be scaled, so the text
    // stays as it was dropped.
    if (page_size.X <= 0 || page_size.Y <= 0 || o.FontHeight == 0)
        return;
    constexpr float room = 0.9f; // a tenth of the page stays free round the text
    // The first measurement makes the outline match the present text; without it the loop would
    // judge an outdated box.
    Txt_Fit_Box(OV->View(), o);
    // Twelve rounds at most, so text that never fits cannot hang the editor. On a page 100 by 60
    // the room is 90 by 54: a box 180 by 30 gives k = min(0.5, 1.8) = 0.5, and a font height of 20
    // becomes about 9.8.
    for (int i = 0; i < 12; ++i) {
        const TFloatRect b = Geo_Polygon_Bounds(o.Pts);
        const float w = b.Right - b.Left, h = b.Bottom - b.Top;
        if (w <= page_size.X * room && h <= page_size.Y * room)
            break;
        // The tighter direction decides. The small lower bound avoids dividing by zero when the
        // box has no width or no height.
        const float k =
            std::min(page_size.X * room / std::max(w, 1e-6f), page_size.Y * room / std::max(h, 1e-6f));
        // Measuring rounds the size to whole pixels, so each step aims a little below the ratio.
        o.FontHeight *= std::clamp(k * 0.98f, 0.1f, 0.98f);
        Txt_Fit_Box(OV->View(), o);
    }
    const TFloatRect b = Geo_Polygon_Bounds(o.Pts);
    // The shift from the box's centre to the page's centre: a box from 10 to 50 on a page 100 wide
    // moves by 50 - 30 = 20.
    const float dx = page_size.X / 2 - (b.Left + b.Right) / 2, dy = page_size.Y / 2 - (b.Top + b.Bottom) / 2;
    for (int32_t i = 0; i < std::clamp(o.Pts.Count, 0, Pts_Max); ++i) {
        o.Pts.Pt[i].X += dx;
        o.Pts.Pt[i].Y += dy;
    }
    // The position moves by the same amount as the outline points, which keeps the two in step.
    o.Pos.X += dx;
    o.Pos.Y += dy;
}

// Inserts one picture from the files dropped by the file manager, under the same placement rule as
// a single photo in OVDragDrop.
void TForm_Editor::DragDropDropFile(TPoint Point, TStringList& Files, const String&, int)
{
    if (!Doc_Current)
        return;
    const int32_t active = Doc_Current->Info.ActivePage;
    if (active < 0 || active >= Doc_Max_Pages)
        return;
    // The point arrives in screen coordinates, while the hit tests and the insertion work in those
    // of the canvas.
    const QPoint local = OV->mapFromGlobal(QPoint(Point.X, Point.Y));
    // The parameter named Point hides the function of that name, so the global one is called with
    // its scope.
    const TPoint at = ::Point(local.x(), local.y());
    int32_t obj = -1, pip = -1;
    if ((!OV->FloatingBmp && !OV->Hit_Frame(at, obj, pip)) || OV->Hit_Outside(at)) {
        OV->Sound_Play(Sound_Refuse);
        return;
    }
    OV->Hit_Frame(at, obj, pip);
    // Files of other formats are passed over, and the first usable one ends the loop: of a text
    // file, a PNG and a JPEG, only the PNG is inserted.
    for (const String& file : Files.Strings) {
        const TFormat f = Fmt_From_File(file, 1);
        if (!is_jpeg(f) && f != fmtBmp && f != fmtPNG && f != fmtTif && f != fmtPSD)
            continue;
        WaitCursor wait;
        OV->Image_File_Insert(Doc_Current->Pages[active], at, 0, Retouch_Dir(), file, pip);
        OV->setFocus();
        break;
    }
}

// ---- downloads of the drops ----

bool TForm_Editor::Layout_Download_Apply(const String& URL, TProgressOSX* Progress)
{
    // The layout is downloaded to the temporary folder, read into Doc_Page_Buffer and only then
    // applied to the active page, so a failed download or an unreadable file leaves the page
    // untouched. Callers must have checked Doc_Current.
    String local;
    if (!Http_Download_File(URL, Progress, Paths.Temp, local, Editor_Layout_Max_Bytes))
        return false;
    if (!Doc_Page_Buffer || !OV->Doc_Read_Page(local, *Doc_Page_Buffer))
        return false;
    return OV->Page_Apply_Layout(Doc_Current->Info.ActivePage, *Doc_Page_Buffer);
}

// Changes Bmp only after a complete download and a successful decoding. Callers should pass an
// empty bitmap and test it afterwards, as no error is returned.
void TForm_Editor::Http_Download_Bitmap(const String& URL, TBitmap* Bmp)
{
    if (!Bmp)
        return;
    TMemoryStream data;
    // A clip-art picture is small; a reply past this is no picture of ours.
    if (!Drops_Http_Get_Data(URL, int64_t(32) << 20, data))
        return;
    // Back to the start, because the decoder has to read the stream from its first byte.
    data.SetPosition(0);
    TBitmap picture;
    // A nonzero result counts as success here. Decoding into a local picture keeps a partly read
    // image away from the caller.
    if (Img_Load_Png(&picture, data, nullptr, nullptr) != 0 && !picture.Empty())
        Bmp->Assign(picture);
}
