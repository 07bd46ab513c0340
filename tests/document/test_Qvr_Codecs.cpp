#include "Qvr_Codecs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Photo-like and record-like content: random stretches, runs of every length around the coder's limits, and
// long zero areas.
Bytes make_data(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b;
    b.reserve(n);
    while (b.size() < n) {
        switch (rng() % 4) {
        case 0: {
            size_t len = 1 + rng() % 300;
            for (size_t i = 0; i < len; ++i)
                b.push_back(static_cast<uint8_t>(rng()));
            break;
        }
        case 1:
            b.insert(b.end(), 3 + rng() % 600, static_cast<uint8_t>(rng()));
            break;
        case 2:
            b.insert(b.end(), rng() % 5000, 0);
            break;
        default: {
            static const char* text = "Photo window 01 frame caption ";
            b.insert(b.end(), text, text + std::strlen(text));
        }
        }
    }
    b.resize(n);
    return b;
}

Bytes rle_encode(const Bytes& in)
{
    Bytes out(static_cast<size_t>(Rle_Encode_Bound(static_cast<int64_t>(in.size()))) + 1);
    int32_t n =
        Rle_Encode(in.data(), out.data(), static_cast<int32_t>(in.size()), static_cast<int64_t>(out.size()));
    EXPECT_GE(n, 0);
    out.resize(static_cast<size_t>(std::max(n, 0)));
    return out;
}

int32_t rle_decode(const Bytes& stream, Bytes& out, size_t room)
{
    out.assign(room, 0xEE);
    return Rle_Decode(stream.data(), out.data(), static_cast<int32_t>(stream.size()),
                      static_cast<int64_t>(room));
}

Bytes lzh_compress(const Bytes& in)
{
    TMemoryStream src(in), dst;
    TLZH lzh;
    lzh.InStream = &src;
    lzh.OutStream = &dst;
    int32_t n = lzh.Compress(static_cast<int32_t>(in.size()));
    EXPECT_EQ(n, dst.Size());
    return dst.Bytes();
}

int32_t lzh_decompress(const Bytes& code, Bytes& out)
{
    TMemoryStream src(code), dst;
    TLZH lzh;
    lzh.InStream = &src;
    lzh.OutStream = &dst;
    int32_t n = lzh.Decompress();
    out = dst.Bytes();
    return n;
}

} // namespace

TEST(QvrInvert, HeaderRangesAreInvertedAndRestored)
{
    for (int h = qhV06; h <= qhV22; ++h) {
        const TQvrInvertRange& r = Qvr_Invert_Ranges[h];
        Bytes orig = make_data(static_cast<size_t>(r.Size), static_cast<uint32_t>(h));
        Bytes b = orig;
        Qvr_Invert_Block(b.data(), static_cast<TQvrHeader>(h), 1);
        for (int32_t i = 0; i < r.Size; ++i)
            ASSERT_EQ(b[i], (i >= r.First && i <= r.Last) ? static_cast<uint8_t>(~orig[i]) : orig[i])
                << h << " " << i;
        Qvr_Invert_Block(b.data(), static_cast<TQvrHeader>(h), 2);
        EXPECT_EQ(b, orig);
        Qvr_Invert_Block(b.data(), static_cast<TQvrHeader>(h), 0);
        Qvr_Invert_Block(b.data(), static_cast<TQvrHeader>(h), 3);
        EXPECT_EQ(b, orig) << "other modes leave the buffer alone";
    }
    EXPECT_EQ(Qvr_Invert_Ranges[qhV22].Size, 1828);
    EXPECT_EQ(Qvr_Invert_Ranges[qhV22].First, 209);
}

TEST(QvrInvert, ImageBlocksBelow300BytesStayPlain)
{
    Bytes small = make_data(299, 1), s2 = small;
    Qvr_Invert_Block(s2.data(), 299, 1);
    EXPECT_EQ(s2, small);

    Bytes big = make_data(1000, 2), b2 = big;
    Qvr_Invert_Block(b2.data(), 1000, 1);
    for (size_t i = 0; i < big.size(); ++i)
        ASSERT_EQ(b2[i], i < 300 ? static_cast<uint8_t>(~big[i]) : big[i]);
    Qvr_Invert_Block(b2.data(), 1000, 2);
    EXPECT_EQ(b2, big);
}

TEST(RleBlock, HandWorkedVector)
{
    // 1, then five 2s (a run: value, count 4), then 3. D = 2 + 4 data bytes; one table entry pointing at the
    // count byte (block offset 4).
    Bytes in = {1, 2, 2, 2, 2, 2, 3};
    Bytes stream = rle_encode(in);
    EXPECT_EQ(stream, (Bytes{8, 0, 6, 0, 1, 2, 4, 3, 4, 0}));
    Bytes out;
    ASSERT_EQ(rle_decode(stream, out, in.size()), 7);
    out.resize(7);
    EXPECT_EQ(out, in);
}

TEST(RleBlock, RunLengthThresholdsAndCountForms)
{
    struct Case
    {
        size_t run;
        Bytes expected_block; // without the length prefix
    };
    const Case cases[] = {
        {4, {6, 0, 9, 9, 9, 9}},                 // four equal bytes stay literals
        {5, {4, 0, 9, 4, 3, 0}},                 // five: value and count byte 4
        {256, {4, 0, 9, 255, 3, 0}},             // 256: count 255 still fits one byte
        {257, {6, 0, 9, 0, 0x00, 0x01, 3, 0}},   // 257: a 0 byte, then 256 as UInt16
        {65530, {6, 0, 9, 0, 0xF9, 0xFF, 3, 0}}, // a whole block of one value: 8 bytes
    };
    for (const Case& c : cases) {
        Bytes in(c.run, 9);
        Bytes stream = rle_encode(in);
        ASSERT_GE(stream.size(), 2u);
        EXPECT_EQ(stream[0] | (stream[1] << 8), static_cast<int>(c.expected_block.size())) << c.run;
        EXPECT_EQ(Bytes(stream.begin() + 2, stream.end()), c.expected_block) << c.run;
        Bytes out;
        ASSERT_EQ(rle_decode(stream, out, c.run), static_cast<int32_t>(c.run));
        EXPECT_EQ(out, in);
    }
    EXPECT_EQ(rle_encode(Bytes(65530, 9)).size(), 10u);
}

TEST(RleStream, CutsInto65530ByteBlocks)
{
    Bytes in(65531, 7);
    Bytes stream = rle_encode(in);
    // Two blocks: the first 8 bytes long (a single run), the second one literal byte.
    ASSERT_EQ(stream.size(), 10u + 2u + 3u);
    EXPECT_EQ(stream[10] | (stream[11] << 8), 3);
    EXPECT_EQ(Bytes(stream.begin() + 12, stream.end()), (Bytes{3, 0, 7}));
    EXPECT_EQ(Rle_Encode(in.data(), stream.data(), 0, 100), 0) << "an empty input writes nothing";
}

TEST(RleStream, RoundTripsAtEverySizeThatMatters)
{
    for (size_t n : {size_t(1), size_t(2), size_t(5), size_t(65529), size_t(65530), size_t(65531),
                     size_t(131061), size_t(3) << 20}) {
        Bytes in = make_data(n, static_cast<uint32_t>(n));
        Bytes stream = rle_encode(in);
        EXPECT_LE(static_cast<int64_t>(stream.size()), Rle_Encode_Bound(static_cast<int64_t>(n)));
        Bytes out;
        ASSERT_EQ(rle_decode(stream, out, n), static_cast<int32_t>(n)) << n;
        EXPECT_EQ(out, in) << n;
    }
    uint8_t none = 0;
    EXPECT_EQ(Rle_Decode(&none, &none, 0, 0), 0) << "an empty stream decodes to nothing";
}

TEST(RleStream, DamagedStreamsFailWithoutOverrun)
{
    Bytes in = make_data(200000, 5);
    Bytes stream = rle_encode(in);
    Bytes out;
    // Truncated anywhere inside a block, or short of room: failure.
    for (size_t cut : {size_t(1), size_t(3), stream.size() / 2, stream.size() - 1})
        EXPECT_EQ(Rle_Decode(stream.data(), (out.assign(in.size(), 0), out.data()),
                             static_cast<int32_t>(stream.size() - cut), static_cast<int64_t>(in.size())),
                  -1)
            << cut;
    EXPECT_EQ(rle_decode(stream, out, in.size() - 1), -1) << "output larger than the room";

    // Random damage: whatever the result, the decoder stays inside the room it was given (the guard bytes
    // after it stay untouched).
    std::mt19937 rng(11);
    for (int t = 0; t < 300; ++t) {
        Bytes bad = stream;
        for (int k = 0; k < 4; ++k)
            bad[rng() % bad.size()] = static_cast<uint8_t>(rng());
        Bytes room(in.size() + 64, 0xAB);
        int32_t got = Rle_Decode(bad.data(), room.data(), static_cast<int32_t>(bad.size()),
                                 static_cast<int64_t>(in.size()));
        EXPECT_LE(got, static_cast<int32_t>(in.size()));
        for (size_t i = in.size(); i < room.size(); ++i)
            ASSERT_EQ(room[i], 0xAB);
    }
    // Hostile blocks: D past the block, table entries out of order, a count byte at D.
    const Bytes hostile[] = {
        {5, 0, 9, 9}, {1, 0}, {6, 0, 9, 4, 9, 9, 1, 0}, {4, 0, 9, 0, 3, 0}, {4, 0, 9, 4, 9, 0}};
    for (const Bytes& block : hostile) {
        Bytes room(100, 0);
        EXPECT_EQ(Rle_Decode_Block(block.data(), room.data(), static_cast<uint16_t>(block.size()), 100), -1);
    }
}

TEST(Lzh, EmptyInputWritesNothing)
{
    EXPECT_TRUE(lzh_compress(Bytes{}).empty());
    Bytes out{1};
    EXPECT_EQ(lzh_decompress(Bytes{}, out), 0) << "an empty input decodes to nothing";
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(lzh_decompress(Bytes{7, 0}, out), -1) << "a cut head is still damage";
}

TEST(Lzh, HeadIsTheUncompressedSize)
{
    Bytes code = lzh_compress(Bytes(1000, 'x'));
    ASSERT_GE(code.size(), 5u);
    int32_t head;
    std::memcpy(&head, code.data(), 4);
    EXPECT_EQ(head, 1000);
    // A run of blanks matches the blank-filled ring from its first byte on: only 60-byte matches.
    EXPECT_LT(lzh_compress(Bytes(4000, ' ')).size(), 150u);
}

TEST(Lzh, HandWorkedVector)
{
    // 'A' (65) in the starting tree: leaf 65 -> nodes 346, 487, 557, 592, 610, 619, 623, 625 -> root 626.
    // The node parities from the leaf up are 1,0,1,1,0,0,1,1,1; sent root first: 111001101, then zero
    // padding.
    EXPECT_EQ(lzh_compress(Bytes{'A'}), (Bytes{1, 0, 0, 0, 0xE6, 0x80}));
    Bytes out;
    ASSERT_EQ(lzh_decompress(Bytes{1, 0, 0, 0, 0xE6, 0x80}, out), 1);
    EXPECT_EQ(out, Bytes{'A'});
}

TEST(Lzh, RoundTripsAtSeveralSizes)
{
    for (size_t n : {size_t(1), size_t(2), size_t(59), size_t(60), size_t(61), size_t(4096), size_t(65530),
                     size_t(300000), size_t(2) << 20}) {
        Bytes in = make_data(n, static_cast<uint32_t>(n) * 7);
        Bytes code = lzh_compress(in);
        Bytes out;
        ASSERT_EQ(lzh_decompress(code, out), static_cast<int32_t>(n)) << n;
        EXPECT_EQ(out, in) << n;
    }
    // Long zero areas reach the best ratio the format allows and must still be accepted.
    Bytes zeros(4 << 20, 0);
    Bytes out;
    ASSERT_EQ(lzh_decompress(lzh_compress(zeros), out), static_cast<int32_t>(zeros.size()));
    EXPECT_EQ(out, zeros);
}

TEST(Lzh, ShortStreamsEndWhereTheirBitsDo)
{
    // Code streams from one byte to a few dozen: the reader's last eight bytes come from a padded copy, and a
    // stream is whole exactly when its last byte is there (it always holds code bits, never padding alone).
    for (size_t n = 1; n <= 90; ++n) {
        const Bytes in = make_data(n, static_cast<uint32_t>(n) + 100);
        const Bytes code = lzh_compress(in);
        Bytes out;
        ASSERT_EQ(lzh_decompress(code, out), static_cast<int32_t>(n)) << n;
        ASSERT_EQ(out, in) << n;
        const Bytes cut(code.begin(), code.end() - 1);
        EXPECT_EQ(lzh_decompress(cut, out), -1) << n << " bytes, code cut by one byte";
    }
}

TEST(Lzh, ShiftingStatisticsRoundTrip)
{
    // Phases of different alphabets: the counts near the root are overtaken again and again, so nodes at the
    // top of the tree move and the decoder's table of the top levels has to follow, across many rebuilds.
    std::mt19937 rng(21);
    Bytes in;
    for (int phase = 0; in.size() < 600000; ++phase) {
        const int letters = 1 + static_cast<int>(rng() % 40);
        const int base = static_cast<int>(rng() % 256);
        std::geometric_distribution<int> skew(0.15 + 0.1 * (phase % 5));
        for (int i = 0, n = 2000 + static_cast<int>(rng() % 30000); i < n; ++i)
            in.push_back(static_cast<uint8_t>(base + std::min(skew(rng), letters)));
    }
    Bytes out;
    ASSERT_EQ(lzh_decompress(lzh_compress(in), out), static_cast<int32_t>(in.size()));
    EXPECT_EQ(out, in);
}

TEST(Lzh, MatchesLongerThanTheirDistanceRoundTrip)
{
    // A match repeats bytes it has just written when its length passes its distance; the decoder copies in
    // words (one wide copy at the longest distances, eight bytes at a time from eight on, a fill at one),
    // so every distance around those widths is tried, in the middle of the output and in its last bytes.
    std::mt19937 rng(8);
    auto periodic = [&](Bytes& b, int d, int len) {
        const size_t at = b.size();
        for (int k = 0; k < d; ++k)
            b.push_back(static_cast<uint8_t>(rng()));
        for (int k = 0; k < len; ++k)
            b.push_back(b[at + static_cast<size_t>(k)]);
    };
    Bytes middle;
    for (int d = 1; d <= 72; ++d)
        for (int len : {d + 1, 59, 60, 61, 200}) {
            periodic(middle, d, len);
            for (int k = 0; k < 20; ++k)
                middle.push_back(static_cast<uint8_t>(rng()));
        }
    for (int d : {0, 1, 3, 9, 57}) {
        Bytes in = middle;
        if (d > 0)
            periodic(in, d, 60);
        Bytes out;
        ASSERT_EQ(lzh_decompress(lzh_compress(in), out), static_cast<int32_t>(in.size())) << d;
        EXPECT_EQ(out, in) << (d ? "ending in a match of distance " : "") << d;
    }
}

TEST(Lzh, NoisyPhotoPixelsRoundTrip)
{
    // Page previews of photos are mostly literals of nearly even counts: the tree reorders itself at
    // almost every symbol, at every depth, and is rebuilt many times over a megabyte.
    std::mt19937 rng(11);
    std::normal_distribution<double> grain(0.0, 6.0);
    Bytes in;
    for (int i = 0; in.size() < (1u << 20); ++i) {
        const double v = 128 + 90 * std::sin(i * 0.013) + grain(rng);
        in.push_back(static_cast<uint8_t>(std::clamp(static_cast<int>(v), 0, 255)));
        if (i % 3 == 2)
            in.push_back(255);
    }
    const Bytes code = lzh_compress(in);
    EXPECT_GT(code.size(), in.size() / 3);
    Bytes out;
    ASSERT_EQ(lzh_decompress(code, out), static_cast<int32_t>(in.size()));
    EXPECT_EQ(out, in);
}

TEST(Lzh, SkewedTreesKeepLongCodesIntact)
{
    // Symbol frequencies in a Fibonacci-like spread push some codes past 16 bits before the tree is halved.
    Bytes in;
    std::mt19937 rng(3);
    uint64_t a = 1, b = 1;
    for (int sym = 0; sym < 22; ++sym) {
        for (uint64_t k = 0; k < a && in.size() < 120000; ++k)
            in.push_back(static_cast<uint8_t>(sym * 11));
        uint64_t c = a + b;
        a = b;
        b = c;
    }
    std::shuffle(in.begin(), in.end(), rng);
    Bytes out;
    ASSERT_EQ(lzh_decompress(lzh_compress(in), out), static_cast<int32_t>(in.size()));
    EXPECT_EQ(out, in);
}

TEST(Lzh, DecodesIntoAnyStreamAfterWhatItHolds)
{
    Bytes in = make_data(70000, 4);
    Bytes code = lzh_compress(in);
    const String path = String(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/qn_lzh_" +
                        std::to_string(::getpid());
    {
        TFileStream file(path, fmCreate);
        ASSERT_TRUE(file.IsOpen());
        TMemoryStream src(code);
        TLZH lzh;
        lzh.InStream = &src;
        lzh.OutStream = &file;
        EXPECT_EQ(lzh.Decompress(), 70000);
    }
    TMemoryStream back;
    ASSERT_TRUE(back.LoadFromFile(path));
    EXPECT_EQ(back.Bytes(), in);
    {
        // From a file stream (read into a copy), into memory.
        TFileStream file(path, fmCreate);
        ASSERT_TRUE(file.IsOpen());
        ASSERT_TRUE(file.WriteBuffer(code.data(), static_cast<int64_t>(code.size())));
        file.Seek(0, soBeginning);
        TMemoryStream dst;
        TLZH lzh;
        lzh.InStream = &file;
        lzh.OutStream = &dst;
        EXPECT_EQ(lzh.Decompress(), 70000);
        EXPECT_EQ(dst.Bytes(), in);
    }
    ::unlink(path.c_str());

    // From a memory stream that holds other bytes before the code: decoded where it lies, and read to the
    // end.
    {
        Bytes held = {9, 9, 9};
        held.insert(held.end(), code.begin(), code.end());
        TMemoryStream src(held), dst;
        src.Seek(3, soBeginning);
        TLZH lzh;
        lzh.InStream = &src;
        lzh.OutStream = &dst;
        EXPECT_EQ(lzh.Decompress(), 70000);
        EXPECT_EQ(dst.Bytes(), in);
        EXPECT_EQ(src.Position(), src.Size());
        EXPECT_EQ(lzh.BytesRead, static_cast<int64_t>(code.size()));
    }

    // Into a memory stream that already holds a head: the decoded bytes follow it.
    TMemoryStream src(code), dst;
    dst.Write("HEAD", 4);
    TLZH lzh;
    lzh.InStream = &src;
    lzh.OutStream = &dst;
    ASSERT_EQ(lzh.Decompress(), 70000);
    EXPECT_EQ(dst.Size(), 70004);
    EXPECT_EQ(std::memcmp(dst.Memory(), "HEAD", 4), 0);
    EXPECT_EQ(Bytes(dst.Bytes().begin() + 4, dst.Bytes().end()), in);
}

TEST(Lzh, TruncatedOrDamagedStreamsFail)
{
    Bytes in = make_data(100000, 9);
    Bytes code = lzh_compress(in);
    Bytes out;
    for (size_t cut : {size_t(1), size_t(10), code.size() / 2, code.size() - 5, code.size() - 3}) {
        Bytes part(code.begin(), code.end() - static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(lzh_decompress(part, out), -1) << cut;
    }
    Bytes negative = code;
    negative[3] = 0x80;
    EXPECT_EQ(lzh_decompress(negative, out), -1);
    Bytes huge = {0xFF, 0xFF, 0xFF, 0x0F, 1, 2, 3};
    EXPECT_EQ(lzh_decompress(huge, out), -1)
        << "a head no short stream can fill is refused before allocating";

    std::mt19937 rng(5);
    for (int t = 0; t < 100; ++t) {
        Bytes bad = code;
        bad[4 + rng() % (bad.size() - 4)] ^= static_cast<uint8_t>(1 + rng() % 255);
        int32_t got = lzh_decompress(bad, out);
        EXPECT_TRUE(got == -1 || got == static_cast<int32_t>(in.size()));
    }
}

TEST(Lzh, ClassicStreamsStayReadable)
{
    // Written by the classic binary-tree coder (every position inserted, matches of the blank-filled ring);
    // our match finder parses differently, so the decoder must take any valid parse.
    std::string text = "Photo book page 1: Photo book page 2: Photo book page 3!   ";
    for (int i = 0; i < 3; ++i)
        text += std::string(70, '\0') + "xyz";
    const Bytes in(text.begin(), text.end());
    const Bytes classic = {0x16, 0x01, 0x00, 0x00, 0xEE, 0x7D, 0x3F, 0x60, 0x18, 0x7A, 0xCF, 0x75,
                           0xFB, 0xFF, 0x7C, 0x1F, 0xE7, 0xB7, 0xE7, 0xF1, 0xB9, 0xBD, 0xE3, 0x4D,
                           0x04, 0xB7, 0xD3, 0x61, 0x2D, 0xFE, 0xB6, 0x30, 0x75, 0x8C, 0xEE, 0x00,
                           0x24, 0x80, 0x00, 0x80, 0xA0, 0xD5, 0xA3, 0xEA, 0x24, 0x45, 0xFC, 0x88};
    Bytes out;
    ASSERT_EQ(lzh_decompress(classic, out), static_cast<int32_t>(in.size()));
    EXPECT_EQ(out, in);
    const Bytes ours = lzh_compress(in);
    EXPECT_EQ(lzh_compress(in), ours) << "the coder is deterministic";
    EXPECT_LE(ours.size(), classic.size() + classic.size() / 100 + 1);
    ASSERT_EQ(lzh_decompress(ours, out), static_cast<int32_t>(in.size()));
    EXPECT_EQ(out, in);
}

TEST(Lzh, RunsAndRepeatsAtEveryDistanceRoundTrip)
{
    // Runs of every length near the thresholds, each followed by repeats from near and far back in the
    // window (up to its full 4,096 bytes, which reach into the blank prefix at the start).
    std::mt19937 rng(11);
    Bytes in;
    while (in.size() < 200000) {
        const int kind = static_cast<int>(rng() % 4);
        if (kind == 0) {
            in.insert(in.end(), 1 + rng() % 70, static_cast<uint8_t>(rng() % 3 == 0 ? ' ' : rng()));
        } else if (kind == 1 && in.size() > 10) {
            const size_t d = 1 + rng() % std::min<size_t>(in.size(), 4096);
            const size_t n = 3 + rng() % 80;
            for (size_t k = 0; k < n; ++k)
                in.push_back(in[in.size() - d]);
        } else {
            for (int k = 0, n = 1 + static_cast<int>(rng() % 20); k < n; ++k)
                in.push_back(static_cast<uint8_t>(rng()));
        }
    }
    Bytes out;
    ASSERT_EQ(lzh_decompress(lzh_compress(in), out), static_cast<int32_t>(in.size()));
    EXPECT_EQ(out, in);
}

namespace {

// FNV-1a over the bytes: a short fingerprint of a coded stream.
uint64_t fingerprint(const Bytes& b)
{
    uint64_t h = 1469598103934665603ull;
    for (uint8_t v : b)
        h = (h ^ v) * 1099511628211ull;
    return h;
}

// A page preview as the document file keeps it: the 32-bit file image of a white page with two photos of
// smooth scenes, fine texture and grain on them.
Bytes preview_like(int w, int h, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> grain(0.0, 4.0);
    Bytes b(54 + static_cast<size_t>(w) * h * 4, 255);
    std::fill(b.begin(), b.begin() + 54, 0);
    b[0] = 'B';
    b[1] = 'M';
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool in_photo =
                y >= 6 && y < h - 6 && ((x >= 6 && x < w / 2 - 3) || (x >= w / 2 + 3 && x < w - 6));
            if (!in_photo)
                continue;
            uint8_t* p = &b[54 + (static_cast<size_t>(y) * w + x) * 4];
            for (int c = 0; c < 3; ++c) {
                const double v = 120 + 70 * std::sin(x * 0.05 + c + seed) * std::cos(y * 0.07 - c) +
                                 25 * std::sin(x * 0.9 + y * 0.7 * c) + grain(rng);
                p[c] = static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(v)), 0, 255));
            }
        }
    return b;
}

} // namespace

// The coded bytes are the file format: whatever the coder's and decoder's inner workings, a stream codes to
// exactly what it always has (fingerprints taken from the coder as it was first released), and decodes back.
// The inputs rebuild the tree many times and take every path of its upkeep: previews of photos (nearly even
// counts, reordered at almost every symbol), records with long runs, and skewed counts with long codes.
TEST(Lzh, CodedBytesStayTheFormatAndDecodeBack)
{
    Bytes skewed;
    {
        std::mt19937 rng(3);
        uint64_t a = 1, b = 1;
        for (int sym = 0; sym < 22; ++sym) {
            for (uint64_t k = 0; k < a && skewed.size() < 120000; ++k)
                skewed.push_back(static_cast<uint8_t>(sym * 11));
            const uint64_t c = a + b;
            a = b;
            b = c;
        }
        std::shuffle(skewed.begin(), skewed.end(), rng);
    }
    const struct
    {
        const char* what;
        Bytes in;
        size_t size;
        uint64_t print;
    } cases[] = {
        {"preview of photos", preview_like(300, 200, 1), 171119, 0xf8c82bfc6a03ddeaull},
        {"small preview", preview_like(150, 100, 2), 37968, 0x83035dc4f4ad80d9ull},
        {"records and runs", make_data(300000, 9), 24122, 0x974615f9f49afe71ull},
        {"skewed counts", skewed, 18759, 0xa494b503efe94b37ull},
    };
    for (const auto& c : cases) {
        const Bytes code = lzh_compress(c.in);
        EXPECT_EQ(code.size(), c.size) << c.what;
        EXPECT_EQ(fingerprint(code), c.print) << c.what;
        Bytes out;
        ASSERT_EQ(lzh_decompress(code, out), static_cast<int32_t>(c.in.size())) << c.what;
        EXPECT_EQ(out, c.in) << c.what;
    }
}
