// The codec on several threads at once, as the photo browser's worker pools call it beside the
// user-interface thread: every photo decodes as it does alone, colour profile included, and each thread
// reads back only the results of its own calls.
#include "VCL_JpegTurbo.h"

#include "Jpeg_Test_Support.h"
#include "_xGraphics_CMS.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace jpgtest;

namespace {

bool Same_Pixels(TBitmap& a, TBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
        return false;
    const size_t row = size_t(a.Width()) * size_t(a.BytesPerPixel());
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), row) != 0)
            return false;
    return true;
}

// Saturated bars, where the profiles' gamuts differ most, shifted per photo so no two are alike.
std::vector<uint8_t> Bars_Photo(int shift)
{
    static const uint32_t bars[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
    TBitmap b;
    b.SetPixelFormat(pf32bit);
    b.SetSize(96, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x) {
            const uint32_t c = bars[(x / 16 + shift) % 6];
            std::memcpy(b.ScanLine(y) + 4 * x, &c, 4);
        }
    return Encode(b, 92);
}

struct Photo
{
    std::vector<uint8_t> bytes;
    int icc_size = 0;
};

// Photos with the Adobe-RGB-like profile, with a wider one (once split over two segments) and without.
std::vector<Photo> Profiled_Photos()
{
    const std::vector<uint8_t> adobe = Adobe_Rgb_Like(), wide = Wide_Rgb_Like();
    std::vector<Photo> out;
    for (int i = 0; i < 12; ++i) {
        const std::vector<uint8_t> plain = Bars_Photo(i);
        switch (i % 4) {
        case 0:
            out.push_back({With_Icc(plain, adobe), int(adobe.size())});
            break;
        case 1:
            out.push_back({With_Icc(plain, wide), int(wide.size())});
            break;
        case 2:
            out.push_back({With_Icc(plain, wide, wide.size() / 2 + 1), int(wide.size())});
            break;
        default:
            out.push_back({plain, 0});
            break;
        }
    }
    return out;
}

} // namespace

TEST(JpegThreads, ProfilesMadeForTheTestsChangeTheColours)
{
    // The equality checks below only mean something when a borrowed profile would show.
    Jpg_Load_Library();
    ASSERT_TRUE(Cms_Is_Loaded());
    const std::vector<uint8_t> plain = Bars_Photo(0);
    TBitmap a, w, p;
    TMemoryStream sa(With_Icc(plain, Adobe_Rgb_Like())), sw(With_Icc(plain, Wide_Rgb_Like())), sp(plain);
    ASSERT_TRUE(Jpg_Decode(a, sa, jtoAuto, 0));
    ASSERT_TRUE(Jpg_Decode(w, sw, jtoAuto, 0));
    ASSERT_TRUE(Jpg_Decode(p, sp, jtoAuto, 0));
    EXPECT_FALSE(Same_Pixels(a, w));
    EXPECT_FALSE(Same_Pixels(a, p));
    EXPECT_FALSE(Same_Pixels(w, p));
}

TEST(JpegThreads, ConcurrentDecodesMatchTheOneThreadResult)
{
    const std::vector<Photo> photos = Profiled_Photos();
    std::vector<TBitmap> full(photos.size()), square(photos.size());
    for (size_t i = 0; i < photos.size(); ++i) {
        TMemoryStream a(photos[i].bytes), b(photos[i].bytes);
        ASSERT_TRUE(Jpg_Decode(full[i], a, jtoAuto, 0));
        ASSERT_TRUE(Jpg_Decode_Square(square[i], b, 40));
    }
    // The lazy start of the library and of colour management is raced too.
    Jpg_Free_Library();

    constexpr int kThreads = 6, kRounds = 25;
    std::atomic<int> wrong{0}, failed{0}, wrong_info{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < kThreads; ++t)
        pool.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r)
                for (size_t k = 0; k < photos.size(); ++k) {
                    const size_t i = (k * 5 + size_t(t) * 7 + size_t(r)) % photos.size();
                    TMemoryStream s(photos[i].bytes);
                    TBitmap b;
                    switch ((t + r + int(k)) % 3) {
                    case 0: // the decode the viewer makes
                        if (!Jpg_Decode(b, s, jtoAuto, 0) || Jpg_Last_Kind != 2)
                            ++failed;
                        else if (!Same_Pixels(b, full[i]))
                            ++wrong;
                        break;
                    case 1: // the thumbnail workers' square cut
                        Jpg_Decode_Square(b, s, 40);
                        if (!Same_Pixels(b, square[i]))
                            ++wrong;
                        break;
                    default: { // the date scan's header read
                        TJpegTInfo info;
                        if (!Jpg_Read_Info_Stream(s, info, false) ||
                            info.ColorInfo.IccSize != photos[i].icc_size ||
                            (photos[i].icc_size > 0 && Jpg_Icc_Stream.Size() != photos[i].icc_size))
                            ++wrong_info;
                        break;
                    }
                    }
                }
        });
    for (auto& th : pool)
        th.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(wrong_info.load(), 0);
    EXPECT_TRUE(Cms_Is_Loaded());
}

TEST(JpegThreads, EachThreadReadsBackItsOwnResults)
{
    Jpg_Load_Library();
    const std::vector<uint8_t> adobe = Adobe_Rgb_Like(), wide = Wide_Rgb_Like();
    ASSERT_NE(adobe, wide);
    const std::vector<uint8_t> plain = Bars_Photo(1);

    TJpegTInfo info;
    TMemoryStream mine(With_Icc(plain, adobe));
    ASSERT_TRUE(Jpg_Read_Info_Stream(mine, info, false));
    TBitmap ok;
    TMemoryStream good(plain);
    ASSERT_TRUE(Jpg_Decode(ok, good, jtoAuto, 0));
    ASSERT_EQ(Jpg_Last_Kind, 2);
    ASSERT_EQ(Jpg_Last_Error.Code, 0);
    Jpg_Set_Pseudo_Rgba(); // for this thread's next encode

    int other_kind = -1, other_error = 0;
    std::vector<uint8_t> other_icc;
    std::thread([&] {
        TJpegTInfo i2;
        TMemoryStream theirs(With_Icc(plain, wide));
        Jpg_Read_Info_Stream(theirs, i2, false);
        other_icc = Jpg_Icc_Stream.Bytes();
        const std::vector<uint8_t> junk(300, 0x5A);
        TMemoryStream bad(junk);
        TBitmap b;
        Jpg_Decode(b, bad, jtoAuto, 0); // fails, and consumes only its own thread's request
        other_kind = Jpg_Last_Kind;
        other_error = Jpg_Last_Error.Code;
    }).join();

    EXPECT_EQ(other_icc, wide);
    EXPECT_EQ(other_kind, 0);
    EXPECT_EQ(other_error, Jpg_Not_Jpeg_Code);
    EXPECT_EQ(Jpg_Icc_Stream.Size(), int64_t(adobe.size()));
    EXPECT_EQ(Jpg_Icc_Stream.Bytes(), adobe);
    EXPECT_EQ(Jpg_Last_Kind, 2);
    EXPECT_EQ(Jpg_Last_Error.Code, 0);

    // The request set before the other thread's decode still reaches this thread's encode.
    TBitmap rgba;
    rgba.SetPixelFormat(pf32bit);
    rgba.SetSize(16, 16);
    const std::vector<uint8_t> enc = Encode(rgba, 90);
    const std::string text(enc.begin(), enc.end());
    EXPECT_NE(text.find("ColorSpace:PseudoRGBA"), std::string::npos);
}
