// Program entry. Until the main window exists this runs the start-up that exists and prints what it found.
#include "Codepage.h"
#include "Types.h"

#include <cstdio>

int main()
{
    std::printf("Quillon start-up\n");
    std::printf("  TPoint %zu bytes, TRect %zu bytes\n", sizeof(TPoint), sizeof(TRect));
    return 0;
}
