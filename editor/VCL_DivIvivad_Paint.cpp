// The paint pipeline and the pop-up menu of the canvas.
#include <QCursor>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "Application.h"
#include "VCL_DivIvivad.h"
#include "VCL_DivIvivad_Base_Ops.h"
#include "VCL_Lang.h"
#include "_xGraphics.h"
#include "_xSound.h"
#include "_xTypes.h"

// Repaints the canvas and runs its pop-up menu. While m_dirty is set, a paint event has Paint_View
// compose the view bitmap, layer over layer, and then copies that bitmap to the widget; without
// the flag it only copies. For the menu, Popup_For_Hit chooses captions and visible items from a
// mouse hit, then shows the menu. The click handlers run later and take their target from
// Doc_Mouse.Hit, not from the hit passed in, so that shared record must still name the object when
// an item is chosen.
TPopupShow Popup_Items_For(TSelRgn Region, TPxAttr Attr)
{
    // The rows are positional: each value must stay in the order in which TPopupShow takes its
    // flags, or other menu items would appear.
    switch (Region) {
    case srPiP:
        return {true, true, true, false, false, false, false, false};
    case srObj:
        if (Attr == paImgS || Attr == paImgC)
            return {true, true, false, true, true, true, false, true};
        if (Attr == paImgM)
            return {true, false, false, true, true, true, false, false};
        return {true, false, false, false, true, true, true, false};
    // With every flag off the menu still has one entry, because Popup_Items shows the property
    // item whatever the flags say.
    default:
        return {false, false, false, false, false, false, false, false};
    }
}

void TDivIvivad::paintEvent(QPaintEvent*)
{
    // The change event below refreshes the page strip and the layer list, whose rendering pumps messages;
    // inside a paint that pump could resize the window's surface under the painter.
    TPumpHold hold;
    // This comes before the clip is built, because Controls_Clip cuts the current geometry of the
    // zoom control out of the painted area.
    Zoom_UI_Place();
    if (m_dirty) {
        // The flag is cleared before drawing, so a request that sets it again during Paint_View or
        // OnChange survives until the next paint event.
        m_dirty = false;
        Paint_View(m_view);
        if (m_zoom_ui == zuTrace)
            m_zoom_trace->BmpBack_Clip(m_bmps.View, m_zoom_trace->x(), m_zoom_trace->y());
        if (OnChange && Doc_Current)
            OnChange(Doc_Current->Info.ActivePage);
    }
    // A pending fit suppresses the copy for this one event only. The composed bitmap is kept, so a
    // later paint event can copy it without composing it again.
    if (!m_zoom_fit_pending) {
        QPainter p(this);
        p.setClipRegion(Controls_Clip());
        // The view bitmap is copied as it stands, its alpha ignored: blended over the screen, a pixel that a
        // drawing step left less than opaque would show whatever the screen held there before.
        const QImage& v = m_bmps.View.Image();
        if (v.depth() == 32) {
            // This QImage borrows the pixels of v instead of copying them, so it must not outlive
            // the view bitmap's buffer.
            const QImage opaque(v.constBits(), v.width(), v.height(), v.bytesPerLine(), QImage::Format_RGB32);
            p.drawImage(0, 0, opaque);
        } else
            p.drawImage(0, 0, v);
    }
    m_zoom_fit_pending = false;
}

void TDivIvivad::Paint_View(TPxView& View)
{
    // The view follows the current page's size record, however the page came to change.
    if (TPxPage* page = Current_Page(); page && page->Size.Width > 0 && page->Size.Height > 0) {
        View.Page = page->Size;
        // A fitted page is seen whole.
        if (View.ZoomStyle == zsZoomInFix)
            View.Visible = TFloatRect{0, 0, page->Size.Width, page->Size.Height};
    }
    Doc_Update_Zoom(View, m_show_doc_info ? 1 : 0, View.Zoom);
    // If both gesture flags are set, zoom wins. The pan is given the visible rectangle saved at
    // its start, not the one left by the previous redraw.
    if (m_gesture.Zoom)
        Doc_Pan_View(View, m_gesture.StartPt, m_gesture.DocPt);
    else if (m_gesture.Pan)
        Doc_Pan_View_From(View, m_gesture.StartPt, m_gesture.CurPt, m_gesture.StartVisible);
    Back_Prepare(View);
    // Page_Draw must run before Guides_Draw, because it fills View.Guides and m_guide_flags, which
    // that step reads.
    Page_Draw(View);
    Barcode_Draw(View);
    Spring_Draw(View);
    Fold_Shadow_Draw(View);
    // Repainting the surroundings after the objects and decals hides whatever they drew beyond the
    // page edge. Rulers, border and guides come later so that this step does not cover them.
    Outside_Draw(View);
    Rulers_Draw(View);
    Touch_Tab_Draw(View);
    Border_Draw(View);
    Guides_Draw(View);
    Scroll_Bars_Place(View);
    // One decimal, padded to at least four characters: 7.5 becomes " 7.5", while 1024 becomes
    // "1024.0".
    auto f = [](float v) { return QString::asprintf("%4.1f", v).toStdString(); };
    const TFloatRect& r = View.Rendered;
    const TFloatRect& v = View.Visible;
    Doc_Debug_Line("DimWin:" + f(View.CanvasWidth) + "x" + f(View.CanvasHeight));
    Doc_Debug_Line("DimDoc:" + f(View.Page.Width) + "x" + f(View.Page.Height));
    Doc_Debug_Line("DocRgnInWin:" + f(r.Left) + "," + f(r.Top) + " " + f(r.Right) + "," + f(r.Bottom));
    Doc_Debug_Line("RdrRgnInDoc:" + f(v.Left) + "," + f(v.Top) + " " + f(v.Right) + "," + f(v.Bottom));
    if (m_show_doc_info) {
        Zoom_Icon_Draw(View);
        Doc_Info_Draw(View);
    } else if (OnImageStatus && Doc_Current) {
        int32_t filled, frames;
        Image_Count(*Doc_Current, filled, frames);
        OnImageStatus(this, filled, frames);
    }
    Zoom_Status_Show(View.Zoom);
}

// Sets the retouch caption from the picture's AutoCorrect value: 0 takes text 121 and 1 takes text
// 122, while another value leaves the caption of the previous menu. Indexes may be negative when
// nothing was hit, and the range test then returns without touching the caption.
void TDivIvivad::Popup_Prepare(int32_t Page, int32_t Obj, int32_t PiP)
{
    if (!Doc_Current || Page < 0 || Page >= Doc_Max_Pages || Obj < 0 || Obj >= Page_Max_Objs || PiP < 0 ||
        PiP >= Obj_Max_PiPs)
        return;
    const uint8_t flag = Doc_Current->Pages[Page].Objs[Obj].PiPs[PiP].Efts.AutoCorrect;
    if (flag == 0)
        PM_Retouch->setText(QString::fromStdU16String(Lang_Get_Text(121)).trimmed());
    else if (flag == 1)
        PM_Retouch->setText(QString::fromStdU16String(Lang_Get_Text(122)).trimmed());
}

void TDivIvivad::Popup_Items(const TPopupShow& Show)
{
    PM_Delete->setVisible(Show.Delete);
    PM_Retouch->setVisible(Show.Retouch);
    PM_FitFrame->setVisible(Show.FitFrame);
    PM_FitPage->setVisible(Show.FitPage);
    PM_BringFront->setVisible(Show.Front);
    PM_SendBack->setVisible(Show.Back);
    PM_CopyObject->setVisible(Show.Copy);
    PM_ActAs->setVisible(Show.ActAs);
    PM_Separator->setVisible(Show.ActAs);
    PM_Property->setVisible(true);
    PM_Edit->setVisible(false);
    // The caption depends on the object named by Doc_Mouse.Hit, so that record has to be up to
    // date before this method is called.
    if (Show.ActAs && Doc_Mouse.Hit.ObjIndex >= 0 && Doc_Mouse.Hit.ObjIndex < Page_Max_Objs &&
        Current_Page()) {
        const TPxAttr a = Current_Page()->Objs[Doc_Mouse.Hit.ObjIndex].Attr;
        if (a == paImgS)
            PM_ActAs->setText(QString::fromStdU16String(Lang_Get_Text(81)).trimmed());
        else if (a == paImgC)
            PM_ActAs->setText(QString::fromStdU16String(Lang_Get_Text(80)).trimmed());
    }
}

// Returns true only when the menu was shown. It is refused when pop-ups are off, when the region
// is a handle or other special area, and for a background image unless OptBackGroundPopUp is set.
bool TDivIvivad::Popup_For_Hit(const TPxHit& Hit, QPoint CanvasPt)
{
    const TSelRgn rgn = Hit.Region;
    if (!ShowPopUpMenu || (rgn != srNone && rgn != srOutSide && rgn != srObj && rgn != srPiP))
        return false;
    TPxPage* page = Current_Page();
    const int32_t o = Hit.ObjIndex;
    // A hit on empty canvas makes this false, so the attribute becomes paNone and the menu shrinks
    // to the property item.
    const bool on_obj = page && o >= 0 && o < Page_Max_Objs && (rgn == srObj || rgn == srPiP);
    const TPxAttr attr = on_obj ? page->Objs[o].Attr : paNone;
    if (attr == paImgB && !OptBackGroundPopUp)
        return false;
    Popup_Prepare(Doc_Current->Info.ActivePage, o, Hit.PiPIndex);
    // The click handlers read Doc_Mouse.Hit, so a picture hit is stored there before the menu
    // opens.
    if (rgn == srPiP)
        Doc_Set_Hit(Doc_Mouse.Hit, rgn, Hit.SubKind, Hit.PiPIndex, o);
    Popup_Items(Popup_Items_For(on_obj ? rgn : srNone, attr));
    Popup_Show(CanvasPt);
    return true;
}

void TDivIvivad::Popup_Show(QPoint CanvasPt)
{
    // The listener is called before the menu appears, so changes it makes to the items are already
    // visible.
    if (OnPopUp)
        OnPopUp(this);
    m_popup->popup(mapToGlobal(CanvasPt));
}

void TDivIvivad::PM_Delete_Click()
{
    TPxPage* page = Current_Page();
    const int32_t o = Doc_Mouse.Hit.ObjIndex;
    if (!page || o < 0 || o >= Page_Max_Objs)
        return;
    // A hit without a picture index (-1) counts as window 0, which is also the number OnDelete
    // then receives.
    const int32_t w = std::max(Doc_Mouse.Hit.PiPIndex, 0);
    TPxObj& obj = page->Objs[o];
    // The attribute is saved now because obj refers to a slot in the page's array, which may
    // describe something else after the deletion.
    const TPxAttr kind = obj.Attr;
    const TSelRgn rgn = Doc_Mouse.Hit.Region;
    // A fixed object cannot be deleted as a whole, yet a hit in its picture region still goes on
    // to clear the picture.
    if (obj.Lock == plLockFix && rgn == srObj) {
        Snd_Play(5);
        return;
    }
    if (rgn == srObj || (rgn >= srObj_Pt0 && rgn <= srObj_Pt30) || rgn == srRotaObj) {
        if (Obj_Covers_Page(*page, o) && ProtectBKGnd)
            return;
        Page_Delete_Obj(*page, o, 0);
    } else if (rgn == srPiP || rgn == srRotaPiP) {
        if (w >= Obj_Max_PiPs)
            return;
        if (SyncAct)
            Sync_Clear(*page, o, w);
        // An empty window ends here, without sound, undo step or OnDelete call.
        if (obj.PiPs[w].ImgID == -1)
            return;
        Obj_PiP_Clear(*page, o, w, 0);
    } else
        return;
    Sound_Play(9);
    // The old hit indexes may no longer match the page, so the mouse record is reset before the
    // redraw uses it. The undo step is pushed after the deletion.
    Doc_Reset_Mouse(Doc_Mouse, false);
    Redraw(0);
    Undo_Push();
    Image_List_Report();
    if (OnDelete)
        OnDelete(o, w, kind);
}

void TDivIvivad::PM_Front_Click()
{
    Obj_Order(Doc_Mouse.Hit.ObjIndex, 0);
    Redraw(0);
}

void TDivIvivad::PM_Back_Click()
{
    Obj_Order(Doc_Mouse.Hit.ObjIndex, 1);
    Redraw(0);
}

void TDivIvivad::PM_Copy_Click()
{
    Obj_Paste(Doc_Mouse.Hit.ObjIndex);
    Redraw(0);
}

void TDivIvivad::PM_Property_Click()
{
    Select_Notify(Page_Current(), Doc_Mouse.Hit.ObjIndex, Doc_Mouse.Hit.PiPIndex);
}

void TDivIvivad::PM_Retouch_Click()
{
    const QCursor before = cursor();
    setCursor(Qt::WaitCursor);
    // Lets the wait cursor appear before the load. Page and hit are read only afterwards, since
    // the processed messages may change them.
    Application_ProcessMessages();
    TPxPage* page = Current_Page();
    const int32_t o = Doc_Mouse.Hit.ObjIndex, w = Doc_Mouse.Hit.PiPIndex;
    if (page && o >= 0 && o < Page_Max_Objs && w >= 0 && w < Obj_Max_PiPs) {
        TPxPiP& pip = page->Objs[o].PiPs[w];
        // The toggle is made on a copy, so a failed load leaves the picture's own setting as it
        // was.
        TPxEfts efts = pip.Efts;
        efts.AutoCorrect = efts.AutoCorrect == 0 ? 1 : (efts.AutoCorrect == 1 ? 0 : efts.AutoCorrect);
        String name;
        TBitmap* bmp = nullptr;
        TBitmap* mask = nullptr;
        bool has_mask = false;
        const TBitmap* old = Bmp_Handle_Get(pip.Bitmap);
        const TFloatPoint size =
            old ? TFloatPoint{float(old->Width()), float(old->Height())} : TFloatPoint{0, 0};
        if (pip.ImgID != -1 && m_file_db->Get_Bitmap(pip.ImgID, name, bmp, mask, efts, size, has_mask) &&
            bmp) {
            // The old handles are freed only once a new bitmap has arrived; until then the window
            // keeps its picture.
            Bmp_Handle_Free(pip.Bitmap);
            Bmp_Handle_Free(pip.Mask);
            pip.Bitmap = Bmp_Handle_New(bmp);
            pip.Mask = mask ? Bmp_Handle_New(mask) : 0;
            pip.Efts.AutoCorrect = efts.AutoCorrect;
            // update() merely schedules a paint event; m_dirty is what makes that event compose
            // the view again.
            m_dirty = true;
            update();
        } else {
            Bmp_Free(bmp);
            Bmp_Free(mask);
        }
    }
    setCursor(before);
}

void TDivIvivad::PM_Fit_Frame_Click()
{
    TPxPage* page = Current_Page();
    const int32_t o = Doc_Mouse.Hit.ObjIndex, w = Doc_Mouse.Hit.PiPIndex;
    if (!page || !Obj_PiP_Valid(*page, o, w))
        return;
    Obj_Fit_PiP(page->Objs[o], w);
    Sound_Play(1);
    Redraw(0);
}

void TDivIvivad::PM_Act_As_Click()
{
    TPxPage* page = Current_Page();
    const int32_t o = Doc_Mouse.Hit.ObjIndex;
    if (!page || o < 0 || o >= Page_Max_Objs)
        return;
    TPxObj& obj = page->Objs[o];
    if (obj.Attr == paImgS)
        obj.Attr = paImgC;
    else if (obj.Attr == paImgC)
        obj.Attr = paImgS;
}

void TDivIvivad::PM_Fit_Page_Click()
{
    TPxPage* page = Current_Page();
    const int32_t o = Doc_Mouse.Hit.ObjIndex;
    if (!page || o < 0 || o >= Page_Max_Objs)
        return;
    TPxObj& obj = page->Objs[o];
    const float w = page->Size.Width, h = page->Size.Height;
    if (obj.Attr == paImgS) {
        // The picture overlaps each page edge by g in page units: on an 8 by 10 page it spans
        // -0.02 to 8.02 and -0.02 to 10.02.
        const float g = 0.02f;
        obj.PiPs[0].ImgQuad = Geo_Quad(-g, -g, w + g, -g, w + g, h + g, -g, h + g);
    } else if (obj.Attr == paImgM) {
        TPxQuad& img0 = obj.PiPs[0].ImgQuad;
        // Turning by the negative angle of the top edge levels the picture. img0 is a reference,
        // so the lengths below are measured on the turned quad.
        Obj_Rotate_Points(obj, TFloatPoint{0, 0}, -Geo_Angle(img0[0], img0[1]));
        const float a = Geo_Distance(img0[0], img0[1]), b = Geo_Distance(img0[1], img0[2]);
        if (a <= 0 || b <= 0)
            return;
        // Scale factors are percentages: a picture 4 wide on a page 8 wide gives 200. The factors
        // of picture 0 apply to all windows, which keeps their arrangement.
        const TFloatPoint scale{w / a * 100, h / b * 100};
        const int32_t last = std::clamp(obj.LastPiP, 0, Obj_Max_PiPs - 1);
        for (int32_t k = 0; k <= last; ++k) {
            Geo_Quad_Scale(obj.PiPs[k].ImgQuad, TFloatPoint{0, 0}, scale);
            Geo_Quad_Scale(obj.PiPs[k].FrameQuad, TFloatPoint{0, 0}, scale);
        }
        // This has to be a copy: the pass for k = 0 moves the very quad img0 refers to, and a
        // reference would give the later windows another offset.
        const TFloatPoint off = img0[0];
        for (int32_t k = 0; k <= last; ++k) {
            Geo_Quad_Offset(obj.PiPs[k].ImgQuad, off, 1);
            Geo_Quad_Offset(obj.PiPs[k].FrameQuad, off, 1);
        }
    } else
        return;
    obj.Angle = 0;
    Sound_Play(1);
    Redraw(0);
}
