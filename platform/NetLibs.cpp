#include "NetLibs.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/opensslv.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <dlfcn.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

// Every function of a library that the program calls, in the order of its slot. A function missing here is
// still bound by the linker to the system library, which ldd then lists again.
#define QN_CURL_FUNCTIONS(X)                                                                                 \
    X(curl_global_init)                                                                                      \
    X(curl_easy_init)                                                                                        \
    X(curl_easy_cleanup) X(curl_easy_setopt) X(curl_easy_getinfo) X(curl_easy_perform) X(curl_easy_pause)    \
        X(curl_easy_strerror) X(curl_free) X(curl_slist_append) X(curl_slist_free_all) X(curl_multi_init)    \
            X(curl_multi_cleanup) X(curl_multi_add_handle) X(curl_multi_remove_handle) X(curl_multi_perform) \
                X(curl_multi_poll) X(curl_multi_info_read) X(curl_url) X(curl_url_cleanup) X(curl_url_set)   \
                    X(curl_url_get) X(curl_url_strerror)

#define QN_OPENSSL_FUNCTIONS(X)                                                                              \
    X(ERR_clear_error)                                                                                       \
    X(ERR_peek_last_error) X(ERR_reason_error_string) X(X509_VERIFY_PARAM_set1_host)                         \
        X(X509_VERIFY_PARAM_set1_ip_asc) X(X509_VERIFY_PARAM_set_hostflags) X(TLS_client_method)             \
            X(SSL_CTX_new) X(SSL_CTX_free) X(SSL_CTX_ctrl) X(SSL_CTX_set_default_verify_paths)               \
                X(SSL_CTX_set_verify) X(SSL_new) X(SSL_free) X(SSL_ctrl) X(SSL_get0_param) X(SSL_set_fd)     \
                    X(SSL_connect) X(SSL_get_verify_result) X(SSL_get_error) X(SSL_pending) X(SSL_read)      \
                        X(SSL_write) X(SSL_shutdown)

namespace {

#define QN_SLOT(name) slot_##name,
enum CurlSlot
{
    QN_CURL_FUNCTIONS(QN_SLOT) curl_slots
};
enum OpenSslSlot
{
    QN_OPENSSL_FUNCTIONS(QN_SLOT) openssl_slots
};
#undef QN_SLOT

#define QN_NAME(name) #name,
const char* const curl_names[] = {QN_CURL_FUNCTIONS(QN_NAME)};
const char* const openssl_names[] = {QN_OPENSSL_FUNCTIONS(QN_NAME)};
#undef QN_NAME

#define QN_STR2(v) #v
#define QN_STR(v) QN_STR2(v)
// libcrypto before libssl, which needs it; a function is looked up in the files in this order.
const char* const curl_files[] = {"libcurl.so.4"};
const char* const openssl_files[] = {"libcrypto.so." QN_STR(OPENSSL_VERSION_MAJOR),
                                     "libssl.so." QN_STR(OPENSSL_VERSION_MAJOR)};

struct NetLibrary
{
    NetLibrary(const char* const* f, size_t fc, const char* const* n, size_t nc)
        : files(f), file_count(fc), names(n), name_count(nc)
    {
    }
    const char* const* files;
    size_t file_count;
    const char* const* names;
    size_t name_count;
    std::once_flag once;
    void* slots[32] = {};
    bool usable = false;
    String error;

    void Open()
    {
        const char* dir = std::getenv("QN_NET_LIB_DIR");
        std::array<void*, 2> handles{};
        for (size_t i = 0; i < file_count && error.empty(); ++i) {
            const String file = dir && *dir ? String(dir) + "/" + files[i] : String(files[i]);
            handles[i] = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handles[i])
                error = dlerror();
        }
        for (size_t s = 0; s < name_count && error.empty(); ++s) {
            for (size_t i = 0; i < file_count && !slots[s]; ++i)
                slots[s] = dlsym(handles[i], names[s]);
            if (!slots[s])
                error = String(files[0]) + (file_count > 1 ? String(" or ") + files[1] : String()) +
                        " lacks " + names[s];
        }
        usable = error.empty();
        if (!usable)
            std::fprintf(stderr, "network: %s; no request can be made\n", error.c_str());
    }
    bool Load()
    {
        std::call_once(once, [this] { Open(); });
        return usable;
    }
    template <typename F> F Bound(size_t slot) { return Load() ? reinterpret_cast<F>(slots[slot]) : nullptr; }
};

static_assert(curl_slots <= 32 && openssl_slots <= 32 && std::size(openssl_files) <= 2);

NetLibrary g_curl{curl_files, std::size(curl_files), curl_names, curl_slots};
NetLibrary g_openssl{openssl_files, std::size(openssl_files), openssl_names, openssl_slots};

NetLibrary& library(TNetLib lib)
{
    return lib == nlCurl ? g_curl : g_openssl;
}

} // namespace

bool Net_Lib_Load(TNetLib lib)
{
    return library(lib).Load();
}

const String& Net_Lib_Error(TNetLib lib)
{
    library(lib).Load();
    return library(lib).error;
}

// Hidden: a library opened later resolves its own calls (libcurl's into OpenSSL) to the real functions, and
// the program's copies of these names are never offered to it.
#pragma GCC visibility push(hidden)

// The real function for the definition it is named after, or null when its library is not usable.
#define QN_CURL(name) auto real = g_curl.Bound<decltype(&::name)>(slot_##name)
#define QN_SSL(name) auto real = g_openssl.Bound<decltype(&::name)>(slot_##name)

// ---- libcurl

CURLcode curl_global_init(long flags)
{
    QN_CURL(curl_global_init);
    return real ? real(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init()
{
    QN_CURL(curl_easy_init);
    return real ? real() : nullptr;
}

void curl_easy_cleanup(CURL* curl)
{
    QN_CURL(curl_easy_cleanup);
    if (real)
        real(curl);
}

// The one argument after the option is read with the type that the option's number range stands for, as
// libcurl reads it, and passed on as that type.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...)
{
    QN_CURL(curl_easy_setopt);
    if (!real)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode rc;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        rc = real(curl, option, va_arg(args, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        rc = real(curl, option, va_arg(args, void*));
    else if (option < CURLOPTTYPE_OFF_T)
        rc = real(curl, option, va_arg(args, void (*)()));
    else if (option < CURLOPTTYPE_BLOB)
        rc = real(curl, option, va_arg(args, curl_off_t));
    else
        rc = real(curl, option, va_arg(args, void*));
    va_end(args);
    return rc;
}

CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...)
{
    QN_CURL(curl_easy_getinfo);
    if (!real)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    const CURLcode rc = real(curl, info, va_arg(args, void*));
    va_end(args);
    return rc;
}

CURLcode curl_easy_perform(CURL* curl)
{
    QN_CURL(curl_easy_perform);
    return real ? real(curl) : CURLE_FAILED_INIT;
}

CURLcode curl_easy_pause(CURL* handle, int bitmask)
{
    QN_CURL(curl_easy_pause);
    return real ? real(handle, bitmask) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code)
{
    QN_CURL(curl_easy_strerror);
    return real ? real(code) : g_curl.error.c_str();
}

void curl_free(void* p)
{
    QN_CURL(curl_free);
    if (real)
        real(p);
}

curl_slist* curl_slist_append(curl_slist* list, const char* data)
{
    QN_CURL(curl_slist_append);
    return real ? real(list, data) : nullptr;
}

void curl_slist_free_all(curl_slist* list)
{
    QN_CURL(curl_slist_free_all);
    if (real)
        real(list);
}

CURLM* curl_multi_init()
{
    QN_CURL(curl_multi_init);
    return real ? real() : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi)
{
    QN_CURL(curl_multi_cleanup);
    return real ? real(multi) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy)
{
    QN_CURL(curl_multi_add_handle);
    return real ? real(multi, easy) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy)
{
    QN_CURL(curl_multi_remove_handle);
    return real ? real(multi, easy) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running_handles)
{
    QN_CURL(curl_multi_perform);
    return real ? real(multi, running_handles) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra_fds[], unsigned int extra_nfds, int timeout_ms,
                          int* ret)
{
    QN_CURL(curl_multi_poll);
    return real ? real(multi, extra_fds, extra_nfds, timeout_ms, ret) : CURLM_INTERNAL_ERROR;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* msgs_in_queue)
{
    QN_CURL(curl_multi_info_read);
    return real ? real(multi, msgs_in_queue) : nullptr;
}

CURLU* curl_url()
{
    QN_CURL(curl_url);
    return real ? real() : nullptr;
}

void curl_url_cleanup(CURLU* handle)
{
    QN_CURL(curl_url_cleanup);
    if (real)
        real(handle);
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags)
{
    QN_CURL(curl_url_set);
    return real ? real(handle, what, part, flags) : CURLUE_BAD_HANDLE;
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags)
{
    QN_CURL(curl_url_get);
    return real ? real(handle, what, part, flags) : CURLUE_BAD_HANDLE;
}

const char* curl_url_strerror(CURLUcode code)
{
    QN_CURL(curl_url_strerror);
    return real ? real(code) : g_curl.error.c_str();
}

// ---- OpenSSL

void ERR_clear_error()
{
    QN_SSL(ERR_clear_error);
    if (real)
        real();
}

unsigned long ERR_peek_last_error()
{
    QN_SSL(ERR_peek_last_error);
    return real ? real() : 0;
}

const char* ERR_reason_error_string(unsigned long e)
{
    QN_SSL(ERR_reason_error_string);
    return real ? real(e) : nullptr;
}

int X509_VERIFY_PARAM_set1_host(X509_VERIFY_PARAM* param, const char* name, size_t namelen)
{
    QN_SSL(X509_VERIFY_PARAM_set1_host);
    return real ? real(param, name, namelen) : 0;
}

int X509_VERIFY_PARAM_set1_ip_asc(X509_VERIFY_PARAM* param, const char* ipasc)
{
    QN_SSL(X509_VERIFY_PARAM_set1_ip_asc);
    return real ? real(param, ipasc) : 0;
}

void X509_VERIFY_PARAM_set_hostflags(X509_VERIFY_PARAM* param, unsigned int flags)
{
    QN_SSL(X509_VERIFY_PARAM_set_hostflags);
    if (real)
        real(param, flags);
}

const SSL_METHOD* TLS_client_method()
{
    QN_SSL(TLS_client_method);
    return real ? real() : nullptr;
}

SSL_CTX* SSL_CTX_new(const SSL_METHOD* meth)
{
    QN_SSL(SSL_CTX_new);
    return real ? real(meth) : nullptr;
}

void SSL_CTX_free(SSL_CTX* ctx)
{
    QN_SSL(SSL_CTX_free);
    if (real)
        real(ctx);
}

long SSL_CTX_ctrl(SSL_CTX* ctx, int cmd, long larg, void* parg)
{
    QN_SSL(SSL_CTX_ctrl);
    return real ? real(ctx, cmd, larg, parg) : 0;
}

int SSL_CTX_set_default_verify_paths(SSL_CTX* ctx)
{
    QN_SSL(SSL_CTX_set_default_verify_paths);
    return real ? real(ctx) : 0;
}

void SSL_CTX_set_verify(SSL_CTX* ctx, int mode, SSL_verify_cb callback)
{
    QN_SSL(SSL_CTX_set_verify);
    if (real)
        real(ctx, mode, callback);
}

SSL* SSL_new(SSL_CTX* ctx)
{
    QN_SSL(SSL_new);
    return real ? real(ctx) : nullptr;
}

void SSL_free(SSL* ssl)
{
    QN_SSL(SSL_free);
    if (real)
        real(ssl);
}

long SSL_ctrl(SSL* ssl, int cmd, long larg, void* parg)
{
    QN_SSL(SSL_ctrl);
    return real ? real(ssl, cmd, larg, parg) : 0;
}

X509_VERIFY_PARAM* SSL_get0_param(SSL* ssl)
{
    QN_SSL(SSL_get0_param);
    return real ? real(ssl) : nullptr;
}

int SSL_set_fd(SSL* s, int fd)
{
    QN_SSL(SSL_set_fd);
    return real ? real(s, fd) : 0;
}

int SSL_connect(SSL* ssl)
{
    QN_SSL(SSL_connect);
    return real ? real(ssl) : -1;
}

long SSL_get_verify_result(const SSL* ssl)
{
    QN_SSL(SSL_get_verify_result);
    return real ? real(ssl) : X509_V_ERR_UNSPECIFIED;
}

int SSL_get_error(const SSL* s, int ret_code)
{
    QN_SSL(SSL_get_error);
    return real ? real(s, ret_code) : SSL_ERROR_SSL;
}

int SSL_pending(const SSL* s)
{
    QN_SSL(SSL_pending);
    return real ? real(s) : 0;
}

int SSL_read(SSL* ssl, void* buf, int num)
{
    QN_SSL(SSL_read);
    return real ? real(ssl, buf, num) : -1;
}

int SSL_write(SSL* ssl, const void* buf, int num)
{
    QN_SSL(SSL_write);
    return real ? real(ssl, buf, num) : -1;
}

int SSL_shutdown(SSL* s)
{
    QN_SSL(SSL_shutdown);
    return real ? real(s) : -1;
}

#pragma GCC visibility pop
