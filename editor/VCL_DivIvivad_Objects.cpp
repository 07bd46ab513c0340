// Object operations of the canvas for the editor's property panels, layer list and tool buttons: colours,
// outline, alpha, the text setters, the selection and its report, retouching and turning a window's image,
// copying, reordering, swapping and deleting objects, and removing the page's backgrounds.
//
// Setters mark the document changed and repaint; none takes an undo snapshot (the editor pushes after its
// own edits).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "VCL_DivIvivad.h"
#include "VCL_DivIvivad_Base_Comp.h"
#include "VCL_DivIvivad_Base_Ops.h"
#include "VCL_DivIvivad_Base_Text.h"
#include "VCL_ObjLayerList.h"
#include "_xGraphics.h"

// Panel calls name an object by its slot on the current page, and Obj_Valid or Text_Valid turns
// that slot into a pointer, or into null, which makes the setter do nothing. A setter then writes
// its field and ends in Obj_Changed, or in Text_Changed for text. Picture work goes one level
// deeper, to an object's cells: each holds handles to decoded bitmaps and an ImgID that names its
// picture in m_file_db. Reordering, swapping and copying move whole object records between slots,
// so Doc_Mouse.Hit.ObjIndex is moved along with them. Select_Notify gathers the state of an object
// or page into one record for the OnSelect handler.
TPxObj* TDivIvivad::Obj_Valid(int32_t Obj)
{
    TPxPage* page = Current_Page();
    return page && Page_Obj_Valid(*page, Obj) ? &page->Objs[Obj] : nullptr;
}

// Narrows Obj_Valid to text objects, so a text setter called for a picture neither changes it nor
// marks the document.
TPxObj* TDivIvivad::Text_Valid(int32_t Obj)
{
    TPxObj* o = Obj_Valid(Obj);
    return o && o->Attr == paText ? o : nullptr;
}

void TDivIvivad::Obj_Changed()
{
    DocModified = true;
    Redraw(0);
}

// The box is refitted before the repaint, so the canvas is drawn with a box that matches the new
// text, font or spacing.
void TDivIvivad::Text_Changed(TPxObj& Obj)
{
    Txt_Fit_Box(m_view, Obj);
    Obj_Changed();
}

void TDivIvivad::Obj_Color(int32_t Obj, TColor Colour)
{
    if (TPxObj* o = Obj_Valid(Obj)) {
        // Replaces all 32 bits, so an alpha set earlier through Obj_Alpha is lost unless Colour
        // carries it.
        o->Color = Colour;
        Obj_Changed();
    }
}

void TDivIvivad::Obj_Alpha(int32_t Obj, uint8_t Alpha)
{
    if (TPxObj* o = Obj_Valid(Obj)) {
        // Alpha sits in the top byte: 0x80FF0000 with Alpha 64 becomes 0x40FF0000. The cast comes
        // before the shift because a plain uint8_t would be promoted to a signed int, which 255 <<
        // 24 does not fit.
        o->Color = (o->Color & 0x00FFFFFFu) | (uint32_t(Alpha) << 24);
        Obj_Changed();
    }
}

void TDivIvivad::Obj_Outline(int32_t Obj, uint8_t Shown)
{
    if (TPxObj* o = Obj_Valid(Obj)) {
        o->OutLine.Shown = Shown;
        Obj_Changed();
    }
}

void TDivIvivad::Obj_Outline_Color(int32_t Obj, TColor Colour)
{
    if (TPxObj* o = Obj_Valid(Obj)) {
        // Only a colour with alpha 255 is stored as given; with any other alpha, 0 included, it
        // gets 254, so 0x00112233 becomes 0xFE112233. To set another outline alpha, call
        // Obj_Outline_Alpha after this, not before.
        o->OutLine.Color = (Colour >> 24) == 255 ? Colour : ((Colour & 0x00FFFFFFu) | 0xFE000000u);
        Obj_Changed();
    }
}

void TDivIvivad::Obj_Outline_Width(int32_t Obj, float Width)
{
    if (TPxObj* o = Obj_Valid(Obj)) {
        o->OutLine.Width = Width;
        Obj_Changed();
    }
}

void TDivIvivad::Obj_Outline_Alpha(int32_t Obj, uint8_t Alpha)
{
    if (TPxObj* o = Obj_Valid(Obj)) {
        o->OutLine.Color = (o->OutLine.Color & 0x00FFFFFFu) | (uint32_t(Alpha) << 24);
        Obj_Changed();
    }
}

void TDivIvivad::Text_Font_Name(int32_t Obj, const String& Name)
{
    if (TPxObj* o = Text_Valid(Obj)) {
        o->FontName.Set(Name);
        Text_Changed(*o);
    }
}

void TDivIvivad::Text_Font_Color(int32_t Obj, TColor Colour)
{
    if (TPxObj* o = Text_Valid(Obj)) {
        // Text has no colour field of its own: this is the same field that Obj_Color and Obj_Alpha
        // write, so the alpha is replaced too.
        o->Color = Colour;
        Text_Changed(*o);
    }
}

void TDivIvivad::Text_Font_Size(int32_t Obj, float Size)
{
    if (TPxObj* o = Text_Valid(Obj)) {
        // FontHeightMax caps the size only when it is above 0. With a cap of 72, a Size of 100 is
        // stored as 72; with a cap of 0 it stays 100.
        o->FontHeight = FontHeightMax > 0 && FontHeightMax < Size ? FontHeightMax : Size;
        Text_Changed(*o);
    }
}

void TDivIvivad::Text_Line_Space_Set(int32_t Obj, float Value)
{
    if (TPxObj* o = Text_Valid(Obj)) {
        o->LineSpacing = Value;
        Text_Changed(*o);
    }
}

void TDivIvivad::Text_Char_Space_Set(int32_t Obj, float Value)
{
    if (TPxObj* o = Text_Valid(Obj)) {
        o->CharSpacing = Value;
        Text_Changed(*o);
    }
}

void TDivIvivad::Text_Line_Space_Add(int32_t Obj, float Delta)
{
    if (TPxObj* o = Text_Valid(Obj)) {
        // Works from the stored value, so repeated calls add up: from 1.0, two calls with 0.5 give
        // 2.0.
        o->LineSpacing += Delta;
        Text_Changed(*o);
    }
}

void TDivIvivad::Text_Char_Space_Add(int32_t Obj, float Delta)
{
    if (TPxObj* o = Text_Valid(Obj)) {
        o->CharSpacing += Delta;
        Text_Changed(*o);
    }
}

void TDivIvivad::Text_Set(int32_t Obj, const TPxWStr& Text)
{
    if (TPxObj* o = Text_Valid(Obj)) {
        o->Text = Text;
        Text_Changed(*o);
    }
}

void TDivIvivad::Text_Style_Bit(int32_t Obj, uint8_t Bit, uint8_t Flag)
{
    if (TPxObj* o = Text_Valid(Obj)) {
        // Flag 0 clears the bit and 1 sets it, while other values leave the styles alone. With
        // FontStyles 5 and Bit 4, Flag 0 leaves 1.
        if (Flag == 0)
            o->FontStyles &= uint8_t(~Bit);
        else if (Flag == 1)
            o->FontStyles |= Bit;
        Text_Changed(*o);
    }
}

void TDivIvivad::Text_Align(int32_t Obj, TPxTextAlign Align)
{
    if (TPxObj* o = Text_Valid(Obj)) {
        o->TextAlign = Align;
        Text_Changed(*o);
    }
}

// The alpha belongs to the whole object; PiP is only checked for range. On failure Alpha is 0, so
// callers need the return value to tell that from a fully transparent object.
bool TDivIvivad::Obj_Alpha_Get(int32_t Obj, int32_t PiP, uint8_t& Alpha)
{
    Alpha = 0;
    TPxPage* page = Current_Page();
    if (!page || Obj < 0 || Obj >= Page_Max_Objs || PiP < 0 || PiP >= Obj_Max_PiPs)
        return false;
    Alpha = uint8_t(page->Objs[Obj].Color >> 24);
    return true;
}

bool TDivIvivad::Cell_Angle_Get(int32_t Obj, int32_t PiP, int32_t& Angle)
{
    Angle = 0;
    TPxPage* page = Current_Page();
    if (!page || Obj < 0 || Obj >= Page_Max_Objs || PiP < 0 || PiP >= Obj_Max_PiPs)
        return false;
    const TPxQuad& q = page->Objs[Obj].PiPs[PiP].ImgQuad;
    // The angle is that of the quad's edge from corner 0 to corner 1, not the object's Angle
    // field. The remainder is taken after rounding because 359.6 rounds to 360, which has to be
    // reported as 0.
    Angle = int32_t(std::nearbyint(Shp_Norm_Angle(Geo_Angle(q.Pt[0], q.Pt[1])))) % 360;
    return true;
}

void TDivIvivad::Obj_Layer_State(int32_t Obj, uint8_t Lock, uint8_t Visible)
{
    TPxObj* o = Obj_Valid(Obj);
    if (!o)
        return;
    Obj_Select(Obj);
    // The old value is compared before it is overwritten, so the sound plays only on a real
    // change. The same holds for the lock below, where a Lock other than 0 or 1 keeps the present
    // state.
    if (Visible != o->Visible)
        Sound_Play(6);
    o->Visible = Visible;
    if (Lock == 0) {
        if (o->Lock != plLockNone)
            Sound_Play(4);
        o->Lock = plLockNone;
    } else if (Lock == 1) {
        if (o->Lock != plLockMRZ)
            Sound_Play(4);
        o->Lock = plLockMRZ;
        Doc_Mouse.Hit.HandlePt = TFloatPoint{-100, -100};
    }
    Redraw(0);
}

// Leaves one object selected by clearing the page's selection first; an invalid index keeps the
// old selection. It neither repaints nor calls OnSelect, so Obj_Layer_State does its own Redraw.
void TDivIvivad::Obj_Select(int32_t Obj)
{
    TPxPage* page = Current_Page();
    if (!page || !Page_Obj_Valid(*page, Obj))
        return;
    Page_Clear_Selection(*page);
    page->Objs[Obj].Selected = 1;
    Doc_Mouse.Hit.ObjIndex = Obj;
}

void TDivIvivad::Select_None()
{
    Doc_Reset_Mouse(Doc_Mouse, false);
    Doc_Set_Hit(Doc_Mouse.Hit, srNone, 1, -1, -1);
    // Select_Notify stores the reported object and cell here, so they must drop to -1 together
    // with the hit.
    InxObj = InxPiP = -1;
    Redraw(0);
}

void TDivIvivad::Select_Notify(int32_t Page, int32_t Obj, int32_t PiP)
{
    if (!OnSelect || !Doc_Current || Page < 0 || Page >= Doc_Max_Pages)
        return;
    const TPxPage& page = Doc_Current->Pages[Page];
    TSelectInfo info;
    // For a paImgM object, a request for the whole object (-1) or for a cell without a decoded
    // bitmap is reported as cell 0.
    if (Obj >= 0 && Obj < Page_Max_Objs && page.Objs[Obj].Attr == paImgM &&
        (PiP == -1 || (PiP >= 0 && PiP < Obj_Max_PiPs && page.Objs[Obj].PiPs[PiP].Bitmap == 0)))
        PiP = 0;
    // Both indexes at -1 stand for the page itself. Obj -1 with a real cell index falls to the
    // range check below and reports nothing.
    if (Obj == -1 && PiP == -1) {
        InxObj = InxPiP = -1;
        info.Attr = paPage;
        info.Name = page.Name.Get();
        info.SelRgn = srNone;
        info.Include_Imgs = true;
        info.Efts = Doc_Default_Efts;
        info.AttrPage = page.Attr;
    } else {
        if (Obj < 0 || Obj >= Page_Max_Objs)
            return;
        const TPxObj& o = page.Objs[Obj];
        InxObj = Obj;
        InxPiP = PiP;
        info.Attr = o.Attr;
        info.Name = o.Name.Get();
        info.Hint = o.Hint.Get();
        info.SelRgn = srObj;
        info.iObj = Obj;
        info.iPiP = PiP;
        info.Lock = o.Lock;
        info.Include_Imgs = o.Include_Imgs != 0;
        info.OColor = o.Color;
        info.OAngle = o.Angle;
        info.LShow = o.OutLine.Shown != 0;
        info.LWidth = o.OutLine.Width;
        info.LColor = o.OutLine.Color;
        info.FontColor = o.Color;
        info.FontName = o.FontName.Get();
        info.FontHeight = o.FontHeight;
        info.FontStyles = o.FontStyles;
        info.TextAlign = o.TextAlign;
        // The stored length is clamped before it is used as a copy range, so a negative or
        // oversized Len cannot push the copy outside 0 to WStr_Max_Chars.
        const int n = std::clamp<int>(o.Text.Len, 0, WStr_Max_Chars);
        info.Text.assign(o.Text.Text, o.Text.Text + n);
        // PiP may still be -1 for objects other than paImgM; the clamp then takes the effects of
        // cell 0, while iPiP keeps the -1.
        info.Efts = o.PiPs[std::clamp(PiP, 0, Obj_Max_PiPs - 1)].Efts;
        info.AttrPage = ppaNone;
    }
    // The flag is up only while the handler runs, so code reached from it can tell that it is
    // inside a selection report.
    m_select_notify = true;
    OnSelect(this, info);
    m_select_notify = false;
}

void TDivIvivad::Layers_Fill(TPoint IconSize, TObjLayerList* List, TColor Background)
{
    TPxPage* page = Current_Page();
    if (!List || !page || IconSize.X <= 0 || IconSize.Y <= 0)
        return;
    const TFloatPoint dim = Page_Get_Dim(page->Size);
    const TFloatPoint at30 = Doc_Convert_Point(page->Size.Unit, unPix, dim, 30);
    const float page_max = std::max(at30.X, at30.Y);
    // The rows go before the size test, so a page without a usable size leaves an empty list,
    // while the missing arguments tested above leave the old rows in place.
    List->Rows_Clear();
    if (!(page_max > 0))
        return;
    // The page fits the icon's larger side.
    const float s = float(std::max(IconSize.X, IconSize.Y)) * 30 / page_max;
    const TFloatPoint px = Doc_Convert_Point(page->Size.Unit, unPix, dim, s);
    const int w = std::max(1, int(std::nearbyint(px.X))), h = std::max(1, int(std::nearbyint(px.Y)));
    if (w > 30000 || h > 30000)
        return;
    // View_Set_Size works on m_view itself, so the canvas view is saved here and put back at the
    // end. An early return added between the two would leave the canvas with the icon's size and
    // zoom.
    const TPxView saved = m_view;
    m_view.Zoom = 100;
    View_Set_Size(w, h);
    TPxView out = m_view;
    out.Page = page->Size;
    out.Visible = TFloatRect{0, 0, dim.X, dim.Y};
    out.Rendered = TFloatRect{0, 0, float(w), float(h)};
    TBitmap alone, icon;
    alone.SetPixelFormat(pf32bit);
    icon.SetPixelFormat(pf32bit);
    icon.SetSize(IconSize.X, IconSize.Y);
    const int32_t n = std::clamp(page->ObjCount, 0, Page_Max_Objs);
    for (int32_t i = 0; i < n; ++i) {
        TPxObj& o = page->Objs[i];
        alone.SetSize(w, h);
        Bmp_Fill_Rect(&alone, Rect(0, 0, w - 1, h - 1), 0xFFC0C0C0u);
        // Decoded photos are kept: the page on the canvas goes on showing them.
        Obj_Draw(&alone, nullptr, out, o, i, s, 1, 0);
        Bmp_Fill_Rect(&icon, Rect(0, 0, IconSize.X - 1, IconSize.Y - 1),
                      0xFF000000u | Bmp_Swap_Rb(Background & 0xFFFFFF));
        // Centres the page picture on the icon. The offset is negative where the page is larger
        // than the icon: a height of 60 on an icon of 40 gives -10.
        icon.Canvas()->Draw(int(std::nearbyint((IconSize.X - w) / 2.0)),
                            int(std::nearbyint((IconSize.Y - h) / 2.0)), alone);
        icon.Canvas()->Release();
        List->Row_Add(i, o.Name.Get(), Obj_Attr_Info(o.Attr).LongName, o.Lock != plLockNone, o.Visible != 0,
                      &icon);
    }
    List->Row_Select_Layer(Doc_Mouse.Hit.ObjIndex);
    m_view = saved;
}

void TDivIvivad::Cell_Retouch(int32_t Obj, int32_t PiP, const TPxEfts& Efts)
{
    TPxPage* page = Current_Page();
    if (!page || Obj < 0 || Obj >= Page_Max_Objs || PiP < 0 || PiP >= Obj_Max_PiPs)
        return;
    TPxPiP& w = page->Objs[Obj].PiPs[PiP];
    // Effects are compared byte by byte, and equal ones return before Undo_Push, so applying the
    // same settings again adds no undo step.
    if (w.Bitmap == 0 || std::memcmp(&Efts, &w.Efts, sizeof(TPxEfts)) == 0)
        return;
    Undo_Push();
    w.Efts = Efts;
    String name;
    TBitmap* bmp = nullptr;
    TBitmap* mask = nullptr;
    bool has_mask = false;
    TBitmap* cur = Bmp_Handle_Get(w.Bitmap);
    // The new picture is requested at the size of the decoded one it replaces, or 0 by 0 if the
    // handle yields no bitmap.
    const TFloatPoint size = cur ? TFloatPoint{float(cur->Width()), float(cur->Height())} : TFloatPoint{0, 0};
    if (m_file_db->Get_Bitmap(w.ImgID, name, bmp, mask, Efts, size, has_mask) && bmp) {
        // The old handles are freed only once a new bitmap has arrived, so a failed load leaves
        // the old picture on the canvas. Each bitmap received from the store ends up either in a
        // handle or freed.
        Bmp_Handle_Free(w.Bitmap);
        Bmp_Handle_Free(w.Mask);
        w.Bitmap = Bmp_Handle_New(bmp);
        if (has_mask && mask)
            w.Mask = Bmp_Handle_New(mask);
        else
            Bmp_Free(mask);
        Redraw(0);
        DocModified = true;
    } else {
        Bmp_Free(bmp);
        Bmp_Free(mask);
    }
}

void TDivIvivad::Cell_Rotate(int32_t Obj, int32_t PiP, uint8_t Direction)
{
    TPxPage* page = Current_Page();
    if (!page || Obj < 0 || Obj >= Page_Max_Objs || PiP < 0 || PiP >= Obj_Max_PiPs)
        return;
    TPxObj& o = page->Objs[Obj];
    TPxPiP& w = o.PiPs[PiP];
    if (Direction == 0 || Direction == 1) {
        const float turn = Direction == 0 ? -90.0f : 90.0f;
        // Adding 270 is the same turn as the -90 given to the quads, but keeps the angle from
        // going negative: 30 becomes 300 instead of -60.
        o.Angle += Direction == 0 ? 270.0f : 90.0f;
        Geo_Quad_Rotate(w.ImgQuad, Geo_Quad_Center(w.ImgQuad), turn);
        Geo_Quad_Rotate(w.FrameQuad, Geo_Quad_Center(w.FrameQuad), turn);
    }
    Undo_Push();
}

void TDivIvivad::Obj_Paste(int32_t Obj)
{
    TPxPage* page = Current_Page();
    // The copy goes into the slot just past the last object, so the page must have room for one
    // more. Objects of type paImgB are not copied.
    if (!page || !(EditOptions & eoSet(eoPaste)) || Obj < 0 || Obj > Page_Max_Objs - 2 ||
        page->ObjCount >= Page_Repair_Max_Objs || page->ObjCount < 0 || Obj >= page->ObjCount ||
        page->Objs[Obj].Attr == paImgB)
        return;
    const int32_t c = page->ObjCount;
    TPxObj& copy = page->Objs[c];
    for (TPxPiP& w : copy.PiPs) {
        // The target slot may hold decoded pictures of an object deleted before.
        Bmp_Handle_Free(w.Bitmap);
        Bmp_Handle_Free(w.Mask);
    }
    // A raw byte copy, as in Obj_Order and Obj_Swap_Slots, so TPxObj must not gain members that
    // own memory or point into themselves.
    std::memcpy(static_cast<void*>(&copy), &page->Objs[Obj], sizeof(TPxObj));
    for (TPxPiP& w : copy.PiPs) {
        // The byte copy also duplicated the bitmap handles. They are zeroed, not freed, because
        // they still belong to the source object. The stored picture is duplicated so that the
        // copy has an ImgID of its own; -1 means the cell has no picture.
        w.Bitmap = w.Mask = 0;
        if (w.ImgID != -1)
            w.ImgID = m_file_db->Duplicate(w.ImgID);
    }
    TFloatRect b{};
    if (copy.Pts.Count > 0)
        b = Geo_Polygon_Bounds(copy.Pts);
    else {
        const TPxQuad& q = copy.PiPs[0].ImgQuad;
        // Starts the bounds at the first corner, not at zero, so that a quad away from the origin
        // does not get a box stretched to (0, 0).
        b = TFloatRect{q.Pt[0].X, q.Pt[0].Y, q.Pt[0].X, q.Pt[0].Y};
        for (const TFloatPoint& p : q.Pt) {
            b.Left = std::min(b.Left, p.X);
            b.Top = std::min(b.Top, p.Y);
            b.Right = std::max(b.Right, p.X);
            b.Bottom = std::max(b.Bottom, p.Y);
        }
    }
    // Obj_Offset checks the index against the object count, which still excludes the copy.
    ++page->ObjCount;
    // Shifts the copy by a tenth of its bounds so that it does not hide the original: a 200 by 100
    // object moves by 20 and 10.
    Obj_Offset(*page, c, TFloatPoint{(b.Right - b.Left) / 10, (b.Bottom - b.Top) / 10});
    // The count is lowered again so that Undo_Push runs while the copy is not yet counted; it is
    // raised for good afterwards.
    --page->ObjCount;
    Doc_Mouse.Hit.ObjIndex = c;
    m_copy_index = c;
    Undo_Push();
    ++page->ObjCount;
}

void TDivIvivad::Obj_Order(int32_t Obj, uint8_t Direction)
{
    TPxPage* page = Current_Page();
    if (!page || !Page_Obj_Valid(*page, Obj))
        return;
    const int32_t n = page->ObjCount;
    if (Direction == 0) {
        if (Obj == n - 1) {
            Sound_Play(7);
            return;
        }
        TPxObj keep;
        std::memcpy(static_cast<void*>(&keep), &page->Objs[Obj], sizeof(TPxObj));
        // Moves the object to the last slot and closes the gap. With five objects and Obj 1, slots
        // 2 to 4 move down to 1 to 3 and the object lands in 4. The ranges overlap, hence memmove.
        std::memmove(static_cast<void*>(&page->Objs[Obj]), &page->Objs[Obj + 1],
                     sizeof(TPxObj) * size_t(n - 1 - Obj));
        std::memcpy(static_cast<void*>(&page->Objs[n - 1]), &keep, sizeof(TPxObj));
        Doc_Mouse.Hit.ObjIndex = n - 1;
    } else if (Direction == 1 || Direction == 2) {
        // An object in slot 0 that covers the page keeps its place, so the request is refused with
        // a sound. Otherwise the two objects trade slots: the one from slot 0 goes to Obj, and
        // those between stay put.
        if (Obj_Covers_Page(*page, 0)) {
            Sound_Play(7);
            return;
        }
        if (Obj == 0)
            return;
        Obj_Swap_Slots(*page, 0, Obj);
        Doc_Mouse.Hit.ObjIndex = 0;
    }
}

// Does no checks: both slots must be in range and differ, since memcpy may not copy a record onto
// itself. Both callers rule that out. Bitmap handles travel with their records, so each keeps a
// single owner.
void TDivIvivad::Obj_Swap_Slots(TPxPage& Page, int32_t A, int32_t B)
{
    TPxObj keep;
    std::memcpy(static_cast<void*>(&keep), &Page.Objs[A], sizeof(TPxObj));
    std::memcpy(static_cast<void*>(&Page.Objs[A]), &Page.Objs[B], sizeof(TPxObj));
    std::memcpy(static_cast<void*>(&Page.Objs[B]), &keep, sizeof(TPxObj));
}

void TDivIvivad::Obj_Swap(int32_t A, int32_t B)
{
    TPxPage* page = Current_Page();
    if (!page || A == B || A < 0 || B < 0 || A >= Page_Max_Objs || B >= Page_Max_Objs)
        return;
    Obj_Swap_Slots(*page, A, B);
    // The hit follows the object that was in slot A.
    Doc_Mouse.Hit.ObjIndex = B;
    Redraw(0);
}

void TDivIvivad::Obj_Delete(int32_t Obj)
{
    TPxPage* page = Current_Page();
    if (!page || !Page_Obj_Valid(*page, Obj))
        return;
    Page_Delete_Obj(*page, Obj, 0);
    // The repaint's change report refills the layer list, whose rows name the objects by their slots.
    Obj_Changed();
}

void TDivIvivad::Back_Clear()
{
    TPxPage* page = Current_Page();
    if (!page)
        return;
    // Removes objects of other types that cover the page. The scan restarts after each deletion
    // because slots and count may have changed, and a failed deletion leaves again false, which
    // ends the loop instead of retrying forever.
    for (bool again = true; again;) {
        again = false;
        for (int32_t i = 0; i < std::min(page->ObjCount, Page_Max_Objs); ++i)
            if (page->Objs[i].Attr != paImgB && Obj_Covers_Page(*page, i)) {
                again = Page_Delete_Obj(*page, i, 0) != 0;
                break;
            }
    }
    // The second pass removes the paImgB objects in the same way, whether or not they cover the
    // page.
    for (bool again = true; again;) {
        again = false;
        for (int32_t i = 0; i < std::min(page->ObjCount, Page_Max_Objs); ++i)
            if (page->Objs[i].Attr == paImgB) {
                again = Page_Delete_Obj(*page, i, 0) != 0;
                break;
            }
    }
}

void TDivIvivad::Cell_Mask_Set(int32_t Obj, int32_t PiP, TBitmap* Mask)
{
    TPxPage* page = Current_Page();
    if (!page || Obj < 0 || Obj >= Page_Max_Objs ||
        (page->Objs[Obj].Attr != paImgS && page->Objs[Obj].Attr != paImgM)) {
        Sound_Play(7);
        return;
    }
    // A PiP of -1, meaning the whole object, is clamped to cell 0.
    const int32_t w = std::clamp(PiP, 0, Obj_Max_PiPs - 1);
    TPxPiP& pip = page->Objs[Obj].PiPs[w];
    TBitmap* img = Bmp_Handle_Get(pip.Bitmap);
    if (img && !img->Empty() && Mask && !Mask->Empty()) {
        TBitmap fitted;
        fitted.SetPixelFormat(pf32bit);
        fitted.SetSize(img->Width(), img->Height());
        // The mask is stretched to the size of the decoded picture and written into that picture's
        // alpha, so the canvas shows it without a reload. Mask itself is not freed here.
        Rnd_Resample_Bilinear(Mask, &fitted);
        img->SetPixelFormat(pf32bit);
        Rnd_Alpha_From_Mask(img, TPoint{0, 0}, &fitted);
        // The store keeps the mask finer than the preview, by the mask-quality level.
        const int32_t c = Rnd_Mask_Factor();
        // A picture of 800 by 600 with a factor of 2 stores a 1600 by 1200 mask. The product is
        // taken in 64 bits so that the limit test sees the true size. The stored mask is resampled
        // from Mask, not from the smaller fitted copy, to keep its detail.
        const int64_t mw = int64_t(img->Width()) * c, mh = int64_t(img->Height()) * c;
        if (mw <= 30000 && mh <= 30000) {
            TBitmap stored;
            stored.SetPixelFormat(pf32bit);
            stored.SetSize(int(mw), int(mh));
            Rnd_Resample_Bilinear(Mask, &stored);
            m_file_db->Set_Mask(pip.ImgID, &stored);
        }
    }
    Redraw(0);
    DocModified = true;
}
