// A stand-in for the unpacking program, started by the component in its place (Unpack_Test_Program) with the
// same descriptors: the "archive" on standard input is a script of what to do, one command a line, so that
// a test can make the program go wrong in the ways a real one taken over by a fault could.
//   file <path> <text>     a file in the staging folder (folders made on the way)
//   dir <path>
//   symlink <path> <target>
//   hardlink <path> <file>  a second link, in the staging folder, to a file anywhere
//   chmod <path> <octal>   any mode, setuid and all, as a program taken over could set
//   files <n> <bytes>      n files f0..f<n-1> of that many bytes each, at the top
//   say <line>             a line to the parent, as it stands
//   confine [zip|7z]       put itself under the real program's confinement for that format (zip: links)
//   probe <what> <path>    try to read, write (create), exec, stat or link in the file, or make a socket;
//                          signal (SIGTERM) or reach (signal 0) the process <path>, or itself; aim SIGIO
//                          at its parent (setown); map memory (mmap),
//                          executable (mmapexec) or made so after (mprotectexec); make a symbolic link in
//                          the staging folder (symlink; "filtered" when the system-call filter refuses it)
//   report                 end with "fail write <what each probe found>"
//   close <fd>             close one of its descriptors (1: its output, so the parent reads the end)
//   pause                  wait to be killed (it dies with the thread that started it, as the real one)
//   exit <n>
#include "Unpack_Confine.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void say(const std::string& line)
{
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t n = ::write(1, text.data(), text.size());
}

int parent_of(const std::string& path, std::string& leaf)
{
    int dir = ::dup(3);
    size_t at = 0;
    for (size_t slash; (slash = path.find('/', at)) != std::string::npos; at = slash + 1) {
        const std::string part = path.substr(at, slash - at);
        ::mkdirat(dir, part.c_str(), 0755);
        const int next = ::openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(dir);
        dir = next;
    }
    leaf = path.substr(at);
    return dir;
}

std::string probe(const std::string& what, const std::string& path)
{
    int rc = -1;
    if (what == "read") {
        rc = ::open(path.c_str(), O_RDONLY);
    } else if (what == "write") {
        rc = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    } else if (what == "exec") {
        char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
        char* envp[] = {nullptr};
        rc = ::execve(path.c_str(), argv, envp);
    } else if (what == "socket") {
        rc = ::socket(AF_INET, SOCK_STREAM, 0);
    } else if (what == "link") {
        rc = ::linkat(AT_FDCWD, path.c_str(), 3, "linked", 0);
    } else if (what == "stat") {
        struct stat st;
        rc = ::fstatat(AT_FDCWD, path.c_str(), &st, 0);
    } else if (what == "signal" || what == "reach") {
        const pid_t pid = std::atoi(path.c_str());
        rc = int(::syscall(SYS_tgkill, pid, pid, what == "signal" ? SIGTERM : 0));
    } else if (what == "ownsignal") {
        // SIGURG is ignored unless handled: the call is what is seen.
        rc = int(::syscall(SYS_tgkill, ::getpid(), ::syscall(SYS_gettid), SIGURG));
    } else if (what == "setown") {
        rc = ::fcntl(1, F_SETOWN, ::getppid());
    } else if (what == "mmap" || what == "mmapexec" || what == "mprotectexec") {
        void* p = ::mmap(nullptr, 4096, PROT_READ | (what == "mmapexec" ? PROT_EXEC : PROT_WRITE),
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        rc = p == MAP_FAILED ? -1 : 0;
        if (rc == 0 && what == "mprotectexec")
            rc = ::mprotect(p, 4096, PROT_READ | PROT_EXEC);
    } else if (what == "symlink") {
        rc = ::symlinkat("anywhere", 3, "made-link");
        // Landlock refuses it too where it holds (EACCES): the filter's own refusal is told apart.
        if (rc < 0 && errno == EPERM)
            return what + ":filtered";
    }
    return what + (rc >= 0 ? ":done" : ":refused");
}

} // namespace

int main()
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Named as the real one, so that the tests that end a hung unpack find it.
    prctl(PR_SET_NAME, "Quillon_Unpack");
    ::close(4);
    std::string script;
    char buf[4096];
    for (ssize_t n; (n = ::read(0, buf, sizeof buf)) > 0;)
        script.append(buf, size_t(n));
    std::string probes;
    size_t at = 0;
    while (at < script.size()) {
        size_t end = script.find('\n', at);
        if (end == std::string::npos)
            end = script.size();
        const std::string line = script.substr(at, end - at);
        at = end + 1;
        const size_t sp = line.find(' ');
        const std::string cmd = line.substr(0, sp), rest = sp == std::string::npos ? "" : line.substr(sp + 1);
        const size_t sp2 = rest.find(' ');
        const std::string a = rest.substr(0, sp2), b = sp2 == std::string::npos ? "" : rest.substr(sp2 + 1);
        std::string leaf;
        if (cmd == "file") {
            const int dir = parent_of(a, leaf);
            const int fd = ::openat(dir, leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            [[maybe_unused]] const ssize_t w = ::write(fd, b.data(), b.size());
            ::close(fd);
            ::close(dir);
        } else if (cmd == "dir") {
            const int dir = parent_of(a + "/", leaf);
            ::close(dir);
        } else if (cmd == "symlink") {
            const int dir = parent_of(a, leaf);
            ::symlinkat(b.c_str(), dir, leaf.c_str());
            ::close(dir);
        } else if (cmd == "hardlink") {
            const int dir = parent_of(a, leaf);
            ::linkat(AT_FDCWD, b.c_str(), dir, leaf.c_str(), 0);
            ::close(dir);
        } else if (cmd == "chmod") {
            ::fchmodat(3, a.c_str(), mode_t(std::strtoul(b.c_str(), nullptr, 8)), 0);
        } else if (cmd == "files") {
            const std::string bytes(size_t(std::atol(b.c_str())), 'x');
            for (long i = 0, n = std::atol(a.c_str()); i < n; ++i) {
                const int fd =
                    ::openat(3, ("f" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                [[maybe_unused]] const ssize_t w = ::write(fd, bytes.data(), bytes.size());
                ::close(fd);
            }
        } else if (cmd == "say") {
            say(rest);
        } else if (cmd == "confine") {
            bool landlock = false;
            if (const int rc = Unpack_Confine(3, a != "7z", landlock)) {
                say(std::string("fail start confine ") + std::strerror(rc));
                return 1;
            }
            probes += landlock ? "landlock " : "no-landlock ";
        } else if (cmd == "probe") {
            probes += probe(a, b) + " ";
        } else if (cmd == "report") {
            say("fail write " + probes);
        } else if (cmd == "close") {
            ::close(std::atoi(a.c_str()));
        } else if (cmd == "pause") {
            for (;;)
                ::pause();
        } else if (cmd == "exit") {
            return std::atoi(a.c_str());
        }
    }
    return 0;
}
