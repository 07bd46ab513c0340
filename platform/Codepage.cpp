/*
 * Converts text between code page 949, UTF-8 and UTF-16 through iconv. Each public conversion
 * picks the converter for its direction, made on first use and then kept, and hands the bytes to
 * its Run, which replaces bad input and carries on. The UTF-16 functions pack and unpack code
 * units byte by byte, so the result does not depend on the machine's byte order.
 */
#include "Codepage.h"

#include <cerrno>
#include <iconv.h>
#include <mutex>

namespace {

// iconv descriptors are not thread-safe; one per direction, used under a lock.
struct Converter
{
    // iconv_open returns -1 cast to iconv_t on failure, not null, so both users of cd compare with
    // that value.
    iconv_t cd;
    std::mutex lock;
    bool m_utf8_in;
    Converter(const char* to, const char* from)
        : cd(iconv_open(to, from)), m_utf8_in(std::string(from) == "UTF-8")
    {
    }
    ~Converter()
    {
        if (cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd);
    }

    // unit is the number of bytes to skip at bad input, and replacement must already be in the
    // output encoding.
    std::string Run(std::string_view in, size_t unit, std::string_view replacement = "?")
    {
        std::string out;
        if (in.empty())
            return out;
        std::lock_guard<std::mutex> g(lock);
        if (cd == reinterpret_cast<iconv_t>(-1))
            return std::string(in);
        // Returns the descriptor to its initial state, so nothing left by an earlier call affects
        // this one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        size_t src_left = in.size();
        out.resize(in.size() * 4 + 16);
        char* dst = out.data();
        size_t dst_left = out.size();
        while (src_left > 0) {
            // iconv advances both pointers and counts as it goes; after an error, src stands at
            // the first input not yet converted.
            size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
            if (r != static_cast<size_t>(-1))
                break;
            if (errno == E2BIG) {
                // resize may move the buffer, so dst is rebuilt from its offset.
                size_t used = dst - out.data();
                out.resize(out.size() * 2);
                dst = out.data() + used;
                dst_left = out.size() - used;
                continue;
            }
            // EILSEQ or EINVAL: skip one input unit and put a replacement in its place.
            size_t skip = src_left < unit ? src_left : unit;
            // A four-byte character missing from code page 949 becomes one '?'; without this loop
            // each continuation byte would fail in turn and add its own.
            if (m_utf8_in) // one replacement for one whole UTF-8 sequence
                while (skip < src_left && (static_cast<uint8_t>(src[skip]) & 0xC0) == 0x80)
                    ++skip;
            src += skip;
            src_left -= skip;
            // Two bytes cover the longest replacement passed in, the UTF-16 one; a longer one
            // needs a larger test here.
            if (dst_left < 2) {
                size_t used = dst - out.data();
                out.resize(out.size() * 2);
                dst = out.data() + used;
                dst_left = out.size() - used;
            }
            for (char r : replacement) {
                *dst++ = r;
                --dst_left;
            }
        }
        out.resize(dst - out.data());
        return out;
    }
};

Converter& cp949_to_utf8()
{
    static Converter c("UTF-8", "CP949");
    return c;
}
Converter& utf8_to_cp949()
{
    static Converter c("CP949", "UTF-8");
    return c;
}
Converter& utf8_to_utf16()
{
    // Naming the byte order keeps iconv from putting a byte order mark in front.
    static Converter c("UTF-16LE", "UTF-8");
    return c;
}
Converter& utf16_to_utf8()
{
    static Converter c("UTF-8", "UTF-16LE");
    return c;
}

} // namespace

std::string Cp949_To_Utf8(std::string_view cp949)
{
    return cp949_to_utf8().Run(cp949, 1);
}

std::string Utf8_To_Cp949(std::string_view utf8)
{
    return utf8_to_cp949().Run(utf8, 1);
}

std::u16string Utf8_To_Utf16(std::string_view utf8)
{
    // The explicit length keeps the zero byte, so the replacement is one whole UTF-16 unit.
    std::string bytes = utf8_to_utf16().Run(utf8, 1, std::string_view("?\0", 2));
    std::u16string out(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                       (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    return out;
}

std::string Utf16_To_Utf8(std::u16string_view utf16)
{
    std::string bytes(utf16.size() * 2, '\0');
    for (size_t i = 0; i < utf16.size(); ++i) {
        bytes[2 * i] = static_cast<char>(utf16[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(utf16[i] >> 8);
    }
    // Skipping two bytes at a lone surrogate keeps the following units aligned.
    return utf16_to_utf8().Run(bytes, 2);
}

size_t Cp949_Safe_Length(std::string_view cp949, size_t max_bytes)
{
    // A lead byte of 0x81..0xFE starts a two-byte character in code page 949.
    size_t i = 0;
    size_t limit = cp949.size() < max_bytes ? cp949.size() : max_bytes;
    // The walk must start at the front, because a second byte may also lie in the lead range. For
    // bytes 41 B0 A1 and a limit of 2, the pair would end at 3, so the result is 1.
    while (i < limit) {
        uint8_t c = static_cast<uint8_t>(cp949[i]);
        size_t w = (c >= 0x81 && c <= 0xFE) ? 2 : 1;
        if (i + w > limit)
            break;
        i += w;
    }
    return i;
}
