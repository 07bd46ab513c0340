// Drops onto the real editor under offscreen: each kind of drag dropped on pages the tests build, the
// page-kind refusals, photos into the window under the point, several photos through the template layout
// and auto-fill, palette objects as frames or shapes, image clip-art and backgrounds fetched from a
// loopback server, designs opened by a drop, drags described by the palettes and the photo browser, one
// insert per drop whichever way it arrives, and files dropped from the desktop.
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "../components/NetTestSupport.h"
#include "Env_Keeper.h"

#include "Canvas_Test_Support.h"
#include "Editor_Test_Support.h"
#include "MessageBox.h"
#include "Unit_Editor.h"
#include "Unit_Editor_PhotoBrowser.h"
#include "VCL_DivIvivad_Base_Ops.h"
#include "VCL_DivIvivad_Base_Text.h"
#include "VCL_Lang.h"
#include "_xGraphics.h"

// Each test here builds a page, describes a drag and lets it go over the canvas, then reads back
// what the editor did. The fixture's page() blanks the document and clears the counters, drag()
// fills the editor's Drag_Info, and drop() calls the canvas's drop handler directly; other tests
// go through the drag component's OnDrop or through real Qt events instead. Results are read from
// four places: the active page's objects, the message boxes caught in shown, the refusal clips in
// sounds, and the count of undo reports. A loopback server stands for the resource host and also
// records each request, so a test can prove that nothing was fetched. The order matters: page()
// first, then frames, then drag(), then drop().
void drops_test_browser_load(TPhoto_Browser* Browser, const String& Folder);
void drops_test_browser_unselect(TPhoto_Browser* Browser);
void drops_test_browser_start_drag(TPhoto_Browser* Browser);

namespace {

using canvastest::box;
using canvastest::quad;

// Serves fixed bodies by path (404 for others) and keeps the request paths.
class FileServer
{
public:
    // The socket is listening and m_port is filled in before the thread starts, so base() gives a
    // usable address as soon as the object exists, and neither value needs the lock.
    FileServer()
    {
        m_fd = nettest::listen_loopback(8, m_port);
        m_thread = std::thread([this] { run(); });
    }
    ~FileServer()
    {
        // The flag is raised first because run() looks at it only once a round, after a poll that
        // waits at most 100 ms; the join then waits for that round to end.
        m_stop = true;
        shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
        m_thread.join();
    }
    // A second put() for the same path replaces the body. It may be called while the server is
    // running, which is why it takes the lock.
    void put(const std::string& path, const std::string& body)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_bodies[path] = body;
    }
    // Returns a copy made under the lock, so a test can look through it while the server thread
    // goes on recording.
    std::vector<std::string> paths()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_paths;
    }
    // There is no slash at the end: the paths passed to url() and put() begin with their own, and
    // both must be spelled the same for a body to be found.
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::string url(const std::string& path) const { return base() + path; }

private:
    void run()
    {
        while (!m_stop) {
            // The short timeout lets the loop see m_stop with no client about. A timeout (0) and
            // an error (-1) both lead back to the loop's test.
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 100) != 1)
                continue;
            const int c = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            const std::string got = nettest::read_request_head(c, 1000);
            // The path is the text between the first two spaces. For "GET /res/l3.qvr HTTP/1.1"
            // the spaces are at 3 and 15, so 11 characters are taken from position 4. A head
            // without a space gives an empty path, which is recorded like the rest.
            const size_t sp = got.find(' '), sp2 = got.find(' ', sp + 1);
            const std::string path = sp == std::string::npos ? "" : got.substr(sp + 1, sp2 - sp - 1);
            std::string body, status = "404 Not Found";
            {
                // The lock covers only the bookkeeping and is released before the reply is sent,
                // so a slow client cannot hold up put() or paths().
                std::lock_guard<std::mutex> g(m_lock);
                // Recorded before the lookup, so requests answered with 404 count too, and before
                // the reply, so a client that has its answer is already in paths().
                m_paths.push_back(path);
                auto it = m_bodies.find(path);
                if (it != m_bodies.end()) {
                    body = it->second;
                    status = "200 OK";
                }
            }
            // One request is served per connection. The length lets the client know the body is
            // whole, and the close header tells it not to reuse the socket closed below.
            const std::string reply = "HTTP/1.1 " + status +
                                      "\r\nContent-Length: " + std::to_string(body.size()) +
                                      "\r\nConnection: close\r\n\r\n" + body;
            // Without MSG_NOSIGNAL, a client that has already hung up could raise SIGPIPE and end
            // the whole test process.
            send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            close(c);
        }
    }

    int m_fd = -1;
    int m_port = 0;
    // Written by the destructor's thread and read by the server's thread without the lock, hence
    // atomic.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    // Guards m_bodies and m_paths, the two members that the test and the server thread both use
    // while the server runs.
    std::mutex m_lock;
    std::map<std::string, std::string> m_bodies;
    std::vector<std::string> m_paths;
};

// Reads the file as raw bytes, with no newline translation, so that layouts and pictures are
// served unchanged. A file that cannot be opened yields an empty string.
std::string read_all(const String& f)
{
    std::ifstream in(f, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

constexpr uint8_t Refusal_Clip = 5; // the clip of the canvas's refusal sound

// A message box the editor tried to show, kept as UTF-8 so the tests can compare it with plain
// literals.
struct Shown
{
    String Caption, Text;
};

// Fixture with a live, visible editor on a one-page document. The handlers set up here only
// record; every check is made in the tests, after the drop has returned.
class Drops : public editortest::EditorTest
{
protected:
    void SetUp() override
    {
        // Every message box is recorded and answered with OK at once, so no test waits for a user.
        // The wrapper leaves SetUp if the start fails, before the form is used.
        ASSERT_NO_FATAL_FAILURE(start([this](const TMsgBoxCall& c) {
            shown.push_back({QString::fromStdU16String(c.Caption).toStdString(),
                             QString::fromStdU16String(c.Text).toStdString()});
            return IDOK;
        }));
        // Layouts for a drop of several photos are requested from this test's own server, where
        // each request shows up in paths().
        setenv("QN_TEMPLATE_LAYOUT_SERVER", server.base().c_str(), 1);
        make_form(false);
        // The drops' refusals are heard, so the canvas keeps its sounds from the start.
        ed->OV->SoundEffect = true;
        // Temp, BackGround and Photo receive the editor's downloads; src holds the pictures for
        // the browser drag test.
        folders({"Temp", "BackGround", "Photo", "Order", "src"});
        ed->show();
        ed->FormActivate();
        QApplication::setActiveWindow(ed.get());
        // The canvas has sounds of its own for insertions; the drops' refusals are what is listened for.
        ed->OV->OnSoundClip = [this](uint8_t clip) {
            if (clip == Refusal_Clip)
                sounds.push_back(clip);
        };
        // The handler already installed is copied before the assignment below replaces it, and is
        // called after the counting, so the editor still gets its own undo reports.
        auto menu = ed->OV->OnUndoRedo;
        ed->OV->OnUndoRedo = [this, menu](QObject* s, int32_t u, int32_t r) {
            ++undo_reports;
            if (menu)
                menu(s, u, r);
        };
        // Comes last, so that whatever showing and activating the form reported is cleared before
        // the test body starts.
        page(ppaPageSingle);
    }
    void TearDown() override
    {
        // The variable is removed only after the base has torn down. The server is a member and
        // lives until the fixture itself is destroyed, so it is still up here.
        EditorTest::TearDown();
        unsetenv("QN_TEMPLATE_LAYOUT_SERVER");
    }

    // One page of 6 x 4 inches at 100 dpi, shown on the canvas.
    void page(TPxPageAttr kind)
    {
        editortest::blank_pages(1, kind);
        Doc_Current->Pages[0].Name.Set("P0");
        ed->OV->Page_Show(0, false, 1);
        // The view is painted by hand, without waiting for a paint event. at() and the tests that
        // read Rendered take their positions from this view.
        ed->OV->Paint_View(ed->OV->View());
        // Cleared after the page is built, so reports from building it are not counted. Other
        // state stays: FloatingBmp, the chosen category and the server's list of requests carry
        // over from one page to the next.
        sounds.clear();
        shown.clear();
        undo_reports = 0;
    }
    // Looked up anew at each call, so it follows a change of the active page made by a drop.
    static TPxPage& pg() { return Doc_Current->Pages[Doc_Current->Info.ActivePage]; }
    // Frames of the page whose window holds a photo.
    static int photos_placed()
    {
        int n = 0;
        // An ImgID of 0 is a real photo and a negative one means empty. Only window 0 is examined,
        // so photos in the further windows of a paImgM object are not counted.
        for (int i = 0; i < pg().ObjCount; ++i)
            n += pg().Objs[i].Include_Imgs && pg().Objs[i].PiPs[0].ImgID >= 0;
        return n;
    }
    // A photo frame: a shape that takes photos.
    static TPxObj& frame(TPxPage& p, float x0, float y0, float x1, float y1)
    {
        TPxObj& o = canvastest::add(p, paPoly1);
        box(o.Pts, x0, y0, x1, y1);
        // The outline alone would be a plain shape. The flag makes it take photos, and window 0
        // gets the same rectangle as the outline, in inches.
        o.Include_Imgs = 1;
        o.PiPs[0].Unit = unInch;
        o.PiPs[0].FrameQuad = quad(x0, y0, x1, y1);
        return o;
    }
    // Turns page inches into canvas pixels through the current view, so it has to be called after
    // page().
    QPoint at(float x, float y) const { return canvastest::at(ed->OV->View(), x, y); }
    String jpeg(const char* name, uint32_t rgb, int w = 120, int h = 90)
    {
        const String f = path(name);
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value. After a failed write the test goes on with a path to no good file.
        EXPECT_TRUE(canvastest::write_jpeg(f, rgb, w, h));
        return f;
    }
    // Writes the same record the palettes' start handlers write, but starts no drag in the drag
    // component. Kind, items, value and source are all set, so none of them is left from an
    // earlier drag.
    void drag(const char* kind, std::vector<String> items, int32_t value, const char* source_name = "",
              void* source = nullptr)
    {
        ed->Drag_Info.Kind = kind;
        ed->Drag_Info.Items = std::move(items);
        ed->Drag_Info.Value = value;
        ed->Drag_Info.SourceName = source_name;
        ed->Drag_Info.Source = source;
    }
    // Calls the handler directly and in step: when it returns, the outcome can be read. The point
    // is in canvas pixels.
    void drop(QPoint p) { ed->OVDragDrop(ed->OV, nullptr, p.x(), p.y()); }
    // A design of one page holding n photo frames in a row, saved to a file; the document is emptied after.
    std::string layout_bytes(int n)
    {
        editortest::blank_pages(1, ppaPageSingle);
        TPxPage& p = Doc_Current->Pages[0];
        // The frames share 5.5 inches and each fills 0.8 of its step. For n = 4 the step is 1.375,
        // the frames start at 0.25, 1.625, 3 and 4.375, and the last ends at 5.475, inside the 6
        // inch page.
        const float w = 5.5f / float(n);
        for (int i = 0; i < n; ++i)
            frame(p, 0.25f + i * w, 1, 0.25f + (i + 0.8f) * w, 3);
        const String f = path(("layout" + std::to_string(n) + ".qvr").c_str());
        EXPECT_TRUE(ed->OV->Doc_Save(f, nullptr, false, nullptr, 2));
        // The document is now blank again and the counters are zero. A test must therefore call
        // layout_bytes() before it builds its own page, or that page is lost.
        page(ppaPageSingle);
        return read_all(f);
    }
    // The platform's drop of data onto the canvas at a canvas point.
    void platform_drop(QMimeData* data, QPoint p)
    {
        // The enter event goes before the drop, as in a real drag. Both are delivered before
        // sendEvent returns, so the caller may destroy the data straight afterwards.
        QDragEnterEvent enter(p, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(ed->OV, &enter);
        QDropEvent dropped(QPointF(p), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(ed->OV, &dropped);
    }

    // Already listening when the fixture is constructed, so SetUp can put its address into the
    // environment.
    FileServer server;
    std::vector<Shown> shown;
    // Holds refusals only: the handler in SetUp drops the other clips.
    std::vector<uint8_t> sounds;
    // Counts calls of OnUndoRedo, whatever caused them. Zero after a drop shows that the drop left
    // no undo step.
    int undo_reports = 0;
};

// The shipped caps of the editor's downloads, by value: a layout 64 MiB, a dropped background or photo
// 256 MiB. The drop tests pass these constants by name, so a changed cap would pass them.
TEST(DropsSettings, ShippedDownloadCaps)
{
    // In bytes these are 67,108,864 and 268,435,456. The cast comes before the shift so that it is
    // done in 64 bits.
    EXPECT_EQ(Editor_Layout_Max_Bytes, int64_t(64) << 20);
    EXPECT_EQ(Editor_Picture_Max_Bytes, int64_t(256) << 20);
}

TEST(DropsSettings, TemplateLayoutAddressComesFromTheSettingWithAFixedPath)
{
    // Reading the setting makes the settings file; it is this test's own.
    EnvKeeper keep{"XDG_CONFIG_HOME", "QN_TEMPLATE_LAYOUT_SERVER"};
    QTemporaryDir config;
    setenv("XDG_CONFIG_HOME", config.path().toUtf8().constData(), 1);
    // The setting ends in a slash here, and the expected addresses still have just one before
    // template_layout.
    setenv("QN_TEMPLATE_LAYOUT_SERVER", "http://layouts.test:8080/", 1);
    TForm_Editor ed;
    // The name is p, the photo count in two digits, then 01, so 3 gives p0301. A count of 12 is
    // asked for as 10 and gives p1001.
    EXPECT_EQ(ed.Template_Layout_URL(3), "http://layouts.test:8080/template_layout/p0301.qvr");
    EXPECT_EQ(ed.Template_Layout_URL(12), "http://layouts.test:8080/template_layout/p1001.qvr");
    unsetenv("QN_TEMPLATE_LAYOUT_SERVER");
    const String d = ed.Template_Layout_URL(1);
    // Without the setting the host is the editor's own choice, so only the scheme and the fixed
    // 26-character tail are checked.
    EXPECT_EQ(d.substr(d.size() - 26), "/template_layout/p0101.qvr");
    EXPECT_EQ(d.rfind("http://", 0), 0u) << d;
}

TEST_F(Drops, CoverProductPageTakesNoDropAndOnlyShowsTheCoverMessage)
{
    const String photo = jpeg("a.jpg", 0x3366CC);
    struct Case
    {
        const char* Kind;
        std::vector<String> Items;
        int32_t Value;
    } cases[] = {{"Img", {photo}, 100},
                 {"ClipArt", {"URL"}, 1},
                 {"Page", {"x.qvr"}, 0},
                 {"BackGround", {server.url("/bg.jpg")}, 0},
                 {"Img", {photo, photo}, 100}};
    // Each case gets a fresh page, so the single message counted below belongs to that case and
    // not to the one before.
    for (const Case& c : cases) {
        page(ppaCoverProduct);
        drag(c.Kind, c.Items, c.Value);
        drop(at(3, 2));
        EXPECT_EQ(pg().ObjCount, 0) << c.Kind;
        // ASSERT, because the next lines read shown[0], which would not exist if no message had
        // come.
        ASSERT_EQ(shown.size(), 1u) << c.Kind;
        EXPECT_EQ(shown[0].Caption, "정보");
        EXPECT_EQ(shown[0].Text, "커버 수정/변경 기능을 사용하실 수 없습니다.\r\n기성 커버 제품은 디자인 "
                                 "변경/추가를 하실 수 없습니다.");
        EXPECT_TRUE(sounds.empty()) << c.Kind;
        EXPECT_EQ(undo_reports, 0) << c.Kind;
    }
    // A request for the background would be listed even though the server holds no such file, so
    // an empty list proves the refusal came before any download.
    EXPECT_TRUE(server.paths().empty());
}

TEST_F(Drops, EpiloguePageRefusesLayoutsWithSoundAndBackgroundsWithTheMessageAlone)
{
    for (TPxPageAttr kind : {ppaEndPageSingle, ppaEndPageDouble}) {
        page(kind);
        drag("Page", {server.url("/l.qvr")}, 0, "IL_07_Layout");
        drop(at(3, 2));
        // A refused layout gives both the sound and the message, while the refused background
        // below gives the message without the sound.
        EXPECT_EQ(sounds, std::vector<uint8_t>{Refusal_Clip});
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].Caption, "경고");
        EXPECT_EQ(shown[0].Text, "프롤로그/에필로그는 레이아웃 변경이 불가능합니다");

        // A new page clears the sound and the message of the layout drop, so what follows is the
        // background's alone.
        page(kind);
        drag("BackGround", {server.url("/bg.jpg")}, 0, "IL_12_BackGround");
        drop(at(3, 2));
        EXPECT_TRUE(sounds.empty());
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].Text, "프롤로그/에필로그는 배경 변경이 불가능합니다");
        EXPECT_EQ(pg().ObjCount, 0);
        EXPECT_EQ(undo_reports, 0);
    }
    EXPECT_TRUE(server.paths().empty()) << "nothing is fetched for a refused drop";
}

TEST_F(Drops, OnePhotoLandsInTheWindowUnderThePoint)
{
    TPxObj& f = canvastest::add(pg(), paImgM);
    // In this object the windows that take photos are numbered 1 to LastPiP, and window 0 carries
    // the quad of the whole image.
    f.LastPiP = 2;
    f.PiPs[0].Unit = unInch;
    f.PiPs[0].ImgQuad = quad(0.5f, 0.5f, 5.5f, 3.5f);
    for (int k = 1; k <= 2; ++k) {
        // Window 1 spans 0.7 to 2.9 inches across and window 2 spans 3.1 to 5.3, so the drop at
        // 4.2 falls in the second.
        const float x0 = k == 1 ? 0.7f : 3.1f;
        f.PiPs[k].Unit = unInch;
        f.PiPs[k].ImgID = -1;
        f.PiPs[k].FrameQuad = quad(x0, 0.7f, x0 + 2.2f, 3.3f);
    }
    ed->OV->Paint_View(ed->OV->View());
    drag("Img", {jpeg("a.jpg", 0xCC3366)}, 100);
    drop(at(4.2f, 2));
    EXPECT_GE(pg().Objs[0].PiPs[2].ImgID, 0) << "the window under the point takes the photo";
    EXPECT_LT(pg().Objs[0].PiPs[1].ImgID, 0);
    // The photo went into the existing object; no free image was added beside it.
    EXPECT_EQ(pg().ObjCount, 1);
    EXPECT_TRUE(ed->OV->DocModified);
    EXPECT_TRUE(ed->isEnabled());
    EXPECT_GE(undo_reports, 1);
    EXPECT_TRUE(sounds.empty());
}

TEST_F(Drops, OnePhotoBesideTheFramesIsAFreeImageOnlyWhenTheCanvasFloatsThem)
{
    for (bool floating : {true, false}) {
        page(ppaPageSingle);
        // The frame ends at 2 inches both ways, so the drop at (4.5, 3) is on the page but on no
        // frame.
        frame(pg(), 0.5f, 0.5f, 2, 2);
        // page() does not reset this flag, so each pass sets it, and the check after the loop has
        // to turn it on again.
        ed->OV->FloatingBmp = floating;
        drag("Photo", {jpeg("b.jpg", 0x22AA44)}, 100, "IL_13_Photo");
        drop(at(4.5f, 3));
        EXPECT_EQ(pg().ObjCount, floating ? 2 : 1) << floating;
        if (floating) {
            EXPECT_EQ(pg().Objs[1].Attr, paImgS);
        }
        // The two outcomes exclude each other: a free image with no sound and an undo report, or
        // the refusal sound with no undo report.
        EXPECT_EQ(sounds, floating ? std::vector<uint8_t>{} : std::vector<uint8_t>{Refusal_Clip});
        if (floating) {
            EXPECT_GE(undo_reports, 1);
        } else {
            EXPECT_EQ(undo_reports, 0);
        }
    }
    // Outside the page a photo is refused even when the canvas floats images.
    page(ppaPageSingle);
    ed->OV->FloatingBmp = true;
    drag("Img", {jpeg("c.jpg", 0x22AA44)}, 100);
    // 15 pixels to the right of the page as it is drawn, hence off the page whatever the zoom.
    drop(QPoint(int(ed->OV->View().Rendered.Right) + 15, 30));
    EXPECT_EQ(pg().ObjCount, 0);
    EXPECT_EQ(sounds, std::vector<uint8_t>{Refusal_Clip});
}

TEST_F(Drops, PhotoPaletteSamplesAndTheValuesThatPlaceNothing)
{
    drag("Photo", {"sample"}, 1, "IL_13_Photo");
    drop(at(3, 2));
    ASSERT_EQ(pg().ObjCount, 1) << "sample 1 is placed";
    EXPECT_GE(pg().Objs[0].PiPs[0].ImgID, 0);

    // With these two values the drop places no object, yet it runs to its end: one undo report is
    // made and the canvas takes the focus.
    for (int32_t v : {9998, 9999}) {
        page(ppaPageSingle);
        // The focus is taken away first, so that finding it on the canvas afterwards is the drop's
        // doing.
        ed->OV->clearFocus();
        ed->OV->DocModified = false;
        drag("Photo", {"nothing"}, v, "IL_13_Photo");
        drop(at(3, 2));
        EXPECT_EQ(pg().ObjCount, 0) << v;
        EXPECT_EQ(undo_reports, 1) << "a snapshot is still pushed for " << v;
        EXPECT_TRUE(ed->OV->hasFocus()) << v;
    }

    // Sample 3 is not dropped on a frame.
    page(ppaPageSingle);
    frame(pg(), 1, 1, 5, 3);
    // The same kind of drop as sample 1 above, but with value 3 over a frame: it is refused with
    // the sound and the frame stays empty.
    drag("Photo", {"sample"}, 3, "IL_13_Photo");
    drop(at(3, 2));
    EXPECT_EQ(sounds, std::vector<uint8_t>{Refusal_Clip});
    EXPECT_LT(pg().Objs[0].PiPs[0].ImgID, 0);
}

TEST_F(Drops, PhotoFromTheShopIsFetchedIntoThePhotoFolderFirst)
{
    // The picture is written as shop.jpg and served as p.jpg, so the p.jpg found in the photo
    // folder takes its name from the address and can only come from the download.
    server.put("/shop/p.jpg", read_all(jpeg("shop.jpg", 0x8844CC)));
    drag("Photo", {server.url("/shop/p.jpg")}, 100, "IL_13_Photo");
    drop(at(3, 2));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(ed->Paths.Photo + "p.jpg")));
    EXPECT_EQ(pg().ObjCount, 1);

    page(ppaPageSingle);
    // Nothing was put under this path, so the server answers 404. Unlike a refusal, the failed
    // download makes no sound.
    drag("Photo", {server.url("/shop/gone.jpg")}, 100, "IL_13_Photo");
    drop(at(3, 2));
    EXPECT_EQ(pg().ObjCount, 0);
    EXPECT_EQ(undo_reports, 0) << "a failed download ends the drop silently";
    EXPECT_TRUE(sounds.empty());
}

TEST_F(Drops, SeveralPhotosOnAPageWithoutFramesFetchTheLayoutForTheirCountThenFill)
{
    // Both layouts are made before the loop, since saving them blanks the document.
    server.put("/template_layout/p0401.qvr", layout_bytes(4));
    server.put("/template_layout/p1001.qvr", layout_bytes(10));
    struct Case
    {
        int Photos;
        const char* Layout;
        int Frames;
    } cases[] = {{4, "/template_layout/p0401.qvr", 4}, {12, "/template_layout/p1001.qvr", 10}};
    // Four photos ask for the layout of four. Twelve ask for the layout of ten, so ten frames are
    // filled and two photos are left over.
    for (const Case& c : cases) {
        page(ppaPageSingle);
        std::vector<String> photos;
        // Each photo gets its own grey, from 0x101010 up to 0xC0C0C0 for the twelfth; no channel
        // overflows into the next.
        for (int i = 0; i < c.Photos; ++i)
            photos.push_back(jpeg(("m" + std::to_string(i) + ".jpg").c_str(), 0x101010u * uint32_t(i + 1)));
        // The server's list grows through the whole test, so each case compares with the length
        // before its own drop.
        const size_t before = server.paths().size();
        drag("Img", photos, 100);
        drop(at(3, 2));
        const std::vector<std::string> asked = server.paths();
        ASSERT_EQ(asked.size(), before + 1) << c.Photos;
        EXPECT_EQ(asked.back(), c.Layout);
        int32_t frames = 0, filled = 0;
        ed->OV->Page_Frame_Count(0, frames, filled);
        EXPECT_EQ(frames, c.Frames) << c.Photos;
        EXPECT_EQ(photos_placed(), c.Frames) << "auto-fill put a photo into every frame";
        EXPECT_GE(undo_reports, 1);
    }

    // A page that has frames keeps its layout: only auto-fill runs.
    page(ppaPageSingle);
    frame(pg(), 0.5f, 0.5f, 2.5f, 3.5f);
    frame(pg(), 3.5f, 0.5f, 5.5f, 3.5f);
    const size_t before = server.paths().size();
    // Three photos for two frames: two are placed, the third is left out without a message, and no
    // layout is requested.
    drag("Img", {jpeg("x.jpg", 0x404040), jpeg("y.jpg", 0x808080), jpeg("z.jpg", 0xC0C0C0)}, 100);
    drop(at(3, 2));
    EXPECT_EQ(server.paths().size(), before);
    EXPECT_EQ(photos_placed(), 2);
    EXPECT_TRUE(shown.empty()) << "a drop that placed photos needs no word";
}

TEST_F(Drops, SeveralPhotosThatPlaceNothingSayWhyAndChangeNothing)
{
    // No template host answers: the layout for a page without frames cannot be had.
    const std::vector<String> three = {jpeg("a.jpg", 0x404040), jpeg("b.jpg", 0x808080),
                                       jpeg("c.jpg", 0xC0C0C0)};
    const String note = path("note.txt");
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before it is dropped.
    std::ofstream(note) << "not a photo";
    struct Case
    {
        const char* What;
        std::function<void()> Page;
        std::vector<String> Items;
        const char* Says;
    };
    // Each case builds its own page through a function, because it has to run after page() has
    // blanked the document in the loop.
    const Case cases[] = {
        {"a calendar month whose one frame holds a photo",
         [&] {
             // The frame is filled by a real drop of one photo, so the state under test is one a
             // user could reach.
             frame(pg(), 0.5f, 0.5f, 5.5f, 3.5f);
             drag("Img", {jpeg("held.jpg", 0x2060A0)}, 100);
             drop(at(3, 2));
         },
         three, "모두 사진이 들어 있어"},
        {"a page without frames", [] {}, three, "레이아웃을 받지 못해"},
        {"an empty frame and no photo among the files",
         [&] { frame(pg(), 0.5f, 0.5f, 5.5f, 3.5f); },
         {note, note},
         "넣을 수 있는 사진"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        page(ppaPageSingle);
        c.Page();
        // The count and the first photo's id are taken before the drop; the id also catches a swap
        // that would leave the count unchanged.
        const int held = photos_placed();
        const int32_t id = pg().ObjCount > 0 ? pg().Objs[0].PiPs[0].ImgID : -1;
        // Anything said while the page was being built is dropped here, so the one message
        // expected below comes from the drop of several photos.
        shown.clear();
        drag("Img", c.Items, 100);
        drop(at(3, 2));
        EXPECT_EQ(photos_placed(), held);
        // The case without frames still has an empty page here, so there is no first object to
        // look at.
        if (pg().ObjCount > 0) {
            EXPECT_EQ(pg().Objs[0].PiPs[0].ImgID, id) << "a photo in a frame is never replaced by several";
        }
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].Caption, "정보");
        EXPECT_NE(shown[0].Text.find(c.Says), String::npos) << shown[0].Text;
    }
}

TEST_F(Drops, LayoutFromThePaletteIsAppliedAndAMissingOneChangesNothing)
{
    server.put("/res/l3.qvr", layout_bytes(3));
    // A single layout from the palette is fetched from the address it carries; the fixed
    // template_layout path plays no part in it.
    drag("Page", {server.url("/res/l3.qvr")}, 7, "IL_07_Layout");
    drop(at(3, 2));
    int32_t frames = 0, filled = 0;
    ed->OV->Page_Frame_Count(0, frames, filled);
    EXPECT_EQ(frames, 3);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(ed->Paths.Temp + "l3.qvr")));
    EXPECT_GE(undo_reports, 1);

    page(ppaPageSingle);
    // The server has no such file. The page stays empty and there is no undo report, so a failed
    // fetch leaves no step to undo.
    drag("Page", {server.url("/res/none.qvr")}, 7, "IL_07_Layout");
    drop(at(3, 2));
    EXPECT_EQ(pg().ObjCount, 0);
    EXPECT_EQ(undo_reports, 0);
}

TEST_F(Drops, BackgroundIsFetchedIntoItsFolderAndSetOnThePage)
{
    server.put("/res/bg1.jpg", read_all(jpeg("bgsrc.jpg", 0x336699, 300, 200)));
    drag("BackGround", {server.url("/res/bg1.jpg")}, 4, "IL_12_BackGround");
    drop(at(3, 2));
    // The background is an ordinary entry in the page's object list, told apart by its Attr, so an
    // otherwise empty page now counts one object.
    ASSERT_EQ(pg().ObjCount, 1);
    EXPECT_EQ(pg().Objs[0].Attr, paImgB);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(ed->Paths.BackGround + "bg1.jpg")));
    EXPECT_EQ(undo_reports, 1);
}

TEST_F(Drops, DesignDroppedFromTheBrowserOpensOnTheCanvas)
{
    Doc_Init(*Doc_Current);
    for (int i = 0; i < 2; ++i) {
        TPxPage& p = Doc_Current->Pages[i];
        Page_Init(p, true);
        p.Attr = ppaPageSingle;
        p.Size = TPxPageSize{unInch, {}, 6, 4, 100};
        p.Name.Set("D" + std::to_string(i));
    }
    Doc_Current->Info.PageCount = 2;
    const String design = path("design.qvr");
    ASSERT_TRUE(ed->OV->Doc_Save(design, nullptr, false, nullptr, 2));
    // The document is reduced to one page named P0 after the save, so the two pages and the name
    // D1 found below can only come from the file.
    page(ppaPageSingle);
    drag("Doc", {design}, 100);
    drop(at(3, 2));
    EXPECT_EQ(Doc_Current->Info.PageCount, 2);
    EXPECT_EQ(Doc_Current->Pages[1].Name.Get(), "D1");
    EXPECT_TRUE(ed->isEnabled()) << "busy mode ends";
}

// Palette object 1 of the built-in template is a rectangle; dropped from the object palette it is a photo
// frame in the Frame category and a plain shape in the Shape category.
TEST_F(Drops, PaletteObjectIsAFrameOrAShapeByTheCategory)
{
    struct Case
    {
        int Category;
        uint8_t Frame;
    } cases[] = {{2, 1}, {6, 0}};
    // Both cases pass the same palette as the source. What differs is the chosen category and the
    // source name.
    for (const Case& c : cases) {
        page(ppaPageSingle);
        ed->Category_Select(c.Category);
        drag("ClipArt", {"URL"}, 1, c.Category == 2 ? "IL_02_Frame" : "IL_06_Shape", ed->IL_02_Frame);
        drop(at(3, 2));
        ASSERT_EQ(pg().ObjCount, 1) << c.Category;
        const TPxObj& o = pg().Objs[0];
        EXPECT_EQ(o.Include_Imgs, c.Frame) << c.Category;
        EXPECT_EQ(o.OutLine.Shown, 0);
        EXPECT_EQ(o.OutLine.Color, 0xFFFFFFu);
        EXPECT_EQ(o.Hint.Get(), c.Category == 2 ? "IL_02_Frame" : "IL_06_Shape");
        // Position depends on the drop point, so only the width is compared with the template
        // object's: it must be five times as large.
        const TFloatRect b = Geo_Polygon_Bounds(o.Pts);
        const TFloatRect t = Geo_Polygon_Bounds(Tpl_Palette_Page->Objs[1].Pts);
        EXPECT_NEAR(b.Right - b.Left, 5 * (t.Right - t.Left), 1e-3) << "scaled by 5";
        EXPECT_EQ(o.Selected, 1) << "the simulated click selects it";
        EXPECT_EQ(undo_reports, 1);
    }
    // Another palette's object keeps the template's frame flag.
    page(ppaPageSingle);
    drag("ClipArt", {"URL"}, 1, "IL_05_Symbol", ed->Palette(4));
    drop(at(3, 2));
    ASSERT_EQ(pg().ObjCount, 1);
    EXPECT_EQ(pg().Objs[0].Include_Imgs, Tpl_Palette_Page->Objs[1].Include_Imgs);

    // A full page takes no new object: the canvas is only redrawn, and the drop still completes.
    page(ppaPageSingle);
    // The filler shapes sit in the corner, from 5.8 to 5.9 by 3.8 to 3.9 inches, well away from
    // the drop at (3, 2). With 149 of them the page accepts no more.
    for (int i = 0; i < 149; ++i)
        box(canvastest::add(pg(), paPoly1).Pts, 5.8f, 3.8f, 5.9f, 3.9f);
    drag("ClipArt", {"URL"}, 1, "IL_02_Frame", ed->IL_02_Frame);
    drop(at(3, 2));
    EXPECT_EQ(pg().ObjCount, 149);
    // Even with nothing inserted there is one undo report, in contrast to a failed download, which
    // leaves none.
    EXPECT_EQ(undo_reports, 1);

    page(ppaPageSingle);
    drag("ClipArt", {"URL"}, 1, "IL_02_Frame", ed->IL_02_Frame);
    drop(QPoint(int(ed->OV->View().Rendered.Right) + 15, 30));
    EXPECT_EQ(pg().ObjCount, 0);
    EXPECT_EQ(sounds, std::vector<uint8_t>{Refusal_Clip});
}

// Every item of the object palette (the Frame and the Shape category show it) carries its caption and the
// "URL" text the drop looks for, and arrives on a page of 6 x 4 inches whole when dropped at its middle.
TEST_F(Drops, EveryObjectPaletteItemIsCaptionedAndFitsThePage)
{
    ed->Category_Select(6);
    int items = 0;
    // Entries whose Kind is not 1 are no pictures and are passed over without being counted, so
    // the captions have to run from 1 with no gaps.
    for (TImg_Data* e = ed->IL_02_Frame->First(); e; e = e->Next) {
        if (e->Kind != 1)
            continue;
        ++items;
        EXPECT_EQ(e->Name, "Img_Obj_" + std::to_string(items));
        EXPECT_EQ(e->File, "URL");
        page(ppaPageSingle);
        // The text and number are the item's own, the values a real drag of it would carry.
        drag("ClipArt", {e->File}, e->Number, "IL_06_Shape", ed->IL_02_Frame);
        drop(at(3, 2));
        ASSERT_EQ(pg().ObjCount, 1) << e->Name;
        const TFloatRect b = Geo_Polygon_Bounds(pg().Objs[0].Pts);
        EXPECT_GE(b.Left, 0.0f) << e->Name;
        EXPECT_GE(b.Top, 0.0f) << e->Name;
        EXPECT_LE(b.Right, 6.0f) << e->Name;
        EXPECT_LE(b.Bottom, 4.0f) << e->Name;
        EXPECT_GE(b.Right - b.Left, 1.0f) << e->Name << " is still large enough to take hold of";
    }
    // Keeps the test from passing on an empty palette, where the loop would check nothing.
    EXPECT_GE(items, 8);
}

QString text_of(const TPxObj& o)
{
    // The text is taken by its stored length and does not rely on a closing zero.
    return QString::fromStdU16String(std::u16string(o.Text.Text, o.Text.Len));
}

TEST_F(Drops, TextButtonDropsOneTextObjectWithTheMemoLinesAtTheCanvasCentre)
{
    ed->Memo_Prop_Txt_Text->setPlainText(QStringLiteral("첫 줄\nsecond line"));
    ed->Ed_Txt_Height->setText("40");
    // A real click: the button reports both its click events, and only one of them may drop.
    QTest::mouseClick(ed->Btn_Text_Add, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_EQ(pg().ObjCount, 1);
    const TPxObj& o = pg().Objs[0];
    EXPECT_EQ(o.Attr, paText);
    EXPECT_EQ(o.Hint.Get(), "IL_03_Text");
    // The memo's line break is stored in the object as Txt_Line_Separator, not as a newline.
    EXPECT_EQ(text_of(o), QStringLiteral("첫 줄") + QString::fromStdU16String(Txt_Line_Separator) +
                              QStringLiteral("second line"));
    EXPECT_NEAR(o.FontHeight, Txt_Pt_To_Inch(40), 1e-4) << "the text page's font settings";
    // nearbyint rounds halves to the even number by default, so a canvas 801 pixels wide has its
    // centre at 400 and one 803 wide at 402.
    const QPoint centre(int(std::nearbyint(ed->OV->width() / 2.0)),
                        int(std::nearbyint(ed->OV->height() / 2.0)));
    // The pixel centre is converted to page inches, since the object's points are in inches; the
    // box's middle may be off by up to 0.05.
    const TFloatPoint c = ed->OV->Canvas_To_Doc(TPoint{centre.x(), centre.y()});
    const TFloatRect b = Geo_Polygon_Bounds(o.Pts);
    EXPECT_NEAR((b.Left + b.Right) / 2, c.X, 0.05f);
    EXPECT_NEAR((b.Top + b.Bottom) / 2, c.Y, 0.05f);
    EXPECT_EQ(ed->Drag_Info.Kind, "ClipArt");
    EXPECT_EQ(ed->Drag_Info.SourceName, "IL_03_Text");
    // 0 is the index of the text object on the template page, whose text the second half of this
    // test compares with.
    EXPECT_EQ(ed->Drag_Info.Value, 0);
    EXPECT_EQ(undo_reports, 1);
    // The flag must be down again after the drop, as it is a global that outlives this click.
    EXPECT_FALSE(Txt_Memo_Skip_Change);

    // With an empty memo the object keeps the template's text.
    page(ppaPageSingle);
    ed->Memo_Prop_Txt_Text->clear();
    // The handler is called directly here; the real click above has already covered the button's
    // own events.
    ed->Btn_Text_AddBtnClick();
    ASSERT_EQ(pg().ObjCount, 1);
    EXPECT_EQ(text_of(pg().Objs[0]).trimmed(), text_of(Tpl_Palette_Page->Objs[0]).trimmed());
    EXPECT_FALSE(text_of(pg().Objs[0]).trimmed().isEmpty());
}

TEST_F(Drops, AiTextFillsTheMemoAndDropsItAsATextObject)
{
    VCL_AI_Env::TAI_Exec_Param p;
    p.Kind = 0;
    p.Text = "hello\r\nworld";
    ed->AI_Exec(p);
    // The answer comes with a CR and LF; the memo shows a plain newline and the object below holds
    // the editor's separator.
    EXPECT_EQ(ed->Memo_Prop_Txt_Text->toPlainText(), QStringLiteral("hello\nworld"));
    ASSERT_EQ(pg().ObjCount, 1);
    EXPECT_EQ(pg().Objs[0].Attr, paText);
    EXPECT_EQ(text_of(pg().Objs[0]), QStringLiteral("hello") + QString::fromStdU16String(Txt_Line_Separator) +
                                         QStringLiteral("world"));
}

TEST_F(Drops, AiTextWiderThanThePageTakesASmallerSizeAndSitsCentredInsideIt)
{
    const QString line = QStringLiteral("발끝까지 우아하게, 하루 종일 편안한 여성 정장 구두를 만나 보세요");
    const QString answer = line + "\n" + line + "\n" + line;
    ed->Memo_Prop_Txt_Text->clear();
    // A drop with an empty memo measures the size the text page gives by itself. The cases below
    // are compared with it rather than with a fixed number.
    ed->Btn_Text_AddBtnClick();
    ASSERT_EQ(pg().ObjCount, 1);
    const float template_size = pg().Objs[0].FontHeight;

    struct Case
    {
        QString Text;
        bool Shrinks;
    };
    const Case cases[] = {{QStringLiteral("짧은 문구"), false}, {answer, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        page(ppaPageSingle);
        VCL_AI_Env::TAI_Exec_Param p;
        p.Kind = 0;
        p.Text = c.Text.toStdString();
        ed->AI_Exec(p);
        ASSERT_EQ(pg().ObjCount, 1);
        TPxObj& o = pg().Objs[0];
        // The number of lines must stay the same: the long answer has two breaks and must give
        // three lines, so it has to be made smaller rather than wrapped.
        EXPECT_EQ(text_of(o).split(QString::fromStdU16String(Txt_Line_Separator)).size(),
                  c.Text.count('\n') + 1);
        if (c.Shrinks)
            EXPECT_LT(o.FontHeight, template_size);
        else
            EXPECT_FLOAT_EQ(o.FontHeight, template_size) << "text that fits keeps the text page's size";
        // The box as the canvas draws it lies inside the 6 x 4 inch page, centred.
        Txt_Fit_Box(ed->OV->View(), o);
        const TFloatRect b = Geo_Polygon_Bounds(o.Pts);
        EXPECT_GE(b.Left, 0.f);
        EXPECT_LE(b.Right, 6.f);
        EXPECT_GE(b.Top, 0.f);
        EXPECT_LE(b.Bottom, 4.f);
        // The middle of a 6 by 4 inch page is (3, 2).
        EXPECT_NEAR((b.Left + b.Right) / 2, 3.f, 0.05f);
        EXPECT_NEAR((b.Top + b.Bottom) / 2, 2.f, 0.05f);
    }
}

// The AI picture is auto-corrected exactly when the photo column's correction toggle is on.
TEST_F(Drops, AiPictureIsAutoCorrectedByThePhotoColumnsToggle)
{
    const String photo = jpeg("ai.jpg", 0x2266AA);
    // State 3 is expected to correct the picture and state 2 to leave it. Trying both shows that
    // the flag follows the button and is not a constant.
    for (const int state : {3, 2}) {
        page(ppaPageSingle);
        ed->Btn_Retouch_Dir->SetAB_BtnInx(state);
        VCL_AI_Env::TAI_Exec_Param p;
        p.Kind = 1;
        p.FileName = photo;
        ed->AI_Exec(p);
        ASSERT_EQ(pg().ObjCount, 1) << state;
        EXPECT_EQ(pg().Objs[0].PiPs[0].Efts.AutoCorrect, state == 3 ? 1 : 0) << state;
    }
}

// The photo column marks the photos the design holds, and an undone insertion takes its mark away again.
TEST_F(Drops, UsedMarksFollowTheDesignThroughUndoAndRedo)
{
    const String photo = jpeg("used.jpg", 0x44AA22);
    VCL_AI_Env::TAI_Exec_Param p;
    p.Kind = 1;
    p.FileName = photo;
    ed->AI_Exec(p);
    ASSERT_EQ(pg().ObjCount, 1);
    // The list is read again at each call, so one lambda serves before and after the undo. The
    // photo is looked up by its full path.
    auto marked = [&] {
        const TStringList& used = Editor_Browser_Used_List(ed->BrowserAll);
        return std::find(used.Strings.begin(), used.Strings.end(), photo) != used.Strings.end();
    };
    EXPECT_TRUE(marked());
    // Nothing but the undo runs between the two checks, so the mark has to follow the design
    // without a new drop.
    ed->OV->Undo();
    ASSERT_EQ(pg().ObjCount, 0) << "the insertion is undone";
    EXPECT_FALSE(marked());
    ed->OV->Redo();
    ASSERT_EQ(pg().ObjCount, 1);
    EXPECT_TRUE(marked());
}

TEST_F(Drops, ImageClipArtIsFetchedAsPngAndPlacedAtFiveTimesItsSize)
{
    QImage png(40, 20, QImage::Format_ARGB32);
    png.fill(qRgba(200, 30, 30, 255));
    // Ten pixels of the top row are made fully transparent, so the picture has an alpha channel in
    // real use.
    for (int x = 0; x < 10; ++x)
        png.setPixel(x, 0, qRgba(0, 0, 0, 0));
    const QString png_path = dir.filePath("clip.png");
    ASSERT_TRUE(png.save(png_path));
    server.put("/res/clip.png", read_all(png_path.toStdString()));
    drag("ClipArt", {server.url("/res/clip.png")}, 12, "IL_05_Symbol", ed->Palette(4));
    drop(at(3, 2));
    ASSERT_EQ(pg().ObjCount, 1);
    const TPxObj& o = pg().Objs[0];
    EXPECT_EQ(o.Attr, paImgC);
    EXPECT_EQ(o.Hint.Get(), "IL_05_Symbol");
    EXPECT_GE(o.PiPs[0].ImgID, 0);
    String name;
    EXPECT_TRUE(ed->OV->FileDB()->Get_Name(o.PiPs[0].ImgID, name));
    EXPECT_EQ(name.rfind("Mask", 0), 0u) << "stored as a mask pair";
    const TFloatRect b = Geo_Quad_Bounds(o.PiPs[0].ImgQuad, 0);
    // The picture is 40 pixels wide; five times that is 200 pixels, divided by the insertion
    // resolution to give inches.
    EXPECT_NEAR(b.Right - b.Left, 200.0f / Doc_Insert_Dpi, 1e-3);
    EXPECT_EQ(undo_reports, 1);

    // What is no PNG (an error page, a JPEG) places nothing and ends silently.
    server.put("/res/photo.png", read_all(jpeg("j.jpg", 0x123456)));
    // The second name ends in .png but its bytes are a JPEG, so the content decides and not the
    // name.
    for (const char* bad : {"/res/missing.png", "/res/photo.png"}) {
        page(ppaPageSingle);
        drag("ClipArt", {server.url(bad)}, 12, "IL_05_Symbol", ed->Palette(4));
        drop(at(3, 2));
        EXPECT_EQ(pg().ObjCount, 0) << bad;
        EXPECT_EQ(undo_reports, 0) << bad;
    }
}

// The first picture item of the palette that matches, pressed and released as by the user.
TImg_Data* press(TImgList* il, const std::function<bool(const TImg_Data&)>& match)
{
    // The palette may never have been shown, so it is given a size and laid out here; the item's X
    // and Y are needed for the press.
    il->resize(200, 400);
    il->Layout();
    TImg_Data* e = il->First();
    while (e && (e->Kind != 1 || !match(*e)))
        e = e->Next;
    if (!e)
        return nullptr;
    // Item positions are counted from the top of the whole list, so the scroll offset is taken
    // off. The 5 pixels move the point inside the item's edge.
    const QPoint p(e->X + 5, e->Y - il->Scroll_Offset() + 5);
    QTest::mousePress(il, Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseRelease(il, Qt::LeftButton, Qt::NoModifier, p);
    // Returns what the palette itself took as selected, not the item searched for, so a press that
    // missed shows up in the caller's check.
    return il->Item_Selected();
}

// A new palette item, pressed by the user.
TImg_Data* press_item(TImgList* il, const char* file, int number)
{
    TBitmap pic;
    pic.SetPixelFormat(pf32bit);
    pic.SetSize(60, 40);
    Bmp_Fill_Rect(&pic, Rect(0, 0, 59, 39), 0xFF40A040u);
    il->Item_Add(1, "G", number, "item", file, &pic, 1);
    // The first item with this number is pressed, so the caller has to choose a number not yet in
    // the palette.
    return press(il, [number](const TImg_Data& e) { return e.Number == number; });
}

// The first object of the object palette, pressed.
TImg_Data* press_first_object(TImgList* il)
{
    return press(il, [](const TImg_Data&) { return true; });
}

TEST_F(Drops, PaletteDragsAreDescribedByTheirPalette)
{
    struct Case
    {
        int Category;
        void (TForm_Editor::*Start)(QObject*, TDragObject*&);
        const char* Kind;
        const char* Name;
    } cases[] = {
        {3, &TForm_Editor::IL_04_LineStartDrag, "ClipArt", "IL_04_Line"},
        {4, &TForm_Editor::IL_05_SymbolStartDrag, "ClipArt", "IL_05_Symbol"},
        {5, &TForm_Editor::IL_06_ShapeStartDrag, "ClipArt", "IL_06_Shape"},
        {6, &TForm_Editor::IL_07_LayoutStartDrag, "Page", "IL_07_Layout"},
        {7, &TForm_Editor::IL_08_ProductStartDrag, "ClipArt", "IL_08_Product"},
        {8, &TForm_Editor::IL_09_IconStartDrag, "ClipArt", "IL_09_Icon"},
        {9, &TForm_Editor::IL_10_InfographStartDrag, "ClipArt", "IL_10_Infograph"},
        {10, &TForm_Editor::IL_11_VectorStartDrag, "ClipArt", "IL_11_Vector"},
        {11, &TForm_Editor::IL_12_BackGroundStartDrag, "BackGround", "IL_12_BackGround"},
        {12, &TForm_Editor::IL_13_PhotoStartDrag, "Photo", "IL_13_Photo"},
    };
    for (const Case& c : cases) {
        TImgList* il = ed->Palette(c.Category);
        // The palette's own page is brought to the front before its item is pressed.
        ed->NB_Property->setCurrentIndex(c.Category);
        const String url = "http://res.test/" + std::string(c.Name) + ".png";
        // The number is 40 plus the category, so each row expects a different value and a
        // description left over from the row before would be noticed.
        ASSERT_NE(press_item(il, url.c_str(), 40 + c.Category), nullptr) << c.Name;
        TDragObject* obj = nullptr;
        (ed.get()->*c.Start)(il, obj);
        EXPECT_EQ(ed->Drag_Info.Kind, c.Kind);
        EXPECT_EQ(ed->Drag_Info.SourceName, c.Name);
        EXPECT_EQ(ed->Drag_Info.Source, il);
        EXPECT_EQ(ed->Drag_Info.Value, 40 + c.Category);
        EXPECT_EQ(ed->Drag_Info.Items, std::vector<String>{url});
        ASSERT_NE(ed->Drag_Comp, nullptr);
        // The drag component must carry the same description as Drag_Info: the palette, the kind
        // and the value.
        EXPECT_TRUE(ed->Drag_Comp->Info().Active);
        EXPECT_EQ(ed->Drag_Comp->Info().Source.Control, il);
        EXPECT_EQ(ed->Drag_Comp->Info().Source.Text, c.Kind);
        EXPECT_EQ(ed->Drag_Comp->Info().Source.Value, 40 + c.Category);
        // Ends the drag, so the next row does not start with one still active.
        ed->Drag_Comp->Drag_Cancel();
    }

    // The object palette names the Shape palette while the Shape category is chosen.
    ed->NB_Property->setCurrentIndex(1);
    // Pressed once for both categories: the same selected item has to give two different source
    // names.
    TImg_Data* item = press_first_object(ed->IL_02_Frame);
    ASSERT_NE(item, nullptr);
    for (int category : {2, 6}) {
        ed->Category_Select(category);
        TDragObject* obj = nullptr;
        ed->IL_02_FrameStartDrag(ed->IL_02_Frame, obj);
        EXPECT_EQ(ed->Drag_Info.Kind, "ClipArt");
        EXPECT_EQ(ed->Drag_Info.SourceName, category == 6 ? "IL_06_Shape" : "IL_02_Frame");
        EXPECT_EQ(ed->Drag_Info.Items, std::vector<String>{"URL"});
        EXPECT_EQ(ed->Drag_Info.Value, item->Number);
        ed->Drag_Comp->Drag_Cancel();
    }

    // A palette with no pressed thumbnail starts nothing.
    ed->Drag_Info.Kind = "before";
    // The editor is the parent and deletes this list with itself.
    auto* empty = new TImgList(ed.get());
    ed->IL_Res[0] = empty;
    TDragObject* obj = nullptr;
    ed->IL_04_LineStartDrag(empty, obj);
    EXPECT_EQ(ed->Drag_Info.Kind, "before");
}

// One drop inserts once, whether it comes through the drag component, the platform's drop, or both.
TEST_F(Drops, OneDropInsertsOnceWhicheverWayItArrives)
{
    ed->Category_Select(2);
    ed->NB_Property->setCurrentIndex(1);
    TImg_Data* item = press_first_object(ed->IL_02_Frame);
    ASSERT_NE(item, nullptr);

    TDragObject platform_obj;
    platform_obj.Control = ed->IL_02_Frame;
    // Order 0 sends the component's drop first, order 1 the platform's first, order 2 the
    // platform's alone. Whichever comes second must find the drag already over.
    for (int order = 0; order < 3; ++order) {
        page(ppaPageSingle);
        TDragObject* obj = nullptr;
        ed->IL_02_FrameStartDrag(ed->IL_02_Frame, obj);
        const QPoint here = at(3, 2);
        auto comp = [&] {
            ed->Drag_Comp->OnDrop(&ed->Drag_Comp->Info(), ed->OV, TPoint{here.x(), here.y()});
        };
        auto platform = [&] {
            // The data object belongs to the test and is freed at the end of the lambda, after
            // both events have been handled.
            std::unique_ptr<QMimeData> data(Drag_Mime_Data(&platform_obj));
            platform_drop(data.get(), here);
        };
        if (order == 0) {
            comp();
            platform();
        } else if (order == 1) {
            platform();
            comp();
        } else
            platform();
        EXPECT_EQ(pg().ObjCount, 1) << "order " << order;
        EXPECT_FALSE(ed->Drag_Comp->Info().Active) << "the drag is over";
        EXPECT_TRUE(ed->Drag_Comp->Form()->isHidden());
    }

    // A drag component drop elsewhere ends the drag: a later platform drop does not act on it.
    page(ppaPageSingle);
    TDragObject* obj = nullptr;
    ed->IL_02_FrameStartDrag(ed->IL_02_Frame, obj);
    // The target is the preview strip and not the canvas, so the component ends the drag without
    // inserting anything.
    ed->Drag_Comp->OnDrop(&ed->Drag_Comp->Info(), ed->Previews, TPoint{5, 5});
    std::unique_ptr<QMimeData> data(Drag_Mime_Data(&platform_obj));
    platform_drop(data.get(), at(3, 2));
    EXPECT_EQ(pg().ObjCount, 0);
}

TEST_F(Drops, BrowserDragTakesItsKindFromTheFirstFileAndNeverKeepsAnEarlierOne)
{
    // Made first, because it blanks the document. The two photos dropped below will ask for the
    // layout of two.
    server.put("/template_layout/p0201.qvr", layout_bytes(2));
    const String folder = path("src") + "/";
    canvastest::write_jpeg(folder + "a.jpg", 0x224488, 80, 60);
    canvastest::write_jpeg(folder + "b.jpg", 0x884422, 80, 60);
    drops_test_browser_load(ed->BrowserAll, folder);
    // A marker: the browser's handler is expected to leave this field as it finds it.
    ed->Drag_Info.Source = ed->IL_02_Frame;
    drops_test_browser_start_drag(ed->BrowserAll);
    EXPECT_EQ(ed->Drag_Info.Kind, "Img");
    EXPECT_EQ(ed->Drag_Info.Value, 100);
    EXPECT_EQ(ed->Drag_Info.Items, (std::vector<String>{folder + "a.jpg", folder + "b.jpg"}));
    EXPECT_EQ(ed->Drag_Info.Source, ed->IL_02_Frame) << "a browser drag leaves the source";
    ASSERT_NE(ed->Drag_Info.Picture, nullptr);
    EXPECT_FALSE(ed->Drag_Info.Picture->Empty());
    EXPECT_TRUE(ed->Drag_Comp->Info().Active);
    EXPECT_EQ(ed->Drag_Comp->Info().Source.Files->Count(), 2);
    ed->Drag_Comp->OnDrop(&ed->Drag_Comp->Info(), ed->OV, TPoint{at(3, 2).x(), at(3, 2).y()});
    EXPECT_EQ(photos_placed(), 2) << "the two photos went in through the layout and auto-fill";

    // A first file of no known kind (a GIF) settles no kind; its drop does nothing of its own.
    const String other = path("gif") + "/";
    QDir().mkpath(QString::fromStdString(other));
    // The length is passed because the bytes contain zeros; built from the bare literal, the
    // string would end at the first one.
    std::ofstream(other + "a.gif", std::ios::binary) << std::string(
        "GIF89a\x01\0\x01\0\x80\0\0\xff\xff\xff\0\0\0!\xf9\x04\x01\0\0\0\0,\0\0\0\0\x01\0\x01\0\0"
        "\x02\x02\x44\x01\0;",
        43);
    canvastest::write_jpeg(other + "b.jpg", 0x884422, 80, 60);
    drops_test_browser_load(ed->BrowserAll, other);
    page(ppaPageSingle);
    // Kind was "Img" from the drag before, so an empty one shows that it was cleared at the start
    // of this drag.
    drops_test_browser_start_drag(ed->BrowserAll);
    EXPECT_EQ(ed->Drag_Info.Kind, "");
    ed->Drag_Comp->OnDrop(&ed->Drag_Comp->Info(), ed->OV, TPoint{at(3, 2).x(), at(3, 2).y()});
    EXPECT_EQ(pg().ObjCount, 0);
    // The one request is from the first drop. The server's list is not cleared by page().
    EXPECT_EQ(server.paths().size(), 1u) << "no second layout was fetched";

    // An empty selection starts no drag.
    drops_test_browser_unselect(ed->BrowserAll);
    ed->Drag_Info.Kind = "kept";
    drops_test_browser_start_drag(ed->BrowserAll);
    EXPECT_EQ(ed->Drag_Info.Kind, "kept");
}

TEST_F(Drops, DesktopDropInsertsTheFirstPictureByContentOnce)
{
    const String real = jpeg("real.jpg", 0x55AA55);
    const String fake = path("fake.jpg");
    // This file has a picture's name but not a picture's bytes, so a check of the name alone would
    // take it.
    std::ofstream(fake, std::ios::binary) << std::string("PK\x03\x04", 4) << std::string(200, 'z');
    const String zip = path("a.zip");
    std::ofstream(zip, std::ios::binary) << std::string("PK\x03\x04", 4) << std::string(200, 'z');
    const String png = path("second.png");
    ASSERT_TRUE(QImage(20, 20, QImage::Format_RGB32).save(QString::fromStdString(png)));
    struct Case
    {
        std::vector<String> Files;
        int Objects;
    } cases[] = {{{zip, real}, 1}, {{fake, real}, 1}, {{real, png}, 1}, {{zip}, 0}, {{fake}, 0}};
    // At most one object is made per drop: a file that is no picture is skipped in favour of the
    // next, and with two pictures only the first goes in. When no file fits, the drop ends without
    // a sound.
    for (const Case& c : cases) {
        page(ppaPageSingle);
        QMimeData data;
        QList<QUrl> urls;
        for (const String& f : c.Files)
            urls.push_back(QUrl::fromLocalFile(QString::fromStdString(f)));
        data.setUrls(urls);
        platform_drop(&data, at(3, 2));
        EXPECT_EQ(pg().ObjCount, c.Objects) << c.Files[0];
        EXPECT_TRUE(sounds.empty()) << c.Files[0];
    }

    // Outside the page, or beside the frames of a canvas that does not float images: refused.
    page(ppaPageSingle);
    frame(pg(), 0.5f, 0.5f, 2, 2);
    ed->OV->FloatingBmp = false;
    TStringList files;
    files.Add(real);
    // This entry point takes screen coordinates, unlike drop(), so the canvas point is mapped to
    // the screen first.
    const QPoint beside = ed->OV->mapToGlobal(at(4.5f, 3));
    ed->DragDropDropFile(TPoint{beside.x(), beside.y()}, files, "", 0);
    EXPECT_EQ(pg().ObjCount, 1);
    EXPECT_EQ(sounds, std::vector<uint8_t>{Refusal_Clip});
    // The point (1.2, 1.2) is inside the frame, which runs from 0.5 to 2 inches both ways.
    const QPoint inside = ed->OV->mapToGlobal(at(1.2f, 1.2f));
    ed->DragDropDropFile(TPoint{inside.x(), inside.y()}, files, "", 0);
    EXPECT_GE(pg().Objs[0].PiPs[0].ImgID, 0) << "the frame under the point takes it";
}

// Photos whose names are outside code page 949, or not UTF-8 at all, are dragged from the browser and
// placed by their real paths.
TEST_F(Drops, BrowserDragOfNamesOutsideTheCodePagePlacesThePhotos)
{
    // Two photos on a page without frames ask for this layout; without it neither could be placed.
    server.put("/template_layout/p0201.qvr", layout_bytes(2));
    const String folder = path("names") + "/";
    const std::vector<String> names = {"\xC3\x89t\xC3\xA9 photo.jpg", "bad\xC3\x28\xFF.jpg"};
    std::vector<String> want;
    std::filesystem::create_directories(folder);
    for (const String& n : names) {
        // Written under a plain name and renamed by its bytes.
        ASSERT_TRUE(canvastest::write_jpeg(folder + "seed.jpg", 0x224488, 80, 60));
        std::filesystem::rename(folder + "seed.jpg", folder + n);
        want.push_back(folder + n);
    }
    drops_test_browser_load(ed->BrowserAll, folder);
    drops_test_browser_start_drag(ed->BrowserAll);
    std::vector<String> items = ed->Drag_Info.Items;
    // Both lists are sorted, as this test is about the exact bytes of the paths and not about the
    // browser's order.
    std::sort(items.begin(), items.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(items, want);
    EXPECT_EQ(ed->Drag_Info.Kind, "Img");
    ed->Drag_Comp->OnDrop(&ed->Drag_Comp->Info(), ed->OV, TPoint{at(3, 2).x(), at(3, 2).y()});
    // Both files had to be opened by their real names for this, so a path changed on the way
    // through the drag would lower the count.
    EXPECT_EQ(photos_placed(), 2);
    // The temporary folder's own clean-up goes through decoded text and cannot remove such names.
    std::filesystem::remove_all(folder);
}

} // namespace
