#include "Picture.h"

#include "Graphics.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

namespace {

bool read_image(QIODevice* dev, QImage& out, bool& png)
{
    QImageReader reader(dev);
    png = reader.format().toLower() == "png";
    // Pictures are program resources and the user's graphics, never larger than a screen several times
    // over; anything above this is refused before it is decoded.
    const QSize size = reader.size();
    if (size.isValid() && (int64_t(size.width()) * size.height() > 64LL * 1024 * 1024))
        return false;
    out = reader.read();
    return !out.isNull();
}

} // namespace

bool TPicture::LoadFromFile(const String& FileName)
{
    Clear();
    QFile f(QString::fromStdString(FileName));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QImage img;
    bool png = false;
    if (!read_image(&f, img, png))
        return false;
    SetGraphic(img, png);
    return !Empty();
}

bool TPicture::LoadFromData(const uint8_t* Data, size_t Size)
{
    Clear();
    if (!Data || Size == 0)
        return false;
    QByteArray bytes(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
    QBuffer buf(&bytes);
    buf.open(QIODevice::ReadOnly);
    QImage img;
    bool png = false;
    if (!read_image(&buf, img, png))
        return false;
    SetGraphic(img, png);
    return !Empty();
}

void TPicture::SetBitmap(const TBitmap& Bitmap)
{
    SetGraphic(Bitmap.Empty() ? QImage() : Bitmap.Image(), false);
}

void TPicture::SetGraphic(const QImage& Image, bool Png)
{
    m_graphic = Image.isNull() ? QImage() : Image.convertToFormat(QImage::Format_ARGB32);
    m_png = Png && !m_graphic.isNull();
}

void TPicture::Clear()
{
    m_graphic = QImage();
    m_png = false;
}
