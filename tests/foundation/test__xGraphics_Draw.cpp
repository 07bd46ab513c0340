/*
 * Checks the rotated bitmap draws pixel by pixel against slow reference versions written in plain
 * arithmetic. Small 32-bit sources come from a per-pixel function or seeded noise, the target is
 * copied, the tested draw runs on one copy and the reference on the other, and the two must then
 * match exactly. Further tests use hand-worked positions, edge alpha and counts, so they do not
 * depend on the references. The masked draw has its own reference, because its scale rules, step
 * rounding and blending differ from those of the plain and opaque draws.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>

#include "_xGraphics.h"
#include "_xSystem_Win_Asm.h"
#include "_xTypes.h"

namespace {
using BmpPtr = std::unique_ptr<TBitmap>;

// Bmp_New_Size fills in the raw pointer and the returned BmpPtr takes ownership of it. The
// function f is called row by row, left to right, which matters to callers whose f carries state,
// such as Noise.
BmpPtr Make(int w, int h, const std::function<uint32_t(int, int)>& f)
{
    TBitmap* b = nullptr;
    Bmp_New_Size(b, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            reinterpret_cast<uint32_t*>(b->ScanLine(y))[x] = f(x, y);
    return BmpPtr(b);
}
// The mt19937 sequence is fixed by the C++ standard and Make asks for pixels in a fixed order, so
// one seed gives the same picture on every run. All four bytes are random, alpha included.
BmpPtr Noise(int w, int h, uint32_t seed)
{
    std::mt19937 rng(seed);
    return Make(w, h, [&](int, int) { return uint32_t(rng()); });
}
BmpPtr Copy(const TBitmap* b)
{
    auto c = std::make_unique<TBitmap>();
    c->Assign(*b);
    return c;
}
uint32_t At(const TBitmap* b, int x, int y)
{
    return reinterpret_cast<const uint32_t*>(b->ScanLine(y))[x];
}

// The sizes are checked first so that At stays inside both bitmaps. A failed ASSERT returns from
// this helper only: the first differing pixel is reported and the calling test goes on with its
// next case.
void Expect_Same(const TBitmap* a, const TBitmap* b, const std::string& what)
{
    ASSERT_EQ(a->Width(), b->Width()) << what;
    ASSERT_EQ(a->Height(), b->Height()) << what;
    for (int y = 0; y < a->Height(); ++y)
        for (int x = 0; x < a->Width(); ++x)
            ASSERT_EQ(At(a, x, y), At(b, x, y)) << what << " at " << x << "," << y;
}

// The rotated draw written out step by step from its description, one target pixel at a time.
void Ref_Draw(TBitmap* dst, TRect clip, const TBitmap* src, TPoint pos, float angle, TFloatPoint scale,
              uint8_t op, uint8_t anchor, uint8_t mode, bool opaque)
{
    // The limit is the part of the clip that lies on the target. When the two do not overlap,
    // nothing may be drawn.
    TRect limit;
    if (!Geo_Rect_Intersect(Geo_Rect(0, 0, dst->Width(), dst->Height()), clip, limit))
        return;
    const int sw = src->Width(), sh = src->Height();
    // X is settled before Y, and the order counts: {0, 50} becomes {50, 50}, {0, 0} becomes {100,
    // 100}, and {50, 0} passes here to get its Y from X below. A negative X is replaced as well,
    // not mirrored.
    if (scale.X <= 0)
        scale = scale.Y > 0 ? TFloatPoint{scale.Y, scale.Y} : TFloatPoint{100, 100};
    if (scale.Y == 0)
        scale.Y = scale.X;
    const float hw = float(sw) / 2 * scale.X / 100, hh = float(sh) / 2 * scale.Y / 100;
    // Offsets from the anchor point to the image centre, anchors numbered row by row: 0 is the
    // top-left corner, so the centre lies half a size right and down; 4 is the centre itself; 8 is
    // the bottom-right corner.
    const TFloatPoint offsets[9] = {{hw, hh}, {0, hh},   {-hw, hh}, {hw, 0},   {0, 0},
                                    {-hw, 0}, {hw, -hh}, {0, -hh},  {-hw, -hh}};
    TFloatPoint off = offsets[anchor];
    // The offset turns with the image, so the anchored point stays on pos at any angle. The centre
    // anchor has no offset to turn.
    if (anchor != 4)
        off = Geo_Rotate_Origin(off, angle);
    const TFloatPoint C{float(pos.X) + off.X, float(pos.Y) + off.Y};
    // The scaled image's corners around the origin, each then rotated and moved to the centre C.
    // Their bounding box cut to the limit is the area visited below.
    TPxQuad q = Geo_Quad(-hw, -hh, hw, -hh, hw, hh, -hw, hh);
    for (int k = 0; k < 4; ++k) {
        const TFloatPoint r = Geo_Rotate_Origin(q[k], angle);
        q[k] = TFloatPoint{r.X + C.X, r.Y + C.Y};
    }
    TFloatRect vis;
    if (!Geo_Float_Rect_Intersect(Geo_Quad_Bounds(q, 0), Geo_Rect_To_Float(limit), vis))
        return;
    const TRect P = Geo_Float_Rect_To_Rect(vis);
    const TPoint Q = Geo_Float_To_Point(C);
    // The negative angle turns target positions back into the source, since the loops walk over
    // the target and look up a source pixel for each position.
    const float s = float(std::sin(-angle * M_PI / 180)), c = float(std::cos(-angle * M_PI / 180));
    const float kx = 100 / scale.X, ky = 100 / scale.Y;
    // Source steps per target pixel in units of 1/1024 source pixel. At angle 0 and scale 200, kx
    // is 0.5 and Ax is 512, so two target pixels share one source pixel.
    const float Ax = c * kx * 1024, Bx = s * kx * 1024, Ay = s * ky * 1024, By = c * ky * 1024;
    // Outside the source, the nearest edge pixel is returned with its alpha cleared but its colour
    // kept, so bilinear edges fade out without mixing in a foreign colour.
    auto pixel = [&](int x, int y, bool& outside) {
        outside = x < 0 || y < 0 || x >= sw || y >= sh;
        const uint32_t p = At(src, std::clamp(x, 0, sw - 1), std::clamp(y, 0, sh - 1));
        return outside ? p & 0x00FFFFFF : p;
    };
    for (int y = P.Top; y < P.Bottom; ++y) {
        // Starts one column to the left, because u and v are stepped before each sample is taken.
        const float dx = float(P.Left - Q.X - 1), dy = float(y - Q.Y);
        int u = Val_Round(dx * Ax - dy * Bx + float(sw) / 2 * 1024);
        int v = Val_Round(dx * Ay + dy * By + float(sh) / 2 * 1024);
        for (int x = P.Left; x < P.Right; ++x) {
            // The rounded step is added again for each column, so its error grows along the row.
            // At 150% and angle 0 the step 682.67 becomes 683, which is 10 units off after 30
            // columns. Computing u afresh from x would pick other samples.
            u += Val_Round(Ax);
            v += Val_Round(Ay);
            uint32_t S;
            if (mode == 0) {
                // Integer division cuts towards zero, so u from -1023 to -1 still gives column 0
                // and passes the test below. Nearest sampling therefore reaches almost one source
                // pixel past the left and top edges.
                const int sx = u / 1024, sy = v / 1024;
                if (sx < 0 || sy < 0 || sx >= sw || sy >= sh)
                    continue;
                S = At(src, sx, sy);
            } else {
                // Allows positions up to one source pixel outside, so that x0 runs from -1 to sw -
                // 1 and at least one column of each pair is a real one.
                if (!(u > -1024 && u < sw * 1024 && v > -1024 && v < sh * 1024))
                    continue;
                // Uses floor, not integer division: u = -512 must give x0 = -1 with a fraction of
                // 512, while division would give 0.
                const int x0 = int(std::floor(u / 1024.0)), y0 = int(std::floor(v / 1024.0));
                bool o;
                const uint32_t up[2] = {pixel(x0, y0, o), pixel(x0 + 1, y0, o)};
                const uint32_t lo[2] = {pixel(x0, y0 + 1, o), pixel(x0 + 1, y0 + 1, o)};
                // The 10-bit fraction is cut to 8 bits and inverted: fraction 0 gives weight 255,
                // fraction 512 gives 127.
                S = Pix_Bilinear(255 - ((u & 1023) >> 2), 255 - ((v & 1023) >> 2), up, lo);
            }
            uint32_t& D = reinterpret_cast<uint32_t*>(dst->ScanLine(y))[x];
            // The opaque variant has two different tests of the target: nearest sampling draws
            // only where alpha is exactly 255, bilinear wherever alpha is not 0.
            if (opaque && (mode == 0 ? (D >> 24) != 255 : (D >> 24) == 0))
                continue;
            Pix_Blend_Pixel_Master(S, D, op);
        }
    }
}

// One parameter set, filled by position. Anchor and Mode come before Opacity here, while the draw
// functions take the opacity first.
struct DrawCase
{
    float Angle;
    TFloatPoint Scale;
    uint8_t Anchor, Mode, Opacity;
    TPoint Pos;
};
} // namespace

class BmpDrawRotatedRef : public ::testing::TestWithParam<DrawCase>
{
};

TEST_P(BmpDrawRotatedRef, MatchesStepByStepMapping)
{
    const DrawCase k = GetParam();
    BmpPtr src = Noise(23, 14, 7);
    for (bool opaque : {false, true}) {
        // The background mixes opaque, partly covered and empty pixels so the covered tests all show.
        BmpPtr dst = Make(60, 50, [](int x, int y) {
            // Blocks of 7 by 5 pixels cycle through three alphas: at y = 0, x = 0 gives 0, x = 7
            // gives 255 and x = 14 gives 90. Alpha 90 is what tells the two opaque tests apart.
            const uint32_t a = (x / 7 + y / 5) % 3 == 0 ? 0 : (x / 7 + y / 5) % 3 == 1 ? 255 : 90;
            return a << 24 | uint32_t(x * 4) << 8 | uint32_t(y * 5);
        });
        BmpPtr want = Copy(dst.get());
        // The clip is smaller than the 60 x 50 target on each side, so a write outside it shows up
        // as a difference.
        const TRect clip = Rect(3, 2, 57, 47);
        if (opaque)
            Bmp_Draw_Rotated_Opaque(dst.get(), clip, src.get(), k.Pos, k.Angle, k.Scale, k.Opacity, k.Anchor,
                                    k.Mode);
        else
            Bmp_Draw_Rotated(dst.get(), clip, src.get(), k.Pos, k.Angle, k.Scale, k.Opacity, k.Anchor,
                             k.Mode);
        Ref_Draw(want.get(), clip, src.get(), k.Pos, k.Angle, k.Scale, k.Opacity, k.Anchor, k.Mode, opaque);
        Expect_Same(dst.get(), want.get(), "angle " + std::to_string(k.Angle) + (opaque ? " opaque" : ""));
    }
}

// Scales with a zero part run the replacement rules. In the last case the middle of the right edge
// sits at x = 80, which puts the centre near 68.7 and the leftmost reach near 56, just inside the
// clip's right edge of 57.
INSTANTIATE_TEST_SUITE_P(Cases, BmpDrawRotatedRef,
                         ::testing::Values(DrawCase{0, {100, 100}, 4, 0, 255, {30, 25}},
                                           DrawCase{0, {100, 100}, 4, 1, 255, {30, 25}},
                                           DrawCase{90, {100, 100}, 0, 0, 200, {30, 20}},
                                           DrawCase{180, {150, 80}, 8, 1, 255, {40, 40}},
                                           DrawCase{7, {100, 100}, 4, 1, 255, {30, 25}},
                                           DrawCase{-33.5f, {210, 170}, 2, 1, 128, {28, 26}},
                                           DrawCase{33, {60, 120}, 6, 0, 255, {10, 45}},
                                           DrawCase{271, {0, 0}, 1, 1, 255, {30, 5}},
                                           DrawCase{45, {0, 50}, 3, 0, 77, {2, 30}},
                                           DrawCase{12, {100, 100}, 5, 1, 255, {80, 25}})); // mostly clipped

TEST(BmpDrawRotated, PlacementAtAngleZero)
{
    // Each source pixel carries its own coordinates, x in the second byte and y in the lowest, so
    // a target pixel tells which source pixel landed there.
    BmpPtr src = Make(8, 6, [](int x, int y) { return 0xFF000000u | uint32_t(x << 8 | y); });
    TBitmap* d = nullptr;
    Bmp_New_Fill(d, 40, 30, 0);
    BmpPtr dst(d);
    Bmp_Draw_Rotated(dst.get(), Rect(0, 0, 40, 30), src.get(), Point(20, 15), 0, {100, 100}, 255, 4, 0);
    // The 8 x 6 image is centred on (20, 15), so its top-left pixel must land on (16, 12).
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ(At(dst.get(), 20 - 4 + i, 15 - 3 + j) & 0xFFFF, uint32_t(i << 8 | j)) << i << "," << j;
    Bmp_Fill_Rect(dst.get(), Rect(0, 0, 39, 29), 0);
    Bmp_Draw_Rotated(dst.get(), Rect(0, 0, 40, 30), src.get(), Point(5, 7), 0, {100, 100}, 255, 0, 0);
    EXPECT_EQ(At(dst.get(), 5, 7) & 0xFFFF, 0u);        // top-left corner lands on Pos
    EXPECT_EQ(At(dst.get(), 12, 12) & 0xFFFF, 0x0705u); // bottom-right source pixel
    EXPECT_EQ(At(dst.get(), 13, 7), 0u);
}

TEST(BmpDrawRotated, ScaleReplacements)
{
    BmpPtr src = Make(20, 10, [](int, int) { return 0xFF00FF00u; });
    // Measures the drawn size along the row and the column through the centre. The target starts
    // as 0 and the source is solid, so a non-zero pixel is a drawn one.
    auto covered = [&](TFloatPoint scale) {
        TBitmap* d = nullptr;
        Bmp_New_Fill(d, 60, 60, 0);
        BmpPtr dst(d);
        Bmp_Draw_Rotated(dst.get(), Rect(0, 0, 60, 60), src.get(), Point(30, 30), 0, scale, 255, 4, 0);
        int w = 0, h = 0;
        for (int x = 0; x < 60; ++x)
            w += At(dst.get(), x, 30) != 0;
        for (int y = 0; y < 60; ++y)
            h += At(dst.get(), 30, y) != 0;
        return std::pair{w, h};
    };
    const auto full = covered({100, 100});
    EXPECT_EQ(covered({0, 0}), full);
    const auto half = covered({0, 50}); // X takes Y
    EXPECT_NEAR(half.first, full.first / 2, 1);
    EXPECT_NEAR(half.second, full.second / 2, 1);
    EXPECT_EQ(covered({50, 0}), half); // Y takes X
}

TEST(BmpDrawRotated, QuarterAndHalfTurnsMoveWholePixels)
{
    // About the centre at whole-pixel positions a quarter or half turn samples whole source pixels; the
    // exclusive right and bottom edges of the visited rectangle may drop one source row or column.
    BmpPtr src = Noise(10, 6, 3);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x)
            reinterpret_cast<uint32_t*>(src->ScanLine(y))[x] |= 0xFF000000u;
    for (float angle : {90.0f, 180.0f, 270.0f}) {
        TBitmap* d = nullptr;
        Bmp_New_Fill(d, 30, 30, 0);
        BmpPtr dst(d);
        Bmp_Draw_Rotated(dst.get(), Rect(0, 0, 30, 30), src.get(), Point(15, 15), angle, {100, 100}, 255, 4,
                         0);
        int checked = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 30; ++x) {
                const int dx = x - 15, dy = y - 15;
                // The expected source position for each turn. At 90 degrees the pixel just below
                // the centre (dx 0, dy 1) reads source (6, 3), the one right of the centre, so
                // positive angles turn clockwise on screen.
                int sx = 5 + dx, sy = 3 + dy; // turned back by the angle
                if (angle == 90.0f) {
                    sx = 5 + dy;
                    sy = 3 - dx;
                }
                if (angle == 180.0f) {
                    sx = 5 - dx;
                    sy = 3 - dy;
                }
                if (angle == 270.0f) {
                    sx = 5 - dy;
                    sy = 3 + dx;
                }
                // Leaves out the outer ring of the 10 x 6 source, where the edges of the visited
                // rectangle decide what is drawn. Columns 1 to 8 and rows 1 to 4 remain.
                if (sx < 1 || sy < 1 || sx > 8 || sy > 4)
                    continue;
                ASSERT_EQ(At(dst.get(), x, y), Pix_Blend_Kernel(At(src.get(), sx, sy), 0, 255)) << angle;
                ++checked;
            }
        // Proves that the whole inner area was compared and the loops did not skip everything.
        EXPECT_EQ(checked, 8 * 4);
    }
}

TEST(BmpDrawRotated, BilinearEdgeFadesOverOnePixel)
{
    BmpPtr src = Make(11, 10, [](int, int) { return 0xFF3060C0u; }); // odd width: the edge falls mid-pixel
    TBitmap* d = nullptr;
    Bmp_New_Fill(d, 40, 40, 0);
    BmpPtr dst(d);
    Bmp_Draw_Rotated(dst.get(), Rect(0, 0, 40, 40), src.get(), Point(20, 20), 0, {100, 100}, 255, 4, 1);
    // Outside the left edge the block mixes the edge pixel with its transparent copy.
    const uint32_t outside = At(dst.get(), 14, 20);
    // At x = 14, u is (14 - 20) * 1024 + 5632 = -512, halfway between the transparent copy and the
    // edge pixel, so about half the alpha is expected. At x = 13 it is -1536, beyond the fade.
    EXPECT_GT(outside >> 24, 60u);
    EXPECT_LT(outside >> 24, 200u);
    EXPECT_EQ(At(dst.get(), 13, 20), 0u);
    EXPECT_GT(At(dst.get(), 20, 20) >> 24, 250u);
}

TEST(BmpDrawRotated, OpaqueLeavesTransparentTargetAndOtherModesDrawNothing)
{
    BmpPtr src = Noise(12, 12, 4);
    for (uint8_t mode : {0, 1}) {
        TBitmap* d = nullptr;
        // White with alpha 0, so that a change to the colour alone would also be noticed.
        Bmp_New_Fill(d, 30, 30, 0x00FFFFFF);
        BmpPtr dst(d);
        BmpPtr before = Copy(dst.get());
        Bmp_Draw_Rotated_Opaque(dst.get(), Rect(0, 0, 30, 30), src.get(), Point(15, 15), 20, {100, 100}, 255,
                                4, mode);
        Expect_Same(dst.get(), before.get(), "opaque");
    }
    TBitmap* d = nullptr;
    Bmp_New_Fill(d, 30, 30, 0xFF000000);
    BmpPtr dst(d);
    BmpPtr before = Copy(dst.get());
    // Three draws that must leave the target alone: a mode other than 0 and 1, a clip outside the
    // target, and a position far to the left of it. One comparison covers them all.
    Bmp_Draw_Rotated(dst.get(), Rect(0, 0, 30, 30), src.get(), Point(15, 15), 20, {100, 100}, 255, 4, 2);
    Bmp_Draw_Rotated(dst.get(), Rect(40, 40, 50, 50), src.get(), Point(15, 15), 20, {100, 100}, 255, 4, 0);
    Bmp_Draw_Rotated(dst.get(), Rect(0, 0, 30, 30), src.get(), Point(-100, 15), 20, {100, 100}, 255, 4, 0);
    Expect_Same(dst.get(), before.get(), "nothing drawn");
}

namespace {
// Reference for the masked draw. Position is always the image centre, there is no opacity, and a
// null mask means plain blending.
void Ref_Draw_Mask(TBitmap* dst, TRect clip, const TBitmap* src, TPoint pos, float angle, TFloatPoint scale,
                   const TBitmap* mask)
{
    const int sw = src->Width(), sh = src->Height();
    const int left = std::max(clip.Left, 0), top = std::max(clip.Top, 0);
    const int right = std::min(clip.Right, dst->Width()), bottom = std::min(clip.Bottom, dst->Height());
    // Only zero is replaced here. Negative scales are kept and mirror the image, as the {-100,
    // 100} case shows.
    if (scale.X == 0)
        scale.X = scale.Y;
    if (scale.Y == 0)
        scale.Y = scale.X;
    if (scale.X == 0)
        scale = {100, 100};
    const float s = float(std::sin(-angle * M_PI / 180)), c = float(std::cos(-angle * M_PI / 180));
    const float kx = 1 / (scale.X / 100), ky = 1 / (scale.Y / 100);
    // Steps are cut, not rounded: at 70% the step 1462.86 becomes 1462. Being whole numbers, they
    // can be multiplied by the distance below and give the same result as adding them column by
    // column.
    const int Ax = Val_Trunc(c * kx * 1024), Bx = Val_Trunc(s * kx * 1024);
    const int Ay = Val_Trunc(s * ky * 1024), By = Val_Trunc(c * ky * 1024);
    const int Cu = Val_Round(float(sw) / 2 * 1024), Cv = Val_Round(float(sh) / 2 * 1024);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const int dx = x - pos.X, dy = y - pos.Y; // the position after this column's step
            const int u = dx * Ax - dy * Bx + Cu, v = dx * Ay + dy * By + Cv;
            const int sx = u / 1024, sy = v / 1024;
            // Positions less than 10/1024 of a pixel inside the left or top edge are skipped. This
            // also rejects negative u and v, for which the division above would give index 0.
            if (!(u >= 10 && sx < sw && v >= 10 && sy < sh))
                continue;
            // The neighbour is held at the last column or row, so the right and bottom edges mix
            // with themselves and do not fade.
            const int sx1 = std::min(sx + 1, sw - 1), sy1 = std::min(sy + 1, sh - 1);
            // X is the weight of the left column, from 256 down to 1; Y is the weight of the lower
            // row, from 0 to 255. For u = 1536, sx is 1 and X is 128.
            const uint32_t X = uint32_t(256 - (u / 4 - 256 * sx)), Y = uint32_t(v / 4 - 256 * sy);
            // Lower row weighted by the fraction: the plain bilinear blend written out per byte.
            uint32_t S = 0;
            for (int ch = 0; ch < 4; ++ch) {
                auto b = [&](int px, int py) { return (At(src, px, py) >> (8 * ch)) & 0xFF; };
                const uint32_t lower = (b(sx, sy1) * X + b(sx1, sy1) * (256 - X)) >> 8;
                const uint32_t upper = (b(sx, sy) * X + b(sx1, sy) * (256 - X)) >> 8;
                S |= ((lower * Y + upper * (256 - Y)) >> 8) << (8 * ch);
            }
            uint32_t& D = reinterpret_cast<uint32_t*>(dst->ScanLine(y))[x];
            if (!mask) {
                Pix_Blend_Pixel(S, D);
                continue;
            }
            // The mask is read at the source position, without blending, so it turns and scales
            // together with the image.
            const uint32_t M = mask->ScanLine(sy)[sx], A = S >> 24;
            if (M <= 8) {
                D = S;
            } else if (A <= 8) {
                D = (D & 0xFFFFFF) | M << 24;
            } else {
                // The target colour is first weakened by the mask: 200 under mask 128 becomes 100.
                // The sample is blended over that, and the final alpha is the sum of both alphas,
                // held at 255.
                uint32_t t = M << 24;
                for (int ch = 0; ch < 3; ++ch)
                    t |= uint32_t(std::lround(((D >> (8 * ch)) & 0xFF) * M / 255.0)) << (8 * ch);
                Pix_Blend_Pixel(S, t);
                D = (t & 0xFFFFFF) | uint32_t(std::min<uint32_t>(A + M, 255)) << 24;
            }
        }
}

// Builds a mask with one byte per pixel, which is why x is used as the index without a factor of
// 4.
BmpPtr Mask_Of(int w, int h, const std::function<uint8_t(int, int)>& f)
{
    auto m = std::make_unique<TBitmap>();
    Bmp_Make_Gray8(m.get(), w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            m->ScanLine(y)[x] = f(x, y);
    return m;
}
} // namespace

TEST(BmpDrawRotatedMask, MatchesReferenceWithAndWithoutMask)
{
    BmpPtr src = Noise(21, 16, 8);
    BmpPtr mask = Mask_Of(21, 16, [](int x, int y) { return uint8_t((x * 13 + y * 29) % 256); });
    struct Case
    {
        float Angle;
        TFloatPoint Scale;
        TPoint Pos;
    };
    const Case cases[] = {{0, {100, 100}, {25, 20}},  {90, {100, 100}, {25, 20}}, {180, {70, 130}, {20, 22}},
                          {17, {100, 100}, {24, 21}}, {-62, {0, 140}, {30, 10}},  {5, {-100, 100}, {25, 20}},
                          {200, {0, 0}, {3, 3}}};
    for (const Case& k : cases)
        for (bool with_mask : {false, true}) {
            BmpPtr dst = Noise(50, 40, 9);
            BmpPtr want = Copy(dst.get());
            // Reaches past the left and bottom of the 50 x 40 target, so the draw has to cut it to
            // columns 0 to 46 and rows 2 to 39.
            const TRect clip = Rect(-5, 2, 47, 60);
            Bmp_Draw_Rotated_Mask(dst.get(), clip, src.get(), k.Pos, k.Angle, k.Scale,
                                  with_mask ? mask.get() : nullptr);
            Ref_Draw_Mask(want.get(), clip, src.get(), k.Pos, k.Angle, k.Scale,
                          with_mask ? mask.get() : nullptr);
            Expect_Same(dst.get(), want.get(),
                        "angle " + std::to_string(k.Angle) + (with_mask ? " mask" : ""));
        }
}

TEST(BmpDrawRotatedMask, EmptyAndFullMasks)
{
    BmpPtr src = Make(16, 16, [](int x, int y) { return 0x40000000u | uint32_t(x * 16 + y); });
    BmpPtr none = Mask_Of(16, 16, [](int, int) { return uint8_t(0); });
    BmpPtr dst = Make(30, 30, [](int, int) { return 0xFFFFFFFFu; });
    Bmp_Draw_Rotated_Mask(dst.get(), Rect(0, 0, 30, 30), src.get(), Point(15, 15), 0, {100, 100}, none.get());
    // Samples are copied, their alpha included.
    EXPECT_EQ(At(dst.get(), 15, 15) >> 24, 0x40u);
    EXPECT_EQ(At(dst.get(), 0, 0), 0xFFFFFFFFu);

    BmpPtr opaque = Make(16, 16, [](int, int) { return 0xFF2080C0u; });
    BmpPtr full = Mask_Of(16, 16, [](int, int) { return uint8_t(255); });
    dst = Make(30, 30, [](int, int) { return 0x00FFFFFFu; });
    Bmp_Draw_Rotated_Mask(dst.get(), Rect(0, 0, 30, 30), opaque.get(), Point(15, 15), 0, {100, 100},
                          full.get());
    EXPECT_EQ(At(dst.get(), 15, 15), 0xFF2080C0u);

    BmpPtr before = Copy(dst.get());
    Bmp_Draw_Rotated_Mask(dst.get(), Rect(31, 0, 40, 30), opaque.get(), Point(15, 15), 0, {100, 100},
                          full.get());
    Expect_Same(dst.get(), before.get(), "clip beyond the target");
    BmpPtr small_mask = Mask_Of(3, 3, [](int, int) { return uint8_t(255); }); // wrong size is not read
    Bmp_Draw_Rotated_Mask(dst.get(), Rect(0, 0, 30, 30), opaque.get(), Point(15, 15), 0, {100, 100},
                          small_mask.get());
}

TEST(BmpDrawRotated, DegenerateScalesAndAnglesStayInsideBothBitmaps)
{
    BmpPtr src = Noise(9, 7, 5);
    struct Case
    {
        float Angle;
        TFloatPoint Scale;
    };
    // Tiny scales make steps far beyond the int range (1e-7 gives about 1e12), huge ones make
    // steps near 0, and NaN fails comparisons such as X <= 0.
    const Case cases[] = {{0, {1e-7f, 1e-7f}}, {33, {1e-4f, 3}}, {10, {1e7f, 1e7f}}, {NAN, {100, 100}},
                          {1e30f, {100, 100}}, {45, {-50, -50}}, {0, {NAN, NAN}}};
    for (const Case& k : cases)
        for (uint8_t mode : {0, 1}) {
            TBitmap* d = nullptr;
            Bmp_New_Fill(d, 25, 20, 0xFF000000);
            BmpPtr dst(d);
            // The clip is larger than the target on all sides, so it does not help to keep the
            // writes inside. Pixel values are not compared for these inputs.
            Bmp_Draw_Rotated(dst.get(), Rect(-10, -10, 100, 100), src.get(), Point(12, 10), k.Angle, k.Scale,
                             255, 4, mode);
            Bmp_Draw_Rotated_Mask(dst.get(), Rect(-10, -10, 100, 100), src.get(), Point(12, 10), k.Angle,
                                  k.Scale, nullptr);
            EXPECT_EQ(dst->Width(), 25);
        }
}
