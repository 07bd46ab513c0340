/*
 * Runs one download at a time through libcurl, blocking the caller until it ends. The write
 * callback collects the body in memory or in the file while the progress callback reports counts
 * and pumps the message queue. A handler run from there can raise m_abort, which both callbacks
 * check. Run then judges the result, settles the file and sends the last status report.
 */
#include "Update_HTTP.h"

#include "Application.h"
#include "FdIo.h"
#include "Net_Curl.h"
#include "TestSeams.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <strings.h>
#include <unistd.h>

namespace {

} // namespace

struct HttpCallbacks
{
    static size_t write(char* data, size_t size, size_t count, void* user)
    {
        auto* h = static_cast<THTTP*>(user);
        const size_t n = size * count;
        // Checked before a byte is kept: with a cap of 100 and 90 received, a block of 10 passes
        // and one of 11 ends the transfer.
        if (h->m_abort || h->m_received + static_cast<int64_t>(n) > h->Reply_Cap)
            return 0; // ends the transfer with a write error
        h->m_received += static_cast<int64_t>(n);
        if (h->m_fd < 0) {
            h->m_mem.insert(h->m_mem.end(), data, data + n);
            return n;
        }
        if (!Fd_Write_All(h->m_fd, data, n)) {
            // This text survives, because Run fills in its own message only where m_error is still
            // empty.
            h->m_error = h->File_Name + " cannot be written: " + std::strerror(errno);
            return 0;
        }
        return n;
    }

    static int progress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t)
    {
        auto* h = static_cast<THTTP*>(user);
        // total stays 0 while no length is known, so a reply without one passes here and is held
        // to the cap by write.
        if (total > h->Reply_Cap)
            return 1;
        // libcurl also calls this when nothing has moved; only changed counts reach XferStatus.
        if (now != h->m_progress.Bytes || total != h->m_progress.Total) {
            h->m_progress.Bytes = now;
            h->m_progress.Total = total;
            h->m_progress.State = 1;
            if (h->XferStatus)
                h->XferStatus(h->m_progress);
        }
        // Pumped on every call, news or not, and before m_abort is read, so a cancel made by a
        // handler takes effect at once.
        Application_ProcessMessages();
        return h->m_abort ? 1 : 0;
    }
};

void THTTP::SetActive(bool on)
{
    // Only raises the flag; m_active stays true until Run has returned.
    if (!on) {
        m_abort = true;
        return;
    }
    // A handler run from the message pump may ask again during a transfer; this keeps Run from
    // being entered twice on the same state.
    if (m_active)
        return;
    m_active = true;
    m_abort = false;
    Run();
    m_active = false;
}

void THTTP::finish_file(bool& keep)
{
    if (m_fd < 0)
        return;
    // Written data may fail only when it is flushed, so the file counts as kept after fsync and
    // close both succeed. The close error is recorded only if nothing failed before it.
    if (keep && ::fsync(m_fd) != 0) {
        m_error = File_Name + " cannot be written: " + std::strerror(errno);
        keep = false;
    }
    if (::close(m_fd) != 0 && keep) {
        m_error = File_Name + " cannot be written: " + std::strerror(errno);
        keep = false;
    }
    m_fd = -1;
    if (!keep)
        ::unlink(File_Name.c_str());
}

void THTTP::Run()
{
    static std::once_flag curl_ready;
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    m_mem.clear();
    m_received = 0;
    m_succeeded = false;
    m_error.clear();
    m_progress = THTTPProgressInfo{};
    if (XferStatus)
        XferStatus(m_progress);

    if (!File_Name.empty()) {
        // O_EXCL refuses a name that exists, so the file removed after a failure is one made here.
        // This early return leaves m_fd negative and an existing file untouched.
        m_fd = ::open(File_Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0) {
            m_error = File_Name + " cannot be made: " + std::strerror(errno);
            return;
        }
    }
    CURL* c = curl_easy_init();
    if (!c) {
        m_error = "no transfer could be made";
        bool keep = false;
        finish_file(keep);
        return;
    }
    // An address that starts out protected stays protected: a redirect may not take it to plain http.
    const bool tls = URL_Request.size() >= 8 && strncasecmp(URL_Request.c_str(), "https://", 8) == 0;
    Curl_Common_Setup(c, URL_Request.c_str(), AgentName.c_str(), tls, 5L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &HttpCallbacks::write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &HttpCallbacks::progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(Reply_Cap));
    // "*" matches every host and so overrides the proxy variables, which libcurl otherwise reads
    // by itself.
    if (ProxyStyle == psNone)
        curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    // A deadline of 0 or less, or of a day or more, becomes 86,400,000 ms; the default 1,200,000
    // stays.
    long deadline = Deadline_Ms > 0 && Deadline_Ms < 24L * 3600 * 1000 ? static_cast<long>(Deadline_Ms)
                                                                       : 24L * 3600 * 1000;
    // Unattended runs (the tests) bound a transfer tighter; otherwise a silent server is given up after a
    // minute without a byte.
    if (long ms = Http_Time_Limit_Ms; ms > 0 && ms < deadline)
        deadline = ms;
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, deadline);

    CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t announced = -1;
    curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    curl_easy_cleanup(c);

    // libcurl reports a body that ends before its announced length as CURLE_PARTIAL_FILE; the length is
    // checked again so that no shorter body is ever taken for the whole.
    m_succeeded = rc == CURLE_OK && status >= 200 && status < 300 &&
                  (announced < 0 || announced == static_cast<curl_off_t>(m_received));
    if (!m_succeeded) {
        if (m_error.empty())
            m_error = rc == CURLE_UNSUPPORTED_PROTOCOL ? "the address or a redirect uses a protocol that is "
                                                         "refused (https is never followed to http)"
                      : rc != CURLE_OK                 ? String(curl_easy_strerror(rc))
                                                       : "HTTP status " + std::to_string(status);
        m_mem.clear();
    }
    // A body that could not be kept on disk fails the transfer too.
    finish_file(m_succeeded);
    // Set after finish_file, which can still turn m_succeeded false.
    m_progress.State = m_succeeded ? 2 : 3;
    if (XferStatus)
        XferStatus(m_progress);
}
