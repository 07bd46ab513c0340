// The move of what the unpacking program staged into the folder as one transaction: what a step takes out
// must be what the plan saw, a folder swapped or a name taken after the plan is never written through, a
// run killed part-way is put back by the next one (or finished, where every step was made), what an undo
// could not put back is kept for the next run, a package cannot make a folder look like a staging folder,
// and the modes and counts the program leaves are not taken on trust. The races are forced at the step
// they would hit, through the unpacking's test hook.
#include "VCL_Unpack.h"
#include "VCL_Unpack_Test.h"

#include "Archive_Fixtures.h"
#include "NetTestSupport.h"
#include "Unpack_Test_Support.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

namespace fs = std::filesystem;
using archfix::listing;
using archfix::make_7z;
using nettest::TempDir;
using unpacktest::FakeProgram;
using unpacktest::limits;
using unpacktest::write;

namespace {

std::string read(const fs::path& file)
{
    return nettest::read_file(file.string());
}

// The hook while it lives.
struct Hook
{
    explicit Hook(TUnpack_Test_Hook h) { Unpack_Test_Hook(std::move(h)); }
    ~Hook() { Unpack_Test_Hook(nullptr); }
};

std::vector<fs::path> stagings(const fs::path& out)
{
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(out))
        if (e.path().filename().string().rfind(".Quillon_Unpack-", 0) == 0)
            found.push_back(e.path());
    return found;
}

// A package over a folder that holds an older one: files replaced at the top and in a merged folder, one
// new name at each, and the user's own folder beside them that the package does not name.
struct Install
{
    TempDir dir;
    fs::path out = dir.path / "out";
    fs::path notes = out / "notes";
    std::string package;
    std::vector<std::string> before;
    explicit Install(int models = 4)
    {
        fs::create_directories(out / "models");
        fs::create_directories(notes);
        write(notes / "diary.txt", "the user's own notes");
        write(out / "rmbg", "old tool");
        write(out / "cfg.json", "old cfg");
        std::vector<archfix::Entry> entries{
            {"rmbg", "new tool"}, {"cfg.json", "new cfg"}, {"readme", "new readme"}};
        for (int i = 0; i < models; ++i) {
            const std::string m = "m" + std::to_string(i) + ".onnx";
            write(out / "models" / m, "old " + m);
            entries.push_back({"models/" + m, "new " + m});
        }
        entries.push_back({"models/extra.onnx", "new extra"});
        // A merged folder the package only adds to.
        fs::create_directories(out / "docs");
        write(out / "docs" / "old.txt", "old doc");
        entries.push_back({"docs/new.txt", "new doc"});
        package = make_7z(dir / "new.7z", entries);
        before = listing(out);
    }
    bool unpack() { return Unpack_Archive(package, out.string(), uf7z, limits(), nullptr, nullptr); }
    std::vector<std::string> now() const { return listing(out); }
};

// The names of the package that replace a file (the rest are new), whose steps are exchanges; a test that
// refuses the exchange makes the move take the way of a file system without it.
bool replaced(const String& name)
{
    return name != "readme" && name != "extra.onnx" && name != "new.txt";
}

const char* way(bool exchange)
{
    return exchange ? "" : " (without the exchange)";
}

// Everything in the folder as the package has it (beside the user's notes).
bool is_new(const Install& f)
{
    return read(f.out / "rmbg") == "new tool" && read(f.out / "readme") == "new readme" &&
           read(f.out / "docs" / "new.txt") == "new doc" &&
           read(f.out / "models" / "m0.onnx") == "new m0.onnx" &&
           read(f.out / "models" / "extra.onnx") == "new extra";
}

} // namespace

// Between the plan and a step, the name or the folder a step works in is given to something else, as
// another user who may write a shared folder could: the step never takes out or writes into what the plan
// did not see. A file replaced by the user's folder is exchanged back, not deleted with the staging; a new
// name the user took meanwhile is not replaced; a merged folder swapped for a link, or for another folder,
// is not entered. Each refuses the unpack and leaves the folder as it was.
TEST(UnpackMove, WhatAStepTakesOutOrWritesIntoIsWhatThePlanSaw)
{
    const struct
    {
        const char* what;
        TUnpack_Test_Point point;
        const char* name; // the step's entry the change comes before; empty: the plan
        std::function<void(Install&)> change;
        std::function<void(const Install&)> check;
    } cases[] = {
        {"the user's folder exchanged in for a replaced file", tpStep, "cfg.json",
         [](Install& f) {
             fs::rename(f.out / "cfg.json", f.dir.path / "cfg.json.away");
             fs::rename(f.notes, f.out / "cfg.json");
         },
         [](const Install& f) { EXPECT_EQ(read(f.out / "cfg.json" / "diary.txt"), "the user's own notes"); }},
        {"a new name taken by the user", tpStep, "readme",
         [](Install& f) { write(f.out / "readme", "the user's own readme"); },
         [](const Install& f) { EXPECT_EQ(read(f.out / "readme"), "the user's own readme"); }},
        // Even to the very folder the plan saw, moved away: what a link leads to is not the folder's place.
        {"a merged folder swapped for a link", tpPlanned, "",
         [](Install& f) {
             fs::rename(f.out / "docs", f.dir.path / "docs.away");
             fs::create_directory_symlink(f.dir.path / "docs.away", f.out / "docs");
         },
         [](const Install& f) {
             EXPECT_EQ(listing(f.dir.path / "docs.away"), std::vector<std::string>{"old.txt=old doc"});
         }},
        {"a merged folder swapped for another folder", tpPlanned, "",
         [](Install& f) {
             fs::rename(f.out / "docs", f.dir.path / "docs.away");
             fs::rename(f.notes, f.out / "docs");
         },
         [](const Install& f) {
             EXPECT_EQ(listing(f.out / "docs"), std::vector<std::string>{"diary.txt=the user's own notes"});
         }},
    };
    for (bool exchange : {true, false})
        for (const auto& c : cases) {
            Install f;
            bool changed = false;
            Hook hook([&](TUnpack_Test_Point point, size_t, const String& name) {
                if (point == c.point && name == c.name && !changed) {
                    changed = true;
                    c.change(f);
                }
                return point == tpStep && !exchange && replaced(name) ? EINVAL : 0;
            });
            EXPECT_FALSE(f.unpack()) << c.what << way(exchange);
            EXPECT_TRUE(changed) << c.what << way(exchange);
            EXPECT_EQ(Unpack_Last_Cause(), ucWrite) << c.what << way(exchange) << ": " << Unpack_Last_Error();
            c.check(f);
            // All the rest as it was, and no staging left.
            EXPECT_EQ(read(f.out / "rmbg"), "old tool") << c.what << way(exchange);
            EXPECT_FALSE(fs::exists(f.out / "models" / "extra.onnx")) << c.what << way(exchange);
            EXPECT_TRUE(stagings(f.out).empty()) << c.what << way(exchange);
        }
}

// A rename refused part-way (a disk error, say) refuses the unpack, and the steps made before it are put
// back: the folder is byte-equal to before.
TEST(UnpackMove, ARenameRefusedPartWayRefusesTheUnpackAndPutsAllBack)
{
    for (bool exchange : {true, false})
        for (size_t failing : {size_t(0), size_t(3), size_t(6)}) {
            Install f;
            Hook hook([&](TUnpack_Test_Point point, size_t step, const String& name) {
                if (point == tpStep && step == failing)
                    return EIO;
                return point == tpStep && !exchange && replaced(name) ? EINVAL : 0;
            });
            EXPECT_FALSE(f.unpack()) << failing << way(exchange);
            EXPECT_EQ(Unpack_Last_Cause(), ucWrite) << Unpack_Last_Error();
            EXPECT_NE(Unpack_Last_Error().find(std::strerror(EIO)), std::string::npos) << Unpack_Last_Error();
            EXPECT_EQ(f.now(), f.before) << failing << way(exchange);
            EXPECT_TRUE(stagings(f.out).empty());
        }
}

namespace {

// Runs the unpack in a process of its own that is killed at Point (of step At): as a crash or the user
// would end it, between two renames of the move.
void unpack_killed_at(Install& f, TUnpack_Test_Point point, size_t at, bool exchange)
{
    const pid_t run = ::fork();
    if (run == 0) {
        Unpack_Test_Hook([&](TUnpack_Test_Point p, size_t step, const String& name) {
            if (p == point && step == at)
                ::raise(SIGKILL);
            return p == tpStep && !exchange && replaced(name) ? EINVAL : 0;
        });
        f.unpack();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(run, &status, 0), run);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the run was not killed at its point";
}

} // namespace

// A run killed part-way through its move leaves a mix; the next run there puts the folder back as it was,
// whichever takes it first (the next unpack, or the sweep of the remover's or the AI installer's start).
// Killed once every step was made, the move is finished instead. Never a mix, nothing lost.
TEST(UnpackMove, AKilledMoveIsPutBackOrFinishedByTheNextRun)
{
    const struct
    {
        const char* what;
        TUnpack_Test_Point point;
        size_t at;
        bool next_unpack; // else the sweep
        bool whole;
    } cases[] = {
        {"killed half-way, then the sweep", tpStep, 5, false, false},
        {"killed half-way, then the next unpack", tpStep, 5, true, false},
        {"killed before the first step", tpStep, 0, false, false},
        {"killed with every step made", tpMoved, 9, false, true},
    };
    for (bool exchange : {true, false})
        for (const auto& c : cases) {
            Install f;
            const std::string other = make_7z(f.dir / "other.7z", {{"other", "another package"}});
            unpack_killed_at(f, c.point, c.at, exchange);
            ASSERT_EQ(stagings(f.out).size(), 1u) << c.what << way(exchange);
            if (c.at == 5) {
                // The three at the top were made, and two of the merged folders' six.
                int made = 0;
                for (const char* sub : {"models", "docs"})
                    for (const auto& e : fs::directory_iterator(f.out / sub))
                        made += read(e.path()).rfind("new ", 0) == 0;
                EXPECT_EQ(read(f.out / "rmbg"), "new tool") << c.what << way(exchange);
                EXPECT_EQ(made, 2) << c.what << way(exchange);
            }
            if (c.next_unpack) {
                ASSERT_TRUE(Unpack_Archive(other, f.out.string(), uf7z, limits(), nullptr, nullptr))
                    << Unpack_Last_Error();
                fs::remove(f.out / "other");
            } else {
                Unpack_Sweep(f.out.string());
            }
            EXPECT_TRUE(stagings(f.out).empty()) << c.what << way(exchange);
            if (c.whole) {
                EXPECT_TRUE(is_new(f)) << c.what << way(exchange);
            } else {
                EXPECT_EQ(f.now(), f.before) << c.what << way(exchange);
            }
        }
}

// An undo whose renames fail from the fifth on keeps what it could not put back in the staging, says where,
// and lets the next run put it back: nothing old is deleted with the staging.
TEST(UnpackMove, WhatAnUndoCouldNotPutBackIsKeptForTheNextRun)
{
    Install f;
    int undos = 0;
    {
        Hook hook([&](TUnpack_Test_Point point, size_t step, const String&) {
            if (point == tpStep && step == 7)
                return ENOSPC;
            return point == tpUndo && ++undos >= 5 ? EIO : 0;
        });
        EXPECT_FALSE(f.unpack());
    }
    EXPECT_GE(undos, 5);
    const std::vector<fs::path> kept = stagings(f.out);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(Unpack_Last_Error().find(kept[0].string()), std::string::npos) << Unpack_Last_Error();
    // The old files not put back are in the staging, not gone.
    EXPECT_EQ(read(f.out / "rmbg"), "new tool");
    Unpack_Sweep(f.out.string());
    EXPECT_EQ(f.now(), f.before);
    EXPECT_TRUE(stagings(f.out).empty());
}

// A package that carries the mark's name, or a folder of the staging's name, is refused: unpacked into the
// user's folder and renamed by another user, it would look like a leftover to the next sweep. And a folder
// of the user's own that holds a file of the mark's name with any text is no leftover of the sweep's.
TEST(UnpackMove, APackageCannotMakeAFolderLookLikeAStagingFolder)
{
    TempDir dir;
    const fs::path out = dir.path / "out";
    fs::create_directories(out);
    write(out / "notes.txt", "the user's");
    const std::vector<std::string> before = listing(out);
    for (const std::string& name : {std::string("made-by-Quillon"), std::string("sub/made-by-Quillon"),
                                    std::string(".Quillon_Unpack-abcdef/tree/x")}) {
        const std::string package =
            make_7z(dir / "p.7z", {{"a", "a"}, {name, "a staging folder of Quillon's unpacking\n"}});
        EXPECT_FALSE(Unpack_Archive(package, out.string(), uf7z, limits(), nullptr, nullptr)) << name;
        EXPECT_EQ(Unpack_Last_Cause(), ucName) << name << ": " << Unpack_Last_Error();
        EXPECT_EQ(listing(out), before) << name;
    }
    // As a package of old would have left it, under the staging's name.
    const fs::path forged = out / ".Quillon_Unpack-forged";
    fs::create_directories(forged / "tree");
    write(forged / "made-by-Quillon", "a staging folder of Quillon's unpacking\n");
    write(forged / "notes.txt", "the user's notes");
    Unpack_Sweep(out.string());
    EXPECT_EQ(read(forged / "notes.txt"), "the user's notes");
}

// The staging folder is locked before it is marked: a sweep that comes once the mark stands cannot take
// it from its run.
TEST(UnpackMove, ASweepNeverTakesAStagingFolderItsRunHolds)
{
    Install f;
    bool swept = false;
    Hook hook([&](TUnpack_Test_Point point, size_t, const String&) {
        if (point == tpMarked && !swept) {
            swept = true;
            Unpack_Sweep(f.out.string());
        }
        return 0;
    });
    EXPECT_TRUE(f.unpack()) << Unpack_Last_Error();
    EXPECT_TRUE(swept);
    EXPECT_TRUE(is_new(f));
}

namespace {

// A script of the stand-in that stages N folders.
std::string folders(int64_t n)
{
    std::string script;
    for (int64_t i = 0; i < n; ++i)
        script += "dir d" + std::to_string(i) + "\n";
    return script;
}

} // namespace

// The modes and counts a program taken over could leave are not believed: no setuid, setgid or sticky bit
// and no write for others lands in the folder; entries and bytes are counted again and held to the limits,
// at the limit and one past it.
TEST(UnpackMove, ModesAndCountsAreThePlansNotTheProgramsOwn)
{
    TempDir dir;
    const fs::path out = dir.path / "out";
    FakeProgram fake;
    const mode_t old_mask = ::umask(022);
    const std::string script = dir / "script";
    write(script, "file tool #!/bin/sh\nchmod tool 6777\nfile shared/x x\nchmod shared 3777\nfile plain p\n"
                  "chmod plain 0666\nsay ok\n");
    ASSERT_TRUE(Unpack_Archive(script, out.string(), uf7z, limits(), nullptr, nullptr))
        << Unpack_Last_Error();
    ::umask(old_mask);
    const auto mode = [&](const char* name) { return fs::status(out / name).permissions(); };
    EXPECT_EQ(mode("tool"), fs::perms(0755));
    EXPECT_EQ(mode("shared"), fs::perms(0755));
    EXPECT_EQ(mode("plain"), fs::perms(0644));

    const TUnpack_Limits l = limits();
    const struct
    {
        std::string script;
        TUnpack_Cause cause;
    } counts[] = {
        {"files " + std::to_string(l.Max_Entries) + " 0\nsay ok\n", ucNone},
        {"files " + std::to_string(l.Max_Entries + 1) + " 0\nsay ok\n", ucEntries},
        {folders(l.Max_Entries) + "files " + std::to_string(l.Max_Entries) + " 0\nsay ok\n", ucNone},
        {folders(l.Max_Entries + 1) + "say ok\n", ucEntries},
        {"files 4 " + std::to_string(l.Max_Total_Bytes / 4) + "\nsay ok\n", ucNone},
        {"files 4 " + std::to_string(l.Max_Total_Bytes / 4) + "\nfile one-more x\nsay ok\n", ucSize},
    };
    for (const auto& c : counts) {
        fs::remove_all(out);
        write(script, c.script);
        EXPECT_EQ(Unpack_Archive(script, out.string(), uf7z, l, nullptr, nullptr), c.cause == ucNone)
            << c.script;
        EXPECT_EQ(Unpack_Last_Cause(), c.cause) << c.script << Unpack_Last_Error();
        if (c.cause != ucNone) {
            EXPECT_FALSE(fs::exists(out)) << c.script;
        }
    }
    // A link in a tree whose target leaves the folder is refused like any link there.
    fs::remove_all(out);
    write(script, "file a a\nsymlink up ../../..\nsay ok\n");
    EXPECT_FALSE(Unpack_Archive(script, out.string(), uf7z, l, nullptr, nullptr));
    EXPECT_EQ(Unpack_Last_Cause(), ucLink) << Unpack_Last_Error();
}
