// Quillon_Unpack: unpacks one zip or 7z archive that came from outside into an empty staging folder, under a
// hard limit on its own memory and processor time, confined to that folder, and tells its parent how it goes
// on standard output.
//
// The program that asks for an unpack carries this one inside itself and starts it by exec; nothing else
// runs it. libarchive sizes its tables and decoders from the archive's own fields, and two readers of
// one layout never agree on every field, so instead of predicting what libarchive will ask for, the asking
// happens here, where the limit stands: an allocation past it fails, and the failure is told.
//
//   Quillon_Unpack zip|7z <max total bytes> <max entries> <max ratio> <ratio floor> <memory bytes>
//                  <cpu seconds> <max depth> <parent pid>
//
// The archive is standard input and the staging folder descriptor 3, both opened by the parent: the program
// opens nothing by name outside the folder, and once confined could not. Descriptor 4 is its own bytes,
// which it was started from, and closes. zip entries are unpacked flat
// (folder names are not made), 7z entries as the tree they name, at most <max depth> names deep. Lines on
// standard output, one fact each:
//   total <n>        the sizes the entries announce, summed, before anything is written
//   done <n>         bytes written so far
//   nomem <n>        an allocation of n bytes was refused (the memory limit was reached)
//   fail <cause> <detail>   cause: unreadable, name, depth, link (or a special file), size, entries, write,
//                    start
//   ok               everything is in the staging folder
#include "Unpack_Confine.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

// ---- allocations refused by the limit are told at once, before whatever the caller does with the null ----

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);

namespace {

bool g_told_nomem = false;

// Only write(2) and a buffer on the stack: this runs inside malloc.
void tell_nomem(size_t asked)
{
    if (g_told_nomem)
        return;
    g_told_nomem = true;
    char line[40] = "nomem ";
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + asked % 10);
        asked /= 10;
    } while (asked && n < 23);
    size_t at = 6;
    while (n)
        line[at++] = digits[--n];
    line[at++] = '\n';
    [[maybe_unused]] const ssize_t w = ::write(1, line, at);
}

} // namespace

extern "C" void* malloc(size_t n)
{
    void* p = __libc_malloc(n);
    if (!p && n)
        tell_nomem(n);
    return p;
}

extern "C" void* calloc(size_t n, size_t size)
{
    void* p = __libc_calloc(n, size);
    if (!p && n && size)
        tell_nomem(size > SIZE_MAX / n ? SIZE_MAX : n * size);
    return p;
}

extern "C" void* realloc(void* old, size_t n)
{
    void* p = __libc_realloc(old, n);
    if (!p && n)
        tell_nomem(n);
    return p;
}

namespace {

using String = std::string;

void say(const String& line)
{
    const String text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(1, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

int fail(const char* cause, const String& detail = String())
{
    // A line is one fact: a name with a line break in it stays on it.
    String d = detail;
    std::replace(d.begin(), d.end(), '\n', ' ');
    say(String("fail ") + cause + (d.empty() ? "" : " " + d));
    return 1;
}

struct Limits
{
    int64_t max_total = 0, max_entries = 0, max_ratio = 0, ratio_floor = 0, max_depth = 0;
};

// The archive is read through the descriptor the parent opened, from its start for each pass.
struct Source
{
    int fd = 0;
    std::vector<char> buffer = std::vector<char>(1 << 16);
};

la_ssize_t source_read(archive*, void* data, const void** block)
{
    auto* s = static_cast<Source*>(data);
    for (;;) {
        const ssize_t n = ::read(s->fd, s->buffer.data(), s->buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        *block = s->buffer.data();
        return n;
    }
}

la_int64_t source_seek(archive*, void* data, la_int64_t offset, int whence)
{
    const off_t at = ::lseek(static_cast<Source*>(data)->fd, off_t(offset), whence);
    return at < 0 ? ARCHIVE_FATAL : la_int64_t(at);
}

la_int64_t source_skip(archive* a, void* data, la_int64_t request)
{
    const la_int64_t from = source_seek(a, data, 0, SEEK_CUR);
    if (from < 0)
        return 0;
    const la_int64_t to = source_seek(a, data, request, SEEK_CUR);
    return to < 0 ? 0 : to - from;
}

struct Reader
{
    archive* a = nullptr;
    Source source;
    Reader(int fd, bool zip)
    {
        source.fd = fd;
        a = archive_read_new();
        if (!a)
            return;
        // The seekable zip reader alone: the streaming one, which the plain zip support adds, decodes
        // whatever local headers it meets when the directory is refused. A plain 7z file, no outer filter.
        if (zip)
            archive_read_support_format_zip_seekable(a);
        else
            archive_read_support_format_7zip(a);
        archive_read_set_read_callback(a, source_read);
        archive_read_set_seek_callback(a, source_seek);
        archive_read_set_skip_callback(a, source_skip);
        archive_read_set_callback_data(a, &source);
        // A second pass starts where the first did; a pipe has only the one.
        ::lseek(fd, 0, SEEK_SET);
        if (archive_read_open1(a) != ARCHIVE_OK) {
            archive_read_free(a);
            a = nullptr;
        }
    }
    ~Reader()
    {
        if (a)
            archive_read_free(a);
    }
    String error() const
    {
        const char* e = a ? archive_error_string(a) : nullptr;
        return e ? e : "";
    }
};

String entry_name(archive_entry* e)
{
    const char* p = archive_entry_pathname_utf8(e);
    if (!p)
        p = archive_entry_pathname(e);
    return p ? String(p) : String();
}

// Components split at both separators, since zip writers on other systems use "\".
std::vector<String> components(const String& path)
{
    std::vector<String> out;
    String part;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            out.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    out.push_back(part);
    return out;
}

bool is_absolute(const String& path)
{
    return !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() >= 2 && path[1] == ':'));
}

bool has_dot_dot(const String& path)
{
    for (const String& c : components(path))
        if (c == "..")
            return true;
    return false;
}

// A 7z entry: a relative path of plain names, "." parts dropped; false for anything that could leave.
// (Its depth is held apart, by its own cause.)
bool tree_parts(const String& name, std::vector<String>& parts)
{
    parts.clear();
    if (name.empty() || is_absolute(name) || name.find(':') != String::npos)
        return false;
    for (const String& c : components(name)) {
        if (c == "..")
            return false;
        if (!c.empty() && c != ".")
            parts.push_back(c);
    }
    return !parts.empty();
}

// An archive that unpacks to far more than its own size is a bomb, not a package.
bool ratio_fits(const Limits& l, int64_t unpacked, int64_t packed)
{
    return l.max_ratio <= 0 || unpacked <= l.ratio_floor ||
           unpacked / std::max<int64_t>(packed, 1) <= l.max_ratio;
}

// First pass: every entry is checked and the announced sizes summed before anything is written.
int check_entries(int file, bool zip, const Limits& l, int64_t packed, int64_t& total)
{
    Reader r(file, zip);
    if (!r.a)
        return fail("unreadable", "cannot open the archive");
    archive_entry* e = nullptr;
    int64_t count = 0;
    total = 0;
    int rc;
    while ((rc = archive_read_next_header(r.a, &e)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
        if (++count > l.max_entries)
            return fail("entries", std::to_string(l.max_entries));
        const String name = entry_name(e);
        std::vector<String> parts;
        if (zip ? name.empty() || is_absolute(name) || has_dot_dot(name) : !tree_parts(name, parts))
            return fail("name", name);
        // Every level of a tree costs a descriptor and a walk to the parent that moves it in; no package
        // comes near the limit.
        if (int64_t(parts.size()) > l.max_depth)
            return fail("depth", name.substr(0, 200));
        if (archive_entry_hardlink(e))
            return fail("link", name);
        const mode_t type = archive_entry_filetype(e);
        if (type == AE_IFDIR)
            continue;
        if (type == AE_IFLNK && zip) {
            // Unpacked flat, a link sits in the folder itself: its target must stay inside too.
            const char* target = archive_entry_symlink(e);
            if (!target || !*target || is_absolute(target) || has_dot_dot(target))
                return fail("link", name);
        } else if (type != AE_IFREG || archive_entry_symlink(e)) {
            return fail("link", name);
        }
        if (archive_entry_size_is_set(e)) {
            const int64_t size = archive_entry_size(e);
            if (size < 0 || size > l.max_total - total)
                return fail("size", name);
            total += size;
            if (!ratio_fits(l, total, packed))
                return fail("size", name);
        }
    }
    if (rc != ARCHIVE_EOF)
        return fail("unreadable", r.error());
    return 0;
}

// Every folder made or met stays open, as many as there are descriptors for, so that an entry costs the
// names of its path that no earlier entry made, not its whole depth: a tree of thousands of deep folders
// would otherwise be walked from the top for each entry, and archivers list a tree in every order (bsdtar's
// 7z puts each level of every branch after the one below it). A folder is found by its parent and its name;
// the last entry's folders are tried first, as most entries go where the one before went. A folder held
// here is never replaced, as no entry removes a folder (a later entry of its name fails instead), so a
// descriptor always names what its path names. Past Room held folders, the deeper levels are opened per
// entry, so that a low descriptor limit of the parent's makes an unpack slower, not fail.
struct Folders
{
    struct Held
    {
        int fd;
        String name;
    };
    struct Key
    {
        int parent; // index into held; -1 for the staging folder
        String name;
        bool operator==(const Key&) const = default;
    };
    struct Key_Hash
    {
        size_t operator()(const Key& k) const
        {
            return std::hash<String>()(k.name) ^ (size_t(k.parent + 1) * 0x9E3779B97F4A7C15ull);
        }
    };

    int root = -1;
    size_t room = 0;
    std::vector<Held> held;
    std::unordered_map<Key, int, Key_Hash> index;
    std::vector<int> last; // the held folders of the last entry's path, from the top

    Folders(int top, size_t most) : root(top), room(most) {}
    Folders(const Folders&) = delete;
    Folders& operator=(const Folders&) = delete;
    ~Folders()
    {
        for (const Held& h : held)
            ::close(h.fd);
    }

    // The folder that takes the entry's last name, its parents made inside the staging folder, which holds
    // only what this run made; -1 when one could not be made or opened. Owned is true when the caller closes
    // it (a level past those held).
    int parent_of(const std::vector<String>& parts, bool& owned)
    {
        owned = false;
        const size_t want = parts.size() - 1;
        size_t same = 0;
        while (same < last.size() && same < want && held[size_t(last[same])].name == parts[same])
            ++same;
        last.resize(same);
        int at = same ? last.back() : -1;
        int dir = same ? held[size_t(at)].fd : root;
        for (size_t i = same; i < want; ++i) {
            if (!owned) {
                const auto found = index.find(Key{at, parts[i]});
                if (found != index.end()) {
                    at = found->second;
                    dir = held[size_t(at)].fd;
                    last.push_back(at);
                    continue;
                }
            }
            int next = -1;
            if (::mkdirat(dir, parts[i].c_str(), 0755) == 0 || errno == EEXIST)
                next = ::openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (owned) {
                const int e = errno;
                ::close(dir);
                errno = e;
            }
            if (next < 0) {
                owned = false;
                return -1;
            }
            dir = next;
            owned = held.size() >= room;
            if (!owned) {
                held.push_back({next, parts[i]});
                const int made = int(held.size() - 1);
                index.emplace(Key{at, parts[i]}, made);
                at = made;
                last.push_back(at);
            }
        }
        return dir;
    }
};

// Closes the folder an entry was made in when it is not one of those held open.
struct Parent
{
    int fd = -1;
    bool owned = false;
    Parent(Folders& f, const std::vector<String>& parts) { fd = f.parent_of(parts, owned); }
    Parent(const Parent&) = delete;
    Parent& operator=(const Parent&) = delete;
    ~Parent()
    {
        if (owned)
            ::close(fd);
    }
};

int unpack(int file, bool zip, int root, const Limits& l, int64_t packed, size_t room)
{
    Reader r(file, zip);
    if (!r.a)
        return fail("unreadable", "cannot open the archive");
    Folders folders(root, room);
    archive_entry* e = nullptr;
    std::vector<char> buffer(1 << 16);
    int64_t total = 0, told = 0;
    int rc;
    while ((rc = archive_read_next_header(r.a, &e)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
        const String name = entry_name(e);
        const mode_t type = archive_entry_filetype(e);
        std::vector<String> parts;
        if (zip) {
            if (type == AE_IFDIR)
                continue;
            const String flat = components(name).back();
            if (flat.empty() || flat == "." || flat == "..")
                continue;
            parts = {flat};
        } else if (!tree_parts(name, parts)) {
            return fail("name", name);
        } else if (int64_t(parts.size()) > l.max_depth) {
            return fail("depth", name.substr(0, 200));
        }
        const Parent parent(folders, parts);
        const int dir = parent.fd;
        if (dir < 0)
            return fail("write", name);
        const String& leaf = parts.back();
        if (type == AE_IFDIR) {
            if (::mkdirat(dir, leaf.c_str(), 0755) != 0 && errno != EEXIST)
                return fail("write", name);
            continue;
        }
        // A later entry of the same name replaces an earlier one, as it would in the folder itself (tried
        // only when the name is taken: a package of thousands of files pays nothing for it).
        const auto replacing = [&](auto make) {
            int r = make();
            if (r < 0 && errno == EEXIST && ::unlinkat(dir, leaf.c_str(), 0) == 0)
                r = make();
            return r;
        };
        if (type == AE_IFLNK) {
            if (replacing([&] { return ::symlinkat(archive_entry_symlink(e), dir, leaf.c_str()); }) != 0)
                return fail("write", name);
            continue;
        }
        // zip files take the user's umask over 0644; 7z ones the archive's own bits, at most 0755.
        const mode_t perm = archive_entry_perm(e) & 0755;
        const int fd = replacing([&] {
            return ::openat(dir, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            zip ? 0644 : 0600);
        });
        if (fd < 0)
            return fail("write", name);
        const int64_t announced = archive_entry_size_is_set(e) ? archive_entry_size(e) : -1;
        int64_t written = 0;
        for (;;) {
            const la_ssize_t n = archive_read_data(r.a, buffer.data(), buffer.size());
            if (n == 0)
                break;
            if (n < 0) {
                ::close(fd);
                return fail("unreadable", r.error());
            }
            // Sizes in the headers may lie: the limits count what is really unpacked.
            written += n;
            total += n;
            if ((!zip && written > announced) || total > l.max_total || !ratio_fits(l, total, packed)) {
                ::close(fd);
                return fail("size", name);
            }
            for (la_ssize_t at = 0; at < n;) {
                const ssize_t w = ::write(fd, buffer.data() + at, size_t(n - at));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0) {
                    ::close(fd);
                    return fail("write", name + ": " + std::strerror(errno));
                }
                at += w;
            }
            // A report a megabyte, not a buffer: a package of thousands of small files would otherwise
            // wake the parent for each.
            if (total - told >= (1 << 20)) {
                say("done " + std::to_string(total));
                told = total;
            }
        }
        if ((!zip && ::fchmod(fd, perm ? perm : 0644) != 0) | (::close(fd) != 0))
            return fail("write", name);
    }
    if (rc != ARCHIVE_EOF)
        return fail("unreadable", r.error());
    if (total != told)
        say("done " + std::to_string(total));
    return 0;
}

// How many folders may stay open: all but a few of the descriptors there are, the standard ones, the staging
// folder and the file being written among them. The soft limit is raised as far as the hard one lets, up
// to a bound that keeps the kernel's memory for them small. Asked before the confinement, which refuses
// both calls.
size_t folders_to_hold()
{
    constexpr rlim_t most = rlim_t(1) << 16, spare = 16;
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0)
        return 0;
    if (files.rlim_cur < most && files.rlim_cur < files.rlim_max) {
        const rlimit raised{std::min(files.rlim_max, most), files.rlim_max};
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            files.rlim_cur = raised.rlim_cur;
    }
    return files.rlim_cur > spare ? size_t(std::min(files.rlim_cur, most) - spare) : 0;
}

bool number(const char* text, int64_t& out)
{
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || !end || *end || v < 0)
        return false;
    out = v;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // The program's own bytes, which it was started from: nothing to keep.
    ::close(4);
    int64_t memory = 0, cpu = 0, parent = 0;
    Limits l;
    if (argc != 10 || (std::strcmp(argv[1], "zip") != 0 && std::strcmp(argv[1], "7z") != 0) ||
        !number(argv[2], l.max_total) || !number(argv[3], l.max_entries) || !number(argv[4], l.max_ratio) ||
        !number(argv[5], l.ratio_floor) || !number(argv[6], memory) || !number(argv[7], cpu) ||
        !number(argv[8], l.max_depth) || !number(argv[9], parent) || memory <= 0 || cpu <= 0 ||
        l.max_depth <= 0 || parent <= 0) {
        std::fprintf(stderr, "Quillon_Unpack is started by Quillon to unpack one archive.\n");
        return 2;
    }
    // The limits come first, before a byte of the archive is read; the hard values too, so that nothing
    // in here can lift them again.
    const rlimit as{rlim_t(memory), rlim_t(memory)};
    const rlimit cpu_limit{rlim_t(cpu), rlim_t(cpu) + 5};
    const rlimit no_core{0, 0};
    if (setrlimit(RLIMIT_AS, &as) != 0 || setrlimit(RLIMIT_CPU, &cpu_limit) != 0 ||
        setrlimit(RLIMIT_CORE, &no_core) != 0)
        return fail("start", "cannot set the limits");
    // An unpack nobody waits for any more ends with the thread that asked for it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before that was asked for has left this program to another: nobody waits for it.
    if (::getppid() != pid_t(parent))
        return 1;
    // Started from memory, it would show under the descriptor's number.
    prctl(PR_SET_NAME, "Quillon_Unpack");
    // Entry names are handed over as UTF-8 whatever the user's locale; the locale's files are read now,
    // while they can be.
    std::setlocale(LC_ALL, "C.UTF-8");

    const bool zip = std::strcmp(argv[1], "zip") == 0;
    const int file = 0, staging = 3;
    struct stat st, folder;
    if (::fstat(file, &st) != 0)
        return fail("unreadable", "cannot open the archive");
    if (::fstat(staging, &folder) != 0 || !S_ISDIR(folder.st_mode))
        return fail("write", "no staging folder");
    const size_t room = folders_to_hold();
    bool landlock = false;
    if (const int rc = Unpack_Confine(staging, zip, landlock))
        return fail("start", String("cannot confine the unpacking: ") + std::strerror(rc));
    try {
        int64_t total = 0;
        if (const int rc = check_entries(file, zip, l, int64_t(st.st_size), total))
            return rc;
        say("total " + std::to_string(total));
        if (const int rc = unpack(file, zip, staging, l, int64_t(st.st_size), room))
            return rc;
    } catch (const std::bad_alloc&) {
        tell_nomem(1);
        return fail("unreadable", "out of memory");
    }
    say("ok");
    return 0;
}
