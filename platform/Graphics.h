// The bitmap and canvas of the window layer, backed by QImage and QPainter.
// Rows are top-down in memory; a pf32bit pixel is B,G,R,A bytes (QImage::Format_ARGB32 on little-endian),
// pf24bit is B,G,R (Format_BGR888), pf8bit is one palette index per pixel (Format_Indexed8). Every row is
// padded to four bytes, as a device-independent bitmap's rows are.
#pragma once

#include "Font.h"
#include "Types.h"

#include <QImage>
#include <cstdint>
#include <memory>

class QPainter;

enum TPixelFormat : uint8_t
{
    pfDevice,
    pf1bit,
    pf4bit,
    pf8bit,
    pf15bit,
    pf16bit,
    pf24bit,
    pf32bit,
    pfCustom
};

class TBitmap;

// The pen and brush a canvas draws its lines, polygons and text backgrounds with.
struct TPen
{
    TColor Color = clBlack;
    int32_t Width = 1;
    bool Clear = false; // no outline at all
};
struct TBrush
{
    TColor Color = clWhite;
    bool Clear = false;        // no fill; text is drawn without a background
    TBitmap* Bitmap = nullptr; // a tiled pattern from the canvas origin in place of the colour; not owned
};

class TCanvas
{
public:
    explicit TCanvas(TBitmap* owner);
    ~TCanvas();

    // The painter is opened on first use and closed before the bitmap's pixels are touched directly.
    QPainter* Painter();
    void Release();

    void FillRect(const TRect& r, TColor c); // r exclusive of right and bottom
    // Rectangles exclusive of right and bottom. Equal sizes copy the pixels exactly (alpha included, a
    // narrower source widened as SetPixelFormat does); other sizes stretch.
    void CopyRect(const TRect& dst, const TBitmap& src, const TRect& src_rect);
    void Draw(int x, int y, const TBitmap& src); // plain copy of src's pixels at (x, y)
    // No clip region is ever set on a bitmap's canvas: the clip rectangle is the whole bitmap,
    // (0, 0, Width, Height), right and bottom exclusive.
    TRect ClipRect() const;

    // Drawing state kept between calls, as the platform canvas keeps it.
    TFont Font;
    TPen Pen;
    TBrush Brush;
    int32_t CharExtra = 0; // extra pixels after every character of TextOut and TextWidth

    void MoveTo(int x, int y);
    // From the pen position to (x, y), the end pixel excluded; the pen position moves there.
    void LineTo(int x, int y);
    // Filled with the brush, outlined with the pen.
    void Polygon(const TPoint* pts, int count);
    // Filled with the brush and outlined with the pen; r exclusive of right and bottom.
    void Rectangle(const TRect& r);
    // Text with its cell's top-left at (x, y) in the font and its colour, over the brush unless it is clear.
    void TextOut(int x, int y, const std::u16string& text);
    int TextWidth(const std::u16string& text);
    int TextHeight(const std::u16string& text);

private:
    TPoint m_pen_pos;

    TBitmap* m_owner;
    std::unique_ptr<QPainter> m_painter;
};

class TBitmap
{
public:
    TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;
    ~TBitmap();

    // A bitmap keeps its width while its height is 0 (and the reverse), as the platform bitmap does; it has
    // pixels only when both are positive.
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    bool Empty() const { return m_image.isNull() || m_width <= 0 || m_height <= 0; }

    // Changing the size keeps the overlapping pixels; new pixels are 0. A size that cannot be allocated
    // leaves an empty bitmap of 0 x 0.
    void SetWidth(int w) { SetSize(w, Height()); }
    void SetHeight(int h) { SetSize(Width(), h); }
    void SetSize(int w, int h);

    TPixelFormat PixelFormat() const { return m_format; }
    void SetPixelFormat(TPixelFormat f);

    uint8_t* ScanLine(int y);
    const uint8_t* ScanLine(int y) const;
    int BytesPerLine() const { return m_image.bytesPerLine(); }
    int BytesPerPixel() const;

    // 8-bit palette; entries are 0xAARRGGBB as QImage keeps them.
    void SetPalette(const QList<QRgb>& entries);

    void Assign(const TBitmap& src);
    TCanvas* Canvas() { return &m_canvas; }

    QImage& Image();
    const QImage& Image() const { return m_image; }
    // Takes a QImage of any format, converting to the nearest of pf8bit, pf24bit and pf32bit.
    void SetImage(const QImage& img);

    static QImage::Format QtFormat(TPixelFormat f);

private:
    void AdoptImage(QImage img);

    QImage m_image;
    int m_width = 0;
    int m_height = 0;
    TPixelFormat m_format = pf32bit;
    TCanvas m_canvas;
};
