// What the updater asks of a downloaded package before any of it is written: the size-and-signature test
// and the authenticity check, a detached Ed25519 signature served beside the package and checked against
// the public key built into the program.
#pragma once

#include "Types.h"

#include <array>
#include <cstdint>
#include <vector>

constexpr size_t Update_Key_Bytes = 32;
constexpr size_t Update_Signature_Bytes = 64;
using TUpdate_Key = std::array<uint8_t, Update_Key_Bytes>;

// At least 102,400 bytes, or at least four bytes that begin with the zip local-file-header signature.
bool Update_Size_Test(const std::vector<uint8_t>& package);
// The address of the package's signature: ".sig" after the path, ahead of any query ("a/p.zip?x=1" gives
// "a/p.zip.sig?x=1").
String Update_Signature_URL(const String& package_url);
// The key update packages are signed with, built in from the key file the build names.
const TUpdate_Key& Update_Public_Key();
// True when signature is the 64-byte detached Ed25519 signature of package under key.
bool Update_Signature_Valid(const std::vector<uint8_t>& package, const std::vector<uint8_t>& signature,
                            const TUpdate_Key& key);
