// Settling an unfinished switch of a program folder whose parent other users may write into (a sticky /tmp,
// a group share): the journals of corpus/repro are what another user planted there once, beside the folder
// where older builds kept the journal. Each is tried, inside the folder and beside it, with what makes it
// foreign (group or other write, a second name, another owner of the journal, of the set-aside folder or of a
// file in it, a link in place of a folder, a FIFO in place of the journal): nothing of the journal is run and
// the folder stays as it is. Beside the folder a foreign journal is passed over, as if there were none, so
// that it cannot hold up the next update. The same journal of this user alone is settled in both places.
// Runs also under AddressSanitizer and UndefinedBehaviorSanitizer (updater_switch_sanitized), with only the
// standard library.
#include "Update_Switch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr uid_t Other_Uid = 65534; // "nobody": an owner that is not the running user

std::string read_text(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const fs::path& p, const std::string& text)
{
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// The value of the first journal line that starts with key.
std::string journal_value(const std::string& text, const std::string& key)
{
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return line.substr(key.size());
    return {};
}

struct TempFolder
{
    fs::path path;
    TempFolder()
    {
        std::string tmpl = (fs::temp_directory_path() / "qn-switch-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
        // The folder beside the program folder as a shared one: anyone may write, like /tmp.
        ::chmod(path.c_str(), 01777);
    }
    ~TempFolder()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

enum Hostile
{
    hNone,         // the journal of this user alone: settled
    hGroupWrite,   // journal 0620
    hOtherWrite,   // journal 0602
    hSecondName,   // the journal has a second hard link elsewhere
    hFifo,         // a FIFO in place of the journal
    hAsideLink,    // the set-aside folder is a link to a folder of this user
    hJournalOwner, // the journal belongs to another user (needs root)
    hAsideOwner,   // the set-aside folder belongs to another user (needs root)
    hFileOwner,    // the file to take back belongs to another user (needs root)
    hStageOwner    // the staging folder belongs to another user (needs root)
};

struct Case
{
    Hostile what;
    const char* name;
    bool needs_root;
    bool journal_itself; // the journal file is what is foreign, not what it names
};

const Case Cases[] = {
    {hGroupWrite, "journal with group write", false, true},
    {hOtherWrite, "journal with other write", false, true},
    {hSecondName, "journal with a link count of 2", false, true},
    {hFifo, "FIFO for a journal", false, true},
    {hAsideLink, "set-aside folder that is a link", false, false},
    {hJournalOwner, "journal of another owner", true, true},
    {hAsideOwner, "set-aside folder of another owner", true, false},
    {hFileOwner, "file to take back of another owner", true, false},
    {hStageOwner, "staging folder of another owner", true, false},
};

// Where the journal lies: inside the program folder, or beside it where older builds kept it.
enum Place
{
    pInside,
    pBeside
};

std::vector<fs::path> repro_journals()
{
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(QN_SWITCH_REPRO_DIR))
        if (e.path().extension() == ".journal")
            out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// The victim's program folder "bin" with its program and updater, and beside it what the journal names: the
// set-aside folder holding a planted script for every file the journal takes back.
struct Planted
{
    fs::path base, root, journal, aside, stage;
    bool applies = true; // the journal has what the hostile change is made to
    Planted(const fs::path& folder, const std::string& text, Hostile what, Place place) : base(folder)
    {
        root = base / "bin";
        fs::create_directories(root);
        write_text(root / "Quillon", "victim build");
        write_text(root / "Quillon_Update", "victim updater");
        aside = base / journal_value(text, "aside ");
        stage = base / journal_value(text, "stage ");
        fs::path real_aside = aside;
        if (what == hAsideLink) {
            real_aside = base / "elsewhere";
            fs::create_directory(real_aside);
            fs::create_directory_symlink(real_aside, aside);
        } else {
            ::mkdir(aside.c_str(), 0700);
        }
        std::stringstream in(text);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("move old ", 0) == 0)
                write_text(real_aside / line.substr(9), "#!/bin/sh\necho planted\n");
        journal = place == pInside ? Switch_Journal_File(root) : Switch_Old_Journal_File(root);
        if (what == hFifo) {
            ::mkfifo(journal.c_str(), 0600);
            return;
        }
        write_text(journal, text);
        ::chmod(journal.c_str(), what == hGroupWrite ? 0620 : what == hOtherWrite ? 0602 : 0600);
        if (what == hSecondName)
            ::link(journal.c_str(), (base / "another-name").c_str());
        if (what == hJournalOwner) {
            EXPECT_EQ(::chown(journal.c_str(), Other_Uid, Other_Uid), 0);
        }
        if (what == hAsideOwner) {
            EXPECT_EQ(::chown(aside.c_str(), Other_Uid, Other_Uid), 0);
        }
        if (what == hFileOwner) {
            applies = false;
            for (const auto& e : fs::directory_iterator(aside)) {
                EXPECT_EQ(::lchown(e.path().c_str(), Other_Uid, Other_Uid), 0);
                applies = true;
            }
        }
        if (what == hStageOwner) {
            ::mkdir(stage.c_str(), 0700);
            EXPECT_EQ(::chown(stage.c_str(), Other_Uid, Other_Uid), 0);
        }
    }
    bool untouched() const
    {
        return read_text(root / "Quillon") == "victim build" &&
               read_text(root / "Quillon_Update") == "victim updater";
    }
};

} // namespace

TEST(SwitchRecovery, ForeignJournalsAndFoldersSettleNothing)
{
    const auto journals = repro_journals();
    ASSERT_GE(journals.size(), 2u);
    for (const fs::path& j : journals) {
        const std::string text = read_text(j);
        for (const Place place : {pInside, pBeside})
            for (const Case& c : Cases) {
                SCOPED_TRACE(j.filename().string() + ": " + c.name +
                             (place == pInside ? ", inside" : ", beside"));
                if (c.needs_root && ::geteuid() != 0)
                    continue; // another owner can only be made by root
                TempFolder tmp;
                Planted p(tmp.path, text, c.what, place);
                if (!p.applies)
                    continue;
                const bool passed_over = place == pBeside && c.journal_itself;
                std::string report;
                EXPECT_EQ(int(Update_Switch_Recover(p.root, report)), int(passed_over ? swrNone : swrFailed))
                    << report;
                EXPECT_NE(report.find(passed_over ? "passed over " + p.journal.string() : "left as it is"),
                          std::string::npos)
                    << report;
                EXPECT_TRUE(p.untouched());
                struct stat st;
                EXPECT_EQ(::lstat(p.journal.c_str(), &st), 0) << "the journal is not this user's to remove";
            }
    }
}

// The control: the same journals written by this user alone are acted on, inside the folder and where older
// builds left them. A journal whose second name is the temporary name of its dead writer (killed between
// the link and the unlink) is its own and settles.
TEST(SwitchRecovery, OwnJournalIsSettled)
{
    for (const fs::path& j : repro_journals())
        for (const Place place : {pInside, pBeside})
            for (bool temp_name_left : {false, true}) {
                SCOPED_TRACE(j.filename().string() + (place == pInside ? ", inside" : ", beside") +
                             (temp_name_left ? ", temporary name left" : ""));
                TempFolder tmp;
                Planted p(tmp.path, read_text(j), hNone, place);
                const fs::path temp = place == pInside ? p.root / ".update-journal-999999999"
                                                       : tmp.path / ".bin.update-journal-999999999";
                if (temp_name_left) {
                    ASSERT_EQ(::link(p.journal.c_str(), temp.c_str()), 0);
                }
                std::string report;
                EXPECT_EQ(Update_Switch_Recover(p.root, report), swrRolledBack) << report;
                EXPECT_FALSE(p.untouched());
                EXPECT_FALSE(fs::exists(p.journal));
                EXPECT_FALSE(fs::exists(temp));
            }
}

// Another user's file where older builds kept the journal, held locked by its owner for as long as they
// like: the recovery passes over it without waiting for the lock, as over any other foreign journal.
TEST(SwitchRecovery, ForeignOldJournalHeldLockedIsPassedOver)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another owner can only be made by root";
    TempFolder tmp;
    Planted p(tmp.path, read_text(repro_journals().back()), hJournalOwner, pBeside);
    const int held = ::open(p.journal.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    EXPECT_EQ(::flock(held, LOCK_EX), 0);
    std::string report;
    const TSwitch_Recovery r = Update_Switch_Recover(p.root, report);
    ::close(held);
    EXPECT_EQ(int(r), int(swrNone)) << report;
    EXPECT_TRUE(p.untouched());
}

// The sweep of what ended updates left removes this user's leftovers only.
TEST(SwitchRecovery, SweepPassesOverOtherOwners)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another owner can only be made by root";
    TempFolder tmp;
    const fs::path root = tmp.path / "bin";
    fs::create_directories(root);
    const char* theirs[] = {".bin.update-999999990", ".bin.replaced-999999991", ".bin.package-999999992",
                            ".bin.update-journal-999999993"};
    // Older builds named them by the pid alone; this one adds a random part.
    const char* ours[] = {".bin.update-999999994", ".bin.package-999999995", ".bin.replaced-999999996-x1y2z3",
                          ".bin.package-999999997-abc123"};
    for (const char* n : theirs) {
        const fs::path p = tmp.path / n;
        if (std::string(n).find("update-9") != std::string::npos ||
            std::string(n).find("replaced") != std::string::npos)
            fs::create_directory(p);
        else
            write_text(p, "theirs");
        ASSERT_EQ(::chown(p.c_str(), Other_Uid, Other_Uid), 0);
    }
    for (const char* n : ours)
        write_text(tmp.path / n, "ours");
    std::string report;
    EXPECT_EQ(Update_Switch_Recover(root, report), swrNone) << report;
    for (const char* n : theirs)
        EXPECT_TRUE(fs::exists(tmp.path / n)) << n;
    for (const char* n : ours)
        EXPECT_FALSE(fs::exists(tmp.path / n)) << n;
}
