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
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

// Every fdatasync of this test program passes here first, noting how large the file was, which record count
// its header held at that moment and the thread that asked.
struct SyncSeen
{
    int64_t Size;
    int32_t Count;
    std::thread::id Thread;
};
static std::mutex g_syncs_mutex;
static std::vector<SyncSeen> g_syncs;
extern "C" int fdatasync(int fd)
{
    struct stat st;
    int32_t count = 0;
    if (::fstat(fd, &st) == 0 && st.st_size >= 297 && ::pread(fd, &count, 4, 47) == 4) {
        std::lock_guard<std::mutex> lock(g_syncs_mutex);
        g_syncs.push_back({static_cast<int64_t>(st.st_size), count, std::this_thread::get_id()});
    }
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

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

// Walks the records of a cache file's bytes and hands each one's head to edit; the edited heads are put back.
void edit_records(std::vector<uint8_t>& bytes, const std::function<void(TCacheDBRecord&)>& edit)
{
    for (size_t at = CacheDB_Header_Size; at + CacheDB_Head_Size <= bytes.size();) {
        TCacheDBRecord r;
        std::memcpy(&r, bytes.data() + at, sizeof r);
        edit(r);
        std::memcpy(bytes.data() + at, &r, sizeof r);
        if (r.RecordSize < CacheDB_Head_Size)
            break;
        at += size_t(r.RecordSize);
    }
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

    // A cache of Count real records of a.jpg, written by the component once and copied with key k and the
    // first pixel k for record k, so that each lookup shows which record it read.
    void write_full_cache(int32_t Count)
    {
        m_db.SetActive(true);
        ASSERT_TRUE(add("a.jpg", 2, 2, 0));
        m_db.SetActive(false);
        const auto one = slurp(cache());
        ASSERT_EQ(one.size(), 297u + 1915 + 16);
        const std::vector<uint8_t> record(one.begin() + 297, one.end());
        std::vector<uint8_t> bytes(one.begin(), one.begin() + 297);
        bytes.reserve(297 + record.size() * size_t(Count));
        for (int32_t k = 0; k < Count; ++k) {
            const size_t at = bytes.size();
            bytes.insert(bytes.end(), record.begin(), record.end());
            put32(bytes, at + 538, k);
            put32(bytes, at + 1915, int32_t(0xFF000000u | uint32_t(k)));
        }
        put32(bytes, 47, Count);
        spit(cache(), bytes);
    }
    // The first pixel of the thumbnail stored for a.jpg under Key, or -1 when none is found.
    int64_t stored_mark(int32_t Key)
    {
        TBitmap got;
        TImgInfo info{};
        if (!m_db.DB_Get(path("a.jpg"), &got, info, Key))
            return -1;
        return int64_t(px(got, 0, 1) & 0xFFFFFF); // rows are stored bottom first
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

// Records are read back through one buffer kept between reads: a record of every size, read after larger and
// smaller ones, comes back pixel for pixel.
TEST_F(CacheDB, ThumbnailsOfEverySizeComeBackWhole)
{
    const struct
    {
        int w, h;
    } sizes[] = {{1, 1}, {145, 145}, {7, 5}, {120, 120}, {121, 120}, {3, 400}, {80, 80}};
    m_db.SetActive(true);
    for (size_t k = 0; k < std::size(sizes); ++k)
        ASSERT_TRUE(add("a.jpg", sizes[k].w, sizes[k].h, int(k), 0xFF000000u + uint32_t(k) * 0x10000u));
    for (int round = 0; round < 2; ++round) {
        if (round == 1) { // the second round after the file is opened again
            m_db.SetActive(false);
            m_db.SetActive(true);
        }
        for (size_t k = 0; k < std::size(sizes); ++k) {
            TBitmap got;
            TImgInfo info{};
            ASSERT_TRUE(m_db.DB_Get(path("a.jpg"), &got, info, int(k)));
            ASSERT_EQ(got.Width(), sizes[k].w);
            ASSERT_EQ(got.Height(), sizes[k].h);
            int wrong = 0;
            for (int y = 0; y < sizes[k].h; ++y)
                for (int x = 0; x < sizes[k].w; ++x)
                    wrong += px(got, x, y) != 0xFF000000u + uint32_t(k) * 0x10000u + uint32_t(x + 256 * y);
            EXPECT_EQ(wrong, 0) << sizes[k].w << " x " << sizes[k].h << " round " << round;
        }
    }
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

// The limit with real records: at 10,000 every record is read back as its own (its first pixel names it)
// and the next photo is not taken, so the file keeps its size; a file of 10,001 real records is past what
// this component writes, is not read, and is started over by the next append.
TEST_F(CacheDB, LimitOfTenThousandRecordsHoldsWithRealRecords)
{
    // The shipped limit itself: the file format's readers elsewhere hold the same number.
    ASSERT_EQ(CacheDB_Index_Limit, 10000);
    for (const int32_t count : {CacheDB_Index_Limit, CacheDB_Index_Limit + 1}) {
        SCOPED_TRACE(count);
        ASSERT_NO_FATAL_FAILURE(write_full_cache(count));
        const auto size = slurp(cache()).size();
        m_db.SetActive(true);
        ASSERT_TRUE(m_db.Active());
        EXPECT_EQ(m_db.Count(), count);
        const bool at_limit = count == CacheDB_Index_Limit;
        for (const int32_t k : {0, 1, 5000, CacheDB_Index_Limit - 1})
            EXPECT_EQ(stored_mark(k), at_limit ? k : -1) << "record " << k;
        EXPECT_EQ(add("a.jpg", 3, 3, CacheDB_Index_Limit + 5), !at_limit);
        m_db.SetActive(false);
        if (at_limit) {
            EXPECT_EQ(slurp(cache()).size(), size) << "a full cache does not grow";
        } else {
            EXPECT_EQ(slurp(cache()).size(), 297u + 1915 + 36) << "started over with the one new record";
            m_db.SetActive(true);
            EXPECT_EQ(m_db.Count(), 1);
            TBitmap got;
            TImgInfo info{};
            EXPECT_TRUE(m_db.DB_Get(path("a.jpg"), &got, info, CacheDB_Index_Limit + 5));
            EXPECT_EQ(got.Width(), 3);
            m_db.SetActive(false);
        }
        fs::remove(cache());
    }
}

// A count this component never writes (past the limit, where nothing is indexed, up to the end of its
// range) is a file started over by the next append, never stepped past.
TEST_F(CacheDB, CountPastTheLimitStartsOver)
{
    for (const int32_t count : {10001, INT32_MAX}) {
        SCOPED_TRACE(count);
        m_db.SetActive(true);
        ASSERT_TRUE(add("a.jpg", 2, 2, 80));
        m_db.SetActive(false);
        auto bytes = slurp(cache());
        put32(bytes, 47, count);
        bytes.resize(bytes.size() + 3000, 'z'); // dead space of earlier visits
        spit(cache(), bytes);
        for (int visit = 0; visit < 3; ++visit) {
            m_db.SetActive(true);
            ASSERT_TRUE(m_db.Active());
            add("a.jpg", 3, 3, 80);
            m_db.SetActive(false);
            EXPECT_EQ(slurp(cache()).size(), 297u + 1915 + 36) << "visit " << visit;
        }
        m_db.SetActive(true);
        EXPECT_EQ(m_db.Count(), 1);
        TBitmap got;
        TImgInfo info{};
        EXPECT_TRUE(m_db.DB_Get(path("a.jpg"), &got, info, 80));
        EXPECT_EQ(got.Width(), 3);
        m_db.SetActive(false);
        fs::remove(cache());
    }
}

// A folder of more than 10,000 photos: the cache holds the first 10,000 records and takes no more, so the
// next visit finds every one of them instead of starting the file over and decoding the folder again. The
// full file is made here record by record from one real record, one per photo of the folder.
TEST_F(CacheDB, FullCacheKeepsItsRecordsAndTakesNoMore)
{
    m_db.SetActive(true);
    ASSERT_TRUE(add("a.jpg", 2, 2, 80));
    m_db.SetActive(false);
    const auto one = slurp(cache());
    const struct stat a = [&] {
        struct stat st;
        ::stat(path("a.jpg").c_str(), &st);
        return st;
    }();
    const timespec times[2] = {a.st_mtim, a.st_mtim};
    std::vector<uint8_t> bytes(one.begin(), one.begin() + CacheDB_Header_Size);
    const std::vector<uint8_t> record(one.begin() + CacheDB_Header_Size, one.end());
    auto name_of = [](int i) {
        char n[16];
        std::snprintf(n, sizeof n, "p%05d.jpg", i);
        return String(n);
    };
    for (int i = 0; i < CacheDB_Index_Limit; ++i) {
        TCacheDBRecord h;
        std::memcpy(&h, record.data(), sizeof h);
        h.FileName.Set(name_of(i));
        h.Info.FileName.Set(name_of(i));
        h.Info.FileName2.Set(name_of(i));
        const size_t at = bytes.size();
        bytes.insert(bytes.end(), record.begin(), record.end());
        std::memcpy(bytes.data() + at, &h, sizeof h);
        // The photo: the same size and time as a.jpg, so the record's key is its own.
        std::ofstream(path(name_of(i))) << String(100, 'x');
        ASSERT_EQ(utimensat(AT_FDCWD, path(name_of(i)).c_str(), times, 0), 0);
    }
    put32(bytes, 47, CacheDB_Index_Limit);
    spit(cache(), bytes);
    photo("extra.jpg", 100);
    for (int visit = 0; visit < 2; ++visit) {
        SCOPED_TRACE(visit);
        m_db.SetActive(true);
        ASSERT_EQ(m_db.Count(), CacheDB_Index_Limit);
        for (int i : {0, 1, 5000, CacheDB_Index_Limit - 1}) {
            TCacheDBFind f;
            m_db.DB_Find(path(name_of(i)), 80, f);
            EXPECT_TRUE(f.Found) << i;
        }
        EXPECT_FALSE(add("extra.jpg", 2, 2, 80));
        m_db.SetActive(false);
        EXPECT_EQ(slurp(cache()).size(), bytes.size());
    }
    EXPECT_TRUE(logged("DB_Add , cache full, not cached : extra.jpg"));
}

// A record names photos of its own folder by their bare names. One found for a.jpg whose stored names
// have a folder part (the cache file is the folder's, anyone who can write there can write it) is refused
// whole: the caller's record stays as it was and no picture is handed out.
TEST_F(CacheDB, RecordNamingAnotherFileIsRefused)
{
    const struct
    {
        const char* name1;
        const char* name2;
        bool taken;
    } cases[] = {{"b.jpg", "b.jpg", true},
                 {"../thesis.odt", "a.jpg", false},
                 {"a.jpg", "/etc/passwd", false},
                 {"sub/a.jpg", "a.jpg", false},
                 {"..", "a.jpg", false},
                 {"a.jpg", ".", false},
                 {"back\\slash.jpg", "a.jpg", true}};
    m_db.SetActive(true);
    ASSERT_TRUE(add("a.jpg", 2, 2, 80));
    m_db.SetActive(false);
    const auto good = slurp(cache());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name1) + " " + c.name2);
        auto bytes = good;
        edit_records(bytes, [&](TCacheDBRecord& h) {
            h.Info.FileName.Set(c.name1);
            h.Info.FileName2.Set(c.name2);
        });
        spit(cache(), bytes);
        m_db.SetActive(true);
        TBitmap got;
        TImgInfo info{};
        info.Width = -7;
        EXPECT_EQ(m_db.DB_Get(path("a.jpg"), &got, info, 80), c.taken);
        if (c.taken) {
            EXPECT_EQ(info.FileName.Get(), c.name1);
        } else {
            const int32_t width = info.Width; // packed: read out before it is compared
            EXPECT_EQ(width, -7);
            EXPECT_EQ(info.FileName.Get(), "");
        }
        m_db.SetActive(false);
    }
}

// Cache files that once broke a reader or misled its caller, kept minimized beside this test: each is
// opened, looked up and appended to, and must end as a file that reads back whole. A "record-" file holds a
// record for a.jpg (at the time it names) that a look-up must refuse.
TEST_F(CacheDB, FilesThatOnceBrokeTheCacheReadBackWhole)
{
    const char* src = std::getenv("QN_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    int seen = 0;
    for (const auto& e : fs::directory_iterator(String(src) + "/tests/browser/corpus/repro")) {
        SCOPED_TRACE(e.path().string());
        ++seen;
        fs::copy_file(e.path(), cache(), fs::copy_options::overwrite_existing);
        const bool refused = e.path().filename().string().rfind("record-", 0) == 0;
        if (refused) {
            auto bytes = slurp(cache());
            ASSERT_GE(bytes.size(), size_t(CacheDB_Header_Size + CacheDB_Head_Size));
            TCacheDBRecord h;
            std::memcpy(&h, bytes.data() + CacheDB_Header_Size, sizeof h);
            const time_t t = dos_to_time(h.FileTime);
            ASSERT_NE(t, -1);
            const timespec ts[2] = {{t, 0}, {t, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, path("a.jpg").c_str(), ts, 0), 0);
        }
        m_db.SetActive(true);
        ASSERT_TRUE(m_db.Active());
        TCacheDBFind f;
        m_db.DB_Find(path("a.jpg"), 80, f);
        EXPECT_TRUE(add("a.jpg", 2, 2, 80) || f.Found);
        EXPECT_EQ(f.Found, refused);
        m_db.SetActive(false);
        m_db.SetActive(true);
        TBitmap got;
        TImgInfo info{};
        EXPECT_EQ(m_db.DB_Get(path("a.jpg"), &got, info, 80), !refused);
        EXPECT_EQ(info.FileName.Get().find('/'), String::npos);
        m_db.SetActive(false);
    }
    EXPECT_GE(seen, 2);
}

// Only the cache file's fields are code page 949. A name that has a place there is stored converted and
// comes back as the file system spells it; any other name is kept out of the cache instead of being
// stored under a replaced name that would never be found again, or found for another photo.
TEST_F(CacheDB, NamesOutsideTheCodePageStayOutOfTheFile)
{
    const struct
    {
        const char* name;
        bool cached;
    } cases[] = {
        {"\xEC\x82\xAC\xEC\xA7\x84.jpg", true},                         // Korean
        {"\xE3\x81\x97\xE3\x82\x83\xE3\x81\x97\xE3\x82\x93.jpg", true}, // Japanese kana
        {"\xE7\x85\xA7\xE7\x89\x87.jpg", true},  // Chinese characters the code page has
        {"\xC3\x89t\xC3\xA9 photo.jpg", false},  // French
        {"\xE5\x86\x99\xE7\x9C\x9F.jpg", false}, // Japanese characters it lacks
        {"\xE9\xA3\x8E\xE6\x99\xAF.jpg", false}, // simplified Chinese
        {"\xF0\x9F\x98\x80.jpg", false},         // an emoji
        {"bad\xC3\x28\xFF.jpg", false},          // bytes that are not UTF-8
    };
    m_db.SetActive(true);
    size_t records = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        photo(c.name, 321);
        TCacheDBFind f;
        m_db.DB_Find(path(c.name), 80, f);
        EXPECT_EQ(f.Size, 321) << "the photo is looked up by its real path";
        EXPECT_EQ(add(c.name, 2, 2, 80), c.cached);
        records += c.cached;
        EXPECT_EQ(m_db.Count(), int32_t(records));
        TBitmap got;
        TImgInfo info{};
        EXPECT_EQ(m_db.DB_Get(path(c.name), &got, info, 80), c.cached);
        if (c.cached) {
            EXPECT_EQ(info.FileName.Get(), c.name);
            EXPECT_EQ(info.FileName2.Get(), c.name);
        }
    }
    // On disk the stored names are code page 949 and no replacement character is ever written.
    m_db.SetActive(false);
    const auto b = slurp(cache());
    const std::string korean_949 = "\xBB\xE7\xC1\xF8.jpg";
    EXPECT_EQ(String(b.begin() + 297 + 6, b.begin() + 297 + 6 + korean_949.size()), korean_949);
    EXPECT_EQ(std::count(b.begin(), b.end(), '?'), 0);
    m_db.SetActive(true);
    EXPECT_EQ(m_db.Index_Offsets().size(), records);
    // The temporary folder's own clean-up goes through decoded text and cannot remove such names.
    for (const auto& c : cases)
        fs::remove(path(c.name));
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
    // The count reaches the header once the cache's own thread has synced the record.
    for (int i = 0; i < 500 && le32(slurp(cache()), 47) != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto before = slurp(cache());
    ASSERT_EQ(le32(before, 47), 1);

    TCacheDB other;
    std::vector<String> log;
    other.OnDbgCache = [&](QObject*, const String& s) { log.push_back(s); };
    other.SetFileName(cache());
    other.SetActive(true);
    EXPECT_FALSE(other.Active());
    EXPECT_NE(std::find(log.begin(), log.end(), "A Sharing violation in cache file"), log.end());
    EXPECT_EQ(log.back(), "SetActive : App. used cache files already");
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

// A damaged file at the cache's name on the Desktop (not a cache at all, or a cache with a broken record)
// is neither emptied nor made into a cache: the Desktop never gets one, so the folder goes uncached.
TEST_F(CacheDB, ADamagedFileOnTheDesktopIsLeftAlone)
{
    m_db.SetActive(true);
    ASSERT_TRUE(add("a.jpg", 12, 9, 1));
    m_db.SetActive(false);
    std::vector<uint8_t> broken_record = slurp(cache());
    ASSERT_GT(broken_record.size(), size_t(CacheDB_Header_Size + CacheDB_Head_Size));
    edit_records(broken_record, [](TCacheDBRecord& r) { r.RecordSize = 0x7FFFFFF0; });
    std::vector<uint8_t> past_limit = slurp(cache());
    put32(past_limit, 47, CacheDB_Index_Limit + 1);
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"not a cache", std::vector<uint8_t>(600, 0x5A)},
        {"a cache with a broken record", broken_record},
        {"a cache counting past the limit", past_limit},
    };
    const String desktop = Sys_Special_Folder(4);
    fs::create_directories(desktop);
    std::ofstream(desktop + "d.jpg") << String(100, 'x');
    const String file = desktop + ".pelworth.pel";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spit(file, c.bytes);
        TCacheDB db;
        db.SetFileName(file);
        db.SetActive(true);
        EXPECT_FALSE(db.Active());
        TCacheDBFind found;
        db.DB_Find(desktop + "d.jpg", 1, found);
        EXPECT_FALSE(found.Found);
        TBitmap b;
        make(b, 4, 4, [](int, int) { return 0xFF808080u; });
        TImgInfo info{};
        info.FileName.Set(desktop + "d.jpg");
        db.DB_Add(desktop + "d.jpg", &b, info, 1);
        db.SetActive(false);
        EXPECT_EQ(slurp(file), c.bytes);
    }
    fs::remove(file);
    fs::remove(desktop + "d.jpg");
}

// Something planted at the cache file's name is never followed, emptied or appended to: the folder is
// shown without a cache instead.
TEST_F(CacheDB, LinkOrForeignThingAtTheCacheNameIsLeftAlone)
{
    const fs::path here(m_dir.path().toStdString());
    const String outside = (here.parent_path() / (here.filename().string() + "_out")).string();
    fs::create_directories(outside);
    const std::vector<uint8_t> thesis(5000, 'T');
    // A valid cache elsewhere: reached through a link, appending would write into another folder's file.
    TCacheDB elsewhere;
    elsewhere.ForceCreate = true;
    elsewhere.SetFileName(outside + "/.pelworth.pel");
    elsewhere.SetActive(true);
    elsewhere.SetActive(false);
    const auto other_cache = slurp(outside + "/.pelworth.pel");
    ASSERT_EQ(other_cache.size(), 297u);

    const struct
    {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"symbolic link to a document",
         [&] {
             spit(outside + "/thesis.odt", thesis);
             fs::create_symlink(outside + "/thesis.odt", cache());
         }},
        {"relative symbolic link to a document",
         [&] {
             spit(outside + "/thesis.odt", thesis);
             fs::create_symlink("../" + fs::path(outside).filename().string() + "/thesis.odt", cache());
         }},
        {"dangling symbolic link", [&] { fs::create_symlink(outside + "/new.odt", cache()); }},
        {"symbolic link to another folder's cache",
         [&] { fs::create_symlink(outside + "/.pelworth.pel", cache()); }},
        {"hard link to a document",
         [&] {
             spit(outside + "/thesis.odt", thesis);
             fs::create_hard_link(outside + "/thesis.odt", cache());
         }},
        {"named pipe", [&] { ASSERT_EQ(::mkfifo(cache().c_str(), 0600), 0); }},
        {"folder", [&] { fs::create_directory(cache()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant();
        const fs::file_type planted = fs::symlink_status(cache()).type();
        m_log.clear();
        m_db.SetActive(true);
        EXPECT_FALSE(m_db.Active());
        EXPECT_TRUE(logged("SetActive , " + cache() + " No Exists"));
        EXPECT_FALSE(add("a.jpg", 2, 2, 80));
        m_db.SetActive(false);
        EXPECT_FALSE(fs::exists(outside + "/new.odt"));
        if (fs::exists(outside + "/thesis.odt")) {
            EXPECT_EQ(slurp(outside + "/thesis.odt"), thesis);
        }
        EXPECT_EQ(slurp(outside + "/.pelworth.pel"), other_cache);
        EXPECT_EQ(fs::symlink_status(cache()).type(), planted);
        fs::remove_all(cache());
        fs::remove(outside + "/thesis.odt");
    }
    fs::remove_all(outside);
    // With the name free again the folder is cached as usual.
    m_db.SetActive(true);
    EXPECT_TRUE(m_db.Active());
}

// A power cut must not leave a count that points past what reached the disk, and the thread that appends
// (the browser's user-interface thread) never waits for the disk itself.
TEST_F(CacheDB, RecordReachesTheDiskBeforeItsCount)
{
    constexpr int64_t record = 1915 + 16; // a 2 x 2 thumbnail
    const auto synced_records = [](int64_t size) { return static_cast<int32_t>((size - 297) / record); };
    {
        std::lock_guard<std::mutex> lock(g_syncs_mutex);
        g_syncs.clear();
    }
    m_db.SetActive(true);
    constexpr int records = 40;
    for (int k = 0; k < records; ++k)
        ASSERT_TRUE(add("a.jpg", 2, 2, 100 + k));
    // Written records are found at once, before their count is on disk.
    TCacheDBFind found;
    m_db.DB_Find(path("a.jpg"), 100 + records - 1, found);
    EXPECT_TRUE(found.Found);
    m_db.SetActive(false); // waits for the last count
    const auto bytes = slurp(cache());
    EXPECT_EQ(int64_t(bytes.size()), 297 + records * record);
    EXPECT_EQ(le32(bytes, 47), records) << "every record is counted once the file is closed";

    std::lock_guard<std::mutex> lock(g_syncs_mutex);
    ASSERT_FALSE(g_syncs.empty());
    // The count a sync finds on disk was written after the sync before it, and counts no record that this
    // earlier sync did not cover; the final count likewise counts only what the last sync covered.
    int64_t covered = 297;
    for (const SyncSeen& s : g_syncs) {
        EXPECT_NE(s.Thread, std::this_thread::get_id()) << "the appending thread synced";
        EXPECT_LE(s.Count, synced_records(covered));
        covered = s.Size;
    }
    EXPECT_LE(le32(bytes, 47), synced_records(covered));
}

TEST_F(CacheDB, MagicRunningIntoTheTypeWithABlankIsAccepted)
{
    m_db.CacheTypeW = 0x20; // the type's first byte is the blank behind the 42 letters
    m_db.SetActive(true);
    ASSERT_TRUE(add("a.jpg", 2, 2, 80));
    m_db.SetActive(false);
    auto bytes = slurp(cache());
    bytes[0] = 43;
    spit(cache(), bytes);
    m_log.clear();
    m_db.SetActive(true);
    ASSERT_TRUE(m_db.Active());
    EXPECT_FALSE(logged("SetActive , DB_Create"));
    EXPECT_EQ(m_db.Index_Offsets().size(), 1u);
    m_db.SetActive(false);
    bytes[43] = 'x'; // no blank there: the magic differs
    spit(cache(), bytes);
    m_db.SetActive(true);
    EXPECT_TRUE(logged("SetActive , DB_Create"));
    EXPECT_EQ(m_db.Index_Offsets().size(), 0u);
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
