// Everything under a folder, for "left as it was, byte for byte": each path with its kind, mode and
// content (a link's target).
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>

// Walks the tree without following links to folders. The root itself gets no entry, and a root
// that cannot be opened gives an empty map.
inline std::map<std::string, std::string> Folder_Snapshot(const std::filesystem::path& root)
{
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        struct stat st;
        if (::lstat(it->path().c_str(), &st) != 0)
            continue;
        // The decimal mode carries kind and permissions together: a regular file of mode 0644
        // holding "abc" becomes "33188:abc", a folder of mode 0755 just "16877:".
        std::string v = std::to_string(st.st_mode) + ":";
        if (S_ISREG(st.st_mode)) {
            std::ifstream f(it->path(), std::ios::binary);
            std::ostringstream s;
            s << f.rdbuf();
            v += s.str();
        } else if (S_ISLNK(st.st_mode)) {
            v += std::filesystem::read_symlink(it->path(), ec).string();
        }
        out[std::filesystem::relative(it->path(), root, ec).string()] = v;
    }
    return out;
}

inline void Write_File(const std::filesystem::path& p, const std::string& data, mode_t mode = 0644)
{
    std::filesystem::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the data is written before the
    // chmod, which sets the exact mode whatever the umask.
    std::ofstream(p, std::ios::binary | std::ios::trunc) << data;
    ::chmod(p.c_str(), mode);
}

// A file that cannot be opened reads as empty, just like an empty one.
inline std::string Read_File(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}
