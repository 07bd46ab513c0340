// Authentication of downloaded AI packages. The package server publishes, beside every package address, a
// text at the same address with its query dropped and ".sha256" appended. Its first blank-separated word
// must be the 64 hexadecimal digits (either case) of the SHA-256 of the package file (the output of
// sha256sum fits). A package passes only when that text was fetched and the digests are equal; a missing or
// malformed digest text fails it. Nothing of a package is unpacked or started before it passed.
#pragma once

#include "Types.h"

#include <cstdint>

namespace VCL_WinHttp {
class TWinHttp;
}

// A digest is one short line: its fetch as a whole, however steadily the server trickles, takes at most
// this long, and its reply at most this many bytes (sha256sum's line with a long file name fits).
constexpr int32_t AI_Digest_Limit_Ms = 15000;
constexpr int64_t AI_Digest_Max_Bytes = 4096;

enum class TAI_Digest_Check
{
    Passed,    // the published digest was fetched and equals the file's
    Unfetched, // no digest came: the fetch failed, or its text is not 64 hex digits
    Mismatch,  // a digest came and differs from the file's (or the file cannot be read)
};

// The address of the digest published for a package address.
String AI_Digest_URL(const String& Package_URL);
// Lower-case hex SHA-256 of the file; empty when it cannot be read.
String AI_File_Sha256(const String& FileName);
// The digest Digest_Text starts with (leading blanks skipped), in lower case; empty when its first word is
// not 64 hex digits.
String AI_Digest_Of_Text(const String& Digest_Text);
// True when Digest_Text starts with 64 hex digits equal to the file's digest.
bool AI_Digest_Matches(const String& FileName, const String& Digest_Text);
// Fetches the digest for Package_URL through Http, within the limits above, and checks FileName against
// it. For Unfetched, Cause says why, for the user ("HTTP 404", a time-out, a reply too large, no answer,
// no digest in the reply). Http's own limits are as they were when it returns.
TAI_Digest_Check AI_Package_Check(VCL_WinHttp::TWinHttp& Http, const String& Package_URL,
                                  const String& FileName, String& Cause);
