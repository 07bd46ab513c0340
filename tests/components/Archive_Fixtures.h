// Archives made in the tests with libarchive's writer.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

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

} // namespace archfix
