/*
 * Encodes patterned bitmaps in memory with libwebp, then checks the size query and the decoder on
 * the results. The size query must answer for lossy and extended files, but refuse a lossless one
 * and any stream whose length disagrees with its header. The decoder must take lossy and lossless
 * data alike; only the lossless result is compared pixel by pixel, as lossy coding changes the
 * colours.
 */
#include "Image_Test_Support.h"

#include "VCL_WebP.h"

#include <webp/encode.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace imgtest;

namespace {

enum class Kind
{
    Lossy,
    LossyAlpha,
    Lossless
};

Bytes Encode(const TBitmap& b, Kind k)
{
    uint8_t* out = nullptr;
    size_t n = 0;
    const uint8_t* px = b.ScanLine(0);
    if (k == Kind::Lossless)
        n = WebPEncodeLosslessBGRA(px, b.Width(), b.Height(), b.BytesPerLine(), &out);
    else if (k == Kind::LossyAlpha)
        n = WebPEncodeBGRA(px, b.Width(), b.Height(), b.BytesPerLine(), 90, &out);
    else {
        // WebPEncodeBGR reads three bytes per pixel, so a converted copy is encoded and the
        // caller's bitmap keeps its format.
        TBitmap rgb;
        rgb.Assign(b);
        rgb.SetPixelFormat(pf24bit);
        n = WebPEncodeBGR(rgb.ScanLine(0), rgb.Width(), rgb.Height(), rgb.BytesPerLine(), 90, &out);
    }
    // The buffer belongs to libwebp, so it is copied before WebPFree. A failed encode leaves n at
    // 0 and out null, which gives an empty result.
    Bytes r(out, out + n);
    WebPFree(out);
    return r;
}

} // namespace

TEST(WebP, SizeFromTheRiffHeader)
{
    TBitmap pic, one;
    Pattern(pic, 45, 29);
    Pattern(one, 1, 1);
    struct
    {
        const char* name;
        Bytes data;
        bool ok;
        int w, h;
    } cases[] = {
        {"Lossy", Encode(pic, Kind::Lossy), true, 45, 29},
        {"Extended", Encode(pic, Kind::LossyAlpha), true, 45, 29},
        {"ExtendedOneByOne", Encode(one, Kind::LossyAlpha), true, 1, 1},
        {"Lossless", Encode(pic, Kind::Lossless), false, 0, 0},
    };
    for (auto& c : cases) {
        ASSERT_GT(c.data.size(), 16u) << c.name;
        TMemoryStream m(c.data);
        // Starting from 7 shows that refusing the lossless file still sets the point to 0, 0.
        TPoint s{7, 7};
        EXPECT_EQ(Webp_Get_Size_Stream(m, s), c.ok) << c.name;
        EXPECT_EQ(s.X, c.w) << c.name;
        EXPECT_EQ(s.Y, c.h) << c.name;
    }
    // The RIFF header takes 12 bytes, so the first chunk's name starts at offset 12.
    EXPECT_EQ(std::memcmp(cases[1].data.data() + 12, "VP8X", 4), 0) << "alpha makes an extended file";

    Bytes longer = cases[0].data;
    longer.push_back(0);
    Bytes shorter(cases[0].data.begin(), cases[0].data.end() - 1);
    for (Bytes* b : {&longer, &shorter}) {
        TMemoryStream m(*b);
        TPoint s;
        EXPECT_FALSE(Webp_Get_Size_Stream(m, s));
    }
    // A stream too short for the header leaves the point alone, unlike the lossless refusal above.
    TMemoryStream tiny(Bytes{'R', 'I', 'F', 'F'});
    TPoint untouched{3, 3};
    EXPECT_FALSE(Webp_Get_Size_Stream(tiny, untouched));
    EXPECT_EQ(untouched.X, 3);
}

TEST(WebP, DecodesLossyAndLosslessFiles)
{
    QTemporaryDir dir;
    TBitmap pic;
    Pattern(pic, 30, 20);
    Bytes lossless = Encode(pic, Kind::Lossless);
    const std::string f = dir.path().toStdString() + "/a.webp";
    Write_File(f, lossless);
    TBitmap back;
    ASSERT_TRUE(Webp_Load(&back, f));
    EXPECT_TRUE(Same_Pixels(pic, back)) << "lossless keeps every pixel";

    TMemoryStream lossy(Encode(pic, Kind::Lossy));
    ASSERT_TRUE(Webp_Decode(&back, lossy));
    EXPECT_EQ(back.Width(), 30);
    EXPECT_EQ(back.Height(), 20);

    Bytes cut(lossless.begin(), lossless.begin() + long(lossless.size() / 2));
    TMemoryStream broken(cut);
    EXPECT_FALSE(Webp_Decode(&back, broken));
    EXPECT_FALSE(Webp_Load(&back, dir.path().toStdString() + "/missing.webp"));
}
