// The size-and-signature test and the authenticity check of a downloaded package.
#include <gtest/gtest.h>

#include <sodium.h>

#include <QProcess>
#include <QTemporaryDir>

#include <fstream>

#include "Sign_Fixture.h"
#include "Update_Package.h"
#include "Update_Switch.h"

namespace {

// Exactly n bytes of fill with head laid over the front. A head longer than n is cut rather than
// growing the vector, so the length under test is always the n that was asked for.
std::vector<uint8_t> bytes(size_t n, uint8_t fill = 0, const std::string& head = {})
{
    std::vector<uint8_t> v(n, fill);
    for (size_t i = 0; i < head.size() && i < n; ++i)
        v[i] = static_cast<uint8_t>(head[i]);
    return v;
}

// The signature that opens a zip's first local file header, with its length given so that it does
// not hang on a terminator.
const std::string PK34("PK\x03\x04", 4);

} // namespace

// Both ways to pass are tried at their edges: 102399 bytes of 'A' fail and 102400 pass, while the
// signature is enough from 4 bytes on. "PK\x05\x06", which opens the end record of a zip, does not
// count as the signature.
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
    // The sizes 4 and 102399 each occur twice with opposite results, so a failure there is told
    // apart by the expected value, not by the printed size.
    for (const Case& c : cases)
        EXPECT_EQ(Update_Size_Test(c.data), c.accepted) << c.data.size();
}

// The suffix belongs to the path: appended to the whole address it would end up in the query or
// the fragment.
TEST(UpdatePackage, SignatureAddressFollowsThePath)
{
    EXPECT_EQ(Update_Signature_URL("http://h/update/Quillon_b2.zip"), "http://h/update/Quillon_b2.zip.sig");
    EXPECT_EQ(Update_Signature_URL("https://h/u/p.zip?t=1&x=2"), "https://h/u/p.zip.sig?t=1&x=2");
    EXPECT_EQ(Update_Signature_URL("http://h/p.zip#part"), "http://h/p.zip.sig#part");
}

TEST(UpdatePackage, OnlyTheSignatureOfThisPackageUnderThisNameAndKeyPasses)
{
    // sodium_init gives 0 the first time, 1 when the library is already set up and -1 on failure,
    // hence "at least 0".
    ASSERT_GE(sodium_init(), 0);
    TUpdate_Key pub, other_pub;
    uint8_t sec[crypto_sign_SECRETKEYBYTES], other_sec[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pub.data(), sec);
    crypto_sign_keypair(other_pub.data(), other_sec);
    const std::vector<uint8_t> package = bytes(150000, 'z', PK34);
    const std::vector<uint8_t> sig = Shop_Sign("Quillon_b2.zip", package, sec);
    auto valid = [&](const std::string& name, const std::vector<uint8_t>& p, const std::vector<uint8_t>& s,
                     const TUpdate_Key& k) { return Update_Signature_Valid(name, p.data(), p.size(), s, k); };

    // The baseline: without one accepted case, a check that refuses everything would pass all the
    // refusals below, each of which changes one thing.
    EXPECT_TRUE(valid("Quillon_b2.zip", package, sig, pub));
    EXPECT_FALSE(valid("Quillon_b2.zip", package, sig, other_pub));
    // The same bytes under another build's name: an older package passed off as a newer one.
    EXPECT_FALSE(valid("Quillon_b3.zip", package, sig, pub));
    // Only the case of the first letter differs, so the name is compared exactly.
    EXPECT_FALSE(valid("quillon_b2.zip", package, sig, pub));
    // A signature of the bare bytes, as a package was once signed, is no signature of the named package.
    std::vector<uint8_t> bare(crypto_sign_BYTES);
    // This signature has the right length and the right key; only the missing name can make it
    // fail.
    crypto_sign_detached(bare.data(), nullptr, package.data(), package.size(), sec);
    EXPECT_FALSE(valid("Quillon_b2.zip", package, bare, pub));
    std::vector<uint8_t> changed = package;
    // One flipped bit far behind the head shows that the whole content is covered, not just its
    // start.
    changed[100000] ^= 1;
    EXPECT_FALSE(valid("Quillon_b2.zip", changed, sig, pub));
    std::vector<uint8_t> cut(package.begin(), package.end() - 1);
    EXPECT_FALSE(valid("Quillon_b2.zip", cut, sig, pub));
    std::vector<uint8_t> bad = sig;
    bad[10] ^= 0x80;
    EXPECT_FALSE(valid("Quillon_b2.zip", package, bad, pub));
    // An Ed25519 signature has 64 bytes. At 65 the genuine bytes are all there with a zero behind
    // them, so the length must match exactly.
    for (size_t n : {size_t(0), size_t(63), size_t(65)}) {
        std::vector<uint8_t> s = sig;
        s.resize(n);
        EXPECT_FALSE(valid("Quillon_b2.zip", package, s, pub)) << n;
    }
}

// The name loses query and fragment, and the build is read from that name: "Quillon_B17.zip?t=1#x"
// gives 17. Without a clean number the build is -1, even for the ten digits 1234567890, which an
// int32_t could hold.
TEST(UpdatePackage, NameAndBuildComeFromTheAddress)
{
    const struct
    {
        const char* url;
        const char* name;
        int32_t build;
    } cases[] = {
        {"http://h/update/Quillon_b2.zip", "Quillon_b2.zip", 2},
        {"https://h/u/Quillon_B17.zip?t=1#x", "Quillon_B17.zip", 17},
        {"http://h/u/Quillon.zip", "Quillon.zip", -1},
        {"http://h/u/Quillon_b.zip", "Quillon_b.zip", -1},
        {"http://h/u/Quillon_b2x.zip", "Quillon_b2x.zip", -1},
        {"http://h/u/Quillon_b1234567890.zip", "Quillon_b1234567890.zip", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Update_Package_Name(c.url), c.name) << c.url;
        EXPECT_EQ(Update_Package_Build(Update_Package_Name(c.url)), c.build) << c.url;
    }
}

TEST(UpdatePackage, BuildSaysWhetherItTrustsTheDemoKey)
{
    // The test builds take the demo key on purpose (./test.sh): a package the demo shop signs passes, which
    // the round trip relies on. Whatever key a build takes, it knows whether that is the public demo key.
    TUpdate_Key pub;
    uint8_t sec[crypto_sign_SECRETKEYBYTES];
    ASSERT_TRUE(Demo_Key_Pair(pub.data(), sec));
    // Compared with the real key instead of expecting true, so the test also holds in a build that
    // takes another key.
    EXPECT_EQ(Update_Key_Is_Demo(), pub == Update_Public_Key());
}

TEST(UpdateKeyChoice, ConfigureStopsUnlessAKeyIsChosenAndNamesTheDemoKey)
{
    // The key choice of the build, run on its own as the configure runs it.
    const std::string src = std::getenv("QN_SOURCE_DIR");
    const std::string demo_file = src + "/resources/update/update_public_key.txt";
    QTemporaryDir tmp;
    const std::string shop_key = tmp.path().toStdString() + "/shop_key.txt";
    const std::string demo_copy = tmp.path().toStdString() + "/copy_of_demo.txt";
    // The unnamed stream closes at the end of the statement, so the file is complete before cmake
    // reads it. The 64 hex digits stand for a 32-byte key, and the line before them must be
    // skipped.
    std::ofstream(shop_key) << "# the shop's own\n" << std::string(64, 'a') << "\n";
    // The same content under another path: the demo key has to be recognised by its value, not by
    // its file name.
    std::ofstream(demo_copy) << std::ifstream(demo_file).rdbuf();
    const std::string bad_key = tmp.path().toStdString() + "/bad.txt";
    std::ofstream(bad_key) << "not a key\n";
    const struct
    {
        const char* what;
        std::string public_key;
        const char* demo;
        bool configures;
        const char* says;
    } cases[] = {
        {"no choice", "", "", false, nullptr},
        {"demo switch off", "", "OFF", false, nullptr},
        {"demo switch", "", "ON", true, "DEMO 1"},
        {"shop key", shop_key, "", true, "DEMO 0"},
        {"shop key wins over the switch", shop_key, "ON", true, "DEMO 0"},
        {"a copy of the demo key is still the demo key", demo_copy, "", true, "DEMO 1"},
        {"not a key", bad_key, "", false, nullptr},
    };
    for (const auto& c : cases) {
        QProcess p;
        // cmake takes the -D definitions for a script only when they stand before -P.
        p.start(QN_CMAKE_COMMAND, {QString::fromStdString("-DQN_UPDATE_PUBLIC_KEY=" + c.public_key),
                                   QString("-DQN_UPDATE_DEMO_KEY=") + c.demo,
                                   QString::fromStdString("-DQN_DEMO_KEY_FILE=" + demo_file), "-P",
                                   QString::fromStdString(src + "/updater/Update_Key.cmake")});
        ASSERT_TRUE(p.waitForFinished(30000)) << c.what;
        // Both channels are joined because cmake writes status lines to standard output and errors
        // to standard error.
        const std::string out =
            p.readAllStandardOutput().toStdString() + p.readAllStandardError().toStdString();
        EXPECT_EQ(p.exitCode() == 0, c.configures) << c.what << ": " << out;
        if (c.says) {
            EXPECT_NE(out.find(c.says), std::string::npos) << c.what << ": " << out;
        }
        // The "not a key" case also stops, but there a file was named, so it is not held to this
        // message.
        if (!c.configures && c.public_key.empty()) {
            // The message names both ways out.
            EXPECT_NE(out.find("-DQN_UPDATE_PUBLIC_KEY="), std::string::npos) << c.what << ": " << out;
            EXPECT_NE(out.find("-DQN_UPDATE_DEMO_KEY=ON"), std::string::npos) << c.what << ": " << out;
        }
    }
}
