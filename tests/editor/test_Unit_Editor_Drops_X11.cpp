// A palette drag with the real pointer under a real X server: the palette's own platform drag and the
// drag component's floating picture run together, and one drop on the canvas inserts once; a drag let go
// over the page strip inserts nothing, then or at a later click on the canvas. Runs only inside
// tests/shell/wm_check.sh, which starts Xvfb and openbox.
#include <QApplication>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include "MessageBox.h"
#include "Pump_Until.h"
#include "Unit_Editor.h"
#include "VCL_Lang.h"

namespace {

// Press at From, move in steps to To, let go, then click at Then; the pointer moves while the event loop
// runs, as a user's hand does.
void real_drag(QPoint From, QPoint To, QPoint Then)
{
    const auto xy = [](QPoint p) { return QString("%1 %2").arg(p.x()).arg(p.y()); };
    const QPoint mid = (From + To) / 2;
    const QString script = QString("xdotool mousemove %1; sleep 0.3; xdotool mousedown 1; sleep 0.3; "
                                   "xdotool mousemove %2; sleep 0.3; xdotool mousemove %3; sleep 0.3; "
                                   "xdotool mousemove %4; sleep 0.5; xdotool mouseup 1; sleep 0.5; "
                                   "xdotool mousemove %5; sleep 0.3; xdotool click 1; sleep 0.5")
                               .arg(xy(From), xy(From + QPoint(30, 30)), xy(mid), xy(To), xy(Then));
    QProcess sh;
    sh.start("sh", {"-c", script});
    pump_until([&] { return sh.state() == QProcess::NotRunning; }, 20000);
    pump_until([] { return false; }, 300);
}

} // namespace

TEST(DropsX11, PaletteDragWithTheRealPointerInsertsOnceOnTheCanvasOnly)
{
    if (qgetenv("QN_WM_TEST") != "1" || QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs Xvfb with openbox (tests/shell/wm_check.sh)";
    ASSERT_TRUE(Doc_Model_Start());
    Lang_Load(langKR);
    Msg_Box_Answer = [](const TMsgBoxCall&) { return IDOK; };
    TForm_Editor ed;
    ed.resize(1200, 780);
    ed.move(0, 0);
    ed.show();
    ed.FormActivate();
    ed.OV->SoundEffect = false;
    ed.Category_Select(2);
    ed.NB_Property->setCurrentIndex(1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ed));
    TImg_Data* item = ed.IL_02_Frame->First();
    while (item && item->Kind != 1)
        item = item->Next;
    ASSERT_NE(item, nullptr);
    const QPoint from = ed.IL_02_Frame->mapToGlobal(QPoint(item->X + 20, item->Y + 20));
    const QPoint canvas = ed.OV->mapToGlobal(ed.OV->rect().center());
    const QPoint strip = ed.Previews->mapToGlobal(QPoint(20, 20));
    const QPoint later = canvas + QPoint(40, 40);

    for (QPoint to : {canvas, strip}) {
        Doc_Init(*Doc_Current);
        TPxPage& p = Doc_Current->Pages[0];
        Page_Init(p, true);
        p.Attr = ppaPageSingle;
        p.Size = TPxPageSize{unInch, {}, 6, 4, 100};
        Doc_Current->Info.PageCount = 1;
        ed.OV->Page_Show(0, false, 1);
        pump_until([] { return false; }, 300);
        real_drag(from, to, later);
        EXPECT_EQ(p.ObjCount, to == canvas ? 1 : 0) << (to == canvas ? "on the canvas" : "on the strip");
        EXPECT_FALSE(ed.Drag_Comp->Form()->isVisible()) << "the floating picture is gone";
        EXPECT_FALSE(ed.Drop_Pending);
    }
    Msg_Box_Answer = nullptr;
}
