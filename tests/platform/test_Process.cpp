#include "Process.h"

#include "Env_Keeper.h"
#include "Name_Cases.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string url_unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string info_path_line(const std::string& info)
{
    const std::string text = read_file(info);
    const size_t at = text.find("\nPath=");
    if (text.rfind("[Trash Info]\n", 0) != 0 || at == std::string::npos ||
        text.find("\nDeletionDate=") == std::string::npos)
        return "<bad info: " + text + ">";
    const size_t end = text.find('\n', at + 1);
    return text.substr(at + 6, end - at - 6);
}

struct Scratch
{
    fs::path dir;
    EnvKeeper env{"XDG_DATA_HOME"};
    // The bin is the test's own, inside its folder, so that earlier tests' files are not in it.
    Scratch()
    {
        dir = fs::temp_directory_path() / ("qn_process_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "data");
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    }
    ~Scratch() { fs::remove_all(dir); }
};

} // namespace

// Every kind of name reaches the home's bin by its bytes, with an info file whose path, unescaped, is the
// file's own; a second file of the same name gets a name of its own in the bin and the first stays there.
TEST(ShellTrash, EveryNameGoesToTheBinByItsBytesAndSameNamesStayApart)
{
    Scratch s;
    const char* data = std::getenv("XDG_DATA_HOME");
    ASSERT_TRUE(data && data[0] == '/');
    const fs::path bin = fs::path(data) / "Trash";
    for (const Name_Case& c : Name_Cases()) {
        SCOPED_TRACE(c.Label);
        const std::string path = Name_Case_Path(s.dir.string(), c);
        for (int round = 1; round <= 2; ++round) {
            write_file(path, "photo " + std::to_string(round));
            ASSERT_TRUE(Shell_Move_To_Trash(path));
            EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
        }
        const std::string first = (bin / "files" / c.Name).string();
        const std::string second = first + ".2";
        EXPECT_EQ(read_file(first), "photo 1");
        EXPECT_EQ(read_file(second), "photo 2");
        EXPECT_EQ(url_unescape(info_path_line((bin / "info" / c.Name).string() + ".trashinfo")), path);
        EXPECT_EQ(url_unescape(info_path_line((bin / "info" / c.Name).string() + ".2.trashinfo")), path);
        // The escaped path is plain ASCII, as the info file's format wants it.
        for (const char ch : info_path_line((bin / "info" / c.Name).string() + ".trashinfo"))
            EXPECT_TRUE(ch > ' ' && ch < 127) << int(static_cast<unsigned char>(ch));
    }
}

// What cannot go to the bin says so and stays where it was: a missing file, a name too long for the bin's
// info file is shortened rather than lost, and a bin folder another user could write into is not used.
TEST(ShellTrash, RefusalsLeaveTheFileAndLongNamesAreShortened)
{
    Scratch s;
    EXPECT_FALSE(Shell_Move_To_Trash((s.dir / "no such photo.jpg").string()));
    EXPECT_FALSE(Shell_Move_To_Trash(""));

    const std::string long_name(250, 'n');
    const std::string long_path = (s.dir / long_name).string();
    write_file(long_path, "long");
    ASSERT_TRUE(Shell_Move_To_Trash(long_path));
    const fs::path bin = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash";
    const std::string kept = std::string(255 - 10, 'n');
    EXPECT_EQ(read_file((bin / "files" / kept).string()), "long");
    EXPECT_EQ(info_path_line((bin / "info" / kept).string() + ".trashinfo"), long_path);

    fs::permissions(bin / "files", fs::perms::others_write, fs::perm_options::add);
    const std::string path = (s.dir / "kept.jpg").string();
    write_file(path, "kept");
    EXPECT_FALSE(Shell_Move_To_Trash(path));
    EXPECT_EQ(read_file(path), "kept");
    fs::permissions(bin / "files", fs::perms::others_write, fs::perm_options::remove);
    EXPECT_TRUE(Shell_Move_To_Trash(path));
}

// A program started to run on its own gets its arguments as their bytes and its real pid; one that cannot
// be run is reported as not started.
TEST(ProcessStart, DetachedStartHandsOverNamesByTheirBytes)
{
    Scratch s;
    const std::string tool = (s.dir / "opener.sh").string();
    write_file(tool,
               "#!/bin/sh\nprintf '%s' \"$1\" > \"$2.tmp\"; echo $$ > \"$2.pid\"; mv \"$2.tmp\" \"$2\"\n");
    fs::permissions(tool, fs::perms::owner_all);
    for (const Name_Case& c : Name_Cases()) {
        SCOPED_TRACE(c.Label);
        const std::string name = Name_Case_Path(s.dir.string(), c, ".jpg");
        const std::string out = (s.dir / ("out_" + std::string(c.Label))).string();
        pid_t pid = 0;
        ASSERT_TRUE(Process_Start(tool, {name, out}, false, pid));
        EXPECT_GT(pid, 0);
        for (int i = 0; i < 1000 && !fs::exists(out); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(read_file(out), name);
        EXPECT_EQ(read_file(out + ".pid"), std::to_string(pid) + "\n");
    }
    const std::string not_runnable = (s.dir / "not runnable").string();
    write_file(not_runnable, "#!/no/such/interpreter\n");
    fs::permissions(not_runnable, fs::perms::owner_all);
    pid_t pid = 0;
    EXPECT_FALSE(Process_Start(not_runnable, {}, false, pid));
    EXPECT_EQ(pid, 0);
}
