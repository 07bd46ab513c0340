// Document and page operations and content insertion of the canvas, on documents the tests build: the undo
// ring, page insertion, copy, deletion, swap and move followed by a save and load of the document file, the
// layout read from another design file, and pictures inserted at a point, bad pictures included.
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include "Canvas_Test_Support.h"
#include "MessageBox.h"
#include "Qvr_File.h"
#include "VCL_DivIvivad.h"
#include "VCL_DivIvivad_Base_Ops.h"
#include "VCL_JpegTurbo.h"
#include "VCL_Lang.h"
#include "_xCursors.h"
#include "_xGraphics.h"

namespace {

using canvastest::box;
using canvastest::quad;

// A page buffer of the test's own.
struct PageBufferGuard
{
    TPxPage* p = Page_Alloc();
    ~PageBufferGuard() { Page_Free(p); }
};

// The strip's page names in order.
String strip_names(TObjPreviews& strip)
{
    String s;
    for (int i = 0; i < strip.Thumb_Count(); ++i) {
        String name;
        TBitmap* pic = nullptr;
        TPoint shown{};
        TFloatPoint size{};
        TPxPageAttr kind{};
        strip.Get_Thumb(i, name, pic, shown, size, kind);
        s += (i ? " " : "") + name;
    }
    return s;
}

class CanvasDoc : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Doc_Model_Start());
        Lang_Load(langKR);
        Msg_Box_Answer = [this](const TMsgBoxCall&) {
            ++boxes;
            return IDOK;
        };
        cv = std::make_unique<TDivIvivad>();
        cv->resize(800, 600);
        cv->Self_Resize();
        cv->SoundEffect = false;
        cv->EditOptions |= eoSet(eoUndo);
        Doc_Init(*Doc_Current);
        Doc_Current->Info.PageCount = 1;
        name_page(0, "P0");
        cv->Page_Show(0, false, 1);
        cv->Paint_View(cv->View());
    }
    void TearDown() override
    {
        cv.reset();
        Msg_Box_Answer = nullptr;
    }

    static TPxPage& pg(int i = -1) { return Doc_Current->Pages[i < 0 ? Doc_Current->Info.ActivePage : i]; }
    static void name_page(int i, const char* name)
    {
        TPxPage& p = Doc_Current->Pages[i];
        p.Attr = ppaPageSingle;
        p.Size = TPxPageSize{unInch, {}, 6, 4, 300};
        p.Name.Set(name);
    }
    // Pages named P0..P(n-1), page 0 shown.
    void pages(int n)
    {
        for (int i = 0; i < n; ++i) {
            Page_Init(Doc_Current->Pages[i], true);
            name_page(i, ("P" + std::to_string(i)).c_str());
        }
        Doc_Current->Info.PageCount = n;
        cv->Page_Show(0, false, 1);
    }
    static String names()
    {
        String s;
        for (int i = 0; i < Doc_Current->Info.PageCount; ++i)
            s += (i ? " " : "") + Doc_Current->Pages[i].Name.Get();
        return s;
    }
    String jpeg(uint32_t rgb, int w, int h)
    {
        const String f = dir.filePath(QString("p%1.jpg").arg(++files)).toStdString();
        EXPECT_TRUE(canvastest::write_jpeg(f, rgb, w, h));
        return f;
    }
    int32_t photo(uint32_t rgb)
    {
        return canvastest::store_photo(*cv, dir.filePath(QString("p%1.jpg").arg(++files)).toStdString(), rgb,
                                       120, 90);
    }
    // A photo frame (a shape taking photos) over the box, its window empty.
    static TPxObj& frame(TPxPage& p, float x0, float y0, float x1, float y1)
    {
        TPxObj& o = canvastest::add(p, paPoly1);
        box(o.Pts, x0, y0, x1, y1);
        o.Include_Imgs = 1;
        o.LastPiP = 0;
        o.PiPs[0].Unit = unInch;
        o.PiPs[0].FrameQuad = quad(x0, y0, x1, y1);
        return o;
    }
    TPoint at(float x, float y)
    {
        const QPoint q = canvastest::at(cv->View(), x, y);
        return TPoint{q.x(), q.y()};
    }
    String file(const char* name) { return dir.filePath(name).toStdString(); }

    QTemporaryDir dir;
    int files = 0;
    int boxes = 0;
    std::unique_ptr<TDivIvivad> cv;
};

TEST_F(CanvasDoc, UndoRingKeepsThreeDistinctSnapshotsAndReportsItsCounts)
{
    int undo = -1, redo = -1;
    cv->OnUndoRedo = [&](QObject*, int u, int r) {
        undo = u;
        redo = r;
    };
    // The fresh ring holds only the snapshot of the shown page.
    EXPECT_FALSE(cv->Undo());
    EXPECT_FALSE(cv->Undo_Push()) << "an unchanged page adds nothing";
    EXPECT_EQ(undo, 0);
    EXPECT_EQ(redo, 0);
    for (int k = 1; k <= 3; ++k) {
        pg().PageScale = float(10 + k);
        EXPECT_TRUE(cv->Undo_Push());
    }
    EXPECT_EQ(undo, 2) << "the first snapshot was dropped";
    EXPECT_TRUE(cv->Undo());
    EXPECT_TRUE(cv->Undo());
    EXPECT_EQ(pg().PageScale, 11.0f);
    EXPECT_EQ(redo, 2);
    EXPECT_FALSE(cv->Undo());
    EXPECT_TRUE(cv->Redo());
    EXPECT_EQ(pg().PageScale, 12.0f);

    cv->EditOptions &= TEditOptions(~eoSet(eoUndo));
    EXPECT_FALSE(cv->Undo());
    EXPECT_FALSE(cv->Undo_Push());
}

TEST_F(CanvasDoc, PageOperationsSurviveSaveAndLoad)
{
    pages(3);
    TObjPreviews strip;
    TBitmap pic;
    pic.SetPixelFormat(pf24bit);
    pic.SetSize(30, 20);
    for (int i = 0; i < 3; ++i)
        strip.Set_Thumb(i, pg(i).Name.Get(), &pic, 1800, 1200, ppaPageSingle);
    // Added after the last page: appended, the strip left to the editor.
    cv->Page_Show(2, false, 1);
    ASSERT_TRUE(cv->Page_Add(&strip));
    EXPECT_EQ(strip.Thumb_Count(), 3);
    EXPECT_EQ(cv->Page_Current(), 3);
    strip.Set_Thumb(3, pg(3).Name.Get(), &pic, 1800, 1200, ppaPageSingle);
    // Added after an earlier page: the pages after it move up and their thumbnails shift in the strip.
    cv->Page_Show(0, false, 1);
    ASSERT_TRUE(cv->Page_Add(&strip));
    EXPECT_EQ(names(), "P0 copy P0 P1 P2 copy P2");
    EXPECT_EQ(strip_names(strip), names());
    EXPECT_EQ(cv->Page_Current(), 1);
    EXPECT_TRUE(cv->DocModified);

    ASSERT_TRUE(cv->Page_Swap(0, 2));
    EXPECT_EQ(names(), "P1 copy P0 P0 P2 copy P2");
    ASSERT_TRUE(cv->Page_Move(4, 1));
    EXPECT_EQ(names(), "P1 copy P2 copy P0 P0 P2");
    EXPECT_EQ(cv->Page_Current(), 1);
    ASSERT_TRUE(cv->Page_Move(0, 3));
    EXPECT_EQ(names(), "copy P2 copy P0 P0 P1 P2");
    EXPECT_FALSE(cv->Page_Swap(1, 1));
    EXPECT_FALSE(cv->Page_Move(0, 5));

    // Deleting the last page while it is shown makes the one before it current.
    cv->Page_Show(4, false, 1);
    ASSERT_TRUE(cv->Page_Delete(4));
    EXPECT_EQ(cv->Page_Current(), 3);
    EXPECT_EQ(names(), "copy P2 copy P0 P0 P1");

    // A copy carries the page's photo as an entry of its own.
    cv->Page_Show(2, false, 1);
    TPxObj& f = frame(pg(), 1, 1, 3, 3);
    f.PiPs[0].ImgID = photo(0x3060C0);
    ASSERT_GE(f.PiPs[0].ImgID, 0);
    ASSERT_TRUE(cv->Page_Copy(&strip, 2));
    EXPECT_EQ(names(), "copy P2 copy P0 P0 P0 P1");
    const int32_t a = pg(2).Objs[0].PiPs[0].ImgID, b = pg(3).Objs[0].PiPs[0].ImgID;
    EXPECT_NE(a, b);
    EXPECT_TRUE(cv->FileDB()->Exists(a));
    EXPECT_TRUE(cv->FileDB()->Exists(b));

    // A save that cannot be written reports it and leaves the document marked as changed.
    QDir().mkpath(dir.filePath("taken.qvr"));
    EXPECT_FALSE(cv->Doc_Save(file("taken.qvr"), &strip, true, nullptr, 1)) << "a folder stands there";
    EXPECT_TRUE(cv->DocModified);
    const String path = file("doc.qvr");
    ASSERT_TRUE(cv->Doc_Save(path, &strip, true, nullptr, 1));
    EXPECT_FALSE(cv->DocModified);
    cv->Doc_New(false);
    EXPECT_TRUE(cv->Doc_Is_Empty());
    TBitmap thumb;
    uint8_t status = 0;
    ASSERT_TRUE(cv->Doc_Load(path, &thumb, 0, status, 0, nullptr, &strip));
    EXPECT_EQ(cv->FileName, path);
    EXPECT_EQ(names(), "copy P2 copy P0 P0 P0 P1");
    cv->Page_Show(3, false, 1);
    ASSERT_EQ(pg().ObjCount, 1);
    EXPECT_NE(pg().Objs[0].PiPs[0].Bitmap, 0u) << "the copied page's photo decodes";
    EXPECT_FALSE(thumb.Empty());
}

TEST_F(CanvasDoc, PageLimitsAndTheOnlyPage)
{
    pages(99);
    TBitmap t;
    t.SetSize(10, 10);
    EXPECT_FALSE(cv->Page_Copy(nullptr, 0)) << "99 pages";
    EXPECT_FALSE(cv->Page_Insert_After(pg(0), 99, t, nullptr));
    EXPECT_FALSE(cv->Page_Delete(100));
    EXPECT_FALSE(cv->Page_Swap(0, 99));
    EXPECT_EQ(cv->Page_Kind(99), ppaNone);

    pages(1);
    pg(0).Attr = ppaCoverDouble;
    pg(0).Size = TPxPageSize{unCm, {}, 30, 20, 200};
    canvastest::add(pg(0), paText);
    ASSERT_TRUE(cv->Page_Delete(0));
    EXPECT_EQ(Doc_Current->Info.PageCount, 1);
    EXPECT_EQ(pg(0).ObjCount, 0);
    EXPECT_EQ(pg(0).Attr, ppaCoverDouble);
    EXPECT_EQ(pg(0).Size.Unit, unCm);
    EXPECT_EQ(pg(0).Size.Width, 30.0f);
    EXPECT_EQ(pg(0).Size.Dpi, 200.0f);

    const TPxPageColors before = pg(0).Colors;
    cv->Page_Back_Color(100, clRed);
    EXPECT_EQ(std::memcmp(&before, &pg(0).Colors, sizeof before), 0);
    cv->Page_Back_Color(0, clRed);
    EXPECT_EQ(pg(0).Colors.Color[0], TColor(clRed));

    // The thumbnail keeps the page's proportions within the box; the view comes back as it was.
    const float zoom = cv->Zoom_Get();
    TBitmap* thumb = nullptr;
    cv->Page_Thumb(TPoint{300, 300}, thumb);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->Width(), 300);
    EXPECT_EQ(thumb->Height(), 200);
    EXPECT_EQ(cv->Zoom_Get(), zoom);
    Bmp_Free(thumb);
    TBitmap box;
    cv->Doc_Thumb_Render(120, &box);
    EXPECT_EQ(std::max(box.Width(), box.Height()), 120);
}

// The last page and the last object the editor can add are in the file and come back from it: what a save
// writes, the repair after loading keeps.
TEST_F(CanvasDoc, TheLastPageAndObjectTheEditorAddsComeBackFromTheFile)
{
    pages(98);
    cv->Page_Show(97, false, 1);
    ASSERT_TRUE(cv->Page_Add(nullptr));
    ASSERT_EQ(Doc_Current->Info.PageCount, 99);
    EXPECT_FALSE(cv->Page_Add(nullptr)) << "a 100th page would not come back";
    EXPECT_EQ(Doc_Current->Info.PageCount, 99);
    TBitmap t;
    t.SetSize(10, 10);
    EXPECT_FALSE(cv->Page_Insert_After(pg(0), 5, t, nullptr));

    for (int k = 0; k < 148; ++k)
        canvastest::add(pg(), paPoly1);
    TPxObj& text = canvastest::add(pg(), paText);
    text.Text.Len = 1;
    text.Text.Text[0] = u'x';
    ASSERT_EQ(pg().ObjCount, 149);
    // Every way of adding an object stops at 149.
    EXPECT_FALSE(cv->Image_File_Insert(pg(), at(4, 3), 0, false, jpeg(0x808080, 40, 30), -1));
    cv->Obj_Paste(148);
    EXPECT_EQ(pg().ObjCount, 149);
    EXPECT_LT(cv->Obj_Add_At(pg(), at(1, 1), pg().Objs[0]), 0);

    const String path = file("full.qvr");
    ASSERT_TRUE(cv->Doc_Save(path, nullptr, true, nullptr, 2));
    cv->Doc_New(false);
    TBitmap thumb;
    uint8_t status = 0;
    ASSERT_TRUE(cv->Doc_Load(path, &thumb, 0, status, 0, nullptr, nullptr));
    EXPECT_EQ(Doc_Current->Info.PageCount, 99);
    EXPECT_EQ(pg(98).ObjCount, 149);
    EXPECT_EQ(pg(98).Objs[148].Attr, paText);
}

// A design file whose trailer is missing is read all the same: the document then gets the steps of a load
// (its name, the repair, a fresh undo ring), although the load reports the file as incomplete.
TEST_F(CanvasDoc, IncompleteFileIsRepairedAndNamedLikeALoadedOne)
{
    pages(2);
    TPxObj& o = canvastest::add(pg(1), paPoly1);
    box(o.Pts, 1, 1, 2, 2);
    o.Angle = std::numeric_limits<float>::quiet_NaN();
    const String path = file("cut.qvr");
    ASSERT_TRUE(cv->Doc_Save(path, nullptr, true, nullptr, 2));
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    bytes.resize(bytes.size() - 128 - std::strlen(Qvr_Trailer_Text));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

    cv->Doc_New(false);
    cv->FileName = "former.qvr";
    cv->DocModified = true;
    cv->Undo_Push();
    TBitmap thumb;
    uint8_t status = 0;
    EXPECT_FALSE(cv->Doc_Load(path, &thumb, 0, status, 0, nullptr, nullptr)) << "the file is incomplete";
    EXPECT_EQ(Doc_Current->Info.PageCount, 2);
    EXPECT_EQ(cv->FileName, path);
    EXPECT_FALSE(cv->DocModified);
    EXPECT_EQ(pg(1).Objs[0].Angle, 0.0f) << "repaired";
    EXPECT_EQ(Doc_Undo_Ring->Count, 0);

    // A damaged file leaves everything as it was.
    std::ofstream(file("bad.qvr"), std::ios::binary) << bytes.substr(0, 3000);
    cv->FileName = "kept.qvr";
    EXPECT_FALSE(cv->Doc_Load(file("bad.qvr"), &thumb, 0, status, 0, nullptr, nullptr));
    EXPECT_EQ(cv->FileName, "kept.qvr");
    EXPECT_EQ(Doc_Current->Info.PageCount, 2);
}

// Angles no loop can bring into 0..360 from a design file: they load, draw and choose a resize cursor.
TEST_F(CanvasDoc, DesignWithAnglesBeyondAnyTurnOpensAndDraws)
{
    const float angles[] = {1e30f, -1e30f, std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    pages(1);
    for (const float a : angles) {
        TPxObj& o = canvastest::add(pg(), paPoly1);
        box(o.Pts, 1, 1, 2, 2);
        o.Angle = a;
    }
    const String path = file("angles.qvr");
    ASSERT_TRUE(cv->Doc_Save(path, nullptr, false, nullptr, 2));
    cv->Doc_New(false);
    TBitmap thumb;
    uint8_t status = 0;
    ASSERT_TRUE(cv->Doc_Load(path, &thumb, 0, status, 0, nullptr, nullptr));
    cv->Page_Show(0, false, 1);
    for (int i = 0; i < 5; ++i) {
        const float a = pg().Objs[i].Angle;
        EXPECT_TRUE(std::isfinite(a)) << i;
        for (int r = srObj_Pt0; r <= srObj_Pt30; ++r) {
            const int c = TDivIvivad::Handle_Cursor(TSelRgn(r), a);
            EXPECT_TRUE(c >= 132 && c <= 172) << i << " " << r << " " << c;
        }
    }
    EXPECT_EQ(pg().Objs[2].Angle, 0.0f);
    EXPECT_EQ(pg().Objs[4].Angle, 0.0f);
    // Straight from a record before any repair: no number counts as no angle.
    for (const float a : angles) {
        if (!std::isfinite(a)) {
            EXPECT_EQ(TDivIvivad::Handle_Cursor(srObj_Pt0, a), TDivIvivad::Handle_Cursor(srObj_Pt0, 0)) << a;
        }
    }
    EXPECT_EQ(Cur_Resize_For_Angle(std::numeric_limits<float>::infinity()), Cur_Resize_For_Angle(0));
    EXPECT_EQ(Cur_Resize_For_Angle(1e30f), Cur_Resize_For_Angle(std::fmod(1e30f, 360.0f)));
    cv->Paint_View(cv->View());
}

TEST_F(CanvasDoc, EmptyDocumentAndImageRemoval)
{
    cv->Doc_New(true);
    EXPECT_TRUE(cv->Doc_Is_Empty());
    canvastest::add(Doc_Current->Pages[5], paText);
    EXPECT_FALSE(cv->Doc_Is_Empty());

    pages(2);
    TPxObj& f = frame(pg(0), 1, 1, 3, 3);
    f.PiPs[0].ImgID = photo(0x10A010);
    TPxObj& img = canvastest::add(pg(0), paImgS);
    img.PiPs[0].ImgID = photo(0xA01010);
    std::vector<int> changes;
    cv->OnChange = [&](int32_t p) { changes.push_back(p); };
    cv->Images_Clear_All(nullptr, false);
    EXPECT_EQ(pg(0).Objs[0].PiPs[0].ImgID, -1) << "frames lose their photos";
    EXPECT_NE(pg(0).Objs[1].PiPs[0].ImgID, -1) << "single images keep theirs";
    EXPECT_EQ(changes, (std::vector<int>{0, 1, 2}));

    // The photos removed from a page leave the store at once, not at the next purge.
    const int32_t id = photo(0x10A010);
    pg(0).Objs[0].PiPs[0].ImgID = id;
    cv->Page_Show(0, false, 1);
    cv->Page_Remove_Images(pg(0), false);
    EXPECT_EQ(pg(0).Objs[0].PiPs[0].ImgID, -1);
    EXPECT_FALSE(cv->FileDB()->Exists(id));
    EXPECT_TRUE(cv->FileDB()->Exists(pg(0).Objs[1].PiPs[0].ImgID));
}

TEST_F(CanvasDoc, ReadPageOfAnotherDesignFile)
{
    pages(2);
    frame(pg(0), 0.5f, 0.5f, 2.5f, 2.5f);
    canvastest::add(pg(0), paText);
    const String good = file("layout.qvr");
    ASSERT_TRUE(cv->Doc_Save(good, nullptr, false, nullptr, 2));

    PageBufferGuard buf;
    ASSERT_TRUE(cv->Doc_Read_Page(good, *buf.p)) << Qvr_Last_Error();
    EXPECT_EQ(buf.p->ObjCount, 2);
    EXPECT_EQ(buf.p->Name.Get(), "P0");

    // Missing, unknown, old and unreadable versions, truncated: refused without touching the document.
    std::ifstream in(good, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    struct Case
    {
        const char* Name;
        std::string Bytes;
    };
    const Case cases[] = {
        {"junk.qvr", "XXXX" + bytes.substr(4)}, {"v18.qvr", "QVR5" + bytes.substr(4)},
        {"v30.qvr", "QVRx" + bytes.substr(4)},  {"cut.qvr", bytes.substr(0, bytes.size() / 3)},
        {"head.qvr", bytes.substr(0, 900)},     {"empty.qvr", ""},
    };
    for (const Case& c : cases) {
        const String f = file(c.Name);
        std::ofstream(f, std::ios::binary) << c.Bytes;
        EXPECT_FALSE(cv->Doc_Read_Page(f, *buf.p)) << c.Name;
    }
    EXPECT_FALSE(cv->Doc_Read_Page(file("none.qvr"), *buf.p));
    EXPECT_EQ(names(), "P0 P1");
    EXPECT_EQ(pg(0).ObjCount, 2);
}

TEST_F(CanvasDoc, LayoutKeepsThePhotosTextsAndClipArtOfThePage)
{
    pages(1);
    int32_t ids[5];
    for (int i = 0; i < 5; ++i) {
        TPxObj& f = frame(pg(0), 0.2f + i, 0.2f, 0.9f + i, 0.9f);
        ids[i] = f.PiPs[0].ImgID = photo(0x202020u * uint32_t(i + 1));
    }
    canvastest::add(pg(0), paText).Text.Len = 1;
    canvastest::add(pg(0), paImgC);

    PageBufferGuard layout;
    Page_Init(*layout.p, true);
    layout.p->Size = TPxPageSize{unInch, {}, 3, 2, 300}; // half the page: positions double
    for (int i = 0; i < 3; ++i)
        frame(*layout.p, 0.25f + i * 0.9f, 0.5f, 0.75f + i * 0.9f, 1.5f);
    ASSERT_TRUE(cv->Page_Apply_Layout(0, *layout.p));

    const TPxPage& p = pg(0);
    ASSERT_EQ(p.ObjCount, 5);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p.Objs[i].Attr, paPoly1);
        EXPECT_EQ(p.Objs[i].PiPs[0].ImgID, ids[i]) << "frame " << i;
        EXPECT_NEAR(p.Objs[i].Pts.Pt[0].X, 2 * (0.25f + i * 0.9f), 1e-3);
    }
    EXPECT_EQ(p.Objs[3].Attr, paText);
    EXPECT_EQ(p.Objs[4].Attr, paImgC);
    EXPECT_TRUE(cv->DocModified);
    EXPECT_FALSE(cv->Page_Apply_Layout(1, *layout.p));
}

TEST_F(CanvasDoc, PhotoAtAPointFillsTheFrameUnderItOrBecomesAnImage)
{
    pages(1);
    cv->Paint_View(cv->View());
    frame(pg(), 0.5f, 0.5f, 2.5f, 2.5f);
    TPxObj& plain = canvastest::add(pg(), paPoly2);
    box(plain.Pts, 3, 0.5f, 5, 2.5f);
    const String f = jpeg(0x4080C0, 600, 300);

    ASSERT_TRUE(cv->Image_File_Insert(pg(), at(1.5f, 1.5f), 0, false, f, -1));
    EXPECT_EQ(pg().ObjCount, 2);
    EXPECT_GE(pg().Objs[0].PiPs[0].ImgID, 0);
    EXPECT_NE(pg().Objs[0].PiPs[0].Bitmap, 0u);
    EXPECT_EQ(Doc_Mouse.Hit.Region, srPiP);

    // A shape that takes no photos and an empty area both get a new image object of 600 x 300 / 300 inches.
    for (TFloatPoint p : {TFloatPoint{4, 1.5f}, TFloatPoint{3, 3.2f}}) {
        const int32_t n = pg().ObjCount;
        ASSERT_TRUE(cv->Image_File_Insert(pg(), at(p.X, p.Y), 0, false, f, -1));
        ASSERT_EQ(pg().ObjCount, n + 1);
        const TPxObj& o = pg().Objs[n];
        EXPECT_EQ(o.Attr, paImgS);
        EXPECT_EQ(o.Name.Get(), "Image" + std::to_string(n));
        const TPxQuad& q = o.PiPs[0].ImgQuad;
        EXPECT_NEAR(q.Pt[2].X - q.Pt[0].X, 2.0f, 0.02f);
        EXPECT_NEAR(q.Pt[2].Y - q.Pt[0].Y, 1.0f, 0.02f);
        EXPECT_NEAR((q.Pt[0].X + q.Pt[2].X) / 2, p.X, 0.02f);
        EXPECT_EQ(Doc_Last_Inserted, n);
    }
    // Undo goes back over the last insertion.
    EXPECT_TRUE(cv->Undo());
    EXPECT_EQ(pg().ObjCount, 3);
}

// CRC-32 of PNG chunks.
uint32_t crc32_of(const unsigned char* p, size_t n)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// A JPEG cut short (a broken download) dropped on a frame shows the error picture on the canvas and in the
// page rendering, where it would otherwise print its missing rows as a black block.
TEST_F(CanvasDoc, CutShortJpegInAFrameShowsTheErrorPicture)
{
    pages(1);
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(400, 300);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) {
            uint8_t* q = b.ScanLine(y) + 3 * x;
            q[0] = uint8_t(x / 2), q[1] = uint8_t(y / 2), q[2] = 200;
        }
    const String whole = file("whole.jpg");
    ASSERT_TRUE(Jpg_Save(&b, whole, 90));
    std::string bytes;
    {
        std::ifstream in(whole, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const String cut = file("cut.jpg");
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);

    // Black pixels in the lower half of the frame on a page rendered at 100 pixels an inch.
    auto black_below = [&] {
        TBitmap out;
        cv->Page_Render(0, nullptr, String(), &out, 100);
        int n = 0;
        for (int y = 200; y < 300; ++y)
            for (int x = 100; x < 300; ++x) {
                const uint32_t p = reinterpret_cast<const uint32_t*>(out.ScanLine(y))[x];
                n += (p & 0xF0F0F0) == 0;
            }
        return n;
    };
    for (const String& f : {whole, cut}) {
        pg().ObjCount = 0;
        frame(pg(), 1, 1, 3, 3);
        ASSERT_TRUE(cv->Image_File_Insert_Obj(pg(), 0, 0, false, f, 0));
        const TBitmap* shown = Bmp_Handle_Get(pg().Objs[0].PiPs[0].Bitmap);
        ASSERT_NE(shown, nullptr);
        if (f == whole) {
            EXPECT_EQ(shown->Width() * 3, shown->Height() * 4) << "the photo itself";
            EXPECT_EQ(black_below(), 0);
            continue;
        }
        EXPECT_EQ(shown->Width(), Jpg_Error_Width) << "the error picture in the window";
        EXPECT_EQ(shown->Height(), Jpg_Error_Height);
        EXPECT_LT(black_below(), 2000) << "no block of missing rows";
    }
}

TEST_F(CanvasDoc, BadPicturesAreRefusedAndLeaveThePageAsItWas)
{
    pages(1);
    cv->Paint_View(cv->View());
    frame(pg(), 0.5f, 0.5f, 2.5f, 2.5f);
    const String good = jpeg(0x808080, 200, 100);
    std::ifstream in(good, std::ios::binary);
    const std::string jpg((std::istreambuf_iterator<char>(in)), {});
    // A PNG header claiming 100,000 x 100,000 pixels.
    QImage small(4, 4, QImage::Format_RGB32);
    small.fill(Qt::gray);
    const QString png_path = dir.filePath("small.png");
    ASSERT_TRUE(small.save(png_path));
    std::ifstream pin(png_path.toStdString(), std::ios::binary);
    std::string png((std::istreambuf_iterator<char>(pin)), {});
    for (int k = 0; k < 2; ++k) {
        const uint32_t v = 100000;
        for (int b = 0; b < 4; ++b)
            png[16 + 4 * k + b] = char((v >> (24 - 8 * b)) & 0xFF);
    }
    const uint32_t crc = crc32_of(reinterpret_cast<const unsigned char*>(png.data()) + 12, 17);
    for (int b = 0; b < 4; ++b)
        png[29 + b] = char((crc >> (24 - 8 * b)) & 0xFF);

    struct Case
    {
        const char* Name;
        std::string Bytes;
    };
    const Case cases[] = {
        {"empty.jpg", ""},
        {"noise.jpg", std::string(5000, '\x5A')},
        {"huge.png", png},
    };
    for (const Case& c : cases) {
        const String f = file(c.Name);
        std::ofstream(f, std::ios::binary) << c.Bytes;
        EXPECT_FALSE(cv->Image_File_Insert(pg(), at(1.5f, 1.5f), 0, false, f, -1)) << c.Name;
        EXPECT_FALSE(cv->Image_File_Insert(pg(), at(4, 3), 0, false, f, -1)) << c.Name;
    }
    EXPECT_FALSE(cv->Image_File_Insert(pg(), at(4, 3), 0, false, file("missing.jpg"), -1));
    EXPECT_EQ(pg().ObjCount, 1);
    EXPECT_EQ(pg().Objs[0].PiPs[0].ImgID, -1);
    int32_t count = 0;
    int64_t bytes = 0;
    cv->FileDB()->Get_Stats(count, bytes);
    EXPECT_EQ(count, 0) << "no entry is left behind";
}

} // namespace

// A print-size render of the page on the canvas draws with the photos the view decoded and leaves them to
// the view (a next repaint would otherwise decode the whole page again); a render of another page keeps
// nothing it decoded. The render itself is the same whichever page is shown.
TEST_F(CanvasDoc, RenderOfTheShownPageLeavesTheViewsDecodedPhotos)
{
    pages(2);
    for (int i = 0; i < 2; ++i) {
        TPxObj& o = frame(pg(i), 0.5f, 0.5f, 3.0f, 3.5f);
        o.PiPs[0].ImgID = photo(i ? 0x2060C0 : 0xC04020);
        o.PiPs[0].ImgQuad = quad(0.5f, 0.5f, 3.0f, 3.5f);
        TPxObj& image = canvastest::add(pg(i), paImgC);
        image.PiPs[0].Unit = unInch;
        image.PiPs[0].ImgID = photo(0x30A050);
        image.PiPs[0].ImgQuad = quad(3.5f, 0.5f, 5.5f, 2.0f);
    }
    cv->Page_Show(0, false, 1);
    cv->Paint_View(cv->View());
    const TPxBmpHandle frame_photo = pg(0).Objs[0].PiPs[0].Bitmap;
    const TPxBmpHandle image_photo = pg(0).Objs[1].PiPs[0].Bitmap;
    ASSERT_NE(frame_photo, 0u);
    ASSERT_NE(image_photo, 0u);

    TBitmap shown, again, other;
    shown.SetPixelFormat(pf32bit);
    again.SetPixelFormat(pf32bit);
    other.SetPixelFormat(pf32bit);
    cv->Page_Render(0, nullptr, String(), &shown, 300);
    EXPECT_EQ(pg(0).Objs[0].PiPs[0].Bitmap, frame_photo);
    EXPECT_EQ(pg(0).Objs[1].PiPs[0].Bitmap, image_photo);
    cv->Page_Render(0, nullptr, String(), &again, 300);
    EXPECT_TRUE(shown.Image() == again.Image());

    cv->Page_Render(1, nullptr, String(), &other, 300);
    EXPECT_EQ(pg(1).Objs[0].PiPs[0].Bitmap, 0u) << "a page off the canvas keeps no decoded photo";
    EXPECT_EQ(pg(1).Objs[1].PiPs[0].Bitmap, 0u);
    EXPECT_FALSE(other.Empty());
    EXPECT_EQ(pg(0).Objs[0].PiPs[0].Bitmap, frame_photo);
}
