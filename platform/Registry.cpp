#include "Registry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace {

struct RegValue
{
    String Name;
    TRegDataType Type = rdString;
    String Text;
    int32_t Number = 0;
};
struct RegKey
{
    String Path; // normalised, original case
    std::vector<RegValue> Values;
};
using Hive = std::vector<RegKey>;

String lower(String s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}
bool same(const String& a, const String& b)
{
    return a.size() == b.size() && lower(a) == lower(b);
}

String normalise_key(const String& key)
{
    String out, part;
    auto flush = [&] {
        if (part.empty())
            return;
        if (!out.empty())
            out += '\\';
        out += part;
        part.clear();
    };
    for (char c : key) {
        if (c == '\\' || c == '/')
            flush();
        else
            part += c;
    }
    flush();
    return out;
}

// Bytes that would break the line format are written as %XX.
String escape(const String& s)
{
    static const char* hex = "0123456789ABCDEF";
    String out;
    for (unsigned char c : s) {
        if (c < 0x20 || c == '%' || c == '=' || c == '[' || c == ']') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
int hexval(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
String unescape(const String& s)
{
    String out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hexval(s[i + 1]) >= 0 && hexval(s[i + 2]) >= 0) {
            out += static_cast<char>(hexval(s[i + 1]) * 16 + hexval(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

Hive load(const String& file)
{
    Hive hive;
    std::ifstream in(file, std::ios::binary);
    String line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[' && line.back() == ']') {
            hive.push_back(RegKey{normalise_key(unescape(line.substr(1, line.size() - 2))), {}});
            continue;
        }
        size_t eq = line.find('=');
        if (hive.empty() || eq == String::npos)
            continue; // a damaged line is dropped, the rest of the store stays usable
        RegValue v;
        v.Name = unescape(line.substr(0, eq));
        String data = line.substr(eq + 1);
        if (data.rfind("dword:", 0) == 0) {
            v.Type = rdInteger;
            v.Number = static_cast<int32_t>(std::strtoll(data.c_str() + 6, nullptr, 10));
        } else if (data.rfind("sz:", 0) == 0) {
            v.Text = unescape(data.substr(3));
        } else {
            continue;
        }
        hive.back().Values.push_back(std::move(v));
    }
    return hive;
}

bool save(const String& file, const Hive& hive)
{
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
    std::ostringstream out;
    for (const RegKey& k : hive) {
        out << '[' << escape(k.Path) << "]\n";
        for (const RegValue& v : k.Values) {
            out << escape(v.Name) << '=';
            if (v.Type == rdInteger)
                out << "dword:" << v.Number << '\n';
            else
                out << "sz:" << escape(v.Text) << '\n';
        }
        out << '\n';
    }
    const String text = out.str();
    const String tmp = file + ".tmp." + std::to_string(getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    bool ok = done == text.size() && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || std::rename(tmp.c_str(), file.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

// Serialises read-modify-write cycles of one hive between threads and processes.
class HiveLock
{
public:
    explicit HiveLock(const String& file)
    {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
        m_fd = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~HiveLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    HiveLock(const HiveLock&) = delete;
    HiveLock& operator=(const HiveLock&) = delete;

private:
    int m_fd = -1;
};

RegKey* find_key(Hive& hive, const String& path)
{
    for (RegKey& k : hive)
        if (same(k.Path, path))
            return &k;
    return nullptr;
}
RegValue* find_value(RegKey& key, const String& name)
{
    for (RegValue& v : key.Values)
        if (same(v.Name, name))
            return &v;
    return nullptr;
}

// The value of the current key, read from a fresh copy of the hive.
std::optional<RegValue> read_value(HKEY root, const std::optional<String>& key, const String& name)
{
    if (!key)
        return std::nullopt;
    Hive hive = load(Reg_Store_File(root));
    RegKey* k = find_key(hive, *key);
    if (!k)
        return std::nullopt;
    RegValue* v = find_value(*k, name);
    if (!v)
        return std::nullopt;
    return *v;
}

template <class F> bool modify(HKEY root, const String& key, F change)
{
    const String file = Reg_Store_File(root);
    if (file.empty())
        return false;
    HiveLock lock(file);
    Hive hive = load(file);
    RegKey* k = find_key(hive, key);
    if (!k) {
        hive.push_back(RegKey{key, {}});
        k = &hive.back();
    }
    if (!change(*k))
        return false;
    return save(file, hive);
}

} // namespace

String Reg_Store_Folder()
{
    String base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/')
        base = x;
    else if (const char* h = std::getenv("HOME"); h && *h)
        base = String(h) + "/.config";
    else
        base = "/tmp";
    if (base.back() != '/')
        base += '/';
    return base + "Pelworth/";
}

String Reg_Store_File(HKEY root)
{
    if (root == HKEY_CURRENT_USER)
        return Reg_Store_Folder() + "HKCU.ini";
    if (root == HKEY_LOCAL_MACHINE)
        return Reg_Store_Folder() + "HKLM.ini";
    return String();
}

bool TRegistry::OpenKey(const String& key, bool can_create)
{
    const String path = normalise_key(key);
    if (KeyExists(path)) {
        m_key = path;
        m_read_only = false;
        return true;
    }
    if (!can_create || Reg_Store_File(RootKey).empty())
        return false;
    if (!modify(RootKey, path, [](RegKey&) { return true; }))
        return false;
    m_key = path;
    m_read_only = false;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const String& key)
{
    const String path = normalise_key(key);
    if (!KeyExists(path))
        return false;
    m_key = path;
    m_read_only = true;
    return true;
}

bool TRegistry::KeyExists(const String& key) const
{
    const String path = lower(normalise_key(key));
    if (path.empty())
        return !Reg_Store_File(RootKey).empty();
    Hive hive = load(Reg_Store_File(RootKey));
    for (const RegKey& k : hive) {
        String p = lower(k.Path);
        if (p == path || p.rfind(path + '\\', 0) == 0)
            return true; // a key exists when it or one of its subkeys was created
    }
    return false;
}

const String& TRegistry::CurrentPath() const
{
    static const String none;
    return m_key ? *m_key : none;
}

bool TRegistry::ValueExists(const String& name) const
{
    return read_value(RootKey, m_key, name).has_value();
}

TRegDataType TRegistry::GetDataType(const String& name) const
{
    auto v = read_value(RootKey, m_key, name);
    return v ? v->Type : rdUnknown;
}

std::vector<String> TRegistry::GetValueNames() const
{
    std::vector<String> names;
    if (!m_key)
        return names;
    Hive hive = load(Reg_Store_File(RootKey));
    if (RegKey* k = find_key(hive, *m_key))
        for (const RegValue& v : k->Values)
            names.push_back(v.Name);
    return names;
}

String TRegistry::ReadString(const String& name) const
{
    auto v = read_value(RootKey, m_key, name);
    if (!v)
        return String();
    return v->Type == rdInteger ? std::to_string(v->Number) : v->Text;
}

std::optional<int32_t> TRegistry::ReadInteger(const String& name) const
{
    auto v = read_value(RootKey, m_key, name);
    if (!v || v->Type != rdInteger)
        return std::nullopt;
    return v->Number;
}

bool TRegistry::WriteString(const String& name, const String& value)
{
    if (!m_key || m_read_only)
        return false;
    return modify(RootKey, *m_key, [&](RegKey& k) {
        RegValue* v = find_value(k, name);
        if (!v) {
            k.Values.push_back(RegValue{name, rdString, {}, 0});
            v = &k.Values.back();
        }
        v->Type = rdString;
        v->Text = value;
        return true;
    });
}

bool TRegistry::WriteInteger(const String& name, int32_t value)
{
    if (!m_key || m_read_only)
        return false;
    return modify(RootKey, *m_key, [&](RegKey& k) {
        RegValue* v = find_value(k, name);
        if (!v) {
            k.Values.push_back(RegValue{name, rdInteger, {}, 0});
            v = &k.Values.back();
        }
        v->Type = rdInteger;
        v->Text.clear();
        v->Number = value;
        return true;
    });
}

bool TRegistry::DeleteValue(const String& name)
{
    if (!m_key || m_read_only)
        return false;
    return modify(RootKey, *m_key, [&](RegKey& k) {
        for (auto it = k.Values.begin(); it != k.Values.end(); ++it)
            if (same(it->Name, name)) {
                k.Values.erase(it);
                return true;
            }
        return false;
    });
}
