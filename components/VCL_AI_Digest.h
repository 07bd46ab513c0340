// Authentication of downloaded AI packages. The package server publishes, beside every package address, a
// text at the same address with its query dropped and ".sha256" appended. Its first blank-separated word
// must be the 64 hexadecimal digits (either case) of the SHA-256 of the package file (the output of
// sha256sum fits). A package passes only when that text was fetched and the digests are equal; a missing or
// malformed digest text fails it. Nothing of a package is unpacked or started before it passed.
#pragma once

#include "Types.h"

namespace VCL_WinHttp {
class TWinHttp;
}

// The address of the digest published for a package address.
String AI_Digest_URL(const String& Package_URL);
// Lower-case hex SHA-256 of the file; empty when it cannot be read.
String AI_File_Sha256(const String& FileName);
// True when Digest_Text starts with 64 hex digits equal to the file's digest.
bool AI_Digest_Matches(const String& FileName, const String& Digest_Text);
// Fetches the digest for Package_URL through Http and checks FileName against it.
bool AI_Package_Verified(VCL_WinHttp::TWinHttp& Http, const String& Package_URL, const String& FileName);
