/*
 * Replaces a file by renaming a finished one over it. The caller gets a name from
 * Safe_Temp_Beside, writes the bytes there, then passes that name to Safe_Commit or Safe_Discard.
 * Both names share a folder because rename cannot cross file systems.
 */
#include "SafeFile.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

String Safe_Temp_Beside(const String& Target)
{
    struct stat st
    {
    };
    if (Target.empty() || Target.back() == '/' || (::stat(Target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
        return String(); // a folder is never a file's target
    String name = Target + ".part-XXXXXX";
    // mkstemp overwrites the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    const int fd = ::mkstemp(buf.data());
    if (fd < 0)
        return String();
    ::fchmod(fd, 0644); // what a plainly created file of the user gets, not mkstemp's 0600
    ::close(fd);
    return String(buf.data());
}

bool Safe_Commit(const String& Temp, const String& Target)
{
    struct stat st
    {
    };
    if (::lstat(Target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        Safe_Discard(Temp);
        return false;
    }
    if (std::rename(Temp.c_str(), Target.c_str()) != 0) {
        Safe_Discard(Temp);
        return false;
    }
    return true;
}

void Safe_Discard(const String& Temp)
{
    if (!Temp.empty())
        ::unlink(Temp.c_str());
}
