// The size-and-signature test and the authenticity check of a downloaded package.
#include <gtest/gtest.h>

#include <sodium.h>

#include <fstream>

#include "Update_Package.h"

namespace {

std::vector<uint8_t> bytes(size_t n, uint8_t fill = 0, const std::string& head = {})
{
    std::vector<uint8_t> v(n, fill);
    for (size_t i = 0; i < head.size() && i < n; ++i)
        v[i] = static_cast<uint8_t>(head[i]);
    return v;
}

const std::string PK34("PK\x03\x04", 4);

} // namespace

TEST(UpdatePackage, SizeTestTakesLongDownloadsOrTheZipSignature)
{
    struct Case
    {
        std::vector<uint8_t> data;
        bool accepted;
    } cases[] = {
        {{}, false},
        {bytes(3, 0, "PK\x03"), false},
        {bytes(4, 0, PK34), true},
        {bytes(4, 0, "PK\x05\x06"), false},
        {bytes(102399, 'A'), false},
        {bytes(102399, 'A', PK34), true},
        {bytes(102400, 'A'), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Update_Size_Test(c.data), c.accepted) << c.data.size();
}

TEST(UpdatePackage, SignatureAddressFollowsThePath)
{
    EXPECT_EQ(Update_Signature_URL("http://h/update/Quillon_b2.zip"), "http://h/update/Quillon_b2.zip.sig");
    EXPECT_EQ(Update_Signature_URL("https://h/u/p.zip?t=1&x=2"), "https://h/u/p.zip.sig?t=1&x=2");
    EXPECT_EQ(Update_Signature_URL("http://h/p.zip#part"), "http://h/p.zip.sig#part");
}

TEST(UpdatePackage, OnlyTheSignatureOfThisPackageUnderThisKeyPasses)
{
    ASSERT_GE(sodium_init(), 0);
    TUpdate_Key pub, other_pub;
    uint8_t sec[crypto_sign_SECRETKEYBYTES], other_sec[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pub.data(), sec);
    crypto_sign_keypair(other_pub.data(), other_sec);
    const std::vector<uint8_t> package = bytes(150000, 'z', PK34);
    std::vector<uint8_t> sig(crypto_sign_BYTES);
    crypto_sign_detached(sig.data(), nullptr, package.data(), package.size(), sec);

    EXPECT_TRUE(Update_Signature_Valid(package, sig, pub));
    EXPECT_FALSE(Update_Signature_Valid(package, sig, other_pub));
    std::vector<uint8_t> changed = package;
    changed[100000] ^= 1;
    EXPECT_FALSE(Update_Signature_Valid(changed, sig, pub));
    std::vector<uint8_t> cut(package.begin(), package.end() - 1);
    EXPECT_FALSE(Update_Signature_Valid(cut, sig, pub));
    std::vector<uint8_t> bad = sig;
    bad[10] ^= 0x80;
    EXPECT_FALSE(Update_Signature_Valid(package, bad, pub));
    for (size_t n : {size_t(0), size_t(63), size_t(65)}) {
        std::vector<uint8_t> s = sig;
        s.resize(n);
        EXPECT_FALSE(Update_Signature_Valid(package, s, pub)) << n;
    }
}

TEST(UpdatePackage, BuiltInKeyIsTheDemoShopsKeyByDefault)
{
    // The build's default key file and the demo shop's signing key are one pair: a package the demo shop
    // signs passes, which the round trip relies on.
    const char* src = std::getenv("QN_SOURCE_DIR");
    ASSERT_TRUE(src);
    std::ifstream f(std::string(src) + "/tools/demo-shop/update_demo_key.txt");
    std::string line, hex;
    while (std::getline(f, line))
        if (!line.empty() && line[0] != '#')
            hex = line;
    ASSERT_EQ(hex.size(), 64u);
    uint8_t seed[crypto_sign_SEEDBYTES];
    for (size_t i = 0; i < sizeof seed; ++i)
        seed[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    TUpdate_Key pub;
    uint8_t sec[crypto_sign_SECRETKEYBYTES];
    ASSERT_GE(sodium_init(), 0);
    crypto_sign_seed_keypair(pub.data(), sec, seed);
    EXPECT_EQ(pub, Update_Public_Key());
}
