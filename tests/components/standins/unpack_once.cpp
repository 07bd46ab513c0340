// Unpacks one 7z archive as the program does and says how it went: for the tests that must run the
// unpacking in a process of its own (a kernel setting of another namespace, a process that is killed).
//   unpack_once <archive> <folder>     exit 0 when unpacked; the failure's text on standard output
#include "VCL_Unpack.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    TUnpack_Limits limits;
    limits.Max_Total_Bytes = int64_t(1) << 30;
    limits.Max_Entries = 1000;
    if (Unpack_Archive(argv[1], argv[2], uf7z, limits, nullptr, nullptr))
        return 0;
    std::printf("%s\n", Unpack_Last_Error().c_str());
    return 1;
}
