// The staged unpack of an update package over the program folder. Every entry is checked first (TZipRead);
// the files are then written into a staging folder beside the program folder and checked against their
// CRC-32, and only then moved into place, the files they replace set aside until every move has succeeded.
// Whatever fails, the program folder is left as it was: moves already made are undone and the staging and
// set-aside folders are removed. Files of the folder that the package does not name stay untouched. The moves
// are journalled (Update_Switch.h), so that a crash among them is settled at the next start.
#pragma once

#include "Types.h"

#include <cstdint>
#include <functional>
#include <vector>

enum TUnpack_Result : uint8_t
{
    urDone,
    urRefused, // no readable zip, or an entry the rules refuse: nothing was written
    urFailed   // writing or moving failed: the folder is as it was
};

enum TUnpack_Step : uint8_t
{
    usStaged,   // every file is staged and checked; the folder is untouched
    usJournal,  // the journal is written; no move yet
    usMoved,    // done of total files are in place
    usCommitted // every file is in place and the journal says so; the leftovers go next
};
// Told at each step, with the files moved so far and the number of files to move.
using TUnpack_Progress = std::function<void(TUnpack_Step step, size_t done, size_t total)>;

// folder ends with '/'.
TUnpack_Result Update_Unpack(const uint8_t* package, size_t size, const String& folder, String& error,
                             const TUnpack_Progress& progress = {});
inline TUnpack_Result Update_Unpack(const std::vector<uint8_t>& package, const String& folder, String& error)
{
    return Update_Unpack(package.data(), package.size(), folder, error);
}
