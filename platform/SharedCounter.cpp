#include "SharedCounter.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

// How a crashed copy is kept from blocking the next start: every copy that registers also claims a slot
// holding its process id and the process's start time (from /proc, so a recycled id is not mistaken for
// the old process). Each Register first sweeps the table under an exclusive flock on the memory's
// descriptor: a slot whose process no longer exists, or now has another start time, is cleared and its
// count taken back. The kernel drops a flock when its holder dies, so a copy that crashes inside the
// locked section cannot hold the lock either. Count itself still changes only by atomic operations.

namespace {

constexpr uint32_t Counter_Magic = 0x514E4943; // "QNIC"
constexpr int Counter_Slots = 64;

struct Slot
{
    int32_t Pid;
    uint32_t Reserved;
    uint64_t StartTime;
};
struct Layout
{
    TSharedCounterView Head;
    uint32_t Magic;
    uint32_t SlotCount;
    Slot Slots[Counter_Slots];
};

uint64_t start_time_of(int32_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t p = all.rfind(')'); // the command name may hold blanks and parentheses
    if (p == std::string::npos)
        return 0;
    // Field 22 (start time) is the 20th field after the command name.
    const char* s = all.c_str() + p + 1;
    for (int field = 0; field < 20 && *s; ++s)
        if (*s == ' ' && s[1] != ' ')
            ++field;
    return std::strtoull(s, nullptr, 10);
}

bool process_alive(const Slot& slot)
{
    if (slot.Pid <= 0)
        return false;
    if (::kill(slot.Pid, 0) != 0 && errno == ESRCH)
        return false;
    return start_time_of(slot.Pid) == slot.StartTime;
}

void lock(int fd)
{
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}
void unlock(int fd)
{
    ::flock(fd, LOCK_UN);
}

} // namespace

String Shm_Counter_Name(const String& program_path)
{
    String name = "/";
    for (char c : program_path)
        if (c != '/' && c != '\0')
            name += c;
    if (name.size() > 250) {
        // Keep the end (the program's own name) and make the rest unique by a hash of the whole path.
        size_t h = std::hash<String>{}(program_path);
        name = "/" + std::to_string(h) + name.substr(name.size() - 200);
    }
    return name;
}

int32_t TSharedCounter::Register(const String& name, HWND window)
{
    Release();
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EACCES)
                return 0; // exists but belongs to someone we may not open
            throw std::system_error(errno, std::generic_category(), "shm_open " + name);
        }
        lock(fd);
        struct stat st
        {
        };
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            return 0;
        }
        if (st.st_nlink == 0) {
            // The last copy removed this memory between our open and our lock: start over.
            ::close(fd);
            continue;
        }
        const bool created = st.st_size == 0;
        if (created && ::ftruncate(fd, sizeof(Layout)) != 0) {
            int e = errno;
            ::shm_unlink(name.c_str());
            ::close(fd);
            throw std::system_error(e, std::generic_category(), "ftruncate " + name);
        }
        if (!created && st.st_size < static_cast<off_t>(sizeof(Layout))) {
            ::close(fd);
            return 0; // not our layout
        }
        void* p = ::mmap(nullptr, sizeof(Layout), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) {
            ::close(fd);
            return 0;
        }
        auto* mem = static_cast<Layout*>(p);
        if (created || mem->Magic != Counter_Magic) {
            std::memset(mem, 0, sizeof(Layout));
            mem->Magic = Counter_Magic;
            mem->SlotCount = Counter_Slots;
        }
        std::atomic_ref<int32_t> count(mem->Head.Count);
        int32_t live = 0;
        for (Slot& s : mem->Slots) {
            if (s.Pid != 0 && !process_alive(s))
                s = Slot{};
            live += s.Pid != 0;
        }
        // The count is the number of live slots: whatever a dead copy left in it is taken back here.
        count.store(live);
        const int32_t me = static_cast<int32_t>(::getpid());
        for (int i = 0; i < Counter_Slots; ++i)
            if (mem->Slots[i].Pid == 0) {
                mem->Slots[i] = Slot{me, 0, start_time_of(me)};
                m_slot = i;
                break;
            }
        std::atomic_ref<uint32_t>(mem->Head.Window).store(window);
        // A copy that found no free slot (more than Counter_Slots running) knows it is not alone but is
        // not counted: nothing could take its count back once it died.
        int32_t result = m_slot >= 0 ? count.fetch_add(1) + 1 : live + 1;
        unlock(fd);
        m_fd = fd;
        m_name = name;
        m_view = &mem->Head;
        return result;
    }
    return 0;
}

int32_t TSharedCounter::Count() const
{
    if (!m_view)
        return 0;
    return std::atomic_ref<int32_t>(m_view->Count).load();
}

void TSharedCounter::Release()
{
    if (!m_view)
        return;
    auto* mem = reinterpret_cast<Layout*>(m_view);
    lock(m_fd);
    if (m_slot >= 0 && mem->Slots[m_slot].Pid == static_cast<int32_t>(::getpid()))
        mem->Slots[m_slot] = Slot{};
    std::atomic_ref<int32_t> count(mem->Head.Count);
    int32_t left = count.load();
    if (m_slot >= 0 && left > 0)
        left = count.fetch_sub(1) - 1;
    if (left <= 0)
        ::shm_unlink(m_name.c_str()); // the memory disappears with the last copy, as a named mapping does
    unlock(m_fd);
    ::munmap(mem, sizeof(Layout));
    ::close(m_fd);
    m_fd = -1;
    m_view = nullptr;
    m_slot = -1;
    m_name.clear();
}
