// The remover's 7z limits met at their edges: the ratio of unpacked to packed bytes just past the limit and
// just inside it, and the folders a header states counted on their own, apart from its pack streams.
#include "VCL_Helper_Zip.h"
#include "VCL_RemoveBG.h"
#include "VCL_Unpack.h"

#include "Archive_Fixtures.h"
#include "NetTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <string>

namespace fs = std::filesystem;
using nettest::TempDir;
using VCL_RemoveBG::RMBG_Extract_7z;
using VCL_RemoveBG::RMBG_Max_Entries;

namespace {

using archfix::crc_of;
using archfix::number_7z;
using archfix::put_le;

// Bytes that no coder packs: the ratio of an archive is set by how many of them it holds.
std::string noise(size_t n)
{
    std::string out(n, '\0');
    uint64_t x = 0x9E3779B97F4A7C15ULL;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        out[i] = char(x >> 24);
    }
    return out;
}

// ---- 7z headers written by hand ----

// The signature, the start header naming Header after the packed bytes, and both sums.
std::string archive_7z(const std::string& packed, const std::string& header)
{
    std::string z = std::string("7z\xBC\xAF\x27\x1C\x00\x04", 8) + std::string(24, '\0') + packed + header;
    put_le(z, 12, packed.size(), 8);
    put_le(z, 20, header.size(), 8);
    put_le(z, 28, crc_of(z, 32 + packed.size(), header.size()), 4);
    put_le(z, 8, crc_of(z, 12, 20), 4);
    return z;
}

// Pack streams of one stored byte each, and folders of one copy coder each that take them in turn: an
// archive of one file, "rmbg", holding the first byte. With more folders than streams it names streams
// that are not there.
std::string folders_and_streams(uint64_t streams, uint64_t folders)
{
    std::string h = std::string("\x01\x04\x06\x00", 4) + number_7z(streams) + "\x09" +
                    std::string(size_t(streams), '\x01') + std::string(1, '\0');
    h += "\x07\x0B" + number_7z(folders) + std::string(1, '\0');
    for (uint64_t i = 0; i < folders; ++i)
        h += std::string("\x01\x01\x00", 3);
    h += "\x0C" + std::string(size_t(folders), '\x01') + std::string(1, '\0');
    // One sub-stream a folder, as libarchive's reader wants them stated.
    h += "\x08\x0D" + std::string(size_t(folders), '\x01') + std::string(2, '\0');
    // One file, its name in UTF-16 with its end, with ordinary attributes.
    const std::string names = std::string(1, '\0') + std::string("r\0m\0b\0g\0\0\0", 10);
    h += "\x05\x01\x11" + number_7z(names.size()) + names + "\x15\x06\x01" + std::string(1, '\0') +
         std::string("\x20\x80\xA4\x81", 4) + std::string(2, '\0');
    return archive_7z(std::string(size_t(streams), '#'), h);
}

} // namespace

// Past the ratio floor, an archive held just past the ratio limit (by a few unpacked bytes a packed byte)
// is refused as too large with nothing written, and one just inside it unpacks whole: the limit holds where
// it is said to, not ten times higher or lower. The ratio is set by the share of bytes no coder packs.
TEST(RemoveBGLimits, RatioHoldsJustPastTheLimitAndNotBefore)
{
    TempDir dir;
    const fs::path out = dir.path / "out";
    const std::string zeros(size_t(Zip_Ratio_Floor + (2 << 20)), '\0');
    const auto make = [&](size_t noisy) {
        return archfix::make_7z(dir / "p.7z", {{"zeros", zeros}, {"noise", noise(noisy)}}, "deflate");
    };
    // Each noisy byte adds one unpacked byte and about one packed: n is found from (zeros + n) / packed(n)
    // = ratio, packed(n) the line through the archive without noise and one with a first guess of it.
    const double zeros_packed = double(fs::file_size(make(0))), guess = 256 << 10;
    const double per_noisy = (double(fs::file_size(make(size_t(guess)))) - zeros_packed) / guess;
    const struct
    {
        double ratio;
        bool unpacks;
    } cases[] = {{double(Zip_Max_Ratio) + 2.5, false}, {double(Zip_Max_Ratio) - 2.5, true}};
    for (const auto& c : cases) {
        const size_t noisy =
            size_t((double(zeros.size()) - c.ratio * zeros_packed) / (c.ratio * per_noisy - 1));
        const std::string file = make(noisy);
        const double unpacked = double(zeros.size() + noisy), ratio = unpacked / double(fs::file_size(file));
        ASSERT_GT(unpacked, double(Zip_Ratio_Floor));
        ASSERT_NEAR(ratio, c.ratio, 1.0) << "the archive is not made as the case says";
        EXPECT_EQ(RMBG_Extract_7z(file, out.string(), nullptr, nullptr), c.unpacks)
            << ratio << ": " << Unpack_Last_Error();
        if (c.unpacks) {
            EXPECT_EQ(fs::file_size(out / "zeros"), zeros.size());
            EXPECT_EQ(fs::file_size(out / "noise"), noisy);
        } else {
            EXPECT_EQ(Unpack_Last_Cause(), ucSize) << ratio << ": " << Unpack_Last_Error();
            EXPECT_FALSE(fs::exists(out)) << ratio;
        }
        fs::remove_all(out);
    }
}

// The folders are counted on their own: a header of as many pack streams as the limit allows and one folder
// more is refused by the check in front for its folders, before libarchive reads it. The same header with
// as many folders as streams unpacks, so nothing else in it is amiss.
TEST(RemoveBGLimits, FoldersPastTheLimitAreRefusedWhateverTheStreams)
{
    TempDir dir;
    const fs::path out = dir.path / "out";
    const uint64_t limit = uint64_t(RMBG_Max_Entries);
    std::ofstream(dir / "even.7z", std::ios::binary) << folders_and_streams(limit, limit);
    ASSERT_TRUE(RMBG_Extract_7z(dir / "even.7z", out.string(), nullptr, nullptr)) << Unpack_Last_Error();
    EXPECT_EQ(nettest::read_file(out / "rmbg"), "#");
    fs::remove_all(out);
    std::ofstream(dir / "more.7z", std::ios::binary) << folders_and_streams(limit, limit + 1);
    EXPECT_FALSE(RMBG_Extract_7z(dir / "more.7z", out.string(), nullptr, nullptr));
    EXPECT_EQ(Unpack_Last_Cause(), ucCoder) << Unpack_Last_Error();
    EXPECT_FALSE(fs::exists(out));
}
