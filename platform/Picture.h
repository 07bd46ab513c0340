// The value of a picture property: one graphic of any kind the window layer reads. A PNG keeps its alpha
// channel and says so (IsPng), so that controls can take it with its transparency; every other kind is
// held as its pixels.
#pragma once

#include <QImage>

#include <future>
#include <vector>

#include "Types.h"

class TBitmap;

class TPicture
{
public:
    bool Empty() const { return m_graphic.isNull(); }
    int Width() const { return m_graphic.width(); }
    int Height() const { return m_graphic.height(); }
    bool IsPng() const { return m_png; }
    // Format_ARGB32 (B, G, R, A in memory), not premultiplied; null when empty.
    const QImage& Graphic() const { return m_graphic; }

    // By content; also takes Qt resource paths (":/..."). An unreadable file leaves the picture empty and
    // returns false.
    bool LoadFromFile(const String& FileName);
    // Decodes those files on a worker thread, for a window that shows them as it is made: the next
    // LoadFromFile of each takes its decoded picture (waiting for it while it is under way) instead of
    // reading the file, once; later loads read the file again. The future ends with the worker.
    static std::future<void> Preload(std::vector<String> FileNames);
    bool LoadFromData(const uint8_t* Data, size_t Size);
    // A bitmap graphic (not a PNG).
    void SetBitmap(const TBitmap& Bitmap);
    void SetGraphic(const QImage& Image, bool Png);
    void Assign(const TPicture& Src) { *this = Src; }
    void Clear();

private:
    bool read_file(const String& FileName);

    QImage m_graphic;
    bool m_png = false;
};
