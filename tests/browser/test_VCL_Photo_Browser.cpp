// A real browser widget over temporary folders of generated photos: cell order per sort, the cache on a
// second visit, deferred folder changes, selection by click, keys and band, and the drag's file list.
#include "VCL_Photo_Browser.h"

#include "../foundation/Image_Test_Support.h"
#include "../foundation/Jpeg_Test_Support.h"
#include "DragDrop.h"
#include "Name_Cases.h"
#include "Pixel_Fixtures.h"
#include "Pump_Until.h"
#include "VCL_CacheDB.h"
#include "VCL_JpegTurbo.h"
#include "VCL_Photo_Browser_Exif.h"
#include "_xGraphics_Image.h"

#include <QApplication>
#include <QMimeData>
#include <QProcess>
#include <QProxyStyle>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

namespace fs = std::filesystem;

namespace {

// As the program's forms place their browsers.
void configure(TPhoto_Browser& b)
{
    b.resize(420, 600);
    b.SetShowStatus(false);
    b.SetCMYD_Active(false);
    b.SetFilter_Size(psAll);
}

// Shows folder dir in b with the given thumbnail workers (0: the one-thread pass) and waits for the scan's
// end.
void browse(TPhoto_Browser& b, int threads, const String& dir, bool shown = false)
{
    b.ThumbThreads = threads;
    configure(b);
    if (shown)
        b.show();
    b.SetDirectory(dir);
    pump_until([&] { return b.Busy() == osIdle; });
}

class PhotoBrowser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_b = std::make_unique<TPhoto_Browser>();
        configure(*m_b);
        m_b->show();
    }
    String folder(const String& name = "photos") const
    {
        return m_dir.path().toStdString() + "/" + name + "/";
    }
    // A photo of w x h pixels, of its own colour, and `pad` bytes of trailer so sizes differ.
    void photo(const String& dir, const String& name, int w, int h, uint32_t colour, size_t pad = 0)
    {
        fs::create_directories(dir);
        TBitmap b;
        make(b, w, h, [&](int x, int y) { return colour ^ ((x / 8 + y / 8) & 1 ? 0x00101010u : 0u); });
        ASSERT_TRUE(Jpg_Save(&b, dir + name, 90));
        if (pad)
            std::ofstream(dir + name, std::ios::app | std::ios::binary) << String(pad, '\0');
    }
    void three_photos()
    {
        photo(folder(), "b.jpg", 64, 48, 0xFF2040A0, 5000);
        photo(folder(), "a.jpg", 48, 64, 0xFFA04020, 100);
        photo(folder(), "c.jpg", 50, 50, 0xFF20A040, 20000);
    }
    std::vector<String> names() const
    {
        std::vector<String> n;
        for (int i = 1; i <= m_b->Get_Count(); ++i)
            n.push_back(fs::path(m_b->ImgDB().Slots[i].FileName.Get()).filename().string());
        return n;
    }
    void load(const String& dir)
    {
        m_b->SetDirectory(dir);
        pump_until([&] { return m_b->Busy() == osIdle; });
    }
    QPoint cell_centre(int i) const
    {
        const TImgInfo& s = m_b->ImgDB().Slots[i];
        return QPoint(s.CellX + m_b->ThumbSize() / 2, s.CellY - m_b->Top() + m_b->ThumbSize() / 2);
    }

    QTemporaryDir m_dir;
    Name_Cases_Cleanup m_dir_cleanup{m_dir.path().toStdString()};
    std::unique_ptr<TPhoto_Browser> m_b;
};

TEST_F(PhotoBrowser, NewBrowserIsEmpty)
{
    EXPECT_EQ(m_b->Get_Count(), 0);
    TStringList l;
    l.Add("stale");
    m_b->Get_Selected_Files(&l);
    EXPECT_EQ(l.Count(), 0);
    m_b->Get_Selected_Files(nullptr); // no list, nothing happens
}

TEST_F(PhotoBrowser, CellsFollowTheSort)
{
    three_photos();
    load(folder());
    ASSERT_EQ(m_b->Get_Count(), 3);
    EXPECT_EQ(m_b->Directory(), folder());
    EXPECT_EQ(names(), (std::vector<String>{"a.jpg", "b.jpg", "c.jpg"}));
    const struct
    {
        TSortItem item;
        TSortStyle style;
        std::vector<String> order;
    } cases[] = {
        {siNameNormal, ss_Des, {"c.jpg", "b.jpg", "a.jpg"}},
        {siSizeFile, ss_Asc, {"a.jpg", "b.jpg", "c.jpg"}},
        {siSizeFile, ss_Des, {"c.jpg", "b.jpg", "a.jpg"}},
    };
    for (const auto& c : cases) {
        m_b->Set_Sort(c.item, c.style);
        pump_until([&] { return m_b->Busy() == osIdle; });
        EXPECT_EQ(names(), c.order) << int(c.item) << "/" << int(c.style);
    }
    // Cells run row by row.
    const TImgDB& db = m_b->ImgDB();
    EXPECT_EQ(db.Slots[1].CellX, 10);
    EXPECT_EQ(db.Slots[2].CellX, 10 + 145 + 10);
    EXPECT_EQ(db.Slots[1].CellY, db.Slots[2].CellY);
}

TEST_F(PhotoBrowser, PaperRankSortPutsRankedSizesFirst)
{
    three_photos();
    load(folder());
    TImgDB& db = m_b->ImgDB();
    db.Slots[1].PaperSize = ps03x05;
    db.Slots[2].PaperSize = ps16x20; // no rank
    db.Slots[3].PaperSize = psD03;
    m_b->Sort_Table(siSizePrint, ss_Asc);
    EXPECT_EQ(names(), (std::vector<String>{"c.jpg", "a.jpg", "b.jpg"}));
}

TEST_F(PhotoBrowser, SecondVisitComesFromTheCache)
{
    three_photos();
    load(folder());
    EXPECT_EQ(m_b->Decoded(), 3);
    const String cache = folder() + ".pelworth.pel";
    ASSERT_TRUE(fs::exists(cache));
    const TBitmap* first = m_b->Cell_Picture(1);
    ASSERT_NE(first, nullptr);
    const uint32_t sample = px(*first, 72, 72);

    TPhoto_Browser other;
    configure(other);
    // The first browser holds the cache: the second makes its thumbnails without it.
    other.SetDirectory(folder());
    pump_until([&] { return other.Busy() == osIdle; });
    EXPECT_EQ(other.Decoded(), 3);
    m_b.reset();
    TPhoto_Browser third;
    configure(third);
    third.SetDirectory(folder());
    pump_until([&] { return third.Busy() == osIdle; });
    EXPECT_EQ(third.Decoded(), 0);
    ASSERT_EQ(third.Get_Count(), 3);
    ASSERT_NE(third.Cell_Picture(1), nullptr);
    EXPECT_EQ(px(*third.Cell_Picture(1), 72, 72), sample);
    EXPECT_EQ(third.ImgDB().Slots[1].Width, 48);
}

// A cell shows its photo fitted into the thumbnail square, in the middle, over the browser's ground: a
// landscape photo with its red half left and blue half right, a portrait one with red above and blue below,
// made from the photo the first time and from the cache file the second.
TEST_F(PhotoBrowser, CellShowsThePhotoCentredInItsOwnColoursFromThePhotoAndFromTheCache)
{
    const uint32_t red = 0xFFC02020u, blue = 0xFF2020C0u;
    fs::create_directories(folder());
    TBitmap land, port;
    make(land, 96, 48, [&](int x, int) { return x < 48 ? red : blue; });
    make(port, 48, 96, [&](int, int y) { return y < 48 ? red : blue; });
    ASSERT_TRUE(Jpg_Save(&land, folder() + "l.jpg", 95));
    ASSERT_TRUE(Jpg_Save(&port, folder() + "p.jpg", 95));
    const int t = m_b->ThumbSize(), m = t / 2, near = t / 5, far = t - 1 - t / 5, edge = t / 10;
    struct Sample
    {
        int x, y;
        int what; // 0 ground, 1 red, 2 blue
    };
    const std::vector<Sample> samples[2] = {
        {{m, edge, 0}, {m, t - 1 - edge, 0}, {near, m, 1}, {far, m, 2}}, // l.jpg: ground above and below
        {{edge, m, 0}, {t - 1 - edge, m, 0}, {m, near, 1}, {m, far, 2}}, // p.jpg: ground left and right
    };
    for (const bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "from the cache" : "from the photo");
        m_b = std::make_unique<TPhoto_Browser>();
        configure(*m_b);
        load(folder());
        ASSERT_EQ(m_b->Get_Count(), 2);
        EXPECT_EQ(m_b->Decoded(), cached ? 0 : 2);
        for (int i = 1; i <= 2; ++i) {
            const TBitmap* cell = m_b->Cell_Picture(i);
            ASSERT_NE(cell, nullptr);
            ASSERT_GE(cell->Height(), t);
            for (const Sample& s : samples[i - 1]) {
                const uint32_t c = px(*cell, s.x, s.y);
                SCOPED_TRACE(testing::Message()
                             << "cell " << i << " at " << s.x << "," << s.y << " " << std::hex << c);
                if (s.what == 0)
                    EXPECT_EQ(c, 0xFFFFFFFFu);
                else {
                    const int r = ch(c, 2), b = ch(c, 0);
                    EXPECT_GT(s.what == 1 ? r : b, 160);
                    EXPECT_LT(s.what == 1 ? b : r, 80);
                    EXPECT_LT(ch(c, 1), 80);
                }
            }
        }
    }
}

// The cache file lies in the folder it serves, writable by whoever can write there: a record found for a.jpg
// that names another file, of the folder or above it, still gives a tile named after a.jpg, so that
// deleting, renaming or rotating the tile acts on a.jpg and nothing else.
TEST_F(PhotoBrowser, TileFromTheCacheIsNamedAfterItsPhoto)
{
    for (const char* stored : {"b.jpg", "../thesis.odt"}) {
        SCOPED_TRACE(stored);
        fs::remove_all(folder());
        three_photos();
        std::ofstream(m_dir.path().toStdString() + "/thesis.odt") << "the user's thesis";
        m_b = std::make_unique<TPhoto_Browser>();
        configure(*m_b);
        load(folder());
        m_b.reset();
        const String cache = folder() + ".pelworth.pel";
        std::ifstream in(cache, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        int edited = 0;
        for (size_t at = CacheDB_Header_Size; at + CacheDB_Head_Size <= bytes.size();) {
            TCacheDBRecord r;
            std::memcpy(&r, bytes.data() + at, sizeof r);
            if (r.FileName.Get() == "a.jpg") {
                r.Info.FileName.Set(stored);
                r.Info.FileName2.Set(stored);
                std::memcpy(bytes.data() + at, &r, sizeof r);
                ++edited;
            }
            at += size_t(std::max<int32_t>(r.RecordSize, CacheDB_Head_Size));
        }
        ASSERT_EQ(edited, 1);
        std::ofstream(cache, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), std::streamsize(bytes.size()));

        m_b = std::make_unique<TPhoto_Browser>();
        configure(*m_b);
        load(folder());
        ASSERT_EQ(m_b->Get_Count(), 3);
        EXPECT_EQ(names(), (std::vector<String>{"a.jpg", "b.jpg", "c.jpg"}));
        EXPECT_EQ(m_b->ImgDB().Slots[1].FileName.Get(), folder() + "a.jpg");
        EXPECT_EQ(m_b->ImgDB().Slots[1].FileName2.Get(), folder() + "a.jpg");
        TStringList all;
        m_b->Get_All_Files(&all);
        EXPECT_EQ(all.Strings,
                  (std::vector<String>{folder() + "a.jpg", folder() + "b.jpg", folder() + "c.jpg"}));
    }
}

// A photo with the date and camera that exiftool wrote, copied under each name by its bytes.
bool exif_photos(const String& dir, const std::vector<String>& names)
{
    if (QStandardPaths::findExecutable("exiftool").isEmpty())
        return false;
    fs::create_directories(dir);
    const String seed = dir + "../seed.jpg";
    TBitmap b;
    make(b, 60, 40, [](int, int) { return 0xFF2050C0u; });
    if (!Jpg_Save(&b, seed, 90) ||
        QProcess::execute("exiftool", {"-q", "-overwrite_original", "-DateTimeOriginal=2024:05:06 07:08:09",
                                       "-Model=QCam X1", QString::fromStdString(seed)}) != 0)
        return false;
    for (const String& n : names)
        fs::copy_file(seed, dir + n);
    return true;
}

// What the EXIF window shows for slot i: its name line, the date and the camera.
String exif_text(TPhoto_Browser& b, int i)
{
    return b.FormExif()->Exif_Fill(*b.DSP(), b.ImgDB().Slots[i], QPoint()) ? b.FormExif()->Text() : String();
}

// A folder shown again comes from the cache; the photo table must still hold paths, which the EXIF
// window, the drag and every pick hand on.
TEST_F(PhotoBrowser, SecondVisitInImageModeKeepsPathsAndExif)
{
    // exiftool comes with the test dependencies; without it the fixture cannot be made and the test fails.
    ASSERT_TRUE(exif_photos(folder(), {"a.jpg", "b.jpg"}))
        << "exiftool (libimage-exiftool-perl) wrote no EXIF";
    for (int visit = 1; visit <= 2; ++visit) {
        SCOPED_TRACE(visit);
        m_b = std::make_unique<TPhoto_Browser>();
        configure(*m_b);
        load(folder());
        ASSERT_EQ(m_b->Get_Count(), 2);
        EXPECT_EQ(m_b->Decoded(), visit == 1 ? 2 : 0);
        for (int i = 1; i <= 2; ++i) {
            const TImgInfo& s = m_b->ImgDB().Slots[i];
            EXPECT_EQ(s.FileName.Get(), folder() + (i == 1 ? "a.jpg" : "b.jpg"));
            EXPECT_EQ(s.Width, 60);
            const String text = exif_text(*m_b, i);
            EXPECT_NE(text.find("2024:05:06 07:08:09"), String::npos) << text;
            EXPECT_NE(text.find("QCam X1"), String::npos) << text;
            EXPECT_NE(text.find("60x40"), String::npos) << text;
        }
        TStringList all;
        m_b->Get_All_Files(&all);
        EXPECT_EQ(all.Strings, (std::vector<String>{folder() + "a.jpg", folder() + "b.jpg"}));
    }
}

// On Linux a file name is any byte string. Names outside code page 949 keep their real paths in the
// table, the picks, the drag and the EXIF window; only the cache leaves them out, so they are decoded on
// every visit while the others come from the cache.
TEST_F(PhotoBrowser, NamesOutsideTheCodePageKeepTheirRealPaths)
{
    const struct
    {
        String name;
        bool cached;
    } cases[] = {
        {"\xEC\x82\xAC\xEC\xA7\x84.jpg", true},  // Korean
        {"\xC3\x89t\xC3\xA9 photo.jpg", false},  // French
        {"\xE5\x86\x99\xE7\x9C\x9F.jpg", false}, // Japanese
        {"\xE9\xA3\x8E\xE6\x99\xAF.jpg", false}, // Chinese
        {"\xF0\x9F\x98\x80 smile.jpg", false},   // an emoji
        {"bad\xC3\x28\xFF.jpg", false},          // bytes that are not UTF-8
    };
    std::vector<String> names;
    for (const auto& c : cases)
        names.push_back(c.name);
    ASSERT_TRUE(exif_photos(folder(), names)) << "exiftool (libimage-exiftool-perl) wrote no EXIF";
    const int n = int(std::size(cases));
    const int uncached =
        int(std::count_if(std::begin(cases), std::end(cases), [](auto& c) { return !c.cached; }));
    for (int visit = 1; visit <= 2; ++visit) {
        SCOPED_TRACE(visit);
        m_b = std::make_unique<TPhoto_Browser>();
        configure(*m_b);
        m_b->show();
        load(folder());
        ASSERT_EQ(m_b->Get_Count(), n);
        EXPECT_EQ(m_b->Decoded(), visit == 1 ? n : uncached);
        std::vector<String> seen;
        for (int i = 1; i <= n; ++i) {
            const TImgInfo& s = m_b->ImgDB().Slots[i];
            const String p = s.FileName.Get();
            SCOPED_TRACE(fs::path(p).filename().string());
            EXPECT_TRUE(fs::exists(p));
            EXPECT_EQ(s.Width, 60) << "the photo was read";
            ASSERT_NE(m_b->Cell_Picture(i), nullptr);
            const uint32_t centre = px(*m_b->Cell_Picture(i), m_b->ThumbSize() / 2, m_b->ThumbSize() / 2);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(ch(centre, k), ch(0xFF2050C0u, k), 12) << "the cell shows the photo";
            const String text = exif_text(*m_b, i);
            EXPECT_NE(text.find("QCam X1"), String::npos) << text;
            seen.push_back(p);
            m_b->ImgDB().Slots[i].Selected = 1;
        }
        std::vector<String> want;
        for (const String& name : names)
            want.push_back(folder() + name);
        std::sort(want.begin(), want.end());
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, want);

        // Picks and drags hand on the same bytes, also through the uri-list other programs read.
        TStringList picked, dragged;
        m_b->Get_Selected_Files(&picked);
        TBitmap* picture = nullptr;
        m_b->Get_Drag_Files(&dragged, picture, 0xFF00FF);
        delete picture;
        std::unique_ptr<QMimeData> data(m_b->Drag_Data());
        std::vector<String> dropped;
        ASSERT_TRUE(Drop_Local_Files(data.get(), dropped, 100));
        for (auto* l : {&picked.Strings, &dragged.Strings, &dropped}) {
            std::sort(l->begin(), l->end());
            EXPECT_EQ(*l, want);
        }
    }
    m_b.reset();
    // The temporary folder's own clean-up goes through decoded text and cannot remove such names.
    fs::remove_all(folder());
}

// A folder and a photo of every name of the table, the deepest path past 600 bytes (longer than a record's
// name field): each is listed under its whole path, thumbnailed from the photo, and comes back the same on a
// second visit.
TEST_F(PhotoBrowser, EveryNameAndDeepPathsAreListedAndThumbnailed)
{
    int i = 0;
    for (const Name_Case& c : Name_Cases()) {
        SCOPED_TRACE(c.Label);
        const String dir = Name_Case_Path(m_dir.path().toStdString() + "/" + std::to_string(++i), c) + "/";
        const String file = c.Name + ".jpg";
        photo(dir, file, 40, 30, 0xFF30A050);
        for (int visit = 1; visit <= 2; ++visit) {
            SCOPED_TRACE(visit);
            m_b = std::make_unique<TPhoto_Browser>();
            configure(*m_b);
            m_b->show();
            load(dir);
            ASSERT_EQ(m_b->Get_Count(), 1);
            const TImgInfo& s = m_b->ImgDB().Slots[1];
            EXPECT_EQ(s.FileName.Get(), dir + file);
            EXPECT_EQ(s.Width, 40) << "the photo was read";
            ASSERT_NE(m_b->Cell_Picture(1), nullptr);
            const uint32_t centre = px(*m_b->Cell_Picture(1), m_b->ThumbSize() / 2, m_b->ThumbSize() / 2);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(ch(centre, k), ch(0xFF30A050u, k), 20) << "the cell shows the photo";
            m_b->ImgDB().Slots[1].Selected = 1;
            TStringList picked;
            m_b->Get_Selected_Files(&picked);
            EXPECT_EQ(picked.Strings, std::vector<String>{dir + file});
        }
        if (c.Deep) {
            EXPECT_GT((dir + file).size(), 600u);
        }
    }
    m_b.reset();
    fs::remove_all(m_dir.path().toStdString());
}

TEST_F(PhotoBrowser, OrderModeShowsPrintPreviewsWithTheirCopies)
{
    const String head = "0001_Photo04x06___iGlo_SN_BNBCFFFFFFBW003FPD300X05000Y05000C00M00Y00D00CNT";
    photo(folder(), head + "0003-holiday.jpg", 600, 400, 0xFF3060C0);
    photo(folder(), "0002" + head.substr(4) + "0000-beach.jpg", 400, 600, 0xFFC06030);
    m_b->SetFilter_Paper(pDnCare);
    m_b->SetBrowserMode(bmOrder);
    load(folder());
    ASSERT_EQ(m_b->Get_Count(), 2);
    EXPECT_EQ(m_b->ImgDB().Slots[1].Count, 3);
    EXPECT_EQ(m_b->ImgDB().Slots[2].Count, 0);
    EXPECT_EQ(m_b->ImgDB().Slots[1].PaperSize, ps04x06);
    EXPECT_EQ(m_b->CacheDB()->CacheTypeR(), 0);
    ASSERT_NE(m_b->Cell_Picture(1), nullptr);
    EXPECT_EQ(m_b->Decoded(), 2);
    m_b->Refresh_View(); // the pass stamp of the photo with no copies is drawn without trouble

    m_b.reset();
    TPhoto_Browser again;
    configure(again);
    again.SetFilter_Paper(pDnCare);
    again.SetBrowserMode(bmOrder);
    again.SetDirectory(folder());
    pump_until([&] { return again.Busy() == osIdle; });
    EXPECT_EQ(again.Decoded(), 0);
    EXPECT_EQ(again.ImgDB().Slots[1].Count, 3);
    EXPECT_EQ(fs::path(again.ImgDB().Slots[1].FileName.Get()).parent_path().string() + "/", folder());
}

TEST_F(PhotoBrowser, ClickReportsThePickWithItsThumbnail)
{
    three_photos();
    load(folder());
    String picked;
    int width = 0;
    m_b->OnFileSelected = [&](QObject*, TShiftState, const String& name, TPaper_Size, TBitmap* thumb) {
        picked = name;
        width = thumb ? thumb->Width() : -1;
    };
    QTest::mouseClick(m_b.get(), Qt::LeftButton, Qt::NoModifier, cell_centre(2));
    EXPECT_EQ(picked, folder() + "b.jpg");
    EXPECT_GT(width, 0);
}

TEST_F(PhotoBrowser, ThreadedAndPlainPassesAgree)
{
    for (int i = 0; i < 6; ++i)
        photo(folder(), "p" + std::to_string(i) + ".jpg", 40 + 8 * i, 40,
              0xFF000000u | (0x203040u * (i + 1)));
    photo(folder("plain"), "x.jpg", 8, 8, 0xFFFFFFFF);
    fs::remove(folder("plain") + "x.jpg");
    for (int i = 0; i < 6; ++i)
        fs::copy_file(folder() + "p" + std::to_string(i) + ".jpg",
                      folder("plain") + "p" + std::to_string(i) + ".jpg");
    load(folder());
    TPhoto_Browser plain;
    browse(plain, 0, folder("plain"));
    ASSERT_EQ(plain.Get_Count(), 6);
    ASSERT_EQ(m_b->Get_Count(), 6);
    for (int i = 1; i <= 6; ++i) {
        const TBitmap *a = m_b->Cell_Picture(i), *b = plain.Cell_Picture(i);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(px(*a, 70, 70), px(*b, 70, 70)) << i;
        EXPECT_EQ(m_b->ImgDB().Slots[i].Width, plain.ImgDB().Slots[i].Width);
    }
    // The cache files hold the same records in the same order (names and pixels).
    std::ifstream fa(folder() + ".pelworth.pel", std::ios::binary),
        fb(folder("plain") + ".pelworth.pel", std::ios::binary);
    const String ba{std::istreambuf_iterator<char>(fa), {}}, bb{std::istreambuf_iterator<char>(fb), {}};
    ASSERT_EQ(ba.size(), bb.size());
    EXPECT_EQ(ba.substr(297 + 4, 20), bb.substr(297 + 4, 20));
}

// Photos from phones and cameras carry a colour profile; the worker pools read and decode them while the
// user-interface thread decodes too. Round after round, with as many workers as cores, every cell is the
// picture a one-thread pass makes, pixel for pixel, with its own photo's profile.
TEST_F(PhotoBrowser, ProfiledPhotosOnWorkersMatchTheOneThreadPass)
{
    const std::vector<uint8_t> adobe = jpgtest::Adobe_Rgb_Like(), wide = jpgtest::Wide_Rgb_Like();
    ASSERT_FALSE(adobe.empty());
    static const uint32_t bars[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
    constexpr int kPhotos = 48;
    for (const String& dir : {folder(), folder("plain")})
        fs::create_directories(dir);
    for (int i = 0; i < kPhotos; ++i) {
        TBitmap b;
        make(b, 120 + 8 * (i % 5), 90, [&](int x, int) { return bars[(x / 20 + i) % 6]; });
        const std::vector<uint8_t> plain = jpgtest::Encode(b, 92);
        const std::vector<uint8_t> bytes = jpgtest::With_Icc(plain, i % 3 == 2 ? wide : adobe);
        char name[16];
        std::snprintf(name, sizeof name, "p%02d.jpg", i);
        for (const String& dir : {folder(), folder("plain")})
            std::ofstream(dir + name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    TPhoto_Browser plain;
    browse(plain, 0, folder("plain"));
    ASSERT_EQ(plain.Get_Count(), kPhotos);

    m_b.reset();
    for (int round = 0; round < 6; ++round) {
        fs::remove(folder() + ".pelworth.pel"); // every round decodes the photos again
        TPhoto_Browser threaded;
        browse(threaded, -1, folder(), true);
        ASSERT_EQ(threaded.Get_Count(), kPhotos) << round;
        for (int i = 1; i <= kPhotos; ++i) {
            const TBitmap *a = threaded.Cell_Picture(i), *b = plain.Cell_Picture(i);
            ASSERT_TRUE(a && b) << i;
            ASSERT_EQ(a->Width(), b->Width()) << i;
            ASSERT_EQ(a->Height(), b->Height()) << i;
            EXPECT_TRUE(imgtest::Same_Pixels(*a, *b)) << "cell " << i << " round " << round;
        }
    }
}

// A file named as a photo whose bytes are of no known kind is shown with the desktop's icon for its name.
// The icons (the theme, the style, pixmaps) belong to the user-interface thread: with a worker per core the
// style is never asked from another thread, and the cell is the one a one-thread pass shows.
TEST_F(PhotoBrowser, DesktopIconsAreDrawnOnTheInterfaceThreadOnly)
{
    // The style answers the file icon with a red square and notes every thread that asks it.
    struct Recording_Style : QProxyStyle
    {
        std::atomic<int> Elsewhere{0}, Asked{0};
        QIcon standardIcon(StandardPixmap Which, const QStyleOption* Option,
                           const QWidget* Widget) const override
        {
            auto* self = const_cast<Recording_Style*>(this);
            ++self->Asked;
            if (QThread::currentThread() != qApp->thread())
                ++self->Elsewhere;
            if (Which != SP_FileIcon)
                return QProxyStyle::standardIcon(Which, Option, Widget);
            QImage red(32, 32, QImage::Format_ARGB32);
            red.fill(QColor(255, 0, 0));
            return QIcon(QPixmap::fromImage(red));
        }
    };
    const QString old_style = QApplication::style()->name();
    const QStringList old_paths = QIcon::themeSearchPaths(), old_fallback = QIcon::fallbackSearchPaths();
    const QString old_theme = QIcon::themeName();
    auto* style = new Recording_Style;
    QApplication::setStyle(style);
    // No icon theme answers first.
    QIcon::setThemeSearchPaths({m_dir.path() + QStringLiteral("/no-themes")});
    QIcon::setFallbackSearchPaths({});
    QIcon::setThemeName(QStringLiteral("quillon-none"));

    // Photos, files of no known kind named as photos, PNG and BMP pictures: every loader a worker reaches.
    constexpr int kFiles = 24;
    for (const String& dir : {folder(), folder("plain")}) {
        fs::create_directories(dir);
        for (int i = 0; i < kFiles; ++i) {
            static const char* const ext[] = {"jpg", "jpg", "png", "bmp"};
            char name[16];
            std::snprintf(name, sizeof name, "f%02d.%s", i, ext[i % 4]);
            TBitmap b;
            make(b, 50 + i, 40, [&](int x, int y) {
                return 0xFF000000u | ((0x2040C0u * uint32_t(i + 1)) ^ uint32_t(x * y));
            });
            if (i % 4 == 0)
                photo(dir, name, 60 + i, 40, 0xFF3060C0);
            else if (i % 4 == 1)
                std::ofstream(dir + name, std::ios::binary) << String(400 + i, 'Q');
            else if (i % 4 == 2)
                ASSERT_TRUE(Img_Save_Png(&b, dir + name));
            else
                ASSERT_TRUE(b.Image().save(QString::fromStdString(dir + name), "BMP"));
        }
    }
    TPhoto_Browser plain;
    browse(plain, 0, folder("plain"));
    ASSERT_EQ(plain.Get_Count(), kFiles);
    m_b.reset();
    TPhoto_Browser threaded;
    browse(threaded, -1, folder(), true);

    // The engine itself, called from another thread, draws the plain sheet and leaves the style alone.
    TBitmap sheet;
    std::thread([&] { TDSP_Effect::Shell_Icon_Load(&sheet, folder() + "f01.jpg"); }).join();
    ASSERT_FALSE(sheet.Empty());
    EXPECT_NE(px(sheet, 16, 16) & 0xFFFFFF, 0xFF0000u);

    const int asked = style->Asked.load(), elsewhere = style->Elsewhere.load();
    QApplication::setStyle(old_style);
    QIcon::setThemeSearchPaths(old_paths);
    QIcon::setFallbackSearchPaths(old_fallback);
    QIcon::setThemeName(old_theme);
    EXPECT_GT(asked, 0) << "the files of no known kind asked the style for their icon";
    EXPECT_EQ(elsewhere, 0) << "the style was asked from a worker";
    ASSERT_EQ(threaded.Get_Count(), kFiles);
    int red_cells = 0;
    for (int i = 1; i <= kFiles; ++i) {
        const TBitmap *a = threaded.Cell_Picture(i), *b = plain.Cell_Picture(i);
        ASSERT_TRUE(a && b) << i;
        ASSERT_EQ(a->Width(), b->Width()) << i;
        ASSERT_EQ(a->Height(), b->Height()) << i;
        bool same = true, red = false;
        for (int y = 0; y < a->Height() && same; ++y)
            for (int x = 0; x < a->Width() && same; ++x) {
                same = px(*a, x, y) == px(*b, x, y);
                red = red || (px(*b, x, y) & 0xFFFFFF) == 0xFF0000;
            }
        EXPECT_TRUE(same) << "cell " << i;
        red_cells += red;
    }
    EXPECT_EQ(red_cells, kFiles / 4) << "every file of no known kind shows the desktop's icon";
}

TEST_F(PhotoBrowser, FolderChangeDuringAScanWaitsForItsEnd)
{
    three_photos();
    photo(folder("other"), "z.jpg", 30, 30, 0xFF808080);
    bool asked = false;
    int ends = 0;
    m_b->OnBrowseEnd = [&](QObject*) { ++ends; };
    m_b->OnPrepare = [&](QObject*, int, int) {
        if (!asked) {
            asked = true;
            m_b->SetDirectory(folder("other"));
            EXPECT_EQ(m_b->Directory(), folder()); // held back while busy
        }
    };
    m_b->SetDirectory(folder());
    pump_until([&] { return m_b->Directory() == folder("other") && m_b->Busy() == osIdle; });
    EXPECT_EQ(m_b->Directory(), folder("other"));
    EXPECT_EQ(names(), (std::vector<String>{"z.jpg"}));
    EXPECT_EQ(ends, 2);
}

TEST_F(PhotoBrowser, RescanInsideAScanRunsAfterIt)
{
    three_photos();
    int starts = 0, ends = 0, depth = 0, deepest = 0;
    m_b->OnBrowseStart = [&](QObject*) {
        ++starts;
        deepest = std::max(deepest, ++depth);
    };
    m_b->OnBrowseEnd = [&](QObject*) {
        ++ends;
        --depth;
    };
    bool again = false;
    m_b->OnPrepare = [&](QObject*, int, int) {
        if (!again) {
            again = true;
            m_b->Rescan();
        }
    };
    load(folder());
    pump_until([&] { return ends == 2; }, 10000);
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(deepest, 1); // never one scan inside another
    EXPECT_EQ(m_b->Get_Count(), 3);
}

TEST_F(PhotoBrowser, StopEndsThePassAndStillEndsTheScan)
{
    for (int i = 0; i < 8; ++i)
        photo(folder(), "s" + std::to_string(i) + ".jpg", 32, 32, 0xFF404040);
    m_b->Stop(); // idle: nothing
    int ends = 0, prepared = 0;
    m_b->OnBrowseEnd = [&](QObject*) { ++ends; };
    m_b->OnPrepare = [&](QObject*, int, int i) {
        prepared = i;
        if (i == 2)
            m_b->Stop();
    };
    load(folder());
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(prepared, 2);
    EXPECT_EQ(m_b->Busy(), osIdle);
}

// The EXIF dates are read on worker threads and taken over in slices, while the thumbnails are made unless
// the sort needs them first: every row must still get its own file's date, exactly as the engine's scan
// reads it, by the end of the scan (a stopped one too) and before a sort by date looks at them.
TEST_F(PhotoBrowser, ExifDatesReachEveryRowBeforeTheSort)
{
    const int n = 30;
    std::vector<int> day(n);
    for (int i = 0; i < n; ++i)
        day[i] = (i * 7) % n; // a shuffle of 0..n-1, unlike the name order
    fs::create_directories(folder());
    for (int i = 0; i < n; ++i) {
        TBitmap b;
        make(b, 24, 16, [&](int x, int) { return 0xFF000000u | uint32_t(x * 9 + i); });
        std::vector<uint8_t> jpeg = jpgtest::Encode(b, 80);
        char date[32];
        std::snprintf(date, sizeof date, "2021:03:%02d 05:06:07", day[i] + 1);
        // Every fifth photo has no EXIF at all: its date is 0.
        if (i % 5 != 4) {
            jpgtest::TiffBuilder t(i % 2 == 0);
            t.exif = {t.Ascii(36867, date)};
            jpeg = jpgtest::Insert_Segment(jpeg, 0xE1, jpgtest::Exif_Payload(t.Build()));
        }
        char name[16];
        std::snprintf(name, sizeof name, "d%02d.jpg", i);
        std::ofstream(folder() + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    }
    TDSP_Effect engine;
    auto ref = std::make_unique<TImgDB>();
    int64_t total = 0;
    ASSERT_EQ(engine.Pfn_Scan_Folder(folder(), 0, *ref, total, m_b->FormatFilter, prsAll, pDnCare, psAll), n);
    std::map<String, const TImgInfo*> by_name;
    for (int i = 1; i <= ref->Count; ++i)
        by_name[ref->Slots[i].FileName.Get()] = &ref->Slots[i];

    m_b->ThumbThreads = 3;
    // A whole pass (decoding), then one stopped before its first photo, when no date has been taken yet.
    for (const bool stop : {false, true}) {
        int ends = 0;
        m_b->OnBrowseEnd = [&](QObject*) { ++ends; };
        m_b->OnDebugInfo = [&](QObject*, const String& line) {
            if (stop && line.find("Get_ScreenDir.After Dummy Thumb") != String::npos)
                m_b->Stop();
        };
        load(folder());
        ASSERT_EQ(m_b->Get_Count(), n);
        EXPECT_EQ(ends, 1);
        int dated = 0;
        for (int i = 1; i <= n; ++i) {
            const TImgInfo& s = m_b->ImgDB().Slots[i];
            const auto it = by_name.find(s.FileName.Get());
            ASSERT_NE(it, by_name.end()) << s.FileName.Get();
            EXPECT_EQ(s.ExifDate, it->second->ExifDate) << s.FileName.Get() << (stop ? " stopped" : "");
            EXPECT_EQ(s.FileSize, it->second->FileSize);
            EXPECT_EQ(s.DosDate, it->second->DosDate);
            dated += s.ExifDate != 0;
        }
        EXPECT_EQ(dated, n - n / 5) << (stop ? "stopped" : "");
    }
    m_b->OnBrowseEnd = nullptr;
    m_b->OnDebugInfo = nullptr;

    m_b->Set_Sort(siExifDate, ss_Asc);
    pump_until([&] { return m_b->Busy() == osIdle; });
    std::vector<String> expected;
    for (int d = 0; d < n; ++d)
        for (int i = 0; i < n; ++i)
            if (day[i] == d && i % 5 != 4) {
                char name[16];
                std::snprintf(name, sizeof name, "d%02d.jpg", i);
                expected.push_back(name);
            }
    std::vector<String> got = names();
    ASSERT_EQ(got.size(), size_t(n));
    got.erase(got.begin(), got.begin() + n / 5); // the undated photos sort first
    EXPECT_EQ(got, expected);
}

TEST_F(PhotoBrowser, FolderTextMustBeAFolder)
{
    three_photos();
    load("photos"); // no slash
    EXPECT_EQ(m_b->Directory(), "");
    load(m_dir.path().toStdString() + "/missing");
    EXPECT_EQ(m_b->Directory(), "");
    String bare = folder();
    bare.pop_back();
    load(bare);
    EXPECT_EQ(m_b->Directory(), folder());
    // A folder whose name looks like a pattern is only itself.
    photo(folder("x[1]*"), "q.jpg", 20, 20, 0xFF0000FF);
    load(folder("x[1]*"));
    EXPECT_EQ(names(), (std::vector<String>{"q.jpg"}));
}

TEST_F(PhotoBrowser, ClickKeysAndBandSelect)
{
    for (int i = 1; i <= 7; ++i)
        photo(folder(), "k" + std::to_string(i) + ".jpg", 40, 40, 0xFF303030u * i);
    m_b->resize(3 * 155 + 10 + 10, 700); // three columns
    load(folder());
    ASSERT_EQ(m_b->Get_Count(), 7);
    const auto selected = [&] {
        std::vector<int> s;
        for (int i = 1; i <= m_b->Get_Count(); ++i)
            if (m_b->ImgDB().Slots[i].Selected)
                s.push_back(i);
        return s;
    };
    QTest::mouseClick(m_b.get(), Qt::LeftButton, Qt::NoModifier, cell_centre(2));
    EXPECT_EQ(selected(), std::vector<int>{2});
    EXPECT_EQ(m_b->ImgDB().Slots[2].Count, 1); // the pick marker
    QTest::keyPress(m_b.get(), Qt::Key_Control);
    QTest::mouseClick(m_b.get(), Qt::LeftButton, Qt::ControlModifier, cell_centre(5));
    QTest::keyRelease(m_b.get(), Qt::Key_Control);
    EXPECT_EQ(selected(), (std::vector<int>{2, 5}));
    // A press on a selected photo keeps the multi-selection, so that a drag from it takes both photos.
    int drags = 0;
    m_b->OnStartDrag = [&](QObject*) {
        ++drags;
        EXPECT_EQ(selected(), (std::vector<int>{2, 5})) << "the drag takes the whole selection";
    };
    const QPoint c5 = cell_centre(5);
    QTest::mousePress(m_b.get(), Qt::LeftButton, Qt::NoModifier, c5);
    EXPECT_EQ(selected(), (std::vector<int>{2, 5}));
    QMouseEvent move(QEvent::MouseMove, QPointF(c5 + QPoint(12, 0)),
                     m_b->mapToGlobal(QPointF(c5 + QPoint(12, 0))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(m_b.get(), &move);
    QTest::mouseRelease(m_b.get(), Qt::LeftButton, Qt::NoModifier, c5 + QPoint(12, 0));
    EXPECT_EQ(drags, 1);
    EXPECT_EQ(selected(), (std::vector<int>{2, 5})) << "a drag leaves the selection as it was";
    m_b->OnStartDrag = nullptr;
    QTest::keyPress(m_b.get(), Qt::Key_Shift);
    QTest::mouseClick(m_b.get(), Qt::LeftButton, Qt::ShiftModifier, cell_centre(7));
    QTest::keyRelease(m_b.get(), Qt::Key_Shift);
    // Neither the Ctrl toggle nor the press on a selected photo moved the anchor from 2.
    EXPECT_EQ(selected(), (std::vector<int>{2, 3, 4, 5, 6, 7}));
    // A click on one of them without a drag keeps them all.
    QTest::mouseClick(m_b.get(), Qt::LeftButton, Qt::NoModifier, cell_centre(4));
    EXPECT_EQ(selected(), (std::vector<int>{2, 3, 4, 5, 6, 7}));

    // Down from 6 without Shift goes to 7; with Shift it stays.
    QTest::mouseClick(m_b.get(), Qt::LeftButton, Qt::NoModifier, cell_centre(6));
    QTest::keyClick(m_b.get(), Qt::Key_Down);
    EXPECT_EQ(selected(), std::vector<int>{7});
    QTest::mouseClick(m_b.get(), Qt::LeftButton, Qt::NoModifier, cell_centre(6));
    QTest::keyPress(m_b.get(), Qt::Key_Shift);
    EXPECT_FALSE(m_b->Nav_Key(Qt::Key_Down));
    QTest::keyRelease(m_b.get(), Qt::Key_Shift);
    QTest::keyClick(m_b.get(), Qt::Key_Left);
    EXPECT_EQ(selected(), std::vector<int>{5});
    QTest::keyClick(m_b.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(selected().size(), 7u);
    QTest::keyClick(m_b.get(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_TRUE(selected().empty());

    // A band from the gap left of photo 1 down to photo 5 covers 1, 2, 4 and 5.
    const TImgInfo& p5 = m_b->ImgDB().Slots[5];
    QTest::mousePress(m_b.get(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    QTest::mouseMove(m_b.get(), QPoint(p5.CellX + 20, p5.CellY + 20));
    QTest::mouseRelease(m_b.get(), Qt::LeftButton, Qt::NoModifier, QPoint(p5.CellX + 20, p5.CellY + 20));
    EXPECT_EQ(selected(), (std::vector<int>{1, 2, 4, 5}));
}

// One click is one report of the photo it fell on, whether it keeps a multi-selection (a click on one of
// its photos, with or without a drag) or starts a new one (a click outside it).
TEST_F(PhotoBrowser, ClickReportsOnceAndKeepsAMultiSelectionItFallsOn)
{
    for (int i = 1; i <= 6; ++i)
        photo(folder(), "m" + std::to_string(i) + ".jpg", 40, 40, 0xFF404040u + 0x101010u * i);
    m_b->resize(3 * 155 + 10 + 10, 700); // three columns
    load(folder());
    ASSERT_EQ(m_b->Get_Count(), 6);
    const auto selected = [&] {
        std::vector<int> s;
        for (int i = 1; i <= m_b->Get_Count(); ++i)
            if (m_b->ImgDB().Slots[i].Selected)
                s.push_back(i);
        return s;
    };
    std::vector<String> reports;
    m_b->OnFileSelected = [&](QObject*, TShiftState, const String& name, TPaper_Size, TBitmap*) {
        reports.push_back(name);
    };
    const struct
    {
        const char* what;
        std::vector<int> before;
        int click;
        std::vector<int> after;
    } cases[] = {
        {"a photo in the middle of a multi-selection", {2, 4, 5}, 4, {2, 4, 5}},
        {"the anchor of a multi-selection", {2, 4, 5}, 2, {2, 4, 5}},
        {"the last of a multi-selection", {1, 6}, 6, {1, 6}},
        {"a photo outside a multi-selection", {2, 4, 5}, 3, {3}},
        {"a photo selected alone", {4}, 4, {4}},
        {"a photo with nothing selected", {}, 1, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_b->Unselect_All();
        for (size_t k = 0; k < c.before.size(); ++k) {
            if (k == 0) {
                QTest::mouseClick(m_b.get(), Qt::LeftButton, Qt::NoModifier, cell_centre(c.before[k]));
                continue;
            }
            QTest::keyPress(m_b.get(), Qt::Key_Control);
            QTest::mouseClick(m_b.get(), Qt::LeftButton, Qt::ControlModifier, cell_centre(c.before[k]));
            QTest::keyRelease(m_b.get(), Qt::Key_Control);
        }
        ASSERT_EQ(selected(), c.before);
        reports.clear();
        QTest::mouseClick(m_b.get(), Qt::LeftButton, Qt::NoModifier, cell_centre(c.click));
        EXPECT_EQ(reports, std::vector<String>{folder() + "m" + std::to_string(c.click) + ".jpg"});
        EXPECT_EQ(selected(), c.after);
        for (int i : c.after)
            EXPECT_EQ(m_b->ImgDB().Slots[i].Count, 1) << "photo " << i << " keeps its pick marker";
        // A press and a release apart, as a slow hand gives them, are one click as well.
        reports.clear();
        QTest::mousePress(m_b.get(), Qt::LeftButton, Qt::NoModifier, cell_centre(c.click));
        QTest::qWait(20);
        QTest::mouseRelease(m_b.get(), Qt::LeftButton, Qt::NoModifier, cell_centre(c.click));
        EXPECT_EQ(reports.size(), 1u);
        EXPECT_EQ(selected(), c.after);
    }
}

TEST_F(PhotoBrowser, SelectionOperations)
{
    for (int i = 1; i <= 6; ++i)
        photo(folder(), "r" + std::to_string(i) + ".jpg", 20, 20, 0xFF505050);
    load(folder());
    TImgDB& db = m_b->ImgDB();
    db.Slots[6].Selected = 1;
    QTest::mouseClick(m_b.get(), Qt::LeftButton, Qt::NoModifier, cell_centre(5));
    QTest::keyPress(m_b.get(), Qt::Key_Shift);
    QTest::mouseClick(m_b.get(), Qt::LeftButton, Qt::ShiftModifier, cell_centre(2));
    QTest::keyRelease(m_b.get(), Qt::Key_Shift);
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(db.Slots[i].Selected, i >= 2 && i <= 5) << i;
    db.Slots[2].Format = fmtPDF;
    db.Slots[3].Format = fmtGIF;
    int code = -1;
    EXPECT_EQ(m_b->Count_Selected_Kinds(code), 3);
    EXPECT_EQ(code, 3);
    m_b->Unselect_All();
    db.Slots[3].Selected = 1;
    EXPECT_EQ(m_b->Count_Selected_Kinds(code), 0);
    EXPECT_EQ(code, 0);
    // Removing the last photo only shortens the table.
    const String last = db.Slots[6].FileName.Get();
    m_b->Remove_Item(6);
    EXPECT_EQ(m_b->Get_Count(), 5);
    EXPECT_EQ(db.Slots[6].FileName.Get(), last);
    m_b->Remove_Item(1);
    EXPECT_EQ(fs::path(db.Slots[1].FileName.Get()).filename(), "r2.jpg");
    const int32_t key = db.Slots[1].CellKey; // packed: read out before it is compared
    EXPECT_EQ(key, 1);
}

TEST_F(PhotoBrowser, DragCarriesTheSelectedFilesAsUris)
{
    three_photos();
    load(folder());
    m_b->ImgDB().Slots[1].Selected = 1;
    m_b->ImgDB().Slots[3].Selected = 1;
    std::unique_ptr<QMimeData> data(m_b->Drag_Data());
    ASSERT_TRUE(data->hasFormat("text/uri-list"));
    const QList<QUrl> urls = data->urls();
    ASSERT_EQ(urls.size(), 2);
    EXPECT_EQ(urls[0].toLocalFile().toStdString(), folder() + "a.jpg");
    EXPECT_EQ(urls[1].toLocalFile().toStdString(), folder() + "c.jpg");

    TStringList files;
    TBitmap* picture = nullptr;
    m_b->Get_Drag_Files(&files, picture, 0xFF00FF);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(files.Count(), 2);
    EXPECT_EQ(picture->Width(), 150 + 20);
    EXPECT_EQ(px(*picture, picture->Width() - 1, 0) & 0xFFFFFF, 0xFF00FFu); // the transparent colour
    delete picture;

    TStringList dropped;
    m_b->OnMyDragDrop = [&](QObject*, const TStringList& l) { dropped = l; };
    TStringList in;
    in.Add(folder() + "b.jpg");
    m_b->Files_Dropped(in);
    EXPECT_EQ(dropped.Count(), 1);
    EXPECT_EQ(m_b->MyDragFiles.Count(), 1);
}

TEST_F(PhotoBrowser, GridGeometry)
{
    m_b->SetThumbSize(80);
    int cols, rows, cw, ch;
    m_b->Calc_Grid(9, 390, cols, rows, cw, ch);
    EXPECT_EQ(cols, 4);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(ch, 3 * 110 + 10);
    m_b->Calc_Grid(3, 50, cols, rows, cw, ch);
    EXPECT_EQ(cols, 1);
    m_b->Calc_Grid(3, 0, cols, rows, cw, ch);
    EXPECT_EQ(cols, 1);

    three_photos();
    load(folder());
    const TImgInfo& s = m_b->ImgDB().Slots[1];
    int part = -1;
    EXPECT_EQ(m_b->Hit_Test({s.CellX - 3, s.CellY + 5}, part), 0); // the gap
    EXPECT_EQ(part, 0);
    EXPECT_EQ(m_b->Hit_Test({s.CellX + 5, s.CellY + 80 + 5}, part), 1);
    EXPECT_EQ(part, 2);
    EXPECT_EQ(m_b->Hit_Test({s.CellX + 40, s.CellY + 40}, part), 1);
    EXPECT_EQ(part, 1);
}

TEST_F(PhotoBrowser, HoverPreviewShowsOnAStillCursorAndHidesOnAMove)
{
    three_photos();
    load(folder());
    std::vector<std::pair<bool, String>> shown;
    m_b->OnHintPreview = [&](QObject*, TPoint, bool show, const String& name) {
        shown.emplace_back(show, name);
    };
    const QPoint p = cell_centre(1);
    QTest::mouseMove(m_b.get(), p);
    uint8_t state = 0;
    for (int i = 0; i < 5; ++i)
        state = m_b->Hover_Tick();
    EXPECT_EQ(state, 1);
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(shown.back().first);
    EXPECT_EQ(shown.back().second, folder() + "a.jpg");
    EXPECT_EQ(m_b->Hover_Tick(), 2);
    QTest::mouseMove(m_b.get(), p + QPoint(6, 0));
    EXPECT_EQ(m_b->Hover_Tick(), 3);
    EXPECT_FALSE(shown.back().first);
}

TEST_F(PhotoBrowser, WheelOnlyScrollsWhatDoesNotFit)
{
    three_photos();
    load(folder());
    m_b->Wheel(-240);
    EXPECT_EQ(m_b->Top(), 0);
    for (int i = 0; i < 30; ++i)
        photo(folder("many"), "m" + std::to_string(i) + ".jpg", 16, 16, 0xFF606060);
    load(folder("many"));
    m_b->repaint();
    m_b->Wheel(-240);
    EXPECT_EQ(m_b->Top(), 120);
    m_b->Wheel(100000);
    EXPECT_EQ(m_b->Top(), 0);
    m_b->Wheel(-100000);
    EXPECT_EQ(m_b->Top(), m_b->ContentHeight() - m_b->PageHeight());

    // A finger drawn up scrolls the content at twice its speed; one that goes sideways first does not.
    m_b->Wheel(100000);
    m_b->Touch_Down(200, 300);
    EXPECT_TRUE(m_b->Touch_Move(200, 290));
    EXPECT_EQ(m_b->Top(), 20);
    m_b->Wheel(100000);
    m_b->Touch_Down(200, 300);
    for (int i = 1; i <= 4; ++i)
        m_b->Touch_Move(200 + 10 * i, 300 - i);
    // The first three moves still count as vertical (the last of them moved the content by 2 x 3 pixels);
    // from the fourth on the touch no longer scrolls.
    EXPECT_FALSE(m_b->Touch_Move(250, 280));
    EXPECT_EQ(m_b->Top(), 6);
}

} // namespace

// The view keeps the pixels of the cells that did not change and draws only the others again: whatever the
// order of the changes (thumbnails arriving during the pass, a selection shown and taken away, a new picture
// for one photo, a scroll), the view is the one drawn from scratch, and the window shows it as it is.
TEST_F(PhotoBrowser, ViewDrawnInPartsEqualsTheViewDrawnWhole)
{
    for (int i = 0; i < 30; ++i)
        photo(folder(), "p" + std::to_string(100 + i) + ".jpg", 60 + 2 * i, 50,
              0xFF000000u | (0x13579Bu * (i + 1) & 0xFFFFFF));
    m_b->resize(520, 420);
    load(folder());
    ASSERT_EQ(m_b->Get_Count(), 30);
    // From scratch: a change of what every cell is drawn with makes each one again, and so does its undoing.
    const auto whole = [&] {
        m_b->ShowUsedIcon = !m_b->ShowUsedIcon;
        m_b->Refresh_View();
        m_b->ShowUsedIcon = !m_b->ShowUsedIcon;
        m_b->Refresh_View();
        QImage img = m_b->View().Image().copy();
        return img;
    };
    const auto check = [&](const char* after) {
        const QImage parts = m_b->View().Image().copy();
        ASSERT_FALSE(parts.isNull()) << after;
        EXPECT_TRUE(parts == whole()) << "after " << after;
        const QImage shown = m_b->grab().toImage().convertToFormat(parts.format()).copy(parts.rect());
        EXPECT_TRUE(shown == parts) << "the window shows another picture after " << after;
    };
    check("the pass");
    TImgDB& db = m_b->ImgDB();
    db.Slots[3].Selected = 1;
    m_b->Refresh_View();
    check("a selection");
    db.Slots[3].Selected = 0;
    m_b->Refresh_View();
    check("the selection taken away");
    const TImgInfo& s = db.Slots[2];
    photo(folder(), "p101.jpg", 40, 90, 0xFFE0E0E0);
    m_b->Get_Thumbnail(TPoint{s.CellX, s.CellY}, s.FileName.Get(), 2, 0);
    m_b->Refresh_View();
    check("a new picture for one photo");
    m_b->Scroll_By(1, 60);
    m_b->Refresh_View();
    check("a scroll");
}

// A photo written again with other pixels but the same pixel size leaves its record as it was (the browser
// keeps the size and date it listed), so only the cell's picture tells the partial repaint that the cell
// changed: the view and the window show the new picture, and the view is the one drawn from scratch.
TEST_F(PhotoBrowser, NewPictureOfTheSameSizeIsDrawnAgainInPlace)
{
    constexpr uint32_t Before = 0xFF2040A0, After = 0xFFE0C020;
    for (int i = 0; i < 6; ++i)
        photo(folder(), "s" + std::to_string(i) + ".jpg", 62, 50, i == 2 ? Before : 0xFF606060);
    load(folder());
    ASSERT_EQ(m_b->Get_Count(), 6);
    TImgDB& db = m_b->ImgDB();
    const int k = 3; // s2.jpg
    ASSERT_EQ(fs::path(db.Slots[k].FileName.Get()).filename(), "s2.jpg");
    const QPoint at = cell_centre(k);
    const auto near = [](uint32_t p, uint32_t want) {
        for (int c = 0; c < 3; ++c)
            if (std::abs(ch(p, c) - ch(want, c)) > 40)
                return false;
        return true;
    };
    ASSERT_TRUE(near(px(m_b->View(), at.x(), at.y()), Before));

    const TImgInfo listed = db.Slots[k];
    // The file keeps its time and takes another length, so that the cache file does not serve the old
    // thumbnail and the record's time texts stay.
    const String file = folder() + "s2.jpg";
    const auto time = fs::last_write_time(file);
    photo(folder(), "s2.jpg", 62, 50, After, 333);
    fs::last_write_time(file, time);
    m_b->Get_Thumbnail(TPoint{listed.CellX, listed.CellY}, file, k, 0);
    ASSERT_EQ(std::memcmp(&listed, &db.Slots[k], sizeof listed), 0)
        << "the record changed too, so this no longer shows that the picture alone is compared";
    m_b->Refresh_View();
    const QImage parts = m_b->View().Image().copy();
    EXPECT_TRUE(near(px(m_b->View(), at.x(), at.y()), After)) << "the cell kept its old picture";
    const QImage shown = m_b->grab().toImage().convertToFormat(parts.format());
    EXPECT_TRUE(near(shown.pixel(at), After)) << "the window shows the old picture";
    m_b->ShowUsedIcon = !m_b->ShowUsedIcon;
    m_b->Refresh_View();
    m_b->ShowUsedIcon = !m_b->ShowUsedIcon;
    m_b->Refresh_View();
    EXPECT_TRUE(parts == m_b->View().Image()) << "the view drawn in parts differs from the one drawn whole";
}
