// What the good archives of the corpus hold (tests/foundation/corpus/good, tests/components/corpus/good),
// made here so that a test can compare every unpacked byte. The archives themselves are made by other
// writers than libarchive and kept as files; how each was made is written beside its table below.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corpus {

// A small generator of its own, so that the bytes are the same with every standard library.
inline uint32_t next(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

inline std::string text(int lines, const std::string& what)
{
    std::string out;
    for (int i = 0; i < lines; ++i)
        out += what + " line " + std::to_string(i) + ": the background remover reads its model from here\n";
    return out;
}

// Machine code as the x86 filter sees it: runs of ordinary bytes with a call (E8) or jump (E9) and a
// 32-bit relative address every few bytes, to a small set of targets.
inline std::string code(size_t n, uint32_t seed)
{
    std::string out;
    out.reserve(n);
    while (out.size() < n) {
        const uint32_t r = next(seed);
        for (uint32_t k = r % 12; k > 0 && out.size() < n; --k)
            out += char(0x40 + next(seed) % 0x30); // no E8/E9 among them
        if (out.size() + 5 > n)
            break;
        out += char(r & 0x100 ? 0xE8 : 0xE9);
        const uint32_t target = (r >> 12) % 64 * 0x400 - uint32_t(out.size());
        for (int b = 0; b < 4; ++b)
            out += char((target >> (8 * b)) & 0xFF);
    }
    out.resize(n, '\x90');
    return out;
}

// Bytes no coder packs.
inline std::string noise(size_t n, uint32_t seed)
{
    std::string out(n, '\0');
    for (char& c : out)
        c = char(next(seed) & 0xFF);
    return out;
}

using Entries = std::vector<std::pair<std::string, std::string>>;

// x86-lzma2-folders.7z: the files below written into a folder and packed by p7zip 16.02 with
//   7z a -t7z -m0=BCJ -m1=LZMA2:d=1m -ms=2f -mhc=on x86-lzma2-folders.7z rmbg models docs
// (the x86 filter and LZMA2 on every file, two files to a solid block: three folders; the header packed).
inline Entries package_7z()
{
    return {{"rmbg", code(96 * 1024, 7)},
            {"models/m.onnx", noise(24 * 1024, 11)},
            {"models/labels.txt", text(300, "label")},
            {"docs/readme.txt", text(120, "readme")},
            {"docs/lib/helper.so", code(40 * 1024, 13)}};
}

// deflate-lzma.zip: written by Python's zipfile with the names in folders, unpacked flat:
//   readme.txt deflated, tool.bin and m.onnx LZMA (the LZMA entries with an end mark, as Python writes).
inline Entries package_zip()
{
    return {{"docs/readme.txt", text(200, "zip readme")},
            {"bin/tool.bin", code(48 * 1024, 17)},
            {"models/m.onnx", noise(16 * 1024, 19)}};
}

} // namespace corpus
