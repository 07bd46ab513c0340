// Shows the photo browser over a folder of 40 generated photos with their information bars and saves the
// window as a PNG: browser_gallery <output.png>.
#include "VCL_JpegTurbo.h"
#include "VCL_Photo_Browser.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>

// Returns 2 without an output path, 1 when the temporary folder cannot be made or the picture is
// not saved, and 0 otherwise.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: browser_gallery <output.png>\n");
        return 2;
    }
    QApplication app(argc, argv);
    // Declared before the browser, so the browser is destroyed first and the folder is removed
    // after it.
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const String folder = dir.path().toStdString() + "/";
    // Landscapes, portraits and squares in a spread of colours, each with a sun and a horizon.
    for (int i = 0; i < 40; ++i) {
        const int w = i % 3 == 0   ? 480
                      : i % 3 == 1 ? 320
                                   : 400,
                  h = i % 3 == 0   ? 320
                      : i % 3 == 1 ? 480
                                   : 400;
        TBitmap b;
        b.SetPixelFormat(pf32bit);
        b.SetSize(w, h);
        const double hue = i * 0.157;
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(b.ScanLine(y));
            for (int x = 0; x < w; ++x) {
                // The horizon lies at 62% of the height with a 12-pixel wave, shifted by i for
                // each photo: for h = 320 it stays within about 186 to 210.
                const bool ground = y > h * 0.62 + 12 * std::sin(x * 0.03 + i);
                const double sun = std::hypot(x - w * 0.7, y - h * 0.3) < w * 0.09 ? 1 : 0;
                const double t = static_cast<double>(y) / h;
                int r = ground ? 40 + 60 * std::sin(hue) * std::sin(hue) : 90 + 120 * (1 - t);
                int g = ground ? 110 + 50 * t : 140 + 80 * std::cos(hue) * std::cos(hue) * (1 - t);
                int bl = ground ? 40 : 200 + 40 * t;
                if (sun > 0 && !ground)
                    r = 255, g = 230, bl = 120;
                // Packs alpha, red, green and blue from the high byte down, with alpha fixed at
                // 255; a sun pixel (255, 230, 120) becomes 0xFFFFE678.
                row[x] = 0xFF000000u | uint32_t(std::min(r, 255)) << 16 | uint32_t(std::min(g, 255)) << 8 |
                         uint32_t(std::min(bl, 255));
            }
        }
        char name[32];
        // Two digits make the names sort in number order, from trip_01.jpg to trip_40.jpg.
        std::snprintf(name, sizeof name, "trip_%02d.jpg", i + 1);
        Jpg_Save(&b, folder + name, 88);
    }
    TPhoto_Browser browser;
    browser.setWindowTitle("Photo browser");
    browser.resize(1000, 740);
    browser.SetCMYD_Active(false);
    browser.SetFilter_Size(psAll);
    browser.SetThumbSize(145);
    browser.show();
    browser.SetDirectory(folder);
    // A few picked photos show their frames.
    for (int i : {2, 3, 9})
        if (i <= browser.Get_Count()) {
            browser.ImgDB().Slots[i].Selected = 1;
            browser.ImgDB().Slots[i].Count = 1;
        }
    browser.setFocus();
    browser.Refresh_View();
    QElapsedTimer t;
    t.start();
    // No exec() runs here, so events are handled by hand for 800 ms to let the window load and
    // paint before it is grabbed.
    while (t.elapsed() < 800)
        app.processEvents(QEventLoop::AllEvents, 20);
    // No format is passed, so Qt picks it from the suffix of the output path.
    const bool ok = browser.grab().save(QString::fromLocal8Bit(argv[1]));
    return ok ? 0 : 1;
}
