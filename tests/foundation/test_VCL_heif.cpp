/*
 * Builds small HEIF files in memory with libheif and checks that the size queries report the first
 * top-level image, refuse malformed data and give right answers from several threads at once.
 * Make_Heif supplies the files through write_to_vector, and the tests save them to a temporary
 * directory or wrap them in a stream. Only sizes are compared, so the pictures are plain and coded
 * at modest quality.
 */
#include "Image_Test_Support.h"

#include "VCL_heif.h"
#include "_xGraphics_Image.h"

#include <libheif/heif.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <thread>
#include <vector>

using namespace imgtest;

namespace {

// Appends to the Bytes passed as user data, so the output is complete even if libheif delivers it
// in several pieces.
heif_error write_to_vector(heif_context*, const void* data, size_t size, void* user)
{
    auto* out = static_cast<Bytes*>(user);
    out->insert(out->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// A HEIF file with images of the given sizes, the first one added first; empty when no encoder is built in.
Bytes Make_Heif(const std::vector<std::pair<int, int>>& sizes, int primary)
{
    Bytes out;
    heif_context* ctx = heif_context_alloc();
    heif_encoder* enc = nullptr;
    // AV1 is tried only when HEVC has no encoder, so either one is enough to make a fixture.
    if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &enc).code != heif_error_Ok &&
        heif_context_get_encoder_for_format(ctx, heif_compression_AV1, &enc).code != heif_error_Ok) {
        heif_context_free(ctx);
        return out;
    }
    heif_encoder_set_lossy_quality(enc, 50);
    std::vector<heif_image_handle*> handles;
    for (auto [w, h] : sizes) {
        heif_image* img = nullptr;
        heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &img);
        heif_image_add_plane(img, heif_channel_interleaved, w, h, 8);
        int stride = 0;
        uint8_t* p = heif_image_get_plane(img, heif_channel_interleaved, &stride);
        // Rows are filled one at a time because the stride may be larger than the 3 * w bytes of
        // pixels in a row.
        for (int y = 0; y < h; ++y)
            std::memset(p + y * stride, 100 + y, size_t(w) * 3);
        heif_image_handle* hd = nullptr;
        heif_context_encode_image(ctx, img, enc, nullptr, &hd);
        handles.push_back(hd);
        heif_image_release(img);
    }
    // A negative index sets no primary image explicitly. The handle is tested as well, since it
    // stays null when encoding yields none.
    if (primary >= 0 && handles[size_t(primary)])
        heif_context_set_primary_image(ctx, handles[size_t(primary)]);
    heif_writer writer{1, write_to_vector};
    heif_context_write(ctx, &writer, &out);
    for (auto* h : handles)
        if (h)
            heif_image_handle_release(h);
    heif_encoder_release(enc);
    heif_context_free(ctx);
    return out;
}

} // namespace

TEST(Heif, SizeOfTheFirstTopLevelImage)
{
    Bytes one = Make_Heif({{64, 48}}, -1);
    ASSERT_FALSE(one.empty()) << "libheif made no fixture: its encoder is missing (scripts/install-deps.sh)";
    QTemporaryDir dir;
    const std::string f = dir.path().toStdString() + "/a.heic";
    Write_File(f, one);
    for (int round = 0; round < 2; ++round) { // the unit's context is reused across queries
        TPoint s;
        ASSERT_TRUE(Heif_Get_Size(f, s));
        EXPECT_EQ(s.X, 64);
        EXPECT_EQ(s.Y, 48);
    }
    // The image reader sizes it through the same unit and never decodes it.
    TBitmap b;
    // The 3 by 2 size is a marker: finding it unchanged afterwards shows that the refused load did
    // not touch the bitmap.
    b.SetPixelFormat(pf32bit);
    b.SetSize(3, 2);
    EXPECT_FALSE(Img_Load_Heif(&b, f));
    EXPECT_EQ(b.Width(), 3);
    EXPECT_EQ(b.Height(), 2);
    TPoint shown;
    ASSERT_TRUE(Img_Get_Size(f, shown));
    EXPECT_EQ(shown.X, 64);
    EXPECT_EQ(shown.Y, 48);
    Bytes two = Make_Heif({{32, 16}, {80, 40}}, 1);
    TMemoryStream m(two);
    TPoint s;
    ASSERT_TRUE(Heif_Get_Size_Stream(m, s));
    EXPECT_EQ(s.X, 32) << "the first top-level image, not the primary one";
    EXPECT_EQ(s.Y, 16);
}

TEST(Heif, NonHeifAndShortStreamsFail)
{
    // The box announces 20 bytes but the stream ends after 8.
    TMemoryStream shorty(Bytes{0, 0, 0, 20, 'f', 't', 'y', 'p'});
    TPoint s{1, 1};
    EXPECT_FALSE(Heif_Get_Size_Stream(shorty, s));
    Bytes junk(200, 0x33);
    // Bytes 4 to 11 imitate a heic file type box, but the length in front of them stays
    // 0x33333333, far more than the 200 bytes present.
    std::memcpy(junk.data() + 4, "ftypheic", 8);
    TMemoryStream m(junk);
    EXPECT_FALSE(Heif_Get_Size_Stream(m, s));
    EXPECT_FALSE(Heif_Get_Size("/nonexistent/a.heic", s));
    Heif_Unload();
    TMemoryStream again(junk);
    EXPECT_FALSE(Heif_Get_Size_Stream(again, s)) << "reloads after an unload and still answers";
}

// The photo browser's workers size photos on several threads at once: every query reads its own file and
// gives that file's size, while the others read theirs.
TEST(Heif, SizesOnSeveralThreadsAtOnce)
{
    // The two sizes differ in both width and height, so an answer taken from the other file is
    // noticed on either side.
    const Bytes a = Make_Heif({{64, 48}}, -1), b = Make_Heif({{40, 72}}, -1);
    ASSERT_FALSE(a.empty() || b.empty())
        << "libheif made no fixture: its encoder is missing (scripts/install-deps.sh)";
    QTemporaryDir dir;
    const std::string fa = dir.path().toStdString() + "/a.heic", fb = dir.path().toStdString() + "/b.heic";
    Write_File(fa, a);
    Write_File(fb, b);
    constexpr int kThreads = 6, kRounds = 40;
    std::atomic<int> wrong{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < kThreads; ++t)
        pool.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                // The parity of t + r makes each thread alternate between the files and sets
                // neighbouring threads on different ones: in round 0, thread 0 reads fa while
                // thread 1 reads fb.
                const bool first = (t + r) % 2 == 0;
                TPoint s;
                if (!Heif_Get_Size(first ? fa : fb, s) || s.X != (first ? 64 : 40) ||
                    s.Y != (first ? 48 : 72))
                    ++wrong;
            }
        });
    // The workers use the paths and the counter by reference, so all must be joined before the
    // counter is read or those locals are destroyed.
    for (auto& th : pool)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
}
