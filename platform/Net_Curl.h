// What every libcurl transfer of the program sets alike: the address, the agent, the protocols, the redirect
// rule and one certificate policy. Only the units that link libcurl (the HTTP components and the updater's
// client) include this header; the platform library itself carries no libcurl code.
#pragma once

#include <curl/curl.h>

#include <cstdlib>

// Redirects are followed, at most max_redirects of them, but an address that starts out on https may not be
// taken down to plain http. Certificates are always checked, against the bundle libcurl was built with or
// the authorities that SSL_CERT_FILE / SSL_CERT_DIR name, as OpenSSL programs take them from the
// environment.
inline void Curl_Common_Setup(CURL* e, const char* url, const char* agent, bool secure, long max_redirects)
{
    curl_easy_setopt(e, CURLOPT_URL, url);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, agent);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, max_redirects);
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (const char* ca = std::getenv("SSL_CERT_FILE"); ca && *ca)
        curl_easy_setopt(e, CURLOPT_CAINFO, ca);
    if (const char* ca = std::getenv("SSL_CERT_DIR"); ca && *ca)
        curl_easy_setopt(e, CURLOPT_CAPATH, ca);
}
