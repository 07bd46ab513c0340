// The version words of our programs. They are fixed when the program is built and carried inside every
// program file as a marker, which takes the place of a version resource: reading a file's version looks
// for that marker, so any of our programs can read another's version and a foreign file has none.
#pragma once

#include "Types.h"

#include <cstdint>

constexpr uint16_t Ver_Major = 1;
constexpr uint16_t Ver_Minor = 0;
constexpr uint16_t Ver_Release = 0;
constexpr uint16_t Ver_Build = 1;

struct TVersionWords
{
    uint16_t Major = 0, Minor = 0, Release = 0, Build = 0;
};

// True and the four words when the file carries our version marker; false for a missing file, a file
// without the marker or one larger than 1 GB.
bool Ver_Read_File(const String& file_name, TVersionWords& out);
// The full path of the running program (from /proc/self/exe).
String Ver_Module_Path();
