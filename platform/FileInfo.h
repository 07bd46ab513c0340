// File information: existence, size and the last-write moment (stat), plus the plain listing of
// a folder's visible files (std::filesystem). Nothing here throws; a missing or unreadable name reads as not
// existing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Types.h"

struct FileStat
{
    bool Exists = false;
    bool IsDir = false;
    bool IsRegular = false; // a plain file: not a folder, pipe, socket or device
    int64_t Size = 0;       // bytes; 0 for folders
    int64_t WriteSec = 0;   // last write, seconds since 1970-01-01 UTC
    int32_t WriteNsec = 0;
};

// Follows symbolic links; a folder name matches too.
bool GetFileStat(const String& path, FileStat& out);
// The moment as a local date-time: days since 1899-12-30 with the time of day as fraction.
double LocalDateTimeOf(int64_t sec, int32_t nsec);
// The moment in local time packed as date << 16 | time (two-second steps, years 1980..2107; 0 outside them).
int32_t DosDateTimeOf(int64_t sec);
// Names (not paths) of the regular files directly in the folder, hidden ones (leading ".") left out.
// False when the folder cannot be read.
bool ListVisibleFiles(const String& folder, std::vector<String>& names);
// Names of the folders directly in the folder (links to folders count), hidden ones left out. False when the
// folder cannot be read.
bool ListVisibleFolders(const String& folder, std::vector<String>& names);
// A file name's bytes as text to show: UTF-8 as it stands, else code page 949 when the bytes are that
// (archives made on Korean systems unpack to such names), else UTF-8 with U+FFFD for the bytes that are none.
// The text only labels: the bytes stay the name.
String File_Name_Display(const String& name);
