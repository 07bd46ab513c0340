// Hexadecimal digits, one routine for every text the program reads them from (escapes, colours, names).
#pragma once

// The value of one hexadecimal digit of either case; -1 for any other character (a negative char, a byte of
// a multi-byte text, widens to a value far outside the digits).
constexpr int Hex_Digit(char32_t c)
{
    if (c >= U'0' && c <= U'9')
        return int(c - U'0');
    if (c >= U'a' && c <= U'f')
        return int(c - U'a') + 10;
    if (c >= U'A' && c <= U'F')
        return int(c - U'A') + 10;
    return -1;
}
