/*
 * Decides whether a downloaded package is acceptable and derives from its address the two things
 * the check needs. The signature's address tells where to fetch it, and the package's name goes
 * into the signed message. The signature check rebuilds that message and verifies it with
 * libsodium.
 */
#include "Update_Package.h"

#include <sodium.h>

bool Update_Size_Test(const uint8_t* package, size_t size)
{
    if (size >= 102400)
        return true;
    return size >= 4 && package[0] == 'P' && package[1] == 'K' && package[2] == 3 && package[3] == 4;
}

String Update_Signature_URL(const String& package_url)
{
    size_t query = package_url.find_first_of("?#");
    if (query == String::npos)
        return package_url + ".sig";
    return package_url.substr(0, query) + ".sig" + package_url.substr(query);
}

const TUpdate_Key& Update_Public_Key()
{
    static const TUpdate_Key key = {
#include "Update_Key.inc"
    };
    return key;
}

String Update_Package_Name(const String& package_url)
{
    // The query goes first, so that a slash inside it is not taken for the path's: "h/p.zip?x=a/b"
    // gives "p.zip".
    String path = package_url.substr(0, package_url.find_first_of("?#"));
    size_t slash = path.rfind('/');
    return slash == String::npos ? path : path.substr(slash + 1);
}

bool Update_Signature_Valid(const String& name, const uint8_t* package, size_t size,
                            const std::vector<uint8_t>& signature, const TUpdate_Key& key)
{
    // The length is tested first because the verify call takes no signature length and reads 64
    // bytes.
    if (signature.size() != Update_Signature_Bytes || sodium_init() < 0)
        return false;
    uint8_t digest[crypto_hash_sha512_BYTES];
    crypto_hash_sha512(digest, package, size);
    std::string message = "quillon-update-1\n" + name + "\n";
    message.append(reinterpret_cast<const char*>(digest), sizeof digest);
    return crypto_sign_verify_detached(signature.data(), reinterpret_cast<const uint8_t*>(message.data()),
                                       message.size(), key.data()) == 0;
}
