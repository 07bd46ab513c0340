// Code page 949 (the stored formats' "system ANSI code page") converted to and from UTF-8 at the boundary of
// files and records. Conversion never fails loudly: bytes that do not map are replaced by '?'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

std::string Cp949_To_Utf8(std::string_view cp949);
std::string Utf8_To_Cp949(std::string_view utf8);
std::u16string Utf8_To_Utf16(std::string_view utf8);
std::string Utf16_To_Utf8(std::u16string_view utf16);

// Length of the longest prefix of cp949 (at most max_bytes) that does not end inside a two-byte character.
size_t Cp949_Safe_Length(std::string_view cp949, size_t max_bytes);

// A Pascal short string of at most N bytes in code page 949: one length byte, then N bytes. Assignment
// truncates without splitting a two-byte character; reading gives UTF-8.
#pragma pack(push, 1)
template <size_t N> struct ShortStr
{
    static_assert(N >= 1 && N <= 255);
    uint8_t Len = 0;
    char Data[N] = {};

    void Set(std::string_view utf8)
    {
        std::string cp = Utf8_To_Cp949(utf8);
        SetRaw(cp);
    }
    void SetRaw(std::string_view cp949)
    {
        size_t n = Cp949_Safe_Length(cp949, N);
        std::memset(Data, 0, N);
        std::memcpy(Data, cp949.data(), n);
        Len = static_cast<uint8_t>(n);
    }
    std::string Raw() const { return std::string(Data, Len <= N ? Len : N); }
    std::string Get() const { return Cp949_To_Utf8(Raw()); }
    bool Empty() const { return Len == 0; }
};
#pragma pack(pop)
static_assert(sizeof(ShortStr<255>) == 256 && sizeof(ShortStr<31>) == 32);
