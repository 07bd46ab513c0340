// Pixel blend primitives: the innermost loops of all drawing.
// A pixel is 32 bits, bytes blue, green, red, alpha in memory (0xAARRGGBB as a number), colours not
// premultiplied. All four bytes, alpha included, go through the same arithmetic unless a routine says
// otherwise. The byte results below are what every compositing caller relies on; the loops are plain C++
// written so that the compiler vectorises them, and give the same bytes on any vector unit.
#pragma once

#include <cstdint>

// Entry w holds four 16-bit lanes of w; entry 128 is the rounding bias of the kernel. 8-byte aligned inside a
// heap block of 2,056 bytes owned by the unit.
extern uint16_t (*Pix_Weight_Table)[4];
// [a][b] = a * b / 255 rounded to nearest; symmetric.
// Both tables already hold their values during static initialisation of other units (they are constant-
// initialised, then built again by the unit's start-up), so no start-up order can expose them empty.
extern uint8_t (&Pix_Mul_Table)[256][256];
// Entry j has the value j in all four bytes.
extern uint32_t (&Pix_Gray_Ramp)[256];

// Built at unit start-up and freed at its end; calling either again is harmless.
void Pix_Tables_Init();
void Pix_Tables_Free();

// Per byte: (F * w + B * (256 - w) + 128) >> 8, 0 <= w <= 256 (w = 256 is only used inside the unit, as an
// exact copy). w = 255 does not reproduce F exactly. Each 16-bit half of the products stays below 65,536, so
// two bytes are mixed in one 32-bit word without carries between them.
inline uint32_t Pix_Blend_Kernel(uint32_t F, uint32_t B, uint32_t w)
{
    const uint32_t iw = 256 - w;
    const uint32_t rb = (((F & 0x00FF00FFu) * w + (B & 0x00FF00FFu) * iw + 0x00800080u) >> 8) & 0x00FF00FFu;
    const uint32_t ag =
        (((F >> 8) & 0x00FF00FFu) * w + ((B >> 8) & 0x00FF00FFu) * iw + 0x00800080u) & 0xFF00FF00u;
    return rb | ag;
}

// Single pixels; B is overwritten.
// Alpha of F: 0 nothing, 255 copy, else the kernel with that alpha.
inline void Pix_Blend_Pixel(uint32_t F, uint32_t& B)
{
    const uint32_t a = F >> 24;
    if (a == 0)
        return;
    B = a == 255 ? F : Pix_Blend_Kernel(F, B, a);
}
// W = 0 nothing, W = 255 copy (alpha included), else the kernel with W.
inline void Pix_Combine_Pixel(uint32_t F, uint32_t& B, uint8_t W)
{
    if (W == 0)
        return;
    B = W == 255 ? F : Pix_Blend_Kernel(F, B, W);
}
// Weight ((M + 1) * alpha of F) >> 8; 0 nothing, else the kernel (also at 255: no copy).
inline void Pix_Blend_Pixel_Master(uint32_t F, uint32_t& B, uint8_t M)
{
    const uint32_t a = ((M + 1u) * (F >> 24)) >> 8;
    if (a != 0)
        B = Pix_Blend_Kernel(F, B, a);
}

// Runs of N pixels from the start of each buffer; N < 1 does nothing.
void Pix_Blend_Line(const uint32_t* Src, uint32_t* Dst, int32_t N);
// Weight ((alpha + 1) * M) >> 8 (note the other order than Pix_Blend_Pixel_Master), the rounding kernel.
void Pix_Blend_Line_Master(const uint32_t* Src, uint32_t* Dst, int32_t N, uint8_t M);
// Every pixel := the kernel of the one colour F over it with weight W (0 <= W <= 256), as
// Pix_Blend_Kernel(F, pixel, W).
void Pix_Blend_Colour_Line(uint32_t* Dst, int32_t N, uint32_t F, uint32_t W);
// W = 0 nothing, W = 255 a plain copy, else the kernel with W.
void Pix_Combine_Line(const uint32_t* Src, uint32_t* Dst, int32_t N, uint8_t W);
// Destination first. a = ((alpha + 1) * M) >> 8; each byte (Src * a + Dst * (255 - a)) >> 8, no rounding
// term: two opaque whites give 254.
void Pix_Mix_Line_Master(uint32_t* Dst, const uint32_t* Src, int32_t N, uint8_t M);
// Blue, green, red := (byte + colour byte) >> 1, alpha kept; Colour is a pixel value, its top byte ignored.
void Pix_Tint_Line(uint32_t* P, uint32_t Colour, int32_t N);
void Pix_Set_Alpha_Line(uint32_t* P, uint8_t Alpha, int32_t N);
void Pix_Fill_Longs(uint32_t* P, int32_t N, uint32_t Value);
// Alpha bytes out of and into rows of pixels: A[i] := alpha of P[i]; the alpha of Dst[i] := the red byte of
// Src[i]; the alpha of Dst[i] := A[i] wherever the red byte of Mask[i] is not 255.
void Pix_Get_Alpha_Line(const uint32_t* P, uint8_t* A, int32_t N);
void Pix_Alpha_From_Red_Line(uint32_t* Dst, const uint32_t* Src, int32_t N);
void Pix_Put_Alpha_Unless_Red_Full(uint32_t* Dst, const uint8_t* A, const uint32_t* Mask, int32_t N);
// Ascending copy; nothing when Src and Dst are the same buffer. Returns N.
int32_t Pix_Move_Longs(const uint32_t* Src, uint32_t* Dst, int32_t N);

// Bilinear mix of a 2 x 2 block, Wx, Wy in 0..256 (weights of P0 and of the upper row). Per byte:
// U = (P0 * Wx + P1 * (256 - Wx)) >> 8, L likewise from Q0, Q1, result (U * Wy + L * (256 - Wy)) >> 8.
inline uint32_t Pix_Bilinear(uint32_t Wx, uint32_t Wy, const uint32_t* Upper, const uint32_t* Lower)
{
    // Two bytes per 32-bit word: every 16-bit half stays at or below 255 * 256.
    const uint32_t iwx = 256 - Wx, iwy = 256 - Wy;
    const uint32_t p0 = Upper[0], p1 = Upper[1], q0 = Lower[0], q1 = Lower[1];
    const uint32_t m = 0x00FF00FFu;
    const uint32_t u_rb = (((p0 & m) * Wx + (p1 & m) * iwx) >> 8) & m;
    const uint32_t u_ag = ((((p0 >> 8) & m) * Wx + ((p1 >> 8) & m) * iwx) >> 8) & m;
    const uint32_t l_rb = (((q0 & m) * Wx + (q1 & m) * iwx) >> 8) & m;
    const uint32_t l_ag = ((((q0 >> 8) & m) * Wx + ((q1 >> 8) & m) * iwx) >> 8) & m;
    const uint32_t rb = ((u_rb * Wy + l_rb * iwy) >> 8) & m;
    const uint32_t ag = (u_ag * Wy + l_ag * iwy) & ~m;
    return rb | ag;
}
// The same with each weight given in both 16-bit halves (w * 65537).
inline uint32_t Pix_Bilinear_Packed(uint32_t Wx2, uint32_t Wy2, const uint32_t* Upper, const uint32_t* Lower)
{
    return Pix_Bilinear(Wx2 & 0xFFFF, Wy2 & 0xFFFF, Upper, Lower);
}

inline int32_t Pix_Min3(int32_t A, int32_t B, int32_t C)
{
    const int32_t m = A < B ? A : B;
    return m < C ? m : C;
}
inline int32_t Pix_Max3(int32_t A, int32_t B, int32_t C)
{
    const int32_t m = A > B ? A : B;
    return m > C ? m : C;
}
// Hi wins when Lo > Hi.
inline int32_t Pix_Constrain(int32_t V, int32_t Lo, int32_t Hi)
{
    const int32_t m = V > Lo ? V : Lo;
    return m < Hi ? m : Hi;
}
// Arithmetic shifts, rounding downward (C++20 defines >> on negative values so).
inline int32_t Pix_Shr11(int32_t V)
{
    return V >> 11;
}
inline int32_t Pix_Shr12(int32_t V)
{
    return V >> 12;
}
inline int32_t Pix_Shr13(int32_t V)
{
    return V >> 13;
}
inline int32_t Pix_Shr14(int32_t V)
{
    return V >> 14;
}
inline int32_t Pix_Shr15(int32_t V)
{
    return V >> 15;
}
// Vector and floating-point work share no registers here; kept for callers that end a run with it.
inline void Pix_Emms() {}
