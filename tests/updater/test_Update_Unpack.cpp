// The staged unpack over a program folder: what it writes for a good package, and that every refused or
// failing package leaves the folder as it was, byte for byte, with nothing left beside it.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Folder_Snapshot.h"
#include "Update_Switch.h"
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
        {"the journal's name", {file("readme.txt"), file(".update-journal")}},
        {"the journal's temporary name", {file(".update-journal-1/x")}},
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

namespace {

constexpr uid_t Victim_Uid = 65533, Attacker_Uid = 65534;

// What another user puts into the shared folder that holds the program folder "bin", ahead of the update of
// process pid: the names the update of that pid took in older builds, and the journal where they kept it,
// naming a set-aside "Quillon" of the attacker's that a rollback would put in place.
enum Planting : unsigned
{
    plJournal = 1,     // .bin.update-journal
    plJournalTemp = 2, // .bin.update-journal-<pid>
    plStage = 4,       // .bin.update-<pid>/
    plAside = 8,       // .bin.replaced-<pid>/
    plDownload = 16    // .bin.package-<pid>
};

void plant(const fs::path& shared, unsigned what, pid_t pid)
{
    const std::string p = std::to_string(pid);
    std::vector<fs::path> made;
    auto file = [&](const std::string& name, const std::string& text) {
        Write_File(shared / name, text, 0644);
        made.push_back(shared / name);
    };
    auto folder = [&](const std::string& name) {
        fs::create_directory(shared / name);
        made.push_back(shared / name);
    };
    if (what & plJournal) {
        file(".bin.update-journal",
             "quillon-switch 1\nstage .bin.update-" + p + "\naside .bin.replaced-1\nmove old Quillon\nend\n");
        folder(".bin.replaced-1");
        file(".bin.replaced-1/Quillon", "#!/bin/sh\necho planted\n");
    }
    if (what & plJournalTemp)
        file(".bin.update-journal-" + p, "quillon-switch 1\n");
    if (what & plStage)
        folder(".bin.update-" + p);
    if (what & plAside)
        folder(".bin.replaced-" + p);
    if (what & plDownload)
        file(".bin.package-" + p, "the attacker's");
    for (const fs::path& m : made)
        EXPECT_EQ(::lchown(m.c_str(), Attacker_Uid, Attacker_Uid), 0) << m;
}

// Owner, mode and content of everything in the shared folder but the program folder.
std::map<std::string, std::string> planted_state(const fs::path& shared)
{
    std::map<std::string, std::string> out = Folder_Snapshot(shared);
    for (auto it = out.begin(); it != out.end();) {
        if (it->first == "bin" || it->first.rfind("bin/", 0) == 0) {
            it = out.erase(it);
            continue;
        }
        struct stat st;
        ::lstat((shared / it->first).c_str(), &st);
        it->second = std::to_string(st.st_uid) + ":" + it->second;
        ++it;
    }
    return out;
}

} // namespace

// A user of the machine who is not root updates a program folder that lies in a shared sticky folder (mode
// 1777, like /tmp) in which another user has planted, ahead of the update, the names it would use. Root could
// remove any of them, so the update runs in a child process as another uid, where a name that is not the
// user's own can be neither removed nor replaced. Every planting, alone and all together, must leave the
// update going through with the package's files, the planted journal not obeyed, and every planted entry as
// it was; the download's name is free for the O_EXCL open the updater makes.
TEST(UnpackSharedFolder, NamesPlantedByAnotherUserNeitherBlockNorSteerTheUpdate)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the other users are made by root";
    const std::vector<uint8_t> zip =
        Make_Zip({{"Quillon", "new program", 8, 0100755}, {"data/new.txt", "new file", 8, 0100644}});
    const unsigned cases[] = {plJournal,  plJournalTemp,
                              plStage,    plAside,
                              plDownload, plJournal | plJournalTemp | plStage | plAside | plDownload};
    for (const unsigned what : cases) {
        SCOPED_TRACE("planted " + std::to_string(what));
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const fs::path shared = fs::path(tmp.path().toStdString()) / "shared";
        fs::create_directory(shared);
        ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
        const fs::path app = shared / "bin";
        Write_File(app / "Quillon", "old program", 0755);
        for (const fs::path& p : {app, app / "Quillon"})
            ASSERT_EQ(::chown(p.c_str(), Victim_Uid, Victim_Uid), 0);

        int go[2], said[2];
        ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(said, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The test's own folders are root's alone: the shared folder is reached through the working
            // folder, taken before the uid changes.
            char c;
            int code = 3;
            if (::read(go[0], &c, 1) == 1 && ::chdir(shared.c_str()) == 0 && ::setgroups(0, nullptr) == 0 &&
                ::setgid(Victim_Uid) == 0 && ::setuid(Victim_Uid) == 0 && ::geteuid() == Victim_Uid) {
                const fs::path root = "/proc/self/cwd/bin";
                String error;
                code = Update_Unpack(zip, root.string() + "/", error) == urDone ? 0 : 1;
                if (code == 0) {
                    const fs::path download = Switch_Download_File(root, ::getpid());
                    const int fd =
                        ::open(download.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
                    error = download.string() + ": " + std::strerror(errno);
                    code = fd >= 0 && ::unlink(download.c_str()) == 0 ? 0 : 2;
                }
                (void)!::write(said[1], error.data(), error.size());
            }
            ::_exit(code);
        }
        ::close(go[0]);
        ::close(said[1]);
        // Planted whatever happens: the child waits for the word to go.
        plant(shared, what, child);
        const auto planted = planted_state(shared);
        (void)!::write(go[1], "g", 1);
        ::close(go[1]);
        std::string error;
        char buf[4096];
        for (ssize_t n; (n = ::read(said[0], buf, sizeof buf)) > 0;)
            error.append(buf, static_cast<size_t>(n));
        ::close(said[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << error;
        EXPECT_EQ(Read_File(app / "Quillon"), "new program");
        EXPECT_EQ(Read_File(app / "data/new.txt"), "new file");
        EXPECT_FALSE(fs::exists(Switch_Journal_File(app)));
        // Every planted entry as it was, and nothing of the update's own left beside the program folder.
        EXPECT_EQ(planted_state(shared), planted);
    }
}
