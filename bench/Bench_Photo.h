// A photo-like test image shared by the benchmarks: a smooth light falloff with sensor-like noise, made once
// per size, and its pixels as an 8-bit RGB file for the reference tools.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "_xGraphics.h"

inline TBitmap* Bench_Photo(int w, int h)
{
    TBitmap* b = nullptr;
    Bmp_New_Size(b, w, h);
    std::mt19937 rng(42);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(b->ScanLine(y));
        for (int x = 0; x < w; ++x) {
            const double v = 128 + 90 * std::sin(x * 0.0021) * std::cos(y * 0.0017);
            const int n = int(rng() % 17) - 8;
            const uint32_t r = uint32_t(std::clamp(int(v) + n, 0, 255));
            const uint32_t g = uint32_t(std::clamp(int(v * 0.8) + 20 + n, 0, 255));
            const uint32_t bl = uint32_t(std::clamp(int(255 - v) + n, 0, 255));
            row[x] = 0xFF000000u | r << 16 | g << 8 | bl;
        }
    }
    return b;
}

inline void Bench_Write_Rgb(const TBitmap& b, const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    std::vector<char> line(size_t(b.Width()) * 3);
    for (int y = 0; y < b.Height(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(b.ScanLine(y));
        for (int x = 0; x < b.Width(); ++x) {
            line[size_t(x) * 3] = char((row[x] >> 16) & 0xFF);
            line[size_t(x) * 3 + 1] = char((row[x] >> 8) & 0xFF);
            line[size_t(x) * 3 + 2] = char(row[x] & 0xFF);
        }
        out.write(line.data(), std::streamsize(line.size()));
    }
}
