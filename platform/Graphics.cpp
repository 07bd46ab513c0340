/*
 * Keeps a bitmap's pixels in a QImage and draws on them with QPainter. The canvas opens a painter
 * on its owner's image on demand, and the drawing methods release it when done, so that pixels can
 * then be read, written or replaced directly. TBitmap's methods that change the image or hand out
 * writable rows release the painter first for the same reason. Format, width and height are stored
 * beside the image and must change together with it; most replacements go through AdoptImage.
 */
#include "Graphics.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

#include <QFontMetricsF>

TCanvas::TCanvas(TBitmap* owner) : m_owner(owner) {}
TCanvas::~TCanvas()
{
    Release();
}

// Null for an empty image and for an 8-bit one, which QPainter cannot paint on; callers then draw
// nothing. An 8-bit bitmap is changed through unscaled CopyRect or its scan lines instead.
QPainter* TCanvas::Painter()
{
    if (!m_painter) {
        QImage& img = m_owner->Image();
        if (img.isNull() || img.format() == QImage::Format_Indexed8)
            return nullptr;
        m_painter = std::make_unique<QPainter>(&img);
    }
    return m_painter.get();
}

void TCanvas::Release()
{
    m_painter.reset();
}

void TCanvas::FillRect(const TRect& r, TColor c)
{
    QPainter* p = Painter();
    if (!p)
        return;
    // Source mode replaces the pixels, alpha included, instead of blending. Releasing the painter
    // afterwards keeps this mode from carrying over into the next drawing call.
    p->setCompositionMode(QPainter::CompositionMode_Source);
    p->fillRect(QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top),
                QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    Release();
}

void TCanvas::CopyRect(const TRect& dst, const TBitmap& src, const TRect& s)
{
    if (src.Empty() || m_owner->Empty())
        return;
    const int w = dst.Right - dst.Left, h = dst.Bottom - dst.Top;
    if (w == s.Right - s.Left && h == s.Bottom - s.Top) {
        // A painter would take non-premultiplied pixels through premultiplied ones and lose the colour of
        // nearly transparent pixels; an unscaled copy moves the bytes themselves.
        Release();
        if (w <= 0 || h <= 0)
            return;
        QImage& out = m_owner->Image();
        const QImage& in = src.Image();
        // Only the part of the source that exists and lands inside the target is read.
        const int dx = dst.Left - s.Left, dy = dst.Top - s.Top;
        // Clips against both pictures. Copying 10 columns from source x 0 to target x 5, with a
        // source 8 wide and a target 12 wide, leaves target columns 5..11, and from becomes 0..6.
        const QRect to =
            QRect(s.Left, s.Top, w, h).intersected(in.rect()).translated(dx, dy).intersected(out.rect());
        if (to.isEmpty())
            return;
        const QRect from = to.translated(-dx, -dy);
        // Another format is converted first; so is a copy within one picture, whose rows may overlap.
        QImage part;
        const QImage* rows = &in;
        int x0 = 0, y0 = 0;
        if (in.format() != out.format() || &in == &out) {
            // Once part holds the pixels its corner stands for from's corner, so x0 and y0 are
            // taken off in the row loop. An 8-bit target keeps its own colour table and the copied
            // pixels are matched to it.
            part = in.copy(from);
            if (part.format() != out.format())
                part = out.format() == QImage::Format_Indexed8
                           ? part.convertToFormat(QImage::Format_Indexed8, out.colorTable())
                           : part.convertToFormat(out.format());
            rows = &part;
            x0 = from.left();
            y0 = from.top();
        }
        const int bpp = m_owner->BytesPerPixel();
        // Whole rows of bytes can move because both sides now have the target's format. y - dy
        // leads back to the source row.
        for (int y = to.top(); y <= to.bottom(); ++y)
            std::memcpy(out.scanLine(y) + to.left() * bpp,
                        rows->constScanLine(y - dy - y0) + (to.left() - dx - x0) * bpp,
                        static_cast<size_t>(to.width() * bpp));
        return;
    }
    QPainter* p = Painter();
    if (!p)
        return;
    // A scaled copy goes through the painter, so it does nothing on an 8-bit target.
    p->setCompositionMode(QPainter::CompositionMode_Source);
    p->drawImage(QRect(dst.Left, dst.Top, w, h), src.Image(),
                 QRect(s.Left, s.Top, s.Right - s.Left, s.Bottom - s.Top));
    Release();
}

void TCanvas::Draw(int x, int y, const TBitmap& src)
{
    CopyRect(TRect{x, y, x + src.Width(), y + src.Height()}, src, TRect{0, 0, src.Width(), src.Height()});
}

TRect TCanvas::ClipRect() const
{
    return TRect{0, 0, m_owner->Width(), m_owner->Height()};
}

TBitmap::TBitmap() : m_canvas(this) {}
TBitmap::~TBitmap()
{
    // The painter must end before the image it paints on is destroyed, whatever the order of the
    // members.
    m_canvas.Release();
}

// BytesPerPixel has to agree with these formats, since the row copies use it to reckon offsets.
QImage::Format TBitmap::QtFormat(TPixelFormat f)
{
    switch (f) {
    case pf8bit:
        return QImage::Format_Indexed8;
    case pf24bit:
        return QImage::Format_BGR888;
    default:
        return QImage::Format_ARGB32;
    }
}

int TBitmap::BytesPerPixel() const
{
    switch (m_format) {
    case pf8bit:
        return 1;
    case pf24bit:
        return 3;
    default:
        return 4;
    }
}

QImage& TBitmap::Image()
{
    return m_image;
}

// Leaves m_format alone: the caller must pass an image already in the format that m_format names,
// or null for a bitmap of 0 by 0.
void TBitmap::AdoptImage(QImage img)
{
    m_image = std::move(img);
    m_width = m_image.isNull() ? 0 : m_image.width();
    m_height = m_image.isNull() ? 0 : m_image.height();
}

void TBitmap::SetSize(int w, int h)
{
    m_canvas.Release();
    w = std::max(0, w);
    h = std::max(0, h);
    // The same size keeps the pixels. A size that is not empty but has no image still goes on to
    // allocate one.
    if (w == m_width && h == m_height && (!m_image.isNull() || w == 0 || h == 0))
        return;
    // An empty size keeps its numbers: SetSize(0, 20) leaves a height of 20 and no pixels.
    if (w == 0 || h == 0) {
        m_image = QImage();
        m_width = w;
        m_height = h;
        return;
    }
    QImage next(w, h, QtFormat(m_format));
    if (next.isNull()) // allocation refused: keep an empty bitmap rather than a half-made one
    {
        AdoptImage(QImage());
        return;
    }
    if (m_format == pf8bit) {
        // The palette survives resizing if it has 256 entries; otherwise, as on first allocation,
        // a grey ramp takes its place.
        QList<QRgb> pal = m_image.colorTable();
        if (pal.size() != 256) {
            pal.resize(256);
            for (int i = 0; i < 256; ++i)
                pal[i] = qRgb(i, i, i);
        }
        next.setColorTable(pal);
    }
    if (!m_image.isNull()) {
        const int cw = std::min(w, m_image.width()) * BytesPerPixel();
        const int ch = std::min(h, m_image.height());
        // The rest of the row, padding included. Widening a 24-bit bitmap from 2 to 4 pixels
        // copies 6 bytes of a 12-byte row and clears 6. New pixels are zero, which at 32 bits
        // means transparent.
        const size_t tail = static_cast<size_t>(next.bytesPerLine() - cw);
        for (int y = 0; y < ch; ++y) {
            std::memcpy(next.scanLine(y), m_image.constScanLine(y), static_cast<size_t>(cw));
            std::memset(next.scanLine(y) + cw, 0, tail);
        }
        for (int y = ch; y < h; ++y)
            std::memset(next.scanLine(y), 0, static_cast<size_t>(next.bytesPerLine()));
    } else {
        std::memset(next.bits(), 0, static_cast<size_t>(next.sizeInBytes()));
    }
    AdoptImage(std::move(next));
}

void TBitmap::SetPixelFormat(TPixelFormat f)
{
    // Anything else becomes pf32bit, so m_format holds one of three values after this call.
    if (f != pf8bit && f != pf24bit)
        f = pf32bit;
    if (f == m_format)
        return;
    m_canvas.Release();
    TPixelFormat old = m_format;
    // Recorded even without an image, so that a later SetSize allocates in the new format.
    m_format = f;
    if (m_image.isNull())
        return;
    if (f == pf8bit) {
        QList<QRgb> pal(256);
        for (int i = 0; i < 256; ++i)
            pal[i] = qRgb(i, i, i);
        AdoptImage(m_image.convertToFormat(QImage::Format_Indexed8, pal));
    } else if (old == pf32bit && f == pf24bit) {
        AdoptImage(m_image.convertToFormat(QImage::Format_BGR888));
    } else {
        // Going up to 32 bits makes every pixel opaque, as the platform bitmap does.
        AdoptImage(m_image.convertToFormat(QtFormat(f)));
    }
}

uint8_t* TBitmap::ScanLine(int y)
{
    // An open painter must end before the caller writes to the bytes directly.
    m_canvas.Release();
    if (y < 0 || y >= Height())
        return nullptr;
    return m_image.scanLine(y);
}

const uint8_t* TBitmap::ScanLine(int y) const
{
    if (y < 0 || y >= Height())
        return nullptr;
    return m_image.constScanLine(y);
}

void TBitmap::SetPalette(const QList<QRgb>& entries)
{
    // Entries given before there are 8-bit pixels are not kept, so size the bitmap first.
    if (m_format == pf8bit && !m_image.isNull())
        m_image.setColorTable(entries);
}

void TBitmap::Assign(const TBitmap& src)
{
    if (&src == this)
        return;
    m_canvas.Release();
    m_format = src.m_format;
    // A deep copy, so writing to one bitmap's rows cannot touch the other's. The sizes are copied
    // separately because an empty source may still have a width or height.
    m_image = src.m_image.copy();
    m_width = src.m_width;
    m_height = src.m_height;
    if (m_image.isNull() != src.m_image.isNull()) // no memory for the copy
        AdoptImage(QImage());
}

void TBitmap::SetImage(const QImage& img)
{
    m_canvas.Release();
    // The picture decides the bitmap's format, whatever it was before. Formats not named here
    // become 32-bit, and a null image gives an empty 32-bit bitmap.
    if (img.format() == QImage::Format_Indexed8 || img.format() == QImage::Format_Grayscale8) {
        m_format = pf8bit;
        AdoptImage(img.format() == QImage::Format_Indexed8 ? img.copy()
                                                           : img.convertToFormat(QImage::Format_Indexed8));
    } else if (img.format() == QImage::Format_BGR888) {
        m_format = pf24bit;
        AdoptImage(img.copy());
    } else {
        m_format = pf32bit;
        AdoptImage(img.convertToFormat(QImage::Format_ARGB32));
    }
}

namespace {

QColor qt_color(TColor c)
{
    // Red is in the low byte: 0xFF8000 gives red 0, green 128 and blue 255.
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

QString qt_text(const std::u16string& text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

void TCanvas::MoveTo(int x, int y)
{
    m_pen_pos = TPoint{x, y};
}

void TCanvas::LineTo(int x, int y)
{
    const TPoint from = m_pen_pos;
    // The position moves on even when nothing is drawn, so the next LineTo starts from the right
    // place.
    m_pen_pos = TPoint{x, y};
    if (Pen.Clear || (from.X == x && from.Y == y))
        return;
    QPainter* p = Painter();
    if (!p)
        return;
    // The platform's line leaves out its end pixel: a square cap would paint it, a flat one does not.
    p->setRenderHint(QPainter::Antialiasing, false);
    p->setPen(QPen(qt_color(Pen.Color), std::max(1, Pen.Width), Qt::SolidLine, Qt::FlatCap));
    // The half pixel takes the line through pixel centres.
    p->drawLine(QPointF(from.X + 0.5, from.Y + 0.5), QPointF(x + 0.5, y + 0.5));
    Release();
}

void TCanvas::Polygon(const TPoint* pts, int count)
{
    if (!pts || count < 2)
        return;
    QPainter* p = Painter();
    if (!p)
        return;
    QPolygon poly;
    for (int i = 0; i < count; ++i)
        poly << QPoint(pts[i].X, pts[i].Y);
    p->setRenderHint(QPainter::Antialiasing, false);
    // Clear wins over a bitmap, and a bitmap that is not empty wins over the colour. The pattern
    // is anchored at the picture's corner, not the shape's, so neighbouring shapes continue one
    // pattern.
    if (Brush.Clear)
        p->setBrush(Qt::NoBrush);
    else if (Brush.Bitmap && !Brush.Bitmap->Empty())
        p->setBrush(QBrush(Brush.Bitmap->Image()));
    else
        p->setBrush(qt_color(Brush.Color));
    p->setBrushOrigin(0, 0);
    if (Pen.Clear)
        p->setPen(Qt::NoPen);
    else
        p->setPen(QPen(qt_color(Pen.Color), std::max(1, Pen.Width)));
    p->drawPolygon(poly);
    Release();
}

void TCanvas::Rectangle(const TRect& r)
{
    // Right and Bottom lie just outside: {0, 0, 10, 5} has its corners at (0, 0) and (9, 4).
    const TPoint pts[4] = {
        {r.Left, r.Top}, {r.Right - 1, r.Top}, {r.Right - 1, r.Bottom - 1}, {r.Left, r.Bottom - 1}};
    Polygon(pts, 4);
}

void TCanvas::TextOut(int x, int y, const std::u16string& text)
{
    if (text.empty())
        return;
    QPainter* p = Painter();
    if (!p)
        return;
    QFont f = Font.QtFont();
    if (CharExtra != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, CharExtra);
    p->setFont(f);
    const QFontMetricsF fm(f, p->device());
    const QString s = qt_text(text);
    // Unless the brush is clear, the text gets a filled box of its own advance and height behind
    // it.
    if (!Brush.Clear)
        p->fillRect(QRectF(x, y, fm.horizontalAdvance(s), fm.height()), qt_color(Brush.Color));
    p->setPen(Font.QtColor());
    // drawText expects the baseline, so adding the ascent makes y the top of the text.
    p->drawText(QPointF(x, y + fm.ascent()), s);
    Release();
}

int TCanvas::TextWidth(const std::u16string& text)
{
    // Repeats TextOut's font and letter spacing. Change both together, or widths measured here no
    // longer match the drawn text.
    QFont f = Font.QtFont();
    if (CharExtra != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, CharExtra);
    return static_cast<int>(std::lround(QFontMetricsF(f).horizontalAdvance(qt_text(text))));
}

int TCanvas::TextHeight(const std::u16string& text)
{
    (void)text;
    // The height comes from the font alone, so an empty string measures one full line too.
    return static_cast<int>(std::lround(QFontMetricsF(Font.QtFont()).height()));
}
