// The unpacking program's bounds, met with real archives and no check in front: the memory limit on both
// sides of it, the time limit, the folder left as it was by every refusal, and the progress reports.
#include "VCL_Unpack.h"

#include "Archive_Fixtures.h"
#include "Child_Watch.h"
#include "NetTestSupport.h"
#include "VCL_Helper_Zip.h"
#include "VCL_RemoveBG.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <fstream>

namespace fs = std::filesystem;
using nettest::TempDir;
using VCL_RemoveBG::RMBG_Extract_7z;

namespace {

const std::string kText = [] {
    std::string t;
    for (int i = 0; i < 300; ++i)
        t += "line " + std::to_string(i) + " of the packed text\n";
    return t;
}();

// A zip of one entry, Name holding Data, written by Python's own zip writer with Method (its zipfile name);
// the zip's bytes.
std::string python_zip(const std::string& file, const char* method, const std::string& name,
                       const std::string& data)
{
    const std::string source = file + ".data";
    std::ofstream(source, std::ios::binary) << data;
    const std::string cmd =
        std::string("python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w',") + "zipfile." +
        method + "); z.write(sys.argv[2], sys.argv[3]); z.close()\" '" + file + "' '" + source + "' '" +
        name + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::filesystem::remove(source);
    return nettest::read_file(file);
}

// One LZMA entry (a.txt, kText), its dictionary then set to Dictionary: the decoder asks for that much,
// whatever the entry holds.
std::string lzma_zip(const TempDir& dir, uint32_t dictionary)
{
    const std::string file = dir / "lzma.zip";
    std::string z = python_zip(file, "ZIP_LZMA", "a.txt", kText);
    // Local header (30 bytes, name), then two version bytes, the properties' length (5), lc/lp/pb and the
    // dictionary.
    const size_t data_at =
        30 + size_t(uint8_t(z[26]) | uint8_t(z[27]) << 8) + size_t(uint8_t(z[28]) | uint8_t(z[29]) << 8);
    EXPECT_EQ(z[data_at + 2], 5);
    for (int i = 0; i < 4; ++i)
        z[data_at + 5 + i] = char(dictionary >> (8 * i));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << z;
    return file;
}

using archfix::Entry;
using archfix::make_7z;

TUnpack_Limits zip_limits()
{
    TUnpack_Limits l;
    l.Max_Total_Bytes = Zip_Max_Total_Bytes;
    l.Max_Entries = Zip_Max_Entries;
    l.Max_Ratio = Zip_Max_Ratio;
    l.Ratio_Floor = Zip_Ratio_Floor;
    return l;
}

// Contents past 64 bytes by their size, which is what these tests compare.
std::vector<std::string> listing(const fs::path& dir)
{
    return archfix::listing(dir, 64);
}

} // namespace

// The decoder's dictionary is taken as the header states it; the program's address space is what holds it.
// A dictionary well inside the limit decodes, one past it is refused as wanting memory, with the folder as it
// was. The check in front (Zip_Extract) refuses both long before, as it should; here it is not asked.
TEST(ArchiveUnpack, MemoryLimitHoldsWhateverTheHeaderAsksFor)
{
    TempDir dir;
    const fs::path out = dir.path / "out";
    fs::create_directories(out);
    std::ofstream(out / "kept.txt") << "before";
    const struct
    {
        uint32_t dictionary;
        bool unpacks;
    } cases[] = {
        {uint32_t(Unpack_Max_Memory_Bytes / 4 * 3), true}, // 768 MiB: 2^29 + 2^28, a size LZMA writes
        {uint32_t(Unpack_Max_Memory_Bytes + Unpack_Max_Memory_Bytes / 2), false}, // 1.5 GiB
        {0xFFFFFFFFu, false},
    };
    for (const auto& c : cases) {
        const std::string zip = lzma_zip(dir, c.dictionary);
        EXPECT_EQ(Unpack_Archive(zip, out.string(), ufZip, zip_limits(), nullptr, nullptr), c.unpacks)
            << c.dictionary;
        if (c.unpacks) {
            EXPECT_EQ(Unpack_Last_Cause(), ucNone);
            EXPECT_EQ(nettest::read_file((out / "a.txt").string()), kText);
            fs::remove(out / "a.txt");
        } else {
            EXPECT_EQ(Unpack_Last_Cause(), ucMemory) << c.dictionary << " " << Unpack_Last_Error();
            EXPECT_NE(Unpack_Last_Error().find("1 GiB"), std::string::npos) << Unpack_Last_Error();
        }
        EXPECT_EQ(listing(out), std::vector<std::string>{"kept.txt=before"}) << c.dictionary;
        // The check in front refuses what is past its own decoder limit, by its own cause.
        EXPECT_FALSE(Zip_Extract(zip, out.string()));
        EXPECT_EQ(Unpack_Last_Cause(), ucCoder);
    }
}

// An unpack that says nothing is ended at its time limits: the archive is a pipe nobody writes into while
// its writer stays open, so the program waits on its first read for ever. Each run is held to a bound of
// its own, so that a program the limit does not end fails the test in seconds.
TEST(ArchiveUnpack, SilentUnpackIsEndedAtItsTimeLimit)
{
    TempDir dir;
    const std::string fifo = dir / "never.7z";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    // The whole-run limit holds too, whatever the silence limit.
    for (const bool whole_run : {false, true}) {
        const char* limit = whole_run ? "the whole-run limit" : "the silence limit";
        TUnpack_Limits l = zip_limits();
        l.Silence_Ms = whole_run ? 60000 : 300;
        if (whole_run)
            l.Max_Ms = 300;
        TUnpack_Cause cause = ucNone;
        std::string error;
        bool unpacked = true;
        const bool in_time = childwatch::bounded(
            [&] {
                const bool r = Unpack_Archive(fifo, dir / "out", uf7z, l, nullptr, nullptr);
                cause = Unpack_Last_Cause();
                error = Unpack_Last_Error();
                return r;
            },
            10, unpacked);
        EXPECT_TRUE(in_time) << limit << " did not end it";
        EXPECT_FALSE(unpacked) << limit;
        EXPECT_EQ(cause, ucTime) << limit << ": " << error;
        EXPECT_FALSE(fs::exists(dir.path / "out")) << limit;
    }
    ::close(writer);
}

// Nothing of a refused archive reaches the folder, not even the entries before the one refused; a whole one
// replaces files of the same names and merges into folders that are there, reporting its total first and
// its progress up to it.
TEST(ArchiveUnpack, FolderChangesOnlyWhenTheWholeArchiveUnpacked)
{
    TempDir dir;
    const fs::path out = dir.path / "out";
    fs::create_directories(out / "models");
    std::ofstream(out / "rmbg") << "old tool";
    std::ofstream(out / "models/old.onnx") << "old model";
    const std::vector<std::string> before = listing(out);
    TUnpack_Limits l;
    l.Max_Total_Bytes = 1 << 20;
    l.Max_Entries = 10;
    const struct
    {
        const char* what;
        std::vector<Entry> entries;
        TUnpack_Cause cause;
        bool past_the_removers_limits; // else only past this test's small ones
    } refused[] = {
        {"a name that leaves", {{"rmbg", "new tool"}, {"models/../../x", "x"}}, ucName, true},
        {"a special file", {{"rmbg", "new tool"}, {"pipe", "", AE_IFIFO}}, ucLink, true},
        {"a file where a folder stands", {{"rmbg", "new tool"}, {"models", "a file"}}, ucWrite, true},
        {"past the size limit",
         {{"rmbg", "new tool"}, {"big", std::string((1 << 20) + 1, 'b')}},
         ucSize,
         false},
        {"too many entries",
         {{"rmbg", "new tool"},
          {"1", ""},
          {"2", ""},
          {"3", ""},
          {"4", ""},
          {"5", ""},
          {"6", ""},
          {"7", ""},
          {"8", ""},
          {"9", ""},
          {"10", ""}},
         ucEntries,
         false},
    };
    for (const auto& c : refused) {
        const std::string file = make_7z(dir / "bad.7z", c.entries);
        if (c.past_the_removers_limits) {
            EXPECT_FALSE(RMBG_Extract_7z(file, out.string(), nullptr, nullptr)) << c.what;
            EXPECT_EQ(listing(out), before) << c.what;
        }
        EXPECT_FALSE(Unpack_Archive(file, out.string(), uf7z, l, nullptr, nullptr)) << c.what;
        EXPECT_EQ(Unpack_Last_Cause(), c.cause) << c.what << ": " << Unpack_Last_Error();
        EXPECT_EQ(listing(out), before) << c.what;
    }
    std::vector<int64_t> totals, done;
    const std::string good =
        make_7z(dir / "good.7z", {{"rmbg", std::string(300000, 't')}, {"models/new.onnx", "new model"}});
    ASSERT_TRUE(RMBG_Extract_7z(
        good, out.string(), [&](int64_t t) { totals.push_back(t); }, [&](int64_t d) { done.push_back(d); }))
        << Unpack_Last_Error();
    EXPECT_EQ(Unpack_Last_Error(), "");
    EXPECT_EQ(listing(out), (std::vector<std::string>{"models/", "models/new.onnx=new model",
                                                      "models/old.onnx=old model", "rmbg=300000 bytes"}));
    ASSERT_EQ(totals, std::vector<int64_t>{300000 + 9});
    ASSERT_FALSE(done.empty());
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
    EXPECT_EQ(done.back(), totals[0]);
}

// Every archive of the corpus, given to the unpacking program with no check in front: the ones whose
// decoders or tables ask for more than the limit are refused by the limit itself, as wanting memory, with
// nothing written, and the check in front refuses them too. The PPMd8 and zstd entries ask for less than
// the limit: without the check they unpack, so the rule that refuses their methods is what holds them.
TEST(ArchiveUnpack, CorpusArchivesAreHeldByTheMemoryLimitWithoutTheChecks)
{
    TempDir dir;
    const std::string zips = nettest::source_dir() + "/tests/foundation/corpus/repro/",
                      sevens = nettest::source_dir() + "/tests/components/corpus/repro/";
    const struct
    {
        const char* file;
        TUnpack_Cause without_check; // ucNone: unpacks
        TUnpack_Cause with_check = ucCoder;
    } cases[] = {
        {"bcj2-1.25gib-sub-streams.7z", ucMemory, ucMemory},
        {"bcj2-4gib-call-stream.7z", ucMemory, ucMemory},
        {"files-100m-count.7z", ucMemory, ucMemory},
        {"files-13m-resident.7z", ucMemory, ucMemory},
        {"substreams-2x100m-count.7z", ucMemory, ucMemory},
        {"props-4gib-dictionary.7z", ucMemory},
        {"lzma-4gib-dictionary.7z", ucMemory},
        {"lzma-4gib-header-coder.7z", ucMemory},
        {"lzma-4gib-packed-header.7z", ucMemory},
        {"ppmd-3.75gib-model.7z", ucMemory},
        {"lzma-4gib-method-270.zip", ucMemory},
        {"lzma-4gib-method-65294.zip", ucMemory},
        {"xz-4gib-method-351.zip", ucMemory},
        // The check reads the first block's dictionary; the second's is the memory limit's to hold.
        {"xz-4gib-second-block.zip", ucMemory, ucMemory},
        {"lzma-4gib-dictionary.zip", ucMemory},
        {"ppmd8-256mib-model.zip", ucNone},
        {"zstd-128mib-window.zip", ucNone},
    };
    for (const auto& c : cases) {
        const std::string name = c.file;
        const bool zip = name.substr(name.size() - 4) == ".zip";
        const std::string file = (zip ? zips : sevens) + name;
        const fs::path out = dir.path / "out";
        TUnpack_Limits l = zip_limits();
        const bool unpacked = Unpack_Archive(file, out.string(), zip ? ufZip : uf7z, l, nullptr, nullptr);
        EXPECT_EQ(unpacked, c.without_check == ucNone) << name;
        EXPECT_EQ(Unpack_Last_Cause(), c.without_check) << name << ": " << Unpack_Last_Error();
        if (!unpacked) {
            EXPECT_FALSE(fs::exists(out)) << name;
        }
        fs::remove_all(out);
        EXPECT_FALSE(zip ? Zip_Extract(file, out.string())
                         : RMBG_Extract_7z(file, out.string(), nullptr, nullptr))
            << name;
        // By the check in front where it foresees the archive, its cause asked: the memory limit behind it
        // would refuse most of them too.
        EXPECT_EQ(Unpack_Last_Cause(), c.with_check) << name << ": " << Unpack_Last_Error();
        EXPECT_FALSE(fs::exists(out)) << name;
    }
}

// The sizes a zip's headers state may lie: the bytes really written are held to the total limit, by the
// program's own count (its cause says so), before libarchive finds at the entry's end that the size was
// wrong.
TEST(ArchiveUnpack, BytesWrittenAreHeldToTheLimitWhateverTheHeadersSay)
{
    TempDir dir;
    const std::string file = dir / "lying.zip";
    std::string z = python_zip(file, "ZIP_DEFLATED", "a.bin", std::string(4 << 20, '\0'));
    // The uncompressed size, 1,000 bytes, in the local header (at 22) and the central one (at 24 past it).
    const auto put = [&](size_t at) {
        for (int i = 0; i < 4; ++i)
            z[at + size_t(i)] = char(1000 >> (8 * i));
    };
    put(22);
    put(z.rfind(std::string("PK\x01\x02", 4)) + 24);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << z;
    TUnpack_Limits l = zip_limits();
    l.Max_Total_Bytes = 1 << 20;
    int64_t most = 0;
    EXPECT_FALSE(Unpack_Archive(file, dir / "out", ufZip, l, nullptr, [&](int64_t d) { most = d; }));
    EXPECT_EQ(Unpack_Last_Cause(), ucSize) << Unpack_Last_Error();
    EXPECT_LE(most, l.Max_Total_Bytes);
    EXPECT_FALSE(fs::exists(dir.path / "out"));
}

// The check in front holds an LZMA entry's dictionary to the decoder limit to the byte; a damaged archive (a
// zip cut short) is told as one, not as a method that is not unpacked.
TEST(ArchiveUnpack, TheCheckInFrontHoldsAtTheByteAndTellsDamageApart)
{
    TempDir dir;
    const fs::path out = dir.path / "out";
    const std::string at_limit = lzma_zip(dir, uint32_t(Zip_Max_Decoder_Bytes));
    ASSERT_TRUE(Zip_Extract(at_limit, out.string())) << Unpack_Last_Error();
    EXPECT_EQ(nettest::read_file((out / "a.txt").string()), kText);
    fs::remove_all(out);
    const std::string past = lzma_zip(dir, uint32_t(Zip_Max_Decoder_Bytes + 1));
    EXPECT_FALSE(Zip_Extract(past, out.string()));
    EXPECT_EQ(Unpack_Last_Cause(), ucCoder) << Unpack_Last_Error();

    std::string whole = nettest::read_file(at_limit);
    const std::string cut = dir / "cut.zip";
    std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() - 100);
    EXPECT_FALSE(Zip_Extract(cut, out.string()));
    EXPECT_EQ(Unpack_Last_Cause(), ucUnreadable) << Unpack_Last_Error();
    EXPECT_EQ(Unpack_Last_Error().rfind("압축 파일이 손상되었거나 읽을 수 없습니다", 0), 0u)
        << Unpack_Last_Error();
    EXPECT_FALSE(fs::exists(out));
}

// The remover's 7z packages are held to the zips' ratio: past the floor, a package that unpacks to hundreds
// of times its size is refused as too large; a real-sized one, far past the floor at a package's ratio,
// installs.
TEST(ArchiveUnpack, RemoverPackagesAreHeldToTheRatio)
{
    TempDir dir;
    const fs::path out = dir.path / "out";
    const std::string bomb =
        make_7z(dir / "bomb.7z", {{"zeros", std::string(Zip_Ratio_Floor + (8 << 20), '\0')}});
    ASSERT_LT(fs::file_size(bomb), uintmax_t(Zip_Ratio_Floor / Zip_Max_Ratio));
    EXPECT_FALSE(RMBG_Extract_7z(bomb, out.string(), nullptr, nullptr));
    EXPECT_EQ(Unpack_Last_Cause(), ucSize) << Unpack_Last_Error();
    EXPECT_FALSE(fs::exists(out));

    std::string model(Zip_Ratio_Floor + (16 << 20), '\0');
    uint64_t x = 88172645463325252ULL;
    for (size_t i = 0; i < model.size(); i += 8) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        std::memcpy(&model[i], &x, std::min<size_t>(8, model.size() - i));
    }
    const std::string real =
        make_7z(dir / "real.7z", {{"rmbg", std::string(3 << 20, 't')}, {"models/rmbg.onnx", model}}, "store");
    ASSERT_TRUE(RMBG_Extract_7z(real, out.string(), nullptr, nullptr)) << Unpack_Last_Error();
    EXPECT_EQ(fs::file_size(out / "models/rmbg.onnx"), model.size());
    EXPECT_TRUE(nettest::read_file((out / "models/rmbg.onnx").string()) == model);
}

// A later entry of the same name replaces an earlier one, as it would in the folder itself: two zip entries
// that meet at one flat name, and a 7z that names one path twice.
TEST(ArchiveUnpack, ALaterEntryOfTheSameNameReplacesTheEarlier)
{
    TempDir dir;
    const std::string zip = dir / "twice.zip";
    const std::string cmd =
        "python3 -W ignore -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w');"
        " z.writestr('one/same.txt','first'); z.writestr('two/same.txt','second'); z.close()\" '" +
        zip + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_TRUE(Unpack_Archive(zip, dir / "zip", ufZip, zip_limits(), nullptr, nullptr))
        << Unpack_Last_Error();
    EXPECT_EQ(listing(dir.path / "zip"), std::vector<std::string>{"same.txt=second"});
    const std::string seven = make_7z(dir / "twice.7z", {{"d/same.txt", "first"}, {"d/same.txt", "second"}});
    ASSERT_TRUE(Unpack_Archive(seven, dir / "7z", uf7z, zip_limits(), nullptr, nullptr))
        << Unpack_Last_Error();
    EXPECT_EQ(listing(dir.path / "7z"), (std::vector<std::string>{"d/", "d/same.txt=second"}));
}

// The folders an entry goes into are made or found whatever came before it: entries of one tree out of
// order, parents that differ from the last entry's at the top or only below it, folder entries before and
// after their files, and the refusals where a file and a folder meet at one name. A refused archive leaves
// the folder as it was.
TEST(ArchiveUnpack, EntriesUnpackAsTheTreeTheyNameInAnyOrder)
{
    const mode_t dir = AE_IFDIR;
    const struct
    {
        const char* what;
        std::vector<Entry> entries;
        std::vector<std::string> tree; // empty: refused as unwritable
    } cases[] = {
        {"parents that differ at the top, then deeper, then shallower; one name at two levels",
         {{"m/f0", "0"},
          {"a/m/f1", "1"},
          {"b/m/f2", "2"},
          {"a/m/n/f3", "3"},
          {"a/f4", "4"},
          {"b/m/o/p/f5", "5"},
          {"a/m/f6", "6"},
          {"f7", "7"}},
         {"a/", "a/f4=4", "a/m/", "a/m/f1=1", "a/m/f6=6", "a/m/n/", "a/m/n/f3=3", "b/", "b/m/", "b/m/f2=2",
          "b/m/o/", "b/m/o/p/", "b/m/o/p/f5=5", "f7=7", "m/", "m/f0=0"}},
        {"folders before and after their files",
         {{"p/q/f", "x"},
          {"p/q", "", dir},
          {"p", "", dir},
          {"p/q/r/s", "", dir},
          {"e", "", dir},
          {"p/q/r/s/g", "y"}},
         {"e/", "p/", "p/q/", "p/q/f=x", "p/q/r/", "p/q/r/s/", "p/q/r/s/g=y"}},
        {"one name again after a detour",
         {{"d/e/same", "first"}, {"z/e/other", "o"}, {"d/e/same", "second"}},
         {"d/", "d/e/", "d/e/same=second", "z/", "z/e/", "z/e/other=o"}},
        {"empty and dot names",
         {{"./a//b/./f", "1"}, {"a/b/g", "2"}, {"a/./c/h", "3"}},
         {"a/", "a/b/", "a/b/f=1", "a/b/g=2", "a/c/", "a/c/h=3"}},
        {"a file where a later entry wants a folder", {{"k/l", "1"}, {"k/l/m", "2"}}, {}},
        {"a folder where a later entry puts a file", {{"k/l/m", "1"}, {"k/l", "2"}}, {}},
    };
    TempDir tmp;
    int n = 0;
    for (const auto& c : cases) {
        const fs::path out = tmp.path / ("out" + std::to_string(++n));
        fs::create_directories(out);
        std::ofstream(out / "kept") << "before";
        const std::string seven = make_7z(tmp / ("order" + std::to_string(n) + ".7z"), c.entries);
        const bool ok = Unpack_Archive(seven, out.string(), uf7z, zip_limits(), nullptr, nullptr);
        if (c.tree.empty()) {
            EXPECT_FALSE(ok) << c.what;
            EXPECT_EQ(Unpack_Last_Cause(), ucWrite) << c.what << ": " << Unpack_Last_Error();
            EXPECT_EQ(listing(out), std::vector<std::string>{"kept=before"}) << c.what;
            continue;
        }
        ASSERT_TRUE(ok) << c.what << ": " << Unpack_Last_Error();
        std::vector<std::string> want = c.tree;
        want.push_back("kept=before");
        std::sort(want.begin(), want.end());
        EXPECT_EQ(listing(out), want) << c.what;
    }
}
