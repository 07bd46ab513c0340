#include "Update_Package.h"

#include <sodium.h>

#include <cctype>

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
    String path = package_url.substr(0, package_url.find_first_of("?#"));
    size_t slash = path.rfind('/');
    return slash == String::npos ? path : path.substr(slash + 1);
}

int32_t Update_Package_Build(const String& name)
{
    String upper = name;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    size_t b = upper.find("_B");
    // Without "_b" the name loses only its first character, as the main program reads it.
    String digits = b == String::npos ? (name.empty() ? name : name.substr(1)) : name.substr(b + 2);
    size_t dot = digits.find('.');
    if (dot != String::npos)
        digits.erase(dot);
    if (digits.empty() || digits.size() > 9)
        return -1;
    for (char c : digits)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return -1;
    return static_cast<int32_t>(std::stol(digits));
}

bool Update_Signature_Valid(const String& name, const uint8_t* package, size_t size,
                            const std::vector<uint8_t>& signature, const TUpdate_Key& key)
{
    if (signature.size() != Update_Signature_Bytes || sodium_init() < 0)
        return false;
    uint8_t digest[crypto_hash_sha512_BYTES];
    crypto_hash_sha512(digest, package, size);
    std::string message = "quillon-update-1\n" + name + "\n";
    message.append(reinterpret_cast<const char*>(digest), sizeof digest);
    return crypto_sign_verify_detached(signature.data(), reinterpret_cast<const uint8_t*>(message.data()),
                                       message.size(), key.data()) == 0;
}
