// The staged unpack of an update package over the program folder. Every entry is checked first (TZipRead);
// the files are then written into a staging folder beside the program folder and checked against their
// CRC-32, and only then moved into place, the files they replace set aside until every move has succeeded.
// Whatever fails, the program folder is left as it was: moves already made are undone and the staging and
// set-aside folders are removed. Files of the folder that the package does not name stay untouched.
#pragma once

#include "Types.h"

#include <cstdint>
#include <vector>

enum TUnpack_Result : uint8_t
{
    urDone,
    urRefused, // no readable zip, or an entry the rules refuse: nothing was written
    urFailed   // writing or moving failed: the folder is as it was
};

// folder ends with '/'.
TUnpack_Result Update_Unpack(const std::vector<uint8_t>& package, const String& folder, String& error);
