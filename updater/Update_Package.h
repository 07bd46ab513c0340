// What the updater asks of a downloaded package before any of it is written: the size-and-signature test
// and the authenticity check, a detached Ed25519 signature served beside the package and checked against
// the public key built into the program. The signature covers the package's name, which carries its build
// number, as well as its bytes: the signed message is
//     "quillon-update-1\n" + name + "\n" + SHA-512(package)
// so that an older package cannot be passed off under a newer build's name.
#pragma once

#include "Types.h"

#include <array>
#include <cstdint>
#include <vector>

constexpr size_t Update_Key_Bytes = 32;
constexpr size_t Update_Signature_Bytes = 64;
using TUpdate_Key = std::array<uint8_t, Update_Key_Bytes>;

// At least 102,400 bytes, or at least four bytes that begin with the zip local-file-header signature.
bool Update_Size_Test(const uint8_t* package, size_t size);
inline bool Update_Size_Test(const std::vector<uint8_t>& package)
{
    return Update_Size_Test(package.data(), package.size());
}
// The address of the package's signature: ".sig" after the path, ahead of any query ("a/p.zip?x=1" gives
// "a/p.zip.sig?x=1").
String Update_Signature_URL(const String& package_url);
// The name a package is known and signed by: the last part of its address's path, without query or
// fragment ("http://h/u/Quillon_b2.zip?x=1" gives "Quillon_b2.zip").
String Update_Package_Name(const String& package_url);
// The key update packages are signed with, built in from the key file the build names.
const TUpdate_Key& Update_Public_Key();
// True when signature is the 64-byte detached Ed25519 signature, under key, of the package of that name
// and those size bytes.
bool Update_Signature_Valid(const String& name, const uint8_t* package, size_t size,
                            const std::vector<uint8_t>& signature, const TUpdate_Key& key);
