// Mouse, keyboard, wheel and touch input of the canvas: selecting objects and photo windows, moving,
// resizing and rotating them, moving the photo inside its window, pulling a photo out of a frame and pushing
// or swapping photos between windows, the lock toggle by double click, the ruler unit, copy and paste,
// nudging, undo and redo.
//
// A drag changes the document only once the pointer has moved 3 pixels from the press; the undo snapshot
// of a drag is taken at its release.
#include <QGestureEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTouchEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "Touch.h"
#include "VCL_DivIvivad.h"
#include "VCL_DivIvivad_Base_Comp.h"
#include "VCL_DivIvivad_Base_Ops.h"
#include "_xCursors.h"
#include "_xTouch.h"

namespace {

constexpr float Drag_Threshold = 3.0f;

// The last press that was not a knob press, canvas pixels.
TPoint last_press{0, 0};
TTouch_State touch_state{};

bool locked(uint8_t lock)
{
    return lock == plLockMRZ || lock == plLockRZ || lock == plLockFix;
}

// Relies on the handle regions being declared in one unbroken run. Handle_Cursor takes the
// distance from srObj_Pt0 as an index into a table of eight, so the run from srObj_Pt0 to
// srObj_Pt30 may not hold more than eight values.
bool handle_region(TSelRgn r)
{
    return r >= srObj_Pt0 && r <= srObj_Pt30;
}

bool near_square(TFloatPoint p, TFloatPoint c, float half)
{
    return std::fabs(p.X - c.X) <= half && std::fabs(p.Y - c.Y) <= half;
}

} // namespace

// The spot is as large as the Doc_Spots.Prop bitmap, centred sideways on the anchor and starting
// half its height below it. With a 20 by 20 bitmap and the anchor at (100, 100) it takes x from 90
// up to but not including 110, and y from 110 up to but not including 130. Without a bitmap
// nothing hits.
bool TDivIvivad::Prop_Spot_Hit(TFloatPoint Anchor, TFloatPoint Point) const
{
    if (!Doc_Spots.Prop)
        return false;
    const float w = float(Doc_Spots.Prop->Width()), h = float(Doc_Spots.Prop->Height());
    return Point.X >= Anchor.X - w / 2 && Point.X < Anchor.X + w / 2 && Point.Y >= Anchor.Y + h / 2 &&
           Point.Y < Anchor.Y + 1.5f * h;
}

// Adds the direction of the handle to the object's own angle, so the resize cursor turns with the
// object. The table follows the order of the handle regions: four near the diagonals, then four
// along the axes. The sum may pass 360: 30 degrees with the last entry gives 390, which goes to
// Cur_Resize_For_Angle as it is.
int TDivIvivad::Handle_Cursor(TSelRgn Region, float Angle)
{
    const float a = Shp_Norm_Angle(Angle);
    static const float add[] = {40, 140, 220, 320, 90, 180, 270, 360};
    if (!handle_region(Region))
        return 101;
    return Cur_Resize_For_Angle(a + add[Region - srObj_Pt0]);
}

void TDivIvivad::Cursor_Update(bool Focused, const TPxHit& Hit)
{
    if (!Focused)
        unsetCursor();
    TPxPage* page = Current_Page();
    const bool has_obj = page && Page_Obj_Valid(*page, Hit.ObjIndex);
    const TPxObj* o = has_obj ? &page->Objs[Hit.ObjIndex] : nullptr;
    // The lock is read from the hit and not from the object, so whoever changes a lock has to
    // bring SubKind up to date as well, as Lock_Toggle_Press and Knob_Press do.
    const bool lock = locked(Hit.SubKind);
    int cur = 101;
    switch (Hit.Region) {
    case srRuler:
        cur = 109;
        break;
    case srObj:
        if (Hit.EdgeHover)
            cur = 131;
        else if (o && o->Attr == paText)
            cur = lock ? 119 : 120;
        else
            cur = lock ? 130 : 131;
        break;
    case srPiP:
        cur = 127;
        break;
    case srRotaObj:
        cur = lock ? (o && o->Attr == paText ? 119 : 130) : 129;
        break;
    case srRotaPiP:
        cur = 129;
        break;
    case srDocInfo:
        cur = 106;
        break;
    case srProperty:
        cur = 128;
        break;
    default:
        if (handle_region(Hit.Region))
            cur = lock ? 101 : Handle_Cursor(Hit.Region, o ? o->Angle : 0);
        break;
    }
    m_cursor = cur;
    setCursor(Cur_Get(cur));
}

// Runs a press through a fixed order: gesture, property spot of the old selection, hit test and
// record, knob, double click, then the left or right button. A stage that uses the press up
// returns at once. The old hit has to be copied before Press_Record overwrites Doc_Mouse.Hit, or
// the spot and the knob would be measured from the new press point.
void TDivIvivad::Mouse_Down(Qt::MouseButton Button, bool Double, TPoint P)
{
    if ((EditOptions & eoSet(eoReadOnly)) || Touch_Busy())
        return;
    TPxPage* page = Current_Page();
    if (!page)
        return;
    if (SmartRender)
        Rnd_Set_Smooth(3);
    setFocus();
    // Has to come before Press_Record, which stores the pressed object and window in the same
    // Doc_Xfer.
    Obj_Xfer_Reset(Doc_Xfer);
    const TFloatPoint fp{float(P.X), float(P.Y)};
    const bool left = Button == Qt::LeftButton;

    // Touch style pans the view from empty page area.
    if (m_ui_device == udTouch && Gesture_Start(m_view, fp, m_gesture, 1, P, P))
        return;

    // The press replaces the selection, but the selection's property spot and knob still answer for it.
    const TPxHit prev = Doc_Mouse.Hit;
    // The knob sits Doc_Rota_Distance from the point where the selection was last pressed or
    // dragged to, along its start angle. Mouse_Move uses the same formula for the cursor, so a
    // change here has to be made there too.
    const TFloatPoint knob = Geo_Polar_Point(prev.HandlePt, prev.AngleStart, float(Doc_Rota_Distance));
    const bool on_knob = near_square(fp, knob, float(Doc_Rota_Size));
    // Property_Press and Knob_Press index the page's objects with this number unchecked, so both
    // are called only when it is valid; it is -1 when nothing was selected.
    const bool prev_valid = Page_Obj_Valid(*page, prev.ObjIndex);
    if (ShowPropBtn && OnSelect && left && prev_valid && Prop_Spot_Hit(prev.HandlePt, fp) &&
        Property_Press(*page, prev, on_knob))
        return;

    bool pip_corner = false;
    const TPxHit hit = Press_Hit(*page, P, pip_corner);
    const String rname = Press_Record(*page, hit, fp, pip_corner);
    // Comes after Press_Record, which sets the button flag and clears DragStarted for the new
    // drag; Knob_Press then puts the old selection back over the recorded one. Returning here
    // leaves last_press alone, which Knob_Press relies on.
    if (prev_valid && on_knob) {
        Knob_Press(*page, prev);
        return;
    }
    last_press = P;
    if (Double && !Lock_Toggle_Press(*page, hit))
        return;
    Msg_Event(etDebug, 0, "Region : " + rname);

    if (left)
        Left_Press(*page, hit, pip_corner);
    if (Button == Qt::RightButton && !Popup_Press(*page, hit, rname, P))
        return;
    Redraw(0);
}

// A press on the property spot below the selection; false when it is the knob's press to answer, the knob of
// an object free to turn lying over the spot.
bool TDivIvivad::Property_Press(const TPxPage& Page, const TPxHit& Prev, bool OnKnob)
{
    setCursor(Cur_Get(128));
    Msg_Event(etMouseState, 0, "Mouse Down : Pressed Property");
    const TPxObj& po = Page.Objs[Prev.ObjIndex];
    if (po.Attr == paImgM && Prev.PiPIndex <= 0 && !m_show_img_m_prop)
        return true;
    // An object that may be turned, under plLockNone or plLockRZ, gives way to its knob: false
    // sends Mouse_Down on to Knob_Press. With any other lock the spot answers even under the knob.
    if (!(OnKnob && (po.Lock == plLockNone || po.Lock == plLockRZ))) {
        Select_Notify(Doc_Current->Info.ActivePage, Prev.ObjIndex, Prev.PiPIndex);
        return true;
    }
    return false;
}

// What the press hit; the corner of the photo window being resized answers before whatever lies under it.
TPxHit TDivIvivad::Press_Hit(const TPxPage& Page, TPoint P, bool& PipCorner)
{
    const TFloatPoint fp{float(P.X), float(P.Y)};
    TPxHit hit = Doc_Mouse.Hit;
    Page_Hit_Test(P, m_view, Page, hit, 0);
    PipCorner = false;
    if (PiPResize && near_square(fp, m_pip_quad.Pt[1], 5)) {
        setCursor(Qt::PointingHandCursor);
        hit.Region = srPiP;
        hit.PiPIndex = 2;
        PipCorner = true;
    }
    return hit;
}

// The press becomes the selection and the point that a drag and its release are measured from; the region's
// name is returned for the log.
String TDivIvivad::Press_Record(const TPxPage& Page, const TPxHit& Hit, TFloatPoint Point, bool PipCorner)
{
    TPxHit& sel = Doc_Mouse.Hit;
    Doc_Xfer.PressObj = Hit.ObjIndex;
    Doc_Xfer.PressPiP = Hit.PiPIndex;
    String rname;
    Doc_SelRgn_Name(Hit.Region, rname);
    Msg_Event(etMouseState, 0,
              rname + " " + std::to_string(Hit.ObjIndex) + "/" + std::to_string(Hit.PiPIndex));
    // State tells Mouse_Move what a drag does to the selection: 1 moves, 2 resizes, 4 turns, 0
    // leaves it alone. Left_Press and Knob_Press raise it from 0; the photo corner starts at 2,
    // and Left_Press keeps that.
    Doc_Mouse.State = PipCorner ? 2 : 0;
    Doc_Mouse.ButtonDown = 1;
    Doc_Mouse.PressPt = Point;
    Doc_Mouse.DragStarted = 0;
    // A press on empty page carries index -1. The clamp turns it into slot 0, which keeps the read
    // of Angle below inside the array; the angle is then that of slot 0.
    const int32_t ho = std::clamp(Hit.ObjIndex, 0, Page_Max_Objs - 1);
    sel = Hit;
    sel.HandlePt = Point;
    sel.CurDocPt = Hit.DocPt;
    sel.AngleStart = sel.AngleNow = Page.Objs[ho].Angle;
    sel.AngleDelta = 0;
    return rname;
}

// A press on the knob turns the previous selection, whatever lies under the knob. The drag's start is counted
// from the last press that was not on a knob.
void TDivIvivad::Knob_Press(const TPxPage& Page, const TPxHit& Prev)
{
    TPxHit& sel = Doc_Mouse.Hit;
    const int32_t prev_pip = Prev.PiPIndex;
    const TPxObj& po = Page.Objs[Prev.ObjIndex];
    // These two locks stop the turn of the object itself, which is what no window (-1) and window
    // 0 of paImgS, paImgC or paImgB stand for. A photo in another window can still be turned
    // inside its locked frame.
    if (po.Lock == plLockMRZ || po.Lock == plLockFix) {
        if (prev_pip < 0 || (prev_pip == 0 && (po.Attr == paImgS || po.Attr == paImgC || po.Attr == paImgB)))
            return;
    }
    Doc_Mouse.State = 4;
    // The selection goes back to what was selected; only the edge hover is this press's.
    const uint8_t edge_hover = sel.EdgeHover;
    sel = Prev;
    sel.EdgeHover = edge_hover;
    sel.SubKind = po.Lock;
    sel.AngleDelta = 0;
    Doc_Mouse.PressPt = TFloatPoint{float(last_press.X), float(last_press.Y)};
    const bool pip_photo = prev_pip >= 0 && prev_pip < Obj_Max_PiPs && po.PiPs[prev_pip].Bitmap != 0;
    // Chooses between turning the photo and turning the object. Window 3 with a photo turns the
    // photo. Window 0 with a photo turns the object, unless plLockFix holds the object, when only
    // the photo is left to turn. An empty window turns the object.
    sel.Region = (prev_pip > 0 && pip_photo) || (prev_pip == 0 && pip_photo && po.Lock == plLockFix)
                     ? srRotaPiP
                     : srRotaObj;
}

// A double click on an object toggles its lock; false when the press goes no further, as on a background
// that is protected.
bool TDivIvivad::Lock_Toggle_Press(TPxPage& Page, const TPxHit& Hit)
{
    if (!((Hit.Region == srObj || Hit.Region == srRotaObj) && Page_Obj_Valid(Page, Hit.ObjIndex) &&
          Page.Objs[Hit.ObjIndex].Lock != plLockFix))
        return true;
    TPxObj& o = Page.Objs[Hit.ObjIndex];
    if (Obj_Covers_Page(Page, Hit.ObjIndex) && ProtectBKGnd)
        return false;
    // Text objects marked as fixed by their template keep their lock.
    const bool fixed_text = o.Attr == paText && (o.TextTag & 4) != 0;
    if (!fixed_text) {
        // The recorded hit needs the new lock too: Mouse_Move shows the knob and property cursors
        // only while SubKind is plLockNone.
        Doc_Mouse.Hit.SubKind = Obj_Toggle_Lock(Page, Hit.ObjIndex);
        Sound_Play(4);
    }
    return true;
}

// A left press acts on the region it hit: a selection, the ruler's unit, a handle, the document's details.
void TDivIvivad::Left_Press(TPxPage& Page, const TPxHit& Hit, bool PipResize)
{
    TPxHit& sel = Doc_Mouse.Hit;
    const int32_t o = Hit.ObjIndex;
    const bool valid = Page_Obj_Valid(Page, o);
    switch (Hit.Region) {
    case srNone:
    case srOutSide:
        Page_Clear_Selection(Page);
        Doc_Set_Hit(sel, srNone, 0, -1, -1);
        Select_Notify(Doc_Current->Info.ActivePage, -1, -1);
        break;
    case srRuler: {
        uint8_t unit = m_ruler_unit;
        Doc_Next_Ruler_Unit(unit);
        SetRulerUnit(TUnit(unit));
        Sound_Play(5);
        break;
    }
    case srObj:
        if (valid) {
            TPxObj& obj = Page.Objs[o];
            Page_Clear_Selection(Page);
            obj.Selected = 1;
            obj.Pos = Hit.DocPt;
            Doc_Mouse.State = obj.Lock == plLockFix ? 0 : 1;
            Txt_Memo_Skip_Change = false;
            if (!ShowPropBtn || (obj.Attr == paText && obj.Lock != plLockNone))
                Select_Notify(Doc_Current->Info.ActivePage, o, Hit.PiPIndex);
            if (OnSelNotify)
                OnSelNotify(this);
        }
        break;
    case srPiP:
        if (valid && Hit.PiPIndex >= 0 && Hit.PiPIndex < Obj_Max_PiPs) {
            TPxObj& obj = Page.Objs[o];
            Page_Clear_Selection(Page);
            obj.Selected = 1;
            obj.Pos = Hit.DocPt;
            TPxPiP& w = obj.PiPs[Hit.PiPIndex];
            w.Selected = 1;
            // A press on the resize corner keeps the state 2 that Press_Record set; 1 would turn
            // the resize into a move.
            if (!PipResize)
                Doc_Mouse.State = 1;
            // For a window the knob follows the slope of the photo's first edge, replacing the
            // object's angle that Press_Record stored.
            sel.AngleStart = sel.AngleNow = Geo_Angle(w.ImgQuad.Pt[0], w.ImgQuad.Pt[1]);
            if (!ShowPropBtn)
                Select_Notify(Doc_Current->Info.ActivePage, o, Hit.PiPIndex);
            if (SyncAct)
                Select_Notify(Doc_Current->Info.ActivePage, o, Hit.PiPIndex);
        }
        break;
    case srRgn:
        Doc_Mouse.State = 5;
        break;
    case srDocInfo:
        if (OnDocInfo)
            OnDocInfo(this);
        break;
    default:
        if (handle_region(Hit.Region) && valid) {
            Page_Clear_Selection(Page);
            Page.Objs[o].Selected = 1;
            m_resize_pts = Page.Objs[o].Pts;
            Doc_Mouse.State = 2;
        }
        break;
    }
}

// A right press on the page or a selection opens the pop-up menu; false when the canvas is not to be redrawn.
bool TDivIvivad::Popup_Press(TPxPage& Page, const TPxHit& Hit, const String& RegionName, TPoint P)
{
    if (!ShowPopUpMenu ||
        !(Hit.Region == srNone || Hit.Region == srObj || Hit.Region == srPiP || Hit.Region == srOutSide))
        return true;
    // Mouse_Move drags only while this flag is set, so the menu cannot leave a drag running behind
    // it.
    Doc_Mouse.ButtonDown = 0;
    Msg_Event(etMouseState, 0, "####----1----#### " + RegionName);
    if (Hit.Region == srNone || Hit.Region == srOutSide)
        Msg_Event(etMouseState, 0, "###----2----#### " + RegionName);
    if (!Popup_For_Hit(Hit, QPoint(P.X, P.Y)) && Page_Obj_Valid(Page, Hit.ObjIndex) &&
        Page.Objs[Hit.ObjIndex].Attr == paImgB)
        return false;
    return true;
}

// Goes through its stages in order: panning, hovering with nothing selected, the drag threshold,
// cursors, the transfer between windows, and last the action of the state that the press chose. A
// transfer can change both the selection and the photo in hand, so it has to run before the action
// reads them.
void TDivIvivad::Mouse_Move(TPoint P, bool ButtonHeld)
{
    if ((EditOptions & eoSet(eoReadOnly)) || Touch_Busy() || m_input_block)
        return;
    TPxPage* page = Current_Page();
    if (!page)
        return;
    TPxHit& sel = Doc_Mouse.Hit;
    if (ButtonHeld && m_gesture.Pan) {
        m_gesture.CurPt = TFloatPoint{float(P.X), float(P.Y)};
        Redraw(0);
        return;
    }
    if (sel.ObjIndex == -1) {
        TPxHit hover = sel;
        Page_Hit_Test(P, m_view, *page, hover, 0);
        Cursor_Update(m_focus, hover);
        return;
    }
    // Both are needed: the flag says that a press was recorded and not yet released, ButtonHeld
    // that the left button is down, so a right press starts no drag.
    const bool down = Doc_Mouse.ButtonDown != 0 && ButtonHeld;
    if (down && !Doc_Mouse.DragStarted) {
        const float dx = float(P.X) - Doc_Mouse.PressPt.X, dy = float(P.Y) - Doc_Mouse.PressPt.Y;
        if (std::sqrt(dx * dx + dy * dy) < Drag_Threshold)
            return;
        Doc_Mouse.DragStarted = 1;
    }
    // The maximum with 1 keeps a SnapMove of 0 from dividing by zero. With a snap of 10 the
    // pointer at 47 counts as 40; with 1 it stays at 47.
    const int32_t snap = std::max(SnapMove, 1);
    const TPoint sp{(P.X / snap) * snap, (P.Y / snap) * snap};
    const TFloatPoint fp{float(sp.X), float(sp.Y)};

    // 6. Hover cursors.
    const TFloatPoint knob = Geo_Polar_Point(sel.HandlePt, sel.AngleStart, float(Doc_Rota_Distance));
    if (near_square(fp, knob, float(Doc_Rota_Size)) && sel.Region != srNone && sel.SubKind == plLockNone) {
        TPxHit k = sel;
        if (!down)
            k.Region = srRotaObj;
        Cursor_Update(m_focus, k);
    } else if (Prop_Spot_Hit(sel.HandlePt, fp) && sel.SubKind == plLockNone)
        setCursor(Cur_Get(128));
    if (!down)
        return;

    // 8. Transfers between windows and objects.
    if (sel.Region != srRotaObj && sel.Region != srRotaPiP) {
        if (PiPResize)
            Doc_Mouse.State = 2;
        else if (!Mouse_Transfer(*page, sp))
            return;
    }

    // 9. The action of the state.
    int32_t o, w;
    Doc_Get_Hit(sel, o, w);
    if (!Page_Obj_Valid(*page, o)) {
        Redraw(0);
        return;
    }
    TPxObj& obj = page->Objs[o];
    const TFloatPoint doc = Canvas_To_Doc(sp);
    switch (Doc_Mouse.State) {
    case 1: {
        if (sel.Region == srObj && obj.Lock == plLockMRZ)
            break;
        // Pointer steps are screen pixels, so they are divided by the zoom: 10 pixels at 200
        // percent are 5 at full size, which are then converted to the page's unit.
        const float z = m_view.Zoom / 100;
        const TFloatPoint px{(fp.X - Doc_Mouse.PressPt.X) / z, (fp.Y - Doc_Mouse.PressPt.Y) / z};
        const TFloatPoint off = Doc_Convert_Point(unPix, m_view.Page.Unit, px, Doc_Screen_Dpi);
        // The press point follows the pointer, so each event moves by the step since the last one.
        // The first step covers the whole way from the press, threshold included. DragStarted
        // stays set, so later short steps are not held back.
        Doc_Mouse.PressPt = fp;
        if (sel.Region == srObj) {
            Obj_Offset(*page, o, off);
            sel.CurDocPt.X += off.X;
            sel.CurDocPt.Y += off.Y;
            obj.Pos = doc;
            sel.DocPt = doc;
            sel.HandlePt = fp;
        } else if (sel.Region == srPiP) {
            obj.Pos = doc;
            sel.CurDocPt = doc;
            sel.HandlePt = fp;
            // An empty FloatPiP means that the photo is still in its window and is moved there.
            // After a push it is carried in FloatPiP, and only that quad follows the pointer until
            // Mouse_Up puts the photo down.
            if (Doc_Xfer.FloatPiP.Bitmap == 0) {
                if (w >= 0 && w < Obj_Max_PiPs) {
                    Obj_PiP_Move(obj.PiPs[w], off);
                    if (SyncAct)
                        Sync_Move(*page, o, off, w);
                }
            } else
                Geo_Quad_Offset(Doc_Xfer.FloatPiP.ImgQuad, off, 0);
        }
        DocModified = true;
        break;
    }
    case 2:
        if (obj.Lock == plLockNone && !PiPResize && Obj_Resize_Test(sel.Region, doc, obj, 0.2f)) {
            // Objects inserted as pictures have no outline points, as new_image_slot sets
            // Pts.Count to 0. Their shape is the frame of window 0, so for these kinds that quad
            // is resized; the others are resized by their points.
            if (obj.Attr == paImgS || obj.Attr == paImgM || obj.Attr == paImgC)
                Obj_Resize_Quad(sel.Region, doc, obj.PiPs[0].FrameQuad, obj);
            else
                Obj_Resize_Pts(sel.Region, doc, obj.Pts, obj.Angle);
            DocModified = true;
        } else if (PiPResize && w >= 0 && w < Obj_Max_PiPs) {
            Obj_Resize_PiP(4, doc, obj.PiPs[w].ImgQuad);
            DocModified = true;
        }
        break;
    case 4:
        Knob_Angle(o, w, 0, sp, false, Doc_Mouse);
        break;
    default:
        break;
    }
    Redraw(0);
}

// Finds what lies under the pointer and lets Obj_Xfer_Action decide what happens to the dragged
// photo, such as becoming a new object or being pushed into another window. While resizing, the
// selection is its own target. True lets Mouse_Move go on to the action of the state; false ends
// the step there.
bool TDivIvivad::Mouse_Transfer(TPxPage& Page, TPoint P)
{
    TPxHit& sel = Doc_Mouse.Hit;
    TPxHit target = sel;
    if (Doc_Mouse.State == 2)
        target = sel;
    else
        Page_Hit_Test(P, m_view, Page, target, 1);
    const TFloatRect& r = m_view.Rendered;
    const bool outside = P.X < r.Left || P.X > r.Right || P.Y < r.Top || P.Y > r.Bottom;
    // Off the drawn page the step is dropped and the press point stays where it was, so the first
    // step of a move back inside covers the whole distance.
    if (outside && (Doc_Mouse.State == 1 || Doc_Mouse.State == 2))
        return false;
    Cursor_Update(m_focus, target);
    if (Doc_Mouse.State == 2 && Page_Obj_Valid(Page, sel.ObjIndex) &&
        Page.Objs[sel.ObjIndex].Attr == paIDPhoto)
        return false;
    String text, name;
    const int32_t action =
        Obj_Xfer_Action(Page, sel.ObjIndex, sel.PiPIndex, target.ObjIndex, target.PiPIndex, text);
    Obj_Xfer_Action_Name(action, name);
    Msg_Event(etInfo, 0,
              "Mouse Move " + std::to_string(sel.ObjIndex) + "/" + std::to_string(sel.PiPIndex) + " -> " +
                  std::to_string(target.ObjIndex) + "/" + std::to_string(target.PiPIndex) + " " + text + " " +
                  name);
    // Set for any action found, even one that the switches below turn down; it tells Mouse_Up to
    // settle a transfer.
    if (action != 0)
        Doc_Xfer.State = 1;
    if ((action == xaCreateXfer && !FloatingBmp) ||
        ((action == xaXferPush || action == xaXferPushD) && !FloatingPiP))
        return true;
    if (action == xaSkip) {
        Msg_Event(etInfo, 0, "Skip -- ");
        return true;
    }
    if (action == xaCreateXfer) {
        const int32_t so = sel.ObjIndex, sw = sel.PiPIndex;
        if (Page_Obj_Valid(Page, so) && sw >= 0 && sw < Obj_Max_PiPs) {
            Obj_Create_From_PiP(Page, Doc_Xfer.FloatPiP, so, sw);
            // Only the window that the press began on is marked as empty with -1.
            if (so == Doc_Xfer.PressObj && sw == Doc_Xfer.PressPiP)
                Page.Objs[so].PiPs[sw].ImgID = -1;
            const int32_t last = std::clamp(Page.ObjCount - 1, 0, Page_Max_Objs - 1);
            Doc_Set_Hit(sel, srObj, Page.Objs[last].Lock, 0, last);
            DocModified = true;
            Sound_Later(8);
        }
    } else if (action == xaXferPush || action == xaXferPushD) {
        Msg_Event(etInfo, 0, action == xaXferPush ? "xaXferPush" : "xaXferPushD");
        int32_t tw = target.PiPIndex < 0 ? 0 : target.PiPIndex;
        int32_t to = target.ObjIndex;
        // Only the first push sets the source. A photo dragged from window 1 across 2 to 3 keeps 1
        // as its source, and with swapping on Mouse_Up sends the photo of window 3 there.
        if (Doc_Xfer.SrcObj == -1) {
            Doc_Xfer.SrcObj = sel.ObjIndex;
            Doc_Xfer.SrcPiP = sel.PiPIndex;
        }
        Doc_Xfer.DstObj = to;
        Doc_Xfer.DstPiP = tw;
        if (Page_Obj_Valid(Page, to) && Page.Objs[to].Include_Imgs && Page_Obj_Valid(Page, sel.ObjIndex) &&
            sel.PiPIndex >= 0 && sel.PiPIndex < Obj_Max_PiPs) {
            TPxPiP& sw = Page.Objs[sel.ObjIndex].PiPs[sel.PiPIndex];
            // The photo is lifted once; later pushes find it in FloatPiP already. The bitmap
            // handle moves with it, so the window's copy is zeroed: otherwise two records would
            // own the same bitmap.
            if (Doc_Xfer.FloatPiP.Bitmap == 0) {
                Doc_Xfer.FloatPiP = sw;
                sw.ImgID = -1;
                sw.Bitmap = 0;
            }
            if (action == xaXferPushD) {
                const int32_t src = sel.ObjIndex;
                // Deleting the source shifts the later objects down by one: with source 2 and
                // target 5 the target is at 4 afterwards. A target before the source keeps its
                // number.
                if (Page_Delete_Obj(Page, src, 0) && src < to)
                    --to;
            }
            Doc_Set_Hit(sel, srPiP, Page.Objs[std::max(to, 0)].Lock, tw, to);
            Doc_Xfer.DstObj = to;
            DocModified = true;
        }
    }
    return true;
}

// Ends gestures and touch mode, puts down a photo that was pushed, then takes the undo snapshot.
// The snapshot comes last so that it holds the finished transfer, and only after a real drag, so a
// plain click leaves no undo step.
void TDivIvivad::Mouse_Up()
{
    if (EditOptions & eoSet(eoReadOnly))
        return;
    Rnd_Set_Smooth(2);
    Doc_Set_Gesture(false);
    Doc_Set_Touch_Mode(false);
    Doc_Mouse.ButtonDown = 0;
    Gesture_End(m_gesture);
    TPxPage* page = Current_Page();
    TPxHit& sel = Doc_Mouse.Hit;
    if (page && !SyncAct && Doc_Xfer.State) {
        FileDB_Dump();
        Doc_Xfer.State = 0;
        Msg_Event(etInfo, 0,
                  "Mouse Up : " + std::to_string(sel.ObjIndex) + "/" + std::to_string(sel.PiPIndex));
        const int32_t o = sel.ObjIndex, w = sel.PiPIndex;
        if (Page_Obj_Valid(*page, o) && page->Objs[o].Attr != paImgS && w >= 0 && w < Obj_Max_PiPs) {
            TPxObj& obj = page->Objs[o];
            if (XferImg == xiSwap) {
                const int32_t so = Doc_Xfer.SrcObj, sw = Doc_Xfer.SrcPiP;
                const int32_t po = Doc_Xfer.PressObj;
                // Both swaps run before the carried photo is put down below, because that
                // overwrites window w. This first one is for two windows of one paImgM object: the
                // photo of w goes back to the source window sw.
                if (so == o && sw != w && sw >= 0 && sw < Obj_Max_PiPs && obj.PiPs[w].Bitmap != 0 &&
                    obj.Attr == paImgM) {
                    Msg_Event(etInfo, 0, "******************** Swap Event Needed ******");
                    Obj_Xfer_PiP(obj.PiPs[w], obj.PiPs[sw], sw);
                    Obj_Fit_PiP(obj, sw);
                } else if (po != o && Page_Obj_Valid(*page, po) && page->Objs[po].Attr >= paPoly1 &&
                           page->Objs[po].Attr <= paPoly9 && obj.Attr >= paPoly1 && obj.Attr <= paPoly9 &&
                           obj.PiPs[0].Bitmap != 0) {
                    Msg_Event(etInfo, 0, "******************** Swap Event Needed ******");
                    Obj_Xfer_PiP(obj.PiPs[0], page->Objs[po].PiPs[0], 0);
                    Obj_Fit_PiP(page->Objs[po], 0);
                }
            }
            Obj_Xfer_PiP(Doc_Xfer.FloatPiP, obj.PiPs[w], w);
            Obj_Fit_PiP(obj, w);
        }
        Sound_Play(1);
        Doc_Mouse.AfterXfer = 1;
        InxObj = sel.ObjIndex;
        InxPiP = sel.PiPIndex;
    }
    Image_List_Report();
    Doc_Mouse.PrevState = Doc_Mouse.State;
    Redraw(0);
    if (Doc_Mouse.DragStarted)
        Undo_Push();
}

// Percent is a factor around 100: 110 enlarges by a tenth. The region of the hit decides whether
// the whole object or just the photo in its window changes; the object's lock stops only the
// first.
void TDivIvivad::Obj_Scale(const TPxHit& Hit, float Percent)
{
    TPxPage* page = Current_Page();
    if (!page)
        return;
    const int32_t o = Hit.ObjIndex, w = Hit.PiPIndex;
    if (Hit.Region == srObj || Hit.Region == srRotaObj) {
        if (!Page_Obj_Valid(*page, o))
            return;
        TPxObj& obj = page->Objs[o];
        if (locked(obj.Lock))
            return;
        if (obj.Attr == paText) {
            const float size = obj.FontHeight * Percent / 100;
            const float limit_pt = FontHeightMax;
            // Text past the limit changes neither box nor font, so the two stay in step. With a
            // limit of 2 and a height of 1.9, 110 percent gives 2.09 and is refused; a limit of 0
            // or less means no limit.
            if (!(limit_pt > 0 && size > limit_pt)) {
                Obj_Zoom(obj, Hit.DocPt, Percent);
                obj.FontHeight = size;
            }
        } else
            Obj_Zoom(obj, Hit.DocPt, Percent);
    } else if (Hit.Region == srPiP || Hit.Region == srRotaPiP) {
        if (!Obj_PiP_Valid(*page, o, w))
            return;
        TPxObj& obj = page->Objs[o];
        Obj_PiP_Scale(obj.PiPs[w], obj.Pos, TFloatPoint{Percent, Percent});
        if (SyncAct)
            Sync_Scale(*page, o, Sync_Pivot(*page, o, w), Percent, w);
    }
    Redraw(0);
}

void TDivIvivad::Wheel_Notch(int Delta, bool LeftHeld, QPointF Pos)
{
    if (LeftHeld) {
        const TFloatPoint p{float(Pos.x()), float(Pos.y())};
        const TPoint ip{int(Pos.x()), int(Pos.y())};
        Gesture_Start(m_view, p, m_gesture, 0, ip, ip);
        if (m_gesture.Zoom) {
            m_gesture.Factor *= Delta > 0 ? 1.1f : 0.9f;
            Zoom_Set(m_gesture.StartZoom * m_gesture.Factor);
        }
    }
    float factor = Delta > 0 ? 1.1f : 0.9f;
    // Delta counts by its sign alone, 10 percent a notch, except for the two marker values 9999
    // and -9999, which ask for the finer step of 4 percent.
    if (Delta == 9999)
        factor = 1.04f;
    else if (Delta == -9999)
        factor = 0.96f;
    Obj_Scale(Doc_Mouse.Hit, factor * 100);
}

// Qt's events.

void TDivIvivad::mousePressEvent(QMouseEvent* e)
{
    Mouse_Down(e->button(), false, TPoint{int(e->position().x()), int(e->position().y())});
}

void TDivIvivad::mouseDoubleClickEvent(QMouseEvent* e)
{
    Mouse_Down(e->button(), true, TPoint{int(e->position().x()), int(e->position().y())});
}

void TDivIvivad::mouseMoveEvent(QMouseEvent* e)
{
    Mouse_Move(TPoint{int(e->position().x()), int(e->position().y())}, (e->buttons() & Qt::LeftButton) != 0);
    // A real mouse ends touch mode.
    if (!m_gesture.Zoom && !m_gesture.Pan && Doc_Get_Touch_Mode() &&
        e->source() == Qt::MouseEventNotSynthesized) {
        Doc_Set_Touch_Mode(false);
        Msg_Event(etMouseState, 0, "Mode : idMouse (WMMouseMove) ------");
    }
}

void TDivIvivad::mouseReleaseEvent(QMouseEvent*)
{
    Mouse_Up();
}

void TDivIvivad::wheelEvent(QWheelEvent* e)
{
    // Smooth wheels and touchpads report parts of a notch (a notch is 120); the parts add up, so a notch acts
    // once whatever the device. A turn the other way starts afresh.
    const int delta = e->angleDelta().y();
    if ((delta > 0 && m_wheel_rest < 0) || (delta < 0 && m_wheel_rest > 0))
        m_wheel_rest = 0;
    // Three events of 40 make one notch at the third; one of 200 acts once and leaves 80 for the
    // next; one of 240 acts twice.
    m_wheel_rest += delta;
    const bool left = (e->buttons() & Qt::LeftButton) != 0;
    while (m_wheel_rest >= 120 || m_wheel_rest <= -120) {
        const int notch = m_wheel_rest > 0 ? 120 : -120;
        m_wheel_rest -= notch;
        Wheel_Notch(notch, left, e->position());
    }
    e->accept();
}

void TDivIvivad::keyPressEvent(QKeyEvent* e)
{
    const bool ctrl = (e->modifiers() & Qt::ControlModifier) != 0;
    const bool alt = (e->modifiers() & Qt::AltModifier) != 0;
    const int step = alt ? 10 : 1;
    switch (e->key()) {
    case Qt::Key_Left:
        Msg_Event(etKeyBoard, 0, "KeyBoard Left");
        Obj_Nudge(2, step);
        break;
    case Qt::Key_Up:
        Msg_Event(etKeyBoard, 0, "KeyBoard Up");
        Obj_Nudge(0, step);
        break;
    case Qt::Key_Right:
        Msg_Event(etKeyBoard, 0, "KeyBoard Right");
        Obj_Nudge(3, step);
        break;
    case Qt::Key_Down:
        Msg_Event(etKeyBoard, 0, "KeyBoard Down");
        Obj_Nudge(1, step);
        break;
    case Qt::Key_Delete:
        PM_Delete_Click();
        break;
    case Qt::Key_C:
        if (EditOptions & eoSet(eoCopy)) {
            // Copying stores nothing but the index of the selected object; Ctrl+V hands that index
            // to Obj_Paste. With nothing selected the earlier index stays.
            if (Doc_Mouse.Hit.ObjIndex >= 0)
                m_copy_index = Doc_Mouse.Hit.ObjIndex;
            Msg_Event(etKeyBoard, 0, ctrl ? "KeyBoard Ctrl+C" : "KeyBoard C");
        }
        break;
    case Qt::Key_V:
        if (ctrl) {
            Msg_Event(etKeyBoard, 0, "KeyBoard Ctrl+V");
            Obj_Paste(m_copy_index);
            Debug_Msg("Control + V");
            Redraw(0);
        }
        break;
    case Qt::Key_Z:
        if (ctrl)
            Undo_Pop(0);
        break;
    case Qt::Key_Y:
        if (ctrl)
            Undo_Pop(1);
        break;
    default:
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();
}

void TDivIvivad::keyReleaseEvent(QKeyEvent* e)
{
    // Sends Ctrl+C through the press handler at its release as well, which serves when the press
    // itself did not arrive here. If it did, the index is just stored again.
    if ((e->modifiers() & Qt::ControlModifier) && e->key() == Qt::Key_C) {
        QKeyEvent again(QEvent::KeyPress, e->key(), e->modifiers(), e->text());
        keyPressEvent(&again);
        return;
    }
    QWidget::keyReleaseEvent(e);
}

// Returns true when the event was a touch or a gesture and has been used up. Both ways end in the
// same calls: 3 zooms and 5 turns, whether decoded from raw touch points or reported as a gesture.
bool TDivIvivad::Touch_Event(QEvent* e)
{
    const QEvent::Type t = e->type();
    if (t == QEvent::TouchBegin || t == QEvent::TouchUpdate || t == QEvent::TouchEnd) {
        TMessage msg = Touch_Message_From_Event(static_cast<QTouchEvent*>(e));
        Touch_Decode_Viewer(this, msg, touch_state);
        const TPoint c = touch_state.Centre;
        if (touch_state.Mode == 3)
            Touch_Zoom(touch_state.State, c, touch_state.Ratio, touch_state.Point1, touch_state.Point2);
        else if (touch_state.Mode == 5)
            Touch_Rotate(touch_state.State, c, touch_state.AngleDelta);
        e->accept();
        return true;
    }
    if (t == QEvent::Gesture) {
        for (TMessage& msg : Gesture_Messages_From_Event(static_cast<QGestureEvent*>(e))) {
            TGesture_Data g{};
            Touch_Decode_Gesture(msg, g);
            const QPoint l = mapFromGlobal(QPoint(g.Location.X, g.Location.Y));
            const TPoint at{l.x(), l.y()};
            if (g.Kind == 3)
                Touch_Zoom(g.Phase, at, g.Value, g.Begin, g.Location);
            else if (g.Kind == 5)
                Touch_Rotate(g.Phase, at, g.Value);
            else if (g.Kind == 6 && g.Phase == 3)
                Touch_Tap(at);
            else if (g.Kind == 7 && g.Phase == 3)
                Mouse_Down(Qt::RightButton, false, at);
            if (g.Phase == 3) {
                Doc_Set_Gesture(false);
                Doc_Set_Touch_Mode(false);
                Msg_Event(etMouseState, 0, "Mode : idMouse (gsEnd) ------------- ");
            }
        }
        e->accept();
        return true;
    }
    return false;
}
