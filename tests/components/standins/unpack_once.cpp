// Unpacks one 7z archive as the program does and says how it went: for the tests that must run the
// unpacking in a process of its own (a kernel setting or a mount of another namespace), and for trying a
// package by hand.
//   unpack_once [--remover|--disk] <archive> <folder>   exit 0 when unpacked; the failure's text on
//                                                       standard output
//   --remover   as the background remover installs its package: the check in front, the remover's limits
//               and its ratio
//   --disk      memory files taken as refused: the program runs from its copy on disk
#include "VCL_RemoveBG.h"
#include "VCL_Unpack.h"
#include "VCL_Unpack_Test.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    const bool remover = argc == 4 && std::strcmp(argv[1], "--remover") == 0;
    const bool disk = argc == 4 && std::strcmp(argv[1], "--disk") == 0;
    if (argc != 3 && !remover && !disk)
        return 2;
    if (disk)
        Unpack_Test_Refuse_Memory_Files(true);
    const char* archive = argv[argc - 2];
    const char* folder = argv[argc - 1];
    TUnpack_Limits limits;
    limits.Max_Total_Bytes = int64_t(1) << 30;
    limits.Max_Entries = 1000;
    const bool ok = remover ? VCL_RemoveBG::RMBG_Extract_7z(archive, folder, nullptr, nullptr)
                            : Unpack_Archive(archive, folder, uf7z, limits, nullptr, nullptr);
    if (ok)
        return 0;
    std::printf("%s\n", Unpack_Last_Error().c_str());
    return 1;
}
