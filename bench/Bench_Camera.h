// Camera-like photos for the benchmarks that stand for a customer's work: a scene with detail at every scale
// (1/f value noise in light and colour, objects with hard edges, fine texture), lens falloff and sensor
// noise, saved as a JPEG the way a camera writes it: an Exif block first, with make, model, dates, exposure
// and a 160 x 120 thumbnail, and no JFIF block. Single-colour pictures code and decode far faster than
// photos and make a benchmark read better than the customer's work.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "VCL_JpegTurbo.h"
#include "_xGraphics.h"

namespace bench_camera {

inline uint32_t mix(uint32_t v)
{
    v ^= v >> 16;
    v *= 0x7feb352du;
    v ^= v >> 15;
    v *= 0x846ca68bu;
    v ^= v >> 16;
    return v;
}

// One octave of value noise: a lattice of random values every Cell pixels, bilinear between them.
struct Octave
{
    int cell;
    float amp;
    int gw, gh;
    std::vector<float> grid;
    Octave(int Cell, float Amp, int W, int H, uint32_t Seed) : cell(Cell), amp(Amp)
    {
        gw = W / Cell + 2;
        gh = H / Cell + 2;
        grid.resize(size_t(gw) * gh);
        for (size_t i = 0; i < grid.size(); ++i)
            grid[i] = float(mix(uint32_t(i) * 2654435761u ^ Seed) & 0xFFFF) / 65535.0f - 0.5f;
    }
    float at(int x, int y) const
    {
        const int gx = x / cell, gy = y / cell;
        const float fx = float(x % cell) / cell, fy = float(y % cell) / cell;
        const float* r0 = &grid[size_t(gy) * gw + gx];
        const float* r1 = r0 + gw;
        return amp * ((r0[0] * (1 - fx) + r0[1] * fx) * (1 - fy) + (r1[0] * (1 - fx) + r1[1] * fx) * fy);
    }
};

} // namespace bench_camera

// A W x H 32-bit photo; Seed makes each one its own scene. Rows are made on a few threads.
inline TBitmap* Bench_Camera_Photo(int W, int H, uint32_t Seed)
{
    using namespace bench_camera;
    TBitmap* b = nullptr;
    Bmp_New_Size(b, W, H);
    const std::vector<Octave> light = {
        {W / 6 + 1, 0.9f, W, H, Seed * 7 + 1}, {W / 24 + 1, 0.5f, W, H, Seed * 7 + 2},
        {64, 0.25f, W, H, Seed * 7 + 3},       {16, 0.14f, W, H, Seed * 7 + 4},
        {4, 0.08f, W, H, Seed * 7 + 5},        {2, 0.05f, W, H, Seed * 7 + 6}};
    const Octave tint_r(W / 5 + 1, 1.0f, W, H, Seed * 13 + 1), tint_b(W / 7 + 1, 1.0f, W, H, Seed * 13 + 2),
        fine_c(8, 1.0f, W, H, Seed * 13 + 3);
    // Objects: discs and boxes of their own colour and texture, with hard edges.
    struct Shape
    {
        int x0, y0, x1, y1;
        bool disc;
        float r, g, b;
    };
    std::vector<Shape> shapes;
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t h = mix(Seed * 977 + i);
        const int cx = int(h % uint32_t(W)), cy = int(mix(h) % uint32_t(H));
        const int rw = W / 80 + int(mix(h + 1) % uint32_t(W / 14)),
                  rh = H / 80 + int(mix(h + 2) % uint32_t(H / 14));
        shapes.push_back({cx - rw, cy - rh, cx + rw, cy + rh, (h & 1) != 0, float(mix(h + 3) & 255),
                          float(mix(h + 4) & 255), float(mix(h + 5) & 255)});
    }
    std::vector<uint32_t*> lines(static_cast<size_t>(H));
    for (int y = 0; y < H; ++y)
        lines[size_t(y)] = reinterpret_cast<uint32_t*>(b->ScanLine(y));
    const auto rows = [&](int y0, int y1) {
        uint32_t rng = mix(Seed ^ uint32_t(y0 * 31 + 7));
        for (int y = y0; y < y1; ++y) {
            uint32_t* row = lines[size_t(y)];
            const float dy = (y - H / 2.0f) / H;
            for (int x = 0; x < W; ++x) {
                float l = 0.5f;
                for (const Octave& o : light)
                    l += o.at(x, y);
                const float dx = (x - W / 2.0f) / W;
                const float falloff = 1.0f - 0.7f * (dx * dx + dy * dy);
                float r = 255 * l * (0.9f + 0.4f * tint_r.at(x, y)), g = 255 * l,
                      bl = 255 * l * (0.9f + 0.4f * tint_b.at(x, y));
                for (const Shape& s : shapes) {
                    if (x < s.x0 || x >= s.x1 || y < s.y0 || y >= s.y1)
                        continue;
                    if (s.disc) {
                        const float u = (2.0f * (x - s.x0) / (s.x1 - s.x0) - 1),
                                    v = (2.0f * (y - s.y0) / (s.y1 - s.y0) - 1);
                        if (u * u + v * v > 1)
                            continue;
                    }
                    const float t = 0.75f + 0.5f * fine_c.at(x, y) + light[3].at(x, y);
                    r = s.r * t;
                    g = s.g * t;
                    bl = s.b * t;
                }
                rng = rng * 1664525u + 1013904223u;
                const float n = float(int(rng >> 28) - 8) * 0.6f;
                row[x] = 0xFF000000u | uint32_t(std::clamp(int(r * falloff + n), 0, 255)) << 16 |
                         uint32_t(std::clamp(int(g * falloff + n), 0, 255)) << 8 |
                         uint32_t(std::clamp(int(bl * falloff + n), 0, 255));
            }
        }
    };
    const int threads = 4;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(rows, H * t / threads, H * (t + 1) / threads);
    for (auto& t : pool)
        t.join();
    return b;
}

namespace bench_camera {

inline std::string read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A little-endian TIFF block as a camera writes it: IFD0 (make, model, orientation, resolution, software,
// date, the Exif pointer), the Exif IFD (exposure, aperture, ISO, dates, focal length, pixel size) and IFD1
// with the thumbnail.
inline std::string exif_block(int W, int H, uint32_t Seed, const std::string& Thumb)
{
    struct Entry
    {
        uint16_t tag, type;
        uint32_t count;
        std::string data; // the value's bytes; up to 4 stay in the entry
        uint32_t value;   // for an entry whose value is a number in the entry
    };
    char date[20];
    std::snprintf(date, sizeof date, "2024:%02u:%02u %02u:%02u:%02u", 1 + Seed % 12, 1 + Seed % 28, Seed % 24,
                  Seed % 60, (Seed * 7) % 60);
    const std::string date_z(date, 20);
    const auto rational = [](uint32_t n, uint32_t d) {
        std::string s(8, '\0');
        for (int i = 0; i < 4; ++i) {
            s[size_t(i)] = char(n >> (8 * i));
            s[size_t(4 + i)] = char(d >> (8 * i));
        }
        return s;
    };
    std::string out = std::string("II*\0\x08\0\0\0", 8);
    const auto put16 = [&](std::string& s, uint32_t v) {
        s += char(v & 0xFF);
        s += char((v >> 8) & 0xFF);
    };
    const auto put32 = [&](std::string& s, uint32_t v) {
        put16(s, v & 0xFFFF);
        put16(s, v >> 16);
    };
    // Writes one IFD at the end of out, its values after it; next is patched by the caller.
    const auto ifd = [&](std::vector<Entry> entries, size_t& next_at, std::vector<size_t>* value_at) {
        const size_t at = out.size();
        const size_t data_at = at + 2 + entries.size() * 12 + 4;
        std::string table, data;
        put16(table, uint32_t(entries.size()));
        for (const Entry& e : entries) {
            put16(table, e.tag);
            put16(table, e.type);
            put32(table, e.count);
            if (e.data.empty()) {
                if (value_at)
                    value_at->push_back(at + table.size());
                put32(table, e.value);
            } else if (e.data.size() <= 4) {
                table += e.data + std::string(4 - e.data.size(), '\0');
            } else {
                put32(table, uint32_t(data_at + data.size()));
                data += e.data;
                if (data.size() & 1)
                    data += '\0';
            }
        }
        next_at = at + table.size();
        put32(table, 0);
        out += table + data;
    };
    const auto set32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + size_t(i)] = char(v >> (8 * i));
    };
    size_t next0 = 0, next_exif = 0, next1 = 0;
    std::vector<size_t> values0;
    ifd({{0x010F, 2, 10, std::string("QN Optics\0", 10), 0},
         {0x0110, 2, 8, std::string("QN-12MP\0", 8), 0},
         {0x0112, 3, 1, {}, 1},
         {0x011A, 5, 1, rational(72, 1), 0},
         {0x011B, 5, 1, rational(72, 1), 0},
         {0x0128, 3, 1, {}, 2},
         {0x0131, 2, 12, std::string("Firmware 1.2", 11) + '\0', 0},
         {0x0132, 2, 20, date_z, 0},
         {0x0213, 3, 1, {}, 2},
         {0x8769, 4, 1, {}, 0}},
        next0, &values0);
    set32(values0.back(), uint32_t(out.size()));
    ifd({{0x829A, 5, 1, rational(1, 60 + Seed % 200), 0},
         {0x829D, 5, 1, rational(28 + Seed % 40, 10), 0},
         {0x8827, 3, 1, {}, 100u << (Seed % 4)},
         {0x9000, 7, 4, "0231", 0},
         {0x9003, 2, 20, date_z, 0},
         {0x9004, 2, 20, date_z, 0},
         {0x9209, 3, 1, {}, 16},
         {0x920A, 5, 1, rational(240 + Seed % 500, 10), 0},
         {0xA001, 3, 1, {}, 1},
         {0xA002, 4, 1, {}, uint32_t(W)},
         {0xA003, 4, 1, {}, uint32_t(H)}},
        next_exif, nullptr);
    set32(next0, uint32_t(out.size()));
    std::vector<size_t> values1;
    ifd({{0x0103, 3, 1, {}, 6}, {0x0201, 4, 1, {}, 0}, {0x0202, 4, 1, {}, uint32_t(Thumb.size())}}, next1,
        &values1);
    set32(values1[1], uint32_t(out.size()));
    out += Thumb;
    return out;
}

} // namespace bench_camera

// Saves Photo at File as a camera writes it (quality 92, Exif with a thumbnail in place of JFIF). False when
// the file cannot be written.
inline bool Bench_Camera_Save(TBitmap* Photo, const std::string& File, uint32_t Seed)
{
    using namespace bench_camera;
    TBitmap thumb;
    Bmp_Resample(Photo, &thumb, 160, 120, 0, 1);
    const std::string thumb_file = File + ".thumb.jpg";
    if (!Jpg_Save(&thumb, thumb_file, 80) || !Jpg_Save(Photo, File, 92))
        return false;
    const std::string t = read_all(thumb_file), j = read_all(File);
    std::remove(thumb_file.c_str());
    if (j.size() < 4 || t.empty())
        return false;
    size_t body = 2;
    if (uint8_t(j[2]) == 0xFF && uint8_t(j[3]) == 0xE0) // JFIF: a camera writes none
        body = 4 + (size_t(uint8_t(j[4])) << 8 | uint8_t(j[5]));
    const std::string tiff = exif_block(Photo->Width(), Photo->Height(), Seed, t);
    const size_t len = 2 + 6 + tiff.size();
    if (len > 0xFFFF)
        return false;
    std::string app1 = "\xFF\xE1";
    app1 += char(len >> 8);
    app1 += char(len & 0xFF);
    app1 += std::string("Exif\0\0", 6) + tiff;
    std::ofstream out(File, std::ios::binary | std::ios::trunc);
    out << j.substr(0, 2) << app1 << j.substr(body);
    return bool(out);
}
