#include "Unit_Update.h"
#include "Version.h"

// The updater's own version block; App_Version_Read of this file reads 1.0.0.228.
QN_VERSION_MARKER(1, 0, 0, 228, "Quillon Update", "Wendrake")

int main(int argc, char** argv)
{
    return Quillon_Update_Main(argc, argv);
}
