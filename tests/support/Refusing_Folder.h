// A folder that lets none of its entries go (no rename out of it, no unlink) for as long as the object
// lives. A process that may override permissions (root, with CAP_DAC_OVERRIDE) passes every permission check,
// so there the folder gets the immutable attribute; any other process, root of a user namespace that has let
// the capability go among them, loses the write permission on it. Either way a move out of it fails as it
// does on a folder the user may not change. Ready() is false when neither could be had: a file system without
// the attribute, or a root that may not set it (root of a user namespace, holding its capabilities).
#pragma once

#include <fstream>
#include <string>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

class Refusing_Folder
{
public:
    explicit Refusing_Folder(const std::string& Path) : m_path(Path)
    {
        if (Overrides_Permissions()) {
            int flags = 0;
            if (with_flags([&](int fd) { return ::ioctl(fd, FS_IOC_GETFLAGS, &flags); }) != 0)
                return;
            m_old_flags = flags;
            flags |= FS_IMMUTABLE_FL;
            m_ready = with_flags([&](int fd) { return ::ioctl(fd, FS_IOC_SETFLAGS, &flags); }) == 0;
            m_immutable = m_ready;
            return;
        }
        struct stat st;
        if (::stat(Path.c_str(), &st) != 0)
            return;
        m_old_mode = st.st_mode & 07777;
        m_ready = ::chmod(Path.c_str(), m_old_mode & ~mode_t(0222)) == 0;
    }
    ~Refusing_Folder() { Lift(); }
    Refusing_Folder(const Refusing_Folder&) = delete;
    Refusing_Folder& operator=(const Refusing_Folder&) = delete;

    bool Ready() const { return m_ready; }
    // The folder as it was before; the destructor does it too.
    void Lift()
    {
        if (!m_ready)
            return;
        m_ready = false;
        if (m_immutable) {
            int flags = m_old_flags;
            with_flags([&](int fd) { return ::ioctl(fd, FS_IOC_SETFLAGS, &flags); });
        } else
            ::chmod(m_path.c_str(), m_old_mode);
    }

    // Whether this process passes permission checks on files whatever their modes (CAP_DAC_OVERRIDE in its
    // effective set).
    static bool Overrides_Permissions()
    {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("CapEff:", 0) == 0)
                return (std::stoull(line.substr(7), nullptr, 16) >> 1) & 1; // CAP_DAC_OVERRIDE is bit 1
        return ::geteuid() == 0;
    }

private:
    template <class F> int with_flags(F&& Call) const
    {
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return -1;
        const int r = Call(fd);
        ::close(fd);
        return r;
    }

    std::string m_path;
    bool m_ready = false;
    bool m_immutable = false;
    int m_old_flags = 0;
    mode_t m_old_mode = 0;
};
