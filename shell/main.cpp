// Program entry.
#include "Unit_Solane.h"

// The exit code is whatever Solane_Main returns.
int main(int argc, char** argv)
{
    return Solane_Main(argc, argv);
}
