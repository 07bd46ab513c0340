#include "VCL_RemoveBG.h"

#include "Application.h"
#include "ByteOrder.h"
#include "VCL_AI_Digest.h"
#include "VCL_AI_Env.h"
#include "VCL_Debug.h"
#include "VCL_Helper_Zip.h"
#include "VCL_Unpack.h"
#include "VCL_WinHttp.h"
#include "VCL_XferHttp.h"
#include "_xSysUtils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>

#include <lzma.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace VCL_RemoveBG {

namespace fs = std::filesystem;

namespace {
String Seconds_Text(double ms)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%2.2f[s]", ms / 1000.0);
    return buf;
}

// An unpacking cause without the archive's path it may end on: the failure names the path on a line of its
// own, after the cause in words.
String Cause_Without_Archive(const String& Cause, const String& Archive)
{
    const String tail = ": " + Archive;
    if (Cause.size() > tail.size() && Cause.compare(Cause.size() - tail.size(), tail.size(), tail) == 0)
        return Cause.substr(0, Cause.size() - tail.size());
    return Cause;
}

// ---- the coders of a 7z archive, read from its header before libarchive makes a decoder ----

// Property ids of the 7z header.
enum : uint8_t
{
    kEnd = 0x00,
    kHeader = 0x01,
    kArchiveProperties = 0x02,
    kAdditionalStreamsInfo = 0x03,
    kMainStreamsInfo = 0x04,
    kPackInfo = 0x06,
    kUnPackInfo = 0x07,
    kSize = 0x09,
    kCRC = 0x0A,
    kFolder = 0x0B,
    kCodersUnPackSize = 0x0C,
    kEncodedHeader = 0x17,
};

// The largest header read, packed or unpacked (a package's header is a few KB).
constexpr uint64_t Header_Max_Bytes = uint64_t(64) << 20;

struct Coder
{
    uint64_t id = 0;
    std::vector<uint8_t> props;
    uint64_t in = 1, out = 1;
};

struct Folder
{
    std::vector<Coder> coders;
    std::vector<uint64_t> unpack_sizes; // one per output stream of all its coders
};

struct Streams
{
    uint64_t pack_pos = 0;
    std::vector<uint64_t> pack_sizes;
    std::vector<Folder> folders;
};

// A reader over header bytes; any read past the end leaves ok false. A header that reads but asks for what
// this program does not take (a count past its limit, a layout no packer writes) sets refused as well: the
// archive is then refused for its coders, not as damaged.
struct Cursor
{
    const uint8_t* p;
    size_t n;
    size_t at = 0;
    bool ok = true;
    bool refused = false;
    uint8_t byte()
    {
        if (at >= n) {
            ok = false;
            return 0;
        }
        return p[at++];
    }
    // 7z numbers: the leading one bits of the first byte count the bytes that follow, low byte first.
    uint64_t number()
    {
        const uint8_t first = byte();
        uint64_t value = 0;
        uint8_t mask = 0x80;
        for (int i = 0; i < 8; ++i) {
            if (!(first & mask))
                return value | uint64_t(first & (mask - 1)) << (8 * i);
            value |= uint64_t(byte()) << (8 * i);
            mask >>= 1;
        }
        return value;
    }
    bool skip(uint64_t k)
    {
        if (k > n - at)
            return ok = false;
        at += size_t(k);
        return ok;
    }
    // A count that must stay at or below max; false (and refused) past it.
    bool count(uint64_t& v, uint64_t max)
    {
        v = number();
        if (ok && v > max)
            refuse();
        return ok;
    }
    bool refuse()
    {
        refused = true;
        return ok = false;
    }
};

bool skip_digests(Cursor& c, uint64_t n)
{
    uint64_t defined = n;
    if (c.byte() == 0) {
        defined = 0;
        for (uint64_t i = 0; i < n; i += 8) {
            const uint8_t bits = c.byte();
            for (uint64_t b = 0; b < 8 && i + b < n; ++b)
                defined += (bits >> (7 - b)) & 1;
        }
    }
    return c.skip(defined * 4);
}

bool read_folder(Cursor& c, Folder& f)
{
    uint64_t coders, in_total = 0, out_total = 0;
    // libarchive takes at most four coders to a folder; none of ours has more than two.
    if (!c.count(coders, 4) || coders == 0)
        return false;
    for (uint64_t i = 0; i < coders; ++i) {
        Coder k;
        const uint8_t flags = c.byte();
        if (flags & 0xC0) // alternative methods, reserved bit
            return c.refuse();
        for (int b = 0; b < (flags & 0x0F); ++b)
            k.id = k.id << 8 | c.byte();
        if ((flags & 0x10) && (!c.count(k.in, 4) || !c.count(k.out, 4)))
            return false;
        if (flags & 0x20) {
            uint64_t size;
            if (!c.count(size, 64) || !c.skip(size))
                return false;
            k.props.assign(c.p + c.at - size, c.p + c.at);
        }
        in_total += k.in;
        out_total += k.out;
        f.coders.push_back(std::move(k));
    }
    if (out_total == 0 || in_total + 1 < out_total)
        return false;
    for (uint64_t i = 0; i + 1 < out_total; ++i) {
        c.number();
        c.number();
    }
    const uint64_t packed = in_total - (out_total - 1);
    if (packed > 1)
        for (uint64_t i = 0; i < packed; ++i)
            c.number();
    f.unpack_sizes.resize(size_t(out_total));
    return c.ok;
}

// Pack and coder information of a streams block, up to the sub-streams (which hold only sizes and digests).
bool read_streams(Cursor& c, Streams& s)
{
    uint8_t id = c.byte();
    if (id == kPackInfo) {
        uint64_t n;
        s.pack_pos = c.number();
        if (!c.count(n, uint64_t(RMBG_Max_Entries)))
            return false;
        for (id = c.byte(); c.ok && id != kEnd; id = c.byte()) {
            if (id == kSize) {
                for (uint64_t i = 0; i < n; ++i)
                    s.pack_sizes.push_back(c.number());
            } else if (id != kCRC || !skip_digests(c, n)) {
                return false;
            }
        }
        id = c.byte();
    }
    if (id == kUnPackInfo) {
        uint64_t n;
        if (c.byte() != kFolder || !c.count(n, uint64_t(RMBG_Max_Entries)))
            return false;
        if (c.byte() != 0) // folders kept elsewhere in the file are not something a writer makes
            return c.ok && c.refuse();
        s.folders.resize(size_t(n));
        for (Folder& f : s.folders)
            if (!read_folder(c, f))
                return false;
        if (c.byte() != kCodersUnPackSize)
            return false;
        for (Folder& f : s.folders)
            for (uint64_t& size : f.unpack_sizes)
                size = c.number();
        for (id = c.byte(); c.ok && id != kEnd; id = c.byte())
            if (id != kCRC || !skip_digests(c, n))
                return false;
    }
    return c.ok;
}

// The memory a coder's decoder takes, as its properties ask for it; -1 for a coder this program does not
// unpack or properties it cannot read. The filters (delta, the branch converters) and deflate and bzip2
// need a few MB at most by their formats.
int64_t decoder_bytes(const Coder& k)
{
    switch (k.id) {
    case 0x030101: // LZMA: lc/lp/pb, then the dictionary
        return k.props.size() == 5 ? int64_t(bytes::le32(&k.props[1])) : -1;
    case 0x21: // LZMA2: the dictionary in one byte
        if (k.props.size() != 1 || k.props[0] > 40)
            return -1;
        return k.props[0] == 40 ? int64_t(0xFFFFFFFF)
                                : int64_t(2 | (k.props[0] & 1)) << (k.props[0] / 2 + 11);
    case 0x030401: // PPMd: the model's order, then its memory
        return k.props.size() == 5 ? int64_t(bytes::le32(&k.props[1])) : -1;
    case 0x00:       // copy
    case 0x03:       // delta
    case 0x03030103: // x86
    case 0x0303011B: // x86 BCJ2
    case 0x03030205: // PowerPC
    case 0x03030401: // IA-64
    case 0x03030501: // ARM
    case 0x03030701: // ARM Thumb
    case 0x03030805: // SPARC
    case 0x040108:   // deflate
    case 0x040202:   // bzip2
        return 0;
    default:
        return -1;
    }
}

bool folders_fit(const Streams& s)
{
    for (const Folder& f : s.folders)
        for (const Coder& k : f.coders) {
            const int64_t need = decoder_bytes(k);
            if (need < 0 || need > Zip_Max_Decoder_Bytes)
                return false;
        }
    return true;
}

bool read_at(int fd, uint64_t at, uint8_t* out, size_t n)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd, out + done, n - done, off_t(at + done));
        if (got <= 0)
            return false;
        done += size_t(got);
    }
    return true;
}

// Unpacks a packed header: one folder of one LZMA or LZMA2 coder (what 7-Zip and libarchive write), whose
// dictionary folders_fit has already held to the limit, into at most Header_Max_Bytes. ucCoder for a
// header packed in another way or past that size, ucUnreadable for one that lies past the file's end or
// does not decode.
TUnpack_Cause unpack_header(int fd, uint64_t file_size, const Streams& s, std::vector<uint8_t>& out)
{
    if (s.folders.size() != 1 || s.pack_sizes.size() != 1 || s.folders[0].coders.size() != 1)
        return ucCoder;
    const Coder& k = s.folders[0].coders[0];
    const uint64_t packed_at = 32 + s.pack_pos, packed = s.pack_sizes[0],
                   unpacked = s.folders[0].unpack_sizes[0];
    if ((k.id != 0x030101 && k.id != 0x21) || k.in != 1 || k.out != 1)
        return ucCoder;
    if (s.pack_pos > file_size || packed > file_size - std::min(file_size, packed_at) || unpacked == 0)
        return ucUnreadable;
    if (packed > Header_Max_Bytes || unpacked > Header_Max_Bytes)
        return ucCoder;
    std::vector<uint8_t> in(static_cast<size_t>(packed));
    if (!read_at(fd, packed_at, in.data(), in.size()))
        return ucUnreadable;
    lzma_filter filters[2] = {{k.id == 0x21 ? LZMA_FILTER_LZMA2 : LZMA_FILTER_LZMA1, nullptr},
                              {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, k.props.data(), k.props.size()) != LZMA_OK)
        return ucUnreadable;
    lzma_stream z = LZMA_STREAM_INIT;
    bool ok = lzma_raw_decoder(&z, filters) == LZMA_OK;
    free(filters[0].options);
    out.assign(size_t(unpacked), 0);
    z.next_in = in.data();
    z.avail_in = in.size();
    z.next_out = out.data();
    z.avail_out = out.size();
    // An LZMA stream in 7z need have no end mark: it ends when the folder's size is out. Any other end
    // (an error, the end of the input, an end mark too early) leaves the buffer short.
    while (ok && z.avail_out > 0)
        ok = lzma_code(&z, LZMA_FINISH) == LZMA_OK;
    lzma_end(&z);
    return z.avail_out == 0 ? ucNone : ucUnreadable;
}

TUnpack_Cause cause_of(const Cursor& c)
{
    return c.refused ? ucCoder : ucUnreadable;
}

// ucNone when every coder of every folder is one this program unpacks with properties inside the decoder
// limit. The header is read where libarchive reads it (the archive starts with the signature; a
// self-extracting stub in front is not taken), and a packed header is unpacked here, its own coder checked
// first, to see the folders it lists. A file that is no 7z archive, or one cut short or damaged so that its
// header cannot be read, is ucUnreadable; a header that reads but that libarchive would read otherwise or
// further than this (archive properties with bytes, additional streams), or that names a coder this
// program does not take, is ucCoder.
TUnpack_Cause coders_fit(const String& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return ucUnreadable;
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    uint8_t start[32];
    if (fstat(fd, &st) != 0 || st.st_size < 32 || !read_at(fd, 0, start, sizeof start) ||
        std::memcmp(start, "7z\xBC\xAF\x27\x1C", 6) != 0)
        return ucUnreadable;
    const uint64_t size = uint64_t(st.st_size), next_at = bytes::le64(start + 12),
                   next_size = bytes::le64(start + 20);
    if (next_size == 0)
        return ucNone; // an empty archive
    // A header past the file's end is what a download cut short leaves.
    if (next_at > size - 32 || next_size > size - 32 - next_at)
        return ucUnreadable;
    if (next_size > Header_Max_Bytes)
        return ucCoder;
    std::vector<uint8_t> header(static_cast<size_t>(next_size));
    if (!read_at(fd, 32 + next_at, header.data(), header.size()))
        return ucUnreadable;
    if (header[0] == kEncodedHeader) {
        Cursor c{header.data() + 1, header.size() - 1};
        Streams packed;
        std::vector<uint8_t> unpacked;
        if (!read_streams(c, packed))
            return cause_of(c);
        if (!folders_fit(packed))
            return ucCoder;
        if (const TUnpack_Cause cause = unpack_header(fd, size, packed, unpacked); cause != ucNone)
            return cause;
        header.swap(unpacked);
    }
    Cursor c{header.data(), header.size()};
    if (c.byte() != kHeader)
        return ucUnreadable;
    // Archive properties are written by no packer, and libarchive reads a property's type and size but not
    // its bytes: only properties without bytes read alike to both. Additional streams are not taken either.
    uint8_t id = c.byte();
    if (id == kArchiveProperties) {
        for (uint8_t type = c.byte(); c.ok && type != kEnd; type = c.byte())
            if (c.number() != 0 && c.ok)
                return ucCoder;
        id = c.byte();
    }
    if (!c.ok)
        return ucUnreadable;
    if (id == kAdditionalStreamsInfo)
        return ucCoder;
    Streams main;
    if (id == kMainStreamsInfo && !read_streams(c, main))
        return cause_of(c);
    if (!c.ok)
        return ucUnreadable;
    return folders_fit(main) ? ucNone : ucCoder;
}

// The files and links under a folder with their identities, as they stood before an install unpacked;
// the staging folders of unpacks (".Quillon_Unpack-*", their own to sweep) are left out.
struct Standing
{
    String path;
    dev_t dev;
    ino_t ino;
};

std::vector<Standing> files_standing(const String& folder)
{
    std::vector<Standing> out;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (it.depth() == 0 && it->path().filename().string().rfind(".Quillon_Unpack-", 0) == 0) {
            it.disable_recursion_pending();
            continue;
        }
        struct stat st;
        if (::lstat(it->path().c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            out.push_back({it->path().string(), st.st_dev, st.st_ino});
    }
    return out;
}

// After a package is whole: what stood before its unpack and was not put in place by it (every file and
// link the unpack writes is moved in as a new one) belongs to packages it supersedes, their archives and
// markers among them, and goes, with the folders that leaves empty. The package and its marker, the tool's
// log and the removal's temporary files stay.
void remove_superseded(const String& folder, const std::vector<Standing>& before,
                       const std::vector<String>& keep)
{
    String top_text = folder;
    while (top_text.size() > 1 && top_text.back() == '/')
        top_text.pop_back();
    const fs::path top(top_text);
    std::error_code ec;
    int64_t files = 0;
    uintmax_t bytes = 0;
    std::vector<fs::path> emptied;
    for (const Standing& s : before) {
        struct stat st;
        if (::lstat(s.path.c_str(), &st) != 0 || st.st_dev != s.dev || st.st_ino != s.ino)
            continue;
        const fs::path p(s.path);
        if (p.parent_path() == top &&
            std::find(keep.begin(), keep.end(), p.filename().string()) != keep.end())
            continue;
        if (fs::remove(p, ec)) {
            ++files;
            bytes += uintmax_t(st.st_size);
            emptied.push_back(p.parent_path());
        }
    }
    for (fs::path d : emptied)
        for (; d != top && d.string().size() > top.string().size() && fs::is_empty(d, ec) && !ec;
             d = d.parent_path())
            fs::remove(d, ec);
    if (files > 0)
        Log_Write("[RemoveBG] superseded packages removed: " + std::to_string(files) + " files, " +
                  std::to_string(bytes) + " bytes in " + folder);
}

} // namespace

bool RMBG_Extract_7z(const String& Archive, const String& Folder, const std::function<void(int64_t)>& OnTotal,
                     const std::function<void(int64_t)>& OnDone)
{
    TUnpack_Limits limits;
    limits.Max_Total_Bytes = RMBG_Max_Total_Bytes;
    limits.Max_Entries = RMBG_Max_Entries;
    // The zips' rule: a package is a few times its packed size, a bomb thousands of times.
    limits.Max_Ratio = Zip_Max_Ratio;
    limits.Ratio_Floor = Zip_Ratio_Floor;
    // The coders the header names are the first line; the unpacking program's memory limit holds whatever
    // the header makes libarchive do.
    if (const TUnpack_Cause cause = coders_fit(Archive); cause != ucNone) {
        Unpack_Refuse(cause, Archive, limits);
        return false;
    }
    return Unpack_Archive(Archive, Folder, uf7z, limits, OnTotal, OnDone);
}

int32_t RMBG_Log_Stage(const String& LogFile, String& Stage_Name)
{
    Stage_Name = "Init";
    std::ifstream f(LogFile, std::ios::binary);
    if (!f)
        return 0;
    // The log is small; a runaway one is read up to its first megabyte.
    String text(1 << 20, '\0');
    f.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(f.gcount()));
    struct Row
    {
        const char* word1;
        const char* word2;
        int32_t value;
        const char* name;
    } rows[] = {{"stop", "error", 100, "Done"},
                {"save", nullptr, 95, "Save Image"},
                {"load", nullptr, 90, "Load Image"},
                {"model", nullptr, 30, "Load Model"},
                {"start", nullptr, 10, "Start"}};
    for (const Row& r : rows)
        if (text.find(r.word1) != String::npos || (r.word2 && text.find(r.word2) != String::npos)) {
            Stage_Name = r.name;
            return r.value;
        }
    return 0;
}

TRMBG_Manager::TRMBG_Manager() : m_http(std::make_unique<VCL_XferHttp::THTTP>()) {}

TRMBG_Manager::~TRMBG_Manager() = default;

void TRMBG_Manager::Emit(uint8_t Kind, uint8_t Error, int32_t Progress, const String& Text)
{
    if (OnEvent)
        OnEvent(TRMBG_Event{Kind, Error, Progress, Text});
}

void TRMBG_Manager::Set_Folder(const String& Folder)
{
    m_folder = Folder;
    if (!m_folder.empty() && m_folder.back() != '/')
        m_folder += '/';
    std::error_code ec;
    if (!m_folder.empty()) {
        fs::create_directories(m_folder, ec);
        // What an install that was killed left half-unpacked goes now, not only at the next install.
        Unpack_Sweep(m_folder);
    }
}

bool TRMBG_Manager::Is_Installed(const String& Package_URL)
{
    const String name = Url_File_Name(Package_URL, true);
    if (m_folder.empty() || name.empty())
        return false;
    std::error_code ec;
    return fs::exists(m_folder + name, ec) &&
           fs::exists(m_folder + fs::path(name).stem().string() + ".ins", ec);
}

void TRMBG_Manager::Problem(const String& What, const String& Where)
{
    Last_Error = Where.empty() ? What : What + "\n" + Where;
    Log_Write("[RemoveBG] " + Last_Error);
}

bool TRMBG_Manager::Install(const String& Package_URL)
{
    Last_Error.clear();
    if (Is_Installed(Package_URL))
        return true;
    const String name = Url_File_Name(Package_URL, true);
    if (name.empty() || name == "." || name == ".." || name.find('/') != String::npos) {
        Problem("배경 제거 도구 패키지를 받을 주소가 없습니다", "설정의 URL_Version_Remover: " + Package_URL);
        return false;
    }
    const String target = m_folder + name;
    if (!Download(Package_URL, target))
        return false;
    return Unpack(target, Package_URL);
}

bool TRMBG_Manager::Download(const String& URL, const String& Target)
{
    std::error_code ec;
    if (m_folder.empty() || (!fs::create_directories(m_folder, ec) && !fs::is_directory(m_folder, ec))) {
        Problem("배경 제거 도구 패키지를 둘 폴더를 만들 수 없습니다", "폴더: " + m_folder);
        return false;
    }
    m_down_pct = 0;
    m_down_last = -1;
    const auto start = std::chrono::steady_clock::now();
    m_http->URL_Request = URL;
    m_http->XferType = VCL_XferHttp::xtFile;
    m_http->SetResult_File(Target);
    m_http->HTTP().FileReplyCap = Package_Max_Bytes;
    m_down_bytes = 0;
    m_down_total = 0;
    m_http->XferStatus = [this](VCL_XferHttp::THTTPProgressInfo i) {
        m_down_bytes = i.Bytes;
        m_down_total = i.Total;
        // An unknown total (0) reports no progress rather than dividing by it.
        if (i.Total <= 0)
            return;
        m_down_pct = std::clamp(int32_t(double(i.Bytes) / i.Total * 50), 0, 50);
        if (m_down_pct != m_down_last) {
            Emit(0, 0, m_down_pct, "Download");
            m_down_last = m_down_pct;
        }
    };
    m_http->SetActive(true);
    const bool fetched = m_http->Succeeded();
    const int32_t status = m_http->HTTP().HeaderInfo().Query_Number(19);
    m_http->SetActive(false);
    m_down_ms =
        float(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    Emit(0, 0, 50, "Download " + Seconds_Text(m_down_ms));
    // Only this run's complete reply counts: a package file an earlier run left is no download.
    if (!fetched) {
        const bool too_large = m_http->HTTP().Last_Response_Text().find("larger than") != String::npos;
        String cause = "응답 없음";
        if (status != 0 && (status < 200 || status > 299))
            cause = "HTTP " + std::to_string(status);
        else if (too_large)
            cause = "패키지가 " + Unpack_Size_Text(Package_Max_Bytes) + "보다 큽니다";
        else if (m_down_total > 0 && m_down_bytes < m_down_total)
            cause = "응답이 끝나기 전에 끊겼습니다 (" + std::to_string(m_down_bytes) + "/" +
                    std::to_string(m_down_total) + " 바이트)";
        Problem("배경 제거 도구 패키지를 받지 못했습니다: " + cause, "주소: " + URL);
        return false;
    }
    return fs::exists(Target, ec);
}

bool TRMBG_Manager::Unpack(const String& Archive, const String& URL)
{
    std::error_code ec;
    // Nothing of the package is unpacked before it passed its digest.
    {
        VCL_WinHttp::TWinHttp http;
        String cause;
        if (const TAI_Digest_Check check = AI_Package_Check(http, URL, Archive, cause);
            check != TAI_Digest_Check::Passed) {
            fs::remove(Archive, ec);
            Problem(check == TAI_Digest_Check::Unfetched
                        ? "배경 제거 도구 패키지의 공개된 SHA-256을 받지 못했습니다: " + cause
                        : String("배경 제거 도구 패키지가 공개된 SHA-256과 맞지 않습니다"),
                    "주소: " + URL + "\nSHA-256 주소: " + AI_Digest_URL(URL));
            return false;
        }
    }
    const fs::path path(Archive);
    if (!fs::exists(path, ec))
        return false;
    const auto start = std::chrono::steady_clock::now();
    const std::vector<Standing> before = files_standing(m_folder);
    const bool ok = RMBG_Extract_7z(
        Archive, path.parent_path().string(),
        [this](int64_t total) {
            m_unzip_total = total;
            m_unzip_pct = 0;
            m_unzip_last = -1;
        },
        [this](int64_t done) {
            if (m_unzip_total <= 0)
                return;
            m_unzip_pct = std::clamp<int64_t>(int64_t(double(done) / double(m_unzip_total) * 50), 0, 50) + 50;
            if (m_unzip_pct != m_unzip_last) {
                Emit(0, 0, int32_t(m_unzip_pct),
                     "Decompress " + std::to_string(done) + "/" + std::to_string(m_unzip_total));
                m_unzip_last = m_unzip_pct;
            }
        });
    if (!ok) {
        // A refused package is no package to try again: it goes, as one whose digest did not match.
        fs::remove(path, ec);
        Problem("배경 제거 도구 패키지를 풀지 못했습니다: " +
                    Cause_Without_Archive(Unpack_Last_Error(), Archive),
                "주소: " + URL + "\n파일: " + Archive);
        return false;
    }
    const String when = QDateTime::currentDateTime().toString("yyyy:MM:dd hh:mm:ss").toStdString();
    const String marker = path.stem().string() + ".ins";
    VCL_AI_Env::Sys_Write_Line_File(m_folder + marker, when + " Installed");
    // Only a package that is whole, with its marker, supersedes the ones before it.
    if (Is_Installed(URL))
        remove_superseded(m_folder, before,
                          {path.filename().string(), marker, "rmbg.log", "temp.jpg", "temp.png"});
    m_unzip_ms =
        float(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    Emit(0, 0, 100, "Zip " + Seconds_Text(m_unzip_ms));
    return true;
}

bool TRMBG_Manager::Remove_BG(const String& Input, const String& Output, int32_t Size)
{
    std::error_code ec;
    fs::remove(Output, ec);
    if (!fs::is_regular_file(Input, ec))
        return false;
    std::atomic<bool> running{true};
    std::mutex wait_lock;
    std::condition_variable wait_end;
    const String tool = m_folder + Tool_Name;
    const String folder = m_folder;
    auto report = [this](const TRMBG_Event& e) {
        // Handed to the user-interface thread, which serves it while Remove_BG pumps its queue.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [this, e] { Emit(e.Kind, e.Error, e.Progress, e.Text); },
            Qt::BlockingQueuedConnection);
    };
    std::thread worker([=, &running, &wait_lock, &wait_end] {
        const String log = folder + "rmbg.log";
        std::error_code wec;
        fs::remove(log, wec);
        const auto start = std::chrono::steady_clock::now();
        report({1, 0, 0, tool + " " + std::to_string(Size) + " " + Input + " " + Output});
        // Each path is one argument; the tool's output is discarded so that it can never block on a pipe.
        const String size_text = std::to_string(Size);
        std::vector<char*> argv = {const_cast<char*>(tool.c_str()), const_cast<char*>(size_text.c_str()),
                                   const_cast<char*>(Input.c_str()), const_cast<char*>(Output.c_str()),
                                   nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        posix_spawn_file_actions_addchdir_np(&fa, folder.c_str());
        // None of the program's other descriptors (the browser engine's among them) reaches the tool.
        posix_spawn_file_actions_addclosefrom_np(&fa, 3);
        pid_t pid = 0;
        const bool started = posix_spawn(&pid, tool.c_str(), &fa, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&fa);
        if (started) {
            int32_t last = 0;
            bool ended = false;
            int status = 0;
            for (;;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                // The tool may end without writing "stop" or "error": its end ends the polling too.
                ended = ended || waitpid(pid, &status, WNOHANG) == pid;
                String name;
                const int32_t value = RMBG_Log_Stage(log, name);
                if (value != last) {
                    report({1, 0, value, "Remove / " + name});
                    last = value;
                }
                if (value == 100 || ended)
                    break;
            }
            if (!ended)
                while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const bool ok = fs::exists(Output, wec);
        report({1, uint8_t(ok ? 0 : 1), 100, Output + " " + Seconds_Text(ms)});
        {
            std::lock_guard<std::mutex> g(wait_lock);
            running = false;
        }
        wait_end.notify_all();
    });
    // The window stays alive and the worker's reports are served, but the thread sleeps between pumps
    // instead of spinning a core for the tool's whole run; the worker's end wakes it at once.
    while (running) {
        Application_ProcessMessages();
        std::unique_lock<std::mutex> l(wait_lock);
        wait_end.wait_for(l, std::chrono::milliseconds(10), [&] { return !running.load(); });
    }
    worker.join();
    return fs::exists(Output, ec);
}

} // namespace VCL_RemoveBG
