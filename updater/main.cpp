#include "Unit_Update.h"

int main(int argc, char** argv)
{
    return Quillon_Update_Main(argc, argv);
}
