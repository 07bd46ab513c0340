// Input of a real canvas under offscreen, driven by QTest mouse, key and wheel events on pages the tests
// build: each gesture's effect on the records (positions, sizes, angles, windows' photos), the drag
// threshold and snapping, lock toggles, photos pulled out of and swapped between windows, the keys, the
// wheel, and undo after a drag.
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "Canvas_Test_Support.h"
#include "MessageBox.h"
#include "VCL_DivIvivad.h"
#include "VCL_DivIvivad_Base_Ops.h"
#include "VCL_JpegTurbo.h"
#include "VCL_Lang.h"
#include "_xGraphics.h"

namespace {

using canvastest::box;
using canvastest::quad;

// Sends real input events to a shown canvas and then reads the records of page 0. A test fills the
// page first, then calls start(), and only then turns page inches into pixels with at(). The
// document and Doc_Mouse are globals, so results are read there and not from the canvas.
class CanvasInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT here skips the test body, but TearDown() still runs; cv is then null,
        // which reset() accepts.
        ASSERT_TRUE(Doc_Model_Start());
        Lang_Load(langKR);
        Msg_Box_Answer = [](const TMsgBoxCall&) { return IDOK; };
        cv = std::make_unique<TDivIvivad>();
        cv->resize(800, 600);
        cv->SoundEffect = true;
        cv->OnSoundClip = [this](uint8_t c) { clips.push_back(c); };
        cv->ShowPropBtn = false;
        cv->ShowPopUpMenu = false;
        // Ctrl+Z acts only with eoUndo set; KeysNudgeCopyPasteAndUndo clears the flag later to
        // show that.
        cv->EditOptions |= eoSet(eoUndo);
        Doc_Init(*Doc_Current);
        Doc_Current->Info.PageCount = 1;
        TPxPage& p = pg();
        p.Attr = ppaPageSingle;
        // Six by four inches take 450 by 300 pixels at the scale start() sets, so the page fits
        // the 800 by 600 widget.
        p.Size = TPxPageSize{unInch, {}, 6, 4, 300};
        cv->show();
    }
    void TearDown() override
    {
        cv.reset();
        Msg_Box_Answer = nullptr;
    }
    // Shows the page at 100 % (75 pixels an inch) with its photos decoded.
    void start()
    {
        // The percent style is set before the percentage, and the paint comes before a test's
        // first at(), which maps through cv->View(). Clearing clips last drops sounds made while
        // the page was being shown, so a test counts just those its own gestures cause.
        cv->Page_Show(0, false, 1);
        cv->SetZoomStyle(zsZoomPercent);
        cv->Zoom_Set(100);
        cv->Paint_View(cv->View());
        clips.clear();
    }
    static TPxPage& pg() { return Doc_Current->Pages[0]; }
    QPoint at(float x, float y) { return canvastest::at(cv->View(), x, y); }
    int32_t photo(uint32_t rgb)
    {
        // The counter gives each photo a file of its own (p1.jpg, p2.jpg) in the temporary folder;
        // the returned id is what a test puts in ImgID.
        return canvastest::store_photo(*cv, dir.filePath(QString("p%1.jpg").arg(++files)).toStdString(), rgb);
    }
    static TPxObj& shape(float x0, float y0, float x1, float y1)
    {
        TPxObj& o = canvastest::add(pg(), paPoly1);
        box(o.Pts, x0, y0, x1, y1);
        o.LastPiP = 0;
        return o;
    }
    // A two-window frame over the box, each window holding a photo.
    TPxObj& frame2(float x0, float y0, float x1, float y1, int32_t id1, int32_t id2)
    {
        // Cell 0 covers the whole frame and cells 1 and 2 are the windows, so LastPiP is the
        // highest index. For x from 0.5 to 2.5 the split falls at 1.5: window 1 takes 0.5 to 1.5
        // and window 2 takes 1.5 to 2.5.
        TPxObj& o = canvastest::add(pg(), paImgM);
        box(o.Pts, x0, y0, x1, y1);
        o.Include_Imgs = 1;
        o.LastPiP = 2;
        o.PiPs[0].Unit = unInch;
        o.PiPs[0].FrameQuad = o.PiPs[0].ImgQuad = quad(x0, y0, x1, y1);
        const float xm = (x0 + x1) / 2;
        const float xs[3] = {x0, xm, x1};
        const int32_t ids[2] = {id1, id2};
        for (int k = 1; k <= 2; ++k) {
            TPxPiP& w = o.PiPs[k];
            w.Unit = unInch;
            w.ImgID = ids[k - 1];
            w.DimWH = {160, 120};
            w.FrameQuad = w.ImgQuad = quad(xs[k - 1], y0, xs[k], y1);
        }
        return o;
    }
    void drag(QPoint from, std::initializer_list<QPoint> path, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::mousePress(cv.get(), Qt::LeftButton, mods, from);
        for (QPoint p : path) {
            // A Qt move event names no button as its cause and lists the held ones separately, so
            // a drag is NoButton plus LeftButton. sendEvent() delivers at once, so the canvas has
            // handled one point before the next is sent.
            QMouseEvent move(QEvent::MouseMove, QPointF(p), cv->mapToGlobal(QPointF(p)), Qt::NoButton,
                             Qt::LeftButton, mods);
            QApplication::sendEvent(cv.get(), &move);
        }
        // The release falls on the last point of the path, or on the press point when the path is
        // empty, so it adds no travel of its own.
        QTest::mouseRelease(cv.get(), Qt::LeftButton, mods, path.size() ? *(path.end() - 1) : from);
    }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(cv.get(), Qt::Key(k), mods);
    }

    // Members are destroyed in reverse order: cv goes before clips, which its sound callback
    // writes to, and before the folder with the photo files.
    QTemporaryDir dir;
    int files = 0;
    std::vector<uint8_t> clips;
    std::unique_ptr<TDivIvivad> cv;
};

TEST_F(CanvasInput, ClickSelectsWithoutChangeAndDragsMoveFromThreePixels)
{
    shape(1, 1, 2, 2);
    start();
    int pushes = 0;
    cv->OnUndoRedo = [&](QObject*, int, int) { ++pushes; };
    QTest::mouseClick(cv.get(), Qt::LeftButton, {}, at(1.5f, 1.5f));
    EXPECT_EQ(Doc_Mouse.Hit.ObjIndex, 0);
    EXPECT_EQ(Doc_Mouse.Hit.Region, srObj);
    EXPECT_TRUE(pg().Objs[0].Selected);
    EXPECT_FALSE(cv->DocModified);
    EXPECT_EQ(pushes, 0) << "a click pushes no snapshot";

    struct Case
    {
        int Dx, Dy;
        float MovedX, MovedY; // inches
    };
    // Two pixels on either axis leave the object where it is; three move it by the full 3 / 75 =
    // 0.04 inch, not merely by the part beyond the threshold. The last case is 30 / 75 = 0.4 right
    // and 15 / 75 = 0.2 up.
    const Case cases[] = {{2, 0, 0, 0}, {0, -2, 0, 0}, {3, 0, 3 / 75.0f, 0}, {30, -15, 0.4f, -0.2f}};
    for (const Case& c : cases) {
        // The cases build on one another (X ends the four rounds at 1, 1, 1.04 and 1.44), so the
        // start is read afresh and the press is aimed at the middle of the box where it now lies.
        const float x0 = pg().Objs[0].Pts.Pt[0].X, y0 = pg().Objs[0].Pts.Pt[0].Y;
        const QPoint p = at(x0 + 0.5f, y0 + 0.5f);
        drag(p, {p + QPoint(c.Dx, c.Dy)});
        EXPECT_NEAR(pg().Objs[0].Pts.Pt[0].X - x0, c.MovedX, 1e-3) << c.Dx << "," << c.Dy;
        EXPECT_NEAR(pg().Objs[0].Pts.Pt[0].Y - y0, c.MovedY, 1e-3) << c.Dx << "," << c.Dy;
    }
    EXPECT_TRUE(cv->DocModified);
    EXPECT_EQ(pushes, 2) << "one snapshot per drag that moved";
    // Undo brings the last drag back.
    ASSERT_TRUE(cv->Undo());
    // Only the 30 pixel drag is undone: X returns to 1.04, the result of the three pixel drag, and
    // Redo() takes it to 1.44 again.
    EXPECT_NEAR(pg().Objs[0].Pts.Pt[0].X, 1 + 3 / 75.0f, 1e-3);
    ASSERT_TRUE(cv->Redo());
    EXPECT_NEAR(pg().Objs[0].Pts.Pt[0].X, 1 + 3 / 75.0f + 0.4f, 1e-3);
}

TEST_F(CanvasInput, SnapMoveRoundsThePointerDownToTheGrid)
{
    shape(1, 1, 2, 2);
    start();
    cv->SnapMove = 10;
    // The press at an exact grid point; the move to a point 17 pixels on snaps to 10.
    const QPoint p = at(1.5f, 1.5f);
    // Integer division puts the press on a multiple of ten, so only the move is rounded: 17 pixels
    // on becomes 10, or 0.133 inch. The press shifts by at most nine pixels and the box reaches
    // about 37 from its middle, so it is still hit.
    const QPoint g((p.x() / 10) * 10, (p.y() / 10) * 10);
    drag(g, {g + QPoint(17, 0)});
    EXPECT_NEAR(pg().Objs[0].Pts.Pt[0].X, 1 + 10 / 75.0f, 1e-3);
}

TEST_F(CanvasInput, DoubleClickTogglesTheLockUnlessFixed)
{
    struct Case
    {
        TPxLock Before, After;
        bool Sound;
    };
    const Case cases[] = {
        {plLockNone, plLockMRZ, true}, {plLockMRZ, plLockNone, true}, {plLockFix, plLockFix, false}};
    for (const Case& c : cases) {
        // Setting ObjCount to zero empties the page, so the new shape is record 0 again.
        pg().ObjCount = 0;
        shape(1, 1, 2, 2).Lock = c.Before;
        start();
        QTest::mouseDClick(cv.get(), Qt::LeftButton, {}, at(1.5f, 1.5f));
        EXPECT_EQ(pg().Objs[0].Lock, c.After) << int(c.Before);
        // Clip 3 goes with a change of lock; start() cleared clips, so what is counted comes from
        // this double click.
        EXPECT_EQ(std::count(clips.begin(), clips.end(), 3) > 0, c.Sound) << int(c.Before);
    }
    // A locked object does not move.
    const float x0 = pg().Objs[0].Pts.Pt[0].X;
    // The loop ends with the object at plLockFix; it is set to plLockMRZ so that the drag meets
    // the lock a double click gives.
    pg().Objs[0].Lock = plLockMRZ;
    drag(at(1.5f, 1.5f), {at(2.5f, 1.5f)});
    EXPECT_EQ(pg().Objs[0].Pts.Pt[0].X, x0);
}

TEST_F(CanvasInput, PhotoPulledOutOfAFrameBecomesAnImageOnlyWithFloatingBmp)
{
    for (bool floating : {false, true}) {
        pg().ObjCount = 0;
        const int32_t a = photo(0xC02020), b = photo(0x2020C0);
        frame2(0.5f, 0.5f, 2.5f, 2, a, b);
        start();
        cv->FloatingBmp = floating;
        // The press and the first move lie in window 1; the last two points lie outside the frame,
        // which ends at 2.5 by 2, yet still on the page.
        drag(at(1, 1.2f), {at(1.1f, 1.2f), at(3.5f, 3), at(4, 3.2f)});
        if (floating) {
            // Asserted, not just expected, since the next line reads record 1.
            ASSERT_EQ(pg().ObjCount, 2);
            EXPECT_EQ(pg().Objs[1].Attr, paImgS);
            EXPECT_EQ(pg().Objs[0].PiPs[1].ImgID, -1) << "the window is emptied";
            EXPECT_EQ(Doc_Mouse.Hit.ObjIndex, 1);
        } else {
            EXPECT_EQ(pg().ObjCount, 1);
            EXPECT_EQ(pg().Objs[0].PiPs[1].ImgID, a);
        }
    }
}

TEST_F(CanvasInput, PhotoDroppedOnAnotherWindowSwapsOrReplaces)
{
    for (TXferImg mode : {xiSwap, xiMove}) {
        pg().ObjCount = 0;
        const int32_t a = photo(0xC02020), b = photo(0x2020C0);
        frame2(0.5f, 0.5f, 2.5f, 2, a, b);
        start();
        cv->XferImg = mode;
        // The path starts in window 1, crosses the split at 1.5 and ends in window 2.
        drag(at(1, 1.2f), {at(1.1f, 1.2f), at(2, 1.2f), at(2.1f, 1.2f)});
        const TPxObj& o = pg().Objs[0];
        EXPECT_EQ(o.PiPs[2].ImgID, a) << int(mode);
        EXPECT_NE(o.PiPs[2].Bitmap, 0u);
        // Both modes put photo a in window 2. A swap sends b back to window 1; for a move the test
        // asks only that window 1 does not hold b.
        if (mode == xiSwap)
            EXPECT_EQ(o.PiPs[1].ImgID, b);
        else
            EXPECT_NE(o.PiPs[1].ImgID, b);
    }
}

TEST_F(CanvasInput, WheelScalesTheSelectionWithinTheFontLimit)
{
    TPxObj& t = canvastest::add(pg(), paText);
    box(t.Pts, 1, 1, 3, 2);
    t.FontHeight = 400;
    start();
    cv->FontHeightMax = 500;
    QTest::mouseClick(cv.get(), Qt::LeftButton, {}, at(2, 1.5f));
    ASSERT_EQ(Doc_Mouse.Hit.Region, srObj);
    const QPoint p = at(2, 1.5f);
    // Qt reports 120 for one notch of a common wheel. A notch up multiplies the height by 1.1 and
    // a notch down by 0.9, so the two do not cancel: 440 * 1.1 = 484, but 484 * 0.9 = 435.6.
    auto wheel = [&](int delta) {
        QWheelEvent e(QPointF(p), cv->mapToGlobal(QPointF(p)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(cv.get(), &e);
    };
    wheel(120);
    EXPECT_NEAR(pg().Objs[0].FontHeight, 440, 0.01);
    wheel(120);
    EXPECT_NEAR(pg().Objs[0].FontHeight, 484, 0.01);
    // A step that would pass the limit is refused outright, not cut to it: the height stays 484
    // and does not become 500.
    wheel(120);
    EXPECT_NEAR(pg().Objs[0].FontHeight, 484, 0.01) << "532 would exceed 500";
    wheel(-120);
    EXPECT_NEAR(pg().Objs[0].FontHeight, 435.6, 0.01);

    // A smooth wheel's eighths of a notch add up to one notch; a turn back drops the part gathered so far.
    for (int k = 0; k < 7; ++k)
        wheel(-15);
    // Seven parts make -105, short of a notch; the eighth reaches -120 and gives 435.6 * 0.9 =
    // 392.04.
    EXPECT_NEAR(pg().Objs[0].FontHeight, 435.6, 0.01);
    wheel(-15);
    EXPECT_NEAR(pg().Objs[0].FontHeight, 392.04, 0.01);
    // The first -60 drops this +60 and starts a new sum, so the second -60 completes a notch. Had
    // the +60 been kept, the sum would stand at -60 after both and no step would follow.
    wheel(60);
    wheel(-60);
    EXPECT_NEAR(pg().Objs[0].FontHeight, 392.04, 0.01);
    wheel(-60);
    EXPECT_NEAR(pg().Objs[0].FontHeight, 352.836, 0.01);
    wheel(240);
    EXPECT_NEAR(pg().Objs[0].FontHeight, 352.836 * 1.21, 0.02) << "two notches in one event";
}

TEST_F(CanvasInput, KeysNudgeCopyPasteAndUndo)
{
    shape(1, 1, 2, 2);
    start();
    QTest::mouseClick(cv.get(), Qt::LeftButton, {}, at(1.5f, 1.5f));
    struct Case
    {
        int Key;
        Qt::KeyboardModifiers Mods;
        float Dx, Dy; // canvas pixels
    };
    // An arrow alone moves one pixel and with Alt ten, which is 0.0133 and 0.133 inch at this
    // zoom.
    const Case cases[] = {{Qt::Key_Left, Qt::NoModifier, -1, 0},
                          {Qt::Key_Right, Qt::AltModifier, 10, 0},
                          {Qt::Key_Up, Qt::NoModifier, 0, -1},
                          {Qt::Key_Down, Qt::AltModifier, 0, 10}};
    for (const Case& c : cases) {
        const TFloatPoint before = pg().Objs[0].Pts.Pt[0];
        key(c.Key, c.Mods);
        EXPECT_NEAR(pg().Objs[0].Pts.Pt[0].X - before.X, c.Dx / 75, 1e-4) << c.Key;
        EXPECT_NEAR(pg().Objs[0].Pts.Pt[0].Y - before.Y, c.Dy / 75, 1e-4) << c.Key;
    }
    // Plain C remembers the source; each Ctrl+V copies the last copy once more, offset a tenth of its size.
    key(Qt::Key_C);
    key(Qt::Key_V, Qt::ControlModifier);
    key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(pg().ObjCount, 3);
    // The box is one inch wide, so each paste shifts by 0.1 and the second copy lies 0.2 from the
    // original. Copy_Index() names that newest record.
    EXPECT_NEAR(pg().Objs[2].Pts.Pt[0].X - pg().Objs[0].Pts.Pt[0].X, 0.2f, 1e-4);
    EXPECT_EQ(cv->Copy_Index(), 2);

    // A paste takes its snapshot before its copy is counted, so the current snapshot is the page before the
    // second paste and Ctrl+Z steps to the one before the first. Without eoUndo Ctrl+Z does nothing.
    key(Qt::Key_Z, Qt::ControlModifier);
    // One Ctrl+Z therefore takes away both copies, and Ctrl+Y brings back the page with one copy,
    // not two.
    EXPECT_EQ(pg().ObjCount, 1);
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(pg().ObjCount, 2);
    cv->EditOptions &= TEditOptions(~eoSet(eoUndo));
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(pg().ObjCount, 2);
}

TEST_F(CanvasInput, CornerHandleResizesAndTheRulerCornerStepsTheUnit)
{
    shape(1, 1, 2, 2);
    start();
    QTest::mouseClick(cv.get(), Qt::LeftButton, {}, at(1.5f, 1.5f));
    // Paints the view with the new selection before Hit_Test() is asked about its handle.
    cv->Paint_View(cv->View());
    // The bottom-right handle of the selected object dragged half an inch further out.
    TSelRgn r;
    int32_t o, w;
    cv->Hit_Test(TPoint{at(2, 2).x(), at(2, 2).y()}, r, o, w);
    ASSERT_EQ(r, srObj_Pt2);
    drag(at(2, 2), {at(2.1f, 2.1f), at(2.5f, 2.5f)});
    const TFloatRect b = Geo_Polygon_Bounds(pg().Objs[0].Pts);
    // The tolerance of 0.02 inch is 1.5 pixels, room for the rounding of page points to whole
    // pixels.
    EXPECT_NEAR(b.Right, 2.5f, 0.02f);
    EXPECT_NEAR(b.Bottom, 2.5f, 0.02f);

    const uint8_t before = cv->RulerUnit();
    const TFloatRect& rr = cv->View().Rendered;
    // Eight pixels up and left of the drawn page's corner lies the corner where the rulers meet.
    QTest::mouseClick(cv.get(), Qt::LeftButton, {}, QPoint(int(rr.Left) - 8, int(rr.Top) - 8));
    uint8_t next = before;
    // The expected unit is worked out from the one before the click, so the test does not depend
    // on which unit the canvas starts with.
    Doc_Next_Ruler_Unit(next);
    EXPECT_EQ(cv->RulerUnit(), next);
}

TEST_F(CanvasInput, TwoFingerSpreadOnEmptyPageZoomsTheView)
{
    shape(0.2f, 0.2f, 0.8f, 0.8f);
    start();
    static QPointingDevice* dev = QTest::createTouchDevice();
    // The shape ends at 0.8 inch and the fingers start 60 pixels, also 0.8 inch, to either side of
    // 3.5, so both land on empty page.
    const QPoint c = at(3.5f, 2.5f);
    const float zoom = cv->Zoom_Get();
    // Each touchEvent() temporary sends its points when the statement ends, so chaining puts both
    // fingers in the same event.
    QTest::touchEvent(cv.get(), dev).press(0, c + QPoint(-60, 0)).press(1, c + QPoint(60, 0));
    for (int i = 0; i < 8; ++i)
        QTest::touchEvent(cv.get(), dev).move(0, c + QPoint(-60, 0)).move(1, c + QPoint(60, 0));
    // The spread grows from 120 to 240 pixels, a ratio of 2. The check asks only for more than
    // 1.5, so it does not pin down how much of the first travel counts.
    for (int d = 64; d <= 120; d += 4)
        QTest::touchEvent(cv.get(), dev).move(0, c + QPoint(-d, 0)).move(1, c + QPoint(d, 0));
    QTest::touchEvent(cv.get(), dev).stationary(0).release(1, c + QPoint(120, 0));
    QTest::touchEvent(cv.get(), dev).release(0, c + QPoint(-120, 0));
    EXPECT_GT(cv->Zoom_Get(), zoom * 1.5f);
    EXPECT_NEAR(pg().Objs[0].Pts.Pt[0].X, 0.2f, 1e-5) << "the object stays as it was";
    EXPECT_FALSE(cv->Gesture().Zoom);
}

TEST_F(CanvasInput, ReadOnlyIgnoresTheMouse)
{
    shape(1, 1, 2, 2);
    start();
    cv->EditOptions |= eoSet(eoReadOnly);
    drag(at(1.5f, 1.5f), {at(2.5f, 1.5f)});
    EXPECT_EQ(pg().Objs[0].Pts.Pt[0].X, 1.0f);
    // An index of -1 shows that the press did not even select the object.
    EXPECT_EQ(Doc_Mouse.Hit.ObjIndex, -1);
}

} // namespace

namespace {

// The window as the screen holds it (the platform's own copy, with whatever earlier paints left there).
QImage on_screen(QWidget& w)
{
    // Repaints asked for by an edit wait in the event queue; the rounds of processing and short
    // waits let them reach the window before it is grabbed.
    for (int k = 0; k < 3; ++k) {
        QCoreApplication::processEvents();
        QTest::qWait(10);
    }
    return w.screen()->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// Pixels whose colour differs between the screen and the view bitmap.
int differing(const QImage& shown, const TBitmap& view)
{
    int n = 0;
    // Only the area both pictures share is compared, so a difference in size alone is not counted.
    const int w = std::min(shown.width(), view.Width()), h = std::min(shown.height(), view.Height());
    for (int y = 0; y < h; ++y) {
        const auto* s = reinterpret_cast<const uint32_t*>(shown.constScanLine(y));
        const auto* v = reinterpret_cast<const uint32_t*>(view.ScanLine(y));
        for (int x = 0; x < w; ++x)
            n += (s[x] & 0xFFFFFF) != (v[x] & 0xFFFFFF);
    }
    return n;
}

} // namespace

// After a move, a rotation, a caption drag and an undo the screen shows exactly what a full repaint of the
// page as it then stands gives: no piece of an earlier handle, frame, photo or caption is left anywhere.
TEST_F(CanvasInput, ScreenEqualsAFullRepaintAfterEachEdit)
{
    const int32_t id = photo(0x2060D0);
    TPxObj& tri = canvastest::add(pg(), paPoly1);
    tri.Pts.Count = 3;
    tri.Pts.Pt[0] = {1, 3};
    tri.Pts.Pt[1] = {2, 1};
    tri.Pts.Pt[2] = {3, 3};
    tri.Include_Imgs = 1;
    tri.Color = 0xE0E0E0;
    tri.LastPiP = 0;
    tri.PiPs[0].Unit = unInch;
    tri.PiPs[0].ImgID = id;
    tri.PiPs[0].DimWH = {160, 120};
    // The photo's quad reaches 0.1 inch beyond the triangle on each side. Only ImgQuad is turned
    // by 25 degrees; FrameQuad stays upright.
    tri.PiPs[0].FrameQuad = tri.PiPs[0].ImgQuad = quad(0.9f, 0.9f, 3.1f, 3.1f);
    Geo_Quad_Rotate(tri.PiPs[0].ImgQuad, TFloatPoint{2, 2}, 25);
    TPxObj& text = canvastest::add(pg(), paText);
    box(text.Pts, 3.5f, 0.5f, 5.5f, 1.2f);
    const std::u16string caption = u"Caption";
    text.Text.Len = uint16_t(caption.size());
    std::copy(caption.begin(), caption.end(), text.Text.Text);
    text.FontHeight = 0.3f;
    start();
    // Puts the starting picture on the screen, so that a later step has something old it could
    // leave behind.
    cv->repaint();

    struct Step
    {
        const char* Name;
        std::function<void()> Act;
    };
    // The steps run in this order on one page and build on each other; the two undos at the end
    // work on the edits made before them.
    const Step steps[] = {
        {"select the triangle", [&] { QTest::mouseClick(cv.get(), Qt::LeftButton, {}, at(2, 2.5f)); }},
        {"move it",
         [&] {
             drag(at(2, 2.5f), {at(2.3f, 2.6f), at(2.8f, 2.9f), at(3.2f, 3)});
         }},
        {"rotate it",
         [&] {
             // Points the hit at object 0 explicitly, so the angle goes to the triangle whatever
             // the drag before it left in Doc_Mouse.
             Doc_Set_Hit(Doc_Mouse.Hit, srObj, pg().Objs[0].Lock, 0, 0);
             cv->Obj_Angle_Set(40);
         }},
        {"drag the caption",
         [&] {
             drag(at(4.5f, 0.8f), {at(4.3f, 1.2f), at(4, 1.8f), at(3.6f, 2.4f)});
         }},
        {"undo", [&] { key(Qt::Key_Z, Qt::ControlModifier); }},
        {"undo again", [&] { key(Qt::Key_Z, Qt::ControlModifier); }},
    };
    for (const Step& s : steps) {
        s.Act();
        // The screen is grabbed before Paint_View() redraws the view bitmap, so it shows what the
        // edit's own updates produced and not the full repaint it is compared with.
        const QImage shown = on_screen(*cv);
        // A null image has no width or height, so differing() would count 0 and the step would
        // pass without comparing anything.
        ASSERT_FALSE(shown.isNull());
        cv->Paint_View(cv->View());
        EXPECT_EQ(differing(shown, cv->View_Bitmaps().View), 0) << s.Name;
    }
}
