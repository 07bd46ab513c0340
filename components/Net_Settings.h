// Settings of the network clients (server names, sample identifiers) with their built-in defaults. They are
// read, never written, from the brand's registry key "Network"; a missing or empty value gives the default.
// Names in use: UploadServer, SampleKeyID, UploadAddressPlaceholder (the uploader), ProxyServer (the HTTP
// component), ModelServer (the TCP client).
#pragma once

#include "Types.h"

String Net_Setting(const char* Name, const char* Default);
