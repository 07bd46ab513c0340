// Registers the packed font archives with the resource system; the system unit calls it before its first
// lookup of a "Res_Font" resource.
#include <QtGlobal>

void Font_Archives_Init()
{
    Q_INIT_RESOURCE(Font_Archives);
}
