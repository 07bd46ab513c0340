#include "VCL_Helper_Zip.h"
#include "VCL_Unpack.h"

#include "../foundation/corpus/Corpus_Archives.h"
#include "NetTestSupport.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

namespace fs = std::filesystem;
using nettest::TempDir;

namespace {

struct Entry
{
    std::string name;
    std::string data;
    std::string link; // not empty: a symbolic link to this target
};

void make_zip(const std::string& file, const std::vector<Entry>& entries)
{
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    ASSERT_EQ(archive_write_open_filename(a, file.c_str()), ARCHIVE_OK);
    for (const auto& e : entries) {
        archive_entry* en = archive_entry_new();
        archive_entry_set_pathname(en, e.name.c_str());
        if (!e.link.empty()) {
            archive_entry_set_filetype(en, AE_IFLNK);
            archive_entry_set_symlink(en, e.link.c_str());
            archive_entry_set_perm(en, 0777);
        } else {
            archive_entry_set_filetype(en, AE_IFREG);
            archive_entry_set_perm(en, 0644);
            archive_entry_set_size(en, la_int64_t(e.data.size()));
        }
        archive_write_header(a, en);
        if (e.link.empty())
            archive_write_data(a, e.data.data(), e.data.size());
        archive_entry_free(en);
    }
    archive_write_close(a);
    archive_write_free(a);
}

std::vector<std::string> listing(const fs::path& dir)
{
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        out.push_back(fs::relative(e.path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

// One LZMA entry, a.txt of 1,000 bytes, with an ordinary dictionary, written by Python's own zip writer.
void make_lzma_zip(const std::string& file)
{
    const std::string cmd =
        "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_LZMA); "
        "z.writestr('a.txt', 'lzma text ' * 100); z.close()\" '" +
        file + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}
} // namespace

TEST(HelperZip, ExtractsFlatAndOverwrites)
{
    TempDir dir;
    const fs::path target = dir.path / "pkg";
    fs::create_directories(target);
    std::ofstream(target / "a.txt") << "old";
    make_zip(dir / "p.zip", {{"a.txt", "new a", ""}, {"sub/dir/b.txt", "bee", ""}, {"sub/", "", ""}});
    ASSERT_TRUE(Zip_Is_Zip(dir / "p.zip"));
    ASSERT_TRUE(Zip_Extract(dir / "p.zip", target.string()));
    EXPECT_EQ(nettest::read_file((target / "a.txt").string()), "new a");
    EXPECT_EQ(nettest::read_file((target / "b.txt").string()), "bee");
    EXPECT_FALSE(fs::exists(target / "sub"));
}

TEST(HelperZip, HostileArchivesAreRefusedWithNothingWritten)
{
    const struct
    {
        const char* what;
        std::vector<Entry> entries;
    } cases[] = {
        {"absolute path", {{"good.txt", "g", ""}, {"/tmp/qn_zip_evil_abs.txt", "x", ""}}},
        {"parent folder", {{"good.txt", "g", ""}, {"../evil.txt", "x", ""}}},
        {"deep parent", {{"good.txt", "g", ""}, {"a/b/../../../evil.txt", "x", ""}}},
        {"backslash parent", {{"good.txt", "g", ""}, {"..\\evil.txt", "x", ""}}},
        {"drive path", {{"good.txt", "g", ""}, {"C:\\evil.txt", "x", ""}}},
        {"link outside", {{"good.txt", "g", ""}, {"link", "", "../outside"}}},
        {"absolute link then write", {{"escape", "", "/tmp"}, {"escape/qn_zip_evil_link.txt", "x", ""}}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path target = dir.path / "inner" / "pkg";
        fs::create_directories(target);
        make_zip(dir / "h.zip", c.entries);
        EXPECT_FALSE(Zip_Extract(dir / "h.zip", target.string())) << c.what;
        EXPECT_TRUE(listing(target).empty()) << c.what;
        EXPECT_EQ(listing(dir.path / "inner"), std::vector<std::string>{"pkg"}) << c.what;
        EXPECT_FALSE(fs::exists(dir.path / "evil.txt")) << c.what;
    }
    EXPECT_FALSE(fs::exists("/tmp/qn_zip_evil_abs.txt"));
    EXPECT_FALSE(fs::exists("/tmp/qn_zip_evil_link.txt"));
}

TEST(HelperZip, ExistingLinkInTheFolderIsReplacedNotFollowed)
{
    TempDir dir;
    const fs::path target = dir.path / "pkg";
    fs::create_directories(target);
    std::ofstream(dir / "outside.txt") << "keep";
    fs::create_symlink(dir.path / "outside.txt", target / "a.txt");
    make_zip(dir / "p.zip", {{"a.txt", "inside", ""}, {"rel", "", "a.txt"}});
    ASSERT_TRUE(Zip_Extract(dir / "p.zip", target.string()));
    EXPECT_EQ(nettest::read_file(dir / "outside.txt"), "keep");
    EXPECT_FALSE(fs::is_symlink(target / "a.txt"));
    EXPECT_EQ(nettest::read_file((target / "a.txt").string()), "inside");
    EXPECT_TRUE(fs::is_symlink(target / "rel"));
}

TEST(HelperZip, NotAZip)
{
    TempDir dir;
    std::ofstream(dir / "short.zip") << "PK\x03\x04 too short";
    std::ofstream(dir / "text.zip") << std::string(100, 'x');
    std::string truncated = "PK\x03\x04" + std::string(60, '\0');
    std::ofstream(dir / "broken.zip", std::ios::binary) << truncated;
    EXPECT_FALSE(Zip_Is_Zip(dir / "short.zip"));
    EXPECT_FALSE(Zip_Is_Zip(dir / "text.zip"));
    EXPECT_FALSE(Zip_Is_Zip(dir / "missing.zip"));
    EXPECT_FALSE(Zip_Extract(dir / "text.zip", dir.path.string()));
    EXPECT_TRUE(Zip_Is_Zip(dir / "broken.zip"));
    EXPECT_FALSE(Zip_Extract(dir / "broken.zip", (dir.path / "out").string()));
}

// An LZMA entry's dictionary is read from its own header before the decoder exists: the archive that asks
// for 4 GiB is refused, the same archive with an ordinary dictionary unpacks.
TEST(HelperZip, LzmaDictionaryAboveTheCapIsRefusedBeforeDecoding)
{
    TempDir dir;
    const std::string good = dir / "lzma.zip";
    ASSERT_NO_FATAL_FAILURE(make_lzma_zip(good));
    ASSERT_TRUE(Zip_Extract(good, dir / "ok"));
    EXPECT_EQ(nettest::read_file(dir / "ok/a.txt").size(), 1000u);

    // The same archive with the dictionary field (after version, length and lc/lp/pb) set to 4 GiB.
    std::string bytes = nettest::read_file(good);
    const size_t data = 30 + 5; // local header, name "a.txt", no extra field
    ASSERT_EQ(bytes[data + 2], 5);
    for (int i = 0; i < 4; ++i)
        bytes[data + 5 + i] = char(0xFF);
    const std::string hostile = dir / "hostile.zip";
    std::ofstream(hostile, std::ios::binary) << bytes;
    EXPECT_FALSE(Zip_Extract(hostile, dir / "no"));
    EXPECT_FALSE(fs::exists(dir / "no/a.txt"));

    // libarchive decodes by the local header: an archive whose central directory calls the entry stored
    // (or deflated) while its local header says LZMA is refused whatever the dictionary, before decoding.
    for (const std::string& source : {nettest::read_file(good), bytes}) {
        for (char central_method : {char(0), char(8)}) {
            std::string mixed = source;
            const size_t cd = mixed.find(std::string("PK\x01\x02", 4));
            ASSERT_NE(cd, std::string::npos);
            ASSERT_EQ(mixed[cd + 10], 14);
            mixed[cd + 10] = central_method;
            const std::string file = dir / "mixed.zip";
            std::ofstream(file, std::ios::binary | std::ios::trunc) << mixed;
            EXPECT_FALSE(Zip_Extract(file, dir / "mixed")) << int(central_method);
            EXPECT_FALSE(fs::exists(dir / "mixed/a.txt")) << int(central_method);
        }
    }
}

TEST(HelperZip, UnpackedSizeOutOfProportionIsRefused)
{
    TempDir dir;
    // 80 MB of zeros deflate to well under 100 KB: far past the ratio a real package has.
    make_zip(dir / "bomb.zip", {{"zeros.bin", std::string(80u << 20, '\0'), ""}});
    ASSERT_LT(fs::file_size(dir / "bomb.zip"), 200000u);
    EXPECT_FALSE(Zip_Extract(dir / "bomb.zip", dir / "out"));
    EXPECT_FALSE(fs::exists(dir / "out/zeros.bin"));
    // Small archives are not held to the ratio: a few MB of zeros still unpack.
    make_zip(dir / "small.zip", {{"zeros.bin", std::string(4u << 20, '\0'), ""}});
    EXPECT_TRUE(Zip_Extract(dir / "small.zip", dir / "out"));
}

namespace {
void put_le(std::string& bytes, size_t at, uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes[at + size_t(i)] = char((value >> (8 * i)) & 0xFF);
}

uint32_t le32_of(const std::string& bytes, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | uint8_t(bytes[at + size_t(i)]);
    return v;
}
} // namespace

// libarchive finds every entry the central directory holds, whatever the end record counts: the counts
// (this disk's and the total, in the end record or its zip64 form) must agree with a walk of the directory
// by its byte size, and the walk must end exactly at the directory's end.
TEST(HelperZip, EndRecordCountsMustMatchTheDirectory)
{
    TempDir dir;
    // Python writes a zip64 end record when the count passes its limit; lowered, two entries are enough.
    const std::string cmd = "python3 -c \"import zipfile,sys; zipfile.ZIP_FILECOUNT_LIMIT=int(sys.argv[2]); "
                            "z=zipfile.ZipFile(sys.argv[1],'w'); z.writestr('a.txt','aaa'); "
                            "z.writestr('b.txt','bbb'); z.close()\" ";
    ASSERT_EQ(std::system((cmd + "'" + (dir / "plain.zip") + "' 65535").c_str()), 0);
    ASSERT_EQ(std::system((cmd + "'" + (dir / "z64.zip") + "' 1").c_str()), 0);
    const std::string plain = nettest::read_file(dir / "plain.zip");
    std::string z64 = nettest::read_file(dir / "z64.zip");
    const size_t eocd = plain.size() - 22;
    const size_t z64_eocd = z64.size() - 22, z64_rec = z64.rfind(std::string("PK\x06\x06", 4));
    ASSERT_EQ(plain.compare(eocd, 4, "PK\x05\x06"), 0);
    ASSERT_NE(z64_rec, std::string::npos);
    // Counts of all ones send the reader to the zip64 record.
    put_le(z64, z64_eocd + 8, 0xFFFF, 2);
    put_le(z64, z64_eocd + 10, 0xFFFF, 2);

    struct Case
    {
        const char* what;
        const std::string* source;
        size_t at;
        uint64_t value;
        int width;
        size_t at2 = 0; // a second field set to the same value, when not 0
    };
    const Case cases[] = {
        {"both counts 0", &plain, eocd + 8, 0, 2, eocd + 10},
        {"this disk's count 1", &plain, eocd + 8, 1, 2},
        {"total count 3", &plain, eocd + 10, 3, 2},
        {"both counts 1", &plain, eocd + 8, 1, 2, eocd + 10},
        {"directory a byte longer", &plain, eocd + 12, le32_of(plain, eocd + 12) + 1, 4},
        {"zip64 total 0", &z64, z64_rec + 32, 0, 8},
        {"zip64 this disk's count 0", &z64, z64_rec + 24, 0, 8},
        // Counts above the walk: only the final comparison of walk and count sees these.
        {"both counts 3", &plain, eocd + 8, 3, 2, eocd + 10},
        {"zip64 both counts 3", &z64, z64_rec + 24, 3, 8, z64_rec + 32},
    };
    for (const Case& c : cases) {
        std::string bytes = *c.source;
        put_le(bytes, c.at, c.value, c.width);
        if (c.at2)
            put_le(bytes, c.at2, c.value, c.width);
        const std::string file = dir / "hostile.zip";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        EXPECT_FALSE(Zip_Extract(file, dir / "no")) << c.what;
        EXPECT_FALSE(fs::exists(dir / "no/a.txt")) << c.what;
        fs::remove_all(dir / "no");
    }
    // The archives as written unpack, the zip64 form too.
    const std::string* goods[] = {&plain, &z64};
    for (const std::string* good : goods) {
        std::ofstream(dir / "good.zip", std::ios::binary | std::ios::trunc) << *good;
        EXPECT_TRUE(Zip_Extract(dir / "good.zip", dir / "ok"));
        EXPECT_EQ(nettest::read_file(dir / "ok/b.txt"), "bbb");
        fs::remove_all(dir / "ok");
    }
}

// The reproducer of the sanitizer corpus: one LZMA entry asking for a 4 GiB dictionary in both headers,
// behind an end record that counts no entry, which once skipped the dictionary check.
TEST(HelperZip, LzmaEntryBehindAZeroCountIsRefused)
{
    const std::string repro = nettest::source_dir() + "/tests/foundation/corpus/repro/";
    std::string bytes = nettest::read_file(repro + "lzma-4gib-dictionary.zip");
    ASSERT_EQ(bytes.size(), 117u);
    put_le(bytes, bytes.size() - 22 + 8, 0, 2);
    put_le(bytes, bytes.size() - 22 + 10, 0, 2);
    EXPECT_EQ(nettest::read_file(repro + "lzma-4gib-zero-count.zip"), bytes);
    TempDir dir;
    EXPECT_FALSE(Zip_Extract(repro + "lzma-4gib-zero-count.zip", dir / "out"));
    EXPECT_FALSE(fs::exists(dir / "out/a"));
}

namespace {
std::string le_bytes(uint64_t value, int width)
{
    std::string out(size_t(width), '\0');
    put_le(out, 0, value, width);
    return out;
}

std::string end_record(uint16_t disk, uint16_t cd_disk, uint16_t count, uint32_t cd_size, uint32_t cd_at)
{
    return std::string("PK\x05\x06", 4) + le_bytes(disk, 2) + le_bytes(cd_disk, 2) + le_bytes(count, 2) +
           le_bytes(count, 2) + le_bytes(cd_size, 4) + le_bytes(cd_at, 4) + le_bytes(0, 2);
}

// A one-entry zip cut into its local part (header and data) and its directory entry.
struct OneEntry
{
    std::string local, central, name;
};

OneEntry split_one_entry(const std::string& zip)
{
    const size_t eocd = zip.size() - 22, cd_at = le32_of(zip, eocd + 16);
    OneEntry e{zip.substr(0, cd_at), zip.substr(cd_at, eocd - cd_at), {}};
    e.name = e.central.substr(46, uint8_t(e.central[28]) | uint8_t(e.central[29]) << 8);
    return e;
}

// A stored entry of the given name, its local header at local_at.
OneEntry stored_entry(const std::string& name, const std::string& data, uint32_t local_at)
{
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
    const std::string common = le_bytes(0, 2) + le_bytes(0, 2) + le_bytes(0, 4) + le_bytes(crc, 4) +
                               le_bytes(data.size(), 4) + le_bytes(data.size(), 4) +
                               le_bytes(name.size(), 2) + le_bytes(0, 2);
    OneEntry e;
    e.name = name;
    e.local = std::string("PK\x03\x04", 4) + le_bytes(20, 2) + common + name + data;
    e.central = std::string("PK\x01\x02", 4) + le_bytes(20, 2) + le_bytes(20, 2) + common + le_bytes(0, 2) +
                le_bytes(0, 2) + le_bytes(0, 2) + le_bytes(0, 4) + le_bytes(local_at, 4) + name;
    return e;
}

// The three layouts in which libarchive once read another directory than the check before it, each
// around one entry (an LZMA one in the reproducers). In each, the directory the check walked held nothing
// to decode.
enum class Layout
{
    DirectoryOnDisk1, // the end record's directory on disk 1, 0 entries in 0 bytes, no directory at all
    SecondEndRecord,  // a correct zip, then an end record of disk 1 counting nothing
    TwoDirectories,   // a stored entry's directory named, the entry's directory ending at the end record
};

std::string layout(Layout kind, const OneEntry& e)
{
    switch (kind) {
    case Layout::DirectoryOnDisk1:
        return e.local + end_record(0, 1, 0, 0, uint32_t(e.local.size()));
    case Layout::SecondEndRecord: {
        const std::string zip =
            e.local + e.central + end_record(0, 0, 1, uint32_t(e.central.size()), uint32_t(e.local.size()));
        return zip + end_record(1, 1, 0, 0, uint32_t(zip.size()));
    }
    case Layout::TwoDirectories: {
        // Stored entry first, then the entry; its directory entry names its local header less the shift
        // libarchive adds (the distance between the two directories).
        const std::string data = std::string(60, 's');
        const OneEntry s = stored_entry(std::string(e.name.size(), 'b'), data, 0);
        const uint32_t entry_at = uint32_t(s.local.size()), first_cd = entry_at + uint32_t(e.local.size());
        std::string moved = e.central;
        put_le(moved, 42, entry_at - uint32_t(s.central.size()), 4);
        return s.local + e.local + s.central + moved +
               end_record(0, 0, 1, uint32_t(s.central.size()), first_cd);
    }
    }
    return {};
}
} // namespace

// The check must walk the directory libarchive reads. In each layout the entry behind it is one that
// decodes (a small LZMA dictionary): the archive is refused and nothing is written. The reproducers of the
// sanitizer corpus are the same layouts around the 4 GiB dictionary entry.
TEST(HelperZip, LayoutsWhereLibarchiveReadsAnotherDirectoryAreRefused)
{
    TempDir dir;
    const std::string made = dir / "lzma.zip";
    ASSERT_NO_FATAL_FAILURE(make_lzma_zip(made));
    ASSERT_TRUE(Zip_Extract(made, dir / "ok"));
    const OneEntry good = split_one_entry(nettest::read_file(made));
    const std::string repro = nettest::source_dir() + "/tests/foundation/corpus/repro/";
    const OneEntry hostile = split_one_entry(nettest::read_file(repro + "lzma-4gib-dictionary.zip"));
    const struct
    {
        Layout kind;
        const char* corpus;
    } cases[] = {
        {Layout::DirectoryOnDisk1, "lzma-4gib-directory-on-disk-1.zip"},
        {Layout::SecondEndRecord, "lzma-4gib-second-end-record.zip"},
        {Layout::TwoDirectories, "lzma-4gib-two-directories.zip"},
    };
    for (const auto& c : cases) {
        const std::string file = dir / "layout.zip";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << layout(c.kind, good);
        EXPECT_FALSE(Zip_Extract(file, dir / "no")) << c.corpus;
        EXPECT_FALSE(fs::exists(dir / "no/a.txt")) << c.corpus;
        EXPECT_EQ(nettest::read_file(repro + c.corpus), layout(c.kind, hostile)) << c.corpus;
        EXPECT_FALSE(Zip_Extract(repro + c.corpus, dir / "no")) << c.corpus;
        EXPECT_FALSE(fs::exists(dir / "no/a")) << c.corpus;
        fs::remove_all(dir / "no");
    }

    // Past the last end record nothing may look like another one (libarchive also looks for zip64
    // locators there).
    for (const char* sig : {"PK\x05\x06", "PK\x06\x07"}) {
        const std::string file = dir / "trailer.zip";
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            << nettest::read_file(made) + std::string(sig, 4) + std::string(12, '\0');
        EXPECT_FALSE(Zip_Extract(file, dir / "no")) << int(sig[2]);
        EXPECT_FALSE(fs::exists(dir / "no/a.txt")) << int(sig[2]);
    }
}

namespace {
// Asked for when a test runs, not when the program loads: the test main names the source folder only then.
std::string repro_dir()
{
    return nettest::source_dir() + "/tests/foundation/corpus/repro/";
}

uint32_t crc_of(const std::string& d)
{
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(d.data()), uInt(d.size())));
}

// A zip of one entry a.txt: its local header and data, its directory entry and the end record.
std::string zip_one(uint16_t method, const std::string& packed, const std::string& plain)
{
    const std::string name = "a.txt";
    const std::string common = le_bytes(0, 2) + le_bytes(method, 2) + le_bytes(0, 4) +
                               le_bytes(crc_of(plain), 4) + le_bytes(packed.size(), 4) +
                               le_bytes(plain.size(), 4) + le_bytes(name.size(), 2) + le_bytes(0, 2);
    const std::string local = std::string("PK\x03\x04", 4) + le_bytes(63, 2) + common + name + packed;
    const std::string central = std::string("PK\x01\x02", 4) + le_bytes(63, 2) + le_bytes(63, 2) + common +
                                le_bytes(0, 2) + le_bytes(0, 2) + le_bytes(0, 2) + le_bytes(0, 4) +
                                le_bytes(0, 4) + name;
    return local + central + end_record(0, 0, 1, uint32_t(central.size()), uint32_t(local.size()));
}

// An XZ stream of one block per part, each LZMA2 written with a 1 MiB dictionary; then each block header's
// dictionary byte is set as asked (the data does not depend on it) and the header's sum made again.
std::string xz_of(const std::vector<std::string>& parts, const std::vector<uint8_t>& dictionary_bytes)
{
    lzma_stream_flags flags{};
    flags.check = LZMA_CHECK_CRC32;
    uint8_t edge[LZMA_STREAM_HEADER_SIZE];
    EXPECT_EQ(lzma_stream_header_encode(&flags, edge), LZMA_OK);
    std::string out(reinterpret_cast<const char*>(edge), sizeof edge);
    lzma_index* index = lzma_index_init(nullptr);
    for (size_t i = 0; i < parts.size(); ++i) {
        lzma_options_lzma opt;
        lzma_lzma_preset(&opt, 6);
        opt.dict_size = 1u << 20;
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
        lzma_block block{};
        block.check = LZMA_CHECK_CRC32;
        block.filters = filters;
        std::string b(parts[i].size() + 1024, '\0');
        size_t at = 0;
        EXPECT_EQ(lzma_block_buffer_encode(&block, nullptr, reinterpret_cast<const uint8_t*>(parts[i].data()),
                                           parts[i].size(), reinterpret_cast<uint8_t*>(b.data()), &at,
                                           b.size()),
                  LZMA_OK);
        b.resize(at);
        // The filter flags end the header before its padding: id 0x21, one property byte.
        const size_t header = block.header_size, props = b.rfind(std::string("\x21\x01", 2), header - 4) + 2;
        EXPECT_LT(props, header - 4);
        b[props] = char(dictionary_bytes[i]);
        put_le(b, header - 4, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(b.data()), uInt(header - 4))),
               4);
        EXPECT_EQ(
            lzma_index_append(index, nullptr, lzma_block_unpadded_size(&block), block.uncompressed_size),
            LZMA_OK);
        out += b;
    }
    std::string idx(size_t(lzma_index_size(index)), '\0');
    size_t at = 0;
    EXPECT_EQ(lzma_index_buffer_encode(index, reinterpret_cast<uint8_t*>(idx.data()), &at, idx.size()),
              LZMA_OK);
    out += idx;
    flags.backward_size = lzma_index_size(index);
    EXPECT_EQ(lzma_stream_footer_encode(&flags, edge), LZMA_OK);
    out.append(reinterpret_cast<const char*>(edge), sizeof edge);
    lzma_index_end(index, nullptr);
    return out;
}

// A zstd frame of one raw block without a content size, so that the decoder sizes its buffer by the window
// the frame descriptor states: 2^log, plus an eighth of that per step of the mantissa.
std::string zstd_of(const std::string& plain, int window_log, int mantissa = 0)
{
    return std::string("\x28\xB5\x2F\xFD\x00", 5) + char((window_log - 10) << 3 | mantissa) +
           le_bytes(uint32_t(plain.size()) << 3 | 1, 3) + plain;
}

// zstd frames of real compressed blocks, made by the library libarchive decodes them with: the window
// 2^Log and no content size, so that the decoder sizes its buffer by the window, and a checksum when asked.
// The data goes in in two parts, so that the library does not shrink the window to the data's size.
std::string zstd_frame(const std::string& plain, int window_log, bool checksum)
{
    ZSTD_CCtx* c = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, 3);
    ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, window_log);
    ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, checksum ? 1 : 0);
    ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 0);
    std::string out(ZSTD_compressBound(plain.size()) + 1024, '\0');
    ZSTD_outBuffer o{out.data(), out.size(), 0};
    ZSTD_inBuffer first{plain.data(), plain.size() / 2, 0};
    EXPECT_FALSE(ZSTD_isError(ZSTD_compressStream2(c, &o, &first, ZSTD_e_continue)));
    ZSTD_inBuffer rest{plain.data() + first.size, plain.size() - first.size, 0};
    for (size_t left = 1; left != 0 && !ZSTD_isError(left);)
        left = ZSTD_compressStream2(c, &o, &rest, ZSTD_e_end);
    ZSTD_freeCCtx(c);
    out.resize(o.pos);
    // The descriptor states the window asked for, not one fitted to the data.
    EXPECT_EQ(uint8_t(out[4]) & 0x20, 0);
    EXPECT_EQ(uint8_t(out[5]), (window_log - 10) << 3);
    return out;
}

// A frame of one segment: its content size stands for the window. Made by the library with a checksum.
std::string zstd_sized(const std::string& plain)
{
    ZSTD_CCtx* c = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
    std::string out(ZSTD_compressBound(plain.size()), '\0');
    const size_t n = ZSTD_compress2(c, out.data(), out.size(), plain.data(), plain.size());
    ZSTD_freeCCtx(c);
    EXPECT_FALSE(ZSTD_isError(n));
    out.resize(ZSTD_isError(n) ? 0 : n);
    EXPECT_NE(uint8_t(out[4]) & 0x20, 0) << "not one segment";
    return out;
}

// A hand-made frame of one segment that states Size as its content (and window) over one raw block.
std::string zstd_one_segment_of(const std::string& plain, uint64_t size)
{
    return std::string("\x28\xB5\x2F\xFD\xE0", 5) + le_bytes(size, 8) +
           le_bytes(uint32_t(plain.size()) << 3 | 1, 3) + plain;
}

// A frame the decoder passes over, of N bytes.
std::string zstd_skippable(uint32_t n)
{
    return std::string("\x52\x2A\x4D\x18", 4) + le_bytes(n, 4) + std::string(n, 's');
}

struct ZipCase
{
    const char* what;
    std::string bytes;
    std::string unpacks_to; // empty: refused with nothing written
    const char* corpus = nullptr;
    bool exact = true; // the corpus file is these bytes; else only their length (packed by liblzma)
    TUnpack_Cause cause = ucCoder; // why a refused one is refused
};

void run_zip_cases(const std::vector<ZipCase>& cases)
{
    TempDir dir;
    for (const ZipCase& c : cases) {
        const std::string file = dir / "case.zip";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
        const bool unpacks = !c.unpacks_to.empty();
        EXPECT_EQ(Zip_Extract(file, dir / "out"), unpacks) << c.what;
        if (unpacks) {
            EXPECT_EQ(nettest::read_file(dir / "out/a.txt"), c.unpacks_to) << c.what;
        } else {
            EXPECT_FALSE(fs::exists(dir / "out")) << c.what;
            EXPECT_EQ(Unpack_Last_Cause(), c.cause) << c.what << ": " << Unpack_Last_Error();
        }
        fs::remove_all(dir / "out");
        if (!c.corpus)
            continue;
        const std::string kept = nettest::read_file(repro_dir() + c.corpus);
        if (c.exact) {
            EXPECT_TRUE(kept == c.bytes) << c.corpus << " is not made as the case says";
        } else {
            EXPECT_EQ(kept.size(), c.bytes.size()) << c.corpus;
        }
        EXPECT_FALSE(Zip_Extract(repro_dir() + c.corpus, dir / "out")) << c.corpus;
        EXPECT_FALSE(fs::exists(dir / "out")) << c.corpus;
        fs::remove_all(dir / "out");
    }
}

std::string with_methods(std::string zip, uint16_t method)
{
    put_le(zip, 8, method, 2);
    put_le(zip, zip.find(std::string("PK\x01\x02", 4)) + 10, method, 2);
    return zip;
}
} // namespace

// libarchive keeps the low byte of an entry's method: 270 and 65294 decode as LZMA, 351 as XZ. Each here
// carries a 4 GiB dictionary and must be refused as the method it decodes as.
TEST(HelperZip, MethodNumbersPastAByteAreRefused)
{
    const std::string lzma = nettest::read_file(repro_dir() + "lzma-4gib-dictionary.zip");
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "xz text ";
    run_zip_cases(
        {{"LZMA as 270", with_methods(lzma, 270), {}, "lzma-4gib-method-270.zip"},
         {"LZMA as 65294", with_methods(lzma, 65294), {}, "lzma-4gib-method-65294.zip"},
         {"XZ as 351, 4 GiB", zip_one(351, xz_of({text}, {40}), text), {}, "xz-4gib-method-351.zip", false}});
}

// Every block of an XZ entry names its own dictionary. The check in front reads the first and holds it to
// the decoder limit; a later one is held by the unpacking program's memory: 96 MiB fits in it and decodes,
// 4 GiB does not and is refused as wanting memory.
TEST(HelperZip, XzBlocksAreHeldByTheCheckOrByTheMemoryLimit)
{
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "xz text ";
    // Dictionary bytes: 16 is 1 MiB, 28 is 64 MiB (the limit), 29 the next size (96 MiB), 40 is 4 GiB.
    run_zip_cases(
        {{"two blocks of 1 MiB", zip_one(95, xz_of({text, text}, {16, 16}), text + text), text + text},
         {"first block at the limit", zip_one(95, xz_of({text, text}, {28, 16}), text + text), text + text},
         {"second block at the limit", zip_one(95, xz_of({text, text}, {16, 28}), text + text), text + text},
         {"first block 96 MiB", zip_one(95, xz_of({text, text}, {29, 16}), text + text), {}},
         {"second block 96 MiB", zip_one(95, xz_of({text, text}, {16, 29}), text + text), text + text},
         {"second block 4 GiB",
          zip_one(95, xz_of({text, text}, {16, 40}), text + text),
          {},
          "xz-4gib-second-block.zip",
          false,
          ucMemory}});
}

// PPMd8 (98) and zstd (93) entries are held to the decoder limit like LZMA and XZ: the model a PPMd8 entry
// states and the window of a zstd entry's frame (both methods may ask for more: 256 and 128 MiB). The PPMd8
// entry is the corpus file (made by p7zip, which sizes the model to the data: 1 MiB; its field then set to
// 256 MiB, here set to each size), the others are made here.
TEST(HelperZip, Ppmd8AndZstdEntriesAreHeldToTheDecoderLimit)
{
    const std::string ppmd = nettest::read_file(repro_dir() + "ppmd8-256mib-model.zip");
    std::string ppmd_text, zstd_text;
    for (int i = 0; i < 100; ++i) {
        ppmd_text += "ppmd text ";
        zstd_text += "zstd text ";
    }
    // The two property bytes after the local header and name "a.txt": order - 1 in the low four bits, then
    // the model's MiB - 1 in eight.
    const size_t props = 30 + 5;
    ASSERT_EQ(le32_of(ppmd, 8) & 0xFFFF, 98u);
    ASSERT_EQ((le32_of(ppmd, props) & 0xFFFF) >> 4 & 0xFF, 255u);
    auto model = [&](uint32_t mib) {
        std::string z = ppmd;
        put_le(z, props, (le32_of(ppmd, props) & 0xF00F) | (mib - 1) << 4, 2);
        return z;
    };
    // The model and the window at the limit decode; the next sizes past it (a MiB more, the next window
    // zstd can name) are refused before a decoder is made.
    run_zip_cases(
        {{"PPMd8, 1 MiB", model(1), ppmd_text},
         {"PPMd8, 64 MiB", model(64), ppmd_text},
         {"PPMd8, 65 MiB", model(65), {}},
         {"PPMd8, 256 MiB", model(256), {}, "ppmd8-256mib-model.zip"},
         {"zstd, 1 MiB window", zip_one(93, zstd_of(zstd_text, 20), zstd_text), zstd_text},
         {"zstd, 64 MiB", zip_one(93, zstd_of(zstd_text, 26), zstd_text), zstd_text},
         {"zstd, 72 MiB", zip_one(93, zstd_of(zstd_text, 26, 1), zstd_text), {}},
         {"zstd, 128 MiB", zip_one(93, zstd_of(zstd_text, 27), zstd_text), {}, "zstd-128mib-window.zip"}});
}

// The good archive of the corpus (Corpus_Archives.h): a deflated entry and LZMA ones in folders, unpacked
// flat with every byte as made.
TEST(HelperZip, CorpusGoodArchiveUnpacksWhole)
{
    TempDir dir;
    ASSERT_TRUE(
        Zip_Extract(nettest::source_dir() + "/tests/foundation/corpus/good/deflate-lzma.zip", dir / "out"));
    std::vector<std::string> names;
    for (const auto& [name, data] : corpus::package_zip()) {
        const std::string flat = fs::path(name).filename().string();
        names.push_back(flat);
        EXPECT_TRUE(nettest::read_file(dir / ("out/" + flat)) == data) << name;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(listing(dir.path / "out"), names);
}

// Every frame of a zstd entry is held to the decoder limit, from the entry's first byte to its last: the
// decoder goes on from frame to frame, so a second frame asking for a larger window is as much a bomb as a
// first. Frames within the limit unpack whole, with checksums, content sizes and skippable frames between
// them; one frame past it anywhere, bytes after the last frame or a frame cut short refuse the entry
// before a decoder is made, and so does a directory that states fewer packed bytes than the local header.
// The frames after hundreds of KB of data are found by reading it in chunks.
TEST(HelperZip, EveryZstdFrameIsHeldToTheDecoderLimit)
{
    std::string text, noise(300 << 10, '\0');
    for (uint32_t i = 0, x = 2463534242u; i < 40000; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        text += "zstd text " + std::to_string(x % 100000) + "\n";
    }
    for (uint32_t i = 0, x = 88675123u; i < noise.size(); ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        noise[i] = char(x >> 11);
    }
    const std::string small = "zstd text\n", two = text + text;
    const std::string first = zstd_frame(text, 20, true);
    ASSERT_GT(first.size(), size_t(64) << 10) << "the first frame must span the reader's chunks";
    const std::string cut = first.substr(0, first.size() - 100);
    // libarchive decodes by the local header's packed size: a directory that states less hides the rest.
    std::string first_stated = zip_one(93, first + zstd_frame(text, 27, false), two);
    put_le(first_stated, first_stated.find(std::string("PK\x01\x02", 4)) + 20, first.size(), 4);
    run_zip_cases({
        {"two frames of 1 MiB windows", zip_one(93, first + zstd_frame(text, 20, true), two), two},
        {"two frames of one segment", zip_one(93, zstd_sized(text) + zstd_sized(text), two), two},
        {"a skippable frame between",
         zip_one(93, first + zstd_skippable(1000) + zstd_frame(text, 20, false), two), two},
        {"second frame at the limit", zip_one(93, first + zstd_frame(text, 26, false), two), two},
        {"second frame 128 MiB", zip_one(93, first + zstd_frame(text, 27, false), two), {}},
        {"second frame 72 MiB after 300 KB of noise",
         zip_one(93, zstd_frame(noise, 20, true) + zstd_of(small, 26, 1), noise + small),
         {}},
        {"second frame one segment of 65 MiB",
         zip_one(93, first + zstd_one_segment_of(small, uint64_t(65) << 20), text + small),
         {}},
        {"third frame 128 MiB behind a skippable one",
         zip_one(93,
                 first + zstd_skippable(70000) + zstd_frame(text, 20, false) + zstd_frame(small, 27, false),
                 two + small),
         {}},
        {"bytes after the last frame", zip_one(93, first + "tail", text), {}},
        {"a frame cut short", zip_one(93, cut, text), {}},
        {"the directory states one frame, the local header two",
         first_stated,
         {},
         nullptr,
         true,
         ucUnreadable},
    });
}
