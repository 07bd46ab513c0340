// The program's one zip extractor, over libarchive. Entries are unpacked flat (folder names are not
// recreated) into the target folder, overwriting files of the same names. An archive that holds an entry with
// an absolute path, a ".." component, a link that leaves the folder, or that is larger than the limits below,
// is refused as a whole before anything is written.
#pragma once

#include "Types.h"

#include <cstdint>

// Limits on what one archive may unpack.
constexpr int64_t Zip_Max_Total_Bytes = int64_t(16) << 30;
constexpr int64_t Zip_Max_Entries = 100000;

// Prepares the extractor; Folder is the brand's common folder, created when missing. True when ready.
bool Zip_Init(const String& Folder);
bool Zip_Done();
// The file exists, is longer than 26 bytes and starts with the local-file-header signature 50 4B 03 04.
bool Zip_Is_Zip(const String& FileName);
bool Zip_Extract(const String& FileName, const String& Folder);
