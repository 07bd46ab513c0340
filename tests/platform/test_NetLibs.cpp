/*
 * Checks the layer through which the program reaches libcurl and OpenSSL, which are opened at run
 * time. With the libraries present, real transfers go to a local server that records the requests,
 * so an option is judged by the bytes sent or by the result. With the libraries absent, the same
 * functions are called in a separate process and must return failures that a caller already
 * handles, while the reason is written to standard error.
 */
#include "NetLibs.h"

#include "../components/NetTestSupport.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <cstdlib>
#include <string>

using nettest::CaptureServer;

namespace {

constexpr size_t Body_Size = 3000;

// libcurl may deliver a body in several pieces, so each is appended. Returning any count other
// than the one offered would abort the transfer with a write error.
size_t collect(char* data, size_t size, size_t n, void* user)
{
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

struct Transfer
{
    CURLcode result = CURLE_OK;
    std::string body;
    long status = 0;
    curl_off_t length = -1;
};

// One GET of the server's reply; `extra` sets the options under test.
template <typename Options> Transfer get(int port, Options extra)
{
    Transfer t;
    CURL* c = curl_easy_init();
    if (!c) {
        t.result = CURLE_FAILED_INIT;
        return t;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/net/libs";
    EXPECT_EQ(curl_easy_setopt(c, CURLOPT_URL, url.c_str()), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(c, CURLOPT_WRITEDATA, &t.body), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 20000L), CURLE_OK);
    // Runs after the common options, so a test can add to them or override them before the
    // transfer starts.
    extra(c);
    t.result = curl_easy_perform(c);
    // Status and length belong to the handle and must be read before the cleanup frees it.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.status);
    curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &t.length);
    curl_easy_cleanup(c);
    return t;
}

} // namespace

// Each option reaches libcurl with the type its number range stands for: a string, a callback and its data
// pointer, a list, a long and a 64-bit size, each seen in what went over the wire or in the outcome.
TEST(NetLibs, EveryOptionTypeReachesTheLibrary)
{
    ASSERT_TRUE(Net_Lib_Load(nlCurl)) << Net_Lib_Error(nlCurl);
    EXPECT_EQ(Net_Lib_Error(nlCurl), "");
    const std::string body(Body_Size, 'q');
    CaptureServer server("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(Body_Size) +
                         "\r\nConnection: close\r\n\r\n" + body);

    // libcurl keeps a pointer to the list and does not copy it, so the list may be freed only
    // after the transfer has ended.
    curl_slist* headers = curl_slist_append(nullptr, "X-Net-Libs: listed");
    const Transfer plain = get(server.port(), [&](CURL* c) {
        EXPECT_EQ(curl_easy_setopt(c, CURLOPT_USERAGENT, "net-libs-agent"), CURLE_OK);
        EXPECT_EQ(curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers), CURLE_OK);
    });
    curl_slist_free_all(headers);
    EXPECT_EQ(plain.result, CURLE_OK);
    EXPECT_EQ(plain.body, body);
    EXPECT_EQ(plain.status, 200);
    EXPECT_EQ(plain.length, curl_off_t(Body_Size));

    // With NOBODY set libcurl sends HEAD, so the body must stay empty although the reply announces
    // 3000 bytes.
    const Transfer head = get(server.port(), [](CURL* c) { curl_easy_setopt(c, CURLOPT_NOBODY, 1L); });
    EXPECT_EQ(head.result, CURLE_OK);
    EXPECT_EQ(head.body, "");

    // A limit above 4 GiB whose low 32 bits are below the body: cut to an int it would refuse the reply.
    const struct
    {
        // The first limit is 2999, one below the body, and must refuse it. The second is
        // 4294970295, whose low 32 bits are again 2999, so it passes only if all 64 bits arrive.
        curl_off_t limit;
        CURLcode expected;
    } limits[] = {{curl_off_t(Body_Size) - 1, CURLE_FILESIZE_EXCEEDED},
                  {(curl_off_t(1) << 32) + curl_off_t(Body_Size) - 1, CURLE_OK}};
    for (const auto& l : limits) {
        const Transfer t = get(server.port(), [&](CURL* c) {
            EXPECT_EQ(curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, l.limit), CURLE_OK);
        });
        EXPECT_EQ(t.result, l.expected) << l.limit;
    }

    const auto requests = server.requests();
    // The plain request, the HEAD and the two limit runs; the refused one counts too, because its
    // request was sent before the length was known.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].rfind("GET /net/libs HTTP/1.1\r\n", 0), 0u) << requests[0];
    EXPECT_NE(requests[0].find("\r\nUser-Agent: net-libs-agent\r\n"), std::string::npos) << requests[0];
    EXPECT_NE(requests[0].find("\r\nX-Net-Libs: listed\r\n"), std::string::npos) << requests[0];
    EXPECT_EQ(requests[1].rfind("HEAD /net/libs ", 0), 0u) << requests[1];
}

// Without the libraries every function answers with the library's own failure, the reason names the file
// and is written once, and nothing crashes. A fresh process: the libraries are opened once per process.
TEST(NetLibsDeathTest, MissingLibrariesFailEveryCall)
{
    nettest::expect_without_net_libs(
        [] {
            // What the unit writes is caught in a file, to count its lines.
            nettest::TempDir logs;
            const std::string log = logs / "stderr.txt";
            // The descriptor itself is redirected, so that everything written to standard error
            // lands in the file, whichever way it is written.
            const int saved_stderr = dup(2);
            const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(log_fd, 2);
            std::string faults;
            // Faults are gathered as text and printed at the end, once standard error is back in
            // place.
            auto expect = [&](bool ok, const char* what) {
                if (!ok)
                    faults += String("FAULT: ") + what + "\n";
            };
            expect(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_FAILED_INIT, "curl_global_init");
            expect(curl_easy_init() == nullptr, "curl_easy_init");
            // The real library answers a null handle with a bad-argument code, so
            // CURLE_FAILED_INIT shows that the replacement answered.
            expect(curl_easy_setopt(nullptr, CURLOPT_URL, "http://127.0.0.1/") == CURLE_FAILED_INIT,
                   "curl_easy_setopt");
            long code = 0;
            expect(curl_easy_getinfo(nullptr, CURLINFO_RESPONSE_CODE, &code) == CURLE_FAILED_INIT,
                   "curl_easy_getinfo");
            expect(curl_easy_perform(nullptr) == CURLE_FAILED_INIT, "curl_easy_perform");
            expect(curl_multi_init() == nullptr, "curl_multi_init");
            int running = 0;
            expect(curl_multi_perform(nullptr, &running) == CURLM_INTERNAL_ERROR, "curl_multi_perform");
            expect(curl_multi_info_read(nullptr, &running) == nullptr, "curl_multi_info_read");
            expect(curl_url() == nullptr, "curl_url");
            expect(curl_url_set(nullptr, CURLUPART_URL, "http://127.0.0.1/", 0) != CURLUE_OK, "curl_url_set");
            expect(curl_slist_append(nullptr, "X: y") == nullptr, "curl_slist_append");
            expect(std::string(curl_easy_strerror(CURLE_OK)).find("libcurl.so.4") != std::string::npos,
                   "curl_easy_strerror names the library");
            expect(!Net_Lib_Load(nlCurl) && !Net_Lib_Load(nlOpenSsl), "Net_Lib_Load");
            expect(Net_Lib_Error(nlOpenSsl).find("libcrypto.so.") != std::string::npos, "Net_Lib_Error");
            expect(TLS_client_method() == nullptr, "TLS_client_method");
            expect(SSL_CTX_new(TLS_client_method()) == nullptr, "SSL_CTX_new");
            expect(SSL_new(nullptr) == nullptr, "SSL_new");
            expect(SSL_connect(nullptr) != 1, "SSL_connect");
            // X509_V_OK is zero, so a replacement that simply returned zero would report a
            // certificate as verified.
            expect(SSL_get_verify_result(nullptr) != X509_V_OK, "SSL_get_verify_result");
            expect(SSL_read(nullptr, &code, 1) <= 0 && SSL_write(nullptr, &code, 1) <= 0, "SSL_read/write");
            // A fatal error rather than a request to wait for more data, which would have a caller
            // try again without end.
            expect(SSL_get_error(nullptr, -1) == SSL_ERROR_SSL, "SSL_get_error");
            // The release functions return nothing to check; they only have to come back when
            // given null.
            curl_easy_cleanup(nullptr);
            curl_free(nullptr);
            SSL_free(nullptr);
            SSL_CTX_free(nullptr);
            // Standard error is restored first, so that the captured text and the faults printed
            // below reach the real one, where the expected pattern can be found.
            dup2(saved_stderr, 2);
            close(log_fd);
            const std::string written = nettest::read_file(log);
            std::fputs(written.c_str(), stderr);
            // Each reason starts with the same prefix, so counting it counts the reasons: one for
            // libcurl and one for OpenSSL, however many calls failed above.
            size_t lines = 0;
            for (size_t at = written.find("network: "); at != std::string::npos;
                 at = written.find("network: ", at + 1))
                ++lines;
            expect(lines == 2, "the reason of each library is written once");
            std::fputs(faults.c_str(), stderr);
            return faults.empty();
        },
        "network: .*libcurl\\.so\\.4.*network: .*libcrypto\\.so\\.");
}
