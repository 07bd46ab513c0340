// Quillon's version marker. It sits alone in this file so that the linker takes it from the platform library
// only for a program that defines no marker of its own.
#include "Version.h"

QN_VERSION_MARKER(1, 0, 0, 1, "", "")
static_assert(Ver_Major == 1 && Ver_Minor == 0 && Ver_Release == 0 && Ver_Build == 1,
              "the marker above repeats the version words");
