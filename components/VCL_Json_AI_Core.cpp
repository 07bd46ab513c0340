/*
 * Compares names and converts numbers for the reader template, byte by byte and without regard to
 * the locale, so a decimal point is read the same everywhere.
 */
#include "VCL_Json_AI_Core.h"

#include <charconv>
#include <cmath>

namespace VCL_Json_AI_Core {

bool Name_Equal(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

double Number_From_Text(const std::string& text)
{
    if (text.empty())
        return 0;
    double v = 0;
    const char* end = text.data() + text.size();
    auto r = std::from_chars(text.data(), end, v);
    // Trailing text and overflow both end here: "1-2" stops at the second sign and "1e999" is out
    // of range, so each gives 0.
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(v))
        return 0;
    return v;
}

bool Int_From_Text(const std::string& text, int32_t& value)
{
    const char* b = text.data();
    const char* e = b + text.size();
    // std::from_chars accepts a minus but no plus, so the plus is skipped by hand.
    if (b != e && *b == '+')
        ++b;
    if (b == e)
        return false;
    auto r = std::from_chars(b, e, value);
    return r.ec == std::errc() && r.ptr == e;
}

} // namespace VCL_Json_AI_Core
