// Small text helpers the AI units share (ASCII letter case, the blanks tab, LF, CR and space).
#pragma once

#include "Types.h"

#include <cctype>

inline String AI_Trim(const String& s)
{
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == String::npos)
        return String();
    const size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

inline String AI_Upper(String s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

inline void AI_Replace_All(String& s, const String& what, const String& with)
{
    for (size_t p = 0; (p = s.find(what, p)) != String::npos; p += with.size())
        s.replace(p, what.size(), with);
}
