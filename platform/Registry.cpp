/*
 * Keeps a registry-like store of keys and values in one text file for each supported root. Reads
 * take no lock and parse the whole file afresh, so they see what other processes have written.
 * Writes go through modify, which holds the hive's lock while it loads the file, moves a damaged
 * one aside, applies the change and lets save replace the file. An open key is remembered as a
 * path, not as loaded data, and must be opened before its values can be reached.
 */
#include "Registry.h"

#include "FdIo.h"
#include "HexDigit.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Type decides which field counts, Text for rdString and Number for rdInteger; save writes only
// that one.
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

// Folds A to Z only, whatever the locale. Bytes of UTF-8 letters stay as they are, so names that
// differ in the case of such a letter are different names.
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

// Rebuilds the path from its non-empty parts, so leading, trailing and doubled separators vanish:
// /Software//App/ becomes Software\App. find_key compares whole texts and relies on this form.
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

// Bytes that would break the line format are written as %XX; ";" as well, since a line starting with it is
// a comment.
String escape(const String& s)
{
    // The text a=b is stored as a%3Db. Escaping '%' itself is what lets unescape restore the text
    // exactly.
    static const char* hex = "0123456789ABCDEF";
    String out;
    for (unsigned char c : s) {
        if (c < 0x20 || c == '%' || c == '=' || c == '[' || c == ']' || c == ';') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
String unescape(const String& s)
{
    String out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A '%' without two hex digits after it is kept as it stands: 50% stays 50%.
        if (s[i] == '%' && i + 2 < s.size() && Hex_Digit(s[i + 1]) >= 0 && Hex_Digit(s[i + 2]) >= 0) {
            out += static_cast<char>(Hex_Digit(s[i + 1]) * 16 + Hex_Digit(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

enum class LoadState
{
    Missing,   // no file yet: an empty store
    Read,      // every line was understood
    Partial,   // lines were skipped (damaged, comments): a rewrite would lose them
    Unreadable // the file is there but its bytes cannot be had
};

// Declared ahead because load merges repeated keys and values with them.
RegKey* find_key(Hive& hive, const String& path);
RegValue* find_value(RegKey& key, const String& name);

Hive load(const String& file, LoadState* state = nullptr)
{
    Hive hive;
    LoadState st = LoadState::Read;
    String all;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        st = errno == ENOENT ? LoadState::Missing : LoadState::Unreadable;
    } else {
        char buf[16384];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                st = LoadState::Unreadable;
                break;
            }
            if (n == 0)
                break;
            all.append(buf, size_t(n));
        }
        ::close(fd);
    }
    if (state)
        *state = st;
    // After a failed read the bytes that did arrive are dropped, not parsed. The caller gets an
    // empty hive, as for a missing file, and only state tells the two apart.
    if (st != LoadState::Read)
        return hive;
    std::istringstream in(all);
    String line;
    RegKey* current = nullptr;
    auto skipped = [&] {
        if (state)
            *state = LoadState::Partial;
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        if (line[0] == ';') {
            skipped();
            continue;
        }
        if (line[0] == '[' && line.back() == ']') {
            // A key written twice is one key: its values come together.
            const String path = normalise_key(unescape(line.substr(1, line.size() - 2)));
            // current points into the vector, which push_back may move, so it is set again at each
            // key line.
            current = find_key(hive, path);
            if (!current) {
                hive.push_back(RegKey{path, {}});
                current = &hive.back();
            }
            continue;
        }
        size_t eq = line.find('=');
        if (!current || eq == String::npos) {
            skipped(); // a damaged line is dropped, the rest of the store stays usable
            continue;
        }
        RegValue v;
        v.Name = unescape(line.substr(0, eq));
        String data = line.substr(eq + 1);
        if (data.rfind("dword:", 0) == 0) {
            v.Type = rdInteger;
            // Decimal, wrapped into 32 bits: 4294967295 becomes -1 and is written back as -1.
            v.Number = static_cast<int32_t>(std::strtoll(data.c_str() + 6, nullptr, 10));
        } else if (data.rfind("sz:", 0) == 0) {
            v.Text = unescape(data.substr(3));
        } else {
            skipped();
            continue;
        }
        // A name that appears twice keeps the last value read, and is written back once.
        if (RegValue* old = find_value(*current, v.Name))
            *old = std::move(v);
        else
            current->Values.push_back(std::move(v));
    }
    return hive;
}

// Puts a store that cannot be read (or not wholly) beside itself with a time stamp, so that the write about
// to replace it loses nothing that a person could still recover. False when it cannot be moved away.
bool keep_aside(const String& file, const char* why)
{
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    String aside = file + "." + stamp + ".unreadable";
    // A second file put aside within the same second gets -1, -2 and so on after the stamp.
    for (int i = 1; ::access(aside.c_str(), F_OK) == 0 && i < 1000; ++i)
        aside = file + "." + stamp + "-" + std::to_string(i) + ".unreadable";
    if (std::rename(file.c_str(), aside.c_str()) != 0) {
        std::fprintf(stderr, "settings: %s is %s and cannot be moved aside; the change is not written\n",
                     file.c_str(), why);
        return false;
    }
    std::fprintf(stderr, "settings: %s was %s; kept as %s, a new one is started\n", file.c_str(), why,
                 aside.c_str());
    return true;
}

// Writers hold the lock while their temporary file exists, so under the lock any temporary file of this
// hive is left over from a writer that died.
void remove_stale_temporaries(const String& file)
{
    // Call only with the hive's lock held; otherwise this could delete the file another writer is
    // just filling.
    const std::filesystem::path p(file);
    const String prefix = p.filename().string() + ".tmp.";
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(p.parent_path(), ec))
        if (e.path().filename().string().rfind(prefix, 0) == 0)
            std::filesystem::remove(e.path(), ec);
}

// Writes the whole hive to a temporary file in the store's own folder and renames it over the
// store. The rename swaps the files in one step, so a reader without the lock sees the old store
// or the new one, not a half-written one.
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
    // The data has to reach the disk before the rename, else a crash could leave the store's name
    // on an empty or cut file.
    bool ok = Fd_Write_All(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    // close stands first in the expression so that it runs after a failed write too.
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
    // The lock sits on a separate .lock file because save replaces the store: a lock on the old
    // file would not stop a writer that opens the new one. flock ties the lock to this one open
    // call, so two threads of one process keep each other out as well.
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
        // Closing releases the lock. The .lock file stays, since removing it could leave two
        // writers locking different files.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    HiveLock(const HiveLock&) = delete;
    HiveLock& operator=(const HiveLock&) = delete;

private:
    int m_fd = -1;
};

// The pointer is good only until a key is added to the hive or removed from it.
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
    // A copy, as the hive it was found in ends with this function.
    return *v;
}

// Runs one read-modify-write cycle. key must already be normalised; change gets that key, newly
// added when it was missing, and returns false to skip the save.
template <class F> bool modify(HKEY root, const String& key, F change)
{
    const String file = Reg_Store_File(root);
    if (file.empty())
        return false;
    HiveLock lock(file);
    remove_stale_temporaries(file);
    LoadState state;
    // Loaded under the lock, so that no other writer's change can come between this read and the
    // save.
    Hive hive = load(file, &state);
    // The hive is already in memory when the file is moved: a partly read store is written back
    // with the lines that were understood, an unreadable one starts empty.
    if (state == LoadState::Unreadable && !keep_aside(file, "unreadable"))
        return false;
    if (state == LoadState::Partial && !keep_aside(file, "partly unreadable"))
        return false;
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

// The first absolute path among XDG_CONFIG_HOME, HOME and the user's password entry wins; a
// relative one is passed over. With only HOME=/home/user set the result is
// /home/user/.config/Pelworth/. It is either empty or ends in '/', so a file name can be appended.
String Reg_Store_Folder()
{
    String base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/')
        base = x;
    else if (const char* h = std::getenv("HOME"); h && *h == '/')
        base = String(h) + "/.config";
    else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir == '/')
        base = String(pw->pw_dir) + "/.config"; // never a folder that every user shares
    if (base.empty())
        return String(); // no home at all: no store rather than one in a shared place
    if (base.back() != '/')
        base += '/';
    return base + "Pelworth/";
}

// An empty result means this root has no store: modify then refuses, and load finds no file and
// gives an empty hive.
String Reg_Store_File(HKEY root)
{
    if (Reg_Store_Folder().empty())
        return String();
    if (root == HKEY_CURRENT_USER)
        return Reg_Store_Folder() + "HKCU.ini";
    if (root == HKEY_LOCAL_MACHINE)
        return Reg_Store_Folder() + "HKLM.ini";
    return String();
}

// On failure the key that was open before stays open, with its mode.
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
    // The change does nothing by itself: modify adds the missing key, and the save makes it last
    // even without values.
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
    // Makes the writing methods and DeleteValue refuse until OpenKey opens a key again.
    m_read_only = true;
    return true;
}

bool TRegistry::KeyExists(const String& key) const
{
    const String path = lower(normalise_key(key));
    // The empty path is the root itself, which exists even before its file is first written.
    if (path.empty())
        return !Reg_Store_File(RootKey).empty();
    Hive hive = load(Reg_Store_File(RootKey));
    for (const RegKey& k : hive) {
        String p = lower(k.Path);
        // The added '\' keeps a part of a name from matching: with only Software\App stored,
        // Software exists and Soft does not.
        if (p == path || p.rfind(path + '\\', 0) == 0)
            return true; // a key exists when it or one of its subkeys was created
    }
    return false;
}

const String& TRegistry::CurrentPath() const
{
    // Returned by reference, so the empty text has to outlive the call.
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

// Names come in file order and as they were written. The list is empty for a key that exists only
// through its subkeys.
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

// An integer comes back as decimal text. A missing value and a stored empty text look alike here;
// ValueExists tells them apart.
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
    // There is no conversion the other way: a string value 42 gives nullopt.
    if (!v || v->Type != rdInteger)
        return std::nullopt;
    return v->Number;
}

bool TRegistry::WriteString(const String& name, const String& value)
{
    if (!m_key || m_read_only)
        return false;
    // The references captured here hold because modify runs the lambda before it returns. The
    // search ignores case, so an existing value keeps the spelling of its name, and an integer
    // turns into a string.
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
                // The loop must end here, as erase invalidates the iterator. One match is enough,
                // since load merges names that differ only in case.
                k.Values.erase(it);
                return true;
            }
        return false;
    });
}
