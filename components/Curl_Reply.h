// What the two libcurl-based HTTP clients share of a reply: the status of a reply head, whether the head
// redirects, and the bounded buffer between the transfer library's writer and the caller's block reads.
#pragma once

#include "Types.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace curl_reply {

inline String lower(String s)
{
    for (char& c : s)
        c = char(std::tolower(uint8_t(c)));
    return s;
}

// The status code of a head that starts "HTTP/x.y NNN"; 0 when it has none.
inline long head_status(const String& head)
{
    const size_t sp = head.find(' ');
    return sp == String::npos ? 0 : std::strtol(head.c_str() + sp + 1, nullptr, 10);
}

// A 3xx head with a Location line: the transfer library follows it, so its head is not the reply's.
inline bool head_redirects(long code, const String& head)
{
    return code >= 300 && code < 400 && lower(head).find("\nlocation:") != String::npos;
}

// Bytes handed over by the writer callback and not yet taken by the reader. The consumed front is dropped
// once it is half of the buffer, so the buffer stays within about twice its cap.
struct Pending
{
    String data;
    size_t pos = 0;

    size_t available() const { return data.size() - pos; }

    void append(const char* bytes, size_t len)
    {
        if (pos > 0 && pos * 2 >= data.size()) {
            data.erase(0, pos);
            pos = 0;
        }
        data.append(bytes, len);
    }

    // Copies up to max bytes into out and returns how many.
    size_t take(char* out, size_t max)
    {
        const size_t n = std::min(max, available());
        std::memcpy(out, data.data() + pos, n);
        pos += n;
        return n;
    }
};

} // namespace curl_reply
