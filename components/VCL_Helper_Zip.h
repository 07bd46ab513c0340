// The program's one zip extractor, over libarchive in the unpacking program (VCL_Unpack.h). Entries are
// unpacked flat (folder names are not recreated) into the target folder, overwriting files of the same
// names. An archive that holds an entry with an absolute path, a ".." component, a link that leaves the
// folder, a method other than stored, deflate, bzip2, LZMA, XZ, PPMd and zstd, or that is larger than the
// limits below or needs more memory than the unpacking program has, is refused as a whole and the folder is
// left as it was; Unpack_Last_Error says why.
#pragma once

#include "Types.h"

#include <cstdint>

// Limits on what one archive may unpack.
constexpr int64_t Zip_Max_Total_Bytes = int64_t(16) << 30;
constexpr int64_t Zip_Max_Entries = 100000;
// Most memory an entry's decoder may ask for: the dictionary of an LZMA or XZ entry, read from the entry's
// own header before the decoder is made, a PPMd entry's model and the window of every frame of a zstd entry
// likewise. (Deflate and bzip2 need at most a few hundred KB by their formats.)
constexpr int64_t Zip_Max_Decoder_Bytes = int64_t(64) << 20;
// Unpacked bytes per packed byte of the whole archive (real packages and fonts stay far below; deflate alone
// reaches about 1,032, other methods far more). Archives that unpack to less than the floor are not held to
// the ratio.
constexpr int64_t Zip_Max_Ratio = 250;
constexpr int64_t Zip_Ratio_Floor = int64_t(64) << 20;

// Prepares the extractor; Folder is the brand's common folder, created when missing. True when ready.
bool Zip_Init(const String& Folder);
bool Zip_Done();
// The file exists, is longer than 26 bytes and starts with the local-file-header signature 50 4B 03 04.
bool Zip_Is_Zip(const String& FileName);
// The name is that of a zip archive: it ends in ".zip", any case ("a.zip.png" is a picture).
bool Zip_Named(const String& FileName);
bool Zip_Extract(const String& FileName, const String& Folder);
