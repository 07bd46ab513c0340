// The thumbnail cache file: its bytes read back by a reader written here from the format, look-ups,
// appends, locking between two copies, and damaged files.
#include "VCL_CacheDB.h"

#include "FileInfo.h"
#include "Pixel_Fixtures.h"
#include "_xSystem_Win.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> slurp(const String& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
int32_t le32(const std::vector<uint8_t>& b, size_t at)
{
    return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                   uint32_t(b[at + 3]) << 24);
}
void put32(std::vector<uint8_t>& b, size_t at, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(uint32_t(v) >> (8 * i));
}
void spit(const String& path, const std::vector<uint8_t>& b)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

class CacheDB : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        photo("a.jpg", 100);
        m_db.SetFileName(cache());
        m_db.OnDbgCache = [this](QObject*, const String& s) { m_log.push_back(s); };
    }
    String path(const String& name) const { return m_dir.path().toStdString() + "/" + name; }
    String cache() const { return path(".pelworth.pel"); }
    void photo(const String& name, size_t bytes) { std::ofstream(path(name)) << String(bytes, 'x'); }
    bool logged(const String& s) const { return std::find(m_log.begin(), m_log.end(), s) != m_log.end(); }
    bool add(const String& name, int w, int h, int key, uint32_t colour = 0xFF102030)
    {
        TBitmap b;
        make(b, w, h, [&](int x, int y) { return colour + x + 256 * y; });
        TImgInfo info{};
        info.FileName.Set(path(name));
        info.FileName2.Set(path(name));
        info.Width = w * 10;
        return m_db.DB_Add(path(name), &b, info, key);
    }

    QTemporaryDir m_dir;
    TCacheDB m_db;
    std::vector<String> m_log;
};

TEST_F(CacheDB, FileBytesFollowTheFormat)
{
    m_db.CacheTypeW = 1;
    m_db.SetActive(true);
    ASSERT_TRUE(m_db.Active());
    ASSERT_TRUE(add("a.jpg", 80, 60, 80));
    m_db.SetActive(false);

    const auto b = slurp(cache());
    ASSERT_EQ(b.size(), 297u + 21115u); // 1915 + 4 x 80 x 60
    EXPECT_EQ(b[0], 42);
    EXPECT_EQ(String(b.begin() + 1, b.begin() + 43), CacheDB_Magic);
    EXPECT_EQ(le32(b, 43), 1);
    EXPECT_EQ(le32(b, 47), 1);
    const String folder = m_dir.path().toStdString() + "/";
    EXPECT_EQ(b[51], folder.size());
    EXPECT_EQ(String(b.begin() + 52, b.begin() + 52 + b[51]), folder);

    const size_t r = 297;
    EXPECT_EQ(le32(b, r), 21115);
    EXPECT_EQ(b[r + 4] | b[r + 5] << 8, 5);
    EXPECT_EQ(String(b.begin() + r + 6, b.begin() + r + 11), "a.jpg");
    EXPECT_EQ(b[r + 11], 0);
    EXPECT_NE(le32(b, r + 518), 0); // file time
    EXPECT_EQ(le32(b, r + 522), 100);
    EXPECT_EQ(le32(b, r + 526), 0x20);
    EXPECT_EQ(le32(b, r + 530), 80);
    EXPECT_EQ(le32(b, r + 534), 60);
    EXPECT_EQ(le32(b, r + 538), 80);
    // The stored record's names are reduced to the file name.
    const size_t info = r + 542;
    EXPECT_EQ(b[info + 5] | b[info + 6] << 8, 5);
    EXPECT_EQ(String(b.begin() + info + 7, b.begin() + info + 12), "a.jpg");
    EXPECT_EQ(String(b.begin() + info + 521, b.begin() + info + 526), "a.jpg");
    EXPECT_EQ(le32(b, info + 1199), 800);
    // Pixels bottom row first, B G R A.
    const size_t pix = r + 1915;
    EXPECT_EQ(uint32_t(le32(b, pix)), 0xFF102030u + 256 * 59);
    EXPECT_EQ(uint32_t(le32(b, pix + 4 * 80 * 59 + 4)), 0xFF102030u + 1);
}

TEST_F(CacheDB, StoredThumbnailComesBackAndKeysAreSeparate)
{
    m_db.SetActive(true);
    ASSERT_TRUE(add("a.jpg", 7, 5, 80));
    EXPECT_FALSE(add("a.jpg", 7, 5, 80));
    EXPECT_TRUE(logged("  Record Exists "));
    ASSERT_TRUE(add("a.jpg", 3, 2, 120, 0xFF000000)); // a second thumbnail size is its own record
    EXPECT_EQ(m_db.Count(), 2);

    TBitmap got;
    TImgInfo info{};
    fs::rename(path("a.jpg"), path("A.JPG")); // a rename in letter case only keeps the record
    ASSERT_TRUE(m_db.DB_Get(path("A.JPG"), &got, info, 80));
    fs::rename(path("A.JPG"), path("a.jpg"));
    EXPECT_EQ(got.Width(), 7);
    EXPECT_EQ(got.Height(), 5);
    EXPECT_EQ(got.PixelFormat(), pf32bit);
    EXPECT_EQ(px(got, 6, 4), 0xFF102030u + 6 + 256 * 4);
    EXPECT_EQ(info.FileName.Get(), "a.jpg");
    EXPECT_EQ(int32_t{info.Width}, 70);
    ASSERT_TRUE(m_db.DB_Get(path("a.jpg"), &got, info, 120));
    EXPECT_EQ(got.Width(), 3);
    EXPECT_FALSE(m_db.DB_Get(path("a.jpg"), &got, info, 100));

    // Reopening reads the index from the file.
    m_db.SetActive(false);
    m_db.SetActive(true);
    EXPECT_EQ(m_db.Index_Offsets().size(), 2u);
    EXPECT_TRUE(m_db.DB_Get(path("a.jpg"), &got, info, 80));

    // A changed photo is a miss and gets a record of its own.
    photo("a.jpg", 101);
    EXPECT_FALSE(m_db.DB_Get(path("a.jpg"), &got, info, 80));
    EXPECT_TRUE(add("a.jpg", 7, 5, 80));
    EXPECT_EQ(m_db.Count(), 3);
}

// The unix time of a packed local DOS date and time, -1 when the fields are no date.
time_t dos_to_time(int64_t dos)
{
    const int date = int(dos >> 16), t = int(dos & 0xFFFF);
    std::tm tm{};
    tm.tm_year = (date >> 9) + 80;
    tm.tm_mon = ((date >> 5) & 15) - 1;
    tm.tm_mday = date & 31;
    tm.tm_hour = t >> 11;
    tm.tm_min = (t >> 5) & 63;
    tm.tm_sec = (t & 31) * 2;
    tm.tm_isdst = -1;
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 28 || tm.tm_hour > 23 ||
        tm.tm_min > 59 || tm.tm_sec > 58)
        return -1;
    const time_t r = std::mktime(&tm);
    return r != -1 && DosDateTimeOf(r) == dos ? r : -1;
}

TEST_F(CacheDB, KeysOfDifferentPhotosNeverMeet)
{
    // "p" written at time T and "p1" at T without its leading "1" spell the same text when the parts are
    // run together: stage exactly that pair and both must get records of their own.
    time_t t1 = -1, t2 = -1;
    for (int day = 1; day <= 28 && t2 == -1; ++day)
        for (int hour = 0; hour < 24 && t2 == -1; ++hour) {
            const int64_t dos = int64_t((46 << 9) | (1 << 5) | day) << 16 | hour << 11;
            t1 = dos_to_time(dos);
            t2 = t1 == -1 ? -1 : dos_to_time(dos - 1000000000);
        }
    ASSERT_NE(t2, -1);
    photo("p", 5);
    photo("p1", 5);
    const timespec ts1[2] = {{t1, 0}, {t1, 0}}, ts2[2] = {{t2, 0}, {t2, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path("p").c_str(), ts1, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, path("p1").c_str(), ts2, 0), 0);
    m_db.SetActive(true);
    TCacheDBFind f1, f2;
    m_db.DB_Find(path("p"), 80, f1);
    m_db.DB_Find(path("p1"), 80, f2);
    ASSERT_EQ(std::to_string(f1.Time), "1" + std::to_string(f2.Time));
    ASSERT_TRUE(add("p", 2, 2, 80));
    EXPECT_TRUE(add("p1", 3, 3, 80));
    TBitmap got;
    TImgInfo info{};
    ASSERT_TRUE(m_db.DB_Get(path("p1"), &got, info, 80));
    EXPECT_EQ(got.Width(), 3);
}

TEST_F(CacheDB, CountPastTheIndexLimitIndexesOnlyNewRecords)
{
    m_db.SetActive(true);
    ASSERT_TRUE(add("a.jpg", 2, 2, 80));
    m_db.SetActive(false);
    auto bytes = slurp(cache());
    put32(bytes, 47, 10001);
    spit(cache(), bytes);
    m_db.SetActive(true);
    ASSERT_TRUE(m_db.Active());
    TCacheDBFind f;
    m_db.DB_Find(path("a.jpg"), 80, f);
    EXPECT_FALSE(f.Found);
    ASSERT_TRUE(add("a.jpg", 3, 3, 80));
    EXPECT_EQ(m_db.Index_Offsets().size(), 1u);
    EXPECT_EQ(m_db.Count(), 10002);
    EXPECT_EQ(slurp(cache()).size(), 297u + 1915 + 16 + 1915 + 36);
}

TEST_F(CacheDB, MissingPhotoIsLookedUpWithZeros)
{
    m_db.SetActive(true);
    TCacheDBFind f;
    f.Time = 5;
    m_db.DB_Find(path("gone.jpg"), 80, f);
    EXPECT_FALSE(f.Found);
    EXPECT_EQ(f.Time, 0);
    EXPECT_EQ(f.Size, 0);
    EXPECT_EQ(f.Attr, 0);
}

TEST_F(CacheDB, FolderPathIsNotAPattern)
{
    // A folder whose name looks like a pattern finds only its own photo.
    const String odd = path("x[1]*?");
    fs::create_directory(odd);
    fs::create_directory(path("x1ab"));
    std::ofstream(path("x1ab/p.jpg")) << "abc";
    TCacheDB db;
    db.ForceCreate = true;
    db.SetFileName(odd + "/.pelworth.pel");
    db.SetActive(true);
    ASSERT_TRUE(db.Active());
    TCacheDBFind f;
    db.DB_Find(odd + "/p.jpg", 80, f);
    EXPECT_EQ(f.Size, 0);
}

TEST_F(CacheDB, ActivationNeedsAPhotoUnlessForced)
{
    fs::remove(path("a.jpg"));
    photo("notes.txt", 3);
    m_db.SetActive(true);
    EXPECT_FALSE(m_db.Active());
    EXPECT_FALSE(fs::exists(cache()));
    m_db.ForceCreate = true;
    m_db.CacheTypeW = 7;
    m_db.SetActive(true);
    EXPECT_TRUE(m_db.Active());
    EXPECT_EQ(m_db.CacheTypeR(), 7);
    EXPECT_TRUE(logged("SetActive , " + cache() + " Exists"));
}

TEST_F(CacheDB, NewFileNameClosesTheOldFile)
{
    m_db.SetActive(true);
    ASSERT_TRUE(m_db.Active());
    m_db.SetFileName(path(".other.pel"));
    EXPECT_FALSE(m_db.Active());
    EXPECT_TRUE(logged("SetActive , Close"));
    EXPECT_TRUE(logged("SetDBFileName " + path(".other.pel")));
}

TEST_F(CacheDB, TwentyFourBitThumbnailIsStoredOpaque)
{
    m_db.SetActive(true);
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(4, 3);
    std::memset(b.ScanLine(0), 0x40, 12);
    TImgInfo info{};
    ASSERT_TRUE(m_db.DB_Add(path("a.jpg"), &b, info, 80));
    EXPECT_EQ(b.PixelFormat(), pf32bit);
    EXPECT_EQ(ch(px(b, 0, 0), 3), 255);
    const auto bytes = slurp(cache());
    EXPECT_EQ(bytes[297 + 1915 + 4 * 4 * 2 + 3], 255); // top row, stored last
    EXPECT_EQ(bytes[297 + 1915 + 4 * 4 * 2], 0x40);
}

// A second copy of the program showing the same folder stays off the file while the first holds it.
TEST_F(CacheDB, SecondCopyStaysInactiveAndLeavesTheFileWhole)
{
    m_db.SetActive(true);
    ASSERT_TRUE(add("a.jpg", 4, 4, 80));
    const auto before = slurp(cache());

    TCacheDB other;
    std::vector<String> log;
    other.OnDbgCache = [&](QObject*, const String& s) { log.push_back(s); };
    other.SetFileName(cache());
    other.SetActive(true);
    EXPECT_FALSE(other.Active());
    EXPECT_NE(std::find(log.begin(), log.end(), "A Sharing violation in cache file"), log.end());
    TBitmap b;
    make(b, 2, 2, [](int, int) { return 0xFFFFFFFFu; });
    TImgInfo info{};
    EXPECT_FALSE(other.DB_Add(path("a.jpg"), &b, info, 40));
    EXPECT_EQ(slurp(cache()), before);
    // The check failed only for the lock; the file is not re-created either.
    m_db.SetActive(false);
    other.SetActive(true);
    EXPECT_TRUE(other.Active());
    EXPECT_EQ(other.Count(), 1);
}

// A foreign file that cannot be replaced (another program holds it) is never opened for appending.
TEST_F(CacheDB, FileFailingTheCheckIsNeverAppendedTo)
{
    spit(cache(), std::vector<uint8_t>(400, 'q'));
    const int fd = ::open(cache().c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    m_db.SetActive(true);
    EXPECT_FALSE(m_db.Active());
    EXPECT_FALSE(add("a.jpg", 2, 2, 80));
    EXPECT_EQ(slurp(cache()), std::vector<uint8_t>(400, 'q'));
    ::close(fd);
    // Once it is free, activation replaces it by an empty cache.
    m_db.SetActive(true);
    EXPECT_TRUE(m_db.Active());
    EXPECT_EQ(slurp(cache()).size(), 297u);
}

TEST_F(CacheDB, OnTheDesktopNoFileIsMade)
{
    const String desktop = Sys_Special_Folder(4);
    fs::create_directories(desktop);
    std::ofstream(desktop + "d.jpg") << "x";
    TCacheDB db;
    std::vector<String> log;
    db.OnDbgCache = [&](QObject*, const String& s) { log.push_back(s); };
    db.SetFileName(desktop + ".pelworth.pel");
    db.SetActive(true);
    EXPECT_FALSE(db.Active());
    EXPECT_FALSE(fs::exists(desktop + ".pelworth.pel"));
    EXPECT_NE(std::find(log.begin(), log.end(), "SetActive , " + desktop + ".pelworth.pel No Exists"),
              log.end());
    fs::remove(desktop + "d.jpg");
}

// Damaged or foreign files: each is replaced by an empty cache of the wanted type and never crashes.
struct Damage
{
    const char* name;
    void (*spoil)(std::vector<uint8_t>&);
    size_t expect_count; // records indexed afterwards
};
const Damage Damages[] = {
    {"cut to 296 bytes", [](std::vector<uint8_t>& b) { b.resize(296); }, 0},
    {"version differs", [](std::vector<uint8_t>& b) { b[42] = '7'; }, 0},
    {"magic in lower case", [](std::vector<uint8_t>& b) { b[1] = 'b'; }, 0},
    {"magic length past its field", [](std::vector<uint8_t>& b) { b[0] = 200; }, 0},
    {"last record cut", [](std::vector<uint8_t>& b) { b.pop_back(); }, 0},
    {"count past the records", [](std::vector<uint8_t>& b) { put32(b, 47, 3); }, 0},
    {"negative count", [](std::vector<uint8_t>& b) { put32(b, 47, -1); }, 0},
    {"record size zero", [](std::vector<uint8_t>& b) { put32(b, 297, 0); }, 0},
    {"record size negative", [](std::vector<uint8_t>& b) { put32(b, 297, -5); }, 0},
    {"width times height overflows",
     [](std::vector<uint8_t>& b) {
         put32(b, 297 + 530, 0x40000000);
         put32(b, 297 + 534, 0x40000000);
     },
     0},
    {"size disagrees with the sides", [](std::vector<uint8_t>& b) { put32(b, 297 + 530, 5); }, 0},
    {"name length past its field", [](std::vector<uint8_t>& b) { b[297 + 5] = 0xFF; }, 0},
    {"dead space behind the count", [](std::vector<uint8_t>& b) { put32(b, 47, 1); }, 1},
};

class CacheDBDamage : public CacheDB, public ::testing::WithParamInterface<Damage>
{
};

TEST_P(CacheDBDamage, IsRebuiltOrSkippedNeverMisread)
{
    m_db.CacheTypeW = 1;
    m_db.SetActive(true);
    ASSERT_TRUE(add("a.jpg", 4, 4, 80));
    photo("b.jpg", 5);
    ASSERT_TRUE(add("b.jpg", 4, 4, 80));
    m_db.SetActive(false);
    auto bytes = slurp(cache());
    GetParam().spoil(bytes);
    spit(cache(), bytes);

    m_db.SetActive(true);
    ASSERT_TRUE(m_db.Active());
    EXPECT_EQ(m_db.Index_Offsets().size(), GetParam().expect_count);
    TBitmap got;
    TImgInfo info{};
    EXPECT_EQ(m_db.DB_Get(path("a.jpg"), &got, info, 80), GetParam().expect_count > 0);
    EXPECT_FALSE(m_db.DB_Get(path("b.jpg"), &got, info, 80));
    // Appending afterwards makes a file that reads back whole.
    ASSERT_TRUE(add("b.jpg", 3, 3, 80));
    m_db.SetActive(false);
    m_db.SetActive(true);
    EXPECT_TRUE(m_db.DB_Get(path("b.jpg"), &got, info, 80));
    EXPECT_EQ(got.Width(), 3);
    EXPECT_EQ(m_db.CacheTypeR(), 1);
}

INSTANTIATE_TEST_SUITE_P(Files, CacheDBDamage, ::testing::ValuesIn(Damages), [](const auto& info) {
    String n = info.param.name;
    for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return n;
});

} // namespace
