#include "VCL_ObjFileDB.h"

#include "Qvr_File.h"

#include "../support/Pixel_Fixtures.h"
#include "Qvr_Test_Support.h"
#include "VCL_DivIvivad_Base.h"
#include "VCL_DivIvivad_Base_Hit.h"
#include "VCL_DivIvivad_Base_Ops.h"
#include "VCL_JpegTurbo.h"
#include "_xGraphics.h"
#include "_xGraphics_Image.h"
#include "_xSystem_Win.h"

#include "Env_Keeper.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>
#include <unordered_set>

using namespace qvr_test;

namespace {

TEST(ObjFileDB, NewStoreIsEmptyAndTheHeadIsReused)
{
    TObjFileDB db;
    int32_t id = 0, count = 9;
    int64_t bytes = 9;
    EXPECT_FALSE(db.Exists(-1));
    EXPECT_FALSE(db.First_ID(id));
    EXPECT_EQ(id, -1);
    db.Get_Stats(count, bytes);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(bytes, 0);
    TMemoryStream jpg(jpeg_bytes(8, 8, 1));
    TBitmap *bmp = nullptr, *mask = nullptr;
    TPxFrameWins wins;
    bool has_mask = true;
    const int32_t a = db.Add_Stream(&jpg, "a.jpg", bmp, mask, wins, has_mask);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(db.Head()->ID, 1);
    EXPECT_EQ(db.Head()->FrameData, jpg.Bytes()) << "a JPEG is stored byte for byte";
    EXPECT_EQ(db.Add_Stream(nullptr, "x", bmp, mask, wins, has_mask), -1);
    const int32_t b = db.Duplicate(a);
    EXPECT_EQ(b, 3) << "a failed add still moves the counter";
    db.Delete(a);
    EXPECT_EQ(db.Head()->ID, b);
    db.Delete(b);
    EXPECT_FALSE(db.First_ID(id));
    EXPECT_EQ(db.Reset_Counter(), 1);
    Bmp_Free(bmp);
    Bmp_Free(mask);
}

TEST(ObjFileDB, CounterFollowsIdsReadFromADocument)
{
    TObjFileDB db;
    TMemoryStream f(jpeg_bytes(8, 8, 2));
    EXPECT_TRUE(db.Add_Raw(5, "a", fmtJpg, &f, nullptr));
    EXPECT_TRUE(db.Add_Raw(9, "b", fmtJpg, &f, nullptr));
    EXPECT_FALSE(db.Add_Raw(11, "c", fmtJpg, nullptr, nullptr));
    EXPECT_EQ(db.Reset_Counter(), 10);
    EXPECT_EQ(db.Duplicate(5), 11);
    std::vector<int32_t> ids;
    int32_t id = -1;
    for (bool more = db.First_ID(id); more;) {
        more = db.Next_ID(id);
        ids.push_back(id);
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{5, 9, 11}));
}

TEST(ObjFileDB, UnknownIdsGiveAPlaceholder)
{
    TObjFileDB db;
    db.ShowImgErr = false;
    TBitmap *bmp = nullptr, *mask = nullptr;
    String name;
    bool has = true;
    EXPECT_FALSE(db.Get_Bitmap(42, name, bmp, mask, Doc_Default_Efts, TFloatPoint{}, has));
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(bmp->Width(), 1);
    EXPECT_FALSE(has);
    Bmp_Free(bmp);
}

TEST(ObjFileDB, PngWithAlphaBecomesTwoJpegBlocksWhoseBitmapKeepsTheAlpha)
{
    if (!Doc_Current) {
        ASSERT_TRUE(Doc_Model_Start());
    }
    TBitmap src;
    src.SetPixelFormat(pf32bit);
    src.SetSize(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            uint8_t* p = src.ScanLine(y) + x * 4;
            p[0] = 200;
            p[1] = 100;
            p[2] = 50;
            p[3] = (x < 8) == (y < 8) ? 0 : 255; // clear top-left and bottom-right quarters
        }
    TMemoryStream png;
    ASSERT_TRUE(Img_Save_Png_Stream(&src, png));
    TObjFileDB db;
    TBitmap *bmp = nullptr, *mask = nullptr;
    TPxFrameWins wins;
    bool has_mask = false;
    const int32_t id = db.Add_Stream(&png, "p.png", bmp, mask, wins, has_mask);
    ASSERT_GT(id, 0);
    EXPECT_EQ(db.Find(id)->Kind, fmtPNG);
    EXPECT_EQ(db.Find(id)->FrameData[0], 0xFF) << "frame blocks are JPEG";
    TBitmap* out = nullptr;
    String name;
    bool has = false;
    ASSERT_TRUE(db.Get_Bitmap(id, name, out, mask, Doc_Default_Efts, TFloatPoint{}, has));
    ASSERT_EQ(out->Width(), 16);
    ASSERT_EQ(out->Height(), 16);
    // Each quarter's centre: an inverted, mirrored or upside-down mask moves the clear quarters.
    const struct
    {
        int x, y;
        bool clear;
    } quarters[] = {{3, 3, true}, {12, 3, false}, {3, 12, false}, {12, 12, true}};
    for (const auto& q : quarters) {
        const uint8_t* p = out->ScanLine(q.y) + q.x * 4;
        if (q.clear)
            EXPECT_LT(p[3], 40) << q.x << "," << q.y;
        else {
            EXPECT_GT(p[3], 215) << q.x << "," << q.y;
            EXPECT_NEAR(p[0], 200, 8) << "blue";
            EXPECT_NEAR(p[1], 100, 8) << "green";
            EXPECT_NEAR(p[2], 50, 8) << "red";
        }
    }
    Bmp_Free(bmp);
    Bmp_Free(out);
    Bmp_Free(mask);
}

// The canvas's JpegOrient writes the orientation request that the store's decodes follow: a photo added
// and handed out under a quarter-turn request comes out turned, and automatic again once it is reset.
TEST(ObjFileDB, TheOrientationRequestTurnsTheStoresPhotos)
{
    if (!Doc_Current) {
        ASSERT_TRUE(Doc_Model_Start());
    }
    TBitmap src;
    src.SetPixelFormat(pf32bit);
    src.SetSize(40, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            uint8_t* p = src.ScanLine(y) + x * 4;
            p[0] = x < 20 ? 230 : 20; // blue on the left, red on the right
            p[1] = 20;
            p[2] = x < 20 ? 20 : 230;
            p[3] = 255;
        }
    TMemoryStream jpg;
    ASSERT_TRUE(Jpg_Encode(src, jpg, 95));
    struct Case
    {
        TJpegTOrient request;
        int w, h;
        bool blue_on_top; // where the photo's left half ends up
    };
    const Case cases[] = {{jtoAuto, 40, 20, false}, {jtoR90, 20, 40, true}, {jtoNormal, 40, 20, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.request));
        Jpg_Orient_Request = c.request;
        TObjFileDB db;
        TBitmap *added = nullptr, *mask = nullptr, *out = nullptr;
        TPxFrameWins wins;
        bool has_mask = false;
        jpg.SetPosition(0);
        const int32_t id = db.Add_Stream(&jpg, "p.jpg", added, mask, wins, has_mask);
        ASSERT_GT(id, 0);
        EXPECT_EQ(added->Width() > added->Height(), c.w > c.h); // at the quick-decode scale
        String name;
        ASSERT_TRUE(db.Get_Bitmap(id, name, out, mask, Doc_Default_Efts, TFloatPoint{}, has_mask));
        ASSERT_EQ(out->Width(), c.w);
        ASSERT_EQ(out->Height(), c.h);
        if (c.blue_on_top)
            EXPECT_GT(out->ScanLine(2)[10 * 4], 150); // the left half turned clockwise lies on top
        else
            EXPECT_GT(out->ScanLine(10)[2 * 4], 150);
        Bmp_Free(added);
        Bmp_Free(out);
        Bmp_Free(mask);
    }
    Jpg_Orient_Request = jtoAuto;
}

TEST(ObjFileDB, PurgeKeepsEntriesReferencedByAnUndoSnapshot)
{
    if (!Doc_Current) {
        ASSERT_TRUE(Doc_Model_Start());
    }
    TObjFileDB db;
    TMemoryStream f(jpeg_bytes(8, 8, 3));
    for (int32_t id : {1, 2, 3})
        db.Add_Raw(id, "x", fmtJpg, &f, nullptr);
    Doc_Init(*Doc_Current);
    Doc_Current->Pages[99].Objs[149].PiPs[70].ImgID = 3; // a slot beyond every count still counts
    std::memset(static_cast<void*>(Doc_Undo_Ring), 0, sizeof(TPxUndoRing));
    Doc_Undo_Ring->Count = 1;
    Doc_Undo_Ring->Slots[0].Objs[0].PiPs[0].ImgID = 2;
    db.Purge_Unused(*Doc_Current, *Doc_Undo_Ring);
    EXPECT_FALSE(db.Exists(1));
    EXPECT_TRUE(db.Exists(2));
    EXPECT_TRUE(db.Exists(3));
    Doc_Init(*Doc_Current);
    std::memset(static_cast<void*>(Doc_Undo_Ring), 0, sizeof(TPxUndoRing));
}

TEST(ObjFileDB, ImageKindAndScaleTables)
{
    struct
    {
        std::vector<uint8_t> Head;
        TFormat Kind;
    } kinds[] = {{{'G', 'I', 'F', '8'}, fmtGIF},
                 {{'B', 'M', 0, 0}, fmtBmp},
                 {{0xFF, 0xD8, 0xFF, 0}, fmtJpg},
                 {{0x89, 'P', 'N', 'G'}, fmtPNG},
                 {{'x'}, fmtEtc}};
    for (const auto& k : kinds) {
        TMemoryStream s(k.Head);
        s.SetPosition(1);
        EXPECT_EQ(Rnd_Image_Kind(s), k.Kind);
        EXPECT_EQ(s.Position(), 1);
    }
    EXPECT_EQ(Rnd_Jpeg_Scale_Code(TPoint{1600, 100}), 0);
    EXPECT_EQ(Rnd_Jpeg_Scale_Code(TPoint{100, 3200}), 1);
    EXPECT_EQ(Rnd_Jpeg_Scale_Code(TPoint{7200, 1}), 2);
    EXPECT_EQ(Rnd_Jpeg_Scale_Code(TPoint{7201, 1}), 3);
}

// Every kind the page saver writes, read back by Qt's own readers: the gray ramp of the upper rows shows a
// column lost or taken twice (the spread's halves meet at column 20 of 41, the odd last one dropped), the
// red and blue halves below show the channel order and which half went to which file.
TEST(ObjFileDB, PageSaverWritesEachKindsPixels)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto expected = [](int x, int y) {
        if (y < 8)
            return argb(255, x * 6, x * 6, x * 6);
        return x < 20 ? argb(255, 200, 30, 30) : argb(255, 30, 30, 200);
    };
    const struct
    {
        const char* name;
        TFormat kind;
        int32_t whole;
        const char* ext;
        std::vector<std::pair<const char*, int>> files; // suffix and first source column
        int width;                                      // of each file
        int tolerance;                                  // 0: lossless
    } cases[] = {
        {"jpeg", fmtJpg, 0, ".jpg", {{"", 0}}, 41, 3},
        {"spread", fmtJpgP, 0, ".jpg", {{"a", 0}, {"b", 20}}, 20, 3},
        {"spread saved whole", fmtJpgP, 1, ".jpg", {{"", 0}}, 41, 3},
        {"png", fmtPNG, 0, ".png", {{"", 0}}, 41, 0},
        {"bmp", fmtBmp, 0, ".bmp", {{"", 0}}, 41, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap* b = new TBitmap();
        make(*b, 41, 16, expected);
        const String base = dir.filePath(QString("page_%1").arg(int(&c - cases))).toStdString();
        Rnd_Save_Bitmap(b, c.kind, base + c.ext, c.whole, 100);
        Bmp_Free(b);
        for (const auto& [suffix, first] : c.files) {
            const QImage img(QString::fromStdString(base + suffix + c.ext));
            ASSERT_FALSE(img.isNull()) << suffix;
            ASSERT_EQ(img.size(), QSize(c.width, 16)) << suffix;
            int wrong = 0;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < c.width; ++x) {
                    // JPEG keeps colour at half resolution and spreads it a row or two: the rows where
                    // gray meets colour, and the colour rows near their seam, are left out.
                    if (c.tolerance && ((y >= 6 && y < 10) || (y >= 8 && std::abs(x + first - 20) < 3)))
                        continue;
                    const uint32_t want = expected(x + first, y);
                    const QRgb got = img.pixel(x, y);
                    wrong += std::abs(qRed(got) - ch(want, 2)) > c.tolerance ||
                             std::abs(qGreen(got) - ch(want, 1)) > c.tolerance ||
                             std::abs(qBlue(got) - ch(want, 0)) > c.tolerance;
                }
            EXPECT_EQ(wrong, 0) << suffix;
        }
    }
}

// The working folder of an add is the user's data folder whether or not a program's start set the system
// generation: the tools (the demo shop's content) and the test programs start none, and a folder under /opt,
// which root may write, would be shared by every run and every user of the machine. The copy is removed at
// once, so the folder is watched while the add runs.
TEST(ObjFileDB, WorkingFolderIsTheUsersWithOrWithoutTheProgramsStart)
{
    struct OsKeeper
    {
        uint8_t was = Sys_Info.OS;
        ~OsKeeper() { Sys_Info.OS = was; }
    } os_keeper;
    EnvKeeper env{"XDG_DATA_HOME"};
    for (const uint8_t os : {uint8_t(0), Sys_OS_Version()}) {
        QTemporaryDir home;
        ::setenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8().constData(), 1);
        Sys_Info.OS = os;
        const std::string work = home.path().toStdString() + "/data/Pelworth";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(work)));
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, work.c_str(), IN_CREATE | IN_DELETE), 0);
        const std::string photo = home.path().toStdString() + "/photo.jpg";
        ASSERT_TRUE(write_file(photo, jpeg_bytes(40, 30, 7)));
        TObjFileDB db;
        TPxFrameWins wins;
        bool has_mask = false;
        TBitmap *bmp = nullptr, *mask = nullptr;
        EXPECT_GT(db.Add_File(photo, bmp, mask, wins, has_mask), 0) << int(os);
        Bmp_Free(bmp);
        Bmp_Free(mask);
        // Other names come and go there too (the JPEG codec's first start writes the colour profiles).
        std::set<std::string> made, gone;
        alignas(inotify_event) char buf[8192];
        for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;)
            for (const char* at = buf; at < buf + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(at);
                if (e->len && std::string(e->name).rfind("photo.jpg", 0) == 0)
                    ((e->mask & IN_CREATE) ? made : gone).insert(e->name);
                at += sizeof(inotify_event) + e->len;
            }
        ::close(watch);
        EXPECT_EQ(made.size(), 1u) << "generation " << int(os) << ": the working folder is "
                                   << Sys_Special_Folder(7) << "Pelworth";
        EXPECT_EQ(gone, made) << "the working copy went with its add";
    }
}

// A JPEG that gets a reduced working copy (a wide-gamut photo is always re-encoded as sRGB): the copy
// serves its add alone, so two photos of one name from two folders each keep their own picture and nothing
// is left in the working folder.
TEST(ObjFileDB, ReducedWorkingCopiesAreTheirOwnAndRemovedOnceStored)
{
    QTemporaryDir home;
    const QByteArray old_data = qgetenv("XDG_DATA_HOME"), old_home = qgetenv("HOME");
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("HOME", home.path().toUtf8());
    // The system generation as the program's start sets it, whose working folder is the user's data folder.
    struct OsKeeper
    {
        uint8_t was = Sys_Info.OS;
        ~OsKeeper() { Sys_Info.OS = was; }
    } os_keeper;
    Sys_Info.OS = Sys_OS_Version();
    ASSERT_EQ(Sys_Special_Folder(7), home.path().toStdString() + "/data/")
        << "the working folder is the user's";
    static const char xmp[] =
        "http://ns.adobe.com/xap/1.0/\0<x:xmpmeta photoshop:ICCProfile=\"Adobe RGB (1998)\"/>";
    // A name of this run's own: the working folder is shared with whatever else runs.
    const std::string stem = QFileInfo(home.path()).fileName().toStdString();
    const auto wide_gamut = [&](const char* Folder, uint8_t Seed) {
        std::vector<uint8_t> j = jpeg_bytes(40, 30, Seed);
        std::vector<uint8_t> app1 = {0xFF, 0xE1, 0, 0};
        app1.insert(app1.end(), xmp, xmp + sizeof(xmp) - 1);
        app1[2] = uint8_t((app1.size() - 2) >> 8);
        app1[3] = uint8_t(app1.size() - 2);
        j.insert(j.begin() + 2, app1.begin(), app1.end());
        QDir(home.path()).mkpath(Folder);
        const std::string path = home.path().toStdString() + "/" + Folder + "/" + stem + ".jpg";
        EXPECT_TRUE(write_file(path, j));
        return path;
    };
    const std::string a = wide_gamut("a", 10), b = wide_gamut("b", 140);
    TObjFileDB db;
    TPxFrameWins wins;
    bool has_mask = false;
    std::vector<uint8_t> first_pixel;
    for (const std::string& f : {a, b}) {
        TBitmap *bmp = nullptr, *mask = nullptr;
        const int32_t id = db.Add_File(f, bmp, mask, wins, has_mask);
        ASSERT_GT(id, 0) << f;
        ASSERT_NE(bmp, nullptr);
        first_pixel.push_back(bmp->ScanLine(0)[1]);
        String name;
        TMemoryStream frame, m;
        ASSERT_TRUE(db.Get_Raw(id, name, frame, m));
        EXPECT_NE(frame.Bytes(), read_file(f)) << "the store holds the re-encoded copy";
        Bmp_Free(bmp);
        Bmp_Free(mask);
        const std::filesystem::path work = Sys_Special_Folder(7) + "Pelworth";
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(work, ec))
            EXPECT_NE(e.path().filename().string().rfind(stem, 0), 0u)
                << "left behind: " << e.path().string();
    }
    ASSERT_EQ(first_pixel.size(), 2u);
    EXPECT_GT(std::abs(int(first_pixel[0]) - int(first_pixel[1])), 60) << "each photo keeps its own picture";
    qputenv("XDG_DATA_HOME", old_data);
    qputenv("HOME", old_home);
}

} // namespace

namespace {

TEST(ObjFileDB, BrokenBlocksDecodeToTheErrorPictureAndPagesLoadTheirImages)
{
    if (!Doc_Current) {
        ASSERT_TRUE(Doc_Model_Start());
    }
    TObjFileDB db;
    db.Add_Raw_Blocks(1, "broken.jpg", fmtJpg, std::vector<uint8_t>(500, 0x5A), {});
    TMemoryStream good(jpeg_bytes(16, 12, 4));
    db.Add_Raw(2, "good.JPG", fmtJpg, &good, nullptr);
    TBitmap *bmp = nullptr, *mask = nullptr;
    String name;
    bool has = false;
    EXPECT_TRUE(db.Get_Bitmap(1, name, bmp, mask, Doc_Default_Efts, TFloatPoint{}, has));
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(bmp->Width(), 201);
    EXPECT_EQ(bmp->Height(), 256);
    Bmp_Free(bmp);

    Doc_Init(*Doc_Current);
    TPxPage& page = Doc_Current->Pages[0];
    page.ObjCount = 200; // damaged: capped at 149
    page.Objs[0].LastPiP = 1;
    page.Objs[0].PiPs[0].ImgID = 2;
    page.Objs[0].PiPs[1].ImgID = 1;
    Page_Load_Images(*Doc_Current, db, 0, nullptr);
    EXPECT_EQ(page.ObjCount, 149);
    TBitmap* got = Bmp_Handle_Get(page.Objs[0].PiPs[0].Bitmap);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->Width(), 16);
    EXPECT_EQ(got->ScanLine(0)[3], 255);
    EXPECT_NE(Bmp_Handle_Get(page.Objs[0].PiPs[1].Bitmap), nullptr);
    Page_Load_Images(*Doc_Current, db, 5, nullptr); // outside the page count: nothing happens
    Page_Free_Bitmaps(page);
    Doc_Init(*Doc_Current);
}

} // namespace

namespace {

TEST(ObjFileDB, FilesAreAddedByContentAndMissingFilesRefused)
{
    QTemporaryDir home;
    const QByteArray old_data = qgetenv("XDG_DATA_HOME"), old_home = qgetenv("HOME");
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("HOME", home.path().toUtf8());
    const std::string photo = (home.path() + "/holiday.jpg").toStdString();
    const auto bytes = jpeg_bytes(20, 10, 5);
    ASSERT_TRUE(write_file(photo, bytes));
    TObjFileDB db;
    TBitmap *bmp = nullptr, *mask = nullptr;
    TPxFrameWins wins;
    bool has_mask = true;
    EXPECT_EQ(db.Add_File(photo + ".missing", bmp, mask, wins, has_mask), -1);
    const int32_t id = db.Add_File(photo, bmp, mask, wins, has_mask);
    EXPECT_EQ(id, 2);
    ASSERT_NE(bmp, nullptr);
    // The picture handed back is decoded at the quick-decode scale; the stored block stays whole.
    const int scale = std::min<int>(Doc_Quick_Decode, 3);
    EXPECT_EQ(bmp->Width(), (20 + (1 << scale) - 1) >> scale);
    EXPECT_FALSE(has_mask);
    String name;
    TMemoryStream frame, m;
    ASSERT_TRUE(db.Get_Raw(id, name, frame, m));
    EXPECT_EQ(name, photo);
    EXPECT_EQ(frame.Bytes(), bytes) << "a small JPEG needs no reduced copy and is stored as it is";
    EXPECT_EQ(m.Size(), 0);
    EXPECT_EQ(db.Find(id)->Kind, fmtJpg);
    Bmp_Free(bmp);
    Bmp_Free(mask);
    qputenv("XDG_DATA_HOME", old_data);
    qputenv("HOME", old_home);
}

} // namespace

namespace {

TEST(ObjFileDB, FlatPsdHasItsHeaderAndPlanesInRgbaOrder)
{
    QTemporaryDir dir;
    const std::string file = (dir.path() + "/flat.psd").toStdString();
    TBitmap* b = new TBitmap();
    b->SetPixelFormat(pf32bit);
    b->SetSize(2, 1);
    const uint8_t px[8] = {10, 20, 30, 40, 50, 60, 70, 80}; // B, G, R, A twice
    std::memcpy(b->ScanLine(0), px, 8);
    Rnd_Save_Bitmap(b, fmtPSD, file, 0, 100);
    Bmp_Free(b);
    const auto f = read_file(file);
    ASSERT_EQ(f.size(), 26u + 12 + 2 + 8);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "8BPS");
    EXPECT_EQ(f[5], 1);  // version
    EXPECT_EQ(f[13], 4); // channels
    EXPECT_EQ(f[17], 1); // height
    EXPECT_EQ(f[21], 2); // width
    EXPECT_EQ(f[23], 8); // depth
    EXPECT_EQ(f[25], 3); // RGB
    const std::vector<uint8_t> planes(f.end() - 8, f.end());
    EXPECT_EQ(planes, (std::vector<uint8_t>{30, 70, 20, 60, 10, 50, 40, 80}));
}

} // namespace

// The purge gathers the IDs in use in one walk and keeps exactly those: photos shared between pages, runs of
// one photo, photos only an undo snapshot holds (every slot of a full ring, the last one too), snapshots past
// the ring's count, and photos nothing holds. What each round keeps follows from what it placed where.
TEST(ObjFileDB, PurgeKeepsWhatTheDocumentAndTheCountedSnapshotsHold)
{
    if (!Doc_Current) {
        ASSERT_TRUE(Doc_Model_Start());
    }
    TMemoryStream f(jpeg_bytes(8, 8, 3));
    std::mt19937 rnd(7);
    // Photos 1..30 may go into the document, 31..33 sit in undo slots 0..2 only, 34..40 are nowhere.
    for (int32_t count = 0; count <= 3; ++count) {
        TObjFileDB db;
        for (int32_t id = 1; id <= 40; ++id)
            db.Add_Raw(id, "x", fmtJpg, &f, nullptr);
        Doc_Init(*Doc_Current);
        std::memset(static_cast<void*>(Doc_Undo_Ring), 0, sizeof(TPxUndoRing));
        for (auto& slot : Doc_Undo_Ring->Slots)
            for (auto& o : slot.Objs)
                for (auto& w : o.PiPs)
                    w.ImgID = -1;
        Doc_Undo_Ring->Count = count;
        std::set<int32_t> in_doc;
        // Each placement takes an object of its own, so no later one covers what an earlier one placed.
        std::set<std::pair<int32_t, int32_t>> taken;
        for (int32_t k = 0; k < 12; ++k) {
            int32_t page, obj;
            do {
                page = int32_t(rnd() % Doc_Max_Pages);
                obj = int32_t(rnd() % Page_Max_Objs);
            } while (!taken.insert({page, obj}).second);
            TPxObj& o = Doc_Current->Pages[page].Objs[obj];
            const int32_t id = 1 + int32_t(rnd() % 30);
            const int32_t at = int32_t(rnd() % (Obj_Max_PiPs - 3));
            for (int32_t w = at; w < at + 3; ++w) // a run of one photo, then another photo after it
                o.PiPs[w].ImgID = id;
            const int32_t after = 1 + int32_t(rnd() % 30);
            o.PiPs[at + 3].ImgID = after;
            in_doc.insert({id, after});
        }
        // The last window of the last object of the last page, and of each slot, is where a walk that stops
        // one short would miss it.
        Doc_Current->Pages[Doc_Max_Pages - 1].Objs[Page_Max_Objs - 1].PiPs[Obj_Max_PiPs - 1].ImgID = 30;
        in_doc.insert(30);
        for (int32_t s = 0; s < 3; ++s)
            Doc_Undo_Ring->Slots[s].Objs[Page_Max_Objs - 1].PiPs[Obj_Max_PiPs - 1].ImgID = 31 + s;
        Doc_Undo_Ring->Slots[2].Objs[0].PiPs[0].ImgID = 1; // also in the document or not: nothing changes

        std::set<int32_t> keep = in_doc;
        for (int32_t s = 0; s < count; ++s)
            keep.insert(31 + s);
        if (count == 3)
            keep.insert(1);
        std::unordered_set<int32_t> gathered;
        Doc_Used_Images(*Doc_Current, gathered);
        EXPECT_EQ(std::set<int32_t>(gathered.begin(), gathered.end()), in_doc) << "count " << count;
        db.Purge_Unused(*Doc_Current, *Doc_Undo_Ring);
        for (int32_t id = 1; id <= 40; ++id) {
            const bool kept = keep.count(id) == 1;
            EXPECT_EQ(db.Exists(id), kept) << "count " << count << " id " << id;
            EXPECT_EQ(Doc_Or_Undo_Uses_Image(*Doc_Current, *Doc_Undo_Ring, id), kept)
                << "count " << count << " id " << id;
        }
    }
    Doc_Init(*Doc_Current);
    std::memset(static_cast<void*>(Doc_Undo_Ring), 0, sizeof(TPxUndoRing));
}
