#include "Unpack_Confine.h"

#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// The rights of newer kernels than the headers this is built with know of; a kernel that does not know a
// right is not asked to handle it.
constexpr uint64_t kRefer = 1ULL << 13, kTruncate = 1ULL << 14, kIoctlDev = 1ULL << 15;

uint64_t fs_rights(long abi)
{
    uint64_t all = (1ULL << 13) - 1; // execute .. make_sym, the first version's thirteen
    if (abi >= 2)
        all |= kRefer;
    if (abi >= 3)
        all |= kTruncate;
    if (abi >= 5)
        all |= kIoctlDev;
    return all;
}

// Beneath the staging folder: files and folders made, read, written and removed, links made where the
// format has them; nothing run, and no devices, pipes or sockets made.
int landlock(int folder, bool links, bool& held)
{
    held = false;
    const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1)
        return 0;
    const uint64_t handled = fs_rights(abi);
    struct
    {
        uint64_t handled_access_fs;
    } attr{handled};
    const int ruleset = int(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
    if (ruleset < 0)
        return errno;
    landlock_path_beneath_attr beneath{};
    beneath.allowed_access = handled & ~uint64_t(LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                                                 LANDLOCK_ACCESS_FS_MAKE_BLOCK |
                                                 LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                                                 kIoctlDev | (links ? 0 : LANDLOCK_ACCESS_FS_MAKE_SYM));
    beneath.parent_fd = folder;
    int rc = 0;
    if (syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) != 0 ||
        syscall(SYS_landlock_restrict_self, ruleset, 0) != 0)
        rc = errno;
    ::close(ruleset);
    held = rc == 0;
    return rc;
}

// As root the program would keep every capability: the bounding set first (dropping it needs one of them),
// then the ambient, permitted, effective and inheritable sets.
int drop_capabilities()
{
    for (int cap = 0; prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap)
        if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EPERM)
            return errno;
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capset, &header, data) != 0)
        return errno;
    return 0;
}

#if defined(__x86_64__)
constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
#error "the unpacking program's system-call filter knows no calls of this architecture"
#endif

// What reading an archive and writing its entries through descriptors takes, and what the C library does
// around it (memory, an abort's message and signal). Everything else fails with EPERM: no program started,
// no socket, no rename, no process touched, no file's status read by its path, no descriptor made to
// signal anyone (fcntl). Some calls are let through only with the arguments an unpack gives them.
enum class Args : uint8_t
{
    Any,
    Own_Process, // the first argument is this process (tgkill: an abort's signal to itself)
    No_Exec,     // the third argument, the protection, without PROT_EXEC (mmap, mprotect)
};

struct Allowed
{
    long nr;
    Args args = Args::Any;
};

const Allowed kAllowed[] = {
    {SYS_read},
    {SYS_write},
    {SYS_writev},
    {SYS_lseek},
    {SYS_close},
    {SYS_openat},
    {SYS_mkdirat},
    {SYS_unlinkat},
    {SYS_fchmod},
    {SYS_dup},
    {SYS_mmap, Args::No_Exec},
    {SYS_munmap},
    {SYS_mremap},
    {SYS_mprotect, Args::No_Exec},
    {SYS_brk},
    {SYS_madvise},
    {SYS_futex},
    {SYS_exit},
    {SYS_exit_group},
    {SYS_rt_sigreturn},
    {SYS_rt_sigprocmask},
    {SYS_rt_sigaction},
    {SYS_getpid},
    {SYS_gettid},
    {SYS_tgkill, Args::Own_Process},
    {SYS_clock_gettime},
    {SYS_getrandom},
    {SYS_restart_syscall},
};

constexpr uint32_t arg_low(int i)
{
    return uint32_t(offsetof(seccomp_data, args) + 8 * size_t(i));
}

constexpr uint32_t kAllow = SECCOMP_RET_ALLOW, kRefuse = SECCOMP_RET_ERRNO | EPERM;

// The statements that follow a call's number, each path ending in a verdict (so the number stays loaded
// for the calls after them when the number differs).
std::vector<sock_filter> argument_check(Args args, uint32_t own_pid)
{
    std::vector<sock_filter> f;
    switch (args) {
    case Args::Any:
        f.push_back(BPF_STMT(BPF_RET | BPF_K, kAllow));
        break;
    case Args::Own_Process:
        // Both halves of the 64-bit argument (both architectures are little-endian).
        f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arg_low(0)));
        f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, own_pid, 0, 3));
        f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arg_low(0) + 4));
        f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 1));
        f.push_back(BPF_STMT(BPF_RET | BPF_K, kAllow));
        f.push_back(BPF_STMT(BPF_RET | BPF_K, kRefuse));
        break;
    case Args::No_Exec:
        f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arg_low(2)));
        f.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, PROT_EXEC, 1, 0));
        f.push_back(BPF_STMT(BPF_RET | BPF_K, kAllow));
        f.push_back(BPF_STMT(BPF_RET | BPF_K, kRefuse));
        break;
    }
    return f;
}

int seccomp_filter(bool links)
{
    const uint32_t own_pid = uint32_t(::getpid());
    std::vector<sock_filter> f;
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0));
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
#if defined(__x86_64__)
    // The x32 calls share the architecture's number with a high bit set.
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1));
    f.push_back(BPF_STMT(BPF_RET | BPF_K, kRefuse));
#endif
    auto allow = [&](long nr, Args args) {
        const std::vector<sock_filter> check = argument_check(args, own_pid);
        f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(nr), 0, uint8_t(check.size())));
        f.insert(f.end(), check.begin(), check.end());
    };
    for (const Allowed& a : kAllowed)
        allow(a.nr, a.args);
    // Only zip entries may be links (kept when they stay inside the folder); a 7z unpack refuses them.
    if (links)
        allow(SYS_symlinkat, Args::Any);
    f.push_back(BPF_STMT(BPF_RET | BPF_K, kRefuse));
    sock_fprog prog{static_cast<unsigned short>(f.size()), f.data()};
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog, 0, 0) != 0)
        return errno;
    return 0;
}

} // namespace

int Unpack_Confine(int Folder, bool Links, bool& Landlock_Held)
{
    Landlock_Held = false;
    // Both Landlock and the filter need it from a program without capabilities.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return errno;
    if (const int rc = drop_capabilities())
        return rc;
    if (const int rc = landlock(Folder, Links, Landlock_Held))
        return rc;
    return seccomp_filter(Links);
}
