/*
 * Draws small pictures on request into a bitmap the caller supplies. The lookup folds the name to
 * lower case and compares it with fixed names; the first match sizes and fills the bitmap, then
 * paints any detail through the canvas painter and releases the canvas. Nothing is kept between
 * calls, so a repeated request draws the picture again.
 */
#include "Brw_Pictures.h"

#include <QPainter>

#include <cctype>
#include <string>

namespace {

QColor rgb(TColor c)
{
    // TColor holds red in its lowest byte, the reverse of the usual RRGGBB reading: 0xEBC57C gives
    // red 0x7C, green 0xC5, blue 0xEB, a light blue.
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

String lower(String s)
{
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which
    // bytes above 0x7F become where char is signed.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void sized(TBitmap& b, int w, int h, TColor fill)
{
    b.SetPixelFormat(pf32bit);
    b.SetSize(w, h);
    b.Canvas()->FillRect(TRect{0, 0, w, h}, fill);
}

// A three-state strip of 15 x 15 glyphs stacked vertically: normal, hover, down.
void strip(TBitmap& b, char glyph, bool image_mode)
{
    sized(b, 15, 45, image_mode ? 0xFAEDB4 : 0xF9EDD7);
    QPainter* p = b.Canvas()->Painter();
    const TColor faces[3] = {0xEBC57C, 0xF5C607, 0x7C5A20};
    for (int s = 0; s < 3; ++s) {
        p->setPen(rgb(faces[s]));
        p->setBrush(rgb(s == 2 ? 0xEBC57C : 0xFFFFFF));
        // The one-pixel outline adds a pixel to the right and bottom, so a size of 14 fills the
        // 15-pixel cell; state 2 starts at y = 30 and ends at row 44.
        p->drawRoundedRect(0, s * 15, 14, 14, 3, 3);
        p->setPen(s == 2 ? Qt::white : Qt::black);
        QFont f("DejaVu Sans");
        f.setPixelSize(10);
        f.setBold(true);
        p->setFont(f);
        p->drawText(QRect(0, s * 15, 15, 15), Qt::AlignCenter, QString(QChar(glyph)));
    }
    b.Canvas()->Release();
}

} // namespace

bool Brw_Picture(const String& Name, TBitmap& Out)
{
    const String n = lower(Name);
    if (n == "base_image") {
        sized(Out, 300, 40, 0xFFFFFF);
        return true;
    }
    if (n == "base_order" || n == "base_orderm" || n == "base_order2") {
        // A shade darker than the copies field, so the field stands out.
        sized(Out, 300, 40, 0xEFDDC0);
        QPainter* p = Out.Canvas()->Painter();
        p->setPen(rgb(0xEBC57C));
        p->drawLine(0, 19, 299, 19);
        Out.Canvas()->Release();
        return true;
    }
    if (n == "btn_dpi_good" || n == "btn_dpi_normal" || n == "btn_dpi_bad" || n == "dpi_good" ||
        n == "dpi_normal" || n == "dpi_bad" || n == "dpi_good2" || n == "dpi_normal2" || n == "dpi_bad2") {
        // With red in the low byte these are green for good, red for bad and orange for the rest,
        // the "normal" names.
        const TColor c = n.find("good") != String::npos  ? 0x20B020
                         : n.find("bad") != String::npos ? 0x2020D0
                                                         : 0x20A0E0;
        sized(Out, 15, 15, 0xFFFFFF);
        QPainter* p = Out.Canvas()->Painter();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(rgb(c));
        p->drawEllipse(2, 2, 11, 11);
        Out.Canvas()->Release();
        return true;
    }
    const struct
    {
        const char* name;
        char glyph;
    } strips[] = {{"btn_retouch", 'R'}, {"btn_trim", 'T'}, {"btn_rota", 'O'}, {"btn_erase", 'X'}};
    for (const auto& s : strips) {
        const String base = s.name;
        // The plain name and the "m" form give the same strip; "i" changes only the background, so
        // "btn_trimi" is the "T" strip on 0xFAEDB4.
        if (n == base || n == base + "m" || n == base + "i") {
            strip(Out, s.glyph, n == base + "i");
            return true;
        }
    }
    if (n == "dummy_base") {
        sized(Out, 48, 40, 0xEEEEEE);
        QPainter* p = Out.Canvas()->Painter();
        p->setPen(rgb(0xC7C7C7));
        p->setBrush(Qt::NoBrush);
        p->drawRect(0, 0, 47, 39);
        p->setBrush(rgb(0xD8D8D8));
        p->setPen(Qt::NoPen);
        const QPoint hill[3] = {QPoint(6, 34), QPoint(20, 14), QPoint(34, 34)};
        p->drawPolygon(hill, 3);
        p->drawEllipse(32, 6, 8, 8);
        Out.Canvas()->Release();
        return true;
    }
    if (n == "info") {
        sized(Out, 14, 14, 0xFFFFFF);
        QPainter* p = Out.Canvas()->Painter();
        p->setBrush(rgb(0x2020D0));
        p->setPen(Qt::NoPen);
        p->drawEllipse(0, 0, 13, 13);
        p->setPen(Qt::white);
        p->drawText(QRect(0, 0, 14, 14), Qt::AlignCenter, "!");
        Out.Canvas()->Release();
        return true;
    }
    // Sizing happens only after a name has matched, which is what leaves Out as it was here.
    return false;
}
