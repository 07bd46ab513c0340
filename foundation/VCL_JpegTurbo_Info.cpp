// The JPEG marker walk and the EXIF pass. Every position is checked against the stream size before a read or
// a seek; offsets from the file are widened to 64 bits so a hostile offset cannot wrap.
#include "VCL_JpegTurbo.h"

#include "VCL_JpegTurbo_Lib.h"

#include "Codepage.h"
#include "Tiff_Structure.h"

#include <QDate>
#include <QDateTime>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

// Fills a TJpegTInfo from a JPEG's headers without decoding the picture. Parse first runs Walk
// along the marker segments, which takes the frame size, the profile name, the ICC profile and the
// position of the EXIF block; Exif_Pass then follows that block's directories for camera texts,
// dates, GPS and the thumbnail's place. Both read through one ByteReader, and WalkState carries
// what one segment leaves for a later one. The ICC bytes are gathered in a vector of the caller's
// and reach this thread's stream through Publish_Profile once the parse is over. jpgx::Read_Info
// adds the defaults, the thumbnail's size and the displayed orientation around Parse.
thread_local TMemoryStream Jpg_Icc_Stream;

namespace {

constexpr int32_t kFrameRefuse = 12000; // a frame is refused only when both sides reach this
// How far from the walk's start a frame header is searched for when the segment chain leads to
// none.
constexpr int64_t kFallbackSearch = 4096;
// The most bytes of one XMP segment that are searched; a profile name further in is not found.
constexpr int64_t kXmpSearch = 8193;

// The whole part counts days and the fraction is the share of the day gone by, so 18:00 adds 0.75.
double Now_As_TDateTime()
{
    QDateTime now = QDateTime::currentDateTime();
    return double(QDate(1899, 12, 30).daysTo(now.date())) + now.time().msecsSinceStartOfDay() / 86400000.0;
}

// The walk reads a few bytes at a time, most of them inside the first segments; a file is read through a
// window of its bytes, so a header costs a few system calls rather than two per field. The stream is left
// where the last read ended, as if every read had gone to it.
class ByteReader
{
public:
    // The size is taken once and bounds every later Read. Streams other than a TFileStream get no
    // window, and their reads go straight to the stream.
    explicit ByteReader(TStream& s)
        : m_s(s), m_size(std::max<int64_t>(0, s.Size())), m_window(dynamic_cast<TFileStream*>(&s) != nullptr)
    {
    }
    ~ByteReader()
    {
        // A window refill leaves the stream past the bytes that were asked for, so it is put back
        // to the end of the last read. After a direct read it already stands there and m_moved is
        // false.
        if (m_moved)
            m_s.Seek(m_end, soBeginning);
    }
    ByteReader(const ByteReader&) = delete;
    ByteReader& operator=(const ByteReader&) = delete;
    int64_t Size() const { return m_size; }
    bool Read(int64_t pos, void* buf, int64_t n)
    {
        // The length is compared with what remains after pos instead of adding the two, so a huge
        // n cannot overflow.
        if (pos < 0 || n < 0 || pos > m_size || n > m_size - pos)
            return false;
        if (!m_window || n > kWindow) {
            m_moved = false;
            if (m_s.Seek(pos, soBeginning) != pos)
                return false;
            return m_s.ReadBuffer(buf, n);
        }
        // The window serves a request only when it holds all of it; otherwise it is refilled to
        // start at pos. With bytes 0 to 16383 held, a 10-byte read at 16380 refills from 16380,
        // and a step backwards before the window refills too.
        if (pos < m_buf_pos || pos + n > m_buf_pos + static_cast<int64_t>(m_buf.size())) {
            const int64_t len = std::min<int64_t>(kWindow, m_size - pos);
            m_buf.resize(static_cast<size_t>(len));
            m_buf_pos = pos;
            m_moved = true;
            if (m_s.Seek(pos, soBeginning) != pos || !m_s.ReadBuffer(m_buf.data(), len)) {
                // A file cut short since its size was taken may still hold the bytes asked for.
                m_buf.clear();
                // With the window emptied no later read can match its stale bytes, and the direct
                // read that follows places the stream itself.
                m_moved = false;
                return m_s.Seek(pos, soBeginning) == pos && m_s.ReadBuffer(buf, n);
            }
        }
        std::memcpy(buf, m_buf.data() + (pos - m_buf_pos), static_cast<size_t>(n));
        m_end = pos + n;
        m_moved = true;
        return true;
    }

private:
    static constexpr int64_t kWindow = 16384;
    TStream& m_s;
    int64_t m_size;
    bool m_window;
    std::vector<uint8_t> m_buf;
    int64_t m_buf_pos = 0;
    int64_t m_end = 0;
    bool m_moved = false;
};

using bytes::be16;
using bytes::be32;

String Trim(const String& s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == String::npos)
        return String();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool Contains_No_Case(const String& hay, const char* needle)
{
    String h = hay, n = needle;
    for (auto& c : h)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 would be where char is signed.
    for (auto& c : n)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return h.find(n) != String::npos;
}

// Gives the 1-based place in the list for the six bytes at id, or 0. The comparison stops at a
// zero byte, so "Exif" matches only when a zero follows it, while the six-letter entries need all
// six bytes.
int Ident_Kind(const uint8_t* id)
{
    char text[7] = {};
    std::memcpy(text, id, 6);
    static const char* const kinds[] = {"JFIF", "JFXX", "Exif", "http:/", "ICC_PR", "Photos", "Adobe"};
    for (int i = 0; i < 7; ++i)
        if (std::strcmp(text, kinds[i]) == 0)
            return i + 1;
    return 0;
}

// Belongs to a single walk: a second walk needs a fresh one, or the first Exif position and the
// half-joined profile would carry over.
struct WalkState
{
    bool frame = false;
    int64_t exif_tiff = -1; // position of the TIFF header of the first Exif APP1
    bool icc_copied = false;
    bool icc_enabled = true;                 // the thumbnail's walk must not replace the photo's profile
    std::vector<uint8_t>* profile = nullptr; // where the copied profile goes; the caller's own
    // a profile spread over several APP2 segments is joined from their data parts in file order
    std::vector<uint8_t> icc;
    // The size the profile declares in its own first four bytes, set when the first part is taken;
    // joining ends when icc reaches it.
    uint32_t icc_total = 0;
};

// Frame header at pos: marker, length, precision, height, width, components.
bool Take_Frame(const uint8_t* hdr, TJpegTInfo& info)
{
    int32_t h = be16(hdr + 5), w = be16(hdr + 7), comps = hdr[9];
    // A frame of 12000 x 11999 passes and one of 12000 x 12000 does not. On False nothing in info
    // has changed, so the walk can go on to a later frame header.
    if (h >= kFrameRefuse && w >= kFrameRefuse)
        return false;
    if (comps != 1 && comps != 3 && comps != 4)
        return false;
    info.Width = w;
    info.Height = h;
    info.ColorInfo.Components = comps;
    return true;
}

void Read_Xmp_Profile(ByteReader& r, int64_t seg, int64_t len, TJpegTInfo& info)
{
    // The length comes from the file, so it is also held to what the file still has; otherwise
    // Read would refuse the whole request.
    int64_t n = std::min<int64_t>({len, kXmpSearch, r.Size() - seg});
    if (n <= 0)
        return;
    String text(size_t(n), '\0');
    if (!r.Read(seg, text.data(), n))
        return;
    // XMP writers quote attribute values with either mark; the value ends at the mark that opened it.
    static const char key[] = "ICCProfile=";
    size_t at = text.find(key);
    while (at != String::npos) {
        // sizeof counts the closing zero: the key has 11 characters and sizeof gives 12, so q is
        // the character after the equals sign and start, below, the one after the quote. A key
        // without a quote behind it is passed over.
        const size_t q = at + sizeof(key) - 1;
        if (q < text.size() && (text[q] == '"' || text[q] == '\''))
            break;
        at = text.find(key, at + 1);
    }
    if (at == String::npos)
        return;
    const size_t start = at + sizeof(key);
    const char quote = text[start - 1];
    String name;
    // Stops at 101 characters, so a value whose closing mark is missing cannot run on through the
    // segment. Trimming comes before the cut to 100.
    for (size_t i = start; i < text.size() && name.size() < 101 && text[i] != quote; ++i)
        name += text[i];
    name = Trim(name);
    if (name.size() > 100)
        name.resize(100);
    info.ColorInfo.Profile = name;
}

void Read_Icc_Segment(ByteReader& r, int64_t pos, int64_t len, TJpegTInfo& info, WalkState& st)
{
    // A length above 22 leaves at least 7 bytes after the 18-byte head, enough for the four size
    // bytes read below. Once a profile is complete, further segments are ignored.
    if (!st.icc_enabled || !st.profile || st.icc_copied || len <= 22)
        return;
    uint8_t head[18];
    if (!r.Read(pos, head, 18))
        return;
    int count = head[17];
    int64_t data = pos + 18;
    // len counts its own 2 bytes, the 12 of the identifier and one each for sequence and count,
    // hence 16. The largest segment, 65535, thus carries 65519 bytes of profile.
    int64_t part_len = len - 16; // the segment's bytes after identifier, sequence and count
    uint8_t sz[4];
    if (st.icc.empty()) {
        if (!r.Read(data, sz, 4))
            return;
        uint32_t total = be32(sz);
        // The declared size is checked against the file and the cap before memory is taken for it.
        // A refusal leaves icc empty and IccSize as it was.
        if (total == 0 || int64_t(total) > r.Size() - data || int64_t(total) > Jpg_Max_Icc)
            return;
        if (count <= 1 || int64_t(total) <= part_len) {
            std::vector<uint8_t> copy(total);
            if (!r.Read(data, copy.data(), total))
                return;
            *st.profile = std::move(copy);
            info.ColorInfo.IccSize = int32_t(total);
            st.icc_copied = true;
            return;
        }
        st.icc_total = total;
    }
    // The last part is cut to what is still missing. A profile of 100000 bytes takes 65519 from a
    // full first segment and at most 34481 from the second.
    int64_t want = std::min<int64_t>(part_len, int64_t(st.icc_total) - int64_t(st.icc.size()));
    if (want <= 0)
        return;
    size_t old = st.icc.size();
    st.icc.resize(old + size_t(want));
    if (!r.Read(data, st.icc.data() + old, want)) {
        // Shrinking back keeps the size of icc equal to the bytes really read, which both the next
        // part and the completeness test count on.
        st.icc.resize(old);
        return;
    }
    // Only a complete profile is handed over. If the chain ends early, IccSize is not set and the
    // parts are dropped with the walk's state.
    if (st.icc.size() == st.icc_total) {
        *st.profile = std::move(st.icc);
        info.ColorInfo.IccSize = int32_t(st.icc_total);
        st.icc_copied = true;
        st.icc.clear();
    }
}

// 1 frame found, 0 no frame, -1 hard failure (not a JPEG, unsupported frame kind).
int Walk(ByteReader& r, int64_t base, TJpegTInfo& info, WalkState& st)
{
    // base is where the picture starts in the file: 0 for the photo, the thumbnail's offset for
    // the thumbnail. Positions in the walk are file offsets, not relative to base.
    uint8_t soi[2];
    if (!r.Read(base, soi, 2) || soi[0] != 0xFF || soi[1] != 0xD8)
        return -1;
    int64_t pos = base + 2;
    for (;;) {
        uint8_t hdr[10];
        // Ten bytes cover the marker, the length and either the six identifier bytes or the frame
        // fields. With fewer than ten left the chain ends and the search below takes over.
        if (!r.Read(pos, hdr, 10))
            break;
        uint16_t marker = be16(hdr);
        int64_t len = be16(hdr + 2);
        int kind = Ident_Kind(hdr + 4);
        // FFC4 lies between this range and the next one and is stepped over like an ordinary
        // segment. A frame that Take_Frame refuses is stepped over as well.
        if (marker >= 0xFFC0 && marker <= 0xFFC3) {
            if (Take_Frame(hdr, info)) {
                st.frame = true;
                return 1;
            }
        } else if (marker >= 0xFFC5 && marker <= 0xFFCF) {
            return -1;
        } else if (marker == 0xFFE1) {
            // The TIFF header follows 2 bytes of marker, 2 of length and 6 of identifier. The
            // first Exif segment counts; later ones do not move it.
            if (kind == 3 && st.exif_tiff < 0)
                st.exif_tiff = pos + 10;
            else if (kind == 4)
                Read_Xmp_Profile(r, pos + 4, len, info);
        } else if (marker == 0xFFE2) {
            if (kind == 5)
                Read_Icc_Segment(r, pos, len, info, st);
        } else if (marker == 0xFFFE) {
            // At most 255 bytes go into the 256-byte buffer, so the text stays terminated for
            // strstr, which sees it up to its first zero byte.
            int64_t n = std::min<int64_t>({255, len - 2, r.Size() - (pos + 4)});
            if (n > 0) {
                char text[256] = {};
                if (r.Read(pos + 4, text, n) && std::strstr(text, "ColorSpace:PseudoRGBA"))
                    info.PseudoRGBA = true;
            }
        }
        // The length includes its own two bytes but not the marker's. Even a length of 0 moves the
        // walk on by two, so the loop comes to an end.
        int64_t next = pos + 2 + len;
        if (next > r.Size())
            break;
        pos = next;
    }
    // No frame reached through the segment chain: look for a three-component frame header near the start.
    int64_t n = std::min<int64_t>(kFallbackSearch, r.Size() - base);
    std::vector<uint8_t> head(size_t(std::max<int64_t>(0, n)));
    if (n <= 0 || !r.Read(base, head.data(), n))
        return 0;
    for (int64_t i = 0; i + 10 <= n; ++i) {
        const uint8_t* p = head.data() + i;
        // The length 0x0011 is 17, which is 8 fixed bytes and 3 for each of three components. The
        // first match decides: if its frame is refused, the search stops with 0.
        if (p[0] == 0xFF && p[1] >= 0xC0 && p[1] <= 0xC3 && p[2] == 0x00 && p[3] == 0x11) {
            if (Take_Frame(p, info)) {
                st.frame = true;
                return 1;
            }
            return 0;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// EXIF

class Tiff
{
public:
    // Offsets given to this class count from the TIFF header at base. Init must succeed before
    // anything else is used, because it sets the byte order and the first directory.
    Tiff(ByteReader& r, int64_t base) : m_r(r), m_base(base) {}
    bool Init()
    {
        uint8_t h[Tiff_Header_Size];
        return m_r.Read(m_base, h, sizeof h) && Tiff_Header(h, m_le, m_ifd0);
    }
    uint16_t U16(const uint8_t* p) const { return bytes::u16(m_le, p); }
    uint32_t U32(const uint8_t* p) const { return bytes::u32(m_le, p); }
    bool Read(int64_t off, void* buf, int64_t n) { return m_r.Read(m_base + off, buf, n); }
    // A zero denominator is passed on as read; callers test for it before dividing.
    bool Rational(int64_t off, bool is_signed, double& num, double& den)
    {
        uint8_t b[8];
        if (!Read(off, b, 8))
            return false;
        if (is_signed) {
            num = int32_t(U32(b));
            den = int32_t(U32(b + 4));
        } else {
            num = U32(b);
            den = U32(b + 4);
        }
        return true;
    }
    bool Le() const { return m_le; }
    int64_t Base() const { return m_base; }
    uint32_t Ifd0() const { return m_ifd0; }
    int64_t FileSize() const { return m_r.Size(); }

private:
    ByteReader& m_r;
    int64_t m_base;
    bool m_le = true;
    uint32_t m_ifd0 = 0;
};

// value is the four-byte field read as one number in the file's byte order. Shorter types are read
// again from the file through pos.
struct Entry
{
    uint16_t tag, type;
    uint32_t count, value;
    int64_t pos; // offset of the entry relative to the TIFF header
};

// Reads up to max_entries entries of the IFD at off; next receives the following IFD's offset (0 when
// absent).
bool Read_Ifd(Tiff& t, int64_t off, int max_entries, std::vector<Entry>& out, uint32_t* next)
{
    out.clear();
    uint8_t c[2];
    if (!t.Read(off, c, 2))
        return false;
    int count = t.U16(c);
    int n = std::min(count, max_entries);
    for (int i = 0; i < n; ++i) {
        uint8_t e[Tiff_Entry_Size];
        int64_t pos = off + 2 + int64_t(Tiff_Entry_Size) * i;
        // A directory cut off by the end of the file keeps the entries read so far and still
        // counts as read.
        if (!t.Read(pos, e, sizeof e))
            break;
        const TTiff_Entry x = Tiff_Entry(t.Le(), e);
        out.push_back(Entry{x.Tag, x.Type, x.Count, x.Value, pos});
    }
    if (next) {
        *next = 0;
        uint8_t b[4];
        // The link stands behind all entries the directory declares, not behind the ones read.
        // With 120 entries at offset 8 it is at 8 + 2 + 1440 = 1450, even if only 100 were taken.
        if (t.Read(off + 2 + int64_t(Tiff_Entry_Size) * count, b, 4))
            *next = t.U32(b);
    }
    return true;
}

// SHORT values sit in the first two bytes of the value field.
uint16_t Short_Value(Tiff& t, const Entry& e)
{
    // In a big-endian file the value 6 taken as four bytes would be 0x00060000, so the two bytes
    // are read by themselves. A failed read gives 0.
    uint8_t b[2];
    if (!t.Read(e.pos + 8, b, 2))
        return 0;
    return t.U16(b);
}

uint32_t Int_Value(Tiff& t, const Entry& e)
{
    if (e.type == 3)
        return Short_Value(t, e);
    return e.value;
}

String Ascii_Value(Tiff& t, const Entry& e, size_t max_read)
{
    if (e.type != 2 || e.count == 0)
        return String();
    // max_read must not exceed the 128 bytes of buf; the callers pass 100.
    size_t n = std::min<size_t>(e.count, max_read);
    char buf[128] = {};
    // Texts of up to four bytes stand in the entry itself; longer ones are at the offset the value
    // gives.
    int64_t at = e.count <= 4 ? e.pos + 8 : int64_t(e.value);
    if (!t.Read(at, buf, int64_t(n)))
        return String();
    return String(buf, strnlen(buf, n));
}

bool Parse_Date(Tiff& t, const Entry& e, double& out)
{
    // The form is "YYYY:MM:DD HH:MM:SS", 19 characters and a closing zero. out is written only
    // when the whole date is accepted.
    if (e.type != 2 || e.count != 20)
        return false;
    char s[20];
    if (!t.Read(e.value, s, 19))
        return false;
    for (int i = 0; i < 19; ++i) {
        bool sep_colon = i == 4 || i == 7 || i == 13 || i == 16;
        if (sep_colon ? s[i] != ':' : i == 10 ? s[i] != ' ' : (s[i] < '0' || s[i] > '9'))
            return false;
    }
    auto num = [&](int at, int len) {
        int v = 0;
        for (int i = 0; i < len; ++i)
            v = v * 10 + (s[at + i] - '0');
        return v;
    };
    int y = num(0, 4), mo = num(5, 2), d = num(8, 2);
    // Out-of-range times wrap instead of spoiling the date: hour 24 becomes 0, and so does second
    // 60.
    int h = num(11, 2) % 24, mi = num(14, 2) % 60, se = num(17, 2) % 60;
    if (y < 1980 || !QDate::isValid(y, mo, d))
        return false;
    // For example, 2000:01:01 12:00:00 becomes 36526.5.
    out = double(QDate(1899, 12, 30).daysTo(QDate(y, mo, d))) + (h * 3600 + mi * 60 + se) / 86400.0;
    return true;
}

String Cut(const String& s, size_t n)
{
    return s.size() > n ? s.substr(0, n) : s;
}

// Camera texts are bytes in the system code page, at most 80 of them, cut without splitting a character.
String Camera_Text(const String& raw)
{
    return Cp949_To_Utf8(std::string_view(raw).substr(0, Cp949_Safe_Length(raw, 80)));
}

void Exif_Pass(ByteReader& r, int64_t tiff_base, TJpegTInfo& info, bool frame_known)
{
    Tiff t(r, tiff_base);
    if (!t.Init())
        return;
    // This list is refilled for each directory, so the offsets of the EXIF, GPS and second
    // directories are kept in variables of their own before the first list is lost.
    std::vector<Entry> ifd;
    uint32_t ifd1 = 0;
    if (!Read_Ifd(t, t.Ifd0(), 100, ifd, &ifd1))
        return;
    double date_original = 0, date_time = 0, date_digitized = 0;
    bool has_original = false, has_time = false, has_digitized = false;
    uint32_t exif_ifd = 0, gps_ifd = 0;
    bool has_exif_ifd = false, has_gps_ifd = false;
    for (const Entry& e : ifd) {
        switch (e.tag) {
        case 256:
            // The frame header's size takes precedence; the tags fill in only when the walk found
            // no frame.
            if (!frame_known)
                info.Width = int32_t(Int_Value(t, e) & 0x7FFFFFFF);
            break;
        case 257:
            if (!frame_known)
                info.Height = int32_t(Int_Value(t, e) & 0x7FFFFFFF);
            break;
        case 271:
            info.Make = Camera_Text(Ascii_Value(t, e, 100));
            break;
        case 272:
            info.Model = Camera_Text(Ascii_Value(t, e, 100));
            break;
        case 305:
            info.Software = Camera_Text(Ascii_Value(t, e, 100));
            break;
        case 274: {
            info.OrientFound = true;
            // Points at the low byte of the two-byte code: the first of the two in a little-endian
            // file, the second in a big-endian one.
            info.OrientPos = int32_t(tiff_base + e.pos + (t.Le() ? 8 : 9));
            uint16_t v = Short_Value(t, e);
            info.Orientation = v >= 1 && v <= 8 ? v : 1;
            break;
        }
        case 282: {
            double num, den;
            if ((e.type == 5 || e.type == 10) && t.Rational(e.value, e.type == 10, num, den) && den != 0) {
                char buf[64];
                std::snprintf(buf, sizeof buf, "%4.1f", num / den);
                info.Resolution = Cut(buf, 20);
            }
            break;
        }
        case 306:
            has_time = Parse_Date(t, e, date_time);
            break;
        case 34665:
            exif_ifd = e.value;
            has_exif_ifd = true;
            break;
        case 34853:
            gps_ifd = e.value;
            has_gps_ifd = true;
            break;
        default:
            break;
        }
    }
    // The time of taking comes before the file's date and time, and that before the time of
    // digitizing. With none of them Date stays as it was and DateValid is false, which tells
    // jpgx::Read_Info to use the clock.
    auto finish_dates = [&] {
        if (has_original)
            info.Date = date_original;
        else if (has_time)
            info.Date = date_time;
        else if (has_digitized)
            info.Date = date_digitized;
        info.DateValid = has_original || has_time || has_digitized;
    };
    if (has_exif_ifd) {
        // A missing or empty EXIF directory ends the pass here, before GPS and thumbnail, but a
        // date from the first directory is still kept.
        if (!Read_Ifd(t, exif_ifd, 100, ifd, nullptr) || ifd.empty()) {
            finish_dates();
            return;
        }
        for (const Entry& e : ifd) {
            switch (e.tag) {
            case 33437: {
                double num, den;
                if ((e.type == 5 || e.type == 10) && t.Rational(e.value, e.type == 10, num, den) &&
                    den != 0) {
                    char buf[64];
                    std::snprintf(buf, sizeof buf, "%.2f", num / den);
                    String s = buf;
                    // Drops one zero at most: 2.80 becomes "2.8", 8.00 becomes "8.0" and 1.75
                    // stays.
                    if (!s.empty() && s.back() == '0')
                        s.pop_back();
                    info.FNumber = Cut("f/" + s, 16);
                }
                break;
            }
            case 36867:
                has_original = Parse_Date(t, e, date_original);
                break;
            case 36868:
                has_digitized = Parse_Date(t, e, date_digitized);
                break;
            case 37377: {
                double num, den;
                if ((e.type == 5 || e.type == 10) && t.Rational(e.value, e.type == 10, num, den) &&
                    den != 0) {
                    double x = num / den;
                    // Below 1000, 2^x still fits a double. A strongly negative x makes seconds
                    // infinite, and then neither branch below writes a text.
                    if (x < 1000) {
                        // The value is -log2 of the time in seconds. From one second on, the time is
                        // written itself ("1s", "2.5s"); "1/" over a rounded 2^x would read "1/0s".
                        const double seconds = std::pow(2.0, -x);
                        char buf[64];
                        if (seconds >= 1 && std::isfinite(seconds)) {
                            std::snprintf(buf, sizeof buf, "%.1f", seconds);
                            // Inside this branch t is the text and hides the Tiff reader of the
                            // same name.
                            String t = buf;
                            if (t.size() > 2 && t.compare(t.size() - 2, 2, ".0") == 0)
                                t.resize(t.size() - 2);
                            info.Exposure = Cut(t + "s", 16);
                        } else if (seconds < 1) {
                            // An x of 7 gives "1/128s" and 6.9 gives "1/119s".
                            std::snprintf(buf, sizeof buf, "1/%.0fs", std::nearbyint(std::pow(2.0, x)));
                            info.Exposure = Cut(buf, 16);
                        }
                    }
                }
                break;
            }
            default:
                break;
            }
        }
    }
    finish_dates();
    if (has_gps_ifd && Read_Ifd(t, gps_ifd, 31, ifd, nullptr)) {
        for (const Entry& e : ifd) {
            if (e.tag == 1 || e.tag == 3) {
                char c = 0;
                t.Read(e.count <= 4 ? e.pos + 8 : int64_t(e.value), &c, 1);
                (e.tag == 1 ? info.Gps.LatRef : info.Gps.LongRef) = c;
            } else if ((e.tag == 2 || e.tag == 4) && e.type == 5) {
                // Degrees, minutes and seconds are three rationals 8 bytes apart: 37, 30 and 36
                // give 37 + 0.5 + 0.01 = 37.51. The result carries no sign; the hemisphere is in
                // LatRef or LongRef.
                double v[3] = {0, 0, 0};
                bool ok = true;
                for (int i = 0; i < 3 && ok; ++i) {
                    double num, den;
                    ok = t.Rational(int64_t(e.value) + 8 * i, false, num, den);
                    // A zero denominator counts as 1, so an unused part written as 0/0 adds
                    // nothing.
                    if (ok)
                        v[i] = num / (den == 0 ? 1 : den);
                }
                if (ok)
                    (e.tag == 2 ? info.Gps.Latitude : info.Gps.Longitude) =
                        float(v[0] + v[1] / 60 + v[2] / 3600);
            }
        }
    }
    if (ifd1 == 0 || !Read_Ifd(t, ifd1, 100, ifd, nullptr))
        return;
    bool jpeg_thumb = false;
    uint32_t toff = 0, tlen = 0;
    for (const Entry& e : ifd) {
        if (e.tag == 259) {
            // Compression 6 is the JPEG form; a thumbnail stored any other way is not reported,
            // nor is one without this tag.
            if (Int_Value(t, e) != 6)
                return;
            jpeg_thumb = true;
        } else if (e.tag == 513) {
            toff = Int_Value(t, e);
        } else if (e.tag == 514) {
            tlen = Int_Value(t, e);
        }
    }
    if (!jpeg_thumb || toff == 0 || tlen == 0)
        return;
    // The tag counts from the TIFF header, whereas ThumbOffset is a position in the file. The
    // range is checked in 64 bits before the narrowing to 32.
    int64_t start = tiff_base + int64_t(toff);
    if (start + int64_t(tlen) > r.Size())
        return;
    uint8_t head[4];
    if (tlen < 4 || !r.Read(start, head, 4) || head[0] != 0xFF || head[1] != 0xD8 ||
        (head[2] == 0xFF && head[3] == 0xC4))
        return;
    if (start > INT32_MAX)
        return;
    info.ThumbFound = true;
    info.ThumbOffset = int32_t(start);
    info.ThumbLength = int32_t(tlen);
}

bool Parse(ByteReader& r, TJpegTInfo& info, std::vector<uint8_t>& profile)
{
    WalkState st;
    st.profile = &profile;
    int res = Walk(r, 0, info, st);
    if (res < 0)
        return false;
    // Runs even when no frame was found, so camera texts and dates are filled in although the
    // result is then False. A hard failure of the walk skips it.
    if (st.exif_tiff >= 0)
        Exif_Pass(r, st.exif_tiff, info, st.frame);
    if (res == 0)
        return false;
    // Colour code from the component count and the XMP profile name.
    TJpegTColorInfo& ci = info.ColorInfo;
    // Without a recognised profile name, three components count as sRGB and four as plain CMYK.
    if (ci.Components == 1)
        ci.Code = 0;
    else if (ci.Components == 3)
        ci.Code = Contains_No_Case(ci.Profile, "ColorMatch RGB")     ? 4
                  : Contains_No_Case(ci.Profile, "Apple RGB")        ? 3
                  : Contains_No_Case(ci.Profile, "Adobe RGB (1998)") ? 2
                                                                     : 1;
    else if (ci.Components == 4)
        ci.Code = Contains_No_Case(ci.Profile, "MicroSoft") ? 6 : 5;
    return true;
}

} // namespace

namespace {

// The clock's local time takes a process-wide lock: threads reading a folder's headers together would wait
// on each other for a default that a dated photo never keeps.
void defaults_without_date(TJpegTInfo& Info, TStream* Stream)
{
    Info = TJpegTInfo();
    Info.FileSize = Stream ? std::max<int64_t>(0, Stream->Size()) : 0;
    // A size of 603 x 768 stands in until a frame or an EXIF tag gives the real one.
    Info.Width = 3 * Jpg_Error_Width;
    Info.Height = 3 * Jpg_Error_Height;
}

} // namespace

void Jpg_Info_Defaults(TJpegTInfo& Info, TStream* Stream)
{
    defaults_without_date(Info, Stream);
    Info.Date = Now_As_TDateTime();
}

// The profile stream keeps the last one found on this thread; a parse without one leaves it as it was.
static void Publish_Profile(const TJpegTInfo& Info, std::vector<uint8_t>& Profile)
{
    if (Info.ColorInfo.IccSize <= 0)
        return;
    // The bytes are moved, so Profile must not be used for its contents afterwards.
    Jpg_Icc_Stream.Bytes() = std::move(Profile);
    Jpg_Icc_Stream.SetPosition(0);
}

// Info is not reset here: fields the markers do not mention keep what they held, so the caller
// should pass one with defaults set.
bool Jpg_Parse_Markers(TStream& Stream, TJpegTInfo& Info)
{
    ByteReader r(Stream);
    std::vector<uint8_t> profile;
    const bool ok = Parse(r, Info, profile);
    Publish_Profile(Info, profile);
    return ok;
}

bool Jpg_Read_Info_Stream(TStream& Stream, TJpegTInfo& Info, bool Stored)
{
    std::vector<uint8_t> profile;
    const bool ok = jpgx::Read_Info(Stream, Info, Stored, profile);
    Publish_Profile(Info, profile);
    return ok;
}

// Hands the profile to the caller and leaves the thread's stream alone; Jpg_Read_Info_Stream is
// the variant that publishes it.
bool jpgx::Read_Info(TStream& Stream, TJpegTInfo& Info, bool Stored, std::vector<uint8_t>& Profile)
{
    defaults_without_date(Info, &Stream);
    ByteReader r(Stream);
    bool ok = Parse(r, Info, Profile);
    // Only a photo without a date of its own takes the default, the time of reading.
    if (!Info.DateValid)
        Info.Date = Now_As_TDateTime();
    if (ok && Info.ThumbFound) {
        TJpegTInfo scratch; // only its frame size is kept
        defaults_without_date(scratch, &Stream);
        WalkState st;
        // With profiles off and a scratch record, the second walk can change neither the photo's
        // colour data nor its size. If it finds no frame, the thumbnail's size stays 0.
        st.icc_enabled = false;
        if (Walk(r, Info.ThumbOffset, scratch, st) > 0) {
            Info.ThumbWidth = scratch.Width;
            Info.ThumbHeight = scratch.Height;
        }
    }
    // Done last, so that the parse works with stored sizes. A 4000 x 3000 photo with orientation 6
    // is reported as 3000 x 4000; the thumbnail's size is not exchanged.
    if (!Stored && Info.OrientFound && Info.Orientation >= 5 && Info.Orientation <= 8)
        std::swap(Info.Width, Info.Height);
    return ok;
}

bool Jpg_Read_Info(const String& FileName, TJpegTInfo& Info, bool Stored)
{
    // The stream reader sets the defaults itself; setting them twice would ask the clock for the local
    // time twice, which serialises threads reading a folder's headers together.
    TFileStream f(FileName, fmOpenRead | fmShareDenyNone);
    if (!f.IsOpen()) {
        Jpg_Info_Defaults(Info, nullptr);
        return false;
    }
    return Jpg_Read_Info_Stream(f, Info, Stored);
}

bool Jpg_Has_Soi_Eoi(TStream& Stream)
{
    int64_t size = Stream.Size();
    if (size <= 3)
        return false;
    uint8_t a[2], b[2];
    Stream.SetPosition(0);
    if (!Stream.ReadBuffer(a, 2))
        return false;
    // The end marker must be the very last two bytes, so a file padded after it gives False. The
    // stream's position is not restored.
    Stream.SetPosition(size - 2);
    if (!Stream.ReadBuffer(b, 2))
        return false;
    return a[0] == 0xFF && a[1] == 0xD8 && b[0] == 0xFF && b[1] == 0xD9;
}
