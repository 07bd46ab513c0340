// A folder the program cannot write into, for the tests of what a refused write does. Its mode alone does
// not stop root, who passes every permission check through CAP_DAC_OVERRIDE; so for as long as the object
// stands the calling thread also gives up that capability (and CAP_DAC_READ_SEARCH) from its effective set.
// Both stay in the permitted set and come back at the end. Other threads keep theirs: the write under test
// must run on the thread that made the object.
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

class UnwritableFolder
{
public:
    explicit UnwritableFolder(const std::string& folder) : m_folder(folder)
    {
        struct stat st;
        m_had_mode = ::stat(folder.c_str(), &st) == 0;
        m_mode = st.st_mode & 07777;
        ::chmod(folder.c_str(), 0555);
        if (::syscall(SYS_capget, &m_head, m_saved) != 0)
            return;
        __user_cap_data_struct less[2] = {m_saved[0], m_saved[1]};
        less[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_dropped = ::syscall(SYS_capset, &m_head, less) == 0;
    }
    ~UnwritableFolder()
    {
        if (m_dropped)
            ::syscall(SYS_capset, &m_head, m_saved);
        if (m_had_mode)
            ::chmod(m_folder.c_str(), m_mode);
    }
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

    // A file cannot be made in the folder now (the test's own check that the setting took). Plain access()
    // would ask with root's permitted capabilities, not the effective ones.
    bool Holds() const { return ::faccessat(AT_FDCWD, m_folder.c_str(), W_OK, AT_EACCESS) != 0; }

private:
    std::string m_folder;
    bool m_had_mode = false;
    mode_t m_mode = 0;
    __user_cap_header_struct m_head{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_dropped = false;
};
