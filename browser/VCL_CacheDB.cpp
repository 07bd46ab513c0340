#include "VCL_CacheDB.h"

#include "Brw_Text.h"

#include "Codepage.h"
#include "FileInfo.h"
#include "_xSysUtils.h"
#include "_xSystem_Win.h"
#include "_xSystem_Win_Services.h"

#include <QString>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

const char* bool_text(bool v)
{
    return v ? "True" : "False";
}

std::string trim(std::string s)
{
    const auto not_blank = [](unsigned char c) { return c > ' '; };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), not_blank));
    s.erase(std::find_if(s.rbegin(), s.rend(), not_blank).base(), s.end());
    return s;
}

bool read_at(int fd, void* buf, int64_t count, int64_t offset)
{
    auto* p = static_cast<uint8_t*>(buf);
    while (count > 0) {
        const ssize_t n = ::pread(fd, p, static_cast<size_t>(count), offset);
        if (n <= 0)
            return false;
        p += n;
        count -= n;
        offset += n;
    }
    return true;
}

bool write_at(int fd, const void* buf, int64_t count, int64_t offset)
{
    const auto* p = static_cast<const uint8_t*>(buf);
    while (count > 0) {
        const ssize_t n = ::pwrite(fd, p, static_cast<size_t>(count), offset);
        if (n <= 0)
            return false;
        p += n;
        count -= n;
        offset += n;
    }
    return true;
}

int64_t fd_size(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// A record whose numbers agree with each other and with the file; anything else marks a damaged file.
bool head_fits(const TCacheDBRecord& h, int64_t offset, int64_t file_size)
{
    if (h.Width < 0 || h.Height < 0 || h.Width > CacheDB_Max_Side || h.Height > CacheDB_Max_Side)
        return false;
    const int64_t size = CacheDB_Head_Size + 4 * static_cast<int64_t>(h.Width) * h.Height;
    if (h.RecordSize != size || offset + size > file_size)
        return false;
    return h.FileName.Len <= 512 && h.Info.FileName.Len <= 512 && h.Info.FileName2.Len <= 512;
}

bool ascii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The stored name turned into the case-blind part of a key. The bytes are code page 949, whose trail bytes
// include ASCII letters, so case is folded on the decoded text, never on the bytes.
std::string name_key(const char* cp949, size_t len)
{
    // A name of plain ASCII letters (the camera's own) is its own decoding, and its case folds byte by byte.
    if (ascii(std::string_view(cp949, len))) {
        std::string key(cp949, len);
        for (char& c : key)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        return key;
    }
    return QString::fromStdString(Cp949_To_Utf8(std::string_view(cp949, len))).toUpper().toStdString();
}

void fill_header(TCacheDBHeader& h, int32_t cache_type, const String& folder)
{
    std::memset(&h, 0, sizeof h);
    h.MagicLen = 42;
    std::memcpy(h.Magic, CacheDB_Magic, 42);
    h.CacheType = cache_type;
    h.Count = 0;
    const std::string cp = Utf8_To_Cp949(folder);
    const size_t n = Cp949_Safe_Length(cp, sizeof h.Folder);
    h.FolderLen = static_cast<uint8_t>(n);
    std::memcpy(h.Folder, cp.data(), n);
}

// Empties a file whose exclusive lock the caller holds and writes a fresh header.
bool reset_file(int fd, const TCacheDBHeader& header)
{
    return ::ftruncate(fd, 0) == 0 && write_at(fd, &header, sizeof header, 0);
}

// The magic is a length-prefixed text that may run past its field into the cache type; only its trimmed
// letters count. The 297 bytes hold any length the prefix can give.
bool magic_ok(const TCacheDBHeader& h)
{
    static_assert(sizeof(TCacheDBHeader) > 1 + 255);
    const std::string magic(reinterpret_cast<const char*>(&h) + 1, h.MagicLen);
    return trim(magic) == trim(CacheDB_Magic);
}

// The cache is written, emptied and re-created in place, so its name must be a plain file of this user
// with no other name: a symbolic or hard link planted there would have the cache overwrite whatever it
// points to (a document beside the photos, a file of another folder).
bool own_plain_file(const struct stat& st)
{
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
}

enum class NameState
{
    Missing,
    OwnFile,
    Other // a link, a folder, a device, another user's file, or a name that cannot be looked at
};

NameState name_state(const String& name)
{
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0)
        return errno == ENOENT ? NameState::Missing : NameState::Other;
    return own_plain_file(st) ? NameState::OwnFile : NameState::Other;
}

// Opens the cache file for reading and writing, never through a link at its name; -1 unless what was
// opened is an own plain file. Create makes the file only where no name exists.
int open_own(const String& name, bool create)
{
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT | O_EXCL : 0);
    const int fd = ::open(name.c_str(), flags, 0644);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !own_plain_file(st)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The name in code page 949 when the trip there and back gives it unchanged; false for characters the code
// page lacks and for bytes that are not UTF-8. Such a name is kept out of the cache: a record under a
// replaced name would never be found again, or found for another photo.
// A record names photos of its own folder only, by their bare names: a stored name with a folder part (or
// "." or "..") points at another file and marks a record that this component did not write.
bool plain_name(const String& name)
{
    return name != "." && name != ".." && name.find('/') == String::npos;
}

bool cp949_exact(std::string_view name, std::string& out)
{
    // The code page holds ASCII as it stands.
    if (ascii(name)) {
        out.assign(name);
        return out.size() <= 512;
    }
    out = Utf8_To_Cp949(name);
    return out.size() <= 512 && Cp949_To_Utf8(out) == name;
}

} // namespace

namespace {

int32_t attr_of(const struct stat& st, const String& FileName)
{
    int32_t attr = S_ISDIR(st.st_mode) ? 0x10 : 0x20;
    if (!(st.st_mode & S_IWUSR))
        attr |= 0x01;
    if (Brw_File_Part(FileName).starts_with('.'))
        attr |= 0x02;
    return attr;
}

} // namespace

int32_t CacheDB_File_Attr(const String& FileName)
{
    struct stat st;
    if (::stat(FileName.c_str(), &st) != 0)
        return 0;
    return attr_of(st, FileName);
}

TCacheDB::TCacheDB(QObject* Owner) : QObject(Owner) {}

TCacheDB::~TCacheDB()
{
    close_stream();
}

void TCacheDB::DoDbgCache(const String& Info)
{
    if (OnDbgCache)
        OnDbgCache(this, Info);
}

void TCacheDB::request_sync()
{
    {
        std::lock_guard<std::mutex> lock(m_sync_mutex);
        m_sync_header = m_header;
        m_sync_wanted = true;
    }
    if (!m_syncer.joinable()) {
        m_sync_quit = false;
        m_syncer = std::thread([this, fd = m_fd] { sync_loop(fd); });
    }
    m_sync_cv.notify_all();
}

void TCacheDB::sync_loop(int Fd)
{
    std::unique_lock<std::mutex> lock(m_sync_mutex);
    for (;;) {
        m_sync_cv.wait(lock, [this] { return m_sync_wanted || m_sync_quit; });
        if (!m_sync_wanted)
            return;
        const TCacheDBHeader header = m_sync_header;
        m_sync_wanted = false;
        m_sync_running = true;
        lock.unlock();
        // A failed sync leaves the count as it stands on disk: the records behind it stay uncounted.
        if (::fdatasync(Fd) == 0)
            write_at(Fd, &header, sizeof header, 0);
        lock.lock();
        m_sync_running = false;
        m_sync_cv.notify_all();
    }
}

void TCacheDB::settle()
{
    std::unique_lock<std::mutex> lock(m_sync_mutex);
    m_sync_cv.wait(lock, [this] { return !m_sync_wanted && !m_sync_running; });
}

void TCacheDB::stop_sync()
{
    if (!m_syncer.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_sync_mutex);
        m_sync_quit = true;
    }
    m_sync_cv.notify_all();
    m_syncer.join(); // after the last count asked for
}

void TCacheDB::close_stream()
{
    stop_sync();
    if (m_fd >= 0)
        ::close(m_fd); // releases the lock as well
    m_fd = -1;
    m_active = false;
}

String TCacheDB::DB_Folder() const
{
    const size_t slash = m_file_name.find_last_of('/');
    if (slash == String::npos)
        return "/";
    return m_file_name.substr(0, slash + 1);
}

void TCacheDB::SetFileName(const String& Value)
{
    if (Active()) {
        close_stream();
        DoDbgCache("SetActive , Close");
    }
    m_file_name = Value;
    DoDbgCache("SetDBFileName " + Value);
}

void TCacheDB::SetActive(bool Value)
{
    DoDbgCache(String("SetActive -------------") + bool_text(Value));
    if (m_file_name.empty() || Value == Active())
        return;
    DoDbgCache("SetActive : Before : File_IsExistsFormat");
    if (!ForceCreate &&
        !Fmt_Folder_Has(DB_Folder(), TFormats{fmtJpg, fmtMPO, fmtBmp, fmtPNG, fmtTif, fmtPSD, fmtQVR}))
        return;
    DoDbgCache("SetActive : After : File_IsExistsFormat");
    if (Value) {
        if (!DB_Check(m_file_name)) {
            DoDbgCache("SetActive , DB_Create");
            DB_Create(CacheTypeW);
        }
        if (name_state(m_file_name) != NameState::OwnFile) {
            DoDbgCache("SetActive , " + m_file_name + " No Exists");
        } else {
            DoDbgCache("SetActive , " + m_file_name + " Exists");
            const int fd = open_own(m_file_name, false);
            if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                if (fd >= 0)
                    ::close(fd);
                DoDbgCache("SetActive : App. used cache files already");
                return;
            }
            // The check ran before the lock: a file that another copy held while this one tried to replace
            // it, and let go since, may still be foreign. Now that it is ours it is started over, except on
            // the Desktop, where no cache is ever made: what stands there is left alone and the folder is
            // shown without a cache.
            TCacheDBHeader h{};
            if (!read_at(fd, &h, sizeof h, 0) || !magic_ok(h)) {
                if (Sys_File_On_Desktop(m_file_name)) {
                    ::close(fd);
                    DoDbgCache("SetActive , " + m_file_name + " No Exists");
                    return;
                }
                fill_header(h, CacheTypeW, DB_Folder());
                if (!reset_file(fd, h)) {
                    ::close(fd);
                    DoDbgCache("SetActive , " + m_file_name + " No Exists");
                    return;
                }
            }
            m_fd = fd;
            DB_Load_Index();
            m_active = m_fd >= 0;
        }
    } else {
        close_stream();
        DoDbgCache("SetActive , DBStream Free " + m_file_name);
    }
    const QObject* owner = parent();
    DoDbgCache("SetActive : " + (owner ? owner->objectName().toStdString() : String()) + "." +
               bool_text(Active()));
}

bool TCacheDB::DB_Check(const String& FileName)
{
    struct stat st;
    if (::lstat(FileName.c_str(), &st) != 0 || !own_plain_file(st) || st.st_size < CacheDB_Header_Size)
        return false;
    if (trim(Sys_File_Folder(FileName)).empty())
        return false;
    if (Sys_File_Locked(FileName)) {
        DoDbgCache("A Sharing violation in cache file");
        return false;
    }
    const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    TCacheDBHeader h{};
    const bool read = read_at(fd, &h, sizeof h, 0);
    ::close(fd);
    // The hidden and system attributes have no counterpart here: the cache is hidden by its dot name.
    return read && magic_ok(h);
}

void TCacheDB::DB_Create(int32_t CacheType)
{
    const bool on_desktop = Sys_File_On_Desktop(m_file_name);
    DoDbgCache("DB_Create::" + m_file_name + "  " + bool_text(on_desktop));
    if (m_file_name.empty() || Sys_File_Folder(m_file_name).empty() || on_desktop)
        return;
    DoDbgCache(m_fd < 0 ? "DB_Create , FDBStream =  nil" : "DB_Create , FDBStream <> nil");
    close_stream();
    fill_header(m_header, CacheType, DB_Folder());
    // The file is emptied in place under its lock rather than deleted and made anew, so a second copy of
    // the program that holds it keeps it whole, and no one can open it between the two steps.
    const NameState state = name_state(m_file_name);
    if (state == NameState::Other) {
        DoDbgCache("DB_Create , " + m_file_name + " is not a plain file of this user, left alone");
        return;
    }
    const int fd = open_own(m_file_name, state == NameState::Missing);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    const bool written = reset_file(fd, m_header);
    ::close(fd);
    if (written)
        DoDbgCache("DB_Create , " + m_file_name);
}

void TCacheDB::DB_Load_Index()
{
    settle();
    m_offsets.clear();
    m_keys.clear();
    m_end = -1;
    std::memset(&m_header, 0, sizeof m_header);
    if (m_fd < 0 || !read_at(m_fd, &m_header, sizeof m_header, 0)) {
        std::memset(&m_header, 0, sizeof m_header);
        return;
    }
    if (m_header.Count > CacheDB_Index_Limit) {
        // A count this component never writes: the next append starts the file over, except on the
        // Desktop, where the file is not the program's to empty.
        if (Sys_File_On_Desktop(m_file_name)) {
            DoDbgCache("DB_Load_Index , count past the limit, left alone on the Desktop");
            close_stream();
        }
        return;
    }
    const int64_t file_size = fd_size(m_fd);
    int64_t offset = CacheDB_Header_Size;
    // A negative count reads as damage too: it cannot come from this component.
    bool damaged = m_header.Count < 0;
    for (int32_t i = 0; !damaged && i < m_header.Count; ++i) {
        if (offset + CacheDB_Head_Size > file_size || !read_at(m_fd, &m_head, CacheDB_Head_Size, offset) ||
            !head_fits(m_head, offset, file_size)) {
            damaged = true;
            break;
        }
        index_add(static_cast<int32_t>(offset), m_head);
        offset += m_head.RecordSize;
    }
    if (!damaged) {
        m_end = offset;
        return;
    }
    // Records behind a damaged one cannot be told from noise, and records before it may have been written
    // by a copy that died mid-append: start the cache over rather than show wrong thumbnails. On the
    // Desktop no cache is made, so the file stays as it is and the folder goes without one.
    if (Sys_File_On_Desktop(m_file_name)) {
        DoDbgCache("DB_Load_Index , damaged record at " + std::to_string(offset) +
                   ", left alone on the Desktop");
        m_offsets.clear();
        m_keys.clear();
        close_stream();
        return;
    }
    DoDbgCache("DB_Load_Index , damaged record at " + std::to_string(offset) + ", re-created");
    m_offsets.clear();
    m_keys.clear();
    fill_header(m_header, m_header.CacheType, DB_Folder());
    if (reset_file(m_fd, m_header))
        m_end = CacheDB_Header_Size;
    else
        close_stream();
}

std::string TCacheDB::key_text(const std::string& Cp949Name, int32_t Time, int32_t Attr, int32_t Size,
                               int32_t Key) const
{
    // "/" cannot occur in a file name, so no two photos can share a key text.
    return name_key(Cp949Name.data(), Cp949Name.size()) + '/' + std::to_string(Time) + '/' +
           std::to_string(Attr) + '/' + std::to_string(Size) + '/' + std::to_string(Key);
}

void TCacheDB::index_add(int32_t Offset, const TCacheDBRecord& Head)
{
    const size_t len = std::min<size_t>(Head.FileName.Len, sizeof Head.FileName.Data);
    const std::string key =
        key_text(std::string(Head.FileName.Data, len), Head.FileTime, Head.FileAttr, Head.FileSize, Head.Key);
    m_keys.emplace(key, static_cast<int32_t>(m_offsets.size())); // the first record of a key wins
    m_offsets.push_back(Offset);
}

void TCacheDB::DB_Find(const String& FileName, int32_t Key, TCacheDBFind& Result)
{
    Result = TCacheDBFind{};
    const std::string name = Brw_File_Part(FileName);
    // The photo is looked up by its path, never through a search pattern, so names holding "*" or "?"
    // and folders holding them find only themselves.
    const String path = DB_Folder() + name;
    // One look at the file gives its time, size and attributes together.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        Result.Time = DosDateTimeOf(static_cast<int64_t>(st.st_mtim.tv_sec));
        Result.Size = S_ISDIR(st.st_mode) ? 0 : static_cast<int32_t>(static_cast<uint32_t>(st.st_size));
        Result.Attr = attr_of(st, path);
    }
    std::string stored;
    if (m_fd < 0 || !cp949_exact(name, stored))
        return;
    const auto it = m_keys.find(key_text(stored, Result.Time, Result.Attr, Result.Size, Key));
    if (it == m_keys.end())
        return;
    Result.Found = true;
    Result.Index = it->second;
    Result.Offset = m_offsets[static_cast<size_t>(it->second)];
}

bool TCacheDB::DB_Get(const String& FileName, TBitmap* Bitmap, TImgInfo& Info, int32_t Key)
{
    FileStat st;
    if (!Bitmap || !GetFileStat(m_file_name, st))
        return false;
    TCacheDBFind found;
    DB_Find(FileName, Key, found);
    if (!found.Found)
        return false;
    const int64_t file_size = fd_size(m_fd);
    // The head and the pixels behind it are read in one go (a thumbnail of up to 120 x 120 pixels, as far
    // as the file holds it) into a buffer kept between calls; the head is checked before its sizes are
    // trusted, and a larger record reads the rest of its pixels.
    constexpr int64_t Read_Ahead = CacheDB_Head_Size + 4 * 120 * 120;
    const int64_t want = std::min<int64_t>(Read_Ahead, file_size - found.Offset);
    if (want < CacheDB_Head_Size)
        return false;
    if (m_read.size() < static_cast<size_t>(want))
        m_read.resize(static_cast<size_t>(want));
    if (!read_at(m_fd, m_read.data(), want, found.Offset))
        return false;
    std::memcpy(&m_head, m_read.data(), CacheDB_Head_Size);
    if (!head_fits(m_head, found.Offset, file_size))
        return false;
    const int w = m_head.Width, h = m_head.Height;
    const int64_t pixel_bytes = 4 * static_cast<int64_t>(w) * h;
    if (CacheDB_Head_Size + pixel_bytes > want) {
        if (m_read.size() < static_cast<size_t>(CacheDB_Head_Size + pixel_bytes))
            m_read.resize(static_cast<size_t>(CacheDB_Head_Size + pixel_bytes));
        if (!read_at(m_fd, m_read.data() + CacheDB_Head_Size, pixel_bytes, found.Offset + CacheDB_Head_Size))
            return false;
    }
    const uint8_t* pixels = m_read.data() + CacheDB_Head_Size;
    // The stored names are code page 949; the caller gets them back as the file system spells them.
    const String name1 = Cp949_To_Utf8(m_head.Info.FileName.Get());
    const String name2 = Cp949_To_Utf8(m_head.Info.FileName2.Get());
    if (!plain_name(name1) || !plain_name(name2)) {
        DoDbgCache("DB_Get , record names a file outside its folder, refused : " + Brw_File_Part(FileName));
        return false;
    }
    Bitmap->SetPixelFormat(pf32bit);
    Bitmap->SetSize(w, h);
    if (w > 0 && h > 0 && (Bitmap->Width() != w || Bitmap->Height() != h))
        return false;
    const size_t row = static_cast<size_t>(4) * w;
    for (int y = 0; y < h; ++y)
        std::memcpy(Bitmap->ScanLine(h - 1 - y), pixels + row * y, row);
    Info = m_head.Info;
    Info.FileName.Set(name1);
    Info.FileName2.Set(name2);
    return true;
}

bool TCacheDB::DB_Add(const String& FileName, TBitmap* Bitmap, const TImgInfo& Info, int32_t Key)
{
    FileStat st;
    if (!Bitmap || !GetFileStat(m_file_name, st))
        return false;
    if (m_fd < 0) {
        DoDbgCache("DB_Add:nil , Now Exit");
        return false;
    }
    std::string name, name1, name2;
    if (!cp949_exact(Brw_File_Part(FileName), name) ||
        !cp949_exact(Brw_File_Part(Info.FileName.Get()), name1) ||
        !cp949_exact(Brw_File_Part(Info.FileName2.Get()), name2)) {
        DoDbgCache("DB_Add , name outside code page 949, not cached : " + Brw_File_Part(FileName));
        return false;
    }
    TCacheDBFind found;
    DB_Find(FileName, Key, found);
    if (found.Found) {
        DoDbgCache("  Record Exists ");
        return false;
    }
    // A full cache keeps the records it has and takes no more: past the limit nothing would be indexed, and
    // starting it over would make a larger folder decode and append its photos again at every visit. A
    // count this component never writes (negative, or past the limit) is a file to start over.
    if (m_header.Count == CacheDB_Index_Limit) {
        DoDbgCache("DB_Add , cache full, not cached : " + Brw_File_Part(FileName));
        return false;
    }
    if (m_header.Count < 0 || m_header.Count > CacheDB_Index_Limit) {
        settle();
        TCacheDBHeader fresh{};
        fill_header(fresh, m_header.CacheType, DB_Folder());
        if (!reset_file(m_fd, fresh))
            return false;
        m_header = fresh;
        m_offsets.clear();
        m_keys.clear();
        m_end = CacheDB_Header_Size;
        DoDbgCache("DB_Add , cache full, re-created " + m_file_name);
    }
    if (Bitmap->PixelFormat() != pf32bit) {
        Bitmap->SetPixelFormat(pf32bit);
        for (int y = 0; y < Bitmap->Height(); ++y) {
            uint8_t* p = Bitmap->ScanLine(y);
            for (int x = 0; x < Bitmap->Width(); ++x)
                p[4 * x + 3] = 255;
        }
    }
    const int w = Bitmap->Empty() ? 0 : Bitmap->Width();
    const int h = Bitmap->Empty() ? 0 : Bitmap->Height();
    if (w > CacheDB_Max_Side || h > CacheDB_Max_Side)
        return false;
    const int64_t pixel_bytes = 4 * static_cast<int64_t>(w) * h;
    // A record goes directly behind the counted ones. Bytes past them are what a copy that died during an
    // append left; appending behind them would put the new record where the walk never looks.
    const int64_t file_size = fd_size(m_fd);
    const int64_t offset = m_end >= CacheDB_Header_Size ? m_end : file_size;
    if (offset < file_size) {
        settle();
        if (::ftruncate(m_fd, offset) != 0)
            return false;
    }
    // Offsets in the index and in the find result are 32-bit: the file stops growing before them.
    if (offset < CacheDB_Header_Size || offset + CacheDB_Head_Size + pixel_bytes > INT32_MAX)
        return false;

    m_head = TCacheDBRecord{};
    m_head.RecordSize = static_cast<int32_t>(CacheDB_Head_Size + pixel_bytes);
    m_head.FileName.Set(name);
    m_head.FileTime = found.Time;
    m_head.FileSize = found.Size;
    m_head.FileAttr = found.Attr;
    m_head.Width = w;
    m_head.Height = h;
    m_head.Key = Key;
    m_head.Info = Info;
    m_head.Info.FileName.Set(name1);
    m_head.Info.FileName2.Set(name2);

    std::vector<uint8_t> pixels(static_cast<size_t>(pixel_bytes));
    const size_t row = static_cast<size_t>(4) * w;
    for (int y = 0; y < h; ++y)
        std::memcpy(pixels.data() + row * y, Bitmap->ScanLine(h - 1 - y), row);

    // The record goes down whole, and reaches the disk, before the count that makes it visible (the sync
    // thread writes the count after the sync): a copy that dies or a power cut in between leaves dead space
    // behind the counted records, never a counted record that is not there.
    bool ok = write_at(m_fd, &m_head, CacheDB_Head_Size, offset);
    if (ok)
        DoDbgCache("DB_Add::FDBStream::" + std::to_string(offset + CacheDB_Head_Size));
    ok = ok && write_at(m_fd, pixels.data(), pixel_bytes, offset + CacheDB_Head_Size);
    if (ok)
        DoDbgCache("DB_Add::FDBStream::" + std::to_string(offset + m_head.RecordSize));
    if (!ok) {
        if (::ftruncate(m_fd, offset) != 0)
            DoDbgCache("DB_Add , cannot cut back a failed append");
        return false;
    }
    ++m_header.Count;
    index_add(static_cast<int32_t>(offset), m_head);
    if (m_end >= 0)
        m_end = offset + m_head.RecordSize;
    request_sync();
    return true;
}
