// File drops from the file manager: real drop events carrying a text/uri-list of files the test wrote,
// the extension filter without case, the bad entries a drop may hold, and the drag objects the program's
// own drags carry.
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <fstream>

#include <unistd.h>
#include <vector>

#include "DragDrop.h"
#include "Name_Cases.h"
#include "Pixel_Fixtures.h"
#include "VCL_DragDropImg.h"

namespace {

// A control that accepts every drag by itself and counts the drops that reach its own handler. A
// count of 0 after a drop shows that the component took the event before the control saw it.
class Target : public QWidget
{
public:
    int own_drops = 0;

protected:
    void dragEnterEvent(QDragEnterEvent* e) override { e->acceptProposedAction(); }
    void dropEvent(QDropEvent*) override { ++own_drops; }
};

// Records what the component reports. Each file drop adds one entry to points, files, names and
// ids, so the same index in all four belongs to the same drop.
struct Drop
{
    std::vector<TPoint> points;
    std::vector<std::vector<String>> files;
    std::vector<String> names;
    std::vector<int> ids;
    std::vector<String> debug;
    void attach(TDragDropImg& d)
    {
        // The handlers hold this object's address, so the log must not be moved and must still
        // exist whenever a drop arrives.
        d.OnDropFile = [this](TPoint p, TStringList& f, const String& n, int id) {
            points.push_back(p);
            files.push_back(f.Strings);
            names.push_back(n);
            ids.push_back(id);
        };
        d.OnDebug = [this](const String& m) { debug.push_back(m); };
    }
};

class DragDropImg : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        target.resize(200, 150);
        target.show();
    }
    String make_file(const QString& name)
    {
        const QString path = dir.filePath(name);
        // The temporary stream closes at the end of the statement, so the file is complete on disk
        // before a drop names it. The folder in a name such as x.png/readme.txt has to exist
        // already.
        std::ofstream(path.toStdString()) << "x";
        return path.toStdString();
    }
    // As the file managers write it: the paths' bytes percent-escaped.
    QMimeData* uri_list(const std::vector<String>& paths)
    {
        // The caller owns the result; the tests put it in a unique_ptr, as the drop events only
        // borrow it.
        auto* data = new QMimeData;
        Set_Local_Files(data, paths);
        return data;
    }
    // Enter, move and drop at pos as the window system delivers them; true when the enter was accepted.
    bool drop(QMimeData* data, QPoint pos = QPoint(30, 40))
    {
        QDragEnterEvent enter(pos, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        // sendEvent returns after the event has been handled, so the enter's answer can be read at
        // the end.
        QApplication::sendEvent(&target, &enter);
        QDragMoveEvent move(pos, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &move);
        // The drop is sent even when the enter was refused, so a test of a refusal also checks
        // that a forced drop reports nothing.
        QDropEvent dropped(pos, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &dropped);
        return enter.isAccepted();
    }
    QTemporaryDir dir;
    // Declared after dir, this takes dir's path when built and is destroyed first, while the
    // temporary folder still exists.
    Name_Cases_Cleanup dir_cleanup{dir.path().toStdString()};
    Target target;
};

} // namespace

TEST_F(DragDropImg, DropTakesOnlyExistingFilesWithAListedExtensionEachOnce)
{
    TDragDropImg d;
    TStringList filter;
    // The filter is in capitals while the files below use .jpg, .PNG and .JPG, so a match must
    // ignore case.
    filter.Add(".JPG");
    filter.Add(".PNG");
    d.SetFilterEXT(filter);
    Drop log;
    log.attach(d);
    d.Drop_Register(&target);
    const String korean = make_file(QString::fromUtf8("여름 휴가 사진 01.jpg"));
    const String upper = make_file(QStringLiteral("SCAN 2.PNG"));
    const String text = make_file(QStringLiteral("notes.txt"));
    // An extension that merely starts with a listed one must not match.
    const String longer = make_file(QStringLiteral("photo.jpgx"));
    QDir(dir.path()).mkdir(QStringLiteral("album.jpg")); // a folder
    const String folder = dir.filePath(QStringLiteral("album.jpg")).toStdString();
    const String missing = dir.filePath(QStringLiteral("gone.jpg")).toStdString();
    QDir(dir.path()).mkdir(QStringLiteral("x.png"));
    const String inside = make_file(QStringLiteral("x.png/readme.txt")); // a listed name only in the folder

    // Links: one named like a picture that leads to the text file, one that leads nowhere, one to a picture.
    const String to_text = dir.filePath(QStringLiteral("alias.jpg")).toStdString();
    QFile::link(QString::fromStdString(text), QString::fromStdString(to_text));
    const String dangling = dir.filePath(QStringLiteral("dangling.jpg")).toStdString();
    QFile::link(QString::fromStdString(missing), QString::fromStdString(dangling));
    const String to_picture = dir.filePath(QStringLiteral("link.JPG")).toStdString();
    QFile::link(QString::fromStdString(korean), QString::fromStdString(to_picture));

    std::unique_ptr<QMimeData> data(
        uri_list({korean, text, folder, upper, missing, longer, inside, to_text, dangling, to_picture}));
    data->setText(QStringLiteral("not a file list")); // a drop may carry other formats beside
    EXPECT_TRUE(drop(data.get()));
    ASSERT_EQ(log.files.size(), 1u);
    // The files keep the order of the list, and a link is reported under its own path, not that of
    // the picture it leads to.
    EXPECT_EQ(log.files[0], (std::vector<String>{korean, upper, to_picture}));
    // The component reports the drop point in screen coordinates, while the event carries (30, 40)
    // relative to the control.
    const QPoint screen = target.mapToGlobal(QPoint(30, 40));
    EXPECT_EQ(log.points[0], Point(screen.x(), screen.y()));
    EXPECT_EQ(log.debug, (std::vector<String>{"Drop"}));
    EXPECT_EQ(target.own_drops, 0); // the drop acted once, in the component
}

// Every name of the table arrives with the bytes it has on disk, whether or not it is UTF-8, and a link of
// such a name is judged by the file it leads to.
TEST_F(DragDropImg, DroppedNamesArriveByTheirBytes)
{
    TDragDropImg d;
    Drop log;
    log.attach(d);
    d.Drop_Register(&target);
    std::vector<String> sent, want;
    for (const Name_Case& c : Name_Cases()) {
        const String photo = Name_Case_Path(dir.path().toStdString(), c, ".jpg");
        ASSERT_TRUE(std::ofstream(photo) << "x") << c.Label;
        const String link = Name_Case_Path(dir.path().toStdString(), c, " link.bmp");
        // symlink takes the path's bytes as they are, where a path held in a QString would first
        // go through a conversion.
        ASSERT_EQ(::symlink(photo.c_str(), link.c_str()), 0) << c.Label;
        // The third name has a listed extension but no file behind it, so each case sends three
        // names and expects two back.
        sent.insert(sent.end(), {photo, link, photo + ".missing.jpg"});
        want.insert(want.end(), {photo, link});
    }
    std::unique_ptr<QMimeData> data(uri_list(sent));
    EXPECT_TRUE(drop(data.get()));
    ASSERT_EQ(log.files.size(), 1u);
    EXPECT_EQ(log.files[0], want);
}

TEST_F(DragDropImg, DragWithoutAcceptedFilesIsRefusedAndRaisesNothing)
{
    TDragDropImg d; // default filter .JPG, .BMP
    Drop log;
    log.attach(d);
    d.Drop_Register(&target);
    const String text = make_file(QStringLiteral("a.txt"));
    std::unique_ptr<QMimeData> files(
        uri_list({text, dir.filePath(QStringLiteral("missing.bmp")).toStdString()}));
    EXPECT_FALSE(drop(files.get()));
    auto* plain = new QMimeData;
    // Plain text that looks like the path of a picture is not a file list and must not be taken
    // for one.
    plain->setText(QStringLiteral("/tmp/a.jpg"));
    std::unique_ptr<QMimeData> no_list(plain);
    EXPECT_FALSE(drop(no_list.get()));
    EXPECT_TRUE(log.files.empty());
    // The refused drops must not even leave the "Drop" message that an accepted one writes.
    EXPECT_TRUE(log.debug.empty());
}

TEST_F(DragDropImg, EmptyFilterTakesEveryFile)
{
    TDragDropImg d;
    // Setting an empty list replaces the default filter, so even a name without an extension
    // passes.
    d.SetFilterEXT(TStringList());
    Drop log;
    log.attach(d);
    d.Drop_Register(&target);
    const String a = make_file(QStringLiteral("a.txt"));
    const String b = make_file(QStringLiteral("noextension"));
    std::unique_ptr<QMimeData> data(uri_list({a, b}));
    EXPECT_TRUE(drop(data.get()));
    ASSERT_EQ(log.files.size(), 1u);
    EXPECT_EQ(log.files[0], (std::vector<String>{a, b}));
}

TEST_F(DragDropImg, TenThousandNamesAtOnceKeepOnlyTheMatchingFiles)
{
    TDragDropImg d;
    Drop log;
    log.attach(d);
    d.Drop_Register(&target);
    std::vector<String> names;
    std::vector<String> want;
    for (int i = 0; i < 10000; ++i) {
        // Only the ten names at 0, 1000, up to 9000 have a file. The rest also end in .jpg, so the
        // check for existence alone must drop them.
        if (i % 1000 == 0) {
            want.push_back(make_file(QStringLiteral("p%1.Jpg").arg(i)));
            names.push_back(want.back());
        } else {
            names.push_back(dir.filePath(QStringLiteral("absent%1.jpg").arg(i)).toStdString());
        }
    }
    std::unique_ptr<QMimeData> data(uri_list(names));
    EXPECT_TRUE(drop(data.get()));
    // However long the list, it arrives as one event.
    ASSERT_EQ(log.files.size(), 1u);
    EXPECT_EQ(log.files[0], want);
}

TEST_F(DragDropImg, RegisteringFollowsOneControlAndGivesItBack)
{
    const String file = make_file(QStringLiteral("a.jpg"));
    Target other;
    other.resize(50, 50);
    // The log is declared outside the block so that it outlives the component that writes to it.
    Drop log;
    {
        TDragDropImg d;
        log.attach(d);
        EXPECT_FALSE(target.acceptDrops());
        d.Drop_Register(&target);
        d.Drop_Register(&target); // twice: nothing changes
        EXPECT_TRUE(target.acceptDrops());
        d.Drop_Register(&other);
        // Moving to another control must switch drops off again on the first, which had them off
        // before.
        EXPECT_FALSE(target.acceptDrops());
        std::unique_ptr<QMimeData> data(uri_list({file}));
        drop(data.get());
        // The event was sent to the old control directly, so an empty log shows that the component
        // no longer watches it.
        EXPECT_TRUE(log.files.empty());
        d.Drop_Register(nullptr);
        EXPECT_FALSE(other.acceptDrops());
        // Registering again gives the destructor a control to give back at the end of the block.
        d.Drop_Register(&target);
    }
    // The component is gone: the control is given back.
    EXPECT_FALSE(target.acceptDrops());
}

TEST_F(DragDropImg, DragSourceCarriesThePictureTextAndSourceOfTheNextDrop)
{
    TDragDropImg d;
    Drop log;
    log.attach(d);
    d.Drop_Register(&target);
    TBitmap pic;
    // White background (the bottom-left pixel, so transparent), a red block.
    make(pic, 100, 40, [](int x, int) { return x >= 40 && x < 60 ? 0xFFFF0000u : 0xFFFFFFFFu; });
    TStringList files;
    files.Add("/photos/first.jpg");
    files.Add("/photos/second.jpg");
    TDragDropImgSrc* src = d.DragSource_Create(&target, "CompName:Img", 7, &pic, Point(10, 10), &files, 0);
    ASSERT_NE(src, nullptr);
    // The drag text is the first name of the file list; without a list, as further down, it
    // becomes empty.
    EXPECT_EQ(d.Get_DragText(), "/photos/first.jpg");
    // A fit width of 0 leaves the picture at its own size.
    EXPECT_TRUE(same(src->Picture, pic));
    QImage image;
    QPoint hot;
    ASSERT_TRUE(src->GetDragImage(image, hot));
    EXPECT_EQ(hot, QPoint(10, 10));
    // (5, 5) is white background and so fully transparent, while (50, 5) lies in the red block,
    // columns 40 to 59.
    EXPECT_EQ(qAlpha(image.pixel(5, 5)), 0);
    EXPECT_EQ(image.pixel(50, 5), 0xFFFF0000u);
    d.SetShowDragImage(false);
    // A drag object created earlier obeys the new setting too, since it is looked up when the
    // image is asked for.
    EXPECT_FALSE(src->GetDragImage(image, hot));

    TDragDropImgSrc* fitted = d.DragSource_Create(&target, "Other", 3, &pic, Point(0, 0), nullptr, 50);
    EXPECT_EQ(fitted->Picture.Width(), 50);
    // The height follows the width in proportion: 40 x 50 / 100 = 20.
    EXPECT_EQ(fitted->Picture.Height(), 20);
    EXPECT_EQ(d.Get_DragText(), "");
    // The source name and number travel with the next file drop.
    std::unique_ptr<QMimeData> data(uri_list({make_file(QStringLiteral("z.bmp"))}));
    drop(data.get());
    ASSERT_EQ(log.names.size(), 1u);
    // The second DragSource_Create replaced the name and number of the first, "CompName:Img" and
    // 7.
    EXPECT_EQ(log.names[0], "Other");
    EXPECT_EQ(log.ids[0], 3);
}

TEST(DragDropFit, BilinearFitInFifteenBitFixedPoint)
{
    TBitmap src;
    src.SetPixelFormat(pf24bit);
    src.SetSize(2, 1);
    uint8_t* p = src.ScanLine(0);
    // One black and one white pixel, three bytes each.
    const uint8_t bytes[6] = {0, 0, 0, 255, 255, 255};
    std::copy(bytes, bytes + 6, p);
    TBitmap dst;
    DragDrop_Fit_Picture(src, 4, dst);
    ASSERT_EQ(dst.Width(), 4);
    // The height keeps the proportion: 1 x 4 / 2 = 2, so both rows come from the single source
    // row.
    ASSERT_EQ(dst.Height(), 2);
    // The step is 8192, a quarter of a source pixel. Pixel 1 gives 255 x 8192 / 32768 = 63.75, cut
    // to 63, and pixel 3 gives 191.25, cut to 191, so full white is not reached.
    const int want[4] = {0, 63, 127, 191}; // step (2 - 1) x 32768 / 4 per pixel
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(dst.ScanLine(y)[x * 3 + 1], want[x]) << x << "," << y;
}
