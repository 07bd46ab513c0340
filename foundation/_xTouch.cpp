/*
 * Turns touch input into zoom and rotation data along two separate paths. System gesture messages
 * are read, copied and decoded into a record of kind, phase, pivot and value; a process-wide
 * decoder carries the begin location, zoom base and rotation count from one message to the next.
 * Raw touch messages instead drive a small state machine in a record the caller owns, which tells
 * zooming from rotating after several two-finger messages. Both paths measure against values
 * stored earlier, so messages must be passed on in the order they arrive.
 */
#include "_xTouch.h"

#include <QPoint>
#include <QWidget>

#include <cmath>
#include <cstring>

#include "Touch.h"

TGesture_Work Touch_Gesture_Work{};

namespace {

struct Decoder
{
    // Location of the latest GID_BEGIN; zoom and rotation pivots are mirrored from it.
    TPoint begin;
    TPoint pivot;
    // The zoom argument at the start of the running zoom. 0 means no zoom is running, so the end
    // of a zoom clears it.
    int64_t zoom_base = 0;
    // Rotation messages since the last rotation begin, not counting the begin itself.
    int32_t rotate_count = 0;
    // 0 until the third of those messages arrives, then 2.
    uint8_t rotate_state = 0;
    float rotate_start = 0;
    TGestureNotify notify{};
};

Decoder g_decoder;
// A one-finger message renews slot 0 only; slot 1 then keeps its older point.
TPoint g_last_points[2];
bool g_busy = false;

// Reflects q through p, so p lies halfway between q and the result: p (10, 10) and q (4, 6) give
// (16, 14).
TPoint mirror(TPoint p, TPoint q)
{
    return Point(2 * p.X - q.X, 2 * p.Y - q.Y);
}

TPoint midpoint(TPoint a, TPoint b)
{
    // In the default rounding mode a half goes to the even neighbour: 1.5 and 2.5 both become 2.
    return Point(static_cast<int32_t>(std::nearbyint((a.X + b.X) / 2.0)),
                 static_cast<int32_t>(std::nearbyint((a.Y + b.Y) / 2.0)));
}

float distance(TPoint a, TPoint b)
{
    return static_cast<float>(std::hypot(double(a.X) - b.X, double(a.Y) - b.Y));
}

// Direction from b to a in degrees, 0 <= d < 360.
float direction(TPoint a, TPoint b)
{
    double d = std::atan2(double(a.Y) - b.Y, double(a.X) - b.X) * 180.0 / M_PI;
    // atan2 covers -180 to 180, so the negative half is lifted by a full circle: -90 becomes 270.
    if (d < 0)
        d += 360.0;
    if (d >= 360.0)
        d -= 360.0;
    return static_cast<float>(d);
}

// A turn between two directions, taken the short way round: a pair of fingers lying near 0 degrees
// crosses to 359 without having turned.
float turn(float from, float to)
{
    // From 359 to 1 the difference is -358, and one step of +360 makes it 2. The result is above
    // -180 and at most 180.
    float d = to - from;
    while (d > 180.0f)
        d -= 360.0f;
    while (d <= -180.0f)
        d += 360.0f;
    return d;
}

bool flag_set(uint32_t flags, uint32_t mask)
{
    return (flags & mask) == mask;
}

uint8_t phase_of(uint32_t flags)
{
    // The end is tested first, so a message that carries both flags counts as an end.
    if (flag_set(flags, GF_END))
        return 3;
    if (flag_set(flags, GF_BEGIN))
        return 1;
    return 2;
}

float rotate_degrees(uint64_t argument)
{
    // Maps 0..65535 linearly onto -2 pi..2 pi: 0 gives -360 degrees, 65535 gives 360, and the
    // middle of the range is no rotation.
    const double radians = static_cast<double>(argument) / 65535.0 * 4 * 3.14159265 - 6.2831853;
    return static_cast<float>(radians * 180.0 / M_PI);
}

} // namespace

int32_t Touch_Get_Gesture_Info(intptr_t Handle, void* Info)
{
    if (!Info)
        return 0;
    // Read into a local first, so the caller's buffer stays untouched when the read fails. The
    // buffer must have room for a whole TGestureInfo.
    TGestureInfo gi;
    if (!GetGestureInfo(Handle, gi))
        return 0;
    std::memcpy(Info, &gi, sizeof gi);
    return 1;
}

int32_t Touch_Close_Gesture_Info(intptr_t Handle)
{
    return CloseGestureInfoHandle(Handle) ? 1 : 0;
}

int32_t Touch_Get_Touch_Input_Info(intptr_t Handle, uint32_t Count, void* Inputs, int32_t Size)
{
    return GetTouchInputInfo(Handle, Count, static_cast<TTouchInput*>(Inputs), Size) ? 1 : 0;
}

int32_t Touch_Close_Touch_Input(intptr_t Handle)
{
    return CloseTouchInputHandle(Handle) ? 1 : 0;
}

void Touch_Decode_Gesture(const TMessage& Message, TGesture_Data& G)
{
    // Cleared before the read, so a failed read leaves Kind 0 and no values from an earlier
    // message.
    G = TGesture_Data{};
    TGestureInfo info;
    if (Touch_Get_Gesture_Info(Message.LParam, &info) == 0)
        return;
    // The range is checked before the cast to a byte; otherwise an id such as 259 would be cut to
    // 3 and pass for a zoom.
    G.Kind = info.dwID >= GID_BEGIN && info.dwID <= GID_PRESSANDTAP ? static_cast<uint8_t>(info.dwID) : 0;
    G.Location = info.ptsLocation;
    Decoder& d = g_decoder;
    switch (info.dwID) {
    case GID_BEGIN:
        d.begin = G.Location;
        break;
    case GID_END:
        break;
    case GID_ZOOM: {
        G.Phase = phase_of(info.dwFlags);
        // An update without a begin has no base distance: it starts the zoom here, at ratio 1.
        if (G.Phase == 1 || d.zoom_base == 0) {
            // A lone end stays an end, while a lone update is reported as a begin.
            G.Phase = G.Phase == 3 ? 3 : 1;
            d.zoom_base = static_cast<int64_t>(info.ullArguments);
            d.pivot = mirror(G.Location, d.begin);
        }
        G.Begin = d.begin;
        G.Pivot = d.pivot;
        // With a base of 200, an argument of 300 gives 1.5. The test covers a zoom whose starting
        // argument was itself 0.
        G.Value = d.zoom_base != 0 ? static_cast<float>(static_cast<double>(info.ullArguments) / d.zoom_base)
                                   : 1.0f;
        if (G.Phase == 3)
            d.zoom_base = 0;
        break;
    }
    case GID_PAN:
    case GID_TWOFINGERTAP:
    case GID_PRESSANDTAP:
        G.Phase = phase_of(info.dwFlags);
        break;
    case GID_ROTATE: {
        const uint8_t p = phase_of(info.dwFlags);
        // The system's begin only resets the count and is reported as phase 0. The rotation is
        // announced as begun on the third message after it, with the pivot taken afresh there.
        if (p == 1) {
            d.rotate_count = 0;
            d.rotate_state = 0;
            d.pivot = mirror(G.Location, d.begin);
            G.Phase = 0;
            break;
        }
        ++d.rotate_count;
        G.Phase = 0;
        const float angle = rotate_degrees(info.ullArguments);
        if (d.rotate_count >= 3) {
            if (d.rotate_state == 0) {
                G.Phase = 1;
                d.pivot = mirror(G.Location, d.begin);
                G.Begin = d.begin;
                G.Pivot = d.pivot;
                d.rotate_state = 2;
                d.rotate_start = angle;
                // If that third message is already the end, no begin is announced, so the receiver
                // is not left with a rotation that never ends.
                if (p == 3)
                    G.Phase = 0;
            } else {
                G.Begin = d.begin;
                G.Pivot = d.pivot;
                G.Phase = p == 2 ? 2 : 3;
            }
        }
        // The angle is passed on even while the phase is still 0.
        G.Value = angle;
        Touch_Gesture_Work.Angle = angle;
        break;
    }
    default:
        break;
    }
    // Closes the handle that was read above, so the caller must not use the message's handle
    // again.
    Touch_Close_Gesture_Info(Message.LParam);
}

TPoint Touch_Gesture_Notify(const TMessage& Message)
{
    if (Message.LParam == 0)
        return TPoint{};
    std::memcpy(&g_decoder.notify, reinterpret_cast<const void*>(Message.LParam), sizeof(TGestureNotify));
    return g_decoder.notify.ptsLocation;
}

void Touch_Decode_Viewer(QWidget* Canvas, const TMessage& Message, TTouch_State& S)
{
    const uint32_t count = LoWord(Message.WParam);
    TTouchInput inputs[2];
    // Further fingers are not read, but count keeps the full number and still selects the stage
    // below.
    const uint32_t n = std::min<uint32_t>(count, 2);
    const bool read =
        n > 0 && Touch_Get_Touch_Input_Info(Message.LParam, n, inputs, sizeof(TTouchInput)) != 0;
    // Closed before the result is tested, so a failed read closes the handle too.
    Touch_Close_Touch_Input(Message.LParam);
    if (!read)
        return;
    for (uint32_t i = 0; i < n; ++i) {
        // Raw touch coordinates are hundredths of a pixel: 12345 becomes 123.
        QPoint p(static_cast<int>(std::nearbyint(inputs[i].x / 100.0)),
                 static_cast<int>(std::nearbyint(inputs[i].y / 100.0)));
        if (Canvas)
            p = Canvas->mapFromGlobal(p);
        g_last_points[i] = Point(p.x(), p.y());
    }
    // One finger moves stage 1 to 2 and stage 2 to 0; more than one moves stage 0 to 1. Stage 1 is
    // therefore handled below only when this message supplied both points.
    if (count == 1) {
        if (S.Stage == 1)
            S.Stage = 2;
        else if (S.Stage == 2)
            S.Stage = 0;
    } else if (S.Stage == 0) {
        S.Stage = 1;
    }
    S.Changed = 1;
    switch (S.Stage) {
    case 0:
        S.Point1 = g_last_points[0];
        S.Count = 0;
        S.Mode = 0;
        S.State = 0;
        break;
    case 1: {
        S.Point1 = g_last_points[0];
        S.Point2 = g_last_points[1];
        S.Centre = midpoint(S.Point1, S.Point2);
        const float dist = distance(S.Point1, S.Point2);
        const float angle = direction(S.Point1, S.Point2);
        // The first two-finger message sets the reference values; the next few only update the
        // points and the centre until the decision is made.
        if (S.Count == 0) {
            S.StartCentre = S.Centre;
            S.StartDistance = dist;
            S.StartAngle = angle;
        } else if (S.Count == 6) {
            // The sixth message decides between zoom and rotation.
            S.ZoomChange = dist > 0 ? std::fabs((S.StartDistance / dist - 1) * 100) : 100.0f;
            S.AngleChange = std::fabs(turn(S.StartAngle, angle));
            // Rotation needs more than 0.7 degrees of turn and less than 10 percent of zoom. A
            // turn of 2 degrees with distances of 100 and then 80 has a zoom change of 25, so it
            // is a zoom.
            S.Mode = S.AngleChange > 0.7f && S.ZoomChange < 10 ? 5 : 3;
            // The reference is taken anew, so the reported ratio starts at 1 and the angle at 0,
            // without a jump from the movement used up by the decision.
            S.StartCentre = S.Centre;
            S.StartDistance = dist;
            S.StartAngle = angle;
            S.LastCentre = S.Centre;
            S.Ratio = 1;
            S.AngleDelta = 0;
            S.State = 1;
        } else if (S.Count > 6) {
            const float ratio = S.StartDistance > 0 ? dist / S.StartDistance : 1.0f;
            const float delta = turn(S.StartAngle, angle);
            // Compared with the last accepted values, not the last message, so a slow movement
            // adds up until it passes a threshold.
            if (std::fabs(S.Ratio - ratio) < 0.01f && std::fabs(S.AngleDelta - delta) < 0.4f) {
                S.Changed = 0;
            } else {
                S.LastCentre = S.Centre;
                S.Ratio = ratio;
                S.AngleDelta = delta;
            }
            S.State = 2;
        }
        ++S.Count;
        break;
    }
    // Lifting one finger ends the gesture; clearing Count makes the next one take new reference
    // values.
    case 2:
        S.Count = 0;
        S.State = 3;
        break;
    default:
        break;
    }
    // True from the zoom-or-rotate decision until the gesture ends, not during the undecided
    // messages before it.
    g_busy = S.State == 1 || S.State == 2;
}

bool Touch_Busy()
{
    return g_busy;
}

TPoint Touch_Last_Point(int Index)
{
    return Index >= 0 && Index < 2 ? g_last_points[Index] : TPoint{};
}

TPoint Touch_Point_Delta(TPoint A, TPoint B)
{
    return Point(std::abs(A.X - B.X), std::abs(A.Y - B.Y));
}

void Touch_Point_Offset(TPoint& A, TPoint B)
{
    A.X += B.X;
    A.Y += B.Y;
}

void Touch_Reset()
{
    // The caller's TTouch_State is not touched here and has to be cleared by its owner.
    g_decoder = Decoder{};
    std::memset(&Touch_Gesture_Work, 0, sizeof Touch_Gesture_Work);
    g_last_points[0] = g_last_points[1] = TPoint{};
    g_busy = false;
}
