/*
 * Moves bytes between seekable streams held in a memory block or behind a POSIX descriptor, splits
 * text into lines, and lets standard input routines read from any such stream. Copies and loads
 * use the source only through its virtual Read, Seek and Size, so either kind can feed the other.
 * Each stream has one position shared by reads and writes. The memory stream's file methods open a
 * short-lived file stream and pass it to the stream versions.
 */
#include "Classes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The total counts only chunks written in full; a short write ends the copy with both positions
// already moved.
int64_t TStream::CopyFrom(TStream& src, int64_t count)
{
    if (count == 0) {
        src.SetPosition(0);
        count = src.Size();
    }
    // Also ends here when src cannot tell its size and Size gave -1.
    if (count <= 0)
        return 0;
    uint8_t buf[65536];
    int64_t done = 0;
    while (done < count) {
        // A copy of 150000 bytes goes as 65536, 65536 and 18928.
        int64_t want = std::min<int64_t>(sizeof buf, count - done);
        int64_t got = src.Read(buf, want);
        if (got <= 0)
            break;
        if (Write(buf, got) != got)
            break;
        done += got;
    }
    return done;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count)
{
    int64_t size = Size();
    if (count <= 0 || m_pos >= size)
        return 0;
    // With 10 bytes held and the position at 8, a request for 5 yields 2.
    int64_t n = std::min(count, size - m_pos);
    std::memcpy(buffer, m_data.data() + m_pos, static_cast<size_t>(n));
    m_pos += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count)
{
    int64_t end = 0;
    if (count <= 0 || __builtin_add_overflow(m_pos, count, &end))
        return 0;
    if (end > Size()) {
        // A position far past the end (a header's offset) must not take the process down with it.
        try {
            // The resize zero-fills any gap: 3 bytes written at position 10 of a 4-byte stream
            // make it 13 long, with bytes 4 to 9 zero. If it fails, data and position are as
            // before.
            m_data.resize(static_cast<size_t>(end));
        } catch (const std::exception&) {
            return 0;
        }
    }
    std::memcpy(m_data.data() + m_pos, buffer, static_cast<size_t>(count));
    m_pos = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin)
{
    // From the end, offsets are normally negative: -20 in a 100-byte stream leads to 80.
    int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? m_pos : Size();
    // Offsets come straight from file headers; a sum beyond the 64-bit range is no place to go.
    int64_t target = 0;
    if (__builtin_add_overflow(base, offset, &target) || target < 0)
        return -1;
    m_pos = target; // past the end is allowed; reads there give nothing, writes fill the gap
    return m_pos;
}

bool TMemoryStream::SetSize(int64_t size)
{
    if (size < 0)
        return false;
    try {
        m_data.resize(static_cast<size_t>(size));
    } catch (const std::exception&) {
        return false;
    }
    // Shrinking pulls the position back to the new end; growing leaves it alone and adds zero
    // bytes.
    if (m_pos > size)
        m_pos = size;
    return true;
}

void TMemoryStream::Clear()
{
    m_data.clear();
    m_pos = 0;
}

// Replaces the content with the whole of src, wherever src stood. The bytes go straight into the
// block without passing through Write, so the position stays at the 0 that Clear set. An empty
// source is a success.
bool TMemoryStream::LoadFromStream(TStream& src)
{
    Clear();
    src.SetPosition(0);
    int64_t size = src.Size();
    if (size < 0 || !SetSize(size))
        return false;
    bool ok = src.ReadBuffer(m_data.data(), size);
    if (!ok)
        m_data.clear();
    return ok;
}

bool TMemoryStream::LoadFromFile(const String& file_name)
{
    TFileStream f(file_name, fmOpenRead | fmShareDenyNone);
    if (!f.IsOpen())
        return false;
    return LoadFromStream(f);
}

bool TMemoryStream::SaveToStream(TStream& dst) const
{
    // Writes the whole block whatever the current position, at the place where dst stands.
    return m_data.empty() || dst.WriteBuffer(m_data.data(), static_cast<int64_t>(m_data.size()));
}

bool TMemoryStream::SaveToFile(const String& file_name) const
{
    // Opening with fmCreate empties an existing file before the first byte is written.
    TFileStream f(file_name, fmCreate);
    if (!f.IsOpen())
        return false;
    return SaveToStream(f);
}

TFileStream::TFileStream(const String& file_name, uint16_t mode) : m_name(file_name)
{
    int flags;
    // fmCreate has to be compared as a whole first: its two low bits are 0, so the switch below
    // would take it for fmOpenRead.
    if (mode == fmCreate)
        flags = O_RDWR | O_CREAT | O_TRUNC;
    else {
        // Only the two low bits choose the access, so sharing flags such as 0x0040 drop out here.
        switch (mode & 0x0003) {
        case fmOpenWrite:
            flags = O_WRONLY;
            break;
        case fmOpenReadWrite:
            flags = O_RDWR | ((mode & fmOpenOrCreate) ? O_CREAT : 0);
            break;
        default:
            flags = O_RDONLY;
            break;
        }
    }
    // O_CLOEXEC keeps the descriptor out of programs started later by exec. The 0644 permissions
    // matter only when the file is created, and the umask still narrows them.
    m_fd = ::open(file_name.c_str(), flags | O_CLOEXEC, 0644);
    if (m_fd >= 0) {
        struct stat st;
        // A directory can be opened read-only without error, so it is turned away here and IsOpen
        // reports false.
        if (::fstat(m_fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
}

TFileStream::~TFileStream()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int64_t TFileStream::Read(void* buffer, int64_t count)
{
    if (m_fd < 0 || count <= 0)
        return 0;
    int64_t done = 0;
    auto* p = static_cast<uint8_t*>(buffer);
    // One read call may deliver less than asked, so the loop goes on until the count is met, the
    // file ends or an error occurs. ReadBuffer relies on this, since it takes a short count as
    // failure.
    while (done < count) {
        ssize_t n = ::read(m_fd, p + done, static_cast<size_t>(count - done));
        // A signal arrived before any byte was transferred; the call is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count)
{
    if (m_fd < 0 || count <= 0)
        return 0;
    int64_t done = 0;
    auto* p = static_cast<const uint8_t*>(buffer);
    // As in Read, a partial transfer is continued, and the bytes that got out before an error are
    // still counted.
    while (done < count) {
        ssize_t n = ::write(m_fd, p + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin)
{
    if (m_fd < 0)
        return -1;
    int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(m_fd, static_cast<off_t>(offset), whence);
    return r < 0 ? -1 : static_cast<int64_t>(r);
}

int64_t TFileStream::Size()
{
    // Asking fstat instead of seeking to the end leaves the position untouched.
    struct stat st;
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}

bool TFileStream::SetSize(int64_t size)
{
    // Unlike the memory stream, ftruncate leaves the position where it was, even past the new end.
    return m_fd >= 0 && size >= 0 && ::ftruncate(m_fd, static_cast<off_t>(size)) == 0;
}

void TStringList::SetText(const String& text)
{
    Strings.clear();
    size_t i = 0, start = 0, n = text.size();
    while (i < n) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            Strings.push_back(text.substr(start, i - start));
            // CR LF is one break, so the LF must be skipped too or it would add an empty line.
            if (c == '\r' && i + 1 < n && text[i + 1] == '\n')
                ++i;
            start = ++i;
        } else
            ++i;
    }
    // Keeps a last line that has no break. "a\r\nb\rc" gives a, b, c, and a final break after c
    // would add nothing.
    if (start < n)
        Strings.push_back(text.substr(start));
}

String TStringList::Text() const
{
    String s;
    for (const String& line : Strings) {
        s += line;
        s += '\n';
    }
    return s;
}

bool TStringList::LoadFromStream(TStream& src)
{
    // Takes the text from the current position to the end, without rewinding as
    // TMemoryStream::LoadFromStream does.
    int64_t pos = src.Position();
    int64_t size = src.Size();
    if (pos < 0 || size < pos)
        return false;
    String text(static_cast<size_t>(size - pos), '\0');
    if (!src.ReadBuffer(text.data(), static_cast<int64_t>(text.size())))
        return false;
    SetText(text);
    return true;
}

TStreamReadBuf::int_type TStreamReadBuf::underflow()
{
    // Peek one byte without moving the stream.
    uint8_t c;
    // No get area is ever set up, so the base class comes here for each peek.
    if (m_s.Read(&c, 1) != 1)
        return traits_type::eof();
    m_s.Seek(-1, soCurrent);
    // Going through char and to_int_type turns byte 0xFF into 255, distinct from the end-of-file
    // value.
    return traits_type::to_int_type(static_cast<char>(c));
}

// Takes one byte and moves on. The inherited version would fetch it from a get area, which this
// buffer lacks.
TStreamReadBuf::int_type TStreamReadBuf::uflow()
{
    uint8_t c;
    if (m_s.Read(&c, 1) != 1)
        return traits_type::eof();
    return traits_type::to_int_type(static_cast<char>(c));
}

std::streamsize TStreamReadBuf::xsgetn(char* s, std::streamsize n)
{
    int64_t got = m_s.Read(s, static_cast<int64_t>(n));
    return static_cast<std::streamsize>(got < 0 ? 0 : got);
}

TStreamReadBuf::pos_type TStreamReadBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                                 std::ios_base::openmode)
{
    TSeekOrigin o = dir == std::ios_base::beg ? soBeginning : dir == std::ios_base::cur ? soCurrent : soEnd;
    int64_t r = m_s.Seek(static_cast<int64_t>(off), o);
    // A position of -1 is how a stream buffer reports a failed seek.
    return r < 0 ? pos_type(off_type(-1)) : pos_type(static_cast<off_type>(r));
}

TStreamReadBuf::pos_type TStreamReadBuf::seekpos(pos_type pos, std::ios_base::openmode m)
{
    return seekoff(off_type(pos), std::ios_base::beg, m);
}
