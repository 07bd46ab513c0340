// The memory download of the drops. The HTTP component's header and the canvas's cannot meet in one
// translation unit (both name a notify event), so the drop unit reaches the component through this call.
#pragma once

#include <cstdint>

#include "Classes.h"
#include "Types.h"

// The reply of URL in memory, at most Cap bytes; false unless the transfer ran to its end with a 2xx
// status (Data is then empty).
bool Drops_Http_Get_Data(const String& URL, int64_t Cap, TMemoryStream& Data);
