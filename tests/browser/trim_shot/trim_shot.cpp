// Shows the trim dialog over a generated photo and saves the window as a PNG: trim_shot <output.png>.
#include "VCL_BtnXP.h"
#include "VCL_JpegTurbo.h"
#include "VCL_Photo_Browser_Trim.h"
#include "VCL_SpinNumEdit.h"

#include <QLabel>

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: trim_shot <output.png>\n");
        return 2;
    }
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    TBitmap b;
    // Four bytes per pixel, which lets the loop below write each row as uint32_t values.
    b.SetPixelFormat(pf32bit);
    b.SetSize(1200, 800);
    for (int y = 0; y < 800; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(b.ScanLine(y));
        for (int x = 0; x < 1200; ++x) {
            // The horizon is a sine wave between rows 470 and 530; the sun is a disc of radius 90
            // above it.
            const bool ground = y > 500 + 30 * std::sin(x * 0.01);
            const bool sun = std::hypot(x - 850, y - 220) < 90;
            const int r = sun ? 255 : ground ? 60 : 100 + y / 8;
            const int g = sun ? 225 : ground ? 140 : 160 + y / 10;
            const int bl = sun ? 120 : ground ? 50 : 230;
            // Packed as opaque ARGB: the sky at x = 0, y = 80 is 110, 168, 230, giving 0xFF6EA8E6.
            row[x] = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(bl);
        }
    }
    TDSP_Effect engine;
    // The print options travel in the file name itself, composed by the same engine that the form
    // is given.
    const String name =
        dir.path().toStdString() + "/0001_" +
        engine.Pfn_Compose(fmtJpg, prsNormal, ps04x06, unInch, pGlossy, bsBorderYes, 0xFFFFFF, 5, fsPaper, 10,
                           0.5, 0.5, rtSharpen, dtDateOn, 0, 2, 0, "TRIP.JPG") +
        ".jpg";
    // The photo must be on disk before the form is pointed at its name.
    if (!Jpg_Save(&b, name, 90))
        return 1;
    TForm_Trim form;
    form.Set_Engine(&engine);
    form.VB->SetFileName(name);
    form.Size_Button("04x06")->SetChecked(true);
    form.BtnXP_PaperFull->SetChecked(true);
    form.Se_PrintsNo->Set_Value_Quiet(2);
    form.Lbl_Info1->setText("크기 : 1200x800픽셀");
    form.show();
    QElapsedTimer t;
    t.start();
    // Runs the event loop for 1.5 seconds so that pending paints and timers are handled before the
    // window is grabbed.
    while (t.elapsed() < 1500)
        app.processEvents(QEventLoop::AllEvents, 20);
    // The exit code is 0 only when the PNG was written.
    return form.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
