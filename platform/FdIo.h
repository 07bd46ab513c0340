// Whole-buffer reads and writes on a file descriptor: a short transfer or an interrupted call goes on until
// the buffer is done; false when the descriptor fails or (reading) ends first.
#pragma once

#include <cerrno>
#include <cstddef>
#include <unistd.h>

inline bool Fd_Write_All(int fd, const void* data, size_t n)
{
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

inline bool Fd_Read_All(int fd, void* to, size_t n)
{
    auto* p = static_cast<char*>(to);
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}
