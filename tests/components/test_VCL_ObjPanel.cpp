// The picture panel: where each BackAlign puts the background, the edge pictures and OnDraw on top, alpha
// left unblended, the screen-sized back bitmap, drag-scrolling with the children, the mouse events and the
// docking by Align.
#include <QBuffer>
#include <QCoreApplication>
#include <QMimeData>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "VCL_ObjPanel.h"

namespace {

constexpr TColor FILL = 0x302010; // B 0x30, G 0x20, R 0x10

// TColor keeps red in its lowest byte and blue in the third, the reverse of QRgb, so the channels
// are taken apart and put together again. FILL becomes red 16, green 32, blue 48; three different
// values make a swapped channel visible.
QRgb rgb(TColor c)
{
    return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// A picture whose every column has its own red value (x) and every row its own green value (y), so a
// painted pixel tells which picture pixel it came from.
TPicture coded_picture(int w, int h, bool png = false)
{
    // The codes repeat after 256 columns or rows, so a check should sample picture pixels below
    // 256. The constant blue 0xC8 sets the picture apart from FILL, whose blue is 0x30.
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgba(x & 0xFF, y & 0xFF, 0xC8, 255));
    TPicture p;
    p.SetGraphic(img, png);
    return p;
}

TPicture solid_picture(int w, int h, QRgb c)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(c);
    TPicture p;
    p.SetGraphic(img, false);
    return p;
}

// grab() paints the widget at once, and the conversion to RGB32 makes each pixel opaque, so whole
// pixels can be compared with qRgb values.
QImage painted(QWidget& w)
{
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(ObjPanel, BackAlignPlacesTheBackgroundWithTiesToEven)
{
    // Both ties are needed to pin the rounding: 40.5 must become 40, which rules out rounding
    // halves up, and 15.5 must become 16, which rules out cutting the fraction off.
    struct Case
    {
        TBackAlign Align;
        QPoint TopLeft; // of a 20 x 10 picture in a 101 x 41 panel
    } const cases[] = {
        {baLeft, {0, 0}},    {baMiddle, {40, 0}},  // (101 - 20) / 2 = 40.5
        {baRight, {81, 0}},  {baCenter, {40, 16}}, // (41 - 10) / 2 = 15.5
        {baScrollH, {0, 0}}, {baScrollV, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Align));
        TObjPanel panel;
        panel.resize(101, 41);
        panel.SetColor(FILL);
        panel.SetBackAlign(c.Align);
        panel.SetBackPicture(coded_picture(20, 10));
        const QImage img = painted(panel);
        EXPECT_EQ(img.pixel(c.TopLeft), qRgb(0, 0, 0xC8));
        // The picture's last pixel lies at offset (19, 9); finding it there shows that the picture
        // is neither scaled nor cut.
        EXPECT_EQ(img.pixel(c.TopLeft + QPoint(19, 9)), qRgb(19, 9, 0xC8));
        // A picture at x = 0 has no panel pixel to its left to look at.
        if (c.TopLeft.x() > 0) {
            EXPECT_EQ(img.pixel(c.TopLeft + QPoint(-1, 0)), rgb(FILL));
        }
        // Right-aligned, the picture ends at 81 + 20 = 101, the panel's own edge, so no pixel
        // follows it.
        if (c.TopLeft.x() + 20 < 101) {
            EXPECT_EQ(img.pixel(c.TopLeft + QPoint(20, 0)), rgb(FILL));
        }
        // No guard is needed below the picture: even when centred it ends at row 16 + 10 = 26 of
        // 41.
        EXPECT_EQ(img.pixel(c.TopLeft + QPoint(0, 10)), rgb(FILL));
    }
}

TEST(ObjPanel, EdgePicturesAndOnDrawComeOverTheBackground)
{
    TObjPanel panel;
    panel.resize(120, 60);
    panel.SetColor(FILL);
    panel.SetBackPicture(coded_picture(120, 60));
    // The right picture goes to the upper right corner, columns 110 to 119 and rows 0 to 19. The
    // bottom one goes to the lower left corner, columns 0 to 29 and rows 55 to 59. The checks
    // below read pixels just inside and just outside these areas.
    panel.SetBackPictureRight(solid_picture(10, 20, qRgb(255, 0, 0)));
    panel.SetBackPictureBottom(solid_picture(30, 5, qRgb(0, 0, 255)));
    TBitmap* drawn_on = nullptr;
    // The handler runs while the panel paints, after the pictures are in the bitmap, so what it
    // draws covers them.
    panel.OnDraw = [&](QObject* sender, TBitmap* back) {
        EXPECT_EQ(sender, &panel);
        drawn_on = back;
        // The right and bottom edges of Rect are exclusive, so this fills columns 50 and 51 and
        // rows 30 and 31.
        back->Canvas()->FillRect(Rect(50, 30, 52, 32), clLime);
    };
    const QImage img = painted(panel);
    ASSERT_NE(drawn_on, nullptr);
    EXPECT_EQ(drawn_on->Width(), 120);
    EXPECT_EQ(img.pixel(110, 0), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(119, 19), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(109, 0), qRgb(109, 0, 0xC8));
    EXPECT_EQ(img.pixel(119, 20), qRgb(119, 20, 0xC8));
    EXPECT_EQ(img.pixel(0, 55), qRgb(0, 0, 255));
    EXPECT_EQ(img.pixel(29, 59), qRgb(0, 0, 255));
    EXPECT_EQ(img.pixel(0, 54), qRgb(0, 54, 0xC8));
    EXPECT_EQ(img.pixel(51, 31), qRgb(0, 255, 0));

    // An empty picture drops the copy: the next paint shows the colour there.
    panel.SetBackPictureRight(TPicture());
    panel.SetBackPicture(TPicture());
    const QImage after = painted(panel);
    EXPECT_EQ(after.pixel(115, 5), rgb(FILL));
    EXPECT_EQ(after.pixel(60, 10), rgb(FILL));
    // The bottom picture was not touched, so clearing the other two must leave it in place.
    EXPECT_EQ(after.pixel(10, 57), qRgb(0, 0, 255));
}

TEST(ObjPanel, PngAlphaIsKeptAndCopiedUnblended)
{
    // Through the PNG writer and reader, as the program's own pictures come.
    QImage src(8, 8, QImage::Format_ARGB32);
    src.fill(qRgba(10, 200, 30, 128));
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    ASSERT_TRUE(src.save(&buf, "PNG"));
    TPicture pic;
    ASSERT_TRUE(pic.LoadFromData(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())));
    EXPECT_TRUE(pic.IsPng());

    TObjPanel panel;
    panel.resize(20, 20);
    panel.SetColor(clWhite);
    panel.SetBackPicture(pic);
    // -1 cannot come from a byte, so a handler that was not called would fail the check.
    int alpha = -1;
    // Each pixel takes four bytes with alpha last, so this reads the alpha of the pixel at column
    // 3, row 3.
    panel.OnDraw = [&](QObject*, TBitmap* back) { alpha = back->ScanLine(3)[3 * 4 + 3]; };
    const QImage img = painted(panel);
    EXPECT_EQ(alpha, 128);
    // The picture's colour arrives at full strength. Blending at alpha 128 onto the white panel
    // would have given a red of about 132 instead of 10.
    EXPECT_EQ(img.pixel(3, 3), qRgb(10, 200, 30));
    EXPECT_EQ(img.pixel(12, 12), qRgb(255, 255, 255));

    // A plain edge copy of the same PNG is blended onto white and opaque.
    panel.SetBackPicture(TPicture());
    panel.SetBackPictureRight(pic);
    // The 8-pixel picture now covers columns 12 to 19 of the 20-pixel panel, so column 15 lies
    // inside it.
    panel.OnDraw = [&](QObject*, TBitmap* back) { alpha = back->ScanLine(3)[15 * 4 + 3]; };
    const QImage edge = painted(panel);
    EXPECT_EQ(alpha, 255);
    const QRgb p = edge.pixel(15, 3);
    // This is the usual blend with alpha 128 over white: red comes to 132 and green to 227. The
    // tolerance of 2 leaves room for rounding in the blend.
    EXPECT_NEAR(qRed(p), (10 * 128 + 255 * 127) / 255, 2);
    EXPECT_NEAR(qGreen(p), (200 * 128 + 255 * 127) / 255, 2);

    TPicture bad;
    // The bytes begin like a PNG but break off, so the start alone must not be enough for success;
    // the picture also has to stay empty after the failure.
    const uint8_t junk[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
    EXPECT_FALSE(bad.LoadFromData(junk, sizeof junk));
    EXPECT_TRUE(bad.Empty());
    EXPECT_FALSE(bad.LoadFromFile("/nonexistent/picture.png"));
}

TEST(ObjPanel, BackBitmapIsNoLargerThanTheScreen)
{
    TObjPanel panel;
    const QSize screen = panel.screen()->size();
    // The panel is made larger than the screen in both directions, so both dimensions of the
    // bitmap have to be cut.
    panel.resize(screen.width() + 200, screen.height() + 100);
    panel.SetColor(FILL);
    panel.SetBackPicture(solid_picture(screen.width() + 200, 4, qRgb(1, 2, 3)));
    QSize back;
    panel.OnDraw = [&](QObject*, TBitmap* b) { back = QSize(b->Width(), b->Height()); };
    const QImage img = painted(panel);
    EXPECT_EQ(back, screen);
    // The picture reaches past the right screen edge, so the bitmap's last column must still show
    // it. It is 4 rows high, which leaves the bottom corner in the panel's colour.
    EXPECT_EQ(img.pixel(screen.width() - 1, 0), qRgb(1, 2, 3));
    EXPECT_EQ(img.pixel(screen.width() - 1, screen.height() - 1), rgb(FILL));
}

TEST(ObjPanel, DragScrollsTheBackgroundAndTheChildren)
{
    // The offset may run from panel size minus picture size up to 0: 200 - 300 = -100 across and
    // 100 - 180 = -80 down. For the 50-pixel picture the lower end is 200 - 50 = 150, above 0, and
    // it wins, so even a small drag to the left moves the picture to 150. Movement along the other
    // axis is dropped, as with the 7 in the first case.
    struct Case
    {
        TBackAlign Align;
        QSize Picture;
        QPoint Drag;     // from the press at (100, 30)
        TPoint Expected; // scroll offset
    } const cases[] = {
        {baScrollH, {300, 60}, {-40, 7}, {-40, 0}},
        {baScrollH, {300, 60}, {-500, 0}, {-100, 0}}, // stops with the picture's right edge on the panel's
        {baScrollH, {300, 60}, {50, 0}, {0, 0}},      // never above 0
        {baScrollH, {50, 60}, {-10, 0}, {150, 0}},    // a narrow picture ends right-aligned
        {baScrollV, {200, 180}, {3, -25}, {0, -25}},
        {baScrollV, {200, 180}, {0, -500}, {0, -80}},
        {baLeft, {300, 180}, {-40, -40}, {0, 0}}, // other modes do not scroll
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.Align) << " " << c.Drag.x() << "," << c.Drag.y());
        TObjPanel panel;
        panel.resize(200, 100);
        panel.SetBackAlign(c.Align);
        panel.SetBackPicture(coded_picture(c.Picture.width(), c.Picture.height()));
        // The child is declared after the panel and so is destroyed first, taking itself off the
        // panel's child list. In the reverse order the panel would delete an object that lives on
        // the stack.
        QWidget child(&panel);
        child.setGeometry(10, 5, 20, 20);
        const QPoint press(100, 30);
        QTest::mousePress(&panel, Qt::LeftButton, {}, press);
        QTest::mouseMove(&panel, press + c.Drag);
        QTest::mouseRelease(&panel, Qt::LeftButton, {}, press + c.Drag);
        EXPECT_EQ(panel.ScrollOffset(), c.Expected);
        // Children move by the same clamped offset as the picture, not by the raw mouse distance.
        EXPECT_EQ(child.pos(), QPoint(10 + c.Expected.X, 5 + c.Expected.Y));
        // At an offset of 150 the picture starts to the right of column 50, so the sampled pixel
        // would not belong to it.
        if (c.Expected.X <= 0 && c.Expected.Y <= 0) {
            const QImage img = painted(panel);
            // The panel pixel shows the picture pixel at its position minus the offset: with -40
            // across, column 50 shows column 90.
            EXPECT_EQ(img.pixel(50, 50), qRgb(50 - c.Expected.X, 50 - c.Expected.Y, 0xC8));
        }
    }
}

TEST(ObjPanel, SecondDragStartsFromTheOffsetAndTheFirstChildSnapshot)
{
    TObjPanel panel;
    panel.resize(200, 100);
    panel.SetBackAlign(baScrollH);
    panel.SetBackPicture(coded_picture(400, 100));
    QWidget first(&panel);
    first.move(10, 5);
    // This first press records where the children stand, before anything has scrolled.
    QTest::mousePress(&panel, Qt::LeftButton, {}, QPoint(100, 50));
    QTest::mouseMove(&panel, QPoint(70, 50));
    QTest::mouseRelease(&panel, Qt::LeftButton, {}, QPoint(70, 50));
    QWidget later(&panel); // made after the first press: not part of the snapshot
    later.move(40, 40);
    QTest::mousePress(&panel, Qt::LeftButton, {}, QPoint(100, 50));
    QTest::mouseMove(&panel, QPoint(80, 50));
    // The drags add up: 70 - 100 = -30 and then 80 - 100 = -20. The lower limit is 200 - 400 =
    // -200, so no clamping takes part.
    EXPECT_EQ(panel.ScrollOffset(), Point(-50, 0));
    // The position is the recorded one plus the whole offset, 10 - 50 = -40. Recording again at
    // the second press would start from -20 and, with the same sum, end at -70.
    EXPECT_EQ(first.pos(), QPoint(-40, 5));
    EXPECT_EQ(later.pos(), QPoint(40, 40));
    QTest::mouseRelease(&panel, Qt::LeftButton, {}, QPoint(80, 50));
}

TEST(ObjPanel, MouseEventsReachTheHandlers)
{
    TObjPanel panel;
    panel.resize(100, 41);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    std::vector<std::string> seen;
    panel.OnMouseDown = [&](QObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        EXPECT_EQ(s, &panel);
        // The button is written as its number, 0 for left and 1 for right, and the shift state
        // adds the words for a double click and the Ctrl key.
        seen.push_back("down " + std::to_string(b) + " " + std::to_string(x) + "," + std::to_string(y) +
                       ((sh & ssDouble) ? " double" : "") + ((sh & ssCtrl) ? " ctrl" : ""));
    };
    panel.OnMouseMove = [&](QObject*, TShiftState, int x, int y) {
        seen.push_back("move " + std::to_string(x) + "," + std::to_string(y));
    };
    panel.OnMouseUp = [&](QObject*, TMouseButton b, TShiftState, int x, int y) {
        seen.push_back("up " + std::to_string(b) + " " + std::to_string(x) + "," + std::to_string(y));
    };
    int resized = 0;
    // The handler is attached after the window is shown, so resizes during showing are not counted
    // and the single resize below must give exactly 1.
    panel.OnResize = [&](QObject*) { ++resized; };
    QTest::mousePress(&panel, Qt::LeftButton, Qt::ControlModifier, QPoint(5, 6));
    QTest::mouseMove(&panel, QPoint(7, 8));
    QTest::mouseRelease(&panel, Qt::LeftButton, {}, QPoint(7, 8));
    // A double click reaches OnMouseDown as a press with ssDouble set; the panel has no separate
    // handler for it in this test.
    QTest::mouseDClick(&panel, Qt::RightButton, {}, QPoint(9, 9));
    panel.resize(120, 41);
    const std::vector<std::string> expected = {
        "down 0 5,6 ctrl",
        "move 7,8",
        "up 0 7,8",
        "down 1 9,9 double",
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(resized, 1);
}

TEST(ObjPanel, AlignDocksPanelsInTheirParent)
{
    QWidget form;
    form.resize(300, 200);
    // The panels are allocated with new because their parent deletes them; none may be deleted
    // here as well.
    auto* top = new TObjPanel(&form);
    // Docking keeps the thickness across the docked edge and replaces the rest: the height of 41
    // stays, while the width of 10 grows to that of the form.
    top->resize(10, 41);
    top->SetAlign(alTop);
    auto* bottom = new TObjPanel(&form);
    bottom->resize(10, 20);
    bottom->SetAlign(alBottom);
    auto* left = new TObjPanel(&form);
    left->resize(50, 10);
    left->SetAlign(alLeft);
    auto* client = new TObjPanel(&form);
    client->SetAlign(alClient);
    auto* loose = new TObjPanel(&form);
    loose->setGeometry(7, 7, 5, 5);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(top->geometry(), QRect(0, 0, 300, 41));
    EXPECT_EQ(bottom->geometry(), QRect(0, 180, 300, 20));
    // Top and bottom are placed first over the full width. The left panel gets the height between
    // them, 200 - 41 - 20 = 139, and the client panel takes what remains beside it.
    EXPECT_EQ(left->geometry(), QRect(0, 41, 50, 139));
    EXPECT_EQ(client->geometry(), QRect(50, 41, 250, 139));
    EXPECT_EQ(loose->geometry(), QRect(7, 7, 5, 5));

    form.resize(400, 300);
    // The geometry is read straight after the resize, so docking has to happen within that call
    // and may not be put off to a later event.
    EXPECT_EQ(top->geometry(), QRect(0, 0, 400, 41));
    EXPECT_EQ(client->geometry(), QRect(50, 41, 350, 239));
    top->hide();
    // A hidden panel gives up its room: the client panel moves up to row 0 and gains the 41 rows.
    EXPECT_EQ(client->geometry(), QRect(50, 0, 350, 280));
    top->show();
    left->SetAlign(alNone);
    // Without its docking the left panel no longer reserves its 50 columns, and the client panel
    // spreads over the full width.
    EXPECT_EQ(client->geometry(), QRect(0, 41, 400, 239));
    EXPECT_EQ(client->Align(), alClient);

    QWidget other;
    other.resize(100, 50);
    other.show();
    // The new parent now owns the panel and deletes it. Qt hides a widget when its parent changes,
    // so the panel must dock into the new parent without having been shown there.
    client->setParent(&other);
    EXPECT_EQ(client->geometry(), QRect(0, 0, 100, 50));
}

TEST(ObjPanel, TopBarPicturesAreBuiltIn)
{
    TObjPanel panel; // makes the unit's resources available
    // Names that start with ":/" are Qt resources, and LoadFromFile has to read them just like
    // files on disk.
    for (const char* name : {":/Panel/OP_Top_Back.png", ":/Panel/OP_Top_Right.png"}) {
        SCOPED_TRACE(name);
        TPicture p;
        ASSERT_TRUE(p.LoadFromFile(name));
        EXPECT_TRUE(p.IsPng());
        EXPECT_EQ(p.Height(), 41);
    }
}

// A panel made while its pictures are decoded on a worker takes each decoded picture once (waiting for it
// when it is under way); a later load reads the file again, and a file that cannot be read stays a failure.
TEST(ObjPanel, PreloadedPicturesAreTakenOnceEach)
{
    QTemporaryDir dir;
    const String file = dir.filePath("back.png").toStdString();
    // A failed ASSERT inside the lambda leaves the lambda alone, and the test itself goes on.
    auto write = [&](QRgb c) {
        QImage img(1200, 300, QImage::Format_RGB32);
        img.fill(c);
        ASSERT_TRUE(img.save(QString::fromStdString(file), "PNG"));
    };
    write(qRgb(10, 200, 30));
    const String missing = dir.filePath("missing.png").toStdString();
    // The list mixes a file, a built-in resource and a path that does not exist, so one failing
    // entry must not keep the others from being decoded.
    std::future<void> preload = TObjPanel::Pictures_Preload({file, ":/Panel/OP_Top_Back.png", missing});

    TPicture first;
    ASSERT_TRUE(first.LoadFromFile(file)); // while the worker may still be decoding it
    EXPECT_TRUE(first.IsPng());
    EXPECT_EQ(first.Graphic().pixel(600, 150), qRgb(10, 200, 30));
    TPicture bar;
    ASSERT_TRUE(bar.LoadFromFile(":/Panel/OP_Top_Back.png"));
    EXPECT_EQ(bar.Height(), 41);
    TPicture none;
    // The failed preload must come out as an ordinary false with an empty picture, not as an
    // exception.
    EXPECT_FALSE(none.LoadFromFile(missing));
    EXPECT_TRUE(none.Empty());
    // get() waits for the worker and passes on any exception it raised. It has to come before the
    // file is written again, or the worker might still be reading it.
    preload.get();

    // The second colour differs from the first, so an old decoded copy would show up as green.
    write(qRgb(250, 0, 0));
    TPicture again;
    ASSERT_TRUE(again.LoadFromFile(file));
    EXPECT_EQ(again.Graphic().pixel(600, 150), qRgb(250, 0, 0)) << "a preloaded picture answered twice";
}

TEST(ObjPanel, DragOverDecidesAndDropReachesTheHandler)
{
    TObjPanel panel;
    panel.resize(100, 50);
    QMimeData data;
    data.setText(QStringLiteral("CompName:Img"));
    {
        // The event is sent straight to the panel, without a real drag; the block keeps its name
        // free for the second enter event.
        QDragEnterEvent enter(QPoint(5, 6), Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&panel, &enter);
        EXPECT_FALSE(enter.isAccepted()); // nobody listens: the panel refuses the drag
    }
    std::vector<std::string> seen;
    panel.OnDragOver = [&](QObject*, QObject*, int x, int y, TDragState st, bool& accept) {
        seen.push_back("over " + std::to_string(st) + " " + std::to_string(x) + "," + std::to_string(y));
        // The handler's answer decides: x = 5 is accepted and x = 70 is refused.
        accept = x < 50;
    };
    panel.OnDragDrop = [&](QObject*, QObject*, int x, int y) {
        seen.push_back("drop " + std::to_string(x) + "," + std::to_string(y));
    };
    QDragEnterEvent enter(QPoint(5, 6), Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&panel, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent refused(QPoint(70, 6), Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&panel, &refused);
    EXPECT_FALSE(refused.isAccepted());
    // The drop is also sent directly, so it reaches OnDragDrop although the last move was refused,
    // and OnDragOver is not asked again before it.
    QDropEvent drop(QPointF(20, 30), Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&panel, &drop);
    // State 0 comes from the enter event and state 2 from the move.
    const std::vector<std::string> expected = {"over 0 5,6", "over 2 70,6", "drop 20,30"};
    EXPECT_EQ(seen, expected);
}
