// Shows each of the editor's small windows with a fixture made here (the page size question, the preview
// with three stacked pages, the background-image dialog with a photo in its crop box, the three photo
// tools, the thumbnail dialog's filter page, the three AI windows) and saves a grab of each into the output
// folder.
// Usage: dialog_screenshots <output folder>
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include "Unit_Dlg_LongLeg.h"
#include "Unit_Dlg_Page_Size.h"
#include "Unit_Dlg_RemoveBG.h"
#include "Unit_Dlg_Trim.h"
#include "Unit_Dlg_TrimBox.h"
#include "Unit_Preview.h"
#include "VCL_JpegTurbo.h"

// The AI windows (dialog_screenshots_ai.cpp: the canvas's header and the photo tools' do not go together).
bool AI_Screenshots(const QDir& out, const QTemporaryDir& dir);

bool save(QWidget* w, const QDir& out, const char* name)
{
    w->show();
    if (!QTest::qWaitForWindowExposed(w))
        return false;
    QTest::qWait(200);
    const bool ok = w->grab().save(out.filePath(name));
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(out.filePath(name)));
    w->hide();
    return ok;
}

namespace {

String photo(const QTemporaryDir& dir)
{
    TBitmap bmp;
    bmp.SetPixelFormat(pf32bit);
    bmp.SetSize(900, 600);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 900; ++x)
            bmp.Image().setPixel(x, y, qRgb(40 + x * 200 / 900, 90 + y * 120 / 600, 200 - x * 120 / 900));
    const String f = dir.filePath("photo.jpg").toStdString();
    Jpg_Save(&bmp, f, 92);
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: dialog_screenshots <output folder>\n");
        return 2;
    }
    QDir out(QString::fromLocal8Bit(argv[1]));
    out.mkpath(".");
    QTemporaryDir dir;
    const String jpg = photo(dir);
    bool ok = true;

    TForm_Dlg_Page_Size size;
    ok &= save(&size, out, "page_size.png");

    TForm_Preview preview;
    TBitmap pages;
    pages.SetPixelFormat(pf32bit);
    pages.SetSize(760, 10 + 3 * 470);
    pages.Image().fill(Qt::white);
    const QColor colours[3] = {QColor(230, 120, 110), QColor(120, 200, 140), QColor(110, 140, 230)};
    for (int i = 0; i < 3; ++i)
        for (int y = 0; y < 460; ++y)
            for (int x = 0; x < 740; ++x)
                pages.Image().setPixel(10 + x, 10 + i * 470 + y, colours[i].rgb());
    preview.Picture_Set(pages);
    preview.resize(400, 600);
    ok &= save(&preview, out, "preview.png");

    TForm_Dlg_TrimBox trim_box;
    trim_box.Setup(dir.path().toStdString(), 1.5f);
    trim_box.BrowserAllFileSelected(jpg);
    ok &= save(&trim_box, out, "trim_box.png");

    TForm_Dlg_LongLeg leg;
    leg.ShellTreeHistory(dir.path().toStdString());
    ok &= save(&leg, out, "long_leg.png");
    TForm_Dlg_Trim thumb;
    thumb.ShellTreeHistory(dir.path().toStdString());
    ok &= save(&thumb, out, "thumbnail.png");
    // A chosen photo turns the notebook to its filter page; sepia shows the filters at work.
    thumb.BrowserAll->OnFileSelected(thumb.BrowserAll, 0, jpg, psNone, nullptr);
    thumb.Btn_Prop_Img_ftr_Sepia->SetAB_BtnInx(3);
    thumb.Btn_Prop_Img_ftr_NoEffect->SetAB_BtnInx(1);
    thumb.Filter_Apply();
    ok &= save(&thumb, out, "thumbnail_filters.png");
    TForm_Dlg_Trim retouch;
    retouch.Mode_Retouch();
    ok &= save(&retouch, out, "retouch.png");
    TForm_Dlg_RemoveBG remove;
    remove.ShellTreeHistory(dir.path().toStdString());
    ok &= save(&remove, out, "remove_bg.png");
    ok &= AI_Screenshots(out, dir);
    return ok ? 0 : 1;
}
