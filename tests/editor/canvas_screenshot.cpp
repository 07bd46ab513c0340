// Shows the canvas as the editor form sets it up (its streamed values: no rulers, no information bar, no
// guides, the zoom slider, the small handles) with a page holding every object kind (shapes, a triangle
// frame with a turned photo, selected, an empty frame, a photo window, a multi-window frame with an empty
// cell, a background image, clip-art, an ID photo, text) on a double page with its fold shadow, and saves
// a grab of the window.
// Usage: canvas_screenshot <output.png>
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include "Canvas_Test_Support.h"
#include "Unit_Editor.h"
#include "VCL_DivIvivad.h"
#include "VCL_DivIvivad_Base_Text.h"
#include "VCL_JpegTurbo.h"
#include "VCL_Lang.h"
#include "_xGraphics.h"

namespace {

// The triangle frame as the selection (showing the window resets the mouse state, so this comes after).
void select_triangle()
{
    Doc_Mouse.Hit.ObjIndex = 2;
    Doc_Mouse.Hit.PiPIndex = -1;
    Doc_Mouse.Hit.Region = srObj;
    Doc_Mouse.Hit.SubKind = plLockNone;
    Doc_Mouse.Hit.HandlePt = TFloatPoint{0, 0};
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: canvas_screenshot <output.png>\n");
        return 2;
    }
    QTemporaryDir dir;
    Doc_Model_Start();
    Lang_Load(langKR);
    TDivIvivad cv;
    cv.resize(1400, 800);
    Canvas_Editor_Values(cv);
    // What the editor's first activation sets after the streamed values.
    cv.ShowPropBtn = false;
    cv.SetRetouchVirtual(true);
    cv.DPIWarning = 0;
    canvastest::every_kind_page(cv, dir);
    cv.show();
    int rc = 1;
    QTimer::singleShot(500, [&] {
        select_triangle();
        cv.Redraw(1);
        rc = cv.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
        app.quit();
    });
    app.exec();
    return rc;
}
