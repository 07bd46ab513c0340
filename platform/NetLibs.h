// libcurl and OpenSSL are opened at their first call, not when the program is loaded: together with what
// they pull in (HTTP/2, TLS, LDAP, SSH libraries) they cost every start several milliseconds before main,
// and no request is made before the log-in page is on its way.
//
// NetLibs.cpp defines, under the libraries' own names and signatures, the curl and OpenSSL functions the
// program calls; each forwards to the function of the library opened once per process (never closed). The
// definitions are hidden, so the libraries themselves, once opened, still bind to each other. When a library
// cannot be opened, or lacks one of those functions, none of its functions is used: each returns the
// library's own failure value (a null handle, CURLE_FAILED_INIT, CURLM_INTERNAL_ERROR, CURLUE_BAD_HANDLE, 0
// or -1 from OpenSSL), curl_easy_strerror and curl_url_strerror return the reason, and the reason is written
// to stderr once.
//
// QN_NET_LIB_DIR, read at the first call, names a folder to open the libraries from instead of the
// system's search path; tests name an empty one to see the program without them.
#pragma once

#include "Types.h"

enum TNetLib : uint8_t
{
    nlCurl,    // libcurl.so.4
    nlOpenSsl, // libcrypto and libssl of the OpenSSL major version built against
};

// Opens the library unless that was tried before; true when it is open with every function bound.
bool Net_Lib_Load(TNetLib lib);
// Why the library cannot be used (the loader's text), after trying to open it; empty when it is usable.
const String& Net_Lib_Error(TNetLib lib);
