// A real unpack in a process of its own, for the crash tests: unpacks a package file over a folder and, at
// the step asked for, stops itself (SIGSTOP) so that the test can kill it there from outside.
//   update_unpack_helper <package> <folder/> <step|none> <moved>
// step: staged, journal, moved (after <moved> moves) or committed.
#include "Update_Unpack.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    std::ifstream f(argv[1], std::ios::binary);
    const std::vector<uint8_t> package((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const char* steps[] = {"staged", "journal", "moved", "committed"};
    int stop = -1;
    for (int i = 0; i < 4; ++i)
        if (std::strcmp(argv[3], steps[i]) == 0)
            stop = i;
    const size_t moved = std::strtoul(argv[4], nullptr, 10);
    String error;
    const TUnpack_Result r = Update_Unpack(package.data(), package.size(), argv[2], error,
                                           [&](TUnpack_Step step, size_t done, size_t) {
                                               if (int(step) == stop && (step != usMoved || done == moved))
                                                   std::raise(SIGSTOP);
                                           });
    if (r != urDone)
        std::fprintf(stderr, "%s\n", error.c_str());
    return r == urDone ? 0 : 1;
}
