// Program resources by type and name, carried in the Qt resource system under ":/<Type>/<Name>". Both
// names compare without case, as the resource lookup of the original platform did. The library that
// carries a resource file registers it (Q_INIT_RESOURCE) before the first lookup.
#pragma once

#include <QByteArray>

#include "Types.h"

// The bytes of the resource; false, with Data emptied, when there is none.
bool Res_Load(const String& Type, const String& Name, QByteArray& Data);
bool Res_Exists(const String& Type, const String& Name);
