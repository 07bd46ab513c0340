// Signatures made in the tests as a shop makes them (tools/demo-shop/sign_update.py): Ed25519 over the
// package's name with its build number and the SHA-512 of its bytes; and the demo shop's own secret key.
#pragma once

#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

inline std::vector<uint8_t> Shop_Sign(const std::string& name, const std::vector<uint8_t>& package,
                                      const uint8_t* secret)
{
    uint8_t digest[crypto_hash_sha512_BYTES];
    crypto_hash_sha512(digest, package.data(), package.size());
    std::string message = "quillon-update-1\n" + name + "\n";
    message.append(reinterpret_cast<const char*>(digest), sizeof digest);
    std::vector<uint8_t> sig(crypto_sign_BYTES);
    crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const uint8_t*>(message.data()),
                         message.size(), secret);
    return sig;
}

// The demo shop's key pair, from tools/demo-shop/update_demo_key.txt; false when it cannot be read.
inline bool Demo_Key_Pair(uint8_t* pub, uint8_t* secret)
{
    const char* src = std::getenv("QN_SOURCE_DIR");
    if (!src || sodium_init() < 0)
        return false;
    std::ifstream f(std::string(src) + "/tools/demo-shop/update_demo_key.txt");
    std::string line, hex;
    while (std::getline(f, line))
        if (!line.empty() && line[0] != '#')
            hex = line;
    if (hex.size() != 64)
        return false;
    uint8_t seed[crypto_sign_SEEDBYTES];
    for (size_t i = 0; i < sizeof seed; ++i)
        seed[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    crypto_sign_seed_keypair(pub, secret, seed);
    return true;
}
