#include "_xCursors.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <array>
#include <cmath>
#include <cstdio>
#include <future>
#include <map>
#include <string>

#include "Resources.h"

static void init_cursor_resources()
{
    Q_INIT_RESOURCE(Cur_Cursors);
}

namespace {

const char* const Named[Cur_Resize_First - Cur_First] = {
    "Cur_Default_Black", "Cur_Default_Black32", "Cur_Default_Small", "Cur_Default_Hand",
    "Cur_Hand",          "Cur_HandGrab",        "Cur_Hint",          "Cur_Zoom_In",
    "Cur_Zoom_Out",      "Cur_Doc_Ruler",       "Cur_Page_Left",     "Cur_Page_Right",
    "Cur_Draw_Pen",      "Cur_Draw_Spoid",      "Cur_Draw_Erase",    "Cur_Draw_Fill",
    "Cur_Doc_Move",      "Cur_Doc_Drag",        "Cur_Doc_Text",      "Cur_Txt_Lock",
    "Cur_Txt_Lock_No",   "Cur_Path_Add",        "Cur_Path_Close",    "Cur_Path_Delete",
    "Cur_Path_Move",     "Cur_Path_Start",      "Cur_Path_Toggle",   "Cur_Obj_Move",
    "Cur_Obj_Property",  "Cur_Obj_Rotate",      "Cur_Obj_Lock",      "Cur_Obj_Lock_No"};

const char* const Resize[18] = {"Cur_Obj_Resize_000", "Cur_Obj_Resize_010", "Cur_Obj_Resize_020",
                                "Cur_Obj_Resize_030", "Cur_Obj_Resize_040", "Cur_Obj_Resize_050",
                                "Cur_Obj_Resize_060", "Cur_Obj_Resize_070", "Cur_Obj_Resize_080",
                                "Cur_Obj_Resize_090", "Cur_Obj_Resize_100", "Cur_Obj_Resize_110",
                                "Cur_Obj_Resize_120", "Cur_Obj_Resize_130", "Cur_Obj_Resize_140",
                                "Cur_Obj_Resize_150", "Cur_Obj_Resize_160", "Cur_Obj_Resize_170"};

std::map<int, QCursor>& table()
{
    static std::map<int, QCursor> t;
    return t;
}

// A cursor picture read and decoded, without the pixmap a cursor needs (made on the interface thread).
struct Decoded
{
    QImage image;
    int hx = 0, hy = 0;
};

using DecodedSet = std::map<std::string, Decoded>;

// Reads and decodes the 53 pictures; touches nothing shared, so it may run on any thread.
DecodedSet decode_all()
{
    DecodedSet set;
    for (int n = Cur_First; n <= Cur_Last; ++n) {
        const std::string name = Cur_Resource_Name(n);
        if (set.count(name))
            continue;
        Decoded& d = set[name];
        QByteArray data;
        if (!Res_Load("Cursor", name.c_str(), data) || !d.image.loadFromData(data, "PNG")) {
            d.image = QImage();
            continue;
        }
        std::sscanf(d.image.text(QStringLiteral("hotspot")).toLatin1().constData(), "%d,%d", &d.hx, &d.hy);
    }
    return set;
}

// The decoding started by Cur_Load_Start, collected by the first Cur_Load_All.
std::future<DecodedSet>& pending()
{
    static std::future<DecodedSet> f;
    return f;
}

} // namespace

const char* Cur_Resource_Name(int Number)
{
    if (Number >= Cur_First && Number < Cur_Resize_First)
        return Named[Number - Cur_First];
    if (Number >= 132 && Number <= 149)
        return Resize[Number - 132];
    if (Number >= 150 && Number <= 167) // an arrow at 180 + a looks like the one at a
        return Resize[Number - 150];
    switch (Number) {
    case 168:
        return "Cur_Obj_Resize_360";
    case 169:
    case 171:
        return "Cur_Obj_Resize_045";
    case 170:
    case 172:
        return "Cur_Obj_Resize_135";
    default:
        return "";
    }
}

void Cur_Load_Start()
{
    if (!table().empty() || pending().valid())
        return;
    init_cursor_resources();
    pending() = std::async(std::launch::async, decode_all);
}

void Cur_Load_All()
{
    if (!table().empty())
        return;
    init_cursor_resources();
    const DecodedSet set = pending().valid() ? pending().get() : decode_all();
    std::map<std::string, QCursor> made; // 53 pictures serve the 73 numbers
    for (const auto& [name, d] : set)
        made.emplace(name, d.image.isNull() ? QCursor(Qt::ArrowCursor)
                                            : QCursor(QPixmap::fromImage(d.image), d.hx, d.hy));
    for (int n = Cur_First; n <= Cur_Last; ++n)
        table()[n] = made.at(Cur_Resource_Name(n));
}

QCursor Cur_Get(int Number)
{
    Cur_Load_All();
    const auto it = table().find(Number);
    return it == table().end() ? QCursor(Qt::ArrowCursor) : it->second;
}

void Cur_Set(QWidget* Control, int Number)
{
    if (Control)
        Control->setCursor(Cur_Get(Number));
}

void Cur_Set_Kind(QWidget* Control, int Number)
{
    Cur_Set(Control, Number);
}

int Cur_Resize_For_Angle(float Angle)
{
    // The same reduction as the document model's angle normalisation (which this layer cannot reach): one
    // remainder, never a loop, and no angle for infinities and NaN.
    float a = std::isfinite(Angle) ? std::fmod(Angle, 360.0f) : 0.0f;
    if (a < 0)
        a += 360.0f;
    if (a >= 360.0f)
        a = 0;
    if (a > 42 && a <= 48)
        return 169;
    if (a > 132 && a <= 138)
        return 170;
    if (a > 222 && a <= 228)
        return 171;
    if (a > 312 && a <= 318)
        return 172;
    if (a <= 5 || a > 355)
        return 132;
    for (int k = 1; k <= 35; ++k)
        if (10.0f * k - 5 < a && a <= 10.0f * k + 5)
            return 132 + k;
    return 132;
}
