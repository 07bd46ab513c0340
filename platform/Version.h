// The version words of our programs. They are fixed when the program is built and carried inside every
// program file as a marker, which takes the place of a version resource: reading a file's version looks
// for that marker, so any of our programs can read another's version and a foreign file has none.
//
// Quillon's marker (the words below) is the platform's; a program with a version block of its own (the
// updater) defines its marker with QN_VERSION_MARKER in one of its own source files, and the platform's
// then stays out of that program file, so the file carries one marker only.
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
    String Description; // the file description; empty when the marker names none
    String Product;     // the product name; empty when the marker names none
};

// The marker of a program's own version block: four numbers and two texts (no ';' in them).
#define QN_VERSION_TEXT2(x) #x
#define QN_VERSION_TEXT(x) QN_VERSION_TEXT2(x)
#define QN_VERSION_MARKER(MAJOR, MINOR, RELEASE, BUILD, DESCRIPTION, PRODUCT)                                \
    extern "C" {                                                                                             \
    extern const char qn_version_marker[];                                                                   \
    __attribute__((used)) const char qn_version_marker[] =                                                   \
        "\x01QnVersionWords:" QN_VERSION_TEXT(MAJOR) "." QN_VERSION_TEXT(MINOR) "." QN_VERSION_TEXT(         \
            RELEASE) "." QN_VERSION_TEXT(BUILD) ";FileDescription=" DESCRIPTION ";ProductName=" PRODUCT ";"; \
    }

// True and the four words when the file carries our version marker; false for a missing file, a file
// without the marker or one larger than 1 GB.
bool Ver_Read_File(const String& file_name, TVersionWords& out);
// The full path of the running program (from /proc/self/exe).
String Ver_Module_Path();
