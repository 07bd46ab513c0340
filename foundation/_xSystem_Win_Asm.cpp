#include "_xSystem_Win_Asm.h"

#include <algorithm>
#include <cstdlib>

// The run loops below are written over bytes with one weight per pixel so that the vectoriser widens them
// to 16-bit lanes; -O3 lets it do so with loop epilogues, which the project's -O2 does not.
#pragma GCC optimize("O3")

// The vector unit of the running processor is picked at load time; the loops are the same C++ for each.
#define PIX_CLONES __attribute__((target_clones("avx2", "default")))

namespace {
struct PixTableStore
{
    uint8_t Mul[256][256];
    uint32_t Gray[256];
};

constexpr uint8_t Mul_Entry(int a, int b)
{
    return static_cast<uint8_t>((a * b * 2 + 255) / 510);
} // a * b / 255, nearest

constexpr PixTableStore Build_Tables()
{
    PixTableStore t{};
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            t.Mul[a][b] = Mul_Entry(a, b);
    for (uint32_t j = 0; j < 256; ++j)
        t.Gray[j] = j * 0x01010101u;
    return t;
}

constinit PixTableStore s_tables = Build_Tables();
} // namespace

uint16_t (*Pix_Weight_Table)[4] = nullptr;
uint8_t (&Pix_Mul_Table)[256][256] = s_tables.Mul;
uint32_t (&Pix_Gray_Ramp)[256] = s_tables.Gray;

namespace {
constexpr size_t WEIGHT_BLOCK_SIZE = 2056;
void* s_weight_block = nullptr;

struct PixTablesUnit
{
    PixTablesUnit() { Pix_Tables_Init(); }
    ~PixTablesUnit() { Pix_Tables_Free(); }
} s_unit;
} // namespace

void Pix_Tables_Init()
{
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            Pix_Mul_Table[a][b] = Mul_Entry(a, b);
    for (uint32_t j = 0; j < 256; ++j)
        Pix_Gray_Ramp[j] = j * 0x01010101u;
    if (s_weight_block)
        return;
    s_weight_block = std::malloc(WEIGHT_BLOCK_SIZE);
    if (!s_weight_block)
        return;
    const uintptr_t at = (reinterpret_cast<uintptr_t>(s_weight_block) + 7) & ~uintptr_t(7);
    Pix_Weight_Table = reinterpret_cast<uint16_t(*)[4]>(at);
    for (int w = 0; w < 256; ++w)
        for (int lane = 0; lane < 4; ++lane)
            Pix_Weight_Table[w][lane] = static_cast<uint16_t>(w);
}

void Pix_Tables_Free()
{
    std::free(s_weight_block);
    s_weight_block = nullptr;
    Pix_Weight_Table = nullptr;
}

namespace {
// Two bytes per 32-bit word (blue with red, green with alpha): each 16-bit half of F * w + B * iw + bias
// stays below 65,536, so whole pixels are mixed with 32-bit lane arithmetic that the vectoriser handles well.
inline uint32_t Mix2(uint32_t f, uint32_t b, uint32_t w, uint32_t iw, uint32_t bias)
{
    const uint32_t rb = (((f & 0x00FF00FFu) * w + (b & 0x00FF00FFu) * iw + bias) >> 8) & 0x00FF00FFu;
    const uint32_t ag = (((f >> 8) & 0x00FF00FFu) * w + ((b >> 8) & 0x00FF00FFu) * iw + bias) & 0xFF00FF00u;
    return rb | ag;
}
} // namespace

PIX_CLONES void Pix_Blend_Line(const uint32_t* Src, uint32_t* Dst, int32_t N)
{
    // Alpha 0 through the kernel gives the background back exactly, and 256 gives the foreground: the copy
    // and skip cases need no branch.
    for (int32_t i = 0; i < N; ++i) {
        const uint32_t f = Src[i], a = f >> 24;
        const uint32_t w = a + (a == 255);
        Dst[i] = Mix2(f, Dst[i], w, 256 - w, 0x00800080u);
    }
}

PIX_CLONES void Pix_Blend_Line_Master(const uint32_t* Src, uint32_t* Dst, int32_t N, uint8_t M)
{
    for (int32_t i = 0; i < N; ++i) {
        const uint32_t f = Src[i];
        const uint32_t w = (((f >> 24) + 1u) * M) >> 8; // 0 leaves the pixel as it is
        Dst[i] = Mix2(f, Dst[i], w, 256 - w, 0x00800080u);
    }
}

PIX_CLONES void Pix_Blend_Colour_Line(uint32_t* Dst, int32_t N, uint32_t F, uint32_t W)
{
    const uint32_t iw = 256 - W;
    for (int32_t i = 0; i < N; ++i)
        Dst[i] = Mix2(F, Dst[i], W, iw, 0x00800080u);
}

PIX_CLONES void Pix_Combine_Line(const uint32_t* Src, uint32_t* Dst, int32_t N, uint8_t W)
{
    if (N < 1 || W == 0)
        return;
    if (W == 255) {
        Pix_Move_Longs(Src, Dst, N);
        return;
    }
    const uint8_t* s = reinterpret_cast<const uint8_t*>(Src);
    uint8_t* d = reinterpret_cast<uint8_t*>(Dst);
    const uint32_t w = W, iw = 256 - w;
    const int32_t n = N * 4;
    for (int32_t i = 0; i < n; ++i)
        d[i] = static_cast<uint8_t>((s[i] * w + d[i] * iw + 128) >> 8);
}

PIX_CLONES void Pix_Mix_Line_Master(uint32_t* Dst, const uint32_t* Src, int32_t N, uint8_t M)
{
    for (int32_t i = 0; i < N; ++i) {
        const uint32_t f = Src[i], alpha = f >> 24, old = Dst[i];
        const uint32_t a = ((alpha + 1) * M) >> 8;
        // The weights sum to 255, so even a weight of 0 changes the pixel: transparent sources are skipped.
        const uint32_t mixed = Mix2(f, old, a, 255 - a, 0);
        Dst[i] = alpha == 0 ? old : mixed;
    }
}

PIX_CLONES void Pix_Tint_Line(uint32_t* P, uint32_t Colour, int32_t N)
{
    if (N < 1)
        return;
    uint8_t* d = reinterpret_cast<uint8_t*>(P);
    const uint8_t col[4] = {static_cast<uint8_t>(Colour), static_cast<uint8_t>(Colour >> 8),
                            static_cast<uint8_t>(Colour >> 16), 0};
    for (int32_t i = 0; i < N; ++i)
        for (int c = 0; c < 3; ++c)
            d[4 * i + c] = static_cast<uint8_t>((d[4 * i + c] + col[c]) >> 1);
}

PIX_CLONES void Pix_Set_Alpha_Line(uint32_t* P, uint8_t Alpha, int32_t N)
{
    const uint32_t a = static_cast<uint32_t>(Alpha) << 24;
    for (int32_t i = 0; i < N; ++i)
        P[i] = (P[i] & 0x00FFFFFFu) | a;
}

PIX_CLONES void Pix_Get_Alpha_Line(const uint32_t* P, uint8_t* A, int32_t N)
{
    for (int32_t i = 0; i < N; ++i)
        A[i] = static_cast<uint8_t>(P[i] >> 24);
}

PIX_CLONES void Pix_Alpha_From_Red_Line(uint32_t* Dst, const uint32_t* Src, int32_t N)
{
    for (int32_t i = 0; i < N; ++i)
        Dst[i] = (Dst[i] & 0x00FFFFFFu) | ((Src[i] & 0x00FF0000u) << 8);
}

PIX_CLONES void Pix_Put_Alpha_Unless_Red_Full(uint32_t* Dst, const uint8_t* A, const uint32_t* Mask,
                                              int32_t N)
{
    for (int32_t i = 0; i < N; ++i) {
        const uint32_t put = (Dst[i] & 0x00FFFFFFu) | uint32_t(A[i]) << 24;
        Dst[i] = (Mask[i] & 0x00FF0000u) == 0x00FF0000u ? Dst[i] : put;
    }
}

void Pix_Fill_Longs(uint32_t* P, int32_t N, uint32_t Value)
{
    if (N > 0)
        std::fill(P, P + N, Value);
}

int32_t Pix_Move_Longs(const uint32_t* Src, uint32_t* Dst, int32_t N)
{
    if (Src == Dst)
        return N;
    for (int32_t i = 0; i < N; ++i)
        Dst[i] = Src[i];
    return N;
}
