// Content insertion: palette objects at a drop point, pictures from files and from the image store. A photo
// dropped on a photo frame goes into the window under the drop point; elsewhere it becomes an image object
// sized at 300 pixels per inch.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "Application.h"
#include "Resources.h"
#include "VCL_DivIvivad.h"
#include "VCL_DivIvivad_Adjust.h"
#include "VCL_DivIvivad_Base_Ops.h"
#include "VCL_DivIvivad_Base_Text.h"
#include "VCL_JpegTurbo.h"
#include "_xGraphics.h"
#include "_xSysUtils.h"
#include "_xSystem_Win.h"
#include "_xSystem_Win_Services.h"

namespace {

constexpr TColor Light_Gray = 0xC0C0C0;

// The face of texts the AI page generator adds: a Korean face the program carries.
const char* const AI_Font_Face = "NanumGothic";

// A picture added to the canvas's store, with the bitmaps decoded from it freed when it goes out of scope.
struct TStored_Picture
{
    TStored_Picture(TDivIvivad& Canvas, const String& FileName)
        : Id(Canvas.Image_Add_File(FileName, Has_Mask, Wins, Mask, Bmp))
    {
    }
    // Only the decoded bitmaps are freed; the picture in the store stays, and a caller that gives
    // up has to release Id itself. Callers also free the bitmaps early through these members, so
    // Bmp_Free has to leave a null pointer behind for this second call.
    ~TStored_Picture()
    {
        Bmp_Free(Bmp);
        Bmp_Free(Mask);
    }
    TStored_Picture(const TStored_Picture&) = delete;
    TStored_Picture& operator=(const TStored_Picture&) = delete;

    bool Has_Mask = false;
    TPxFrameWins Wins{};
    TBitmap* Mask = nullptr;
    TBitmap* Bmp = nullptr;
    // Has to stay the last member: members are initialised in the order they are declared, and the
    // call that fills Id writes into the four above. Declared first, it would have its results
    // wiped by their own initialisers.
    int32_t Id;
};

TBitmap* copy_of(const TBitmap* b)
{
    if (!b || b->Empty())
        return nullptr;
    auto* c = new TBitmap();
    c->Assign(*b);
    return c;
}

// The handle gets its own copy, so the caller keeps Bmp and may free it afterwards. The old
// picture goes first, so a null or empty Bmp leaves the window without one.
void put_bitmap(TPxBmpHandle& Handle, const TBitmap* Bmp)
{
    Bmp_Handle_Free(Handle);
    if (TBitmap* c = copy_of(Bmp))
        Handle = Bmp_Handle_New(c);
}

// Count doubles as a kind: above 0 it is the number of windows in a frame picture, 0 is a photo,
// -1 clip art. -2 also gives paImgS and differs from a photo by the name from kind_name_of.
TPxAttr kind_of(int32_t Count)
{
    if (Count > 0)
        return paImgM;
    return Count == -1 ? paImgC : paImgS;
}

const char* kind_name_of(int32_t Count)
{
    if (Count == -1)
        return "ClipArt";
    return Count == -2 ? "ClipArt_BackGround" : "Image";
}

// Slot N of the page as a new image object with the values every inserted picture starts from; the slot's
// old decoded pictures (of an object deleted before) are freed.
TPxObj& new_image_slot(TPxPage& Page, int32_t N, TPxAttr Kind, const char* KindName, TPxLock Lock, int32_t ID,
                       TFloatPoint Size, const TPxQuad& Quad, TFloatPoint Pos)
{
    // The slot is not counted yet: each caller fills in the rest and then raises ObjCount. Decoded
    // pictures have to be freed before Obj_Init, while their handles are still in the slot.
    TPxObj& o = Page.Objs[N];
    for (TPxPiP& w : o.PiPs) {
        Bmp_Handle_Free(w.Bitmap);
        Bmp_Handle_Free(w.Mask);
    }
    Obj_Init(o, true);
    o.Attr = Kind;
    o.KindName.Set(KindName);
    o.Name.Set(KindName + std::to_string(N));
    o.Hint = o.Name;
    o.Visible = o.Layer = o.Selected = 1;
    o.Lock = Lock;
    o.Include_Imgs = 0;
    o.Unit = unInch;
    o.Angle = 0;
    o.Color = Light_Gray;
    // Picture objects have no outline points; their shape is the frame of window 0, which starts
    // out equal to the photo's quad.
    o.Pts.Count = 0;
    o.OutLine.Shown = 0;
    o.OutLine.Color = Light_Gray;
    o.OutLine.Width = 1.2f;
    o.Pos = Pos;
    o.LastPiP = 0;
    TPxPiP& w0 = o.PiPs[0];
    w0.ImgID = ID;
    w0.Selected = 1;
    w0.DimWH = Size;
    w0.PrevScale = 0.24f;
    w0.Unit = unInch;
    w0.ImgQuad = w0.FrameQuad = Quad;
    w0.Efts = Doc_Default_Efts;
    return o;
}

} // namespace

TFloatPoint TDivIvivad::Canvas_To_Doc(TPoint Point) const
{
    return Doc_Screen_To_Doc(
        TFloatPoint{float(Point.X), float(Point.Y)}, TFloatPoint{m_view.Rendered.Left, m_view.Rendered.Top},
        TFloatPoint{m_view.Visible.Left, m_view.Visible.Top}, m_view.Page.Unit, m_view.Zoom);
}

// Puts a copy of Template on the page with the centre of its outline at the drop point, selects it
// and returns its index, or -1 when the page is full or of kind ppaCoverProduct.
int32_t TDivIvivad::Obj_Add_At(TPxPage& Page, TPoint Point, const TPxObj& Template)
{
    const int32_t n = Page.ObjCount;
    if (n < 0 || n > Page_Max_Objs - 2 || Page.Attr == ppaCoverProduct)
        return -1;
    const TFloatPoint d = Canvas_To_Doc(Point);
    TPxObj t;
    std::memcpy(static_cast<void*>(&t), &Template, sizeof(TPxObj));
    // Text is fitted first, since that can change the outline whose centre is measured next.
    if (!t.FontName.Empty() && t.FontHeight != 0 && t.Text.Len > 0)
        Txt_Fit_Box(m_view, t);
    const TFloatRect b = Geo_Polygon_Bounds(t.Pts);
    const TFloatPoint c{(b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2};
    if (t.Attr == paNone)
        t.Attr = paPoly1;
    if (t.Attr == paIDPhoto)
        t.Lock = plLockRZ;
    TPxObj& o = Page.Objs[n];
    Obj_Init(o, true);
    // Copied field by field and without the photo windows: the template's bitmap handles must not
    // end up in a second object, which would then own them as well.
    o.KindName = t.KindName;
    o.Name = t.Name;
    o.Hint = t.Hint;
    o.Attr = t.Attr;
    o.Visible = t.Visible;
    o.Layer = t.Layer;
    o.Lock = t.Lock;
    o.Include_Imgs = t.Include_Imgs;
    o.Unit = t.Unit;
    o.Angle = t.Angle;
    o.Color = t.Color;
    o.OutLine = t.OutLine;
    std::memcpy(reinterpret_cast<char*>(&o) + Obj_Text_Block_Offset,
                reinterpret_cast<const char*>(&t) + Obj_Text_Block_Offset, Obj_Text_Block_Size);
    o.Selected = 1;
    o.Pos = d;
    o.Pts = t.Pts;
    // With the outline's centre at (1, 1) and the drop at (5, 4) every point moves by (4, 3). The
    // clamp keeps an out-of-range count inside the array.
    for (int32_t i = 0; i < std::clamp(o.Pts.Count, 0, Pts_Max); ++i) {
        o.Pts.Pt[i].X += d.X - c.X;
        o.Pts.Pt[i].Y += d.Y - c.Y;
    }
    o.LastPiP = 0;
    ++Page.ObjCount;
    Doc_Mouse.Hit.DocPt = Doc_Mouse.Hit.CurDocPt = d;
    Doc_Mouse.Hit.HandlePt = TFloatPoint{0, 0};
    Doc_Mouse.Hit.AngleStart = Doc_Mouse.Hit.AngleNow = 0;
    Doc_Set_Hit(Doc_Mouse.Hit, srObj, o.Lock, -1, n);
    InxObj = n;
    InxPiP = -1;
    Redraw(0);
    DocModified = true;
    return n;
}

// Looks for a window of the object under the point, fits the photo over it and returns its number,
// or -1 when none takes it. A paImgM object offers windows 1 to LastPiP; a Cell of 1 or more
// allows only that one, and only if the point lies in it. Other kinds offer their whole outline as
// window 0, and paImgS takes nothing.
int32_t TDivIvivad::Cell_Hit_Fill(TPxPage& Page, TFloatPoint DocPt, int32_t ID, TBitmap* Bmp, int32_t Cell,
                                  int32_t Obj)
{
    if (Obj < 0 || Obj >= std::min(Page.ObjCount, Page_Max_Objs) || !Bmp || Bmp->Empty())
        return -1;
    TPxObj& o = Page.Objs[Obj];
    int32_t w = -1;
    if (o.Attr == paImgS)
        return -1;
    if (o.Attr == paImgM) {
        const int32_t last = std::clamp(o.LastPiP, 0, Obj_Max_PiPs - 1);
        // The search runs from the last window down, so where windows 2 and 4 overlap, 4 gets the
        // photo.
        if (Cell < 0) {
            for (int32_t k = last; k >= 1 && w < 0; --k)
                if (Geo_Point_In_Quad(DocPt, o.PiPs[k].FrameQuad))
                    w = k;
        } else if (Cell >= 1 && Cell <= last && Geo_Point_In_Quad(DocPt, o.PiPs[Cell].FrameQuad))
            w = Cell;
    } else if (Geo_Point_In_Polygon(DocPt, o.Pts))
        w = 0;
    if (w < 0)
        return -1;
    TPxPiP& pip = o.PiPs[w];
    const TFloatPoint size{float(Bmp->Width()), float(Bmp->Height())};
    if (o.Attr == paImgM)
        Shp_Cover_Cell_Quad(pip.FrameQuad, size, pip.ImgQuad, Doc_Fit_Factor);
    else
        Shp_Cover_Quad(o.Pts, size, pip.ImgQuad, Doc_Fit_Factor);
    pip.ImgID = ID;
    pip.Selected = 1;
    pip.DimWH = size;
    pip.PrevScale = 100;
    pip.Unit = unInch;
    pip.Efts = Doc_Default_Efts;
    put_bitmap(pip.Bitmap, Bmp);
    return w;
}

// Tries the objects from the last one down and fills the first window that takes the photo;
// otherwise the picture becomes an object of its own. Bmp and Mask stay the caller's, as the page
// stores copies.
bool TDivIvivad::Bmp_Insert(TPxPage& Page, TPoint Point, bool AutoCorrect, const TPxFrameWins& Wins,
                            int32_t ID, TFloatPoint Size, TBitmap* Mask, TBitmap* Bmp, int32_t Cell)
{
    Doc_Last_Inserted = -1;
    if (Page.Attr == ppaCoverProduct || !Bmp || Bmp->Empty())
        return false;
    const TFloatPoint d = Canvas_To_Doc(Point);
    // Corrects the caller's bitmap in place, before copies are made of it. Pictures with windows
    // are left as they are.
    if (AutoCorrect && Wins.Count < 1)
        Rnd_Auto_Correct(Bmp);
    // Clip art (-1) and its background kind (-2) skip the search and become objects of their own,
    // even when dropped on a frame.
    if (Wins.Count >= 0) {
        for (int32_t i = std::min(Page.ObjCount, Page_Max_Objs) - 1; i >= 0; --i) {
            TPxObj& o = Page.Objs[i];
            // Without a chosen window only objects that take photos are asked; a Cell of 1 or more
            // asks every visible object.
            if (!o.Visible || (Cell < 1 && !o.Include_Imgs))
                continue;
            const int32_t w = Cell_Hit_Fill(Page, d, ID, Bmp, Cell < 1 ? -1 : Cell, i);
            if (w < 0)
                continue;
            Msg_Event(etInfo, 0, "Insert Bmp Obj:" + std::to_string(i) + " PiP:" + std::to_string(w));
            Window_Filled(Page, i, w, d, ID, Size, AutoCorrect);
            return true;
        }
    }
    return New_Image_Object(Page, d, Wins, ID, Size, Mask, Bmp, AutoCorrect);
}

// Runs after Cell_Hit_Fill has placed the photo and makes it the selection. It also replaces the
// size stored there, that of the decoded bitmap, by Size, which for a JPEG file can be the larger
// one from its header.
void TDivIvivad::Window_Filled(TPxPage& Page, int32_t Obj, int32_t W, TFloatPoint DocPt, int32_t ID,
                               TFloatPoint Size, bool AutoCorrect)
{
    Page_Clear_Selection(Page);
    TPxObj& o = Page.Objs[Obj];
    o.Selected = 1;
    o.Pos = DocPt;
    TPxPiP& pip = o.PiPs[W];
    pip.ImgID = ID;
    pip.Selected = 1;
    pip.DimWH = Size;
    pip.PrevScale = 0.24f;
    pip.Efts = Doc_Default_Efts;
    if (AutoCorrect)
        pip.Efts.AutoCorrect = 1;
    Doc_Mouse.Hit.DocPt = Doc_Mouse.Hit.CurDocPt = DocPt;
    Doc_Set_Hit(Doc_Mouse.Hit, srPiP, 0, W, Obj);
    Redraw(0);
    DocModified = true;
    Sound_Play(1);
}

bool TDivIvivad::New_Image_Object(TPxPage& Page, TFloatPoint DocPt, const TPxFrameWins& Wins, int32_t ID,
                                  TFloatPoint Size, TBitmap* Mask, TBitmap* Bmp, bool AutoCorrect)
{
    const int32_t n = Page.ObjCount;
    if (n < 0 || n >= Page_Repair_Max_Objs)
        return false;
    // A photo of 1500 by 900 pixels becomes 5 by 3 inches, centred on the drop point.
    const TFloatPoint inches{Size.X / Doc_Insert_Dpi, Size.Y / Doc_Insert_Dpi};
    const TPxQuad quad = Geo_Quad_Centered(DocPt, inches);
    TPxObj& o = new_image_slot(Page, n, kind_of(Wins.Count), kind_name_of(Wins.Count), plLockNone, ID, Size,
                               quad, DocPt);
    TPxPiP& w0 = o.PiPs[0];
    if (AutoCorrect && Wins.Count < 1)
        w0.Efts.AutoCorrect = 1;
    put_bitmap(w0.Bitmap, Bmp);
    put_bitmap(w0.Mask, Mask);
    Doc_Last_Inserted = n;
    if (Wins.Count >= 1) {
        Doc_Last_Inserted = -1;
        float left = quad.Pt[0].X, top = quad.Pt[0].Y;
        for (const TFloatPoint& p : quad.Pt) {
            left = std::min(left, p.X);
            top = std::min(top, p.Y);
        }
        // Window 0 holds the frame picture itself, so one less than Obj_Max_PiPs is left for its
        // windows; further ones are dropped.
        const int32_t k = std::min(Wins.Count, Obj_Max_PiPs - 1);
        for (int32_t i = 1; i <= k; ++i) {
            o.LastPiP = i;
            TPxPiP& w = o.PiPs[i];
            // -1 marks the window as empty until a photo is put in. Its frame is moved from
            // picture pixels to the page: a corner at pixel 600 lies 2 inches right of the
            // picture's left edge.
            w.ImgID = -1;
            w.Selected = 1;
            w.DimWH = Size;
            w.PrevScale = 100;
            w.Unit = unInch;
            w.ImgQuad = TPxQuad{};
            // The record's windows are in picture pixels, indexed 0..Count-1.
            for (int c = 0; c < 4; ++c)
                w.FrameQuad.Pt[c] = TFloatPoint{Wins.Wins[i - 1].Pt[c].X / Doc_Insert_Dpi + left,
                                                Wins.Wins[i - 1].Pt[c].Y / Doc_Insert_Dpi + top};
            w.Efts = Doc_Default_Efts;
            if (AutoCorrect)
                w.Efts.AutoCorrect = 1;
        }
    }
    ++Page.ObjCount;
    Doc_Mouse.Hit.DocPt = Doc_Mouse.Hit.CurDocPt = DocPt;
    Doc_Set_Hit(Doc_Mouse.Hit, srObj, 0, 0, n);
    Redraw(0);
    DocModified = true;
    Sound_Play(1);
    return true;
}

// Like Bmp_Insert, but for one given object: the centre of its outline serves as the drop point.
// If no window takes the photo, it becomes a new object at that centre.
bool TDivIvivad::Bmp_Insert_Obj(TPxPage& Page, int32_t Obj, bool AutoCorrect, const TPxFrameWins& Wins,
                                int32_t ID, TFloatPoint Size, TBitmap* Mask, TBitmap* Bmp, int32_t Cell)
{
    Doc_Last_Inserted = -1;
    if (Page.Attr == ppaCoverProduct || !Bmp || Bmp->Empty() || !Page_Obj_Valid(Page, Obj))
        return false;
    TPxObj& o = Page.Objs[Obj];
    const TFloatPoint d = Geo_Polygon_Center(o.Pts);
    if (AutoCorrect && Wins.Count < 1)
        Rnd_Auto_Correct(Bmp);
    if (o.Visible && Wins.Count >= 0) {
        const int32_t cell = Cell < 1 && o.Include_Imgs ? -1 : Cell;
        const int32_t w = Cell_Hit_Fill(Page, d, ID, Bmp, cell, Obj);
        if (w >= 0) {
            Msg_Event(etInfo, 0, "Insert Bmp Obj:" + std::to_string(Obj) + " PiP:" + std::to_string(w));
            Window_Filled(Page, Obj, w, d, ID, Size, AutoCorrect);
            return true;
        }
    }
    return New_Image_Object(Page, d, Wins, ID, Size, Mask, Bmp, AutoCorrect);
}

// Common path of inserting a file at a point (Obj is -1) or into a given object. It stores the
// picture, settles its kind and size, inserts it and then records the undo step, which therefore
// holds the page after the insertion.
bool TDivIvivad::Image_File_Insert_Common(TPxPage& Page, TPoint Point, int32_t Obj, bool AutoCorrect,
                                          const String& FileName, int32_t Cell)
{
    Msg_Event(etInfo, 0, "AddImgFile");
    if (Page.Attr == ppaCoverProduct)
        return false;
    const TFormat fmt = Fmt_From_File(FileName, 1);
    if (fmt == fmtPNG)
        AutoCorrect = false;
    TStored_Picture pic(*this, FileName);
    bool& has_mask = pic.Has_Mask;
    TPxFrameWins& wins = pic.Wins;
    TBitmap*& mask = pic.Mask;
    TBitmap*& bmp = pic.Bmp;
    const int32_t id = pic.Id;
    if (id < 0 || !bmp || bmp->Empty()) {
        Image_Release(id);
        return false;
    }
    if (!has_mask)
        Bmp_Free(mask);
    if (wins.Count >= 1 && Cell >= 1) {
        // A frame picture cannot go into a window.
        Image_Release(id);
        Sound_Play(7);
        return false;
    }
    // A picture with a mask and no windows counts as clip art from here on: -1 gives it the kind
    // paImgC and keeps Bmp_Insert from placing it in a frame.
    if (has_mask && wins.Count == 0) {
        wins.Count = -1;
        Msg_Event(etInfo, 0, "Insert into the clipart [PNG]");
        AutoCorrect = false;
    }
    TFloatPoint size{float(bmp->Width()), float(bmp->Height())};
    TJpegTInfo info;
    if (fmt == fmtJpg || fmt == fmtJpgP || fmt == fmtMPO) {
        // The decoded bitmap can be smaller than the file's picture, so the header's size counts.
        // If the two disagree on which side is longer, the sides are swapped: a header of 4000 by
        // 3000 with a bitmap of 750 by 1000 gives 3000 by 4000.
        if (Jpg_Read_Info(FileName, info, false) && info.Width > 0 && info.Height > 0) {
            size = TFloatPoint{float(info.Width), float(info.Height)};
            if ((info.Width > info.Height) != (bmp->Width() > bmp->Height()))
                std::swap(size.X, size.Y);
        }
    } else if (Obj < 0)
        size = TFloatPoint{size.X * m_insert_scale, size.Y * m_insert_scale};
    const bool ok = Obj < 0 ? Bmp_Insert(Page, Point, AutoCorrect, wins, id, size, mask, bmp, Cell)
                            : Bmp_Insert_Obj(Page, Obj, AutoCorrect, wins, id, size, mask, bmp, Cell);
    Bmp_Free(bmp);
    Bmp_Free(mask);
    m_insert_scale = 1;
    Image_List_Report();
    Undo_Push();
    DocModified = true;
    return ok;
}

bool TDivIvivad::Image_File_Insert(TPxPage& Page, TPoint Point, int32_t, bool AutoCorrect,
                                   const String& FileName, int32_t Cell)
{
    return Image_File_Insert_Common(Page, Point, -1, AutoCorrect, FileName, Cell);
}

bool TDivIvivad::Image_File_Insert_Obj(TPxPage& Page, int32_t Obj, int32_t, bool AutoCorrect,
                                       const String& FileName, int32_t Cell)
{
    if (Obj < 0)
        return false;
    return Image_File_Insert_Common(Page, TPoint{0, 0}, Obj, AutoCorrect, FileName, Cell);
}

// Places a picture that is already in the store, so nothing is added and a failure releases
// nothing. Wins stays at a count of 0, so it is treated as a photo and can go into a window, even
// when it has a mask.
bool TDivIvivad::Image_ID_Place(TPxPage& Page, TPoint Point, int32_t ID, int32_t Cell)
{
    if (!m_file_db->Exists(ID))
        return false;
    Msg_Event(etInfo, 0, "AddImgFile");
    String name;
    TBitmap* bmp = nullptr;
    TBitmap* mask = nullptr;
    bool has_mask = false;
    if (!m_file_db->Get_Bitmap(ID, name, bmp, mask, Doc_Default_Efts, TFloatPoint{0, 0}, has_mask) || !bmp) {
        Bmp_Free(bmp);
        Bmp_Free(mask);
        return false;
    }
    TPxFrameWins wins{};
    const bool ok =
        Bmp_Insert(Page, Point, false, wins, ID, TFloatPoint{float(bmp->Width()), float(bmp->Height())},
                   has_mask ? mask : nullptr, bmp, Cell);
    Bmp_Free(bmp);
    Bmp_Free(mask);
    DocModified = true;
    return ok;
}

// Goes one of three ways. A plain photo goes in at the point. With SyncAct on, one photo goes into
// every window that Sync_List names. An MPO file is split into two pictures, which go into the
// chosen window and the next one in the list.
void TDivIvivad::Photo_Place(TPxPage& Page, TPoint Point, int32_t, bool AutoCorrect, const String& FileName,
                             int32_t Cell)
{
    const TFormat fmt = Fmt_From_File(FileName, 1);
    if (fmt == fmtPNG)
        AutoCorrect = false;
    if (!SyncAct && fmt != fmtMPO) {
        Image_File_Insert(Page, Point, 0, AutoCorrect, FileName, Cell);
        return;
    }
    TSelRgn rgn;
    int32_t obj, win;
    Hit_Test(Point, rgn, obj, win);
    std::vector<int32_t> list;
    Sync_List(Page, obj, win, list);
    // Image_File_Insert finds its window by a canvas point, so each window of the list is given by
    // the centre of its frame, turned back into canvas pixels.
    auto centre_of = [&](int32_t w) {
        const TPxPiP& p = Page.Objs[obj].PiPs[w];
        const TFloatPoint s =
            Doc_To_Screen(m_view, p.Unit, Geo_Quad_Center(p.FrameQuad), Doc_Screen_Dpi, false);
        return TPoint{int(std::nearbyint(s.X)), int(std::nearbyint(s.Y))};
    };
    if (fmt != fmtMPO) {
        for (int32_t w : list) {
            Image_File_Insert(Page, centre_of(w), 0, AutoCorrect, FileName, w);
            Redraw(0);
            // Lets the canvas repaint between the photos, so each can appear as soon as it is in.
            // Other waiting events are handled here too.
            Application_ProcessMessages();
        }
        return;
    }
    const auto it = std::find(list.begin(), list.end(), Cell);
    if (it == list.end())
        return;
    const int32_t first = Cell;
    // With the list 2, 3, 5 and window 3 chosen, the pair goes to 3 and 5. With 5 chosen there is
    // no next one, and only the left picture is placed.
    const int32_t second = it + 1 != list.end() ? *(it + 1) : Cell;
    TMemoryStream left, right;
    if (!Sys_MPO_Split(FileName, &left, &right))
        return;
    const std::filesystem::path base = std::filesystem::path(FileName).stem();
    const String folder = Sys_Special_Folder(7);
    const String lname = folder + "/" + base.string() + "l.jpg",
                 rname = folder + "/" + base.string() + "r.jpg";
    if (!left.SaveToFile(lname) || !right.SaveToFile(rname)) {
        Sys_File_Delete(lname, 1);
        Sys_File_Delete(rname, 1);
        return;
    }
    for (auto w = it; w != list.end() && *w <= second; ++w) {
        Image_File_Insert(Page, centre_of(*w), 0, AutoCorrect, *w == first ? lname : rname, *w);
        Redraw(0);
        Application_ProcessMessages();
        if (*w == second)
            break;
    }
    Sys_File_Delete(lname, 1);
    Sys_File_Delete(rname, 1);
}

bool TDivIvivad::Sample_Insert(TPxPage& Page, TPoint Point, int32_t Number, int32_t Cell)
{
    if (Number < 1 || Number > 3)
        return false;
    // Full decoding is switched on for the sample alone. Every path below has to reach
    // Rnd_Set_Quick_Decode, so nothing may return early from here on.
    Rnd_Set_Full_Decode();
    QByteArray data;
    TMemoryStream stream;
    bool has_mask = false;
    TPxFrameWins wins{};
    TBitmap* mask = nullptr;
    TBitmap* bmp = nullptr;
    int32_t id = -1;
    if (Res_Load("SAMPLE", "SAMPLE" + std::to_string(Number), data)) {
        stream.Write(data.constData(), data.size());
        id = Image_Add_Stream(stream, "SAMPLE" + std::to_string(Number), has_mask, wins, mask, bmp);
    }
    bool ok = false;
    if (id < 0 || !bmp)
        Image_Release(id);
    else if (wins.Count >= 1 && Cell >= 1) {
        Sound_Play(7);
        Image_Release(id);
    } else
        ok = Bmp_Insert(Page, Point, false, wins, id, TFloatPoint{float(bmp->Width()), float(bmp->Height())},
                        has_mask ? mask : nullptr, bmp, -1);
    Bmp_Free(bmp);
    Bmp_Free(mask);
    Rnd_Set_Quick_Decode();
    if (ok)
        DocModified = true;
    return ok;
}

// Adds a picture that covers the whole page, whose size is converted to inches: 210 by 297 mm
// gives a quad of 8.27 by 11.69. With windows it becomes a paImgM object, without them paImgB.
bool TDivIvivad::Back_Insert(TPxPage& Page, TBitmap* Bmp, TPxLock Lock, bool AutoCorrect,
                             const TPxFrameWins& Wins, int32_t ID, TFloatPoint Size)
{
    const int32_t n = Page.ObjCount;
    if (n < 0 || n >= Page_Repair_Max_Objs || !Bmp || Bmp->Empty())
        return false;
    const TFloatPoint dim = Doc_Convert_Point(Page.Size.Unit, unInch, Page_Get_Dim(Page.Size), Page.Size.Dpi);
    TPxObj& o = new_image_slot(Page, n, Wins.Count != 0 ? paImgM : paImgB, "BackGround", Lock, ID, Size,
                               Geo_Quad(0, 0, dim.X, 0, dim.X, dim.Y, 0, dim.Y), TFloatPoint{0, 0});
    TPxPiP& w0 = o.PiPs[0];
    w0.Efts.AutoCorrect = 0;
    put_bitmap(w0.Bitmap, Bmp);
    o.LastPiP = 0;
    for (int32_t i = 1; i <= std::min(Wins.Count, Obj_Max_PiPs - 1); ++i) {
        o.LastPiP = i;
        TPxPiP& w = o.PiPs[i];
        w.ImgID = -1;
        w.Selected = 1;
        w.DimWH = Size;
        w.PrevScale = 100;
        w.Unit = unInch;
        w.ImgQuad = TPxQuad{};
        w.FrameQuad = Wins.Wins[i - 1];
        w.Efts = Doc_Default_Efts;
        w.Efts.AutoCorrect = AutoCorrect ? 1 : 0;
    }
    ++Page.ObjCount;
    // Puts the page's objects in a new order, so afterwards n and o need not mean the new object
    // any more.
    Page_Backgrounds_First(Page);
    Redraw(0);
    DocModified = true;
    return true;
}

bool TDivIvivad::Back_Image_Set(TPxPage& Page, const String& FileName, const TPxFrameWins& Wins)
{
    Msg_Event(etInfo, 0, "AddBack");
    Back_Clear();
    TStored_Picture pic(*this, FileName);
    TBitmap*& bmp = pic.Bmp;
    const int32_t id = pic.Id;
    if (id < 0 || !bmp) {
        Image_Release(id);
        return false;
    }
    TFloatPoint size{float(bmp->Width()), float(bmp->Height())};
    TJpegTInfo info;
    const TFormat fmt = Fmt_From_File(FileName, 1);
    if ((fmt == fmtJpg || fmt == fmtJpgP) && Jpg_Read_Info(FileName, info, false) && info.Width > 0)
        size = TFloatPoint{float(info.Width), float(info.Height)};
    // Windows given by the caller win over those found in the file. Under plLockFix a double click
    // does not unlock the background.
    const bool ok = Back_Insert(Page, bmp, plLockFix, false, Wins.Count > 0 ? Wins : pic.Wins, id, size);
    Bmp_Free(bmp);
    Bmp_Free(pic.Mask);
    Image_List_Report();
    DocModified = true;
    return ok;
}

void TDivIvivad::AI_Page_Setup(TFloatPoint SizePx, TColor Colour)
{
    TPxPage* page = Current_Page();
    if (!page)
        return;
    const TFloatPoint s = Doc_Convert_Point(unPix, page->Size.Unit, SizePx, page->Size.Dpi);
    page->Size.Width = s.X;
    page->Size.Height = s.Y;
    page->Colors.Color[0] = Colour;
    Page_Show(Doc_Current->Info.ActivePage, false, 1);
    Redraw(0);
}

// Unlike a dropped picture, this one is placed by its top left corner and stretched to the given
// size whatever the bitmap's own proportions; both are converted at the page's resolution rather
// than Doc_Insert_Dpi.
bool TDivIvivad::AI_Image_Add(TFloatPoint CornerPx, TFloatPoint SizePx, const String& FileName)
{
    Doc_Last_Inserted = -1;
    Msg_Event(etInfo, 0, "AddImgFile");
    TPxPage* page = Current_Page();
    if (!page)
        return false;
    TStored_Picture pic(*this, FileName);
    const bool has_mask = pic.Has_Mask;
    TBitmap*& mask = pic.Mask;
    TBitmap*& bmp = pic.Bmp;
    const int32_t id = pic.Id;
    if (id < 0 || !bmp) {
        Image_Release(id);
        return false;
    }
    const int32_t n = page->ObjCount;
    if (n >= 0 && n < Page_Repair_Max_Objs) {
        const float dpi = page->Size.Dpi;
        const TFloatPoint c = Doc_Convert_Point(unPix, unInch, CornerPx, dpi);
        const TFloatPoint s = Doc_Convert_Point(unPix, unInch, SizePx, dpi);
        TPxObj& o = new_image_slot(
            *page, n, paImgS, "Image", plLockNone, id, TFloatPoint{float(bmp->Width()), float(bmp->Height())},
            Geo_Quad(c.X, c.Y, c.X + s.X, c.Y, c.X + s.X, c.Y + s.Y, c.X, c.Y + s.Y), CornerPx);
        TPxPiP& w = o.PiPs[0];
        put_bitmap(w.Bitmap, bmp);
        if (has_mask)
            put_bitmap(w.Mask, mask);
        ++page->ObjCount;
        Doc_Last_Inserted = n;
    }
    Bmp_Free(bmp);
    Bmp_Free(mask);
    m_insert_scale = 1;
    Redraw(0);
    return true;
}

void TDivIvivad::AI_Text_Add(TFloatPoint PosPx, TColor Colour, const std::u16string& Text, uint8_t Style,
                             float SizePt)
{
    TPxPage* page = Current_Page();
    if (!page || page->ObjCount < 0 || page->ObjCount >= Page_Repair_Max_Objs)
        return;
    const int32_t n = page->ObjCount;
    TPxObj& o = page->Objs[n];
    Obj_Init(o, true);
    o.KindName.Set("Basic");
    o.Name.Set("Text");
    o.Hint.Set("AI_Text");
    o.Attr = paText;
    o.Visible = o.Layer = o.Selected = 1;
    o.Lock = plLockNone;
    o.Include_Imgs = 0;
    o.Unit = unInch;
    o.OutLine.Shown = 0;
    o.OutLine.Color = clWhite;
    o.Angle = 0;
    o.Color = Colour;
    o.LastPiP = 0;
    // Longer texts are cut after 1024 UTF-16 units.
    Txt_WStr_To_Buffer(Text.substr(0, 1024), o.Text);
    // No text gets smaller than 1/24 inch, which is 3 points at 72 points to the inch.
    o.FontHeight = std::max(Txt_Pt_To_Inch(SizePt), 1.0f / 24);
    o.FontStyles = Style;
    o.FontName.Set(AI_Font_Face);
    const TFloatPoint p = Doc_Convert_Point(unPix, unInch, PosPx, page->Size.Dpi);
    o.Pos = p;
    // The four corners all start at the text's position; Txt_Fit_Box then has to open them into a
    // box around the text.
    o.Pts.Count = 4;
    for (TFloatPoint& q : o.Pts.Pt)
        q = p;
    Txt_Fit_Box(m_view, o);
    ++page->ObjCount;
    Doc_Reset_Mouse(Doc_Mouse, false);
    Redraw(0);
}
