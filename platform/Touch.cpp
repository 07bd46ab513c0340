/*
 * Translates Qt touch and gesture events into WM_TOUCH and WM_GESTURE messages. The details of
 * each message go into a store, and its LParam carries the handle under which they are kept. The
 * receiver passes that handle to GetGestureInfo or GetTouchInputInfo to copy the details out, then
 * closes it with the matching close function. Gestures and touches have separate stores with
 * separate numbering, so a handle is valid only with its own family of functions.
 */
#include "Touch.h"

#include <QGestureEvent>
#include <QPanGesture>
#include <QPinchGesture>
#include <QTapAndHoldGesture>
#include <QTouchEvent>

#include <cmath>
#include <map>

namespace {

constexpr double Pi = 3.14159265358979323846;
// The finger distance a pinch starts with; Qt reports only ratios, and the receivers use only ratios.
constexpr double Pinch_Base_Distance = 1000.0;
// More records than a burst of gestures leaves unclosed means a receiver never closes them.
constexpr size_t Max_Open = 4096;

// Keeps open records by handle. Handles count up from 1, so 0 never names a record, and a closed
// handle is not given out again.
template <typename T> struct Store
{
    std::map<intptr_t, T> open;
    intptr_t next = 0;
    intptr_t Add(T v)
    {
        // The map is ordered by handle, so its first entry is the oldest. Dropping it bounds the
        // store at Max_Open records, and a later lookup of that handle fails.
        if (open.size() >= Max_Open)
            open.erase(open.begin());
        open.emplace(++next, std::move(v));
        return next;
    }
};

Store<TGestureInfo>& gestures()
{
    static Store<TGestureInfo> s;
    return s;
}

Store<std::vector<TTouchInput>>& touches()
{
    static Store<std::vector<TTouchInput>> s;
    return s;
}

TPoint screen_point(QPointF p)
{
    return Point(static_cast<int32_t>(std::lround(p.x())), static_cast<int32_t>(std::lround(p.y())));
}

// Each call opens a record that stays in the store until the receiver closes its handle or newer
// records push it out.
TMessage gesture_message(uint32_t id, uint32_t flags, QPointF at, uint64_t argument = 0)
{
    TGestureInfo info;
    info.dwID = id;
    info.dwFlags = flags;
    info.ptsLocation = screen_point(at);
    info.ullArguments = argument;
    TMessage m;
    m.Msg = WM_GESTURE;
    m.WParam = id;
    m.LParam = Gesture_Info_Open(info);
    return m;
}

// A scale of 1.0 gives 1000 and 1.5 gives 1500. Negative scales become 0 before the cast to
// unsigned.
uint64_t zoom_argument(qreal total_scale)
{
    return static_cast<uint64_t>(std::llround(Pinch_Base_Distance * std::max<qreal>(total_scale, 0.0)));
}

} // namespace

// Maps -360..360 degrees linearly onto 0..65535, with no rotation in the middle. 0 degrees gives
// 32767.5, rounded to 32768, and 90 degrees gives 40959. Angles beyond a full turn stay at the
// ends of the range.
uint64_t Gesture_Rotate_Argument(double Degrees)
{
    const double radians = Degrees * Pi / 180.0;
    const double v = std::nearbyint((radians + 2 * Pi) / (4 * Pi) * 65535.0);
    return static_cast<uint64_t>(std::clamp(v, 0.0, 65535.0));
}

intptr_t Gesture_Info_Open(const TGestureInfo& Info)
{
    return gestures().Add(Info);
}

// Copies the record and leaves it open, so it can be read again until it is closed.
bool GetGestureInfo(intptr_t Handle, TGestureInfo& Info)
{
    auto& s = gestures().open;
    auto it = s.find(Handle);
    if (it == s.end())
        return false;
    Info = it->second;
    return true;
}

bool CloseGestureInfoHandle(intptr_t Handle)
{
    return gestures().open.erase(Handle) > 0;
}

intptr_t Touch_Input_Open(const std::vector<TTouchInput>& Inputs)
{
    return touches().Add(Inputs);
}

// Size must equal sizeof(TTouchInput), which catches a caller built with another record layout. At
// most Count entries are copied; if fewer are stored, the rest of the array stays untouched and
// the result is still true.
bool GetTouchInputInfo(intptr_t Handle, uint32_t Count, TTouchInput* Inputs, int Size)
{
    auto& s = touches().open;
    auto it = s.find(Handle);
    if (it == s.end() || Size != static_cast<int>(sizeof(TTouchInput)) || !Inputs)
        return false;
    const size_t n = std::min<size_t>(Count, it->second.size());
    for (size_t i = 0; i < n; ++i)
        Inputs[i] = it->second[i];
    return true;
}

bool CloseTouchInputHandle(intptr_t Handle)
{
    return touches().open.erase(Handle) > 0;
}

TMessage Touch_Message_From_Event(const QTouchEvent* Event)
{
    std::vector<TTouchInput> inputs;
    for (const QEventPoint& p : Event->points()) {
        TTouchInput t;
        // Coordinates are in hundredths of a pixel: 12.34 becomes 1234.
        t.x = static_cast<int32_t>(std::lround(p.globalPosition().x() * 100.0));
        t.y = static_cast<int32_t>(std::lround(p.globalPosition().y() * 100.0));
        t.dwID = static_cast<uint32_t>(p.id());
        switch (p.state()) {
        case QEventPoint::Pressed:
            t.dwFlags = TOUCHEVENTF_DOWN;
            break;
        case QEventPoint::Released:
            t.dwFlags = TOUCHEVENTF_UP;
            break;
        // Points that moved and points that stayed still are both sent as moves.
        default:
            t.dwFlags = TOUCHEVENTF_MOVE;
            break;
        }
        inputs.push_back(t);
    }
    TMessage m;
    m.Msg = WM_TOUCH;
    // The count must fit 16 bits; the receiver needs it to size the array for GetTouchInputInfo.
    m.WParam = static_cast<uint16_t>(std::min<size_t>(inputs.size(), 0xFFFF));
    m.LParam = Touch_Input_Open(inputs);
    return m;
}

// Each pinch or pan is framed by GID_BEGIN and GID_END, with its own messages between them. One Qt
// event may yield several messages, or none, and they must be delivered in the order returned.
std::vector<TMessage> Gesture_Messages_From_Event(QGestureEvent* Event)
{
    std::vector<TMessage> out;
    for (QGesture* g : Event->gestures()) {
        const QPointF hot = g->hasHotSpot() ? g->hotSpot() : QPointF();
        if (auto* pinch = qobject_cast<QPinchGesture*>(g)) {
            const QPointF at = pinch->centerPoint();
            switch (pinch->state()) {
            case Qt::GestureStarted:
                out.push_back(gesture_message(GID_BEGIN, GF_BEGIN, at));
                out.push_back(gesture_message(GID_ZOOM, GF_BEGIN, at, zoom_argument(1.0)));
                out.push_back(gesture_message(GID_ROTATE, GF_BEGIN, at, Gesture_Rotate_Argument(0)));
                break;
            // Only what changed is sent, so an update may give zoom, rotation, both or neither.
            // The values are totals since the pinch began, not steps.
            case Qt::GestureUpdated:
                if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged)
                    out.push_back(gesture_message(GID_ZOOM, 0, at, zoom_argument(pinch->totalScaleFactor())));
                if (pinch->changeFlags() & QPinchGesture::RotationAngleChanged)
                    out.push_back(gesture_message(GID_ROTATE, 0, at,
                                                  Gesture_Rotate_Argument(pinch->totalRotationAngle())));
                break;
            case Qt::GestureFinished:
            // A cancelled pinch ends like a finished one, so the receiver still gets the end of
            // the sequence it saw begin.
            case Qt::GestureCanceled:
                out.push_back(
                    gesture_message(GID_ZOOM, GF_END, at, zoom_argument(pinch->totalScaleFactor())));
                out.push_back(gesture_message(GID_ROTATE, GF_END, at,
                                              Gesture_Rotate_Argument(pinch->totalRotationAngle())));
                out.push_back(gesture_message(GID_END, GF_END, at));
                break;
            default:
                break;
            }
        } else if (auto* pan = qobject_cast<QPanGesture*>(g)) {
            // The offset is the total movement since the pan began, so adding it to the hot spot
            // gives the current place.
            const QPointF at = hot + pan->offset();
            switch (pan->state()) {
            case Qt::GestureStarted:
                out.push_back(gesture_message(GID_BEGIN, GF_BEGIN, hot));
                out.push_back(gesture_message(GID_PAN, GF_BEGIN, at));
                break;
            case Qt::GestureUpdated:
                out.push_back(gesture_message(GID_PAN, 0, at));
                break;
            case Qt::GestureFinished:
            case Qt::GestureCanceled:
                out.push_back(gesture_message(GID_PAN, GF_END, at));
                out.push_back(gesture_message(GID_END, GF_END, at));
                break;
            default:
                break;
            }
        } else if (auto* hold = qobject_cast<QTapAndHoldGesture*>(g)) {
            // Nothing is sent while the hold is still pending. Once it finishes, the entire
            // sequence goes out at once, so a cancelled hold leaves no open sequence behind.
            if (hold->state() == Qt::GestureFinished) {
                const QPointF at = hold->position();
                out.push_back(gesture_message(GID_BEGIN, GF_BEGIN, at));
                out.push_back(gesture_message(GID_PRESSANDTAP, GF_BEGIN, at));
                out.push_back(gesture_message(GID_PRESSANDTAP, GF_END, at));
                out.push_back(gesture_message(GID_END, GF_END, at));
            }
        }
    }
    return out;
}
