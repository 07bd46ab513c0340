#include "VCL_RemoveBG.h"

#include "Application.h"
#include "VCL_AI_Digest.h"
#include "VCL_AI_Env.h"
#include "VCL_Debug.h"
#include "VCL_WinHttp.h"
#include "VCL_XferHttp.h"
#include "_xSysUtils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace VCL_RemoveBG {

namespace fs = std::filesystem;

namespace {
String Seconds_Text(double ms)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%2.2f[s]", ms / 1000.0);
    return buf;
}

struct Reader
{
    archive* a = archive_read_new();
    explicit Reader(const String& file)
    {
        archive_read_support_format_7zip(a);
        archive_read_support_filter_all(a);
        if (archive_read_open_filename(a, file.c_str(), 1 << 16) != ARCHIVE_OK) {
            archive_read_free(a);
            a = nullptr;
        }
    }
    ~Reader()
    {
        if (a)
            archive_read_free(a);
    }
};

// A relative path of plain names; "." parts are dropped.
bool Safe_Entry(const String& name, fs::path& rel)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\' || name.find(':') != String::npos)
        return false;
    rel.clear();
    String part;
    for (size_t i = 0; i <= name.size(); ++i) {
        const char c = i < name.size() ? name[i] : '/';
        if (c == '/' || c == '\\') {
            if (part == "..")
                return false;
            if (!part.empty() && part != ".")
                rel /= part;
            part.clear();
        } else {
            part += c;
        }
    }
    return !rel.empty();
}
} // namespace

bool RMBG_Extract_7z(const String& Archive, const String& Folder, const std::function<void(int64_t)>& OnTotal,
                     const std::function<void(int64_t)>& OnDone)
{
    // First pass: every entry is checked and the total summed before anything is written.
    int64_t total = 0, entries = 0;
    {
        Reader r(Archive);
        if (!r.a)
            return false;
        archive_entry* e = nullptr;
        int rc;
        while ((rc = archive_read_next_header(r.a, &e)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
            fs::path rel;
            const char* p = archive_entry_pathname(e);
            const mode_t type = archive_entry_filetype(e);
            if (!p || !Safe_Entry(p, rel) || archive_entry_hardlink(e) || archive_entry_symlink(e) ||
                (type != AE_IFREG && type != AE_IFDIR))
                return false;
            const int64_t size = archive_entry_size_is_set(e) ? archive_entry_size(e) : 0;
            if (size < 0 || ++entries > RMBG_Max_Entries || (total += size) > RMBG_Max_Total_Bytes)
                return false;
        }
        if (rc != ARCHIVE_EOF)
            return false;
    }
    if (OnTotal)
        OnTotal(total);
    Reader r(Archive);
    if (!r.a)
        return false;
    archive_entry* e = nullptr;
    int64_t done = 0;
    std::vector<char> buf(1 << 16);
    int rc;
    std::error_code ec;
    while ((rc = archive_read_next_header(r.a, &e)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
        fs::path rel;
        if (!Safe_Entry(archive_entry_pathname(e), rel))
            return false;
        const fs::path target = fs::path(Folder) / rel;
        if (archive_entry_filetype(e) == AE_IFDIR) {
            fs::create_directories(target, ec);
            continue;
        }
        fs::create_directories(target.parent_path(), ec);
        const String part = target.string() + ".part";
        std::ofstream f(part, std::ios::binary | std::ios::trunc);
        if (!f)
            return false;
        const int64_t announced = archive_entry_size(e);
        int64_t written = 0;
        for (;;) {
            const la_ssize_t n = archive_read_data(r.a, buf.data(), buf.size());
            if (n < 0 || (written += n) > announced) {
                f.close();
                fs::remove(part, ec);
                return false;
            }
            if (n == 0)
                break;
            f.write(buf.data(), n);
            done += n;
            if (OnDone)
                OnDone(done);
        }
        f.close();
        fs::rename(part, target, ec);
        if (ec)
            return false;
        const mode_t perm = archive_entry_perm(e) & 0755;
        fs::permissions(target, fs::perms(perm ? perm : 0644), ec);
    }
    return rc == ARCHIVE_EOF;
}

int32_t RMBG_Log_Stage(const String& LogFile, String& Stage_Name)
{
    Stage_Name = "Init";
    std::ifstream f(LogFile, std::ios::binary);
    if (!f)
        return 0;
    // The log is small; a runaway one is read up to its first megabyte.
    String text(1 << 20, '\0');
    f.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(f.gcount()));
    struct Row
    {
        const char* word1;
        const char* word2;
        int32_t value;
        const char* name;
    } rows[] = {{"stop", "error", 100, "Done"},
                {"save", nullptr, 95, "Save Image"},
                {"load", nullptr, 90, "Load Image"},
                {"model", nullptr, 30, "Load Model"},
                {"start", nullptr, 10, "Start"}};
    for (const Row& r : rows)
        if (text.find(r.word1) != String::npos || (r.word2 && text.find(r.word2) != String::npos)) {
            Stage_Name = r.name;
            return r.value;
        }
    return 0;
}

TRMBG_Manager::TRMBG_Manager() : m_http(std::make_unique<VCL_XferHttp::THTTP>()) {}

TRMBG_Manager::~TRMBG_Manager() = default;

void TRMBG_Manager::Emit(uint8_t Kind, uint8_t Error, int32_t Progress, const String& Text)
{
    if (OnEvent)
        OnEvent(TRMBG_Event{Kind, Error, Progress, Text});
}

void TRMBG_Manager::Set_Folder(const String& Folder)
{
    m_folder = Folder;
    if (!m_folder.empty() && m_folder.back() != '/')
        m_folder += '/';
    std::error_code ec;
    if (!m_folder.empty())
        fs::create_directories(m_folder, ec);
}

bool TRMBG_Manager::Is_Installed(const String& Package_URL)
{
    const String name = Url_File_Name(Package_URL, true);
    if (m_folder.empty() || name.empty())
        return false;
    std::error_code ec;
    return fs::exists(m_folder + name, ec) &&
           fs::exists(m_folder + fs::path(name).stem().string() + ".ins", ec);
}

void TRMBG_Manager::Problem(const String& What)
{
    Last_Error = "배경 제거 도구 패키지를 " + What;
    Log_Write("[RemoveBG] " + Last_Error);
}

bool TRMBG_Manager::Install(const String& Package_URL)
{
    Last_Error.clear();
    if (Is_Installed(Package_URL))
        return true;
    const String name = Url_File_Name(Package_URL, true);
    if (name.empty() || name == "." || name == ".." || name.find('/') != String::npos) {
        Problem("받을 주소가 없습니다 (설정의 URL_Version_Remover: " + Package_URL + ")");
        return false;
    }
    const String target = m_folder + name;
    if (!Download(Package_URL, target))
        return false;
    return Unpack(target, Package_URL);
}

bool TRMBG_Manager::Download(const String& URL, const String& Target)
{
    std::error_code ec;
    if (m_folder.empty() || (!fs::create_directories(m_folder, ec) && !fs::is_directory(m_folder, ec))) {
        Problem("둘 폴더를 만들 수 없습니다: " + m_folder);
        return false;
    }
    m_down_pct = 0;
    m_down_last = -1;
    const auto start = std::chrono::steady_clock::now();
    m_http->URL_Request = URL;
    m_http->XferType = VCL_XferHttp::xtFile;
    m_http->SetResult_File(Target);
    m_http->HTTP().FileReplyCap = Package_Max_Bytes;
    m_http->XferStatus = [this](VCL_XferHttp::THTTPProgressInfo i) {
        // An unknown total (0) reports no progress rather than dividing by it.
        if (i.Total <= 0)
            return;
        m_down_pct = std::clamp(int32_t(double(i.Bytes) / i.Total * 50), 0, 50);
        if (m_down_pct != m_down_last) {
            Emit(0, 0, m_down_pct, "Download");
            m_down_last = m_down_pct;
        }
    };
    m_http->SetActive(true);
    const bool fetched = m_http->Succeeded();
    const int32_t status = m_http->HTTP().HeaderInfo().Query_Number(19);
    m_http->SetActive(false);
    m_down_ms =
        float(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    Emit(0, 0, 50, "Download " + Seconds_Text(m_down_ms));
    // Only this run's complete reply counts: a package file an earlier run left is no download.
    if (!fetched) {
        const bool too_large = m_http->HTTP().Last_Response_Text().find("larger than") != String::npos;
        Problem("받지 못했습니다: " + URL + " (" +
                (status != 0 && (status < 200 || status > 299) ? "HTTP " + std::to_string(status)
                 : too_large ? "패키지가 " + std::to_string(Package_Max_Bytes) + " 바이트보다 큽니다"
                             : String("응답 없음")) +
                ")");
        return false;
    }
    return fs::exists(Target, ec);
}

bool TRMBG_Manager::Unpack(const String& Archive, const String& URL)
{
    std::error_code ec;
    // Nothing of the package is unpacked before it passed its digest.
    {
        VCL_WinHttp::TWinHttp http;
        if (!AI_Package_Verified(http, URL, Archive)) {
            fs::remove(Archive, ec);
            Problem("공개된 SHA-256과 맞지 않습니다: " + URL + " (" + AI_Digest_URL(URL) + ")");
            return false;
        }
    }
    const fs::path path(Archive);
    if (!fs::exists(path, ec))
        return false;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = RMBG_Extract_7z(
        Archive, path.parent_path().string(),
        [this](int64_t total) {
            m_unzip_total = total;
            m_unzip_pct = 0;
            m_unzip_last = -1;
        },
        [this](int64_t done) {
            if (m_unzip_total <= 0)
                return;
            m_unzip_pct = std::clamp<int64_t>(int64_t(double(done) / double(m_unzip_total) * 50), 0, 50) + 50;
            if (m_unzip_pct != m_unzip_last) {
                Emit(0, 0, int32_t(m_unzip_pct),
                     "Decompress " + std::to_string(done) + "/" + std::to_string(m_unzip_total));
                m_unzip_last = m_unzip_pct;
            }
        });
    if (!ok) {
        Problem("풀지 못했습니다: " + Archive);
        return false;
    }
    const String when = QDateTime::currentDateTime().toString("yyyy:MM:dd hh:mm:ss").toStdString();
    VCL_AI_Env::Sys_Write_Line_File(m_folder + path.stem().string() + ".ins", when + " Installed");
    m_unzip_ms =
        float(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    Emit(0, 0, 100, "Zip " + Seconds_Text(m_unzip_ms));
    return true;
}

bool TRMBG_Manager::Remove_BG(const String& Input, const String& Output, int32_t Size)
{
    std::error_code ec;
    fs::remove(Output, ec);
    if (!fs::is_regular_file(Input, ec))
        return false;
    std::atomic<bool> running{true};
    std::mutex wait_lock;
    std::condition_variable wait_end;
    const String tool = m_folder + Tool_Name;
    const String folder = m_folder;
    auto report = [this](const TRMBG_Event& e) {
        // Handed to the user-interface thread, which serves it while Remove_BG pumps its queue.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [this, e] { Emit(e.Kind, e.Error, e.Progress, e.Text); },
            Qt::BlockingQueuedConnection);
    };
    std::thread worker([=, &running, &wait_lock, &wait_end] {
        const String log = folder + "rmbg.log";
        std::error_code wec;
        fs::remove(log, wec);
        const auto start = std::chrono::steady_clock::now();
        report({1, 0, 0, tool + " " + std::to_string(Size) + " " + Input + " " + Output});
        // Each path is one argument; the tool's output is discarded so that it can never block on a pipe.
        const String size_text = std::to_string(Size);
        std::vector<char*> argv = {const_cast<char*>(tool.c_str()), const_cast<char*>(size_text.c_str()),
                                   const_cast<char*>(Input.c_str()), const_cast<char*>(Output.c_str()),
                                   nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        posix_spawn_file_actions_addchdir_np(&fa, folder.c_str());
        // None of the program's other descriptors (the browser engine's among them) reaches the tool.
        posix_spawn_file_actions_addclosefrom_np(&fa, 3);
        pid_t pid = 0;
        const bool started = posix_spawn(&pid, tool.c_str(), &fa, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&fa);
        if (started) {
            int32_t last = 0;
            bool ended = false;
            int status = 0;
            for (;;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                // The tool may end without writing "stop" or "error": its end ends the polling too.
                ended = ended || waitpid(pid, &status, WNOHANG) == pid;
                String name;
                const int32_t value = RMBG_Log_Stage(log, name);
                if (value != last) {
                    report({1, 0, value, "Remove / " + name});
                    last = value;
                }
                if (value == 100 || ended)
                    break;
            }
            if (!ended)
                while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const bool ok = fs::exists(Output, wec);
        report({1, uint8_t(ok ? 0 : 1), 100, Output + " " + Seconds_Text(ms)});
        {
            std::lock_guard<std::mutex> g(wait_lock);
            running = false;
        }
        wait_end.notify_all();
    });
    // The window stays alive and the worker's reports are served, but the thread sleeps between pumps
    // instead of spinning a core for the tool's whole run; the worker's end wakes it at once.
    while (running) {
        Application_ProcessMessages();
        std::unique_lock<std::mutex> l(wait_lock);
        wait_end.wait_for(l, std::chrono::milliseconds(10), [&] { return !running.load(); });
    }
    worker.join();
    return fs::exists(Output, ec);
}

} // namespace VCL_RemoveBG
