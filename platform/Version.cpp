#include "Version.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The running program's marker: Version_Marker.cpp's, unless the program defines its own.
extern "C" const char qn_version_marker[];

namespace {

// The words and the two texts after the tag fit here.
constexpr size_t Marker_Text_Max = 200;

std::string tag()
{
    std::string t = ":sdroWnoisreVnQ\x01";
    std::reverse(t.begin(), t.end());
    return t;
}

// "Name=text;" at the front of s: the text, and s moved past it; false when s does not start so.
bool field(std::string_view& s, std::string_view name, String& text)
{
    if (s.substr(0, name.size()) != name || s.substr(name.size(), 1) != "=")
        return false;
    const size_t end = s.find(';', name.size() + 1);
    if (end == std::string_view::npos || end - name.size() - 1 > 64)
        return false;
    text = String(s.substr(name.size() + 1, end - name.size() - 1));
    s.remove_prefix(end + 1);
    return true;
}

bool parse(std::string_view s, TVersionWords& out)
{
    uint32_t w[4] = {};
    size_t i = 0;
    for (int k = 0; k < 4; ++k) {
        size_t digits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9' && digits < 5) {
            w[k] = w[k] * 10 + static_cast<uint32_t>(s[i] - '0');
            ++i, ++digits;
        }
        if (digits == 0 || w[k] > 0xFFFF || i >= s.size() || s[i] != (k < 3 ? '.' : ';'))
            return false;
        ++i;
    }
    out = TVersionWords{};
    out.Major = static_cast<uint16_t>(w[0]);
    out.Minor = static_cast<uint16_t>(w[1]);
    out.Release = static_cast<uint16_t>(w[2]);
    out.Build = static_cast<uint16_t>(w[3]);
    s.remove_prefix(i);
    field(s, "FileDescription", out.Description);
    field(s, "ProductName", out.Product);
    return true;
}

// The running program's own marker, read from memory: the same bytes its file holds (a file that is being
// run cannot be written to, only replaced by another), without reading the tens of megabytes before them.
// Read through a volatile pointer, so that the compiler's copy of the text is never used instead.
bool running_program_words(TVersionWords& out)
{
    const volatile char* m = qn_version_marker;
    std::string text;
    for (size_t i = 0; m[i] != '\0' && i < 256; ++i)
        text += m[i];
    const std::string t = tag();
    return text.compare(0, t.size(), t) == 0 && parse(std::string_view(text).substr(t.size()), out);
}

} // namespace

bool Ver_Read_File(const String& file_name, TVersionWords& out)
{
    struct stat st
    {
    };
    if (::stat(file_name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (1LL << 30))
        return false;
    struct stat self
    {
    };
    if (::stat("/proc/self/exe", &self) == 0 && self.st_dev == st.st_dev && self.st_ino == st.st_ino &&
        running_program_words(out))
        return true;
    FILE* f = std::fopen(file_name.c_str(), "rb");
    if (!f)
        return false;
    const std::string t = tag();
    constexpr size_t chunk = 1 << 20;
    const size_t keep = t.size() + Marker_Text_Max; // the tag and its words may straddle two chunks
    std::vector<char> buf;
    bool found = false;
    while (!found) {
        size_t old = buf.size();
        buf.resize(old + chunk);
        size_t n = std::fread(buf.data() + old, 1, chunk, f);
        buf.resize(old + n);
        std::string_view view(buf.data(), buf.size());
        for (size_t p = view.find(t); p != std::string_view::npos; p = view.find(t, p + 1))
            if (parse(view.substr(p + t.size(), Marker_Text_Max), out)) {
                found = true;
                break;
            }
        if (n < chunk)
            break;
        if (buf.size() > keep)
            buf.erase(buf.begin(), buf.end() - static_cast<std::ptrdiff_t>(keep));
    }
    std::fclose(f);
    return found;
}

String Ver_Module_Path()
{
    char path[4096];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return String();
    return String(path, static_cast<size_t>(n));
}
