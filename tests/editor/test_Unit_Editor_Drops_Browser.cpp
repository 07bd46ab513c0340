// The photo browser side of the drop tests: the editor's own browser over a folder the test fills, all its
// photos selected, and the start of a drag as the browser raises it. The browser's headers cannot share a
// translation unit with the canvas's, so the drop tests reach it through these helpers.
#include "VCL_Photo_Browser.h"

#include <QCoreApplication>
#include <QElapsedTimer>

void drops_test_browser_load(TPhoto_Browser* Browser, const String& Folder)
{
    Browser->SetSortItem(siNameNormal);
    Browser->SetSortStyle(ss_Asc);
    Browser->SetDirectory(Folder);
    QElapsedTimer t;
    t.start();
    while ((Browser->Directory() != Folder || Browser->Busy() != osIdle) && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    Browser->Select_All();
}

void drops_test_browser_unselect(TPhoto_Browser* Browser)
{
    Browser->Unselect_All();
}

// As a press and move over the photos does.
void drops_test_browser_start_drag(TPhoto_Browser* Browser)
{
    if (Browser->OnStartDrag)
        Browser->OnStartDrag(Browser);
}
