// The unpacking program's system-call filter, seen from a program in its place (the stand-in, confined as
// the real one confines itself): what a program taken over by a fault in a decoder could still do to the
// user's other processes and to its own memory, once confined, for each format.
#include "VCL_Unpack.h"
#include "VCL_Unpack_Test.h"

#include "NetTestSupport.h"
#include "Unpack_Test_Support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace fs = std::filesystem;
using nettest::TempDir;
using unpacktest::FakeProgram;

namespace {

// Another process of the same user, which the test started and ends.
struct Bystander
{
    pid_t pid = -1;
    Bystander()
    {
        char arg0[] = "sleep", arg1[] = "60";
        char* argv[] = {arg0, arg1, nullptr};
        EXPECT_EQ(::posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
    }
    bool alive() const
    {
        int status = 0;
        return pid > 0 && ::waitpid(pid, &status, WNOHANG) == 0;
    }
    ~Bystander()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// What the stand-in found for each probe, run before and after it confines itself for Format.
std::string probed(const TempDir& dir, const std::string& before, const std::string& format,
                   const std::string& after)
{
    const std::string script = dir / "script";
    std::ofstream(script, std::ios::binary | std::ios::trunc) << before << "confine " << format << "\n"
                                                              << after << "report\n";
    TUnpack_Limits l;
    l.Max_Total_Bytes = 1 << 20;
    l.Max_Entries = 1000;
    FakeProgram fake;
    EXPECT_FALSE(Unpack_Archive(script, dir / "out", uf7z, l, nullptr, nullptr));
    return Unpack_Last_Error();
}

} // namespace

// A confined program signals nothing but itself: another process of the user that it could reach the
// moment before is neither reached nor ended, and no descriptor of its is made to send SIGIO elsewhere.
// Its own abort (a signal to itself) still goes through.
TEST(UnpackConfine, SignalsReachOnlyTheProgramItself)
{
    TempDir dir;
    Bystander other;
    ASSERT_TRUE(other.alive());
    const std::string pid = std::to_string(other.pid);
    const std::string told =
        probed(dir, "probe reach " + pid + "\nprobe setown -\n", "zip",
               "probe reach " + pid + "\nprobe signal " + pid + "\nprobe setown -\nprobe ownsignal -\n");
    EXPECT_NE(told.find("reach:done setown:done "), std::string::npos) << told;
    EXPECT_NE(told.find("landlock reach:refused signal:refused setown:refused ownsignal:done"),
              std::string::npos)
        << told;
    EXPECT_TRUE(other.alive());
}

// Once confined, nothing is mapped executable, neither at once nor afterwards; ordinary memory still is.
// Symbolic links are made for zip entries only (7z unpacks refuse links: the filter refuses the call, not
// only Landlock), and no file's status is read by path.
TEST(UnpackConfine, NoExecutableMemoryNoStatByPathAndLinksOnlyForZip)
{
    TempDir dir;
    const std::string secret = dir / "secret";
    std::ofstream(secret) << "the user's";
    const struct
    {
        const char* format;
        const char* symlink;
    } formats[] = {{"zip", "symlink:done"}, {"7z", "symlink:filtered"}};
    for (const auto& f : formats) {
        const std::string told = probed(dir, "probe mmapexec -\nprobe stat " + secret + "\n", f.format,
                                        "probe mmap -\nprobe mmapexec -\nprobe mprotectexec -\nprobe stat " +
                                            secret + "\nprobe symlink -\n");
        EXPECT_NE(told.find("mmapexec:done stat:done "), std::string::npos) << f.format << ": " << told;
        EXPECT_NE(told.find("mmap:done mmapexec:refused mprotectexec:refused stat:refused " +
                            std::string(f.symlink)),
                  std::string::npos)
            << f.format << ": " << told;
        EXPECT_FALSE(fs::exists(dir.path / "out")) << f.format;
    }
}
