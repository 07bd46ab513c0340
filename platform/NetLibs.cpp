/*
 * Stands between the program and libcurl and OpenSSL, which it opens at run time. Two function
 * lists generate, for each library, an enum of slots and a table of names in the same order, so
 * one index serves both. The first call through any forwarder opens that library's files and binds
 * every listed name; later calls go straight to the stored address. One missing file or name makes
 * the whole library unusable, and its forwarders then return fixed failure values. Adding a
 * function takes an entry in the list and a forwarder of the same name.
 */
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

// Every function of a library that the program calls, in the order of its slot. The libraries are not linked:
// a call to one that is missing here fails the link.
// clang-format off
#define QN_CURL_FUNCTIONS(X)                                                                                 \
    X(curl_global_init)                                                                                      \
    X(curl_easy_init) X(curl_easy_cleanup) X(curl_easy_setopt) X(curl_easy_getinfo) X(curl_easy_perform)     \
    X(curl_easy_pause) X(curl_easy_strerror) X(curl_free) X(curl_slist_append) X(curl_slist_free_all)        \
    X(curl_multi_init) X(curl_multi_cleanup) X(curl_multi_add_handle) X(curl_multi_remove_handle)            \
    X(curl_multi_perform) X(curl_multi_poll) X(curl_multi_info_read)                                         \
    X(curl_url) X(curl_url_cleanup) X(curl_url_set) X(curl_url_get) X(curl_url_strerror)

// SSL_CTX_ctrl and SSL_ctrl are listed because several OpenSSL calls, such as
// SSL_set_tlsext_host_name, are macros that expand to them.
#define QN_OPENSSL_FUNCTIONS(X)                                                                              \
    X(ERR_clear_error) X(ERR_peek_last_error) X(ERR_reason_error_string)                                     \
    X(X509_VERIFY_PARAM_set1_host) X(X509_VERIFY_PARAM_set1_ip_asc) X(X509_VERIFY_PARAM_set_hostflags)       \
    X(TLS_client_method) X(SSL_CTX_new) X(SSL_CTX_free) X(SSL_CTX_ctrl) X(SSL_CTX_set_default_verify_paths)  \
    X(SSL_CTX_set_verify) X(SSL_new) X(SSL_free) X(SSL_ctrl) X(SSL_get0_param) X(SSL_set_fd) X(SSL_connect)  \
    X(SSL_get_verify_result) X(SSL_get_error) X(SSL_pending) X(SSL_read) X(SSL_write) X(SSL_shutdown)
// clang-format on

namespace {

// Expands each list entry to an enumerator, so slots count up from 0 in list order.
#define QN_SLOT(name) slot_##name,
enum CurlSlot
{
    // The last enumerator follows all the entries and so equals their number; it serves as the
    // name count below.
    QN_CURL_FUNCTIONS(QN_SLOT) curl_slots
};
enum OpenSslSlot
{
    QN_OPENSSL_FUNCTIONS(QN_SLOT) openssl_slots
};
#undef QN_SLOT

// Expands the same list to strings: slot_curl_easy_init is 1 and curl_names[1] is
// "curl_easy_init". Reordering a list is harmless, since both tables move together.
#define QN_NAME(name) #name,
const char* const curl_names[] = {QN_CURL_FUNCTIONS(QN_NAME)};
const char* const openssl_names[] = {QN_OPENSSL_FUNCTIONS(QN_NAME)};
#undef QN_NAME

// Two steps are needed: the outer macro expands its argument before the inner one quotes it.
// Quoting directly would give the text "OPENSSL_VERSION_MAJOR" instead of its number.
#define QN_STR2(v) #v
#define QN_STR(v) QN_STR2(v)
// libcrypto before libssl, which needs it; a function is looked up in the files in this order.
const char* const curl_files[] = {"libcurl.so.4"};
// Adjacent literals join, so a major version of 3 gives "libcrypto.so.3". Taking the version from
// the headers keeps the opened library in line with the declarations compiled here.
const char* const openssl_files[] = {"libcrypto.so." QN_STR(OPENSSL_VERSION_MAJOR),
                                     "libssl.so." QN_STR(OPENSSL_VERSION_MAJOR)};

// One library, which may consist of several files, with its bound functions. The file and name
// tables are borrowed static arrays. Open fills in the state once, and nothing changes it
// afterwards, which is why it can be read without a lock after Load returns.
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
    // Addresses indexed by the slot enums. After a failed Open some may be filled, but Bound hands
    // out none of them unless usable is set.
    void* slots[32] = {};
    bool usable = false;
    // Empty while nothing has failed, and so also the condition that keeps the loops of Open
    // going. The first failure stays, as later steps are skipped.
    String error;

    // Opens every file, then looks up every name, stopping at the first failure. It must run only
    // through Load, which guarantees a single run.
    void Open()
    {
        // An unset or empty variable leaves the bare file name, which dlopen seeks on the system's
        // search path; a name with a slash is opened as that path.
        const char* dir = std::getenv("QN_NET_LIB_DIR");
        // Handles are not kept after this function and not closed, so the addresses taken from
        // them stay valid for the life of the process.
        std::array<void*, 2> handles{};
        for (size_t i = 0; i < file_count && error.empty(); ++i) {
            const String file = dir && *dir ? String(dir) + "/" + files[i] : String(files[i]);
            // RTLD_NOW resolves the library's undefined functions at once, so a gap shows up here
            // as an error and not in the middle of a later call. RTLD_LOCAL keeps its symbols out
            // of the scope that libraries opened later search.
            handles[i] = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handles[i]) {
                // dlerror may return null, and building a String from null is not allowed, so a
                // text of our own stands in.
                const char* why = dlerror();
                error = why ? why : file + " cannot be opened";
            }
        }
        for (size_t s = 0; s < name_count && error.empty(); ++s) {
            // Stops at the first file that has the name: SSL_new is asked of libcrypto first and,
            // when not found there, of libssl.
            for (size_t i = 0; i < file_count && !slots[s]; ++i)
                slots[s] = dlsym(handles[i], names[s]);
            // The message names the files searched, for example "libcurl.so.4 lacks
            // curl_multi_poll", or both OpenSSL files joined by "or".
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
        // Threads that arrive during the first call wait until Open has finished, then see all it
        // wrote. Open returns normally on failure too, so a failed library is not tried again.
        std::call_once(once, [this] { Open(); });
        return usable;
    }
    // Gives the slot's address as function type F, or null when the library is unusable. The cast
    // cannot check the type, so F must be the type of the function the slot is named after;
    // QN_REAL derives both from one name.
    template <typename F> F Bound(size_t slot) { return Load() ? reinterpret_cast<F>(slots[slot]) : nullptr; }
};

// Guards the fixed sizes in NetLibrary: 32 slots and, in Open, two handles. A list that outgrows
// them fails to compile instead of writing past the arrays.
static_assert(curl_slots <= 32 && openssl_slots <= 32 && std::size(openssl_files) <= 2);

// One object per library, so OpenSSL can fail while libcurl still works, and the reverse.
// Constructing them opens nothing.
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
    // Loading first means an empty text is a real answer and not just "not tried yet". The
    // reference stays valid and unchanged, as the string belongs to a global object and is written
    // only during Open.
    library(lib).Load();
    return library(lib).error;
}

// Hidden: a library opened later resolves its own calls (libcurl's into OpenSSL) to the real functions, and
// the program's copies of these names are never offered to it.
#pragma GCC visibility push(hidden)

// The real function for the definition it is named after, or null when its library is not usable.
#define QN_REAL(lib, name) lib.Bound<decltype(&::name)>(slot_##name)

// One definition a line: the declaration as the library's header writes it, the arguments passed on, and
// what it returns while its library is not usable.
#define QN_FORWARD(lib, ret, name, params, args, failed)                                                     \
    ret name params                                                                                          \
    {                                                                                                        \
        auto real = QN_REAL(lib, name);                                                                      \
        return real ? real args : failed;                                                                    \
    }
// The form for functions without a result: with an unusable library the call does nothing. Both
// params and args arrive with their parentheses, so "real args" becomes a call such as real
// (curl).
#define QN_FORWARD_VOID(lib, name, params, args)                                                             \
    void name params                                                                                         \
    {                                                                                                        \
        if (auto real = QN_REAL(lib, name))                                                                  \
            real args;                                                                                       \
    }

// clang-format off

// ---- libcurl
QN_FORWARD(g_curl, CURLcode, curl_global_init, (long flags), (flags), CURLE_FAILED_INIT)
QN_FORWARD(g_curl, CURL*, curl_easy_init, (), (), nullptr)
QN_FORWARD_VOID(g_curl, curl_easy_cleanup, (CURL* curl), (curl))
QN_FORWARD(g_curl, CURLcode, curl_easy_perform, (CURL* curl), (curl), CURLE_FAILED_INIT)
QN_FORWARD(g_curl, CURLcode, curl_easy_pause, (CURL* handle, int bitmask), (handle, bitmask),
           CURLE_FAILED_INIT)
QN_FORWARD(g_curl, const char*, curl_easy_strerror, (CURLcode code), (code), g_curl.error.c_str())
QN_FORWARD_VOID(g_curl, curl_free, (void* p), (p))
QN_FORWARD(g_curl, curl_slist*, curl_slist_append, (curl_slist* list, const char* data), (list, data),
           nullptr)
QN_FORWARD_VOID(g_curl, curl_slist_free_all, (curl_slist* list), (list))
QN_FORWARD(g_curl, CURLM*, curl_multi_init, (), (), nullptr)
QN_FORWARD(g_curl, CURLMcode, curl_multi_cleanup, (CURLM* multi), (multi), CURLM_INTERNAL_ERROR)
QN_FORWARD(g_curl, CURLMcode, curl_multi_add_handle, (CURLM* multi, CURL* easy), (multi, easy),
           CURLM_INTERNAL_ERROR)
QN_FORWARD(g_curl, CURLMcode, curl_multi_remove_handle, (CURLM* multi, CURL* easy), (multi, easy),
           CURLM_INTERNAL_ERROR)
QN_FORWARD(g_curl, CURLMcode, curl_multi_perform, (CURLM* multi, int* running), (multi, running),
           CURLM_INTERNAL_ERROR)
QN_FORWARD(g_curl, CURLMcode, curl_multi_poll,
           (CURLM* multi, curl_waitfd extra_fds[], unsigned int extra_nfds, int timeout_ms, int* ret),
           (multi, extra_fds, extra_nfds, timeout_ms, ret), CURLM_INTERNAL_ERROR)
QN_FORWARD(g_curl, CURLMsg*, curl_multi_info_read, (CURLM* multi, int* left), (multi, left), nullptr)
QN_FORWARD(g_curl, CURLU*, curl_url, (), (), nullptr)
QN_FORWARD_VOID(g_curl, curl_url_cleanup, (CURLU* handle), (handle))
QN_FORWARD(g_curl, CURLUcode, curl_url_set,
           (CURLU* handle, CURLUPart what, const char* part, unsigned int flags), (handle, what, part, flags),
           CURLUE_BAD_HANDLE)
QN_FORWARD(g_curl, CURLUcode, curl_url_get, (CURLU* handle, CURLUPart what, char** part, unsigned int flags),
           (handle, what, part, flags), CURLUE_BAD_HANDLE)
QN_FORWARD(g_curl, const char*, curl_url_strerror, (CURLUcode code), (code), g_curl.error.c_str())

// ---- OpenSSL: the failure values are those its callers take for a failure (0, -1, null, a fatal error)
QN_FORWARD_VOID(g_openssl, ERR_clear_error, (), ())
QN_FORWARD(g_openssl, unsigned long, ERR_peek_last_error, (), (), 0)
QN_FORWARD(g_openssl, const char*, ERR_reason_error_string, (unsigned long e), (e), nullptr)
QN_FORWARD(g_openssl, int, X509_VERIFY_PARAM_set1_host,
           (X509_VERIFY_PARAM* param, const char* name, size_t len), (param, name, len), 0)
QN_FORWARD(g_openssl, int, X509_VERIFY_PARAM_set1_ip_asc, (X509_VERIFY_PARAM* param, const char* ip),
           (param, ip), 0)
QN_FORWARD_VOID(g_openssl, X509_VERIFY_PARAM_set_hostflags, (X509_VERIFY_PARAM* param, unsigned int flags),
                (param, flags))
QN_FORWARD(g_openssl, const SSL_METHOD*, TLS_client_method, (), (), nullptr)
QN_FORWARD(g_openssl, SSL_CTX*, SSL_CTX_new, (const SSL_METHOD* meth), (meth), nullptr)
QN_FORWARD_VOID(g_openssl, SSL_CTX_free, (SSL_CTX* ctx), (ctx))
QN_FORWARD(g_openssl, long, SSL_CTX_ctrl, (SSL_CTX* ctx, int cmd, long larg, void* parg),
           (ctx, cmd, larg, parg), 0)
QN_FORWARD(g_openssl, int, SSL_CTX_set_default_verify_paths, (SSL_CTX* ctx), (ctx), 0)
QN_FORWARD_VOID(g_openssl, SSL_CTX_set_verify, (SSL_CTX* ctx, int mode, SSL_verify_cb cb), (ctx, mode, cb))
QN_FORWARD(g_openssl, SSL*, SSL_new, (SSL_CTX* ctx), (ctx), nullptr)
QN_FORWARD_VOID(g_openssl, SSL_free, (SSL* ssl), (ssl))
QN_FORWARD(g_openssl, long, SSL_ctrl, (SSL* ssl, int cmd, long larg, void* parg), (ssl, cmd, larg, parg), 0)
QN_FORWARD(g_openssl, X509_VERIFY_PARAM*, SSL_get0_param, (SSL* ssl), (ssl), nullptr)
QN_FORWARD(g_openssl, int, SSL_set_fd, (SSL* ssl, int fd), (ssl, fd), 0)
QN_FORWARD(g_openssl, int, SSL_connect, (SSL* ssl), (ssl), -1)
QN_FORWARD(g_openssl, long, SSL_get_verify_result, (const SSL* ssl), (ssl), X509_V_ERR_UNSPECIFIED)
QN_FORWARD(g_openssl, int, SSL_get_error, (const SSL* ssl, int ret), (ssl, ret), SSL_ERROR_SSL)
QN_FORWARD(g_openssl, int, SSL_pending, (const SSL* ssl), (ssl), 0)
QN_FORWARD(g_openssl, int, SSL_read, (SSL* ssl, void* buf, int num), (ssl, buf, num), -1)
QN_FORWARD(g_openssl, int, SSL_write, (SSL* ssl, const void* buf, int num), (ssl, buf, num), -1)
QN_FORWARD(g_openssl, int, SSL_shutdown, (SSL* ssl), (ssl), -1)

// clang-format on

// The one argument after the option is read with the type that the option's number range stands for, as
// libcurl reads it, and passed on as that type.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...)
{
    // Tested before va_start, so the early return leaves no argument list open.
    auto real = QN_REAL(g_curl, curl_easy_setopt);
    if (!real)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode rc;
    // The ranges are tested in ascending order, so each branch needs only its upper bound.
    // CURLOPT_TIMEOUT (13) is below 10000 and reads a long; CURLOPT_URL (10002) reads a pointer.
    // Reading another type than the caller passed is undefined, so callers must pass a long for
    // numeric options, as with libcurl itself. The last branch takes blob options, whose argument
    // is a pointer too.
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

// Every piece of information is written through the one pointer after its number.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...)
{
    va_list args;
    va_start(args, info);
    // The pointer's real type depends on info, but only libcurl writes through it, so it can
    // travel as void*. When the library is unusable, the caller's variable is left untouched.
    void* out = va_arg(args, void*);
    va_end(args);
    auto real = QN_REAL(g_curl, curl_easy_getinfo);
    return real ? real(curl, info, out) : CURLE_FAILED_INIT;
}

#pragma GCC visibility pop
