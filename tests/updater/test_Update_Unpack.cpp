// The staged unpack over a program folder: what it writes for a good package, and that every refused or
// failing package leaves the folder as it was, byte for byte, with nothing left beside it.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "Folder_Snapshot.h"
#include "Update_Unpack.h"
#include "Update_ZipRead.h"
#include "Zip_Fixture.h"

namespace fs = std::filesystem;

namespace {

struct Unpack : ::testing::Test
{
    QTemporaryDir tmp;
    fs::path base, app;

    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        base = tmp.path().toStdString();
        app = base / "app";
        Write_File(app / "Quillon", "old program", 0755);
        Write_File(app / "readme.txt", "old readme");
        Write_File(app / "keep/kept.txt", "not in the package");
    }

    TUnpack_Result run(const std::vector<uint8_t>& zip, String& error)
    {
        return Update_Unpack(zip, app.string() + "/", error);
    }

    // Only the program folder lies beside the staging place once the unpack has ended.
    void expect_nothing_beside()
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(base))
            names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"app"});
    }
};

} // namespace

TEST_F(Unpack, GoodPackageReplacesItsFilesAndKeepsTheRest)
{
    const std::vector<uint8_t> zip = Make_Zip({
        {"Quillon", "new program", 8, 0100755},
        {"readme.txt", std::string(50000, 'r'), 0, 0}, // stored, made on Windows: keeps the old mode
        {"sub/", "", 0, 040755},
        {"sub\\deeper\\new.txt", "new file", 8, 0100600},
        {"\xC7\xD1\xB1\xDB.txt", "korean", 8, 0, 0, 0}, // code page 949 name without the UTF-8 flag
    });
    ::chmod((app / "readme.txt").c_str(), 0640);
    String error;
    ASSERT_EQ(run(zip, error), urDone) << error;
    EXPECT_EQ(Read_File(app / "Quillon"), "new program");
    EXPECT_EQ(fs::status(app / "Quillon").permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(Read_File(app / "readme.txt"), std::string(50000, 'r'));
    EXPECT_EQ(fs::status(app / "readme.txt").permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_EQ(Read_File(app / "sub/deeper/new.txt"), "new file");
    EXPECT_EQ(Read_File(app / "한글.txt"), "korean");
    EXPECT_EQ(Read_File(app / "keep/kept.txt"), "not in the package");
    expect_nothing_beside();
}

TEST_F(Unpack, RefusedPackagesWriteNothing)
{
    struct Case
    {
        const char* what;
        std::vector<ZipItem> items;
    };
    auto file = [](std::string name) { return ZipItem{std::move(name), "evil"}; };
    ZipItem link{"Quillon", "/bin/sh", 0, 0120777};
    ZipItem fifo{"pipe", "", 0, 0010644};
    ZipItem reparse{"junction", "x", 0, 0, 0x400};
    ZipItem encrypted{"readme.txt", "x", 0, 0100644, 0, 0x0801};
    ZipItem bzip2{"readme.txt", "x", 12};
    ZipItem control{std::string("read\x01me.txt"), "x"};
    ZipItem folder_with_data{"sub/", "x", 0, 040755};
    ZipItem two_sizes{"readme.txt", "x", 0, 0100644, 0, 0x0800, 0, 5};
    const Case cases[] = {
        {"absolute", {file("readme.txt"), file("/tmp/evil.txt")}},
        {"parent", {file("readme.txt"), file("../evil.txt")}},
        {"parent inside", {file("a/../../evil.txt")}},
        {"backslash parent", {file("..\\evil.txt")}},
        {"drive letter", {file("C:/evil.txt")}},
        {"empty part", {file("a//evil.txt")}},
        {"dot part", {file("./evil.txt")}},
        {"link", {file("readme.txt"), link}},
        {"fifo", {fifo}},
        {"windows reparse point", {reparse}},
        {"encrypted", {encrypted}},
        {"unknown method", {bzip2}},
        {"control character", {control}},
        {"folder with data", {folder_with_data}},
        {"stored with two sizes", {two_sizes}},
        {"duplicate", {file("readme.txt"), file("readme.txt")}},
    };
    const auto before = Folder_Snapshot(base);
    for (const Case& c : cases) {
        String error;
        EXPECT_EQ(run(Make_Zip(c.items), error), urRefused) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(Folder_Snapshot(base), before) << c.what;
    }
    EXPECT_FALSE(fs::exists(base / "evil.txt"));
}

TEST_F(Unpack, NoZipOrACutArchiveIsRefused)
{
    const std::vector<uint8_t> good =
        Make_Zip({{"Quillon", std::string(200000, 'q')}, {"readme.txt", "new readme"}});
    const std::vector<std::vector<uint8_t>> inputs = {
        {},
        std::vector<uint8_t>(102400, 0x41),
        std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2)),
        std::vector<uint8_t>(good.begin(), good.end() - 1),
    };
    const auto before = Folder_Snapshot(base);
    for (size_t i = 0; i < inputs.size(); ++i) {
        String error;
        EXPECT_EQ(run(inputs[i], error), urRefused) << i;
        EXPECT_EQ(Folder_Snapshot(base), before) << i;
    }
}

TEST_F(Unpack, DamagedEntryFailsAfterStagingAndLeavesTheFolderAsItWas)
{
    ZipItem bad_crc{"readme.txt", "new readme", 8, 0100644, 0, 0x0800, 0xDEADBEEF};
    ZipItem longer{"readme.txt", std::string(5000, 'x'), 8, 0100644, 0, 0x0800, 0, -100};
    ZipItem shorter{"readme.txt", std::string(5000, 'x'), 8, 0100644, 0, 0x0800, 0, 100};
    const auto before = Folder_Snapshot(base);
    for (const ZipItem& damaged : {bad_crc, longer, shorter}) {
        // The good first entry is staged and would replace the program; the damaged second stops it.
        String error;
        EXPECT_EQ(run(Make_Zip({{"Quillon", "new program", 8, 0100755}, damaged}), error), urFailed);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(Folder_Snapshot(base), before);
        expect_nothing_beside();
    }
}

TEST_F(Unpack, EntryThatDoesNotFitTheFolderFailsBeforeAnyMove)
{
    fs::create_directories(app / "docs");
    Write_File(app / "plain", "a file");
    fs::create_symlink(base, app / "elsewhere");
    const auto before = Folder_Snapshot(base);
    const std::vector<ZipItem> cases[] = {
        {{"Quillon", "new"}, {"docs", "a file where a folder is"}},
        {{"Quillon", "new"}, {"plain/inner.txt", "below a file"}},
        {{"Quillon", "new"}, {"elsewhere/escaped.txt", "through a link of the folder"}},
    };
    for (const auto& items : cases) {
        String error;
        EXPECT_EQ(run(Make_Zip(items), error), urFailed) << items[1].Name;
        EXPECT_EQ(Folder_Snapshot(base), before) << items[1].Name;
    }
    EXPECT_FALSE(fs::exists(base / "escaped.txt"));
}

TEST(ZipRead, EntriesBehindAPrefixAreRead)
{
    // A package may carry bytes in front (a self-extracting stub); the directory's offsets count them.
    const std::vector<uint8_t> zip = Make_Zip({{"a.txt", "alpha"}}, std::string(1000, 'S'));
    TZipRead r;
    String error;
    ASSERT_TRUE(r.Open(zip.data(), zip.size(), error)) << error;
    ASSERT_EQ(r.Entries().size(), 1u);
    std::string out;
    ASSERT_TRUE(r.Extract(
        0, [&](const uint8_t* d, size_t n) { return out.append(reinterpret_cast<const char*>(d), n), true; },
        error));
    EXPECT_EQ(out, "alpha");
}

TEST_F(Unpack, MoveThatFailsHalfWayPutsBackWhatWasMoved)
{
    // An immutable file cannot be set aside: the moves before it are undone.
    const fs::path locked = app / "readme.txt";
    int fd = ::open(locked.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 ||
        (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags)) != 0) {
        ::close(fd);
        GTEST_SKIP() << "no immutable files here (needs root and a file system that has them)";
    }
    const auto before = Folder_Snapshot(base);
    String error;
    const TUnpack_Result r = run(Make_Zip({{"Quillon", "new program", 8, 0100755},
                                           {"data/new.txt", "new file"},
                                           {"readme.txt", "new readme"}}),
                                 error);
    flags &= ~FS_IMMUTABLE_FL;
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    ::close(fd);
    EXPECT_EQ(r, urFailed);
    EXPECT_NE(error.find("readme.txt"), String::npos) << error;
    EXPECT_EQ(Folder_Snapshot(base), before);
    expect_nothing_beside();
}
