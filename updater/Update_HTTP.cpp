#include "Update_HTTP.h"

#include "Application.h"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>

namespace {

// Unattended runs (the tests) bound a transfer with QN_HTTP_TIMEOUT_MS; otherwise a silent server is given
// up after a minute without a byte.
long time_limit_ms()
{
    const char* v = std::getenv("QN_HTTP_TIMEOUT_MS");
    if (!v || !*v)
        return 0;
    char* end = nullptr;
    long ms = std::strtol(v, &end, 10);
    return (end && *end == 0 && ms > 0 && ms <= 3600000) ? ms : 0;
}

} // namespace

struct HttpCallbacks
{
    static size_t write(char* data, size_t size, size_t count, void* user)
    {
        auto* h = static_cast<THTTP*>(user);
        const size_t n = size * count;
        if (h->m_abort || static_cast<int64_t>(h->m_mem.size() + n) > h->MemoryCap)
            return 0; // ends the transfer with a write error
        h->m_mem.insert(h->m_mem.end(), data, data + n);
        return n;
    }

    static int progress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t)
    {
        auto* h = static_cast<THTTP*>(user);
        if (total > h->MemoryCap)
            return 1;
        if (now != h->m_progress.Bytes || total != h->m_progress.Total) {
            h->m_progress.Bytes = now;
            h->m_progress.Total = total;
            h->m_progress.State = 1;
            if (h->XferStatus)
                h->XferStatus(h->m_progress);
        }
        Application_ProcessMessages();
        return h->m_abort ? 1 : 0;
    }
};

void THTTP::SetActive(bool on)
{
    if (!on) {
        m_abort = true;
        return;
    }
    if (m_active)
        return;
    m_active = true;
    m_abort = false;
    Run();
    m_active = false;
}

void THTTP::Run()
{
    static std::once_flag curl_ready;
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    m_mem.clear();
    m_succeeded = false;
    m_error.clear();
    m_progress = THTTPProgressInfo{};
    if (XferStatus)
        XferStatus(m_progress);

    CURL* c = curl_easy_init();
    if (!c) {
        m_error = "no transfer could be made";
        return;
    }
    curl_easy_setopt(c, CURLOPT_URL, URL_Request.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, AgentName.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &HttpCallbacks::write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &HttpCallbacks::progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MemoryCap));
    if (ProxyStyle == psNone)
        curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    if (long ms = time_limit_ms())
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, ms);

    CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t announced = -1;
    curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    curl_easy_cleanup(c);

    // libcurl reports a body that ends before its announced length as CURLE_PARTIAL_FILE; the length is
    // checked again so that no shorter body is ever taken for the whole.
    m_succeeded = rc == CURLE_OK && status >= 200 && status < 300 &&
                  (announced < 0 || announced == static_cast<curl_off_t>(m_mem.size()));
    if (!m_succeeded) {
        m_error = rc != CURLE_OK ? String(curl_easy_strerror(rc)) : "HTTP status " + std::to_string(status);
        m_mem.clear();
    }
    m_progress.State = m_succeeded ? 2 : 3;
    if (XferStatus)
        XferStatus(m_progress);
}
