#include "Update_Package.h"

#include <sodium.h>

bool Update_Size_Test(const std::vector<uint8_t>& package)
{
    if (package.size() >= 102400)
        return true;
    return package.size() >= 4 && package[0] == 'P' && package[1] == 'K' && package[2] == 3 &&
           package[3] == 4;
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

bool Update_Signature_Valid(const std::vector<uint8_t>& package, const std::vector<uint8_t>& signature,
                            const TUpdate_Key& key)
{
    if (signature.size() != Update_Signature_Bytes || sodium_init() < 0)
        return false;
    return crypto_sign_verify_detached(signature.data(), package.data(), package.size(), key.data()) == 0;
}
