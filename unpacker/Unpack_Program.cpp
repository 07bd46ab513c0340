#include "Unpack_Program.h"

// Hidden, so that no other library's symbol of the same name stands in for them.
__asm__(".section .rodata.qn_unpack_program,\"a\",@progbits\n"
        ".balign 16\n"
        ".globl qn_unpack_program_begin\n"
        ".hidden qn_unpack_program_begin\n"
        "qn_unpack_program_begin:\n"
        ".incbin \"" QN_UNPACK_EXE "\"\n"
        ".globl qn_unpack_program_end\n"
        ".hidden qn_unpack_program_end\n"
        "qn_unpack_program_end:\n"
        ".previous\n");

extern "C" const uint8_t qn_unpack_program_begin[];
extern "C" const uint8_t qn_unpack_program_end[];

const uint8_t* Unpack_Program_Bytes(size_t& Size)
{
    Size = size_t(qn_unpack_program_end - qn_unpack_program_begin);
    return qn_unpack_program_begin;
}
