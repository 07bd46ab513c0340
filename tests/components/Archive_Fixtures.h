// Archives made in the tests with libarchive's writer.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/types.h>
#include <vector>

namespace archfix {

struct Entry
{
    Entry(std::string n, std::string d, mode_t t = AE_IFREG, std::string l = {})
        : name(std::move(n)), data(std::move(d)), type(t), link(std::move(l))
    {
    }
    std::string name;
    std::string data;
    mode_t type;
    std::string link; // not empty: a symbolic link to this target
};

// A 7z archive of the entries (mode 0755), packed with libarchive's default coder or the one named; the
// file's name.
inline std::string make_7z(const std::string& file, const std::vector<Entry>& entries,
                           const char* compression = nullptr)
{
    archive* a = archive_write_new();
    archive_write_set_format_7zip(a);
    if (compression)
        archive_write_set_format_option(a, "7zip", "compression", compression);
    EXPECT_EQ(archive_write_open_filename(a, file.c_str()), ARCHIVE_OK);
    for (const Entry& e : entries) {
        archive_entry* en = archive_entry_new();
        archive_entry_set_pathname(en, e.name.c_str());
        archive_entry_set_filetype(en, e.type);
        archive_entry_set_perm(en, 0755);
        archive_entry_set_size(en, la_int64_t(e.data.size()));
        if (!e.link.empty())
            archive_entry_set_symlink(en, e.link.c_str());
        archive_write_header(a, en);
        if (!e.data.empty())
            archive_write_data(a, e.data.data(), e.data.size());
        archive_entry_free(en);
    }
    archive_write_close(a);
    archive_write_free(a);
    return file;
}

// A folder's names, kinds, link targets and contents, sorted: a folder byte-equal to another has the same
// listing. Contents longer than Shown bytes stand as their size.
inline std::vector<std::string> listing(const std::filesystem::path& dir, size_t shown = std::string::npos)
{
    namespace fs = std::filesystem;
    std::vector<std::string> out;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), dir).string();
        const fs::file_status s = it->symlink_status();
        if (fs::is_symlink(s)) {
            out.push_back(rel + " -> " + fs::read_symlink(it->path()).string());
        } else if (fs::is_directory(s)) {
            out.push_back(rel + "/");
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            out.push_back(rel + "=" + (data.size() <= shown ? data : std::to_string(data.size()) + " bytes"));
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// ---- 7z headers written by hand ----

// Width bytes of Value at At, least significant first.
inline void put_le(std::string& bytes, size_t at, uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes[at + size_t(i)] = char((value >> (8 * i)) & 0xFF);
}

inline uint32_t crc_of(const std::string& bytes, size_t at, size_t n)
{
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + at), uInt(n)));
}

// A number as 7z headers write it: the first byte's high bits say how many bytes follow.
inline std::string number_7z(uint64_t v)
{
    int extra = 0;
    while (extra < 8 && v >= uint64_t(1) << (7 * (extra + 1)))
        ++extra;
    std::string out(1, char(((0xFF00 >> extra) & 0xFF) | (extra < 8 ? v >> (8 * extra) : 0)));
    for (int i = 0; i < extra; ++i)
        out += char((v >> (8 * i)) & 0xFF);
    return out;
}

} // namespace archfix
