#include "Unpack_Confine.h"

#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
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

// Beneath the staging folder: files and folders made, read, written and removed, links made; nothing run,
// and no devices, pipes or sockets made.
int landlock(int folder, bool& held)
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
    beneath.allowed_access =
        handled &
        ~uint64_t(LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
                  LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | kIoctlDev);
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
// no socket, no link or rename, no process touched.
const long kAllowed[] = {
    SYS_read,       SYS_write,           SYS_pread64,        SYS_readv,
    SYS_writev,     SYS_lseek,           SYS_close,          SYS_fstat,
    SYS_newfstatat, SYS_openat,          SYS_mkdirat,        SYS_unlinkat,
    SYS_symlinkat,  SYS_fchmod,          SYS_fcntl,          SYS_dup,
    SYS_mmap,       SYS_munmap,          SYS_mremap,         SYS_mprotect,
    SYS_brk,        SYS_madvise,         SYS_futex,          SYS_exit,
    SYS_exit_group, SYS_rt_sigreturn,    SYS_rt_sigprocmask, SYS_rt_sigaction,
    SYS_getpid,     SYS_gettid,          SYS_tgkill,         SYS_clock_gettime,
    SYS_getrandom,  SYS_restart_syscall,
#ifdef SYS_statx
    SYS_statx,
#endif
};

int seccomp_filter()
{
    std::vector<sock_filter> f;
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0));
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
#if defined(__x86_64__)
    // The x32 calls share the architecture's number with a high bit set.
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1));
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
#endif
    for (long nr : kAllowed) {
        f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(nr), 0, 1));
        f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    }
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
    sock_fprog prog{static_cast<unsigned short>(f.size()), f.data()};
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog, 0, 0) != 0)
        return errno;
    return 0;
}

} // namespace

int Unpack_Confine(int Folder, bool& Landlock_Held)
{
    Landlock_Held = false;
    // Both Landlock and the filter need it from a program without capabilities.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return errno;
    if (const int rc = drop_capabilities())
        return rc;
    if (const int rc = landlock(Folder, Landlock_Held))
        return rc;
    return seccomp_filter();
}
