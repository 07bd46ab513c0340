// Content insertion: palette objects at a drop point, pictures from files and from the image store. A photo
// dropped on a photo frame goes into the window under the drop point; elsewhere it becomes an image object
// sized at 300 pixels per inch.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "VCL_DivIvivad.h"
#include "VCL_DivIvivad_Adjust.h"
#include "VCL_DivIvivad_Base_Ops.h"
#include "VCL_DivIvivad_Base_Text.h"
#include "VCL_JpegTurbo.h"
#include "_xGraphics.h"
#include "_xSysUtils.h"

namespace {

constexpr TColor Light_Gray = 0xC0C0C0;

TBitmap* copy_of(const TBitmap* b)
{
    if (!b || b->Empty())
        return nullptr;
    auto* c = new TBitmap();
    c->Assign(*b);
    return c;
}

void put_bitmap(TPxBmpHandle& Handle, const TBitmap* Bmp)
{
    Bmp_Handle_Free(Handle);
    if (TBitmap* c = copy_of(Bmp))
        Handle = Bmp_Handle_New(c);
}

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

} // namespace

TFloatPoint TDivIvivad::Canvas_To_Doc(TPoint Point) const
{
    return Doc_Screen_To_Doc(
        TFloatPoint{float(Point.X), float(Point.Y)}, TFloatPoint{m_view.Rendered.Left, m_view.Rendered.Top},
        TFloatPoint{m_view.Visible.Left, m_view.Visible.Top}, m_view.Page.Unit, m_view.Zoom);
}

int32_t TDivIvivad::Obj_Add_At(TPxPage& Page, TPoint Point, const TPxObj& Template)
{
    const int32_t n = Page.ObjCount;
    if (n < 0 || n > Page_Max_Objs - 2 || Page.Attr == ppaCoverProduct)
        return -1;
    const TFloatPoint d = Canvas_To_Doc(Point);
    TPxObj t;
    std::memcpy(static_cast<void*>(&t), &Template, sizeof(TPxObj));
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

bool TDivIvivad::Bmp_Insert(TPxPage& Page, TPoint Point, bool AutoCorrect, const TPxFrameWins& Wins,
                            int32_t ID, TFloatPoint Size, TBitmap* Mask, TBitmap* Bmp, int32_t Cell)
{
    Doc_Last_Inserted = -1;
    if (Page.Attr == ppaCoverProduct || !Bmp || Bmp->Empty())
        return false;
    const TFloatPoint d = Canvas_To_Doc(Point);
    if (AutoCorrect && Wins.Count < 1)
        Rnd_Auto_Correct(Bmp);
    if (Wins.Count >= 0) {
        for (int32_t i = std::min(Page.ObjCount, Page_Max_Objs) - 1; i >= 0; --i) {
            TPxObj& o = Page.Objs[i];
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
    if (n < 0 || n >= Page_Max_Objs)
        return false;
    const TFloatPoint inches{Size.X / Doc_Insert_Dpi, Size.Y / Doc_Insert_Dpi};
    const TPxQuad quad = Geo_Quad_Centered(DocPt, inches);
    TPxObj& o = Page.Objs[n];
    // The slot may hold the decoded pictures of an object deleted before.
    for (TPxPiP& w : o.PiPs) {
        Bmp_Handle_Free(w.Bitmap);
        Bmp_Handle_Free(w.Mask);
    }
    Obj_Init(o, true);
    const TPxAttr kind = kind_of(Wins.Count);
    o.KindName.Set(kind_name_of(Wins.Count));
    const String name = String(kind_name_of(Wins.Count)) + std::to_string(n);
    o.Name.Set(name);
    o.Hint.Set(name);
    o.Attr = kind;
    o.Visible = 1;
    o.Layer = 1;
    o.Selected = 1;
    o.Lock = plLockNone;
    o.Include_Imgs = 0;
    o.Unit = unInch;
    o.Angle = 0;
    o.Color = Light_Gray;
    o.Pts.Count = 0;
    o.OutLine.Shown = 0;
    o.OutLine.Color = Light_Gray;
    o.OutLine.Width = 1.2f;
    o.Pos = DocPt;
    o.LastPiP = 0;
    TPxPiP& w0 = o.PiPs[0];
    w0.ImgID = ID;
    w0.Selected = 1;
    w0.DimWH = Size;
    w0.PrevScale = 0.24f;
    w0.Unit = unInch;
    w0.ImgQuad = w0.FrameQuad = quad;
    w0.Efts = Doc_Default_Efts;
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
        const int32_t k = std::min(Wins.Count, Obj_Max_PiPs - 1);
        for (int32_t i = 1; i <= k; ++i) {
            o.LastPiP = i;
            TPxPiP& w = o.PiPs[i];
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

bool TDivIvivad::Image_File_Insert_Common(TPxPage& Page, TPoint Point, int32_t Obj, bool AutoCorrect,
                                          const String& FileName, int32_t Cell)
{
    Msg_Event(etInfo, 0, "AddImgFile");
    if (Page.Attr == ppaCoverProduct)
        return false;
    const TFormat fmt = Fmt_From_File(FileName, 1);
    if (fmt == fmtPNG)
        AutoCorrect = false;
    bool has_mask = false;
    TPxFrameWins wins{};
    TBitmap* mask = nullptr;
    TBitmap* bmp = nullptr;
    const int32_t id = Image_Add_File(FileName, has_mask, wins, mask, bmp);
    auto done = [&] {
        Bmp_Free(bmp);
        Bmp_Free(mask);
    };
    if (id < 0 || !bmp || bmp->Empty()) {
        Image_Release(id);
        done();
        return false;
    }
    if (!has_mask)
        Bmp_Free(mask);
    if (wins.Count >= 1 && Cell >= 1) {
        // A frame picture cannot go into a window.
        Image_Release(id);
        done();
        Sound_Play(7);
        return false;
    }
    if (has_mask && wins.Count == 0) {
        wins.Count = -1;
        Msg_Event(etInfo, 0, "Insert into the clipart [PNG]");
        AutoCorrect = false;
    }
    TFloatPoint size{float(bmp->Width()), float(bmp->Height())};
    TJpegTInfo info;
    if (fmt == fmtJpg || fmt == fmtJpgP || fmt == fmtMPO) {
        if (Jpg_Read_Info(FileName, info, false) && info.Width > 0 && info.Height > 0) {
            size = TFloatPoint{float(info.Width), float(info.Height)};
            if ((info.Width > info.Height) != (bmp->Width() > bmp->Height()))
                std::swap(size.X, size.Y);
        }
    } else if (Obj < 0)
        size = TFloatPoint{size.X * m_insert_scale, size.Y * m_insert_scale};
    const bool ok = Obj < 0 ? Bmp_Insert(Page, Point, AutoCorrect, wins, id, size, mask, bmp, Cell)
                            : Bmp_Insert_Obj(Page, Obj, AutoCorrect, wins, id, size, mask, bmp, Cell);
    done();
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
