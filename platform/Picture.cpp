/*
 * Decodes one picture and holds it in a fixed pixel format. File and memory input both run through
 * read_image and end in SetGraphic. A table under one mutex hands over pictures decoded ahead:
 * Preload enters the names, its worker fills them in, and LoadFromFile waits for its entry, takes
 * the picture and removes the entry.
 */
#include "Picture.h"

#include "Graphics.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <map>
#include <mutex>

namespace {

bool read_image(QIODevice* dev, QImage& out, bool& png)
{
    QImageReader reader(dev);
    png = reader.format().toLower() == "png";
    // Pictures are program resources and the user's graphics, never larger than a screen several times
    // over; anything above this is refused before it is decoded.
    const QSize size = reader.size();
    // The product is taken in 64 bits, as two int sides could overflow. The limit counts pixels:
    // 8192 x 8192 is exactly 67108864 and passes, 8193 x 8192 is refused.
    if (size.isValid() && (int64_t(size.width()) * size.height() > 64LL * 1024 * 1024))
        return false;
    out = reader.read();
    return !out.isNull();
}

struct Preloaded
{
    bool done = false;
    bool ok = false;
    TPicture picture;
};

std::mutex g_preload_lock;
std::condition_variable g_preload_ready;
std::map<String, Preloaded> g_preloaded; // under g_preload_lock

} // namespace

std::future<void> TPicture::Preload(std::vector<String> FileNames)
{
    {
        // Names are entered before the worker starts, so a LoadFromFile that follows at once finds
        // its entry and waits.
        std::lock_guard<std::mutex> g(g_preload_lock);
        for (const String& f : FileNames)
            g_preloaded.try_emplace(f);
    }
    // A future from std::async waits in its destructor: a caller that drops it at once blocks
    // until the worker is done.
    return std::async(std::launch::async, [names = std::move(FileNames)] {
        for (const String& f : names) {
            TPicture p;
            // Not LoadFromFile, which would find this very entry and wait for it for ever.
            // Decoding stays outside the lock, so finished pictures can be taken meanwhile.
            const bool ok = p.read_file(f);
            std::lock_guard<std::mutex> g(g_preload_lock);
            const auto it = g_preloaded.find(f);
            if (it != g_preloaded.end() && !it->second.done)
                it->second = Preloaded{true, ok, std::move(p)};
            g_preload_ready.notify_all();
        }
    });
}

bool TPicture::LoadFromFile(const String& FileName)
{
    {
        std::unique_lock<std::mutex> l(g_preload_lock);
        const auto it = g_preloaded.find(FileName);
        if (it != g_preloaded.end()) {
            g_preload_ready.wait(l, [&] { return it->second.done; });
            const bool ok = it->second.ok;
            *this = std::move(it->second.picture);
            g_preloaded.erase(it);
            return ok;
        }
    }
    return read_file(FileName);
}

bool TPicture::read_file(const String& FileName)
{
    Clear();
    // A file is opened by its name's bytes (which need not be UTF-8); only the program's resources (":/")
    // are named by text.
    QFile f;
    if (FileName.starts_with(':')) {
        f.setFileName(QString::fromStdString(FileName));
        if (!f.open(QIODevice::ReadOnly))
            return false;
    } else {
        const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return false;
        }
    }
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
    // convertToFormat can itself return a null image, so the PNG mark depends on the result, and
    // the loaders test Empty() afterwards.
    m_graphic = Image.isNull() ? QImage() : Image.convertToFormat(QImage::Format_ARGB32);
    m_png = Png && !m_graphic.isNull();
}

void TPicture::Clear()
{
    m_graphic = QImage();
    m_png = false;
}
