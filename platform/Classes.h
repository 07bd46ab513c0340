// Byte streams and the string list of the window layer: a stream is a seekable run of bytes with a position;
// the memory stream keeps its bytes in one block, the file stream works on a POSIX descriptor.
// Failures are results (short reads, -1 positions), never exceptions.
#pragma once

#include "Types.h"

#include <cstdint>
#include <istream>
#include <streambuf>
#include <vector>

enum TSeekOrigin : uint8_t
{
    soBeginning,
    soCurrent,
    soEnd
};

class TStream
{
public:
    virtual ~TStream() = default;

    // Bytes actually read or written (0 at the end or on failure).
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // The new position, or -1 when the stream cannot go there (a negative target).
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t Size() = 0;
    virtual bool SetSize(int64_t size) = 0;

    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t pos) { Seek(pos, soBeginning); }
    // True only when all count bytes were read or written.
    bool ReadBuffer(void* buffer, int64_t count) { return count >= 0 && Read(buffer, count) == count; }
    bool WriteBuffer(const void* buffer, int64_t count)
    {
        return count >= 0 && Write(buffer, count) == count;
    }
    // Copies count bytes from src's position; count 0 copies all of src from its start. Returns bytes copied.
    int64_t CopyFrom(TStream& src, int64_t count);
};

class TMemoryStream : public TStream
{
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> bytes) : m_data(std::move(bytes)) {}

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(m_data.size()); }
    bool SetSize(int64_t size) override;

    void Clear();
    uint8_t* Memory() { return m_data.data(); }
    const uint8_t* Memory() const { return m_data.data(); }
    std::vector<uint8_t>& Bytes() { return m_data; }
    const std::vector<uint8_t>& Bytes() const { return m_data; }
    bool LoadFromStream(TStream& src);
    bool LoadFromFile(const String& file_name);
    bool SaveToStream(TStream& dst) const;
    bool SaveToFile(const String& file_name) const;

private:
    std::vector<uint8_t> m_data;
    int64_t m_pos = 0;
};

// Open modes of the file stream; the sharing flags of the platform have no meaning here and are accepted.
enum : uint16_t
{
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareDenyNone = 0x0040,
    fmOpenOrCreate = 0x0100, // with fmOpenReadWrite: create the file when it is absent, keep it otherwise
    fmCreate = 0xFF00,       // create or truncate, read and write
};

class TFileStream : public TStream
{
public:
    TFileStream(const String& file_name, uint16_t mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    const String& FileName() const { return m_name; }

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;
    bool SetSize(int64_t size) override;

private:
    int m_fd = -1;
    String m_name;
};

// Lines of text; loading splits at CR LF, LF or a lone CR.
class TStringList
{
public:
    std::vector<String> Strings;

    int Count() const { return static_cast<int>(Strings.size()); }
    void Add(const String& s) { Strings.push_back(s); }
    void Clear() { Strings.clear(); }
    const String& operator[](int i) const { return Strings[static_cast<size_t>(i)]; }
    void SetText(const String& text);
    String Text() const; // every line followed by a line feed
    bool LoadFromStream(TStream& src);
};

// A read-only std::istream view of a TStream, for routines written against the standard streams. Reads go
// straight to the stream (no read-ahead), so the stream's own position always matches tellg().
class TStreamReadBuf : public std::streambuf
{
public:
    explicit TStreamReadBuf(TStream& s) : m_s(s) {}

protected:
    int_type underflow() override;
    int_type uflow() override;
    std::streamsize xsgetn(char* s, std::streamsize n) override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode) override;

private:
    TStream& m_s;
};

class TStreamIStream : public std::istream
{
public:
    explicit TStreamIStream(TStream& s) : std::istream(nullptr), m_buf(s) { rdbuf(&m_buf); }

private:
    TStreamReadBuf m_buf;
};
