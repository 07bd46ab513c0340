// View commands and gestures of the canvas: hit tests at a canvas point, nudging, rotating and scaling the
// selection or the photo in the selected window, the touch zoom and rotate gestures, the view's own zoom and
// pan gesture, and the synchronised action over the windows of a frame that share a size.
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

#include "VCL_DivIvivad.h"
#include "VCL_DivIvivad_Base_Comp.h"
#include "VCL_DivIvivad_Base_Ops.h"

namespace {

// The plain region and its rotating form count as one, so nudging and touch zoom still act on a
// photo whose region Touch_Rotate has switched to srRotaPiP.
bool pip_region(TSelRgn r)
{
    return r == srPiP || r == srRotaPiP;
}

bool obj_region(TSelRgn r)
{
    return r == srObj || r == srRotaObj;
}

} // namespace

// Answers from a local copy of the stored mouse hit, so asking what lies at a point leaves the
// current selection in Doc_Mouse alone. The outputs are set before the page check, so without a
// page the caller gets srNone and -1 for both indices.
void TDivIvivad::Hit_Test(TPoint Point, TSelRgn& Region, int32_t& Obj, int32_t& PiP)
{
    Region = srNone;
    Obj = PiP = -1;
    TPxPage* page = Current_Page();
    if (!page)
        return;
    TPxHit hit = Doc_Mouse.Hit;
    Page_Hit_Test(Point, m_view, *page, hit, 0);
    Region = hit.Region;
    Obj = hit.ObjIndex;
    PiP = hit.PiPIndex;
}

// True as soon as an object is hit; PiP can still be -1 then, so a caller has to check it before
// using it as an index.
bool TDivIvivad::Hit_Frame(TPoint Point, int32_t& Obj, int32_t& PiP)
{
    TSelRgn r;
    Hit_Test(Point, r, Obj, PiP);
    return Obj >= 0;
}

bool TDivIvivad::Hit_Outside(TPoint Point)
{
    TSelRgn r;
    int32_t o, w;
    Hit_Test(Point, r, o, w);
    return r == srOutSide;
}

void TDivIvivad::Screen_To_Doc_Point(TPoint Point, uint8_t& Unit, float& X, float& Y) const
{
    Unit = m_view.Page.Unit;
    const TFloatPoint d = Canvas_To_Doc(Point);
    X = d.X;
    Y = d.Y;
}

void TDivIvivad::Refresh_View()
{
    m_zoom_combo->setEditText(QStringLiteral("0"));
    Zoom_Combo_Change();
}

void TDivIvivad::Zoom_Step(uint8_t Direction)
{
    Wheel_Notch(Direction == 0 ? 1 : -1, false, QPointF());
    DocModified = true;
}

// Synchronised windows.

void TDivIvivad::Sync_List(const TPxPage& Page, int32_t Obj, int32_t PiP, std::vector<int32_t>& List)
{
    List.clear();
    if (Obj < 0 || Obj >= Page_Max_Objs || PiP < 0 || PiP >= Obj_Max_PiPs)
        return;
    const TPxObj& o = Page.Objs[Obj];
    const int32_t last = std::clamp(o.LastPiP, 0, Obj_Max_PiPs - 1);
    // The scan begins at 1, so window 0 is never changed by a synchronised action, even when its
    // frame has the same size.
    for (int32_t i = 1; i <= last; ++i)
        if (Geo_Quad_Same_Size(o.PiPs[i].FrameQuad, o.PiPs[PiP].FrameQuad))
            List.push_back(i);
}

void TDivIvivad::Sync_Move(TPxPage& Page, int32_t Obj, TFloatPoint Offset, int32_t PiP)
{
    std::vector<int32_t> list;
    Sync_List(Page, Obj, PiP, list);
    for (int32_t w : list)
        if (w != PiP)
            Geo_Quad_Offset(Page.Objs[Obj].PiPs[w].ImgQuad, Offset, 0);
}

// Pivot is an offset from the first corner of a photo, not a point on the page. Added to each
// photo's own corner it gives the matching spot there: with Pivot (10, 5), a photo whose corner is
// at (100, 40) is scaled about (110, 45).
void TDivIvivad::Sync_Scale(TPxPage& Page, int32_t Obj, TFloatPoint Pivot, float Scale, int32_t PiP)
{
    std::vector<int32_t> list;
    Sync_List(Page, Obj, PiP, list);
    for (int32_t w : list)
        if (w != PiP) {
            TPxPiP& p = Page.Objs[Obj].PiPs[w];
            const TFloatPoint c{p.ImgQuad.Pt[0].X + Pivot.X, p.ImgQuad.Pt[0].Y + Pivot.Y};
            Obj_PiP_Scale(p, c, TFloatPoint{Scale, Scale});
        }
}

void TDivIvivad::Sync_Rotate(TPxPage& Page, int32_t Obj, float Angle, TFloatPoint Pivot, int32_t PiP)
{
    std::vector<int32_t> list;
    Sync_List(Page, Obj, PiP, list);
    for (int32_t w : list)
        if (w != PiP) {
            // The pivot is built from the corner before the quad is turned; as in Sync_Scale it is
            // an offset, so each photo turns about its own matching spot.
            TPxQuad& q = Page.Objs[Obj].PiPs[w].ImgQuad;
            Geo_Quad_Rotate(q, TFloatPoint{q.Pt[0].X + Pivot.X, q.Pt[0].Y + Pivot.Y}, Angle);
        }
}

void TDivIvivad::Sync_Clear(TPxPage& Page, int32_t Obj, int32_t PiP)
{
    std::vector<int32_t> list;
    Sync_List(Page, Obj, PiP, list);
    for (int32_t w : list)
        if (w != PiP)
            Obj_PiP_Clear(Page, Obj, w, 0);
}

// Gives the object's position as an offset from the photo's first corner, the form Sync_Scale and
// Sync_Rotate expect. It indexes without checks, so Obj and PiP must be valid.
TFloatPoint TDivIvivad::Sync_Pivot(const TPxPage& Page, int32_t Obj, int32_t PiP) const
{
    const TPxObj& o = Page.Objs[Obj];
    const TPxQuad& q = o.PiPs[PiP].ImgQuad;
    return TFloatPoint{o.Pos.X - q.Pt[0].X, o.Pos.Y - q.Pt[0].Y};
}

// Rotation and nudging.

namespace {

// The middle of the object's box in its own frame: turning about it leaves it where it is, so a second turn
// does not drift the way the middle of the turned outline's box would.
TFloatPoint obj_turn_centre(const TPxObj& Obj)
{
    const int32_t n = std::clamp(Obj.Pts.Count, 0, Pts_Max);
    // The direction of the first edge is taken as the outline's own angle; with fewer than two
    // points there is no edge and the angle is 0.
    const float own = n >= 2 ? Geo_Angle(Obj.Pts.Pt[0], Obj.Pts.Pt[1]) : 0.0f;
    TPxPts upright{};
    for (int32_t i = 0; i < n; ++i)
        if (Obj.Pts.Pt[i].X > -5000.0f)
            upright.Pt[upright.Count++] = Geo_Rotate_Point(Obj.Pts.Pt[i], TFloatPoint{0, 0}, -own);
    if (upright.Count == 0)
        return Geo_Quad_Center(Obj.PiPs[0].FrameQuad);
    const TFloatRect b = Geo_Polygon_Bounds(upright);
    // The middle was found in the upright frame, so it is turned back by the same angle about the
    // same origin to become a page point again.
    return Geo_Rotate_Point(TFloatPoint{(b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2}, TFloatPoint{0, 0},
                            own);
}

} // namespace

bool TDivIvivad::Turn_Pivot_Of_Press() const
{
    // Only a press still held on the canvas makes its point the pivot; the point left behind by an earlier
    // press (a move by the frame's edge, say) is not where the customer asked the turn to happen.
    return Doc_Mouse.ButtonDown != 0;
}

// Turns the selected photo by Angle relative to where it stands, whereas Obj_Angle_Set takes the
// angle to be reached.
void TDivIvivad::Obj_Rotate(float Angle)
{
    TPxPage* page = Current_Page();
    int32_t o, w;
    Doc_Get_Hit(Doc_Mouse.Hit, o, w);
    if (!page || o < 0 || o >= Page_Max_Objs || w < 0 || w >= Obj_Max_PiPs)
        return;
    TPxPiP& pip = page->Objs[o].PiPs[w];
    const TFloatPoint pivot = Turn_Pivot_Of_Press() ? Doc_Mouse.Hit.DocPt : Geo_Quad_Center(pip.ImgQuad);
    // The other windows turn first because the offset is measured from the selected photo's
    // corner, and that corner moves once the photo itself is turned.
    if (SyncAct)
        Sync_Rotate(*page, o, Angle,
                    TFloatPoint{pivot.X - pip.ImgQuad.Pt[0].X, pivot.Y - pip.ImgQuad.Pt[0].Y}, w);
    Obj_PiP_Rotate(pip, pivot, Angle);
    Redraw(0);
    DocModified = true;
}

void TDivIvivad::Obj_Angle_Set(float Angle)
{
    TPxPage* page = Current_Page();
    int32_t o, w;
    Doc_Get_Hit(Doc_Mouse.Hit, o, w);
    if (!page || o < 0 || o >= Page_Max_Objs)
        return;
    // With an object selected but no window, w is -1 and the clamp makes window 0 the one worked
    // on; w itself is kept for the selection report below.
    const int32_t wi = std::clamp(w, 0, Obj_Max_PiPs - 1);
    TPxObj& obj = page->Objs[o];
    const bool pressed = Turn_Pivot_Of_Press();
    const TFloatPoint photo_pivot = pressed ? Doc_Mouse.Hit.DocPt : Geo_Quad_Center(obj.PiPs[wi].ImgQuad);
    if (SyncAct) {
        const TPxQuad& q = obj.PiPs[wi].ImgQuad;
        Sync_Rotate(*page, o, Angle, TFloatPoint{photo_pivot.X - q.Pt[0].X, photo_pivot.Y - q.Pt[0].Y}, wi);
    }
    if (obj.Attr >= paPoly1 && obj.Attr <= paPoly9) {
        // In a locked polygon only the photo turns inside its frame; unlocked, the outline turns
        // as a whole.
        if (obj.Lock != plLockNone)
            Obj_PiP_Set_Angle(obj.PiPs[wi], photo_pivot, Angle);
        else {
            const TFloatPoint pivot = pressed ? Doc_Mouse.Hit.DocPt : obj_turn_centre(obj);
            // The angle entry shows the angle of the selected window's photo; the frame turns with its photo
            // until the photo stands at the angle typed, or the entry would add to what it shows.
            const TPxPiP& sel = obj.PiPs[wi];
            // Either an image id or a loaded bitmap counts as a photo. The turn is the difference
            // to the photo's present angle: a photo at 30 with 45 typed turns the frame by 15, and
            // typing 45 again turns it by 0.
            if (sel.ImgID != -1 || sel.Bitmap != 0)
                Obj_Rotate_Points(obj, pivot, Angle - Geo_Angle(sel.ImgQuad[0], sel.ImgQuad[1]));
            else
                Obj_Set_Angle(obj, pivot, Angle);
            if (obj.Pts.Count >= 2)
                obj.Angle = Geo_Angle(obj.Pts.Pt[1], obj.Pts.Pt[0]);
            // The click reports the selection again; where the turn took the object away from the pointer's
            // last point, that click would select what lies there instead, so the report is made directly.
            const TFloatPoint p = Doc_Mouse.Hit.HandlePt;
            const TPoint at{int(p.X), int(p.Y)};
            int32_t ho = -1, hw = -1;
            // The test runs after the turn, so it sees the new outline. The simulated click is
            // used only if the old pointer position still hits this same object.
            if (Hit_Frame(at, ho, hw) && ho == o)
                Click_At(Rect(at.X, at.Y, at.X + 1, at.Y + 1));
            else
                Select_Notify(Doc_Current->Info.ActivePage, o, w);
        }
    } else if (obj.Attr == paImgS || obj.Attr == paImgM || obj.Attr == paImgC)
        Obj_PiP_Set_Angle(obj.PiPs[wi], photo_pivot, Angle);
    Redraw(0);
    DocModified = true;
}

// Turns the selected object or photo to a snapped angle while a rotate region is active. With
// UseAngle the caller's Angle counts and Point is ignored; otherwise the angle runs from the pivot
// in the hit to the pointer. It does not redraw, so the caller has to, as Touch_Rotate does.
bool TDivIvivad::Knob_Angle(int32_t Obj, int32_t PiP, float Angle, TPoint Point, bool UseAngle,
                            TPxMouse& Mouse)
{
    TPxHit& h = Mouse.Hit;
    TPxPage* page = Current_Page();
    if (!page || (h.Region != srRotaObj && h.Region != srRotaPiP) || Obj < 0 || Obj >= Page_Max_Objs)
        return false;
    if (!UseAngle)
        Angle = Geo_Angle(h.DocPt, Canvas_To_Doc(Point));
    const float snap = float(std::max(SnapAngle, 1));
    const float a = float(Shp_Snap_Angle(Shp_Norm_Angle(Angle), snap));
    const float e = Shp_Norm_Angle(h.AngleNow);
    // Nothing happens until the snapped angle is at least one step from the last one applied. With
    // a step of 15 and 30 applied, 47 snaps to 45 and turns; a following 48 snaps to 45 again and
    // is dropped.
    if (std::fabs(a - e) < snap)
        return false;
    // Input stays blocked while the geometry changes, so each way out from here on has to clear
    // the flag, as the early return for a locked object does.
    m_input_block = true;
    TPxObj& o = page->Objs[Obj];
    if (h.Region == srRotaObj) {
        if (o.Attr == paImgM && o.Lock != plLockNone) {
            m_input_block = false;
            return false;
        }
        h.AngleNow = a;
        o.Angle = a;
        // AngleDelta holds what has been turned since the start, so only the remainder is applied.
        // From a start of 30, an angle of 45 turns by 15; a later 60 gives 30 in total, less the
        // 15 already done, so 15 again.
        Obj_Rotate_Points(o, h.DocPt, (a - h.AngleStart) - h.AngleDelta);
        h.AngleDelta = a - h.AngleStart;
    } else if (PiP >= 0 && PiP < Obj_Max_PiPs) {
        h.AngleNow = a;
        const float d = a - h.AngleStart;
        if (SyncAct)
            Sync_Rotate(*page, Obj, d - h.AngleDelta, Sync_Pivot(*page, Obj, PiP), PiP);
        Obj_PiP_Rotate(o.PiPs[PiP], h.DocPt, d - h.AngleDelta);
        h.AngleDelta = d;
    }
    if (SnapAngle > 1)
        Sound_Play(6);
    m_input_block = false;
    DocModified = true;
    return false;
}

void TDivIvivad::Obj_Nudge(uint8_t Direction, int32_t Distance)
{
    TPxPage* page = Current_Page();
    if (!page)
        return;
    // Mapping two canvas points one pixel apart gives the page size of a pixel at the current
    // view, so Distance is in canvas pixels whatever the zoom.
    const TFloatPoint p0 = Canvas_To_Doc(TPoint{0, 0}), p1 = Canvas_To_Doc(TPoint{1, 1});
    const float pw = p1.X - p0.X, ph = p1.Y - p0.Y;
    // The same step is kept twice: d in page units for the item, c in canvas pixels for the
    // remembered pointer. If a pixel covers 0.5 page units, Direction 3 with Distance 4 gives d.X
    // = 2 and c.X = 4.
    TFloatPoint d{0, 0}, c{0, 0};
    switch (Direction) {
    case 0:
        d.Y = -Distance * ph;
        c.Y = -float(Distance);
        break;
    case 1:
        d.Y = Distance * ph;
        c.Y = float(Distance);
        break;
    case 2:
        d.X = -Distance * pw;
        c.X = -float(Distance);
        break;
    case 3:
        d.X = Distance * pw;
        c.X = float(Distance);
        break;
    default:
        return;
    }
    TPxHit& h = Doc_Mouse.Hit;
    const int32_t o = h.ObjIndex, w = h.PiPIndex;
    if (obj_region(h.Region)) {
        // Any lock stops an object from being nudged, and the return comes before the remembered
        // pointer is shifted, so the two stay together.
        if (o < 0 || o >= Page_Max_Objs || page->Objs[o].Lock != plLockNone)
            return;
        Obj_Offset(*page, o, d);
    } else if (pip_region(h.Region)) {
        if (o < 0 || o >= Page_Max_Objs || w < 0 || w >= Obj_Max_PiPs)
            return;
        Obj_PiP_Move(page->Objs[o].PiPs[w], d);
        if (SyncAct)
            Sync_Move(*page, o, d, w);
    } else {
        Redraw(0);
        DocModified = true;
        return;
    }
    h.CurDocPt.X += d.X;
    h.CurDocPt.Y += d.Y;
    // The remembered pointer travels with the item, because Obj_Angle_Set later hit tests HandlePt
    // to find the same object again.
    h.HandlePt.X += c.X;
    h.HandlePt.Y += c.Y;
    Redraw(0);
    DocModified = true;
}

// Runs the widget's own press and release handlers directly, so the selection work they do is
// finished on return. Only the left and top of R matter.
void TDivIvivad::Click_At(const TRect& R)
{
    const QPointF p(R.Left, R.Top);
    QMouseEvent press(QEvent::MouseButtonPress, p, mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    mousePressEvent(&press);
    QMouseEvent release(QEvent::MouseButtonRelease, p, mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
    mouseReleaseEvent(&release);
}

// Touch gestures.

void TDivIvivad::Touch_Rotate(uint8_t Phase, TPoint Point, float Angle)
{
    TPxPage* page = Current_Page();
    if (!page)
        return;
    TViewGesture& g = m_gesture;
    TPxHit& h = Doc_Mouse.Hit;
    if (Phase == 1) {
        g.RotaCount = 0;
        g.RotaX = Point.X;
        g.RotaY = Point.Y;
        // The hit is tested on a copy and stored only once the object proves valid, so a touch
        // beside all objects leaves the stored hit as it was.
        TPxHit hit = h;
        Page_Hit_Test(Point, m_view, *page, hit, 0);
        m_touch_obj = hit.ObjIndex;
        m_touch_pip = hit.PiPIndex;
        if (!Page_Obj_Valid(*page, hit.ObjIndex))
            return;
        String before, after;
        Doc_SelRgn_Name(hit.Region, before);
        h = hit;
        h.HandlePt = TFloatPoint{float(Point.X), float(Point.Y)};
        h.CurDocPt = hit.DocPt;
        // The start angle comes from the object even when a photo is to turn. It cancels out
        // there, as Knob_Angle works with the difference to the start: start 30 and gesture 10 ask
        // for 20, and the photo turns by -10.
        h.AngleStart = h.AngleNow = page->Objs[hit.ObjIndex].Angle;
        h.AngleDelta = 0;
        // Knob_Angle accepts only the two rotate regions, so without this switch the updates that
        // follow would be ignored.
        if (h.Region == srObj)
            h.Region = srRotaObj;
        else if (h.Region == srPiP)
            h.Region = srRotaPiP;
        Doc_SelRgn_Name(h.Region, after);
        Msg_Event(etMouseState, 0, before);
        Msg_Event(etMouseState, 0, after);
        // The user's step is saved before being replaced by 1, which lets the item follow the
        // fingers closely and also keeps Knob_Angle from playing its snap sound.
        g.SavedSnapAngle = float(SnapAngle);
        SnapAngle = 1;
        if (SmartRender)
            Rnd_Set_Smooth(3);
    } else if (Phase == 2) {
        // Every odd update is dropped to halve the work. Nothing is lost, because Angle is
        // measured from the start of the gesture, not from the last update.
        if (++g.RotaCount % 2 == 1)
            return;
        g.RotaX = Point.X;
        g.RotaY = Point.Y;
        SnapAngle = 1;
        Knob_Angle(m_touch_obj, m_touch_pip, h.AngleStart - Angle, TPoint{0, 0}, true, Doc_Mouse);
        Redraw(0);
        DocModified = true;
    } else if (Phase == 3) {
        SnapAngle = int32_t(std::nearbyint(g.SavedSnapAngle));
        if (SmartRender)
            Rnd_Set_Smooth(2);
    }
    m_touch_angle = Angle;
    m_touch_angle_total = Angle + h.AngleStart;
}

void TDivIvivad::Touch_Zoom(uint8_t Phase, TPoint Point, float Scale, TPoint First, TPoint Current)
{
    TPxPage* page = Current_Page();
    if (!page)
        return;
    const QPointF qp(Point.X, Point.Y);
    if (Phase == 1) {
        m_touch_count = 0;
        m_touch_scale = Scale;
        // Decides whether the fingers zoom the view or the item under them; Gesture.Zoom carries
        // the answer to the updates in phase 2.
        Gesture_Start(m_view, TFloatPoint{float(Point.X), float(Point.Y)}, m_gesture, 0, First, Current);
        if (SmartRender)
            Rnd_Set_Smooth(3);
    } else if (Phase == 3) {
        if (SmartRender)
            Rnd_Set_Smooth(2);
        QMouseEvent up(QEvent::MouseButtonRelease, qp, mapToGlobal(qp), Qt::LeftButton, Qt::LeftButton,
                       Qt::NoModifier);
        mouseReleaseEvent(&up);
    } else if (Phase == 2) {
        // Updates 1, 6, 11 and so on are skipped. They return before the stored scale changes, so
        // the next ratio covers the skipped step too.
        if (++m_touch_count % 5 == 1)
            return;
        if (m_gesture.Zoom) {
            // Scale counts from the start of the gesture, so it multiplies the zoom saved then.
            // The view is set only when the rounded value changes: from 80, a scale of 1.004 gives
            // 80.32 and leaves a view at 80 alone.
            const float z = Scale * m_gesture.StartZoom;
            if (std::nearbyint(z) != std::nearbyint(m_view.Zoom))
                Zoom_Set(z);
            return;
        }
        QMouseEvent move(QEvent::MouseMove, qp, mapToGlobal(qp), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        mouseMoveEvent(&move);
        // The inverse of the last scale is stored, so r is the step since then. With 1 stored, a
        // scale of 1.2 gives r = 1.2, and a following 1.5 gives 1.5 / 1.2 = 1.25; together they
        // make 1.5. A scale of 0 stores 1 to avoid dividing by zero.
        const float r = Scale * m_touch_scale;
        m_touch_scale = Scale != 0 ? 1 / Scale : 1;
        TPxHit& h = Doc_Mouse.Hit;
        const int32_t o = h.ObjIndex, w = h.PiPIndex;
        if (obj_region(h.Region) && Page_Obj_Valid(*page, o)) {
            TPxObj& obj = page->Objs[o];
            if (obj.Lock != plLockMRZ && obj.Lock != plLockRZ) {
                Obj_Zoom(obj, h.DocPt, r * 100);
                if (obj.Attr == paText)
                    obj.FontHeight *= r;
            }
        } else if (pip_region(h.Region) && Obj_PiP_Valid(*page, o, w)) {
            Obj_PiP_Scale(page->Objs[o].PiPs[w], page->Objs[o].Pos, TFloatPoint{r * 100, r * 100});
            if (SyncAct)
                Sync_Scale(*page, o, Sync_Pivot(*page, o, w), r * 100, w);
        }
        Redraw(0);
        DocModified = true;
    }
}

// The tapped point is not used: the selection already held in the stored hit is reported again,
// with indices of -1 if there is none.
void TDivIvivad::Touch_Tap(TPoint)
{
    if (Doc_Current)
        Select_Notify(Doc_Current->Info.ActivePage, Doc_Mouse.Hit.ObjIndex, Doc_Mouse.Hit.PiPIndex);
}

// Starts a zoom (Mode 0) or pan of the view if the point belongs to no item that should take the
// gesture, and returns false otherwise. A zoom already running also gives false, so it cannot be
// restarted halfway.
bool TDivIvivad::Gesture_Start(TPxView& View, TFloatPoint Point, TViewGesture& Gesture, uint8_t Mode,
                               TPoint Touch1, TPoint Touch2)
{
    TPxPage* page = Current_Page();
    if (!page || Gesture.Zoom)
        return false;
    TPxHit hit = Doc_Mouse.Hit;
    Page_Hit_Test(TPoint{int(Point.X), int(Point.Y)}, View, *page, hit, 0);
    const int32_t o = hit.ObjIndex, w = hit.PiPIndex;
    bool start = o < 0;
    if (!start && Page_Obj_Valid(*page, o)) {
        const TPxObj& obj = page->Objs[o];
        // An object that fills the page would leave no free spot to grab the view, so it counts as
        // background when no window is hit. So does an empty window, from index 1 up, of a paImgM
        // object.
        if (w < 0 && Obj_Covers_Page(*page, o))
            start = true;
        else if (obj.Attr == paImgM && w >= 1 && w < Obj_Max_PiPs && obj.PiPs[w].Bitmap == 0)
            start = true;
    }
    // Two fingers on different objects or windows do not mean one item, so they zoom the view.
    // Equal touch points carry no such information and skip the test.
    if (!start && Mode == 0 && (Touch1.X != Touch2.X || Touch1.Y != Touch2.Y)) {
        TPxHit a = hit, b = hit;
        Page_Hit_Test(Touch1, View, *page, a, 0);
        Page_Hit_Test(Touch2, View, *page, b, 0);
        start = a.ObjIndex != b.ObjIndex || a.PiPIndex != b.PiPIndex;
    }
    if (!start)
        return false;
    View.State = 1;
    if (Mode == 0)
        Gesture.Zoom = 1;
    else
        Gesture.Pan = 1;
    // These values freeze the state at the start; Touch_Zoom multiplies StartZoom on each update,
    // so it must not follow the changing view.
    Gesture.StartPt = Gesture.CurPt = Point;
    Gesture.DocPt = hit.DocPt;
    Gesture.StartZoom = View.Zoom;
    Gesture.Factor = 1;
    Gesture.StartVisible = View.Visible;
    Doc_Reset_Mouse(Doc_Mouse, false);
    return true;
}

// Clearing Zoom is what lets Gesture_Start accept the next gesture. The state reset is that of
// m_view, so this pairs with a start made on m_view, as in Touch_Zoom.
void TDivIvivad::Gesture_End(TViewGesture& Gesture)
{
    Gesture.Zoom = 0;
    Gesture.Pan = 0;
    m_view.State = 0;
}
