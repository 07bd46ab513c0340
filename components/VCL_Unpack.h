// Unpacking of archives that come from outside (AI packages, the background remover, zip downloads). The
// work is done by a small program of the program's own (Quillon_Unpack), which the component carries inside
// itself and starts by exec from memory (or, where memory files may not run, from a private copy it checks):
// it runs under a hard limit on its address space and its processor time, without capabilities, confined to
// a staging folder inside the target folder, and reports its progress over a pipe. What it staged is
// checked and moved in only when the whole archive was unpacked, through descriptors of the folders so that
// no link is followed, and a move that fails part-way puts back all it displaced. So whatever an archive's
// fields make the decoders ask for, the asking stops at the limit, and a refused or broken archive leaves
// the target as it was.
#pragma once

#include "Types.h"

#include <cstdint>
#include <functional>

// The most memory the unpacking program may map: its own code and libraries, libarchive's tables and every
// decoder's dictionary or model together.
constexpr int64_t Unpack_Max_Memory_Bytes = int64_t(1) << 30;
// An unpack that reports no progress this long, or takes this long in all, is ended.
constexpr int32_t Unpack_Silence_Ms = 60 * 1000;
constexpr int32_t Unpack_Max_Ms = 30 * 60 * 1000;
// The most names a 7z entry's path may hold: every level costs a descriptor when it is moved in.
constexpr int32_t Unpack_Max_Depth = 128;

enum TUnpack_Format : uint8_t
{
    ufZip, // entries unpacked flat into the folder; links that stay inside it are kept
    uf7z,  // entries unpacked as the tree they name; links and special files refuse the archive
};

// Why the last unpack of this thread failed.
enum TUnpack_Cause : uint8_t
{
    ucNone,
    ucUnreadable, // not an archive of its kind, or damaged
    ucCoder,      // a coder or method that is not unpacked, or one whose decoder asks for too much
    ucName,       // an entry name that would leave the folder
    ucLink,       // a link that would leave the folder, a hard link or a special file
    ucSize,       // past the size limits, in all or for the archive's own size
    ucEntries,    // more entries than allowed
    ucMemory,     // the unpacking needs more memory than allowed
    ucTime,       // the unpacking took longer than allowed
    ucWrite,      // the folder could not be written
    ucStart,      // the unpacking program could not be started
    ucStopped,    // the unpacking program ended in a way it does not on its own (a signal)
    ucDepth,      // a path deeper than Unpack_Max_Depth
};

struct TUnpack_Limits
{
    int64_t Max_Total_Bytes = 0;
    int64_t Max_Entries = 0;
    int64_t Max_Ratio = 0; // unpacked bytes per packed byte; 0 for none
    int64_t Ratio_Floor = 0;
    int64_t Memory_Bytes = Unpack_Max_Memory_Bytes;
    int32_t Silence_Ms = Unpack_Silence_Ms;
    int32_t Max_Ms = Unpack_Max_Ms;
};

// Unpacks Archive into Folder (made when missing) in the unpacking program. OnTotal gets the sizes the
// entries announce, summed, before anything is written; OnDone the bytes unpacked so far. Both are called
// on this thread. False, with the cause and a text set for this thread, when anything was refused or
// failed: the folder then holds what it held before.
bool Unpack_Archive(const String& Archive, const String& Folder, TUnpack_Format Format,
                    const TUnpack_Limits& Limits, const std::function<void(int64_t)>& OnTotal,
                    const std::function<void(int64_t)>& OnDone);

// Takes away the staging folders that unpacks into Folder left when they were killed (the next unpack there
// does too): only those this program made, that nobody holds. For the folders a program fills by unpacking,
// when it starts to use them.
void Unpack_Sweep(const String& Folder);

// Notes a refusal found before the unpacking program was asked (the checks of the archive's own header):
// Detail names the archive, Limits are the caller's, which the text names.
void Unpack_Refuse(TUnpack_Cause Cause, const String& Detail, const TUnpack_Limits& Limits);
TUnpack_Cause Unpack_Last_Cause();
// The cause of the last failure of this thread in the user's language, with the archive, entry or folder it
// names and the limit it passed; empty after a success. libarchive's and the system's own words for it go
// to the log.
String Unpack_Last_Error();
// A size as the texts name a limit: "2 GiB", "64 MiB", else in bytes.
String Unpack_Size_Text(int64_t Bytes);
