/*
 * Turns a job's photo list into a looping GIF through giflib. Gif_Make checks the job, takes the
 * frame size from the first photo, then passes each photo through load_photo, fit_frame and
 * put_frame in list order. The stream has a fixed order: version, screen descriptor, loop
 * extension, then for each frame a control block, an image descriptor and its lines. Output goes
 * to a temporary file that takes the target's place only after the GIF has closed without error;
 * the failures after its creation discard it or report that the replacement failed.
 */
#include "Gif_Maker.h"

#include <QImage>
#include <QPainter>

#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "Graphics.h"
#include "SafeFile.h"
#include "_xGraphics_Image.h"

namespace {

// Closes the GIF if the scope is left early, for example by an exception. The normal path releases
// the pointer first, because this deleter has no way to report a failed close.
struct GifCloser
{
    void operator()(GifFileType* g) const
    {
        int err = 0;
        EGifCloseFile(g, &err);
    }
};

// The photo fitted into Size (aspect kept, centred) on white.
QImage fit_frame(const QImage& photo, QSize Size)
{
    QImage frame(Size, QImage::Format_RGB32);
    frame.fill(Qt::white);
    // A 600x800 photo in a 640x480 frame becomes 360x480 and is drawn 140 pixels from the left,
    // with white on both sides.
    const QSize fitted = photo.size().scaled(Size, Qt::KeepAspectRatio);
    QPainter p(&frame);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(
        QRect(QPoint((Size.width() - fitted.width()) / 2, (Size.height() - fitted.height()) / 2), fitted),
        photo);
    return frame;
}

bool put_loop_extension(GifFileType* gif)
{
    static const char app[] = "NETSCAPE2.0";
    // Sub-block 1 of this extension carries the repeat count, low byte first; a count of 0 means
    // repeat without end.
    const unsigned char loop_forever[3] = {1, 0, 0};
    // The name block is 11 bytes long, so the terminating zero of the string is not written.
    return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
           EGifPutExtensionBlock(gif, 11, app) == GIF_OK &&
           EGifPutExtensionBlock(gif, 3, loop_forever) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
}

// Splits the frame into three colour planes, the form the quantizer takes, and gets back one
// palette index per pixel. The frame must have 32-bit pixels, as fit_frame makes them.
bool put_frame(GifFileType* gif, const QImage& frame, int Hundredths)
{
    const int w = frame.width(), h = frame.height();
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    std::vector<GifByteType> r(n), g(n), b(n), index(n);
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            r[i] = static_cast<GifByteType>(qRed(line[x]));
            g[i] = static_cast<GifByteType>(qGreen(line[x]));
            b[i] = static_cast<GifByteType>(qBlue(line[x]));
        }
    }
    // The quantizer may lower map_size to the number of colours it used. The table is still made
    // with 256 entries, since giflib accepts only powers of two; unused entries stay black.
    int map_size = 256;
    GifColorType colours[256] = {};
    if (GifQuantizeBuffer(w, h, &map_size, r.data(), g.data(), b.data(), index.data(), colours) != GIF_OK)
        return false;
    std::unique_ptr<ColorMapObject, void (*)(ColorMapObject*)> map(GifMakeMapObject(256, colours),
                                                                   GifFreeMapObject);
    if (!map)
        return false;
    GraphicsControlBlock gcb{};
    // Each frame covers the whole screen with opaque pixels, so the one before it can stay in
    // place and needs no clearing.
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.DelayTime = Hundredths;
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    // The control block applies to the image that follows it, so it has to be written before the
    // descriptor.
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) != GIF_OK ||
        EGifPutImageDesc(gif, 0, 0, w, h, false, map.get()) != GIF_OK)
        return false;
    for (int y = 0; y < h; ++y)
        if (EGifPutLine(gif, index.data() + static_cast<size_t>(y) * w, w) != GIF_OK)
            return false;
    return true;
}

// The photo decoded no larger than a frame of longer side Long needs: a JPEG through its scaled decode, other
// kinds fitted right after loading. A photo already smaller is taken as it is.
bool load_photo(const String& File, int Long, QImage& Photo)
{
    TPoint dim{};
    const bool sized = Img_Get_Size(File, dim);
    TBitmap bmp;
    // With Long 640, a 4000x3000 photo is loaded with the limit 640 and a 500x400 one with 0. A
    // photo whose size cannot be read also gets 0, so the result may be larger than Long and
    // callers still have to fit it.
    if (!Img_Load_File(File, &bmp, sized && std::max(dim.X, dim.Y) > Long ? Long : 0) || bmp.Empty())
        return false;
    Photo = bmp.Image().convertToFormat(QImage::Format_RGB32);
    return !Photo.isNull();
}

} // namespace

bool Gif_Make(const TGifJob& Job, String& Error)
{
    Error.clear();
    if (Job.Files.empty()) {
        Error = "No photos were chosen.";
        return false;
    }
    if (Job.Files.size() > static_cast<size_t>(Gif_Max_Frames)) {
        Error = "At most " + std::to_string(Gif_Max_Frames) + " photos make one animation.";
        return false;
    }
    if (Job.OutFile.empty()) {
        Error = "No file name for the animation.";
        return false;
    }
    const int max_side = std::clamp(Job.MaxSide, Gif_Min_Side, Gif_Max_Side);
    // 500 ms gives 50 hundredths, and 4 ms rounds to 0 and is raised to 1. The upper bound is the
    // largest value the format's 16-bit delay holds.
    const int hundredths = std::clamp(static_cast<int>(std::nearbyint(Job.DelayMs / 10.0)), 1, 65535);

    // The first photo sets the frame size. Photos are decoded one at a time, at about the frame's size, and
    // written as they come: only one photo and one frame are held, however many the job lists. The file is
    // written beside the target, so a photo that does not load costs no half-made animation.
    QImage photo;
    if (!load_photo(Job.Files.front(), max_side, photo)) {
        Error = "The photo cannot be read: " + Job.Files.front();
        return false;
    }
    QSize size = photo.size();
    // Only shrinks: 4000x3000 with a limit of 640 gives 640x480, while a 300x200 photo keeps its
    // size.
    if (std::max(size.width(), size.height()) > max_side)
        size = size.scaled(max_side, max_side, Qt::KeepAspectRatio);
    // Shrinking a 5000x1 strip to 640 gives a height of 0; this brings it back to 640x1.
    size = size.expandedTo(QSize(1, 1));
    const int frame_long = std::max(size.width(), size.height());

    const String temp = Safe_Temp_Beside(Job.OutFile);
    if (temp.empty()) {
        Error = "The animation cannot be written beside " + Job.OutFile;
        return false;
    }
    bool ok = false;
    String unreadable;
    {
        int err = 0;
        std::unique_ptr<GifFileType, GifCloser> gif(EGifOpenFileName(temp.c_str(), false, &err));
        if (gif) {
            // Has to come before the screen descriptor, which writes the version into the header;
            // the loop and delay extensions belong to GIF89a.
            EGifSetGifVersion(gif.get(), true);
            ok = EGifPutScreenDesc(gif.get(), size.width(), size.height(), 8, 0, nullptr) == GIF_OK &&
                 put_loop_extension(gif.get());
            for (size_t i = 0; ok && i < Job.Files.size(); ++i) {
                // The first photo is still in memory from the sizing above and is not decoded
                // again.
                if (i > 0 && !load_photo(Job.Files[i], frame_long, photo)) {
                    unreadable = Job.Files[i];
                    ok = false;
                    break;
                }
                ok = put_frame(gif.get(), fit_frame(photo, size), hundredths);
            }
            photo = QImage();
            GifFileType* raw = gif.release();
            // The close stands on the left of && so that it runs even after a failed frame. It
            // also frees the handle, hence the release before it.
            ok = EGifCloseFile(raw, &err) == GIF_OK && ok;
        }
    }
    // Tested before ok, which is false in this case too, so that the message can name the photo.
    if (!unreadable.empty()) {
        Safe_Discard(temp);
        Error = "The photo cannot be read: " + unreadable;
        return false;
    }
    if (!ok) {
        Safe_Discard(temp);
        Error = "The animation could not be written: " + Job.OutFile;
        return false;
    }
    if (!Safe_Commit(temp, Job.OutFile)) {
        Error = "The animation could not replace " + Job.OutFile;
        return false;
    }
    return true;
}
